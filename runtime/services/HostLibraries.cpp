#include "runtime/services/HostLibraries.h"

#include "runtime/platform/DynamicLibrary.h"
#include "runtime/platform/HostMutex.h"
#include "runtime/platform/SystemError.h"
#include "runtime/platform/TypeName.h"
#include "runtime/services/ProcessLocks.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#include <cerrno>

namespace kl {

namespace {

constexpr uint32_t kInvalidHandle = 6;
constexpr char kSeparator = '/';
constexpr size_t kMaxSymbolNameLength = 512;
const char* const kUntranslatableError = "Failed to translate error";

HostMutex& dlLock()
{
    return ProcessSingleton<DlMutex>::get()->mutex;
}

// One load beside a directory; the error text is kept when it fails.
LibraryHandle tryDirectory(const std::string& directory, const std::string& name, std::string& error)
{
    if (directory.empty())
        return nullptr;
    LibraryHandle handle = loadLibrary(directory + name);
    if (handle == nullptr)
        error = platform::libraryError();
    return handle;
}

uint32_t pathResult(const std::string& path, std::string& out)
{
    if (path.empty())
        return ENOENT;
    out = path;
    return 0;
}

} // namespace

LibraryHandle loadLibrary(const std::string& path, bool keepLoaded)
{
    // An empty path still goes to the platform, which fails it with a readable error text.
    NamedLock lock(dlLock(), "");
    return static_cast<LibraryHandle>(platform::openLibrary(path.c_str(), true, keepLoaded));
}

LibraryHandle loadLibraryBesideModule(const void* address, const std::string& name, std::ostream& log)
{
    std::string moduleError;
    std::string executableError;
    std::string directory;
    if (address != nullptr && moduleDirectory(address, directory) == 0) {
        if (LibraryHandle h = tryDirectory(directory, name, moduleError))
            return h;
    }
    if (executableDirectory(directory) == 0) {
        if (LibraryHandle h = tryDirectory(directory, name, executableError))
            return h;
    }
    if (LibraryHandle h = loadLibrary(name))
        return h;
    log << moduleError << '\n' << executableError << '\n' << platform::libraryError() << '\n';
    return nullptr;
}

bool freeLibrary(LibraryHandle handle)
{
    return platform::closeLibrary(handle);
}

void* getProcAddress(LibraryHandle handle, const char* symbol)
{
    return platform::findSymbol(handle, symbol);
}

void* getProcAddressInProcess(const char* symbol)
{
    return platform::findSymbolInExecutable(symbol);
}

uint32_t executableFileName(std::string& name)
{
    return pathResult(platform::executablePath(), name);
}

uint32_t moduleFileName(const void* address, std::string& name)
{
    if (address == nullptr)
        return kInvalidHandle;
    return pathResult(platform::modulePathOf(address), name);
}

uint32_t moduleFileName(LibraryHandle handle, std::string& name)
{
    if (handle == nullptr)
        return kInvalidHandle;
    return pathResult(platform::libraryPath(handle), name);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind(kSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

uint32_t executableDirectory(std::string& directory)
{
    std::string name;
    const uint32_t rc = executableFileName(name);
    if (rc == 0)
        directory = directoryOf(name);
    return rc;
}

uint32_t moduleDirectory(const void* address, std::string& directory)
{
    std::string name;
    const uint32_t rc = moduleFileName(address, name);
    if (rc == 0)
        directory = directoryOf(name);
    return rc;
}

bool symbolForAddress(const void* address, std::string& name, uint64_t& displacement)
{
    std::string raw;
    const void* start = nullptr;
    if (!platform::symbolAt(address, raw, start))
        return false;
    name = platform::demangle(raw.c_str());
    if (name.size() > kMaxSymbolNameLength)
        name.resize(kMaxSymbolNameLength);
    displacement = static_cast<uint64_t>(static_cast<const char*>(address) - static_cast<const char*>(start));
    return true;
}

std::string systemErrorText(uint32_t code)
{
    std::string text;
    if (!platform::errorMessage(code, text))
        return kUntranslatableError;
    return text;
}

std::string lastErrorText()
{
    return systemErrorText(platform::lastErrorCode());
}

} // namespace kl
