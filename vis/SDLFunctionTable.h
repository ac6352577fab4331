#pragma once

#include "runtime/services/HostLibraries.h"

#include <SDL2/SDL.h>

#include <string>

// SDL2 bound by name at run time, so a host without the library runs without a window.

struct SDL_SysWMinfo;

// The bound functions in the order they are resolved.
#define SDL_BOUND_FUNCTIONS(X)                                                                                         \
    X(SDL_Init)                                                                                                        \
    X(SDL_Quit)                                                                                                        \
    X(SDL_GetError)                                                                                                    \
    X(SDL_RWFromFile)                                                                                                  \
    X(SDL_GetWindowWMInfo)                                                                                             \
    X(SDL_CreateWindow)                                                                                                \
    X(SDL_CreateRenderer)                                                                                              \
    X(SDL_CreateTexture)                                                                                               \
    X(SDL_GetWindowID)                                                                                                 \
    X(SDL_GetWindowFlags)                                                                                              \
    X(SDL_HideWindow)                                                                                                  \
    X(SDL_CreateTextureFromSurface)                                                                                    \
    X(SDL_DestroyWindow)                                                                                               \
    X(SDL_DestroyRenderer)                                                                                             \
    X(SDL_DestroyTexture)                                                                                              \
    X(SDL_SetRelativeMouseMode)                                                                                        \
    X(SDL_RenderCopy)                                                                                                  \
    X(SDL_UpdateTexture)                                                                                               \
    X(SDL_RenderPresent)                                                                                               \
    X(SDL_GetWindowPixelFormat)                                                                                        \
    X(SDL_ConvertSurface)                                                                                              \
    X(SDL_GetWindowSurface)                                                                                            \
    X(SDL_PeepEvents)                                                                                                  \
    X(SDL_PumpEvents)                                                                                                  \
    X(SDL_UpperBlit)                                                                                                   \
    X(SDL_ShowCursor)                                                                                                  \
    X(SDL_CreateRGBSurface)                                                                                            \
    X(SDL_CreateRGBSurfaceFrom)                                                                                        \
    X(SDL_LoadBMP_RW)                                                                                                  \
    X(SDL_MapRGB)                                                                                                      \
    X(SDL_SetColorKey)                                                                                                 \
    X(SDL_FillRect)                                                                                                    \
    X(SDL_PollEvent)                                                                                                   \
    X(SDL_LockSurface)                                                                                                 \
    X(SDL_UnlockSurface)                                                                                               \
    X(SDL_FreeSurface)                                                                                                 \
    X(SDL_OpenAudio)                                                                                                   \
    X(SDL_CloseAudio)                                                                                                  \
    X(SDL_PauseAudio)

// Bound after the list above and needed for video, but not in its report: the window starts and
// ends only its own use of SDL's video, and asks whether the window an event names still exists.
#define SDL_VIDEO_USE_FUNCTIONS(X)                                                                                     \
    X(SDL_InitSubSystem)                                                                                               \
    X(SDL_QuitSubSystem)                                                                                               \
    X(SDL_GetWindowFromID)

// Declared here as SDL declares it: its own header drags in the host's windowing headers.
extern "C" SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info);

struct SDLFunctionTable {
    SDLFunctionTable() = default;
    ~SDLFunctionTable();
    SDLFunctionTable(const SDLFunctionTable&) = delete;
    SDLFunctionTable& operator=(const SDLFunctionTable&) = delete;

    kl::LibraryHandle library = nullptr;
    // Directory of the module holding this code, ending with a separator; relative image paths
    // are looked up there.
    std::string directory;

#define SDL_BINDING_SLOT(name) decltype(&::name) name = nullptr;
    SDL_BOUND_FUNCTIONS(SDL_BINDING_SLOT)
    SDL_VIDEO_USE_FUNCTIONS(SDL_BINDING_SLOT)
#undef SDL_BINDING_SLOT
};

// Loads the library beside this module, beside the executable, then through the system's search;
// never from the working directory. Without it the loader's text goes to standard error.
void loadSDLLibrary(SDLFunctionTable& table, const char* libraryName);
// The library's export of that name; one it lacks is reported on standard error and gives null.
void* resolveSDLSymbol(kl::LibraryHandle library, const char* name);
// A line on standard error for every unbound function the window uses (all but the window-manager
// query); answers the number of lines.
size_t reportMissingSDLFunctions(const SDLFunctionTable& table);
// Whether the functions of SDL_VIDEO_USE_FUNCTIONS are bound (one that is not was reported as it was
// resolved).
bool hasSDLVideoUseFunctions(const SDLFunctionTable& table);
// The number of bound functions and the name of one, in resolving order.
constexpr size_t kSDLFunctionCount = 39;
const char* sdlFunctionName(size_t index);
