#pragma once

#include "bus/BusSlaveControl.h"

#include <cstdint>
#include <map>

// The interval maps in which a bus slave records what its address ranges do:
// each run starts at its key and reaches to the next run's start minus one,
// the last to the end of the address space.
namespace pv {

// Host storage of a run: the host byte of bus address A is A + delta.
struct StorageRecord {
    enum Kind : uint32_t { NONE = 0, READ = 1, WRITE = 2, READ_WRITE = 3 };

    uint32_t kind = NONE;
    uint64_t delta = 0;
    uint64_t readLatency = 0;  // ticks per byte
    uint64_t writeLatency = 0; // ticks per byte

    // Latencies do not take part.
    bool operator==(const StorageRecord& other) const { return kind == other.kind && delta == other.delta; }
    bool operator!=(const StorageRecord& other) const { return !(*this == other); }
};

using AccessIntervalMap = std::map<uint64_t, accessMode>;
using StorageIntervalMap = std::map<uint64_t, StorageRecord>;

// The run in effect at `address`; the maps are never empty and start at 0.
template <class Map>
typename Map::const_iterator runAt(const Map& map, uint64_t address)
{
    auto run = map.upper_bound(address);
    return --run;
}

} // namespace pv
