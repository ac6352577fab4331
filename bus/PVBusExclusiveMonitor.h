#pragma once

#include "bus/BusProtocol.h"
#include "bus/ExclusiveMonitor.h"
#include "bus/PVBusMapperControl.h"
#include "debug/VEXIInterface.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Signal.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kl {
class Params;
}

// Debug view of the monitor: one read-only register group per entry.
class PVBusExclusiveMonitorVEXI : public kr::VEXIInterface {
public:
    // The register value of each slot of a group, in the order of their user values.
    enum Slot : uint32_t { kMasterId = 0, kState = 1, kAddress = 2, kSecureState = 3, kExtent = 4, kSlots = 5 };

    PVBusExclusiveMonitorVEXI(const std::string& name, kl::SimulationContext* context, uint32_t numberOfMonitors,
                              uint64_t granuleBytes);

    void setDebugInterface(pv::ExclusiveMonitor::DebugInterface* monitor) { monitor_ = monitor; }
    uint32_t numberOfMonitors() const { return numberOfMonitors_; }
    uint64_t granuleBytes() const { return granuleBytes_; }

    uint32_t readRegister(uint32_t userValue, void* value, bool doSideEffects) override;

private:
    pv::ExclusiveMonitor::DebugInterface* monitor_ = nullptr;
    uint32_t numberOfMonitors_;
    uint64_t granuleBytes_;
};

// Puts the global exclusive monitor on a bus path: pvbus_s -> internal <1,1> modifier -> pvbus_m. The
// modifier's remap decisions name the monitor's snoopers; excl_cleared pulses 0 then 1 per cleared reservation.
class PVBusExclusiveMonitor : public kl::Component, public pv::ExclusiveMonitor::ExternalInterface {
public:
    PVBusExclusiveMonitor(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~PVBusExclusiveMonitor() override;

    void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) override;

    // Control behaviours.
    uint32_t remap(pv::RemapRequest& request);
    void reset(int level);

    // Null when the parameters were refused.
    pv::ExclusiveMonitor::Impl* monitor() const { return monitor_.get(); }
    PVBusExclusiveMonitorVEXI* debugObject() const { return vexi_.get(); }
    kl::ComponentBase* busMapper() const { return busMapper_; }
    bool enabled() const { return enableComponent_; }

private:
    pv::PVBusMapperControl control_;

public:
    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    kl::Signal excl_cleared;

private:
    void readParameters(const kl::Params& params, pv::ExclusiveMonitor::Config& config);

    std::unique_ptr<pv::ExclusiveMonitor::Impl> monitor_;
    std::unique_ptr<PVBusExclusiveMonitorVEXI> vexi_;
    kl::ComponentBase* busMapper_ = nullptr;
    bool enableComponent_ = true;
};

class PVBusExclusiveMonitorFactory : public kl::KRComponentFactory {
public:
    PVBusExclusiveMonitorFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory on every call, holding one reference.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory();
