#pragma once

#include <string>

namespace kl::platform {

bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
bool exists(const std::string& path);
// One directory, mode 0777 less the umask.
bool makeDirectory(const std::string& path);
// The working directory; false when it cannot be read.
bool workingDirectory(std::string& path);

} // namespace kl::platform
