#pragma once

#include <cstdint>

// The transport's own log: "server:VEXIComm: " lines. Error lines go to stderr with ", errno = N",
// trace lines to stdout (flushed). One process-wide lock keeps lines of different threads whole.
namespace eslapi::commlog {

// 0 at start; 1 adds the level-1 error lines, 2 and 3 the traces.
int32_t level();
void setLevel(int32_t level);

// Written at every level, with the given error number.
void error(int errorNumber, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Written from level 1.
void errorLevel1(int errorNumber, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Written from level 2.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A channel closed for bad input: always on stderr, without an error number.
void badInput(int32_t channelId, const char* reason);

} // namespace eslapi::commlog
