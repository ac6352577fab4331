#pragma once

#include <functional>
#include <string>

// Host paths and files. Failures give false or an empty text.
namespace kl {

bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
bool isAbsolutePath(const std::string& path);
bool createDirectory(const std::string& path);
// Creates every missing directory of an absolute path, outermost first. The
// canonical path with a trailing separator when at least one was missing and
// all were created; empty otherwise.
std::string createDirectories(const std::string& path,
                              const std::function<bool(const std::string&)>& creator);
std::string createDirectoryPath(const std::string& path);
// The absolute form of a path, with "." and ".." parts resolved by their text.
std::string fullPath(const std::string& path);
std::string fullPathOfExistingFile(const std::string& path);
std::string findFileInDirectory(const std::string& directory, const std::string& fileName);
std::string currentDirectory();

} // namespace kl
