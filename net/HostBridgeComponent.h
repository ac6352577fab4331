#pragma once

#include "net/VirtualEthernet.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/ValuePorts.h"

#include <string>

namespace kl {
class Params;
}

// The host side of the Ethernet controller: its parameters and its "eth" and "state" ports. No back
// end is chosen and no socket or TAP device is opened yet; the ports are idle.
class HostBridgeComponent : public kl::Component {
public:
    HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~HostBridgeComponent() override;
    std::string getTypeName() const override;

private:
    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
};

// Creates the bridge; one record with the bridge's five declared parameters.
class HostBridgeComponentFactory : public kl::KRComponentFactory {
public:
    HostBridgeComponentFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

kl::ComponentFactory* HostBridgeComponent_GetFactory();
