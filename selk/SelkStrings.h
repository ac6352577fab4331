#pragma once

#include <string>

namespace selk::r0master {

// Without the leading and trailing blanks, tabs, line feeds, carriage returns and vertical tabs.
std::string trimWhitespace(const std::string& text);

// A truth word ("yes", "Enabled", ...) or a number; anything else sets error and gives false.
bool parseBoolWord(const std::string& text, bool& error);

// The text as a JSON string: backslash and double quote escaped, \b \t \n \f \r, and every other byte
// below 0x20 or from 0x80 as \u00xx; between double quotes when addQuotes is set.
std::string quoteJsonString(const std::string& text, bool addQuotes);

} // namespace selk::r0master
