#pragma once

#include <cstddef>

// Whole-page mappings of host memory with a chosen access. None of these
// print anything; callers decide what a failure means.
namespace kl::mmap {

// Access kinds; any other value means no access.
enum Access : int {
    NONE = 0,
    READ = 1,
    READ_WRITE = 2,
    EXECUTE = 3,
    EXECUTE_READ = 4,
};

constexpr size_t pageSize = 4096;

// Fresh, zero-filled, page-aligned memory; null when the host refuses.
void* allocate(size_t size, int access);

// Changes the protection of the pages covering [address, address + size).
// Making read-write pages executable also flushes the instruction cache.
bool protect(void* address, size_t size, int access);

// Gives back a whole mapping, by the address `allocate` returned; false for
// any other address.
bool release(void* address);

} // namespace kl::mmap

namespace kl::platform {

// The host protection flags of an access kind.
int hostProtection(int access);

// True when every page covering [address, address + size) is mapped read-write.
bool pagesAreReadWrite(const void* address, size_t size);

} // namespace kl::platform
