#include "runtime/platform/FileSystem.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kl::platform {

namespace {
bool statPath(const std::string& path, struct stat& st)
{
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
} // namespace

bool isDirectory(const std::string& path)
{
    struct stat st;
    return statPath(path, st) && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat st;
    return statPath(path, st) && S_ISREG(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return statPath(path, st);
}

bool makeDirectory(const std::string& path)
{
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

bool workingDirectory(std::string& path)
{
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return false;
    path = cwd;
    std::free(cwd);
    return true;
}

} // namespace kl::platform
