/*
 * Checks how a mapper's bus node takes part in building the bus map, first with the node alone
 * behind a hand-wired port and then inside a real PVBusMapper. A build started by report() makes
 * the master probe its port with a read; the node recognises that read, probes on through its
 * downstream ports and records its neighbours. Reads that are not probes must pass it by and
 * complete at a recording end point. The topology has to be connected before report() runs,
 * because the assertions read what that build left in the nodes.
 */
#include "bus/MapperBusNode.h"
#include "bus/PVBusMapper.h"
#include "runtime/core/Params.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

namespace {

using bustest::TestNode;

// A mapper's bus side as the mapper wires it: reads on the upstream port ask the node first, everything else
// completes at a recording end point.
class ProbedMapper {
public:
    explicit ProbedMapper(std::string name) : name_(std::move(name))
    {
        // The bindings hold this object's address, so a ProbedMapper has to stay where it was
        // constructed for as long as its port is in use.
        kl::bindMemberBehaviour<&ProbedMapper::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&ProbedMapper::doWrite>(in.doWriteAccess, this);
    }

    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // A true result means the read was a probe and the node has dealt with it, so the request
        // must not also be completed at readEnd. The component name is handed over here because
        // the node has none of its own until a probe arrives.
        if (node.answerProbe(out.data(), out.size(), name_)) {
            ++probes;
            return pv::Tx_Result(pv::Tx_Result::OK);
        }
        pv::Tx_Result result;
        return request->complete(result, &readEnd);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        pv::Tx_Result result;
        return request->complete(result, &writeEnd);
    }

    pv::MapperBusNode node;
    pv::Bus in;
    std::array<pv::Bus, 3> out;
    int probes = 0;
    bustest::RecordingEndPoint<pv::AccessRead> readEnd;
    bustest::RecordingEndPoint<pv::AccessWrite> writeEnd;

private:
    std::string name_;
};

class MapperBusNodeTest : public ::testing::Test, public bustest::BusMapFixture {};

TEST_F(MapperBusNodeTest, IsAMapperNodeWithNoDetails)
{
    pv::MapperBusNode node;
    EXPECT_EQ(node.kind(), 4u);
    EXPECT_FALSE(node.isMaster());
    std::ostringstream details;
    node.dumpDetails(details);
    EXPECT_EQ(details.str(), "");
    // The node has no name and no connections yet, so being listed depends on construction alone
    // and not on a probe having reached it.
    EXPECT_TRUE(listed(&node));
}

// master → mapper → {ram, unconnected, rom}: the probe discovers behind every downstream port in order and names
// the node after its component's parent.
TEST_F(MapperBusNodeTest, ProbeDiscoversEveryDownstreamPortAndNamesTheNodeAtTheLastDot)
{
    TestNode master(1, "top.cpu", 1);
    ProbedMapper mapper("top.monitor.bus_mapper");
    TestNode ram(5, "top.ram", 0, 0x8000);
    TestNode rom(5, "top.rom", 0);
    ASSERT_TRUE(master.out[0]->connect(&mapper.in));
    ASSERT_TRUE(mapper.out[0].connect(&ram.in));
    ASSERT_TRUE(mapper.out[2].connect(&rom.in));

    // Descriptor 2 is standard error. The captured text is dropped here; the test with the real
    // mapper is the one that requires it to be empty.
    testsupport::OutputCapture err(2);
    map().report(pv::BusMapSingleton::kBuildOnce, "");
    err.stop();

    EXPECT_EQ(mapper.probes, 1);
    // The text from the last dot on is cut off: "top.monitor.bus_mapper" gives "top.monitor".
    EXPECT_EQ(mapper.node.name(), "top.monitor");
    ASSERT_EQ(master.downstreamCount(), 1u);
    EXPECT_EQ(master.downstreamSlave(0), &mapper.node);
    ASSERT_EQ(mapper.node.upstreamCount(), 1u);
    EXPECT_EQ(mapper.node.upstreamMaster(0), &master);
    // The count includes the unconnected port, so an index into the list equals the port number:
    // ram is 0, the gap is 1 and rom stays 2.
    ASSERT_EQ(mapper.node.downstreamCount(), 3u);
    EXPECT_EQ(mapper.node.downstreamSlave(0), &ram);
    EXPECT_EQ(mapper.node.downstreamSlave(1), nullptr); // the unconnected port
    EXPECT_EQ(mapper.node.downstreamSlave(2), &rom);
    EXPECT_EQ(ram.probes, 1);
    EXPECT_EQ(rom.probes, 1);
    // The probe was a read too, so an address here would mean it had leaked into the ordinary
    // routing.
    EXPECT_TRUE(mapper.readEnd.addresses.empty());
}

TEST_F(MapperBusNodeTest, OrdinaryReadIsLeftToTheRouting)
{
    ProbedMapper mapper("top.mapper");
    bustest::TestRoute<pv::AccessRead> route(mapper.in);
    EXPECT_TRUE(route.access(0x1234).isOK());
    EXPECT_EQ(mapper.probes, 0);
    EXPECT_EQ(mapper.readEnd.addresses, std::vector<uint64_t>{0x1234});
    // Only a probe names the node, so an ordinary read leaves the name empty.
    EXPECT_EQ(mapper.node.name(), "");
}

// A real mapper answers the probe on its upstream port from its own node.
TEST_F(MapperBusNodeTest, MapperAnswersTheProbeBehindBothDownstreamPorts)
{
    TestNode master(1, "top.cpu", 1);
    pv::PVBusMapper<1, 2> mapper("top.monitor.bus_mapper", nullptr, kl::Params());
    TestNode ram(5, "top.ram", 0, 0x8000);
    TestNode rom(5, "top.rom", 0);
    ASSERT_TRUE(master.out[0]->connect(&mapper.pvbus_s[0]));
    ASSERT_TRUE(mapper.pvbus_m[0].connect(&ram.in));
    ASSERT_TRUE(mapper.pvbus_m[1].connect(&rom.in));

    testsupport::OutputCapture err(2);
    map().report(pv::BusMapSingleton::kBuildOnce, "");
    // Nothing may be written to standard error while this map is built.
    EXPECT_EQ(err.stop(), "");

    pv::MapperBusNode& node = mapper.busNode();
    EXPECT_EQ(node.kind(), 4u);
    EXPECT_EQ(node.name(), "top.monitor");
    ASSERT_EQ(master.downstreamCount(), 1u);
    EXPECT_EQ(master.downstreamSlave(0), &node);
    ASSERT_EQ(node.downstreamCount(), 2u);
    EXPECT_EQ(node.downstreamSlave(0), &ram);
    EXPECT_EQ(node.downstreamSlave(1), &rom);
    EXPECT_EQ(ram.probes, 1);
    EXPECT_EQ(rom.probes, 1);
}

} // namespace
