/*
 * Checks that a transaction intermediary named in a remap answer is called for each access on the
 * route, and that destroying it revokes those routes. The fixture wires a master through a
 * modifier component to a slave and answers the modifier's control port itself. The first access
 * in each direction asks remap(), which hands over the intermediary; later ones reuse the route
 * and go straight to the hook. The counts of remaps, hook calls and slave accesses together show
 * which path an access took.
 */
#include "bus/ChannelHandlerBase.h"
#include "bus/PVBusMapper.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/bus/MasterTestBench.h"

#include <gtest/gtest.h>

#include <memory>

// An intermediary on the routes of a real mapper, and what its end does to them.

namespace {

using pv::Tx_Result;

// Counts its hooks and performs each access unchanged.
class CountingIntermediary : public pv::RemapTransactionIntermediary {
public:
    // The hook owns the access: unless it calls the generator, nothing reaches the slave and the
    // result is never filled in.
    Tx_Result* readHook(Tx_Result* result, uint64_t address, pv::ReadTransaction* transaction,
                        pv::RemapContextTransactionGenerator* generator) override
    {
        ++reads;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    Tx_Result* writeHook(Tx_Result* result, uint64_t address, pv::WriteTransaction* transaction,
                         pv::RemapContextTransactionGenerator* generator) override
    {
        ++writes;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }

    int reads = 0;
    int writes = 0;
};

// master -> modifier -> slave, with the modifier's control answered here.
class IntermediaryPath : public ::testing::Test {
protected:
    IntermediaryPath()
    {
        // The factory is needed only to create the component and is released straight afterwards;
        // the component is owned by the fixture.
        kl::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
        mapper.reset(factory->instantiate("board:modifier", nullptr, kl::Params()));
        factory->release();
        // The control port is connected and its behaviour bound before any access, because the
        // first routed access already calls remap().
        EXPECT_TRUE(mapper->findPort("control")->connect(&control));
        kl::bindMemberBehaviour<&IntermediaryPath::remap>(control.remap, this);
        master = std::make_unique<mastertest::WiredMaster>(*static_cast<pv::Bus*>(mapper->findPort("pvbus_s")));
        mapper->findPort("pvbus_m")->connect(&end.in);
        generator = master->plain();
    }

    // Runs once per route built, not once per access. After the intermediary has been reset, get()
    // yields null, and the route is set up without a hook.
    uint32_t remap(pv::RemapRequest& request)
    {
        ++remaps;
        request.intermediary = intermediary.get();
        return 0;
    }

    mastertest::EndSlave end;
    std::unique_ptr<kl::ComponentBase> mapper;
    pv::PVBusMapperControl control;
    std::unique_ptr<mastertest::WiredMaster> master;
    pv::TransactionGenerator* generator = nullptr;
    // Declared after the mapper and the master, so it is destroyed before them and its routes are
    // revoked while both ends still exist.
    std::unique_ptr<CountingIntermediary> intermediary = std::make_unique<CountingIntermediary>();
    int remaps = 0;
};

TEST_F(IntermediaryPath, EveryAccessPassesTheHookUntilTheIntermediaryGoes)
{
    uint32_t value = 0x12345678;
    ASSERT_TRUE(generator->write32(0x400, &value));
    ASSERT_TRUE(generator->read32(0x400, &value));
    ASSERT_TRUE(generator->write32(0x404, &value));
    ASSERT_TRUE(generator->read32(0x404, &value));
    EXPECT_EQ(intermediary->reads, 2);
    EXPECT_EQ(intermediary->writes, 2);
    // Four accesses but two remaps, one for each direction: the accesses to 0x404 run over the
    // routes built for 0x400.
    EXPECT_EQ(remaps, 2);
    EXPECT_EQ(master->readChannels(), 1u);
    EXPECT_EQ(master->writeChannels(), 1u);

    // Both channels through it are revoked; the next accesses route again, now without a hook.
    intermediary.reset();
    // Checked before any further access, so it is the destruction itself that dropped the
    // channels.
    EXPECT_EQ(master->readChannels(), 0u);
    EXPECT_EQ(master->writeChannels(), 0u);
    ASSERT_TRUE(generator->read32(0x408, &value));
    ASSERT_TRUE(generator->write32(0x408, &value));
    // Two remaps from before and one for each new route. The slave has seen three accesses per
    // direction, so those without a hook arrived as well.
    EXPECT_EQ(remaps, 4);
    EXPECT_EQ(end.readEnd.seen.size(), 3u);
    EXPECT_EQ(end.writeEnd.seen.size(), 3u);
}

TEST_F(IntermediaryPath, TheHookPassesTheSlaveStatusOn)
{
    uint32_t value = 0;
    // The failure comes from the far end of the route and must travel back through the hook to the
    // master. The hook count of one shows that the failed read took that way.
    end.readEnd.status = Tx_Result::DECODEABORT;
    EXPECT_FALSE(generator->read32(0x10, &value));
    EXPECT_EQ(intermediary->reads, 1);
    EXPECT_EQ(end.readEnd.seen.size(), 1u);
}

} // namespace
