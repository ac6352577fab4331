#pragma once

#include <string>

// True when pattern matches the whole text: '*' any run of bytes, '?' one byte, "[...]"
// a byte class ('!' negates, '-' gives ranges), a backslash escapes the next byte.
// Case-sensitive, byte by byte. Throws std::runtime_error for a malformed pattern, but
// only when matching reaches the fault.
bool GlobStyleMatch(const std::string& pattern, const std::string& text);
