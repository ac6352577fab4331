#include "bus/PortDVMNode.h"
#include "bus/DVMMessage.h"
#include "bus/PortObjectFactories.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Owner : public pv::dvm_if {
public:
    bool message(int portIndex, DVM::Message* msg) override
    {
        seen.emplace_back(portIndex, msg);
        return accept;
    }
    bool accept = true;
    std::vector<std::pair<int, DVM::Message*>> seen;
};

TEST(PortDVMNode, PortObjectsGetARealNodeByDefault)
{
    Owner owner;
    std::unique_ptr<pv::PortObjectDVMNode> made(pv::portObjectFactories().dvmNode(&owner, 3));
    auto* node = dynamic_cast<pv::PortDVMNode*>(made.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->node().getName(), "Unknown");
}

// A slave-side port node discovers the master-side port node above it through a graph node in between, and
// messages travel both ways to the owners' handlers.
TEST(PortDVMNode, DiscoversAndSendsBetweenPorts)
{
    Owner masterOwner, slaveOwner;
    pv::PortDVMNode master(&masterOwner, 2);
    pv::PortDVMNode slave(&slaveOwner, 33);
    DVMNodeSimpleImpl middle("interconnect");

    EXPECT_EQ(slave.discoverReachableUpstream(), 0u); // no way to discover yet
    DVM::Sync msg;
    EXPECT_TRUE(slave.sendUpstream(&msg)); // nobody to send to counts as success

    slave.setUpstreamDiscovery([&](DVM::UpstreamVisitor* v) { master.acceptUpstreamVisitor(v); });
    EXPECT_EQ(slave.discoverReachableUpstream(), 1u);
    EXPECT_EQ(slave.reachablePorts(true).size(), 34u);
    ASSERT_EQ(slave.node().upstreamList().size(), 1u);
    EXPECT_EQ(slave.node().upstreamList()[0].mask, 2u); // 1 << (33 mod 32)
    EXPECT_EQ(slave.node().upstreamList()[0].arcPort, -1);

    EXPECT_TRUE(slave.sendUpstream(&msg));
    ASSERT_EQ(masterOwner.seen.size(), 1u);
    EXPECT_EQ(masterOwner.seen[0], std::make_pair(2, static_cast<DVM::Message*>(&msg)));
    masterOwner.accept = false;
    EXPECT_FALSE(slave.sendUpstream(&msg));

    master.setDownstreamDiscovery([&](DVM::DownstreamVisitor* v) { middle.acceptDownstreamVisitor(v, 0); });
    EXPECT_EQ(master.discoverReachableDownstream(), 1u);
    middle.runDownstreamDiscovery(1, 0, [&](DVM::DownstreamVisitor* v) { slave.acceptDownstreamVisitor(v); });
    DVM::Hint hint;
    EXPECT_TRUE(master.sendDownstream(&hint));
    ASSERT_EQ(slaveOwner.seen.size(), 1u);
    EXPECT_EQ(slaveOwner.seen[0], std::make_pair(33, static_cast<DVM::Message*>(&hint)));
    slaveOwner.accept = false;
    EXPECT_FALSE(master.sendDownstream(&hint));
    EXPECT_TRUE(masterOwner.seen.size() == 2u); // the port nodes do not pass messages on
}

} // namespace
