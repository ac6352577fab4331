#include "bus/DVMMessage.h"
#include "bus/DVMNode.h"
#include "bus/PVBusMapper.h"
#include "bus/PortDVMNode.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/pvbusmaster_t.h"
#include "bus/pvbusslave_t.h"
#include "runtime/core/Params.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/PortTestDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A component's DVM handler: records what reaches it and takes it unless told otherwise.
class DVMOwner : public pv::dvm_if {
public:
    bool message(int portIndex, DVM::Message* message) override
    {
        seen.push_back({portIndex, message});
        return accept;
    }
    struct Seen {
        int portIndex;
        DVM::Message* message;
        bool operator==(const Seen& o) const { return portIndex == o.portIndex && message == o.message; }
    };
    std::vector<Seen> seen;
    bool accept = true;
};

DVM::TLBInvalidate tlbiByAsid(uint32_t asid)
{
    DVM::TLBInvalidate tlbi;
    tlbi.scope = DVM::scope_guest;
    tlbi.security = DVM::security_nonsecure;
    tlbi.hasAsid = true;
    tlbi.asid = asid;
    return tlbi;
}

// Two CPUs' master port objects and an SMMU-like slave port object on one decoder, all with real DVM nodes.
class PortObjectDVM : public ::testing::Test, public bustest::BusMapFixture {
protected:
    PortObjectDVM()
    {
        cpu0.createSubComponentsWithDVM(0, "cpu0", nullptr, nullptr, nullptr, false, &cpu0Owner);
        cpu1.createSubComponentsWithDVM(1, "cpu1", nullptr, nullptr, nullptr, false, &cpu1Owner);
        smmu.createSubComponentsWithDVM(nullptr, 3, "smmu", 0x1000, &device, nullptr, false, nullptr, &smmuOwner);
        EXPECT_TRUE(control.connect(&decoder.controlPortRange()));
        EXPECT_TRUE(cpu0.connect(&decoder.slavePort()));
        EXPECT_TRUE(cpu1.connect(&decoder.slavePort()));
        auto* window = static_cast<pv::Bus*>(control.mapRange(0x2b400000, 0x2b400fff, 0, 0xfff));
        EXPECT_TRUE(window->connect(&smmu));
    }

    pv::BusDecoder decoder{"board.bus", nullptr};
    pv::AddressMapControl control;
    bustest::RecordingDevice device;
    DVMOwner cpu0Owner, cpu1Owner, smmuOwner;
    pv::pvbusmaster_t cpu0, cpu1;
    pv::pvbusslave_t smmu;
};

TEST_F(PortObjectDVM, MastersAndSlaveFindEachOtherThroughADecoderAndExchangeMessages)
{
    ASSERT_NE(cpu0.dvmNode(), nullptr);
    ASSERT_NE(smmu.dvmNode(), nullptr);

    EXPECT_EQ(cpu0.dvmNode()->discoverReachableDownstream(), 1u);
    EXPECT_EQ(smmu.dvmNode()->discoverReachableUpstream(), 2u);
    auto* smmuNode = dynamic_cast<pv::PortDVMNode*>(smmu.dvmNode());
    ASSERT_NE(smmuNode, nullptr);
    std::set<DVMNode*> found;
    for (const auto& record : smmuNode->node().upstreamList())
        found.insert(record.node->asDVMNode());
    EXPECT_EQ(found, (std::set<DVMNode*>{cpu0.dvmNode()->asDVMNode(), cpu1.dvmNode()->asDVMNode()}));

    // A TLB invalidation from cpu0 reaches the SMMU's owner with the SMMU port's index, and nobody else.
    DVM::TLBInvalidate tlbi = tlbiByAsid(0x42);
    EXPECT_TRUE(cpu0.dvmNode()->sendDownstream(&tlbi));
    EXPECT_EQ(smmuOwner.seen, (std::vector<DVMOwner::Seen>{{3, &tlbi}}));
    EXPECT_TRUE(cpu0Owner.seen.empty());
    EXPECT_TRUE(cpu1Owner.seen.empty());

    // A refusal comes back to the sender as a failed send.
    smmuOwner.accept = false;
    EXPECT_FALSE(cpu0.dvmNode()->sendDownstream(&tlbi));
    EXPECT_EQ(smmuOwner.seen.size(), 2u);

    // The SMMU's sync reaches both CPUs, each with its own port index; one refusal fails the send.
    DVM::Sync sync;
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_EQ(cpu0Owner.seen, (std::vector<DVMOwner::Seen>{{0, &sync}}));
    EXPECT_EQ(cpu1Owner.seen, (std::vector<DVMOwner::Seen>{{1, &sync}}));
    cpu1Owner.accept = false;
    EXPECT_FALSE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_EQ(cpu0Owner.seen.size(), 2u);

    testsupport::OutputCapture out(1);
    smmu.printDVMRoutes();
    EXPECT_EQ(out.stop(), "pvbusslave_t: ===================  port_index 3 : item 0 -> 1\n"
                          "pvbusslave_t: ===================  port_index 3 : item 1 -> 1\n");
}

