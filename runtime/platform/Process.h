#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kl::platform {

uint32_t processId();
// The calling thread's host id (unique among the process's live threads).
uint32_t currentThreadId();
// True when [address, address + size) lies in mapped memory that the process
// can read (and write, when asked).
bool isMappedMemory(const void* address, size_t size, bool writable);

// Start time of a process in 100 ns units since boot; false (errno set) when it
// cannot be read. Stable for the life of the process, unlike the wall clock.
bool processStartTime(uint32_t pid, uint64_t& time);
// False when no such process exists or it has already exited (a zombie has).
bool processIsRunning(uint32_t pid);

// Name of the effective user; false with errno set when it cannot be found.
bool effectiveUserName(std::string& name);

size_t pageSize();
// Bytes rounded up to whole pages.
size_t roundUpToPages(size_t bytes);
// Fresh zero-filled read-write pages; null with errno set on failure.
void* allocatePages(size_t bytes);
bool freePages(void* address, size_t bytes);
// Like allocatePages, without reserving swap: pages are backed only when touched.
void* reservePages(size_t bytes);

} // namespace kl::platform
