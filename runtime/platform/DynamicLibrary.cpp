#include "runtime/platform/DynamicLibrary.h"

#include "runtime/platform/TypeName.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace kl::platform {

namespace {
thread_local std::string lastError;

void noteError()
{
    const char* e = dlerror();
    lastError = e ? e : "";
}
} // namespace

void* openLibrary(const char* path, bool local)
{
    if (path == nullptr || *path == '\0') {
        lastError = "empty library name";
        return nullptr;
    }
    void* h = dlopen(path, RTLD_NOW | (local ? RTLD_LOCAL : RTLD_GLOBAL));
    if (h == nullptr)
        noteError();
    return h;
}

bool closeLibrary(void* handle)
{
    if (handle == nullptr)
        return false;
    if (dlclose(handle) != 0) {
        noteError();
        return false;
    }
    return true;
}

void* findSymbol(void* handle, const char* name)
{
    if (handle == nullptr || name == nullptr)
        return nullptr;
    dlerror();
    void* s = dlsym(handle, name);
    if (s == nullptr)
        noteError();
    return s;
}

void* findSymbolInProcess(const char* name)
{
    return findSymbol(RTLD_DEFAULT, name);
}

std::string libraryError()
{
    return lastError;
}

std::string modulePathOf(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    // The executable may be reported by the name it was started with.
    if (path.find('/') == std::string::npos || path == executablePath())
        return executablePath();
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

std::string executablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string symbolNameOf(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr)
        return std::string();
    return demangle(info.dli_sname);
}

} // namespace kl::platform
