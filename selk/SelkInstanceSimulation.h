#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkRecords.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace selk::r0master {

class EventStream;
class EventStreamSet;
class SelkIncomingRequest;
class SelkInstance;
class SelkInstanceEvent;
struct EventSourceInfo;

struct SimulationResetOptions {
    bool allowPartialReset = false;
};

typedef SelkDelegate<int32_t(InstantiationResult& result)> SimulationInstantiateDelegate;
typedef SelkDelegate<int32_t(const SimulationResetOptions& options)> SimulationResetDelegate;
typedef SelkDelegate<int32_t()> SimulationRequestShutdownDelegate;
typedef SelkDelegate<int32_t(std::vector<ResourceInfo>& infos, int32_t cacheMode)>
    GetInstantiationParameterInfoDelegate;
typedef SelkDelegate<int32_t(const InstantiationParameterValue& value)> SetInstantiationParameterValueDelegate;

// The simulation add-on of the engine's instance: instantiation parameters and instantiation before the
// simulation is instantiated, reset afterwards, shutdown and waiting for instantiation throughout (all also
// offered on the global instance), and the twenty simulation-phase event sources.
class SelkInstanceSimulation {
public:
    static constexpr uint32_t kPhaseCount = 20;
    static constexpr uint32_t kInitialResetLeave = 11;

    explicit SelkInstanceSimulation(SelkInstance* instance);
    // Destroys the streams it made and withdraws its functions: the instance and the event add-on must
    // outlive it.
    ~SelkInstanceSimulation();
    SelkInstanceSimulation(const SelkInstanceSimulation&) = delete;
    SelkInstanceSimulation& operator=(const SelkInstanceSimulation&) = delete;

    // A null instance or a second attach raises SelkInternalError.
    void attachTo(SelkInstance* instance);
    void setInstantiateDelegate(const SimulationInstantiateDelegate& delegate) { instantiate_ = delegate; }
    void setResetDelegate(const SimulationResetDelegate& delegate) { reset_ = delegate; }
    void setRequestShutdownDelegate(const SimulationRequestShutdownDelegate& delegate) { shutdown_ = delegate; }
    void setGetInstantiationParameterInfoDelegate(const GetInstantiationParameterInfoDelegate& delegate)
    {
        getInfo_ = delegate;
    }
    void setSetInstantiationParameterValueDelegate(const SetInstantiationParameterValueDelegate& delegate)
    {
        setValue_ = delegate;
    }
    // 0: ask the delegate at every listing; 1: ask once and keep the list (then 2); 2: answer from the list.
    void setParameterInfoCacheMode(int32_t mode);
    int32_t getParameterInfoCacheMode() const;

    // Declares the phase sources; a second call raises SelkInternalError.
    void setEventHandler(SelkInstanceEvent& eventAddOn);
    // Emits the phase's event; phase 11 also marks the simulation instantiated and answers the waiting
    // requests. An invalid phase or one reported before setEventHandler raises SelkInternalError.
    void notifySimulationPhase(uint64_t timeTicks, uint32_t phase);
    // Withdraws the pre-instantiation functions and offers simulation_reset.
    void switchToInstantiatedFunctions();
    bool isInstantiated() const;
    static const char* phaseName(uint32_t phase);

private:
    void simulation_getInstantiationParameterInfo(SelkIncomingRequest& request);
    void simulation_setInstantiationParameterValues(SelkIncomingRequest& request);
    void simulation_instantiate(SelkIncomingRequest& request);
    void simulation_requestShutdown(SelkIncomingRequest& request);
    void simulation_waitForInstantiation(SelkIncomingRequest& request);
    void simulation_reset(SelkIncomingRequest& request);
    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& fields);
    void registerProxy(const char* name);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

    SelkInstance* instance_ = nullptr;
    SelkInstanceEvent* eventAddOn_ = nullptr;
    SimulationInstantiateDelegate instantiate_;
    SimulationResetDelegate reset_;
    SimulationRequestShutdownDelegate shutdown_;
    GetInstantiationParameterInfoDelegate getInfo_;
    SetInstantiationParameterValueDelegate setValue_;
    int32_t cacheMode_ = 0;
    std::vector<ResourceInfo> parameterInfos_;
    mutable std::mutex mutex_;
    std::array<std::unique_ptr<EventStreamSet>, kPhaseCount> phaseStreams_;
    std::map<uint64_t, uint32_t> phaseOfSource_;
    bool instantiated_ = false;
    std::vector<uint64_t> waiting_;
};

} // namespace selk::r0master
