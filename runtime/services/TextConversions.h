#pragma once

#include <string>

namespace kl {

// A copy with the ASCII letters lowered; other bytes unchanged.
std::string toLower(const std::string& text);
// Removes leading and trailing spaces, tabs and newlines in place.
void trimBlanks(std::string& text);

} // namespace kl
