#include "bus/PVBusMapper.h"
#include "debug/VEXITraceStub.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/bus/PVBusMapperTestRig.h"
#include "trace/EventFieldType.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<kl::ComponentBase> made(kl::ComponentFactory* (*getFactory)(), const kl::Params& params = {})
{
    kl::ComponentFactory* factory = getFactory();
    std::unique_ptr<kl::ComponentBase> component(factory->instantiate("board:mapper", nullptr, params));
    EXPECT_EQ(factory->getTargetInfoCount(), 0u);
    factory->release();
    return component;
}

struct PortNames {
    kl::ComponentFactory* (*getFactory)();
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(PVBusMapperShell, EachFactoryPublishesItsPortsUnderTheirVariantNames)
{
    const PortNames table[] = {
        {&pv::PVBusModifier_GetFactory, {"pvbus_s", "pvbus_m", "control", "reset"}, {"pvbus_m[0]", "pvbus_s[0]"}},
        {&pv::PVBusModifierx2_GetFactory, {"pvbus_s", "pvbus_m[0]", "pvbus_m[1]"}, {"pvbus_m", "pvbus_m[2]"}},
        {&pv::PVBusMapper_GetFactory, {"pvbus_s", "pvbus_m[0]", "pvbus_m[63]"}, {"pvbus_m[64]"}},
        {&pv::PVBusMapper128_GetFactory, {"pvbus_s", "pvbus_m[127]"}, {"pvbus_m[128]"}},
        {&pv::PVBusCrossBar_GetFactory,
         {"pvbus_s[0]", "pvbus_s[255]", "pvbus_m[0]", "pvbus_m[256]", "control", "reset"},
         {"pvbus_s", "pvbus_s[256]", "pvbus_m[257]"}},
    };
    for (const PortNames& row : table) {
        std::unique_ptr<kl::ComponentBase> mapper = made(row.getFactory);
        for (const std::string& name : row.present)
            EXPECT_NE(mapper->lookupPort(name), nullptr) << name;
        for (const std::string& name : row.absent)
            EXPECT_EQ(mapper->lookupPort(name), nullptr) << name;
        EXPECT_EQ(mapper->lookupPort("abortPort"), nullptr);
        EXPECT_EQ(mapper->lookupPort("acceptPort"), nullptr);
    }
}

} // namespace

namespace {

kl::Params policies(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    kl::Params params;
    for (const auto& entry : entries)
        params.setText(entry.first, entry.second);
    return params;
}

// Stands upstream of a mapper and keeps the snoops that reach it.
struct SnoopSink {
    SnoopSink()
    {
        kl::bindMemberBehaviour<&SnoopSink::snoop>(port.hqxSnoopRequest, this);
        kl::bindMemberBehaviour<&SnoopSink::debugSnoop>(port.debugHQXSnoopRequest, this);
    }
    void snoop(HQX::SnoopRequest* request) { seen.push_back(request); }
    void debugSnoop(HQX::SnoopRequest* request) { debugSeen.push_back(request); }
    pv::Bus port;
    std::vector<HQX::SnoopRequest*> seen;
    std::vector<HQX::SnoopRequest*> debugSeen;
};

TEST(PVBusMapperShell, DefaultPoliciesForwardEverythingAndBindEveryBusMapChange)
{
    pv::PVBusMapper<1, 64> mapper("board:mapper", nullptr, kl::Params());
    EXPECT_EQ(mapper.dvmFromUpstreamPolicy, 1);
    EXPECT_EQ(mapper.dvmFromDownstreamPolicy, 1);
    EXPECT_EQ(mapper.snoopPolicy, 1);
    EXPECT_EQ(mapper.busMapChangedPolicy, 1);
    EXPECT_EQ(mapper.joinMask(), 0xF00u);
    EXPECT_FALSE(mapper.busActivitySeen);
    EXPECT_FALSE(mapper.resetSeen);
    EXPECT_FALSE(mapper.inReset);
    EXPECT_FALSE(mapper.addressesTranslated);
    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_FALSE(mapper.pvbus_m[i].busMapChanged.isUnbound()) << i;
        // Nothing of the mapper's own stands on the DVM and snoop behaviours.
        EXPECT_TRUE(mapper.pvbus_m[i].hqxSnoopRequest.isUnbound()) << i;
        EXPECT_TRUE(mapper.pvbus_m[i].discoverUpstreamParentDVMNodes.isUnbound()) << i;
    }
    EXPECT_TRUE(mapper.pvbus_s[0].discoverDownstreamChildDVMNodes.isUnbound());
    EXPECT_EQ(mapper.traceStub(), nullptr);
}

