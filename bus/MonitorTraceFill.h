#pragma once

#include <cstdint>

namespace kl {
class EventSourceBase;
}

namespace pv {

// The exclusive monitor's two events as trace bypass prints them: each value goes to the source's bypass
// consumer at the source's running field index, which then moves on, while the index is below the number of
// fields the source registered. The caller sets the index to 0 before and ends the event after.
void fillGlobalMonitorEvent(kl::EventSourceBase& source, uint32_t masterId, uint8_t state, uint64_t paddr,
                            uint8_t nonSecure, uint16_t size, uint16_t width, uint8_t trigger);
void fillMonitorTransactionEvent(kl::EventSourceBase& source, uint8_t type, uint32_t masterId, uint8_t nonSecure,
                                 uint64_t paddr, uint16_t width, uint64_t data, uint8_t response);

} // namespace pv
