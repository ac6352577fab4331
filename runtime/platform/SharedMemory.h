#pragma once

#include <cstddef>
#include <string>

// Named objects shared by the processes of one user. They live in the shared
// memory file system, are created with mode 0600 and are refused (EACCES)
// unless the effective user owns them. On failure the functions return null or
// false, name the failed call in failedCall and leave errno set.
namespace kl::platform {

struct SectionHandle {
    int fd = -1;
    size_t length = 0;
};

// Opens or creates the section and maps `bytes` of it (rounded up to whole
// pages) read-write; a smaller existing section is grown.
void* openSection(const std::string& name, size_t bytes, SectionHandle& handle, const char*& failedCall);
bool closeSection(void* view, const SectionHandle& handle, const char*& failedCall);

// Opens or creates the named mutex and waits for it. Re-entrant for the
// owning thread; a mutex whose owner died counts as acquired. The handle is
// non-null on success.
void* lockNamedMutex(const std::string& name, const char*& failedCall);
bool unlockNamedMutex(void* handle, const char*& failedCall);

} // namespace kl::platform
