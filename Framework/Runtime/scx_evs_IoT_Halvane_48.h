#pragma once

#include "Framework/Runtime/scx_module_base.h"

#include <systemc>

namespace kl {
class ComponentFactory;
}

namespace IoT_Halvane_48_NMS {

// The getter of the board's top-component factory (IoT_Halvane_48_GetFactory): the
// board installs it; without one the module's subsystem gets no factory.
using TopFactoryGetter = kl::ComponentFactory* (*)();
void setTopFactoryGetter(TopFactoryGetter getter);
TopFactoryGetter topFactoryGetter();

// The board as a SystemC module: SystemC's elaboration and simulation callbacks drive the engine.
class scx_evs_IoT_Halvane_48 : public sc_core::sc_module, public scx::scx_evs_base {
public:
    explicit scx_evs_IoT_Halvane_48(const sc_core::sc_module_name& name);
    ~scx_evs_IoT_Halvane_48() override;

    const char* kind() const override { return "scx_evs_IoT_Halvane_48"; }

protected:
    void before_end_of_elaboration() override;
    void end_of_elaboration() override;
    void start_of_simulation() override;
    void end_of_simulation() override;
};

} // namespace IoT_Halvane_48_NMS
