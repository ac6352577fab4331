#pragma once

#include <cstdint>

namespace selk::r0master {
class SelkInstance;
}

namespace kl {

// The sum of the first instruction counter of every JSON-RPC instance, asked
// through the given instance's function caller. The number of counters read
// is written through count when it is not null. Failed requests are skipped;
// when the instance list cannot be had the result is 0 and count stays as it was.
uint64_t getInstructionCounters(selk::r0master::SelkInstance* instance, uint32_t* count);

} // namespace kl
