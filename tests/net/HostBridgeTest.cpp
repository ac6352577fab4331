// The host bridge: its two-step state register, its messages, frames both ways through a back end, and
// the TAP back end's opening.
#include "net/HostBridgeComponent.h"
#include "net/VEPTun.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A back end that records what the bridge asks of it; its receive thread only idles.
class BackendDouble : public VEPBackend {
public:
    using VEPBackend::VEPBackend;
    ~BackendDouble() override { stop(); }

    bool send(const uint8_t* data, uint32_t length, uint32_t*) override
    {
        sent.emplace_back(data, data + length);
        return accept;
    }
    int receiveStep() override
    {
        steps.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return 0;
    }
    void close() override { ++closes; }
    bool open() override { return openResult; }
    bool reconfigure(int32_t value) override
    {
        reconfigured.push_back(value);
        return VEPBackend::reconfigure(value);
    }
    uint64_t stateValue3() override { return 0x1'0000'0033; }
    uint64_t stateValue4() override { return 0x0000'5544'3322'1102; }

    std::vector<std::vector<uint8_t>> sent;
    std::vector<int32_t> reconfigured;
    std::atomic<int> steps{0};
    int closes = 0;
    bool accept = true;
    bool openResult = true;
};

// The controller's side of "eth" and "state", and the parent that gets the bridge's messages.
struct BridgeRig {
    explicit BridgeRig(bool withBackend = true, const kl::Params& params = {}, bool connectEth = true)
        : bridge("top.soc.hostbridge", &context, params,
                 [this, withBackend](HostBridgeComponent& owner, kl::SimulationContext* ctx, VirtualEthernet& eth,
                                     int32_t offload) -> std::unique_ptr<VEPBackend> {
                     if (!withBackend)
                         return nullptr;
                     auto made = std::make_unique<BackendDouble>(ctx, &owner, &eth, offload);
                     backend = made.get();
                     return made;
                 })
    {
        kl::bindMemberBehaviour<&BridgeRig::message>(control.message, this);
        kl::bindMemberBehaviour<&BridgeRig::fromHost>(eth.sendToMaster, this);
        EXPECT_TRUE(control.connect(bridge.findPort("$control")));
        if (connectEth) {
            EXPECT_TRUE(eth.connect(&bridge.eth()));
        }
        EXPECT_TRUE(state.connect(&bridge.state()));
        control.configure(params);
        control.init();
    }

    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }
    void fromHost(EthernetFrame* frame) { received.emplace_back(frame->data, frame->data + frame->length); }
    void sendFrame(std::vector<uint8_t> frame)
    {
        EthernetFrame view(frame.data(), static_cast<int32_t>(frame.size()));
        eth.sendToSlave(&view);
    }

    testsupport::PeriodSchedulerContext context;
    BackendDouble* backend = nullptr;
    HostBridgeComponent bridge;
    kl::KLControlProtocol control;
    VirtualEthernet eth;
    kl::ValueStatePort64 state;
    std::vector<std::string> messages;
    std::vector<std::vector<uint8_t>> received;
};

kl::Params params(std::initializer_list<std::pair<const char*, const char*>> values)
{
    kl::Params result;
    for (const auto& [name, value] : values)
        result[name] = value;
    return result;
}

// One step of a state-port script: a write of `value`, or a read expecting `value`.
struct Step {
    bool read;
    uint64_t value;
};