TEST(PVBusMapperShell, SnoopsCrossTheMapperOnlyWhenForwarded)
{
    struct Case {
        const char* policy;
        int32_t value;
        uint32_t mask;
        size_t reached;
    };
    const Case cases[] = {{"forward", 1, 0xF00, 1}, {"terminate", 2, 0x300, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        pv::PVBusMapper<1, 2> mapper("board:mapper", nullptr,
                                     policies({{"handling_of_upstream_snoop_requests", c.policy}}));
        EXPECT_EQ(mapper.snoopPolicy, c.value);
        EXPECT_EQ(mapper.joinMask(), c.mask);
        SnoopSink sink;
        sink.port.connect(&mapper.pvbus_s[0]);
        pv::Bus below;
        mapper.pvbus_m[1].connect(&below);
        int request = 0;
        auto* snoop = reinterpret_cast<HQX::SnoopRequest*>(&request);
        EXPECT_EQ(below.hqxSnoopRequest.isUnbound(), c.reached == 0);
        if (c.reached != 0) {
            below.hqxSnoopRequest(snoop);
            below.debugHQXSnoopRequest(snoop);
        }
        EXPECT_EQ(sink.seen.size(), c.reached);
        EXPECT_EQ(sink.debugSeen.size(), c.reached);
    }
}

TEST(PVBusMapperShell, TheCrossbarJoinsOnlyItsFirstUpstreamPort)
{
    pv::PVBusMapper<256, 257> crossbar("board:crossbar", nullptr, kl::Params());
    SnoopSink first;
    SnoopSink other;
    first.port.connect(&crossbar.pvbus_s[0]);
    other.port.connect(&crossbar.pvbus_s[7]);
    pv::Bus below;
    crossbar.pvbus_m[256].connect(&below);
    int request = 0;
    below.hqxSnoopRequest(reinterpret_cast<HQX::SnoopRequest*>(&request));
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(other.seen.empty());
}

TEST(PVBusMapperShell, PolicyTextsAreMatchedExactly)
{
    struct Case {
        const char* name;
        const char* text;
        int32_t pv::PVBusMapperCore::*policy;
        int32_t value;
    };
    const Case cases[] = {
        {"handling_of_dvm_messages_from_upstream", "terminate", &pv::PVBusMapperCore::dvmFromUpstreamPolicy, 2},
        {"handling_of_dvm_messages_from_upstream", "handle", &pv::PVBusMapperCore::dvmFromUpstreamPolicy, 3},
        {"handling_of_dvm_messages_from_downstream", "handle", &pv::PVBusMapperCore::dvmFromDownstreamPolicy, 3},
        {"handling_of_upstream_snoop_requests", "handle", &pv::PVBusMapperCore::snoopPolicy, 3},
        {"handling_of_upstream_busmapchanged", "use_remapdecisiongroup", &pv::PVBusMapperCore::busMapChangedPolicy, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        pv::PVBusMapper<1, 2> mapper("board:mapper", nullptr, policies({{c.name, c.text}}));
        EXPECT_EQ(mapper.*c.policy, c.value);
    }
    pv::PVBusMapper<1, 2> terminating("board:mapper", nullptr,
                                      policies({{"handling_of_dvm_messages_from_upstream", "terminate"},
                                                {"handling_of_dvm_messages_from_downstream", "terminate"},
                                                {"handling_of_upstream_snoop_requests", "terminate"}}));
    EXPECT_EQ(terminating.joinMask(), 0u);
}

// Regular-expression text matching `text` literally.
std::string literally(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// A fatal message with nobody above the mapper ends the process after printing it.
void constructWithMessagesOnStandardError(const kl::Params& params)
{
    std::cout.rdbuf(std::cerr.rdbuf());
    pv::PVBusMapper<1, 2> mapper("board:mapper", nullptr, params);
}

TEST(PVBusMapperShellDeathTest, BadPolicyTextsEndTheSimulationWithOneMessage)
{
    const std::string dvmHelp = "Allowed values are:-\n"
                                "    'terminate' -- terminate all DVM messages in the specified direction\n"
                                "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage "
                                "behaviours\n"
                                "                   on the PVBusMapper control port.\n"
                                "    'forward'   -- forward all DVM messages in the specified direction across "
                                "the PVBusMapper\n";
    const std::string busMapHelp =
        "Allowed values are:-\n"
        "    'forward'                  -- forward all busmapchanged events upstream\n"
        "    'use_remapdecisiongroup'   -- breaks the recursion in propagating busmapchanged events upstream in "
        "rare\n"
        "                                  topologies with loops and uses a remapdecisiongroup to safely propagate "
        "the\n"
        "                                  event upstream.\n";
    const std::string snoopHelp = "Allowed values are:-\n"
                                  "    'terminate' -- terminate all snoop requests\n"
                                  "    'forward'   -- forward all snoop requests\n";
    EXPECT_DEATH(constructWithMessagesOnStandardError(policies({{"handling_of_dvm_messages_from_upstream", "Forward"},
                                                                {"handling_of_upstream_busmapchanged", "loop"}})),
                 literally("FATAL ERROR: Parameter 'handling_of_dvm_messages_from_upstream' is an unknown value "
                           "'Forward'\n" +
                           dvmHelp + "Parameter 'handling_of_upstream_busmapchanged' is an unknown value 'loop'\n" +
                           busMapHelp));
    EXPECT_DEATH(constructWithMessagesOnStandardError(policies({{"handling_of_dvm_messages_from_downstream", ""},
                                                                {"handling_of_upstream_snoop_requests", "handle "}})),
                 literally("FATAL ERROR: Parameter 'handling_of_dvm_messages_from_downstream' is an unknown value "
                           "''\n" +
                           dvmHelp + "Parameter 'handling_of_upstream_snoop_requests' is an unknown value 'handle '\n" +
                           snoopHelp));
}

std::map<std::string, eslapi::CAInterface*> debugTargetsOf(kl::Component& component)
{
    kl::KLControlProtocol parent;
    parent.connect(component.findPort("$control"));
    std::map<std::string, eslapi::CAInterface*> targets;
    parent.populateVEXIMap(targets, "board.");
    return targets;
}

TEST(PVBusMapperShell, WithAContextTheTraceStubHoldsBothSourcesUnderTheMappersName)
{
    mappertest::TestContext context;
    {
        pv::PVBusMapper<1, 1> mapper("board:mapper", nullptr, kl::Params());
        EXPECT_EQ(mapper.traceStub(), nullptr);
        // Nobody answers the engine's collection of debug interfaces.
        EXPECT_TRUE(mapper.controlPort().populateVEXIMap.isUnbound());
        EXPECT_EQ(mapper.busDeadlockTrace.owner(), nullptr);
    }
    auto mapper = std::make_unique<pv::PVBusMapper<1, 1>>("board:mapper", &context, kl::Params());
    ASSERT_NE(mapper->traceStub(), nullptr);
    auto targets = debugTargetsOf(*mapper);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets.begin()->first, "board.mapper");
    eslapi::VEXITargetFeatures_t features;
    auto* vexi = static_cast<eslapi::VEXI*>(targets.begin()->second->ObtainInterface("eslapi.VEXI2", 0, nullptr));
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), 0u);
    EXPECT_STREQ(features.targetName, "PVBusMapper");

    kl::ComponentTrace& trace = mapper->traceStub()->trace();
    auto& deadlock = mapper->busDeadlockTrace;
    auto& active = mapper->busActiveDuringResetTrace;
    EXPECT_EQ(trace.GetTraceSource("ArchMsg.Warning.BusDeadlockDetected"),
              static_cast<QTV::v1::TraceSource*>(&deadlock));
    EXPECT_EQ(trace.GetTraceSource("ArchMsg.Error.BusActiveDuringReset"), static_cast<QTV::v1::TraceSource*>(&active));
    EXPECT_STREQ(deadlock.GetDescription(), "A potential bus deadlock has been detected");
    EXPECT_STREQ(active.GetDescription(), "Transactions recieved at the bus slave port whilst reset was asserted");
    EXPECT_EQ(active.GetNumFields(), 0u);
    const char* fields[][2] = {{"INTERMEDIARY_RESET", "Bus mapper intermediary reset"},
                               {"INTERCONNECT_RESET", "Downstream bus interconnect reset"},
                               {"SLAVE_RESET", "Downstream bus slave reset"}};
    ASSERT_EQ(deadlock.GetNumFields(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(deadlock.GetField(i)->GetName(), fields[i][0]);
        EXPECT_STREQ(deadlock.GetField(i)->GetDescription(), fields[i][1]);
        EXPECT_EQ(deadlock.GetField(i)->GetSize(), 1u);
    }
}

TEST(PVBusMapperShell, TheDestructorTakesTheDebugIdentityAway)
{
    mappertest::TestContext context;
    auto* mapper = new pv::PVBusMapper<1, 2>("board:mapper", &context, kl::Params());
    EXPECT_EQ(debugTargetsOf(*mapper).size(), 1u);
    pv::Channel<pv::AccessRead>* channel = nullptr;
    {
        // A decision the mapper's group remembers is revoked when the mapper goes.
        mappertest::PortMaster master;
        master.port.connect(&mapper->pvbus_s[0]);
        auto ram = mappertest::memory("board:ram");
        mapper->pvbus_m[0].connect(&ram->pvbus_s);
        mappertest::ControlParent above(*mapper);
        mapper->controlReset();
        mappertest::ScriptedControl control(*mapper);
        EXPECT_EQ(master.read32(0x40).status, pv::Tx_Result::OK);
        channel = master.cache.readCache().existingAddressMap(master.attributes)->find(0x40);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(mapper->decisionGroup().liveDecisions<pv::AccessRead>(), 1u);
        delete mapper;
        EXPECT_EQ(master.cache.readCache().existingAddressMap(master.attributes)->find(0x40), nullptr);
    }
}

} // namespace
