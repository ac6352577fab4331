#pragma once

#include <string>

namespace scx {

// The help text an option shows: one leading "@" (hidden) dropped; a "%key%" prefix keeps
// the rest only when key is given and equal, else the text is empty. Null help gives "".
std::string prepareHelpText(const char* help, const char* key);

// Replaces every occurrence of from (not empty) in text by to, left to right without
// rescanning the replacements; returns the number of replacements.
size_t replaceAll(std::string& text, const std::string& from, const std::string& to);

} // namespace scx
