/*
 * Fills a table of SDL function pointers from a library opened at run time. One macro list
 * generates the names, the lookups and the report, so index i means the same function in each.
 * loadSDLLibrary comes first; when it fails, the slots stay null and the two checks that follow
 * tell the caller not to use SDL. The table owns the library handle and frees it at its end.
 */
#include "vis/SDLFunctionTable.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

const char* const kFunctionNames[] = {
#define SDL_BINDING_NAME(name) #name,
    SDL_BOUND_FUNCTIONS(SDL_BINDING_NAME)
#undef SDL_BINDING_NAME
};
// Adding a function to the list without raising kSDLFunctionCount stops the build here.
static_assert(sizeof(kFunctionNames) / sizeof(kFunctionNames[0]) == kSDLFunctionCount);

const char* const kUnresolvedText = "##########----- Could not resolve symbol '%s'\n";
const char* const kMissingText = "##########----- Error loading sdl function %s()\n";

// Bound but never called by the window, so never reported missing.
const char* const kUnreportedFunction = "SDL_GetWindowWMInfo";

} // namespace

SDLFunctionTable::~SDLFunctionTable()
{
    if (library != nullptr)
        kl::freeLibrary(library);
}

const char* sdlFunctionName(size_t index)
{
    return index < kSDLFunctionCount ? kFunctionNames[index] : nullptr;
}

void* resolveSDLSymbol(kl::LibraryHandle library, const char* name)
{
    void* address = kl::getProcAddress(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, kUnresolvedText, name);
        std::fflush(stderr);
    }
    return address;
}

void loadSDLLibrary(SDLFunctionTable& table, const char* libraryName)
{
    std::ostringstream log;
    // The address of a function in this module tells the loader which module's directory to
    // search.
    const void* anchor = reinterpret_cast<const void*>(&loadSDLLibrary);
    table.library = kl::loadLibraryBesideModule(anchor, libraryName, log);
    if (table.library == nullptr) {
        std::fprintf(stderr, "%s", log.str().c_str());
        std::fflush(stderr);
        return;
    }
    kl::moduleDirectory(anchor, table.directory);
// A failed lookup stores null and the loop of lookups goes on, so one run names every missing
// symbol.
#define SDL_BINDING_RESOLVE(name)                                                                                      \
    table.name = reinterpret_cast<decltype(table.name)>(resolveSDLSymbol(table.library, #name));
    SDL_BOUND_FUNCTIONS(SDL_BINDING_RESOLVE)
    SDL_VIDEO_USE_FUNCTIONS(SDL_BINDING_RESOLVE)
#undef SDL_BINDING_RESOLVE
}

size_t reportMissingSDLFunctions(const SDLFunctionTable& table)
{
    // Built from the same list as kFunctionNames, which lets one index pair a slot with its name.
    const void* const slots[] = {
#define SDL_BINDING_ADDRESS(name) reinterpret_cast<const void*>(table.name),
        SDL_BOUND_FUNCTIONS(SDL_BINDING_ADDRESS)
#undef SDL_BINDING_ADDRESS
    };
    size_t missing = 0;
    for (size_t i = 0; i < kSDLFunctionCount; ++i)
        if (slots[i] == nullptr && std::strcmp(kFunctionNames[i], kUnreportedFunction) != 0) {
            std::fprintf(stderr, kMissingText, kFunctionNames[i]);
            ++missing;
        }
    std::fflush(stderr);
    return missing;
}

bool hasSDLVideoUseFunctions(const SDLFunctionTable& table)
{
    bool bound = true;
#define SDL_BINDING_CHECK(name) bound = bound && table.name != nullptr;
    SDL_VIDEO_USE_FUNCTIONS(SDL_BINDING_CHECK)
#undef SDL_BINDING_CHECK
    return bound;
}
