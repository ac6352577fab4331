#pragma once

#include <string>

namespace kl {

// "1", "t", "y", "yes", "on", "true" read as true and "0", "f", "n", "no", "off",
// "false" as false, letters in any case; anything else reads as false and sets
// *error. *error is cleared for a recognised word. No blanks are stripped.
bool stringToBool(const std::string& text, bool* error = nullptr);

// "true" or "false".
std::string boolToString(bool value);

} // namespace kl
