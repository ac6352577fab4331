#pragma once

#include <systemc>

#include <cstdint>

namespace scx {

// A tick count as SystemC time: one tick is one unit of the time resolution.
inline sc_core::sc_time sc_time_from_value(uint64_t ticks)
{
    return sc_core::sc_time::from_value(ticks);
}

} // namespace scx
