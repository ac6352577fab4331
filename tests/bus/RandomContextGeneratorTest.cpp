#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/MasterTestBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mastertest::EndSlave;
using mastertest::ObserverRecorder;
using mastertest::WiredMaster;
using pv::Tx_Result;

pv::TransactionAttributes withMasterId(uint32_t id, uint32_t flags = 0)
{
    pv::TransactionAttributes a;
    a.masterId = id;
    a.flags = flags;
    return a;
}

class RandomContextTest : public ::testing::Test {
protected:
    Tx_Result read32(const pv::TransactionAttributes& a, uint64_t address, uint32_t* value)
    {
        pv::RandomContextAccessRequest request;
        request.width = 2;
        request.data = reinterpret_cast<uint8_t*>(value);
        uint8_t head[16] = {18};
        Tx_Result status;
        gen->read(&status, a, head, address, &request);
        return status;
    }

    EndSlave slave;
    WiredMaster wired{slave.in};
    pv::RandomContextTransactionGenerator* gen = wired.randomContext();
};

TEST_F(RandomContextTest, EveryAccessCarriesItsOwnAttributes)
{
    uint32_t value = 0;
    const pv::TransactionAttributes contexts[] = {withMasterId(1), withMasterId(2, pv::attr::kNonSecure),
                                                  withMasterId(1), withMasterId(2, pv::attr::kNonSecure)};
    for (const auto& a : contexts)
        EXPECT_TRUE(read32(a, 0x400, &value).isOK());
    EXPECT_EQ(value, 0x03020100u);
    ASSERT_EQ(slave.readEnd.seen.size(), 4u);
    EXPECT_EQ(slave.readEnd.seen[1].flags, pv::attr::kNonSecure);
    EXPECT_EQ(slave.readEnd.seen[2].flags, 0u);
    // One route per attribute record; the repeats hit the cache.
    EXPECT_EQ(slave.routes, 2);
    EXPECT_EQ(wired.cache().readCache().addressMapCount(), 2u);
    EXPECT_TRUE(gen->isAvailable());
}

