/*
 * Hands the values of two exclusive monitor events to a source's bypass consumer one by one, in
 * argument order; the two fill functions differ only in their value lists.
 */
#include "bus/MonitorTraceFill.h"

#include "trace/BypassTraceConsumer.h"
#include "trace/EventSourceBase.h"

namespace pv {

namespace {

template <class... Values>
void putValues(kl::EventSourceBase& source, Values... values)
{
    kl::BypassTraceConsumer* consumer = source.bypassConsumer();
    if (consumer == nullptr)
        return;
    // The index is read afresh for each value, and one out of range drops the value without moving
    // on: with five fields and a start at 0, seven values fill 0 to 4 and the last two are
    // dropped.
    auto put = [&](auto value) {
        const int32_t index = source.runningFieldIndex();
        if (index < 0 || uint32_t(index) >= source.GetNumFields())
            return;
        consumer->putInteger(source.bypassSourceState(), uint32_t(index), value);
        source.setRunningFieldIndex(index + 1);
    };
    (put(values), ...);
}

} // namespace

void fillGlobalMonitorEvent(kl::EventSourceBase& source, uint32_t masterId, uint8_t state, uint64_t paddr,
                            uint8_t nonSecure, uint16_t size, uint16_t width, uint8_t trigger)
{
    putValues(source, masterId, state, paddr, nonSecure, size, width, trigger);
}

void fillMonitorTransactionEvent(kl::EventSourceBase& source, uint8_t type, uint32_t masterId, uint8_t nonSecure,
                                 uint64_t paddr, uint16_t width, uint64_t data, uint8_t response)
{
    putValues(source, type, masterId, nonSecure, paddr, width, data, response);
}

} // namespace pv
