#pragma once

#include "gen/ComponentTypesTop.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The root of the board: compute subsystem, SoC, board and visualisation, with the power-on reset
// button passed from the visualisation to the compute subsystem. Publishes no ports of its own.
class Component__IoT_Halvane_48 : public gen::GeneratedComponent<gen::types::kIoT_Halvane_48> {
public:
    Component__IoT_Halvane_48(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__IoT_Halvane_48() override;

    // The reset-button behaviour: reports the value from diagnostics 2 up, then passes it on.
    void onPoresetIn(kl::Signal::State value);

    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(0)); }
    bool visualisationDisabled() const { return loadInteger(1) != 0; }
    // The unpublished ends of the button's path.
    Signal_1F& poresetIn() { return poreset_in_; }
    Signal_1F& poresetOut() { return poreset_out_; }

private:
    void link(const gen::types::top::LinkRow& row, int index = -1);
    void wire();

    Signal_1F poreset_out_;
    Signal_1F poreset_in_;
};

} // namespace IoT_Halvane_48_NMS