TEST_F(PortObjectDVM, TheFirstSendOfADirectionDiscoversThatDirection)
{
    DVM::TLBInvalidate tlbi = tlbiByAsid(7);
    EXPECT_TRUE(cpu1.dvmNode()->sendDownstream(&tlbi));
    EXPECT_EQ(smmuOwner.seen, (std::vector<DVMOwner::Seen>{{3, &tlbi}}));

    DVM::Hint hint;
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&hint));
    EXPECT_EQ(cpu0Owner.seen.size(), 1u);
    EXPECT_EQ(cpu1Owner.seen.size(), 1u);
}

TEST_F(PortObjectDVM, RepeatedDiscoveryListsEachNodeOnce)
{
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(smmu.dvmNode()->discoverReachableUpstream(), 2u);
        EXPECT_EQ(cpu0.dvmNode()->discoverReachableDownstream(), 1u);
    }
    DVM::Sync sync;
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_EQ(cpu0Owner.seen.size(), 1u);
}

// The same three port objects across a mapper that forwards DVM traffic both ways: the mapper is invisible.
TEST(PortObjectDVMAlone, MastersAndSlaveFindEachOtherAcrossAForwardingMapper)
{
    bustest::BusMapFixture map;
    DVMOwner cpu0Owner, cpu1Owner, smmuOwner;
    bustest::RecordingDevice device;
    pv::pvbusmaster_t cpu0, cpu1;
    pv::pvbusslave_t smmu;
    pv::PVBusMapper<1, 2> mapper("board.modifier", nullptr, kl::Params());
    cpu0.createSubComponentsWithDVM(0, "cpu0", nullptr, nullptr, nullptr, false, &cpu0Owner);
    cpu1.createSubComponentsWithDVM(1, "cpu1", nullptr, nullptr, nullptr, false, &cpu1Owner);
    smmu.createSubComponentsWithDVM(nullptr, 3, "smmu", 0x1000, &device, nullptr, false, nullptr, &smmuOwner);
    ASSERT_TRUE(cpu0.connect(&mapper.pvbus_s[0]));
    ASSERT_TRUE(cpu1.connect(&mapper.pvbus_s[0]));
    ASSERT_TRUE(mapper.pvbus_m[1].connect(&smmu));

    EXPECT_EQ(cpu1.dvmNode()->discoverReachableDownstream(), 1u);
    EXPECT_EQ(smmu.dvmNode()->discoverReachableUpstream(), 2u);
    DVM::TLBInvalidate tlbi = tlbiByAsid(3);
    EXPECT_TRUE(cpu1.dvmNode()->sendDownstream(&tlbi));
    EXPECT_EQ(smmuOwner.seen, (std::vector<DVMOwner::Seen>{{3, &tlbi}}));
    DVM::Sync sync;
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_EQ(cpu0Owner.seen, (std::vector<DVMOwner::Seen>{{0, &sync}}));
    EXPECT_EQ(cpu1Owner.seen, (std::vector<DVMOwner::Seen>{{1, &sync}}));
}

