/*
 * Checks where a mapper sends snoops that slaves raise towards the CPU, for each value of its
 * snoop policy, and where it sends snoops that the controller injects. A snoop enters at a cache's
 * bus port, goes to the mapper's downstream port and then either on to the CPU's port object or to
 * the component on the control port. SnoopOwner and SnoopController record what reaches those two
 * ends, so a test compares both records to see the path taken. The requests are invented
 * addresses, compared by identity.
 */
#include "bus/PVBusMapper.h"
#include "bus/pvbusmaster_t.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/bus/BusTestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Seen = std::tuple<std::string, int, HQX::SnoopRequest*>;

// The CPU side: its master port object passes every snoop to this handler with the port's index.
class SnoopOwner : public pv::pvbusmaster_t::snoop_if {
public:
    // The two overrides differ only in the recorded word, which lets a test see that the debug
    // form was not turned into the normal one on the way.
    void snoop(int portIndex, HQX::SnoopRequest* request) override { seen.emplace_back("snoop", portIndex, request); }
    void debugSnoop(int portIndex, HQX::SnoopRequest* request) override
    {
        seen.emplace_back("debugSnoop", portIndex, request);
    }
    std::vector<Seen> seen;
};

// The component on the control port: takes the snoops handed to it.
class SnoopController {
public:
    SnoopController() { kl::bindMemberBehaviour<&SnoopController::handle>(port.handleSnoopRequest, this); }
    void handle(HQX::SnoopRequest* request, bool debug) { seen.emplace_back(request, debug); }

    pv::PVBusMapperControl port;
    std::vector<std::pair<HQX::SnoopRequest*, bool>> seen;
};

// Makes a distinct, aligned, non-null pointer with no object behind it: request(1) is 0x40 and
// request(2) is 0x80. Code on the snoop path may pass it on but must not dereference it.
HQX::SnoopRequest* request(uintptr_t n)
{
    return reinterpret_cast<HQX::SnoopRequest*>(n * 0x40);
}

kl::Params snoopPolicy(const char* policy)
{
    kl::Params params;
    params.setText("handling_of_upstream_snoop_requests", policy);
    return params;
}

// A CPU port object above a 1-to-64 mapper, and slaves' ports on downstream ports 0 and 9 that send snoops up.
struct Rig {
    explicit Rig(const char* policy) : mapper("top.mapper", nullptr, snoopPolicy(policy))
    {
        EXPECT_TRUE(mapper.control.connect(&controller.port));
        // Index 3 differs from the mapper's upstream port 0, so a 3 in the owner's record is the
        // CPU port object's own index and not a port number of the mapper.
        cpu.createSubComponents(3, "cpu", nullptr, &owner);
        EXPECT_TRUE(cpu.connect(&mapper.pvbus_s[0]));
        EXPECT_TRUE(mapper.pvbus_m[0].connect(&cache0));
        EXPECT_TRUE(mapper.pvbus_m[9].connect(&cache9));
    }

    // Members are built in this order and destroyed in reverse. The mapper therefore goes first,
    // while the map, the controller and the ports it is connected to still exist.
    bustest::BusMapFixture map;
    SnoopOwner owner;
    SnoopController controller;
    pv::pvbusmaster_t cpu;
    pv::Bus cache0, cache9;
    pv::PVBusMapper<1, 64> mapper;
};

TEST(MapperSnoop, ForwardPassesSnoopsStraightToTheUpstreamPort)
{
    Rig rig("forward");
    rig.cache0.hqxSnoopRequest(request(1));
    rig.cache9.debugHQXSnoopRequest(request(2));
    EXPECT_EQ(rig.owner.seen, (std::vector<Seen>{{"snoop", 3, request(1)}, {"debugSnoop", 3, request(2)}}));
    EXPECT_TRUE(rig.controller.seen.empty());
}

