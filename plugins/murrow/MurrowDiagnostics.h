#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// The two process-wide diagnostic levels of the side-channel plug-in, written by every
// instantiation that is given them: 0 silent, 1 messages, 2 and more per-operation lines and dumps.
namespace murrow {

// Side channels, the model interface and symbol lookup.
extern uint32_t interceptorLevel;
// Registration, the per-call handler and register access.
extern uint32_t semihostLevel;

// Where every message goes.
std::ostream& out();
// An error text: the text and a newline on the standard error stream.
void reportError(const std::string& text);

// The value in lower-case hexadecimal, without a prefix.
std::string hex(uint64_t value);

} // namespace murrow
