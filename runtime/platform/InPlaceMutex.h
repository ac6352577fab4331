#pragma once

#include <cstddef>

namespace kl::platform {

// A process-local, non-recursive mutex built in caller-provided storage, so
// that a table shared by the modules of one process can carry its own lock.
constexpr size_t kInPlaceMutexSize = 40;

void initInPlaceMutex(void* storage);
void lockInPlaceMutex(void* storage);
void unlockInPlaceMutex(void* storage);

} // namespace kl::platform
