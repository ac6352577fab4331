#pragma once

#include "runtime/platform/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kl {

// Failing operating-system calls in this group are not returned: they end the
// process through fatalOsError, naming the call.

uint32_t currentProcessId();
// The current process's creation time in 100 ns units since boot.
uint64_t processCreationTime();
bool isProcessGone(uint32_t processId);
std::string currentUserName();
size_t pageSize();
size_t roundUpToPageSize(size_t bytes);

// Named objects are per user: the user name, and for a mutex "_lk", follow the base name.
using NamedMutexHandle = void*;
NamedMutexHandle createAndLockNamedMutex(const std::string& baseName);
void closeNamedMutex(NamedMutexHandle handle);

using SharedMemoryHandle = platform::SectionHandle;
void* openSharedMemory(const std::string& baseName, size_t bytes, SharedMemoryHandle& handle);
void unmapSharedMemory(void* view, const SharedMemoryHandle& handle);

// Reports the calling thread's last error for the named call and exits with status 1.
[[noreturn]] void fatalOsError(const char* callName);

} // namespace kl
