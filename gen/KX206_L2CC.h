#pragma once

#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

namespace IoT_Halvane_48_NMS {

// The level-2 cache controller until its model arrives: its bus slave and master are one port, so
// every access passes through unchanged; its combined interrupt is never raised.
class Component__KX206_L2CC : public gen::GeneratedComponent<gen::types::kKX206_L2CC> {
public:
    Component__KX206_L2CC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params)
        : GeneratedComponent(instanceName, context, params)
    {
        publishPeerPort("pvbus_s", &passThrough_);
        publishPeerPort("pvbus_m", &passThrough_);
        publishPeerPort("L2CCINTR", &L2CCINTR_);
    }

private:
    PVBus_1F passThrough_;
    Signal_1F L2CCINTR_;
};

} // namespace IoT_Halvane_48_NMS
