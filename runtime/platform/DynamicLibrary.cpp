#include "runtime/platform/DynamicLibrary.h"

#include "runtime/platform/TypeName.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

namespace kl::platform {

namespace {
// Initial-exec, as the behaviour walk's: no loader-allocated TLS block in a module.
thread_local std::string lastError __attribute__((tls_model("initial-exec")));

void noteError()
{
    const char* e = dlerror();
    lastError = e ? e : "";
}

// The executable is listed without a name, or by the name it was started with,
// which may be relative.
std::string pathOfLoadedObject(const link_map* map)
{
    if (map->l_name == nullptr || map->l_name[0] == '\0')
        return executablePath();
    char resolved[PATH_MAX];
    if (realpath(map->l_name, resolved) != nullptr)
        return resolved;
    return map->l_name;
}
} // namespace

void* openLibrary(const char* path, bool local, bool keepLoaded)
{
    if (path == nullptr || *path == '\0') {
        lastError = "empty library name";
        return nullptr;
    }
    void* h = dlopen(path, RTLD_NOW | (local ? RTLD_LOCAL : RTLD_GLOBAL) | (keepLoaded ? RTLD_NODELETE : 0));
    if (h == nullptr)
        noteError();
    return h;
}

bool keepLibraryLoaded(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    // No new load: only the library already open under that name is marked.
    void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
    if (h == nullptr) {
        noteError();
        return false;
    }
    dlclose(h);
    return true;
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

void* findSymbolInExecutable(const char* name)
{
    void* self = dlopen(nullptr, RTLD_NOW);
    void* symbol = findSymbol(self, name);
    if (self != nullptr)
        dlclose(self);
    if (symbol == nullptr)
        return nullptr;
    if (modulePathOf(symbol) != executablePath()) {
        lastError = std::string(name) + ": not exported by the executable";
        return nullptr;
    }
    return symbol;
}

std::string libraryError()
{
    return lastError;
}

std::string modulePathOf(const void* address)
{
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || map == nullptr)
        return std::string();
    return pathOfLoadedObject(map);
}

std::string executablePath()
{
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string libraryPath(void* handle)
{
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return std::string();
    return pathOfLoadedObject(map);
}

bool symbolAt(const void* address, std::string& name, const void*& start)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_sname == nullptr ||
        info.dli_saddr == nullptr)
        return false;
    name = info.dli_sname;
    start = info.dli_saddr;
    return true;
}

std::string symbolNameOf(const void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_sname == nullptr)
        return std::string();
    return demangle(info.dli_sname);
}

} // namespace kl::platform
