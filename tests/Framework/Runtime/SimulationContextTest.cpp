/*
 * Sets up a simulation context by hand, with a plain component in the engine's place, and checks
 * how its two registries lead to each other. Requests enter at the interface registry, which
 * answers for itself and hands out the component registry. The component registry passes interface
 * requests back, so a caller holding either one reaches both. Named components are then looked up
 * through the same entry point, and a failed lookup gives its reason as text.
 */
#include "Framework/Runtime/SCXSimulationContext.h"

#include "runtime/core/ComponentWithPorts.h"

#include <gtest/gtest.h>

namespace {

// Refuses each interface request, so a lookup that finds this component by name still fails at the
// interface step.
class Service : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

TEST(SimulationContext, ComponentsReachTheComponentRegistryThroughTheInterfaceRegistry)
{
    kl::ComponentWithPorts engine("engine");
    scx::SimulationContext context(nullptr);
    EXPECT_EQ(context.getSimulationEngine(), nullptr);
    context.setEngine(&engine);
    EXPECT_EQ(context.getSimulationEngine(), &engine);

    eslapi::CAInterface* registry = context.getInterfaceRegistry();
    ASSERT_EQ(registry, &context.interfaceRegistry());
    EXPECT_STREQ(context.interfaceRegistry().getName(), "scx::SimulationContext::m_interfaceRegistry");
    EXPECT_EQ(registry->ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), registry);
    auto* components =
        static_cast<kl::ComponentRegistry*>(registry->ObtainInterface("kl.ComponentRegistry", 0, nullptr));
    ASSERT_EQ(components, &context.componentRegistry());
    // Revision 0 of this name was served above; a request for revision 1 yields null, not the
    // older revision.
    EXPECT_EQ(registry->ObtainInterface("kl.ComponentRegistry", 1, nullptr), nullptr);

    // The component registry answers interface requests from the context's registry.
    EXPECT_EQ(components->ObtainInterface("kl.ComponentRegistry", 0, nullptr), components);
    EXPECT_EQ(components->ObtainInterface("eslapi.CAInterface", 0, nullptr), registry);
    EXPECT_EQ(components->ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), registry);

    Service scheduler;
    components->registerComponent("scheduler", &scheduler);
    const char* error = nullptr;
    EXPECT_EQ(
        kl::obtainComponentInterface(registry, "scheduler", "kl.SchedulerInterfaceForComponents", 1, nullptr, &error),
        nullptr);
    EXPECT_STREQ(error, "interface not found");
    EXPECT_EQ(kl::obtainComponentInterface(registry, "vexiSimulation", "eslapi.VEXISimulation2", 0, nullptr, &error),
              nullptr);
    EXPECT_STREQ(error, "component not found in component registry");
}

} // namespace
