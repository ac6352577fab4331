#pragma once

#include <cstdint>
#include <string>

namespace kl::platform {

// The calling thread's last error code (errno).
uint32_t lastErrorCode();
void setLastErrorCode(uint32_t code);
// The system's message for the code; false when it has none.
bool errorMessage(uint32_t code, std::string& text);

} // namespace kl::platform
