#pragma once

#include <cstddef>
#include <cstdint>

namespace kl::platform {

uint32_t processId();
// True when [address, address + size) lies in mapped memory that the process
// can read (and write, when asked).
bool isMappedMemory(const void* address, size_t size, bool writable);

} // namespace kl::platform
