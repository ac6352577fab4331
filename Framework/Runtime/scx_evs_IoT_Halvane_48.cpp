/*
 * Wraps the board as a SystemC module whose simulation callbacks go on to scx_evs_base. The
 * factory getter must be installed before the module is constructed, because the constructor reads
 * it once.
 */
#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"

#include "Framework/Runtime/scx_simconfig.h"

#include <atomic>

namespace IoT_Halvane_48_NMS {

namespace {
std::atomic<TopFactoryGetter> g_topFactoryGetter{nullptr};

kl::ComponentFactory* topFactory()
{
    // Loaded once into a local, so the null test and the call use the same pointer.
    TopFactoryGetter getter = g_topFactoryGetter.load();
    return getter != nullptr ? getter() : nullptr;
}
} // namespace

void setTopFactoryGetter(TopFactoryGetter getter)
{
    g_topFactoryGetter.store(getter);
}

TopFactoryGetter topFactoryGetter()
{
    return g_topFactoryGetter.load();
}

// sc_module is the first base, so its name() is ready when scx_evs_base is built with it.
scx_evs_IoT_Halvane_48::scx_evs_IoT_Halvane_48(const sc_core::sc_module_name& name)
    : sc_core::sc_module(name), scx::scx_evs_base(sc_core::sc_module::name(), topFactory())
{
    scx::setPrebuiltPlatform(true);
}

scx_evs_IoT_Halvane_48::~scx_evs_IoT_Halvane_48() = default;

void scx_evs_IoT_Halvane_48::before_end_of_elaboration()
{
    scx::scx_evs_base::before_end_of_elaboration();
}

void scx_evs_IoT_Halvane_48::end_of_elaboration()
{
    scx::scx_evs_base::end_of_elaboration();
}

void scx_evs_IoT_Halvane_48::start_of_simulation()
{
    scx::scx_evs_base::start_of_simulation();
}

void scx_evs_IoT_Halvane_48::end_of_simulation()
{
    scx::scx_evs_base::end_of_simulation();
}

} // namespace IoT_Halvane_48_NMS
