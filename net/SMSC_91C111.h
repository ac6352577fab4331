#pragma once

#include "runtime/core/ClockSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Signal.h"

#include <string>

namespace kl {
class Params;
}

// The Ethernet controller as the board sees it: its clock and interrupt ports and the three settings
// its parameters reach.
class SMSC_91C111 : public kl::Component {
public:
    SMSC_91C111(const std::string& instanceName, kl::SimulationContext* context);
    ~SMSC_91C111() override;
    std::string getTypeName() const override;

    virtual void setMacAddress(const std::string& text) = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setPromiscuous(bool promiscuous) = 0;

protected:
    kl::ClockSignal clock_;
    kl::Signal intr_;
};

// Creates controllers; one record with the controller's five parameters.
class SMSC_Factory : public kl::KRComponentFactory {
public:
    SMSC_Factory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// Rewrites the default of "mac_address" with the host's default address, then makes the factory.
kl::ComponentFactory* SMSC_91C111_GetFactory();
