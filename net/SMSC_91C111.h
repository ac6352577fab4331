#pragma once

#include "bus/BusProtocol.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Signal.h"
#include "runtime/core/ValuePorts.h"

#include <string>

namespace kl {
class Params;
}

// The Ethernet controller as the board wires it: its parameters and its five ports. No register
// window, host interface or packet path yet; the ports are idle.
class SMSC_91C111 : public kl::Component {
public:
    SMSC_91C111(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~SMSC_91C111() override;
    std::string getTypeName() const override;

private:
    kl::ClockSignal clock_;
    kl::Signal intr_;
    pv::Bus pvbus_;
    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
};

// Creates the controller; one record with the controller's five parameters.
class SMSC_Factory : public kl::KRComponentFactory {
public:
    SMSC_Factory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

kl::ComponentFactory* SMSC_91C111_GetFactory();
