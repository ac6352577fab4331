#include "runtime/services/HostFiles.h"

#include "runtime/platform/FileSystem.h"

#include <list>
#include <vector>

namespace kl {

namespace {

// Paths this long or longer are not handled by createDirectories.
constexpr size_t kMaxCreatePathLength = 259;

// Resolves ".", ".." and repeated separators of an absolute path by their
// text; ".." at the root stays at the root. A trailing separator is kept.
std::string canonical(const std::string& path)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(pos, next - pos);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = next + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    if (result.empty() || path.back() == '/')
        result += "/";
    return result;
}

std::string withoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

bool isDirectory(const std::string& path)
{
    return platform::isDirectory(path);
}

bool isRegularFile(const std::string& path)
{
    return platform::isRegularFile(path);
}

bool isAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

bool createDirectory(const std::string& path)
{
    return platform::makeDirectory(path);
}

std::string createDirectories(const std::string& path, const std::function<bool(const std::string&)>& creator)
{
    if (path.empty() || path.size() >= kMaxCreatePathLength || !isAbsolutePath(path))
        return std::string();
    const std::string target = withoutTrailingSeparator(canonical(path));
    if (!isDirectory("/"))
        return std::string();
    std::list<std::string> missing;
    for (std::string p = target; !isDirectory(p); p = parentOf(p)) {
        if (p == "/")
            return std::string();
        missing.push_front(p);
    }
    if (missing.empty())
        return std::string();
    for (const std::string& p : missing) {
        if (!creator(p))
            return std::string();
    }
    return target + "/";
}

std::string createDirectoryPath(const std::string& path)
{
    return fullPath(createDirectories(path, createDirectory));
}

std::string fullPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    if (isAbsolutePath(path))
        return canonical(path);
    std::string cwd;
    if (!platform::workingDirectory(cwd))
        return std::string();
    return canonical(cwd + "/" + path);
}

std::string fullPathOfExistingFile(const std::string& path)
{
    if (!platform::exists(path) || platform::isDirectory(path))
        return std::string();
    return fullPath(path);
}

std::string findFileInDirectory(const std::string& directory, const std::string& fileName)
{
    if (directory.empty() || fileName.empty())
        return std::string();
    return fullPathOfExistingFile(directory + "/" + fileName);
}

std::string currentDirectory()
{
    std::string cwd;
    if (!platform::workingDirectory(cwd))
        return std::string();
    return cwd;
}

} // namespace kl