TEST(MapperSnoop, TerminateEndsSnoopsAtTheMapper)
{
    Rig rig("terminate");
    EXPECT_TRUE(rig.cache0.hqxSnoopRequest.isUnbound());
    EXPECT_TRUE(rig.cache9.debugHQXSnoopRequest.isUnbound());
    // Port 5 has nothing connected and is unbound as well, so the operation is missing at the
    // mapper's own port and not just at the two caches.
    EXPECT_TRUE(rig.mapper.pvbus_m[5].hqxSnoopRequest.isUnbound());
}

TEST(MapperSnoop, HandleGivesEverySnoopToTheControllerWithItsDebugFlagAndNoPort)
{
    Rig rig("handle");
    // The snoops enter through ports 9, 0 and 9 again. The handler takes only the request and the
    // debug flag, so the controller cannot tell the ports apart, but the order of arrival is kept.
    rig.cache9.hqxSnoopRequest(request(1));
    rig.cache0.debugHQXSnoopRequest(request(2));
    rig.cache9.debugHQXSnoopRequest(request(3));
    EXPECT_EQ(rig.controller.seen, (std::vector<std::pair<HQX::SnoopRequest*, bool>>{
                                       {request(1), false}, {request(2), true}, {request(3), true}}));
    EXPECT_TRUE(rig.owner.seen.empty());
}

// The controller's own snoops go up through upstream port 0, whatever the policy.
TEST(MapperSnoop, InjectedSnoopsGoUpThroughPortZero)
{
    for (const char* policy : {"forward", "terminate", "handle"}) {
        SCOPED_TRACE(policy);
        Rig rig(policy);
        pv::PVBusMapperControl& control = rig.controller.port;
        control.injectSnoopRequest(request(4), false);
        control.injectSnoopRequest(request(5), true);
        control.injectSnoopRequestOnUpstreamPort(0, request(6), false);
        control.injectSnoopRequestOnUpstreamPort(1, request(7), true); // beyond the one upstream port
        // request(7) is absent: an injection for a port that does not exist is dropped without
        // ending the process or falling back to port 0.
        EXPECT_EQ(
            rig.owner.seen,
            (std::vector<Seen>{{"snoop", 3, request(4)}, {"debugSnoop", 3, request(5)}, {"snoop", 3, request(6)}}));
        EXPECT_TRUE(rig.controller.seen.empty());
    }
}

TEST(MapperSnoopCrossbar, InjectionChoosesTheUpstreamPortAndIgnoresPortsBeyondTheLast)
{
    bustest::BusMapFixture map;
    SnoopController controller;
    pv::PVBusMapper<256, 257> crossbar("top.xbar", nullptr, kl::Params());
    ASSERT_TRUE(crossbar.control.connect(&controller.port));
    SnoopOwner owner;
    pv::pvbusmaster_t port7, port255;
    // Each port object gets the number of the crossbar port it is connected to, so the recorded
    // index shows which upstream port was chosen.
    port7.createSubComponents(7, "cpu", nullptr, &owner);
    port255.createSubComponents(255, "dma", nullptr, &owner);
    ASSERT_TRUE(port7.connect(&crossbar.pvbus_s[7]));
    ASSERT_TRUE(port255.connect(&crossbar.pvbus_s[255]));

    controller.port.injectSnoopRequestOnUpstreamPort(7, request(1), true);
    controller.port.injectSnoopRequestOnUpstreamPort(255, request(2), false);
    // 256 is the first number past the last port, 255. 0xFFFFFFFF would be -1 as a signed 32-bit
    // number, so the range check must hold for the unsigned value.
    controller.port.injectSnoopRequestOnUpstreamPort(256, request(3), false);
    controller.port.injectSnoopRequestOnUpstreamPort(0xFFFFFFFFu, request(4), true);
    EXPECT_EQ(owner.seen, (std::vector<Seen>{{"debugSnoop", 7, request(1)}, {"snoop", 255, request(2)}}));
}

} // namespace
