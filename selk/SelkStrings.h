#pragma once

#include <string>

namespace selk::r0master {

// Without the leading and trailing blanks, tabs, line feeds, carriage returns and vertical tabs.
std::string trimWhitespace(const std::string& text);

// A truth word ("yes", "Enabled", ...) or a number; anything else sets error and gives false.
bool parseBoolWord(const std::string& text, bool& error);

} // namespace selk::r0master