// Each direction keeps what its own discovery found: an empty downstream discovery does not silence the upstream.
TEST(PortObjectDVMAlone, DirectionsKeepTheirOwnDiscoveries)
{
    DVMOwner masterOwner, nodeOwner;
    pv::PortDVMNode master(&masterOwner, 1);
    pv::PortDVMNode node(&nodeOwner, 4);
    node.setUpstreamDiscovery([&](DVM::UpstreamVisitor* v) { master.acceptUpstreamVisitor(v); });
    node.setDownstreamDiscovery([](DVM::DownstreamVisitor*) {});
    EXPECT_EQ(node.discoverReachableUpstream(), 1u);
    EXPECT_EQ(node.discoverReachableDownstream(), 0u);
    EXPECT_EQ(node.reachablePorts(true).size(), 5u);
    EXPECT_TRUE(node.reachablePorts(false).empty());

    DVM::Sync sync;
    EXPECT_TRUE(node.sendUpstream(&sync));
    EXPECT_EQ(masterOwner.seen, (std::vector<DVMOwner::Seen>{{1, &sync}}));
    EXPECT_TRUE(node.sendDownstream(&sync));
    EXPECT_EQ(masterOwner.seen.size(), 1u);
}

TEST(PortObjectDVMAlone, UnconnectedPortsFindNothingAndSendNothing)
{
    bustest::BusMapFixture map;
    DVMOwner cpuOwner, smmuOwner;
    bustest::RecordingDevice device;
    pv::pvbusmaster_t cpu;
    pv::pvbusslave_t smmu;
    cpu.createSubComponentsWithDVM(0, "cpu", nullptr, nullptr, nullptr, false, &cpuOwner);
    smmu.createSubComponentsWithDVM(nullptr, 0, "smmu", 0x1000, &device, nullptr, false, nullptr, &smmuOwner);

    EXPECT_EQ(cpu.dvmNode()->discoverReachableDownstream(), 0u);
    EXPECT_EQ(smmu.dvmNode()->discoverReachableUpstream(), 0u);
    DVM::Sync sync;
    EXPECT_TRUE(cpu.dvmNode()->sendDownstream(&sync));
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_TRUE(cpuOwner.seen.empty());
    EXPECT_TRUE(smmuOwner.seen.empty());
    testsupport::OutputCapture out(1);
    smmu.printDVMRoutes();
    EXPECT_EQ(out.stop(), "");
}

// A master port object and a slave port object wired directly: the master's own binding never answers its own
// downstream discovery, and the slave's never answers its own upstream discovery.
TEST(PortObjectDVMAlone, DirectlyJoinedPortsFindOnlyEachOther)
{
    bustest::BusMapFixture map;
    DVMOwner cpuOwner, devOwner;
    bustest::RecordingDevice device;
    pv::pvbusmaster_t cpu;
    pv::pvbusslave_t dev;
    cpu.createSubComponentsWithDVM(5, "cpu", nullptr, nullptr, nullptr, false, &cpuOwner);
    dev.createSubComponentsWithDVM(nullptr, 6, "dev", 0x1000, &device, nullptr, false, nullptr, &devOwner);
    ASSERT_TRUE(cpu.connect(&dev));

    EXPECT_EQ(cpu.dvmNode()->discoverReachableDownstream(), 1u);
    EXPECT_EQ(dev.dvmNode()->discoverReachableUpstream(), 1u);
    DVM::BranchPredictorInvalidate bpi;
    EXPECT_TRUE(cpu.dvmNode()->sendDownstream(&bpi));
    EXPECT_TRUE(dev.dvmNode()->sendUpstream(&bpi));
    EXPECT_EQ(devOwner.seen, (std::vector<DVMOwner::Seen>{{6, &bpi}}));
    EXPECT_EQ(cpuOwner.seen, (std::vector<DVMOwner::Seen>{{5, &bpi}}));
}

} // namespace
