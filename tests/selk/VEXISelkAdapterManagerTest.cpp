/*
 * Checks how VEXISelkAdapterManager turns the targets of a simulation and its trace components
 * into named instances of a global instance. ManagedSimulation plays the engine: it publishes a
 * fake simulation, a fake trace registry and an access object for the connection in real
 * registries, and a test hands itself to the manager as the simulation context. The manager does
 * its work while it is constructed, so targets, traces and instances that registered themselves
 * have to be in place before that. The results are read back through a client instance on the same
 * global instance.
 */
#include "selk/adapter/VEXISelkAdapterManager.h"

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXISimulation.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "trace/ComponentTrace.h"
#include "trace/SystemTraceInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;

// The root goes in front only when prefixing is on and the path's first part is not already the
// root. The comparison covers the whole part: "Top.css.uart" gets no second "Top", but
// "Topper.css" merely starts with the same letters and becomes "component.Top.Topper.css".
TEST(SelkTargetInstanceName, TheRootPrefixGoesBeforePathsOutsideIt)
{
    struct Case {
        const char* path;
        bool prefixing;
        const char* root;
        const char* name;
    };
    const Case cases[] = {
        {"css.uart", true, "Top", "component.Top.css.uart"},
        {"Top", true, "Top", "component.Top"},
        {"Top.css.uart", true, "Top", "component.Top.css.uart"},
        {"Topper.css", true, "Top", "component.Top.Topper.css"},
        {"css.uart", false, "Top", "component.css.uart"},
        {"Top.css", false, "Other", "component.Top.css"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(selkTargetInstanceName(c.path, c.prefixing, c.root), c.name) << c.path;
}

// The simulation's targets, each a debug interface that supports nothing; the chunks asked for are kept.
class FakeSimulation : public eslapi::VEXISimulation {
public:
    // The id is the target's position, which GetTarget later uses as its index, so infos and
    // targets have to grow together. A name may be added twice; both entries keep their own id.
    void add(const char* instanceName, bool executesSoftware = false)
    {
        eslapi::VEXITargetInfo_t info;
        info.id = static_cast<uint32_t>(infos.size());
        std::strncpy(info.instanceName, instanceName, sizeof(info.instanceName) - 1);
        info.executesSoftware = executesSoftware;
        infos.push_back(info);
        targets.emplace_back();
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    void Release(bool) override {}
    void AddCallbackObject(eslapi::VEXISimulationCallback*) override {}
    void RemoveCallbackObject(eslapi::VEXISimulationCallback*) override {}
    // Fills at most the desired number of entries from start and keeps the request in chunks. A
    // start past the end still returns OK, with an actual count of zero.
    eslapi::VEXIReturn_t GetTargetInfos(uint32_t start, uint32_t desired, eslapi::VEXITargetInfo_t* out,
                                        uint32_t* actual) override
    {
        chunks.push_back({start, desired});
        uint32_t n = 0;
        for (uint32_t i = start; i < infos.size() && n < desired; ++i, ++n)
            out[n] = infos[i];
        *actual = n;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXI* GetTarget(uint32_t id) override { return id < targets.size() ? &targets[id] : nullptr; }

    std::vector<eslapi::VEXITargetInfo_t> infos;
    // A deque leaves its elements where they are when it grows at the end, so a pointer handed out
    // by GetTarget stays valid after a later add.
    std::deque<VEXIAllUnsupported> targets;
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
};

// Trace components by path, each with a name and a version.
class FakeTraces : public QTV::v1::SystemTraceInterface {
public:
    void add(const std::string& path, const char* name, const char* version)
    {
        // Path and component share one index, so the same path can stand for two components with
        // different versions, told apart by GetComponentTraceAt.
        paths.push_back(path);
        components.push_back(std::make_unique<kl::ComponentTrace>(name, version));
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    uint32_t GetNumOfTraceComponents() override { return static_cast<uint32_t>(paths.size()); }
    const char* GetComponentTracePath(uint32_t index) override { return paths.at(index).c_str(); }
    QTV::v1::ComponentTraceInterface* GetComponentTrace(const char*) override { return nullptr; }
    QTV::v1::ComponentTraceInterface* GetComponentTraceAt(uint32_t index) override
    {
        return components.at(index).get();
    }

    std::vector<std::string> paths;
    std::vector<std::unique_ptr<kl::ComponentTrace>> components;
};

class SelkAccess : public kl::CASelkInterface {
public:
    explicit SelkAccess(SelkConnectionInterface* connection) : connection_(connection) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    SelkConnectionInterface* getSelkInterface() override { return connection_; }

private:
    SelkConnectionInterface* connection_;
};

// The engine's registries as the manager finds them, on a global instance of the test.
class ManagedSimulation : public ::testing::Test, public kl::SimulationContext {
protected:
    // The members are built in declaration order: global exists before access_ takes its address,
    // and interfaces_ before components_ is given it. The fakes are registered by address, so a
    // test can still fill them until it builds the manager.
    ManagedSimulation() : interfaces_("test interfaces", true), components_(&interfaces_), access_(&global)
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components_);
        components_.registerComponent("vexiSimulation", &simulation);
        components_.registerComponent("qtvRegistry", &traces);
        interfaces_.RegisterInterface(kl::CASelkInterface::IFNAME(), 0, &access_);
    }

    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

    std::vector<std::string> registered()
    {
        std::vector<InstanceInfo> list;
        EXPECT_EQ(client.getReturningCaller().instanceRegistry_getList(list, "component"), E_ok);
        std::vector<std::string> names;
        for (const InstanceInfo& info : list)
            names.push_back(info.instName);
        return names;
    }

    SelkGlobalInstance global;
    // Declared after global, so it is destroyed first and does not outlive the instance it is
    // connected to.
    SelkInstance client{&global, "client.test", SelkInstance::THROW_ON_ERROR};
    FakeSimulation simulation;
    FakeTraces traces;

private:
    eslapi::CAInterfaceRegistry interfaces_;
    kl::SimpleComponentRegistry components_;
    SelkAccess access_;
};

// The trace paths share the root "Top", so the target "css.uart" is named "component.Top.css.uart"
// and meets the trace component of that path instead of producing a second instance. The timer is
// reported twice but attached once, and the software-running core is left alone rather than
// attached.
TEST_F(ManagedSimulation, NamesAttachesOnceAndAdaptsTraceOnlyComponents)
{
    simulation.add("Top");
    simulation.add("css.uart");
    simulation.add("css.core", true);
    simulation.add("css.timer");
    simulation.add("css.timer");
    traces.add("Top.css.uart", "Uart", "r1");
    traces.add("Top.trc", "TraceOnly", "v9");
    traces.add("Top.dup", "Dup", "v1");
    traces.add("Top.dup", "Dup", "v2");
    // Components that registered themselves: a core (runs software) and a timer.
    SelkInstance core(&global, "component.Top.css.core", SelkInstance::THROW_ON_ERROR);
    SelkInstance timer(&global, "component.Top.css.timer", SelkInstance::THROW_ON_ERROR);
    {
        // The inner scope ends the manager's life before the last check, which needs to see the
        // registry after the owned instances are gone.
        VEXISelkAdapterManager manager(*this);
        EXPECT_EQ(registered(), (std::vector<std::string>{"component.Top.css.core", "component.Top.css.timer",
                                                          "component.Top", "component.Top.css.uart",
                                                          "component.Top.trc", "component.Top.dup"}));
        EXPECT_EQ(manager.attachedNames(), std::vector<std::string>{"component.Top.css.timer"});
        // Top, the UART, the trace-only one and both trace paths named alike (the second left unregistered).
        EXPECT_EQ(manager.ownedCount(), 5u);
        // The trace-only instance describes the component by its trace interface's texts.
        InstanceInfo info;
        ASSERT_EQ(client.getReturningCaller().instanceRegistry_getInstanceInfoByName("component.Top.trc", info), E_ok);
        std::map<std::string, SelkValue> properties;
        ASSERT_EQ(client.getReturningCaller().instance_getProperties(info.instId, properties), E_ok);
        bool named = false;
        for (const auto& [name, value] : properties)
            named = named || (value.getType() == SelkValue::String && value.text() == "TraceOnly");
        EXPECT_TRUE(named);
        std::vector<InstanceInfo> framework;
        ASSERT_EQ(client.getReturningCaller().instanceRegistry_getList(framework, "framework.VEXISelkAdapterManager"),
                  E_ok);
        EXPECT_TRUE(framework.empty());
    }
    // The owned instances leave with the manager; the components' own stay.
    EXPECT_EQ(registered(), (std::vector<std::string>{"component.Top.css.core", "component.Top.css.timer"}));
}

// The second request returns only 50 of its 100 entries, which ends the reading without a third
// call. The trace roots "board" and "other" differ, so no prefix is added; "board.t0" matches a
// target already there and just "other.x" adds an instance, 150 + 1 = 151.
TEST_F(ManagedSimulation, TargetsAreReadInChunksOfAHundredAndTwoTraceRootsTurnPrefixingOff)
{
    for (int i = 0; i < 150; ++i)
        simulation.add(("board.t" + std::to_string(i)).c_str());
    traces.add("board.t0", "T0", "");
    traces.add("other.x", "X", "");
    VEXISelkAdapterManager manager(*this);
    EXPECT_EQ(simulation.chunks, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 100}, {100, 100}}));
    const std::vector<std::string> names = registered();
    ASSERT_EQ(names.size(), 151u);
    EXPECT_EQ(names.front(), "component.board.t0");
    EXPECT_EQ(names[149], "component.board.t149");
    EXPECT_EQ(names.back(), "component.other.x");
}

} // namespace