TEST(HostBridge, StateRegisterTable)
{
    struct Case {
        const char* name;
        bool withBackend;
        std::vector<Step> steps;
        std::vector<std::string> messages;
        bool running;
    };
    const Case cases[] = {
        {"thread state before start", true, {{false, 1}, {true, 1}}, {}, false},
        {"thread state after start", true, {{false, 1}, {false, 2}, {false, 1}, {true, 2}}, {}, true},
        {"start then stop", true, {{false, 1}, {false, 2}, {false, 1}, {false, 1}, {false, 1}, {true, 1}}, {}, false},
        {"offload word", true, {{false, 2}, {true, 7}}, {}, false},
        {"state 3 low 32 bits", true, {{false, 3}, {true, 0x33}}, {}, false},
        {"state 4 all 64 bits", true, {{false, 4}, {true, 0x5544'3322'1102}}, {}, false},
        {"selection 5 refused", true, {{false, 5}, {true, 0}},
         {"0 soc.hostbridge: Specify invalid state #5", "0 soc.hostbridge: Retrieve invalid state #0"}, false},
        {"selection 0 refused", true, {{false, 0}, {false, 4}, {true, 0x5544'3322'1102}},
         {"0 soc.hostbridge: Specify invalid state #0"}, false},
        {"state 3 is read-only", true, {{false, 3}, {false, 7}, {true, 0}},
         {"0 soc.hostbridge: Ignore setting on state #3", "0 soc.hostbridge: Retrieve invalid state #0"}, false},
        {"state 1 other value", true, {{false, 1}, {false, 3}}, {"0 soc.hostbridge: Ignore setting on state #1"},
         false},
        {"a read clears the selection", true, {{false, 4}, {true, 0x5544'3322'1102}, {true, 0}},
         {"0 soc.hostbridge: Retrieve invalid state #0"}, false},
        {"no back end", false, {{false, 1}, {false, 2}, {false, 1}, {true, 0}, {false, 4}, {true, 0}},
         {"0 soc.hostbridge: No TAP device is specified"}, false},
        {"a read with nothing selected asks no back end", false, {{true, 0}, {false, 1}, {true, 0}},
         {"0 soc.hostbridge: Retrieve invalid state #0", "0 soc.hostbridge: No TAP device is specified"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRig rig(c.withBackend, params({{"offload", "7"}}));
        for (const Step& step : c.steps) {
            if (step.read)
                EXPECT_EQ(rig.state.getValue(), step.value);
            else
                rig.state.setValue(step.value);
        }
        EXPECT_EQ(rig.messages, c.messages);
        if (rig.backend != nullptr) {
            EXPECT_EQ(rig.backend->running(), c.running);
        }
    }
}

TEST(HostBridge, OffloadWriteReconfiguresOnlyOnChange)
{
    BridgeRig rig(true, params({{"offload", "0x10"}}));
    rig.state.setValue(2);
    rig.state.setValue(0x10);
    EXPECT_TRUE(rig.backend->reconfigured.empty()) << "an equal word calls nothing";
    rig.state.setValue(2);
    rig.state.setValue(0xFFFF'FFFF'0000'0003ull);
    EXPECT_EQ(rig.backend->reconfigured, std::vector<int32_t>{3}) << "only the low 32 bits count";
    rig.state.setValue(2);
    EXPECT_EQ(rig.state.getValue(), 3u);
}

TEST(HostBridge, StartingRunsTheThreadAndRestartingClosesFirst)
{
    BridgeRig rig;
    rig.state.setValue(1);
    rig.state.setValue(2);
    ASSERT_TRUE(rig.backend->running());
    EXPECT_EQ(rig.backend->closes, 1);
    while (rig.backend->steps.load() == 0)
        std::this_thread::yield();
    rig.state.setValue(1);
    rig.state.setValue(2);
    EXPECT_EQ(rig.backend->closes, 2) << "a restart stops, closes and starts again";
    rig.state.setValue(1);
    rig.state.setValue(1);
    EXPECT_FALSE(rig.backend->running());
    rig.control.terminate();
    EXPECT_EQ(rig.bridge.backend(), nullptr);
    rig.state.setValue(1);
    EXPECT_EQ(rig.state.getValue(), 0u) << "no back end after terminate";
}

TEST(HostBridge, NoTapDeviceWarningOnlyOnceAndOnlyWithoutAnyConfiguration)
{
    struct Case {
        const char* name;
        kl::Params params;
        bool openResult;
        bool withBackend;
        size_t warnings;
    };
    const Case cases[] = {
        {"nothing configured", {}, true, false, 1},
        {"user networking chosen", params({{"userNetworking", "true"}}), true, false, 0},
        {"interface that failed to open", params({{"interfaceName", "tap7"}}), false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::PeriodSchedulerContext context;
        std::vector<std::string> messages;
        HostBridgeComponent bridge("top.soc.hostbridge", &context, c.params,
                                   [&](HostBridgeComponent& owner, kl::SimulationContext* ctx, VirtualEthernet& eth,
                                       int32_t offload) -> std::unique_ptr<VEPBackend> {
                                       if (!c.withBackend)
                                           return nullptr;
                                       auto made = std::make_unique<BackendDouble>(ctx, &owner, &eth, offload);
                                       made->openResult = c.openResult;
                                       return made;
                                   });
        kl::KLControlProtocol control;
        struct Sink {
            std::vector<std::string>* to;
            void message(const std::string& text, int) { to->push_back(text); }
        } sink{&messages};
        kl::bindMemberBehaviour<&Sink::message>(control.message, &sink);
        ASSERT_TRUE(control.connect(bridge.findPort("$control")));
        control.configure(c.params);
        EXPECT_EQ(bridge.backend(), nullptr);
        std::vector<uint8_t> frame(60, 0xAB);
        EthernetFrame view(frame.data(), 60);
        for (int i = 0; i < 3; ++i) {
            bridge.sendToHost(&view);
            bridge.writeState(1);
            EXPECT_EQ(bridge.readState(), 0u);
        }
        EXPECT_EQ(messages.size(), c.warnings);
        if (c.warnings != 0) {
            EXPECT_EQ(messages[0], "soc.hostbridge: No TAP device is specified");
        }
    }
}

TEST(HostBridge, DebugRegisterTellsTheListeningPorts)
{
    for (const char* user : {"false", "true"}) {
        SCOPED_TRACE(user);
        BridgeRig rig(false, params({{"userNetworking", user}}));
        kr::VEXIInterface& vexi = rig.bridge.vexi();
        std::string text = "unchanged";
        EXPECT_EQ(vexi.RegisterReadString(0, text, false), 0u);
        EXPECT_EQ(text, std::string(user) == "false" ? "Only valid for user-mode networking" : "");
        EXPECT_EQ(vexi.RegisterWriteString(0, "4000", false), 0u) << "a write is taken";
        EXPECT_EQ(vexi.RegisterReadString(0, text, false), 0u);
        EXPECT_EQ(text, std::string(user) == "false" ? "Only valid for user-mode networking" : "")
            << "and changes nothing";
    }
}

TEST(HostBridge, MessageNameDropsTheFirstPart)
{
    testsupport::PeriodSchedulerContext context;
    const std::pair<const char*, const char*> cases[] = {
        {"top.soc.hostbridge", "soc.hostbridge"}, {"hostbridge", "hostbridge"}, {".x", "x"}, {"a.", ""}};
    for (const auto& [name, expected] : cases) {
        HostBridgeComponent bridge(name, &context, {});
        EXPECT_EQ(bridge.messageName(), expected) << name;
    }
}

// The debug interface goes to the parent's table under "hostbridge" when the factory has a parent,
// else to the bridge's own under its name; either leaves with the bridge.
TEST(HostBridge, DebugInterfaceIsRegisteredWithTheFactorysParent)
{
    testsupport::PeriodSchedulerContext context;
    kl::Component parent("soc", &context);
    for (kl::Component* withParent : {&parent, static_cast<kl::Component*>(nullptr)}) {
        SCOPED_TRACE(withParent != nullptr ? "with a parent" : "without");
        kl::ComponentFactory* factory =
            withParent != nullptr ? HostBridgeComponent_GetFactory(withParent) : HostBridgeComponent_GetFactory();
        auto* bridge = static_cast<HostBridgeComponent*>(factory->instantiate("soc:hostbridge", &context, {}));
        factory->release();
        ASSERT_NE(bridge, nullptr);
        eslapi::CAInterface* own =
            bridge->vexi().ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr);
        kl::VEXIMap parentMap;
        kl::VEXIMap bridgeMap;
        parent.populateVEXIMap(parentMap, "");
        bridge->populateVEXIMap(bridgeMap, "");
        if (withParent != nullptr) {
            EXPECT_EQ(parentMap, (kl::VEXIMap{{"soc.hostbridge", own}}));
            EXPECT_TRUE(bridgeMap.empty());
        } else {
            EXPECT_TRUE(parentMap.empty());
            EXPECT_EQ(bridgeMap, (kl::VEXIMap{{"hostbridge", own}}));
        }
        delete bridge;
        parentMap.clear();
        parent.populateVEXIMap(parentMap, "");
        EXPECT_TRUE(parentMap.empty()) << "the bridge's interface left with it";
    }
}

TEST(HostBridge, FramesToTheHostAndRefusals)
{
    BridgeRig rig;
    rig.sendFrame(std::vector<uint8_t>(60, 1));
    rig.backend->accept = false;
    rig.sendFrame(std::vector<uint8_t>(1514, 2));
    ASSERT_EQ(rig.backend->sent.size(), 2u);
    EXPECT_EQ(rig.backend->sent[0], std::vector<uint8_t>(60, 1));
    EXPECT_EQ(rig.messages, std::vector<std::string>{"0 soc.hostbridge: Failed to send ethernet frame, size=1514"});
}

TEST(HostBridge, FramesFromTheHostReachTheControllerInOrderOrAreDroppedWhenUnbound)
{
    BridgeRig rig;
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t length : {60u, 1514u, 61u, 65568u}) {
        std::vector<uint8_t> frame(length);
        for (uint32_t i = 0; i < length; ++i)
            frame[i] = static_cast<uint8_t>(i * 7 + length);
        frames.push_back(frame);
        EXPECT_TRUE(rig.backend->deliverFrame(frame.data(), length));
    }
    EXPECT_FALSE(rig.backend->deliverFrame(frames[0].data(), 0)) << "length 0 is refused";
    rig.backend->deliverPending();
    EXPECT_EQ(rig.received, frames);

    BridgeRig lonely(true, {}, false);
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(lonely.backend->deliverFrame(frames[3].data(), 65568)) << "frame " << i;
    lonely.backend->deliverPending();
    EXPECT_TRUE(lonely.received.empty());
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(lonely.backend->deliverFrame(frames[3].data(), 65568)) << "the ring was emptied, frame " << i;
}

TEST(HostBridge, StopDiscardsUndeliveredFrames)
{
    BridgeRig rig;
    const std::vector<uint8_t> frame(100, 9);
    rig.backend->deliverFrame(frame.data(), 100);
    rig.backend->stop();
    rig.backend->deliverPending();
    EXPECT_EQ(rig.received.size(), 1u) << "stop without a thread leaves the ring alone";
    rig.received.clear();
    rig.state.setValue(1);
    rig.state.setValue(2);
    rig.backend->deliverFrame(frame.data(), 100);
    rig.state.setValue(1);
    rig.state.setValue(1);
    rig.backend->deliverPending();
    EXPECT_TRUE(rig.received.empty());
}

TEST(VEPTunOpen, MissingInterfaceIsSilentAndANonTapInterfaceIsReported)
{
    testsupport::PeriodSchedulerContext context;
    const char* const missing = "nosuchtap9z";
    ASSERT_FALSE(kl::platform::TapDevice::interfaceExists(missing));
    for (const char* name : {missing, "lo"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> messages;
        HostBridgeComponent bridge("top.soc.hostbridge", &context, params({{"interfaceName", name}}));
        kl::KLControlProtocol control;
        struct Sink {
            std::vector<std::string>* to;
            void message(const std::string& text, int level) { to->push_back(std::to_string(level) + " " + text); }
        } sink{&messages};
        kl::bindMemberBehaviour<&Sink::message>(control.message, &sink);
        ASSERT_TRUE(control.connect(bridge.findPort("$control")));
        ASSERT_NE(dynamic_cast<VEPTun*>(bridge.backend()), nullptr);
        control.configure({});
        EXPECT_EQ(bridge.backend(), nullptr);
        if (std::string(name) == missing) {
            EXPECT_TRUE(messages.empty());
        } else {
            // The loopback interface exists but is no TAP interface, root or not.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].rfind("-1 soc.hostbridge: Failed to open TAP at /dev/net/tun, Error=", 0), 0u)
                << messages[0];
            EXPECT_NE(messages[0].find_first_of("0123456789", messages[0].find("Error=")), std::string::npos);
            EXPECT_NE(messages[0].back(), '\n') << "the line end is the message output's";
        }
    }
}

TEST(VEPTunReconfigure, OnlyReportsAndKeepsTheOffloadWordAtZero)
{
    testsupport::PeriodSchedulerContext context;
    HostBridgeComponent bridge("top.soc.hostbridge", &context, params({{"interfaceName", "tapx"}}));
    kl::KLControlProtocol control;
    std::vector<std::string> messages;
    struct Sink {
        std::vector<std::string>* to;
        void message(const std::string& text, int level) { to->push_back(std::to_string(level) + " " + text); }
    } sink{&messages};
    kl::bindMemberBehaviour<&Sink::message>(control.message, &sink);
    ASSERT_TRUE(control.connect(bridge.findPort("$control")));
    ASSERT_NE(dynamic_cast<VEPTun*>(bridge.backend()), nullptr) << "not configured, so not opened yet";
    bridge.writeState(2);
    bridge.writeState(5);
    bridge.writeState(2);
    EXPECT_EQ(bridge.readState(), 0u);
    EXPECT_EQ(messages, std::vector<std::string>{"1 soc.hostbridge: Reconfigure TAP 'tapx'"});
}

} // namespace
