#pragma once

// The system counter's side of the counter protocol, for timer and watchdog tests: a settable count,
// the update points asked for, and signalUpdate on demand or when a point is reached, as the counter
// does (a point already reached is answered at once, from inside the request).

#include "gen/GeneratedPorts.h"
#include "runtime/core/TypedConnector.h"

#include <cstdint>
#include <set>
#include <vector>

namespace devbench {

class CounterDouble {
public:
    CounterDouble()
    {
        kl::bindMemberBehaviour<&CounterDouble::getCounterValue>(port.getCounterValue, this);
        kl::bindMemberBehaviour<&CounterDouble::requestSignalUpdate>(port.requestSignalUpdate, this);
        kl::bindMemberBehaviour<&CounterDouble::requestEventUpdate>(port.requestEventUpdate, this);
    }

    bool attach(kl::Port& slave) { return port.connect(&slave); }

    // One signalUpdate to every slave on the port.
    void signal()
    {
        ++signals;
        port.signalUpdate();
    }
    // Moves the count on; one signalUpdate when any outstanding point is reached.
    void advanceTo(uint64_t to)
    {
        count = to;
        bool reached = false;
        while (!pending.empty() && *pending.begin() <= count) {
            pending.erase(pending.begin());
            reached = true;
        }
        if (reached)
            signal();
    }

    IoT_Halvane_48_NMS::CounterInterface_1F port;
    uint64_t count = 0;
    std::vector<uint64_t> requests;
    std::multiset<uint64_t> pending;
    uint32_t signals = 0;
    uint32_t countReads = 0;

private:
    uint64_t getCounterValue()
    {
        ++countReads;
        return count;
    }
    void requestSignalUpdate(uint64_t at)
    {
        requests.push_back(at);
        if (at <= count)
            signal();
        else
            pending.insert(at);
    }
    void requestEventUpdate(uint64_t) {}
};

} // namespace devbench
