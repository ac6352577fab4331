#pragma once

#include <cstdint>
#include <ctime>

namespace kl {

// CPU time of the process so far, in microseconds. 0 or the host's error code.
int getProcessTimes(uint64_t& userMicroseconds, uint64_t& kernelMicroseconds);

// Wall-clock time in microseconds since 1601-01-01 UTC. Cannot fail; returns 0.
int getSystemTimeMicroseconds(uint64_t& microseconds);

// Broken-down UTC or local time of a time value in seconds since 1970; true on success.
bool gmtime(int64_t time, std::tm& result);
bool localtime(int64_t time, std::tm& result);

// The same, returning 0 or the C library's error code.
int gmtimeRaw(std::tm& result, int64_t time);
int localtimeRaw(std::tm& result, int64_t time);

} // namespace kl
