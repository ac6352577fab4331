#pragma once

#include <mutex>

namespace kl::platform {

// Held while a component changes standard output's buffering and while background threads print
// to it, so a buffer is never swapped under a thread that is writing into it.
std::mutex& standardOutputLock();

// Flushes standard output and makes it unbuffered, under the lock.
void makeStandardOutputUnbuffered();

} // namespace kl::platform
