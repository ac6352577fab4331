#pragma once

#include "selk/SelkDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {

class EventStream;
class EventStreamSet;
class SelkIncomingRequest;
class SelkInstance;
class SelkInstanceEvent;
struct EventSourceInfo;

typedef SelkDelegate<int32_t()> SimulationTimeRunDelegate;
typedef SelkDelegate<int32_t()> SimulationTimeStopDelegate;
typedef SelkDelegate<int32_t(uint64_t& ticks, uint64_t& tickHz, bool& running)> SimulationTimeGetDelegate;

// The simulation-time add-on of the engine's instance: simulationTime_run, _stop and _get served by the
// owner's delegates (also offered on the global instance) and SELK_SIMULATION_TIME_EVENT at each start and stop.
class SelkInstanceSimulationTime {
public:
    // Attaches to a non-null instance and declares the event on a non-null event add-on.
    SelkInstanceSimulationTime(SelkInstance* instance, SelkInstanceEvent* eventAddOn);
    // Destroys the streams it made and withdraws its functions: the instance and the event add-on must
    // outlive it.
    ~SelkInstanceSimulationTime();
    SelkInstanceSimulationTime(const SelkInstanceSimulationTime&) = delete;
    SelkInstanceSimulationTime& operator=(const SelkInstanceSimulationTime&) = delete;

    // A null instance or a second attach raises SelkInternalError.
    void attachTo(SelkInstance* instance);
    void setRunDelegate(const SimulationTimeRunDelegate& delegate) { run_ = delegate; }
    void setStopDelegate(const SimulationTimeStopDelegate& delegate) { stop_ = delegate; }
    void setGetDelegate(const SimulationTimeGetDelegate& delegate) { get_ = delegate; }
    // Declares SELK_SIMULATION_TIME_EVENT; a second call raises SelkInternalError.
    void setEventHandler(SelkInstanceEvent& eventAddOn);
    // One event on every enabled stream; REASON only when stopped and reason is not 0.
    // Raises SelkInternalError before setEventHandler.
    void notifySimulationTimeEvent(int32_t reason);
    EventStreamSet* getEventStreamSet() const { return streams_.get(); }

private:
    void simulationTime_run(SelkIncomingRequest& request);
    void simulationTime_stop(SelkIncomingRequest& request);
    void simulationTime_get(SelkIncomingRequest& request);
    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& fields);
    void answer(SelkIncomingRequest& request, int32_t code, const char* failure);

    SelkInstance* instance_ = nullptr;
    SelkInstanceEvent* eventAddOn_ = nullptr;
    std::unique_ptr<EventStreamSet> streams_;
    SimulationTimeRunDelegate run_;
    SimulationTimeStopDelegate stop_;
    SimulationTimeGetDelegate get_;
};

} // namespace selk::r0master
