#include "bus/BusProtocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The behaviours of `from` whose connector is connected to the same behaviour of `to`.
std::vector<std::string> connectedBehaviours(const pv::Bus& from, const pv::Bus& to)
{
    std::vector<std::string> names;
    for (const auto& b : from.behaviours()) {
        const kl::DirectedConnectorBase* mine = b.connector->asDirectedConnector();
        const kl::Connectable* theirs = to.findBehaviour(b.name)->connector;
        const auto& targets = mine->connectedTo();
        if (std::find(targets.begin(), targets.end(), theirs->asDirectedConnector()) != targets.end())
            names.push_back(b.name);
    }
    return names;
}

struct MaskCase {
    uint32_t mask;
    std::vector<std::string> behaviours;
};

TEST(BindBehaviours, EachMaskBitConnectsItsBehaviourOnly)
{
    const std::vector<std::string> all = {"read",
                                          "write",
                                          "debugRead",
                                          "debugWrite",
                                          "busMapChanged",
                                          "discoverDownstreamChildDVMNodes",
                                          "discoverUpstreamParentDVMNodes",
                                          "hqxSnoopRequest",
                                          "debugHQXSnoopRequest",
                                          "doReadAccess",
                                          "doWriteAccess"};
    const MaskCase cases[] = {
        {0x1, {"read"}},
        {0x2, {"write"}},
        {0x4, {"debugRead"}},
        {0x8, {"debugWrite"}},
        {0x80, {"busMapChanged"}},
        {0x100, {"discoverDownstreamChildDVMNodes"}},
        {0x200, {"discoverUpstreamParentDVMNodes"}},
        {0x400, {"hqxSnoopRequest"}},
        {0x800, {"debugHQXSnoopRequest"}},
        {0x1000, {"doReadAccess"}},
        {0x2000, {"doWriteAccess"}},
        {0x3060, {"doReadAccess", "doWriteAccess"}},
        {0x10 | 0x20 | 0x40, {}},
        {0xFFFFC000u, {}},
        {0x0, {}},
        {0x3F8F, all},
        {0xFFFFFFFFu, all},
    };
    for (const MaskCase& c : cases) {
        pv::Bus from;
        pv::Bus to;
        from.bindBehaviours(to, c.mask);
        EXPECT_EQ(connectedBehaviours(from, to), c.behaviours) << std::hex << "mask 0x" << c.mask;
        // Nothing is connected the other way round.
        EXPECT_TRUE(connectedBehaviours(to, from).empty()) << std::hex << "mask 0x" << c.mask;
    }
}

struct Target {
    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>*)
    {
        ++reads;
        return pv::Tx_Result(pv::Tx_Result::OK);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>*)
    {
        ++writes;
        return pv::Tx_Result(pv::Tx_Result::DECODEABORT);
    }
    void mapChanged(uint64_t, uint64_t) { ++changes; }
    int reads = 0;
    int writes = 0;
    int changes = 0;
};

TEST(BindBehaviours, RouteBehavioursReachTheOtherPortsBindings)
{
    pv::Bus from;
    pv::Bus to;
    Target target;
    kl::bindMemberBehaviour<&Target::doRead>(to.doReadAccess, &target);
    kl::bindMemberBehaviour<&Target::doWrite>(to.doWriteAccess, &target);
    from.bindBehaviours(to, 0x3060);

    EXPECT_EQ(from.doReadAccess(nullptr), pv::Tx_Result(pv::Tx_Result::OK));
    EXPECT_EQ(from.doWriteAccess(nullptr), pv::Tx_Result(pv::Tx_Result::DECODEABORT));
    EXPECT_EQ(target.reads, 1);
    EXPECT_EQ(target.writes, 1);
    EXPECT_TRUE(from.read.isUnbound());
    EXPECT_TRUE(from.debugWrite.isUnbound());
}

TEST(BindBehaviours, AnUpstreamBehaviourIsReachedFromTheOtherPort)
{
    // busMapChanged is implemented on the connecting side: the bound port hears what the other port sends.
    pv::Bus from;
    pv::Bus to;
    Target target;
    kl::bindMemberBehaviour<&Target::mapChanged>(from.busMapChanged, &target);
    from.bindBehaviours(to, 0x80);
    to.busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(target.changes, 1);
}

} // namespace