TEST_F(RandomContextTest, ReadsAndWritesMoveTheHeadTimeAndServedFlag)
{
    slave.readEnd.markServed = true;
    slave.readEnd.onRecord = [](pv::TransactionRecord& r) {
        r.timeDownstream += 5;
        r.responseFlags = 0x0C;
    };
    uint32_t value = 0;
    pv::RandomContextAccessRequest request;
    request.width = 2;
    request.data = reinterpret_cast<uint8_t*>(&value);
    request.timeDownstream = 100;
    uint8_t head[16] = {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    Tx_Result status;
    gen->read(&status, withMasterId(9), head, 0x10, &request);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(value, 0x13121110u);
    EXPECT_EQ(slave.readEnd.seen[0].operation, 18u);
    EXPECT_EQ(slave.readEnd.seen[0].timeDownstream, 100u);
    EXPECT_EQ(head[12], 0x0C);
    EXPECT_EQ(request.timeDownstream, 105u);
    EXPECT_EQ(request.servedDirectly, 1);

    // The write form with a flag runs on a copy: the caller's request keeps its served flag and time.
    slave.writeEnd.markServed = true;
    slave.writeEnd.onRecord = [](pv::TransactionRecord& r) { r.timeDownstream += 7; };
    request.servedDirectly = 0;
    uint8_t flag = 0;
    gen->writeWithStatusFlag(&status, withMasterId(9), head, 0x10, &request, &flag);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(request.servedDirectly, 0);
    EXPECT_EQ(request.timeDownstream, 105u);
    // The read form with a flag copies it too.
    flag = 0;
    request.servedDirectly = 0;
    gen->readWithStatusFlag(&status, withMasterId(9), head, 0x10, &request, &flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(request.servedDirectly, 1);
}

TEST_F(RandomContextTest, StatusesComeBackUnchanged)
{
    slave.readEnd.status = Tx_Result::DECODEABORT;
    uint32_t value;
    EXPECT_EQ(read32(withMasterId(1), 0x10, &value).status(), Tx_Result::DECODEABORT);
}

TEST_F(RandomContextTest, AskedGrantAndMetadataWindowComeBackNarrowed)
{
    static uint8_t memory[0x1000];
    static uint8_t tags[0x100];
    slave.readEnd.onRecord = [](pv::TransactionRecord& r) {
        r.directWindow = pv::range{0x1000, 0x1FFF};
        r.directReadPointer = memory;
        r.metadataWindow.buffer = tags;
        r.metadataWindow.base = 0x1400;
        r.metadataWindow.top = 0x17FF;
    };
    uint32_t value = 0;
    uint8_t requestTags[1] = {};
    pv::DirectAccessGrant grant;
    pv::MetadataWindow window;
    pv::RandomContextAccessRequest request;
    request.width = 2;
    request.data = reinterpret_cast<uint8_t*>(&value);
    request.grant = &grant;
    request.metadataBuffer = requestTags;
    request.metadataResult = &window;
    uint8_t head[16] = {18};
    Tx_Result status;
    gen->read(&status, withMasterId(1), head, 0x1500, &request);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(slave.readEnd.seen[0].wantDirectAccess, 1);
    EXPECT_EQ(slave.readEnd.seen[0].metadataBuffer, requestTags);
    EXPECT_EQ(grant.base, 0x1400u);
    EXPECT_EQ(grant.top, 0x17FFu);
    EXPECT_EQ(grant.hostPointer, memory + 0x400);
    EXPECT_EQ(grant.access, pv::DirectAccessGrant::kRead);
    EXPECT_EQ(window.base, 0x1400u);
    EXPECT_EQ(window.top, 0x17FFu);
    EXPECT_EQ(window.buffer, tags);

    // Without a grant asked for, the access does not ask for direct access.
    request.grant = nullptr;
    gen->read(&status, withMasterId(1), head, 0x1500, &request);
    EXPECT_EQ(slave.readEnd.seen[1].wantDirectAccess, 0);
}

TEST_F(RandomContextTest, ARefusedGrantCarriesTheProbedDirection)
{
    slave.writeEnd.status = Tx_Result::ABORT;
    pv::DirectAccessGrant grant;
    grant.hostPointer = reinterpret_cast<uint8_t*>(1);
    uint32_t value = 0;
    pv::RandomContextAccessRequest request;
    request.width = 2;
    request.data = reinterpret_cast<uint8_t*>(&value);
    request.grant = &grant;
    uint8_t head[16] = {18};
    Tx_Result status;
    gen->write(&status, withMasterId(1), head, 0x10, &request);
    EXPECT_EQ(status.status(), Tx_Result::ABORT);
    EXPECT_EQ(grant.hostPointer, nullptr);
    EXPECT_EQ(grant.access, pv::DirectAccessGrant::kWrite);
}

TEST_F(RandomContextTest, RecordsTravelUnchangedWithNamedAttributes)
{
    pv::TransactionRecord record;
    uint32_t value = 0;
    record.width = 2;
    record.data = reinterpret_cast<uint8_t*>(&value);
    record.beats = 1;
    record.timeDownstream = 77;
    Tx_Result status;
    gen->readWithAttributes(&status, withMasterId(0x42), 0x20, &record);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(value, 0x23222120u);
    EXPECT_EQ(slave.readEnd.seen[0].timeDownstream, 77u);
    EXPECT_NE(wired.cache().readCache().existingAddressMap(withMasterId(0x42)), nullptr);
    gen->writeWithAttributes(&status, withMasterId(0x43), 0x20, &record);
    EXPECT_TRUE(status.isOK());
    EXPECT_NE(wired.cache().writeCache().existingAddressMap(withMasterId(0x43)), nullptr);
}

TEST_F(RandomContextTest, PayloadRequestsAreDatalessAndAlwaysAnswerTrue)
{
    slave.readEnd.status = Tx_Result::ABORT;
    uint8_t blob[64] = {};
    uint8_t tags[4] = {};
    EXPECT_TRUE(gen->payloadRequest(sizeof blob, blob, withMasterId(3), 0x80, tags));
    ASSERT_EQ(slave.readEnd.seen.size(), 1u);
    const mastertest::Seen& seen = slave.readEnd.seen[0];
    EXPECT_EQ(seen.width, -1);
    EXPECT_EQ(seen.beats, 0u);
    EXPECT_EQ(seen.wantDirectAccess, 1);
    EXPECT_EQ(seen.metadataBuffer, tags);
    EXPECT_EQ(seen.payload->kind, pv::UserPayloadBase::kAtomic);
}

TEST_F(RandomContextTest, OnlyTheLastObserverOfAMasterStaysInstalled)
{
    auto* second = wired.randomContext();
    ObserverRecorder a, b;
    uint32_t value;
    read32(withMasterId(1), 0x10, &value);
    gen->addBusMasterObserver(&a);
    second->addBusMasterObserver(&b);
    slave.in.busMapChanged(0, 0x100);
    EXPECT_TRUE(a.revoked.empty());
    EXPECT_EQ(b.revoked.size(), 1u);
    second->addBusMasterObserver(nullptr);
}

TEST_F(RandomContextTest, TheProbeUsesTheCallersAttributes)
{
    pv::DirectAccessGrant grant;
    uint8_t head[16] = {18};
    EXPECT_FALSE(gen->probeDirectAccess(false, withMasterId(5), head, 0x30, &grant));
    ASSERT_EQ(slave.writeEnd.seen.size(), 1u);
    EXPECT_EQ(slave.writeEnd.seen[0].beats, 0u);
    EXPECT_EQ(slave.writeEnd.seen[0].wantDirectAccess, 1);
    EXPECT_NE(wired.cache().writeCache().existingAddressMap(withMasterId(5)), nullptr);
}

// Through a real decoder and RAM: a grant asked with a read points at the RAM's page.
TEST(RandomContextStack, AReadWithAGrantPointsAtTheRam)
{
    pv::BusSlave ram("board:ram", nullptr, 0x10000, 3);
    ram.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    pv::BusDecoder decoder("board:bus", nullptr);
    pv::AddressMapControl map;
    ASSERT_TRUE(map.connect(&decoder.controlPortRange()));
    ASSERT_TRUE(static_cast<pv::Bus*>(map.mapRange(0x4000'0000, 0x4000'FFFF, 0, 0xFFFF))->connect(&ram.pvbus_s));
    WiredMaster wired(decoder.slavePort());
    auto* gen = wired.randomContext();

    uint32_t value = 0xFEEDBEEF;
    pv::RandomContextAccessRequest request;
    request.width = 2;
    request.data = reinterpret_cast<uint8_t*>(&value);
    uint8_t head[16] = {18};
    Tx_Result status;
    gen->write(&status, withMasterId(1), head, 0x4000'2010, &request);
    ASSERT_TRUE(status.isOK());

    uint32_t back = 0;
    pv::DirectAccessGrant grant;
    request.data = reinterpret_cast<uint8_t*>(&back);
    request.grant = &grant;
    gen->read(&status, withMasterId(2), head, 0x4000'2010, &request);
    ASSERT_TRUE(status.isOK());
    EXPECT_EQ(back, 0xFEEDBEEFu);
    ASSERT_NE(grant.hostPointer, nullptr);
    EXPECT_LE(grant.base, 0x4000'2010u);
    EXPECT_GE(grant.top, 0x4000'2013u);
    EXPECT_LE(grant.top, 0x4000'2FFFu);
    std::memcpy(&back, grant.hostPointer + (0x4000'2010 - grant.base), 4);
    EXPECT_EQ(back, 0xFEEDBEEFu);
    EXPECT_EQ(request.servedDirectly, 1);
}

} // namespace
