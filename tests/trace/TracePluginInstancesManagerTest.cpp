// The holder of plug-in instances: registration with the simulation, the parameter
// targets it presents and the one release.
#include "trace/plugins/TracePluginInstancesManager.h"

#include "debug/VEXI.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "tests/Framework/Runtime/PluginDoubles.h"
#include "tests/support/OutputCapture.h"
#include "trace/plugins/TracePluginManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using plugintest::FakeInstance;

// Records what the registry handed to it offers.
class InspectingInstance : public FakeInstance {
public:
    using FakeInstance::FakeInstance;
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* registry) override
    {
        components = registry->ObtainInterface("kl.ComponentRegistry", 0, nullptr);
        systemTrace = registry->ObtainInterface("SystemTraceInterface1", 0, nullptr);
        self = registry->ObtainInterface("eslapi.CAInterface", 0, nullptr);
        return FakeInstance::RegisterSimulation(registry);
    }
    eslapi::CAInterface* components = nullptr;
    eslapi::CAInterface* systemTrace = nullptr;
    eslapi::CAInterface* self = nullptr;
};

TEST(TracePluginInstancesManager, FailedRegistrationsNameTheirStatusAndFailTheWhole)
{
    FakeInstance ok("TRACE.ok", false);
    FakeInstance illegal("TRACE.illegal", false);
    FakeInstance odd("TRACE.odd", false);
    FakeInstance busy("TRACE.busy", false);
    illegal.registerStatus = eslapi::VEXI_STATUS_IllegalArgument;
    odd.registerStatus = static_cast<eslapi::VEXIReturn_t>(40);
    busy.registerStatus = static_cast<eslapi::VEXIReturn_t>(11);
    TracePluginInstancesManager manager({&ok, &illegal, &odd, &busy});

    testsupport::OutputCapture err(2);
    EXPECT_FALSE(manager.RegisterInstances(nullptr));
    EXPECT_EQ(err.stop(),
              "RegisterSimulation() call of plugin instance \"TRACE.illegal\" returned error "
              "VEXI_STATUS_IllegalArgument.\n"
              "RegisterSimulation() call of plugin instance \"TRACE.odd\" returned error VEXI_STATUS_(unknown).\n"
              "RegisterSimulation() call of plugin instance \"TRACE.busy\" returned error "
              "VEXI_STATUS_PermissionDenied.\n"
              "Error in plugin detected, aborting.\n");
    for (FakeInstance* instance : {&ok, &illegal, &odd, &busy})
        EXPECT_EQ(instance->registrations, 1) << instance->GetName();
}

TEST(TracePluginInstancesManager, PluginsGetTheSimulationsInterfacesOrTheMessagesForMissingOnes)
{
    eslapi::CAInterfaceRegistry systemTrace("qtv", false);
    eslapi::CAInterfaceRegistry trace("system trace", false);
    kl::SimpleComponentRegistry components(nullptr);
    eslapi::CAInterfaceRegistry simulation("simulation", true);
    simulation.RegisterInterface("kl.ComponentRegistry", 0, &components);

    struct Case {
        bool withQtv;
        bool withTrace;
        const char* messages;
    };
    const Case cases[] = {
        {false, false, "TracePluginInstancesManager::AddInterface(): component 'qtvRegistry' not found\n"},
        {true, false,
         "TracePluginInstancesManager::AddInterface(): interface 'SystemTraceInterface1' not found (in component "
         "qtvRegistry)\n"},
        {true, true, ""},
    };
    for (const Case& c : cases) {
        if (c.withQtv)
            components.registerComponent("qtvRegistry", &systemTrace);
        if (c.withTrace)
            systemTrace.RegisterInterface("SystemTraceInterface1", 0, &trace);
        InspectingInstance instance("TRACE.look", false);
        TracePluginInstancesManager manager({&instance});
        testsupport::OutputCapture err(2);
        EXPECT_TRUE(manager.RegisterInstances(&simulation));
        EXPECT_EQ(err.stop(), c.messages);
        EXPECT_EQ(instance.components, &components);
        EXPECT_EQ(instance.systemTrace, c.withTrace ? static_cast<eslapi::CAInterface*>(&trace) : nullptr);
        EXPECT_NE(instance.self, nullptr);
    }

    // Without a component registry both lookups report, and registration still goes on.
    eslapi::CAInterfaceRegistry bare("bare", true);
    InspectingInstance instance("TRACE.look", false);
    TracePluginInstancesManager manager({&instance});
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(manager.RegisterInstances(&bare));
    EXPECT_EQ(err.stop(),
              "TracePluginInstancesManager::AddInterface(): interface 'kl.ComponentRegistry' not found (in component "
              "(global interface registry))\n"
              "TracePluginInstancesManager::AddInterface(): component registry not found in global interface "
              "registry\n");
    EXPECT_EQ(instance.registrations, 1);
    EXPECT_EQ(instance.components, nullptr);
}

TEST(TracePluginInstancesManager, OnlyPluginsWithAParameterInterfaceBecomeDebugTargets)
{
    setenv("QZ_PLUGINS_VERBOSE", "", 1);
    FakeInstance plain("TRACE.plain", false);
    FakeInstance tuned("TRACE.tuned", true);
    TracePluginInstancesManager manager({&plain, &tuned});
    testsupport::OutputCapture out(1);
    auto& list = manager.collectVEXIInterfaces();
    EXPECT_EQ(out.stop(), "Adding VEXI interface for plugin TRACE.tuned\n");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "TRACE.tuned");
    EXPECT_EQ(list[0].second->ObtainInterface("eslapi.VEXI2", 0, nullptr), list[0].second);
    EXPECT_EQ(&manager.collectVEXIInterfaces(), &list);
    EXPECT_EQ(manager.collectVEXIInterfaces().size(), 1u) << "built once";
    EXPECT_EQ(manager.getInterfaceAt(0), list[0].second);
    EXPECT_EQ(manager.getInterfaceAt(1), nullptr);
    unsetenv("QZ_PLUGINS_VERBOSE");
}

TEST(TracePluginInstancesManager, ReleasesEveryInstanceOnce)
{
    FakeInstance a("TRACE.a", false);
    FakeInstance b("TRACE.b", false);
    TracePluginInstancesManager manager({&a, &b});
    manager.ReleaseInstances();
    manager.ReleaseInstances();
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.releases, 1);
}

TEST(TracePluginManager, TheFactoryCanBeReplacedAndRestored)
{
    kl::TracePluginManager* standard = kl::createTracePluginManager();
    ASSERT_NE(standard, nullptr);
    std::vector<eslapi::VEXIParameterInfo_t> infos(3);
    EXPECT_TRUE(standard->loadFromEnvironment());
    EXPECT_TRUE(standard->getParameterInfos(infos).empty()) << "the built-in manager loads nothing";
    delete standard;

    int made = 0;
    kl::setTracePluginManagerFactory([&made] {
        ++made;
        return static_cast<kl::TracePluginManager*>(nullptr);
    });
    EXPECT_EQ(kl::createTracePluginManager(), nullptr);
    EXPECT_EQ(made, 1);
    kl::setTracePluginManagerFactory(nullptr);
    kl::TracePluginManager* again = kl::createTracePluginManager();
    EXPECT_NE(again, nullptr);
    delete again;
}

} // namespace
