/*
 * Tests the bus slave, which answers accesses from paged memory, provided storage or a device
 * behind it. A small test master plays the requester: its first access to a page goes out as a
 * routing request that also builds a channel, later accesses reuse the channel, and revocations
 * and resets come back as observer calls. A device double and a trace consumer record what reaches
 * the far side and which events are emitted. The fixture joins these around one slave and lets go
 * of the channels before deleting it. Tests outside the fixture build their own slaves for tables
 * of cases, for environment settings in child processes and for long revocation runs.
 */
#include "bus/slave/BusSlave.h"

#include "bus/AtomicRequest.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/ComponentSecondsToTicks.h"
#include "runtime/core/Params.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PeriodScheduler.h"
#include "trace/EventFieldType.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using pv::range;
using pv::Tx_Result;

// A master's side of one direction: builds a channel on the first access to a
// page, reuses it afterwards, and records what the slave revokes or resets.
template <class A>
class TestMaster : public pv::Channel<A>::Observer, public pv::BusMasterObserver {
public:
    // The reference is used for routing requests alone, so a master without a channel may be
    // destroyed after its slave.
    explicit TestMaster(pv::BusSlave& slave) : slave_(slave) {}
    ~TestMaster() override { drop(); }

    // Drops a channel that no longer fits, then either routes through a new one or goes straight
    // through the one it holds. A channel fits while it is valid, has the same attributes and
    // covers the address.
    Tx_Result access(uint64_t address, pv::TransactionRecord& record, const pv::TransactionAttributes& attributes)
    {
        // Tests the first byte's address only. An access that starts in the page and runs past its
        // end still uses the channel, and the slave has to deal with it.
        if (channel != nullptr && (!channel->valid || channel->attributes != attributes ||
                                   address < channel->upstream.low || address > channel->upstream.high))
            drop();
        if (channel == nullptr) {
            // The master holds a reference to the channel, which it gives back in drop() or
            // channelRevoked().
            channel = new pv::Channel<A>(attributes);
            // Both observers are attached before the request goes out, so a revocation during the
            // very first access already reaches this master.
            channel->addObserver(this);
            channel->addRangeObserver(this);
            ++routes;
            pv::DownstreamRequest<A> request;
            // The routing request carries the address as the master sees it. The slave fills in
            // the channel's upstream and downstream ranges while serving it.
            request.address = address;
            request.transaction = &record;
            request.channel = channel;
            // The request type fits just one of the two behaviours, so the other branch must not
            // be compiled.
            if constexpr (std::is_same_v<A, pv::AccessRead>)
                return slave_.pvbus_s.doReadAccess(&request);
            else
                return slave_.pvbus_s.doWriteAccess(&request);
        }
        pv::DownstreamRequest<A> request;
        // Moves the address from the master's range to the slave's. With upstream from 0x1000 and
        // downstream from 0, 0x1F00 becomes 0xF00.
        request.address = address - channel->upstream.low + channel->downstream.low;
        request.transaction = &record;
        request.channel = channel;
        Tx_Result result;
        channel->access(result, &request, false);
        return result;
    }

    // Clears the member first and works on a copy, so a callback during the removal finds no
    // channel. Both observers come off before the release, after which the pointer must not be
    // used.
    void drop()
    {
        if (channel == nullptr)
            return;
        pv::Channel<A>* old = channel;
        channel = nullptr;
        old->removeObserver(this);
        old->removeRangeObserver(this);
        old->release();
    }

    // Gives up the reference when the whole channel is taken away. The comparison keeps it from
    // releasing a channel it has already let go of, and the count rises either way.
    void channelRevoked(pv::Channel<A>* revoked) override
    {
        ++revocations;
        if (revoked == channel) {
            channel = nullptr;
            revoked->removeRangeObserver(this);
            revoked->release();
        }
    }
    // Only notes the range and keeps the channel. If the channel has become invalid, the next
    // access() notices and drops it.
    void rangeRevoked(const range& upstream) override { revokedRanges.push_back(upstream); }
    void resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset) override
    {
        resets.push_back({masterReset, interconnectReset, slaveReset});
    }

    pv::Channel<A>* channel = nullptr;
    // Counts routing requests, so a value that stays the same shows that the channel was reused.
    int routes = 0;
    int revocations = 0;
    std::vector<range> revokedRanges;
    std::vector<std::vector<bool>> resets;

private:
    pv::BusSlave& slave_;
};

// The model behind the slave: answers with `status`, fills reads with `fill`
// and can run a hook in the middle of an access.
class DeviceDouble {
public:
    // Debug accesses have behaviours of their own, so calls can tell them from ordinary ones by
    // name.
    DeviceDouble()
    {
        kl::bindMemberBehaviour<&DeviceDouble::read>(port.read, this);
        kl::bindMemberBehaviour<&DeviceDouble::write>(port.write, this);
        kl::bindMemberBehaviour<&DeviceDouble::debugRead>(port.debugRead, this);
        kl::bindMemberBehaviour<&DeviceDouble::debugWrite>(port.debugWrite, this);
    }

    Tx_Result read(pv::ReadTransaction access) { return serve("read", access.getAddress(), &access, nullptr); }
    Tx_Result write(pv::WriteTransaction access) { return serve("write", access.getAddress(), nullptr, &access); }
    Tx_Result debugRead(pv::ReadTransaction access)
    {
        return serve("debugRead", access.getAddress(), &access, nullptr);
    }
    Tx_Result debugWrite(pv::WriteTransaction access)
    {
        return serve("debugWrite", access.getAddress(), nullptr, &access);
    }

    pv::Device port;
    std::vector<std::string> calls;
    std::vector<uint64_t> addresses;
    std::vector<uint32_t> statuses; // answers by call, then `status`
    uint32_t status = Tx_Result::OK;
    uint32_t fill = 0x5A5A5A5A;
    std::function<void()> during;

private:
    // Logs the call, sets the read data, runs the hook and picks the status, in that order.
    // Written data is not kept.
    Tx_Result serve(const char* what, uint64_t address, pv::ReadTransaction* read, pv::WriteTransaction*)
    {
        // Taken before the call is logged, so the first call uses entry 0 of statuses.
        const size_t call = calls.size();
        calls.push_back(what);
        addresses.push_back(address);
        if (read != nullptr)
            read->setData32(fill);
        // Runs before the answer goes back, so a reset or revocation made here falls inside the
        // access.
        if (during)
            during();
        // With statuses 1, 2, 1, 1 the second call answers 2, and a fifth call would fall back to
        // status.
        return Tx_Result(call < statuses.size() ? statuses[call] : status);
    }
};

// Tests of trace events need one: a slave built with a null context has no debug object and so no
// trace sources.
class Context : public kl::SimulationContext {
};

// Records of one trace source, each as its raw bytes after the 2-byte class id.
class TraceConsumer {
public:
    explicit TraceConsumer(kl::EventSourceBase& source) : source_(source)
    {
        // One mask bit per field: for 4 fields, shifting right by 28 leaves 0xF. The source must
        // have between 1 and 32 fields, because a shift by 32 is undefined.
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(~0u >> (32 - source.GetNumFields())));
        eventClass_->RegisterCallback(&TraceConsumer::keep, this);
    }
    // Must name the same function and object as the registration, or a later event would call into
    // a destroyed consumer.
    ~TraceConsumer() { eventClass_->UnregisterCallback(&TraceConsumer::keep, this); }

    // Field values of record i: integers widened to 64 bits, byte blocks as hex text.
    std::vector<std::string> fields(size_t i) const
    {
        std::vector<std::string> out;
        // Skips the class id. Asking for a record that was not captured throws, because of at().
        const uint8_t* p = records.at(i).data() + 2;
        for (uint32_t f = 0; f < source_.GetNumFields(); ++f) {
            const QTV::v1::EventFieldType* field = source_.GetField(f);
            // Size 0 marks a byte block of variable length: a 2-byte count followed by the bytes.
            if (field->GetSize() == 0) {
                uint16_t n;
                std::memcpy(&n, p, 2);
                std::string hex;
                char digits[3];
                for (uint16_t b = 0; b < n; ++b) {
                    std::snprintf(digits, sizeof digits, "%02x", p[2 + b]);
                    hex += digits;
                }
                out.push_back(hex);
                // The block takes up its maximum size in the record, however few bytes are used.
                // For a maximum of 32 the cursor moves 34, even if the count says 4.
                p += 2 + field->GetMaxSize();
                continue;
            }
            uint64_t value = 0;
            // Copies into the low bytes of a zeroed value, which relies on a little-endian host
            // and on fields of at most 8 bytes.
            std::memcpy(&value, p, field->GetSize());
            char digits[24];
            // Hex without prefix or leading zeros, so a width of 32 appears as 20.
            std::snprintf(digits, sizeof digits, "%llx", static_cast<unsigned long long>(value));
            out.push_back(digits);
            p += field->GetSize();
        }
        return out;
    }

    std::vector<std::vector<uint8_t>> records;

private:
    // Static because the callback is a plain function; self is the object given at registration.
    // The record is copied whole, class id included, which is why fields() starts 2 bytes in.
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        static_cast<TraceConsumer*>(self)->records.emplace_back(record, record + eventClass->GetRecordSize());
    }

    kl::EventSourceBase& source_;
    kl::KLEventClass* eventClass_;
};

// The width is the power of two of the beat size: 0 is one byte, 2 is four, 4 is sixteen. The
// record only points at data and responses, so both have to outlive it.
pv::TransactionRecord beat(int32_t width, uint8_t* data, uint32_t beats = 1, uint8_t* responses = nullptr)
{
    pv::TransactionRecord record;
    record.width = width;
    record.data = data;
    record.beats = beats;
    record.responses = responses;
    return record;
}

class BusSlaveTest : public ::testing::Test {
protected:
    // A size of 0 means no wrapping and a width of 3 means 8 bytes. The context is declared ahead
    // of the slave, so it exists when the slave takes its address.
    explicit BusSlaveTest(uint64_t size = 0, int32_t width = 3)
        : slave(new pv::BusSlave("top:mem", &context, size, width)), reads(*slave), writes(*slave)
    {
        EXPECT_TRUE(slave->device.connect(&device.port));
    }
    ~BusSlaveTest() override
    {
        // Member destructors run after this body, when the slave would already be gone, so the
        // channels are let go here first.
        masters_.clear();
        reads.drop();
        writes.drop();
        delete slave;
    }

    // The top is exclusive, so 0 and 0x1000 cover one page.
    void memory(uint64_t base, uint64_t top, pv::accessType type = pv::ACCESSTYPE_READ_WRITE)
    {
        slave->setAccess(base, top, type, pv::ACCESSMODE_MEMORY);
    }
    // The value starts at 0 and is returned even when the access fails, so a caller that cares has
    // to pass status.
    uint32_t read32(uint64_t address, Tx_Result* status = nullptr)
    {
        uint32_t value = 0;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        const Tx_Result result = reads.access(address, record, attributes);
        if (status != nullptr)
            *status = result;
        return value;
    }
    Tx_Result write32(uint64_t address, uint32_t value)
    {
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        return writes.access(address, record, attributes);
    }
    // Starts from the default configuration on each call. A setting from an earlier call is lost
    // unless it is made again.
    void configure(const std::function<void(pv::slave_config_t&)>& change)
    {
        pv::slave_config_t config;
        change(config);
        slave->configure(&config);
    }

    Context context;
    // A plain pointer, so that a test can delete the slave early and put another in its place. The
    // destructor deletes whichever is current.
    pv::BusSlave* slave;
    DeviceDouble device;
    TestMaster<pv::AccessRead> reads;
    TestMaster<pv::AccessWrite> writes;
    // Used by read32 and write32. After a change the next access finds that its channel does not
    // match and builds a new one.
    pv::TransactionAttributes attributes;
    // Holds further read masters for tests that need several channels at once, since one
    // TestMaster keeps a single channel.
    std::vector<std::unique_ptr<TestMaster<pv::AccessRead>>> masters_;
};

// Before any setAccess the whole address space is device space. The two accesses touch pages
// 0x1000 and 0x2000, hence a page count of 2.
TEST_F(BusSlaveTest, NewSlaveSendsEverythingToTheDevice)
{
    device.fill = 0x11223344;
    Tx_Result status;
    EXPECT_EQ(read32(0x1234, &status), 0x11223344u);
    EXPECT_EQ(status, Tx_Result(Tx_Result::OK));
    EXPECT_EQ(write32(0x2000, 7), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"read", "write"}));
    EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x1234, 0x2000}));
    EXPECT_EQ(slave->pageCount(), 2u);
}

// 0x1FFC is the last word of the page that 0x1008 opened, so both reads share one route. 0x2000
// lies in the next page and needs a second.
TEST_F(BusSlaveTest, ChannelCoversOnePageAndIsReused)
{
    memory(0, 0x10000);
    write32(0x1008, 0xCAFEF00D);
    EXPECT_EQ(read32(0x1008), 0xCAFEF00Du);
    EXPECT_EQ(read32(0x1FFC), 0u);
    EXPECT_EQ(reads.routes, 1);
    ASSERT_NE(reads.channel, nullptr);
    EXPECT_EQ(reads.channel->upstream, (range{0x1000, 0x1FFF}));
    read32(0x2000);
    EXPECT_EQ(reads.routes, 2);
}

// Direct pointers written into the record reach the page's memory.
TEST_F(BusSlaveTest, MemoryReadGrantsTheWholePage)
{
    memory(0, 0x10000);
    // Gives the page memory of its own. A page that was not written yet would show the shared fill
    // pattern.
    write32(0x3010, 0xA5A5A5A5);
    uint32_t value = 0;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    // Asks the slave to return host pointers and the range they are good for along with the data.
    record.wantDirectAccess = 1;
    ASSERT_EQ(reads.access(0x3010, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(record.directWindow, (range{0x3000, 0x3FFF}));
    ASSERT_NE(record.directReadPointer, nullptr);
    uint32_t direct;
    // The pointer belongs to the start of the window, 0x3000, so 0x3010 is found 0x10 bytes
    // further on.
    std::memcpy(&direct, record.directReadPointer + 0x10, 4);
    EXPECT_EQ(direct, 0xA5A5A5A5u);
    EXPECT_NE(record.directWritePointer, nullptr);
}

struct WrapCase {
    uint64_t size;
    uint64_t address;
    // Page and offset are those on the slave's side, after wrapping.
    uint64_t pageBase;
    uint64_t offset;
};

// The address modulo the size picks the page, but the offset stays the low 12 bits of the address
// itself. With size 0x1800, 0x1F00 leaves 0x700, which lies in page 0, yet the offset is 0xF00.
// 0x2F00 leaves 0x1700 and so lands in page 0x1000. A size of 0 does not wrap, even at the top of
// the space.
TEST(BusSlaveWrap, AddressesWrapPageByPage)
{
    const WrapCase cases[] = {
        {0x1000, 0x1F00, 0x0, 0xF00},
        {0x1800, 0x1F00, 0x0, 0xF00},
        {0x1800, 0x2F00, 0x1000, 0xF00},
        {0, 0xFFFFFFFFFFFFF000, 0xFFFFFFFFFFFFF000, 0},
    };
    for (const WrapCase& c : cases) {
        pv::BusSlave slave("s", nullptr, c.size, 3);
        slave.setAccess(0, 0xFFFFFFFFFFFFFFFF, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        // This call takes the slave's own address and does not wrap it. The third case writes at
        // 0x1F00 and gets page 0x1000, whereas a bus access to 0x1F00 would land in page 0.
        uint8_t* host = slave.getWriteStorage(c.pageBase + c.offset, nullptr);
        std::memcpy(host, "\x78\x56\x34\x12", 4);
        TestMaster<pv::AccessRead> master(slave);
        uint32_t value = 0;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        EXPECT_EQ(master.access(c.address, record, pv::TransactionAttributes()), Tx_Result(Tx_Result::OK));
        EXPECT_EQ(value, 0x12345678u) << std::hex << c.size << " " << c.address;
        ASSERT_NE(master.channel, nullptr);
        // Upstream keeps the page the master asked for, and downstream names the page that really
        // serves it.
        EXPECT_EQ(master.channel->upstream, (range{c.address & ~0xFFFull, c.address | 0xFFF}));
        EXPECT_EQ(master.channel->downstream, (range{c.pageBase, c.pageBase | 0xFFF}));
        // The direct write and the bus read met in the same page, so no second one was made.
        EXPECT_EQ(slave.pageCount(), 1u);
    }
}

using Runs = std::map<uint64_t, uint32_t>;

// Copies the runs into an ordered map from start address to mode. A run lasts until the next key,
// and the last one reaches the end of the space.
Runs runsOf(const pv::AccessIntervalMap& map)
{
    Runs out;
    for (const auto& run : map)
        out[run.first] = run.second;
    return out;
}

struct SetAccessCase {
    const char* title;
    // Applied in order to a new slave, so later calls act on the runs the earlier ones left.
    std::vector<std::function<void(pv::BusSlave&)>> calls;
    Runs readRuns;
    Runs writeRuns;
};

// In the runs 0 is memory, 1 device, 2 abort and 3 ignore, and a new slave holds the single run
// 0:1. In the overlap case memory covers 0x1000 to 0x2000 and abort 0x3000 to 0x4000. Ignore from
// 0x1800 to 0x3800 then removes the boundaries at 0x2000 and 0x3000, leaving starts at 0x1000,
// 0x1800, 0x3800 and 0x4000.
TEST(BusSlaveMaps, SetAccessRunTable)
{
    using S = pv::BusSlave;
    const auto rw = pv::ACCESSTYPE_READ_WRITE;
    // Tops are exclusive and start a run with the earlier mode, except for 0xFFFFFFFFFFFFFFFF,
    // which reaches the end of the space and leaves no run behind it. Neighbours with equal modes
    // are merged, so marking device space as device adds nothing.
    const SetAccessCase cases[] = {
        {"one range", {[&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_MEMORY); }},
         {{0, 1}, {0x1000, 0}, {0x2000, 1}}, {{0, 1}, {0x1000, 0}, {0x2000, 1}}},
        {"repeated changes nothing",
         {[&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_MEMORY); },
          [&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_MEMORY); }},
         {{0, 1}, {0x1000, 0}, {0x2000, 1}}, {{0, 1}, {0x1000, 0}, {0x2000, 1}}},
        {"whole space", {[&](S& s) { s.setAccess(0, 0xFFFFFFFFFFFFFFFF, rw, pv::ACCESSMODE_MEMORY); }}, {{0, 0}},
         {{0, 0}}},
        {"empty range", {[&](S& s) { s.setAccess(0x2000, 0x2000, rw, pv::ACCESSMODE_ABORT); }}, {{0, 1}}, {{0, 1}}},
        {"reads only", {[&](S& s) { s.setAccess(0x10, 0x20, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT); }},
         {{0, 1}, {0x10, 2}, {0x20, 1}}, {{0, 1}}},
        {"unknown type", {[&](S& s) { s.setAccess(0x10, 0x20, pv::accessType(7), pv::ACCESSMODE_ABORT); }},
         {{0, 1}}, {{0, 1}}},
        {"overlap swallows runs",
         {[&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_MEMORY); },
          [&](S& s) { s.setAccess(0x3000, 0x4000, rw, pv::ACCESSMODE_ABORT); },
          [&](S& s) { s.setAccess(0x1800, 0x3800, rw, pv::ACCESSMODE_IGNORE); }},
         {{0, 1}, {0x1000, 0}, {0x1800, 3}, {0x3800, 2}, {0x4000, 1}},
         {{0, 1}, {0x1000, 0}, {0x1800, 3}, {0x3800, 2}, {0x4000, 1}}},
        {"same mode as around adds no run",
         {[&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_DEVICE); }}, {{0, 1}}, {{0, 1}}},
        {"tail to the end",
         {[&](S& s) { s.setAccess(0x1000, 0x2000, rw, pv::ACCESSMODE_MEMORY); },
          [&](S& s) { s.setAccess(0x1800, 0xFFFFFFFFFFFFFFFF, rw, pv::ACCESSMODE_ABORT); }},
         {{0, 1}, {0x1000, 0}, {0x1800, 2}}, {{0, 1}, {0x1000, 0}, {0x1800, 2}}},
    };
    for (const SetAccessCase& c : cases) {
        pv::BusSlave slave("s", nullptr, 0, 3);
        for (const auto& call : c.calls)
            call(slave);
        // The two directions have separate maps, so a change for reads alone must leave the write
        // runs as they were.
        EXPECT_EQ(runsOf(slave.readAccessMap()), c.readRuns) << c.title;
        EXPECT_EQ(runsOf(slave.writeAccessMap()), c.writeRuns) << c.title;
    }
}

TEST(BusSlaveMaps, StorageRunsKeepTheirLatencies)
{
    pv::BusSlave slave("s", nullptr, 0, 3);
    std::vector<uint8_t> storage(0x10000);
    slave.provideReadWriteStorage(0x10000, 0x20000, storage.data());
    // Base and host pointer both move by 0x8000, so host minus bus address stays the same and the
    // new range melts into the old run.
    slave.provideReadWriteStorage(0x18000, 0x20000, storage.data() + 0x8000);
    const pv::StorageIntervalMap& map = slave.storageMap();
    // The space before the storage, the storage itself and the space after it.
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(0x10000).kind, pv::StorageRecord::READ_WRITE);
    // The delta is what has to be added to a bus address to get the host address. It is unsigned
    // and may wrap, which the addition undoes.
    EXPECT_EQ(map.at(0x10000).delta, uint64_t(reinterpret_cast<uintptr_t>(storage.data())) - 0x10000);
    EXPECT_EQ(map.at(0x20000).kind, pv::StorageRecord::NONE);
    // The same storage run over [0x18000, 0x20000): no run is added.
    EXPECT_EQ(map.count(0x18000), 0u);

    // Empty and wrapped ranges are refused.
    slave.provideReadStorage(0x5000, 0x5000, storage.data());
    // A top of 0 lies below the base, so this range is dropped like the empty one.
    slave.provideReadStorage(0x5000, 0, storage.data());
    EXPECT_EQ(map.size(), 3u);
}

TEST_F(BusSlaveTest, ProvidedStorageIsReadAndWrittenInPlace)
{
    std::vector<uint8_t> storage(0x10000, 0);
    memory(0, 0x100000);
    // The slave uses the caller's buffer itself and makes no copy, so the vector has to live as
    // long as the slave may touch it.
    slave->provideReadWriteStorage(0x10000, 0x20000, storage.data());
    std::memcpy(&storage[4], "\x01\x02\x03\x04", 4);
    EXPECT_EQ(read32(0x10004), 0x04030201u);
    uint8_t byte = 0x9C;
    auto record = beat(0, &byte);
    // 0x1FFFF is the last byte of the range and falls on the last byte of the buffer, 0xFFFF.
    EXPECT_EQ(writes.access(0x1FFFF, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(storage[0xFFFF], 0x9C);
    uint64_t limit = 0;
    EXPECT_EQ(slave->getReadStorage(0x10004, &limit), storage.data() + 4);
    // The limit is the end of the page around 0x10004, not the end of the storage at 0x20000. A
    // caller that walks further has to ask again.
    EXPECT_EQ(limit, 0x11000u);
}

// Storage boundaries inside a page refine it only as far as they need.
TEST_F(BusSlaveTest, StorageBoundariesRefineThePage)
{
    std::vector<uint8_t> storage(0x2000, 0xEE);
    memory(0, 0x10000);
    // Pages 1 and 2 exist before the storage arrives, while page 3 is first made afterwards by
    // pageFor. Both ways have to end up with the right block size.
    read32(0x1000);
    read32(0x2000);
    slave->provideReadStorage(0x3800, 0x4000, storage.data());
    // The granule is the power of two of the block size. A boundary at 0x3800 needs blocks of 2
    // KiB, hence 11.
    EXPECT_EQ(slave->pageFor(0x3000)->granule(), 11u);
    slave->provideReadStorage(0x1800, 0x1C00, storage.data());
    slave->provideReadStorage(0x2001, 0x2003, storage.data());
    // 0x1C00 is a multiple of 1 KiB but not of 2 KiB, so this page goes down to 10.
    EXPECT_EQ(slave->existingPage(0x1000)->granule(), 10u);
    // Boundaries at 0x2001 and 0x2003 leave no choice but blocks of a single byte.
    EXPECT_EQ(slave->existingPage(0x2000)->granule(), 0u);
    EXPECT_EQ(read32(0x1800), 0xEEEEEEEEu);
    // The word just below the storage keeps reading the fill pattern, which is 0 by default.
    EXPECT_EQ(read32(0x17FC), 0u);
}

// Reads of an unwritten page are served from a shared pattern page. The first write gives the page
// its own memory filled with the pattern, so pointers already handed out for reading have to be
// revoked.
TEST_F(BusSlaveTest, FirstWriteCopiesTheFillAndRevokesBothDirections)
{
    memory(0, 0x10000);
    slave->setFillPattern(0xDEADBEEF, 0x01234567);
    uint32_t value = 0;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    record.wantDirectAccess = 1;
    reads.access(0x5008, record, attributes);
    const uint8_t* fillPointer = record.directReadPointer;
    ASSERT_NE(fillPointer, nullptr);
    EXPECT_EQ(value, 0xDEADBEEFu);

    EXPECT_EQ(write32(0x500C, 0x42), Tx_Result(Tx_Result::OK));
    // The reader still held a pointer to the pattern page and would have missed the write at
    // 0x500C.
    EXPECT_EQ(reads.revokedRanges, (std::vector<range>{{0x5000, 0x5FFF}}));
    // The pattern page itself is untouched; the page now holds a copy.
    uint32_t fillWord;
    std::memcpy(&fillWord, fillPointer + 0xC, 4);
    EXPECT_EQ(fillWord, 0x01234567u);
    EXPECT_EQ(read32(0x500C), 0x42u);
    // The rest of the page keeps the pattern: 0x5010 is a multiple of 8 and shows the first word.
    EXPECT_EQ(read32(0x5010), 0xDEADBEEFu);
    const uint8_t* copy = slave->getReadStorage(0x5000, nullptr);
    write32(0x5010, 1);
    // The copy is made once. A second write works in the same memory, so the pointer does not
    // move.
    EXPECT_EQ(slave->getReadStorage(0x5000, nullptr), copy);
}

// The write is answered OK, yet neither the provided bytes nor later bus reads show it.
TEST_F(BusSlaveTest, ReadOnlyStorageHidesBusWrites)
{
    std::vector<uint8_t> rom(0x1000, 0x77);
    memory(0, 0x10000);
    slave->provideReadStorage(0x4000, 0x5000, rom.data());
    EXPECT_EQ(write32(0x4100, 0x12345678), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(rom[0x100], 0x77);
    EXPECT_EQ(read32(0x4100), 0x77777777u);
    // The write went to private memory of the block.
    EXPECT_EQ(std::memcmp(slave->getWriteStorage(0x4100, nullptr), "\x78\x56\x34\x12", 4), 0);
}

// Write storage alone leaves the read data pointer null: reads see the fill page.
TEST_F(BusSlaveTest, WriteOnlyStorageReadsTheFillPage)
{
    std::vector<uint8_t> sink(0x1000, 0);
    memory(0, 0x10000);
    slave->setFillPattern(0xABABABAB, 0xABABABAB);
    slave->provideWriteStorage(0x6000, 0x7000, sink.data());
    // The write lands in the provided buffer, but bus reads do not get to see it.
    EXPECT_EQ(write32(0x6004, 0x11111111), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(sink[4], 0x11);
    const uint8_t* seen = slave->getReadStorage(0x6004, nullptr);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen[0], 0xAB);
    // The block has no read data of its own, so getReadStorage hands out the fill page in its
    // place.
    EXPECT_EQ(slave->existingPage(0x6000)->block(0).readData, nullptr);
    const uint32_t handle = slave->getRegionIterHandle();
    EXPECT_FALSE(slave->getNextRegionInfo(handle, nullptr));
}

// A reader that watches writes needs to hear of each one, so it gets no write pointer and loses
// its grant whenever a write arrives.
TEST_F(BusSlaveTest, WatchingGrantIsRevokedByEveryWrite)
{
    memory(0, 0x10000);
    write32(0x7000, 1);
    uint32_t value = 0;
    auto watched = beat(2, reinterpret_cast<uint8_t*>(&value));
    watched.wantDirectAccess = 1;
    watched.watchWrites = 1;
    reads.access(0x7000, watched, attributes);
    EXPECT_NE(watched.directReadPointer, nullptr);
    EXPECT_EQ(watched.directWritePointer, nullptr);

    for (int i = 0; i < 2; ++i) {
        reads.revokedRanges.clear();
        // A write grant is not handed out while the read watches.
        uint32_t word = 5;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&word));
        // Asks for a pointer as well. If it were granted, later writes could pass by the slave and
        // the watcher would hear nothing.
        record.wantDirectAccess = 1;
        writes.access(0x7004, record, attributes);
        EXPECT_EQ(reads.revokedRanges, (std::vector<range>{{0x7000, 0x7FFF}})) << i;
        // Takes the grant again, as otherwise the second round would have nothing to revoke.
        reads.access(0x7000, watched, attributes);
    }
}

// The range from 0x1800 to 0x3800 cuts pages 1 and 3 in half and covers page 2 whole. The cut
// pages go to 2 KiB blocks, page 2 stays in one piece, and each reader loses only the part of its
// page that changed.
TEST_F(BusSlaveTest, SetAccessRevokesGrantedPagesAndRefines)
{
    memory(0, 0x10000);
    for (uint64_t page : {0x1000, 0x2000, 0x3000}) {
        uint32_t value;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        record.wantDirectAccess = 1;
        // A master for each page, because a single one would drop its channel on moving to the
        // next page.
        TestMaster<pv::AccessRead>* master = new TestMaster<pv::AccessRead>(*slave);
        master->access(page, record, attributes);
        masters_.emplace_back(master);
    }
    slave->setAccess(0x1800, 0x3800, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    EXPECT_EQ(slave->existingPage(0x1000)->granule(), 11u);
    EXPECT_EQ(slave->existingPage(0x2000)->granule(), 12u);
    EXPECT_EQ(slave->existingPage(0x3000)->granule(), 11u);
    EXPECT_EQ(masters_[0]->revokedRanges, (std::vector<range>{{0x1800, 0x1FFF}}));
    EXPECT_EQ(masters_[1]->revokedRanges, (std::vector<range>{{0x2000, 0x2FFF}}));
    EXPECT_EQ(masters_[2]->revokedRanges, (std::vector<range>{{0x3000, 0x37FF}}));
    Tx_Result status;
    read32(0x1800, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::ABORT));
    // 0x17FC is the last word below the changed range and still reads as memory.
    read32(0x17FC, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::OK));
    masters_.clear();
}

// Pages come out by address, not in the order they were touched, and within a page the highest
// block comes first.
TEST_F(BusSlaveTest, RegionsComeOutByPageThenDescendingBlock)
{
    memory(0, 0x10000);
    std::vector<uint8_t> storage(0x1000);
    read32(0x5000);
    read32(0x0);
    // The boundary at 0x5800 splits the page into two blocks, so it is reported as two regions.
    slave->provideReadStorage(0x5800, 0x6000, storage.data());
    const uint32_t handle = slave->getRegionIterHandle();
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    pv::PVBusSlaveRegionInfo info;
    while (slave->getNextRegionInfo(handle, &info))
        seen.emplace_back(info.base, info.end);
    EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 0x1000}, {0x5800, 0x6000}, {0x5000, 0x5800}}));
    // A handle that has reached its end keeps answering false.
    EXPECT_FALSE(slave->getNextRegionInfo(handle, &info));
    // Every reported block now holds write memory of its own or provided.
    EXPECT_NE(slave->existingPage(0)->block(0).writeData, nullptr);
    EXPECT_NE(slave->existingPage(0x5000)->block(1).writeData, nullptr);
    // Storage provided for reading must not be written through, so the block gets write memory
    // apart from it.
    EXPECT_NE(slave->existingPage(0x5000)->block(1).writeData, storage.data());

    const uint32_t empty = slave->getRegionIterHandle();
    EXPECT_EQ(empty, handle + 1);
    // Closed before its first use, while there are still regions to report. The false below
    // therefore comes from the closing.
    slave->closeRegionIterHandle(empty);
    EXPECT_FALSE(slave->getNextRegionInfo(empty, &info));
}

// The two words alternate every 4 bytes in little-endian order. 0x8010 is a multiple of 8 and
// starts with the first word, and 0x8014 shows the second.
TEST_F(BusSlaveTest, FillPatternBytes)
{
    memory(0, 0x10000);
    slave->setFillPattern(0xDEADBEEF, 0x01234567);
    uint8_t eight[8];
    auto record = beat(3, eight);
    ASSERT_EQ(reads.access(0x8010, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(std::memcmp(eight, "\xEF\xBE\xAD\xDE\x67\x45\x23\x01", 8), 0);
    EXPECT_EQ(read32(0x8014), 0x01234567u);
    // Never-written blocks show a new pattern at once, through pointers already given out too.
    const uint8_t* pointer = slave->getReadStorage(0x8000, nullptr);
    slave->setFillPattern(1, 2);
    EXPECT_EQ(pointer[0], 1);
    EXPECT_EQ(read32(0x8004), 2u);
}

// A slave reset that falls inside a device access replaces the device's OK with RESET_OCCURRED and
// is reported to the observer as a slave reset.
TEST_F(BusSlaveTest, ResetDuringADeviceAccessEndsItWithResetOccurred)
{
    // Builds the channel, so the reads that follow go through an existing one.
    read32(0x100);
    // The slave counts the reset when the line goes to Set. The Clear tried afterwards changes
    // nothing, whereas the master's reset line counts on the return to Clear.
    device.during = [&] { slave->reset.setValue(kl::Signal::Set); };
    Tx_Result status;
    read32(0x104, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::RESET_OCCURRED));
    EXPECT_EQ(reads.resets, (std::vector<std::vector<bool>>{{false, false, true}}));
    device.during = [&] { slave->reset.setValue(kl::Signal::Clear); };
    read32(0x108, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::OK));
    device.during = nullptr;
    // A reset between two accesses disturbs neither of them.
    slave->resetSlave();
    read32(0x10C, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::OK));
}

struct NarrowCase {
    // The device's answers to the four partial reads, in order.
    std::vector<uint32_t> subStatuses;
    uint8_t expected;
};

// The slave takes 4 bytes at a time, so a 16-byte beat becomes four device reads whose answers are
// folded into one. A failing part decides the result: 1, 2, 1, 1 gives 2. Four zeros still count
// as success and give 1.
TEST(BusSlaveNarrowing, SixteenBytesFoldIntoOneResponse)
{
    const NarrowCase cases[] = {
        {{1, 1, 1, 1}, 1},
        {{1, 2, 1, 1}, 2},
        {{0, 0, 0, 0}, 1},
        {{1, 1, 1, 7}, 7},
    };
    for (const NarrowCase& c : cases) {
        Context context;
        pv::BusSlave slave("s", &context, 0, 2);
        DeviceDouble device;
        ASSERT_TRUE(slave.device.connect(&device.port));
        device.statuses = c.subStatuses;
        TestMaster<pv::AccessRead> master(slave);
        uint8_t data[16] = {};
        // Starts at a value that no case expects, so a response left unwritten would show.
        uint8_t response = 0xFF;
        auto record = beat(4, data, 1, &response);
        master.access(0x40, record, pv::TransactionAttributes());
        EXPECT_EQ(response, c.expected);
        EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x40, 0x44, 0x48, 0x4C}));
        // The record has to come back as the caller filled it, although the access ran in smaller
        // parts.
        EXPECT_EQ(record.width, 4);
        EXPECT_EQ(record.beats, 1u);
        EXPECT_EQ(record.responses, &response);
    }
    // Without a response array the access is served whole.
    pv::BusSlave slave("s", nullptr, 0, 2);
    DeviceDouble device;
    ASSERT_TRUE(slave.device.connect(&device.port));
    TestMaster<pv::AccessRead> master(slave);
    uint8_t data[16] = {};
    auto record = beat(4, data);
    master.access(0x40, record, pv::TransactionAttributes());
    EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x40}));
}

// Eight bytes from 0x17FC cross at 0x1800 from memory into device space. The access is taken apart
// into single bytes: four come from memory as 0 and four from the device, one call each.
TEST_F(BusSlaveTest, AccessAcrossBlocksIsSplitByteWise)
{
    memory(0, 0x10000);
    slave->setAccess(0x1800, 0x2000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    // All four bytes are alike, so it does not matter which of them a one-byte read picks up.
    device.fill = 0xABABABAB;
    uint8_t data[8] = {};
    uint8_t response = 0;
    auto record = beat(3, data, 1, &response);
    record.wantDirectAccess = 1;
    ASSERT_EQ(reads.access(0x17FC, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(response, 1);
    // No single pointer can cover both blocks, so the grant is refused and the wish for it is
    // cleared in the record.
    EXPECT_EQ(record.directReadPointer, nullptr);
    EXPECT_EQ(record.wantDirectAccess, 0);
    EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x1800, 0x1801, 0x1802, 0x1803}));
    EXPECT_EQ(std::memcmp(data, "\0\0\0\0\xAB\xAB\xAB\xAB", 8), 0);
    // Width and data pointer must be restored after the byte-wise run.
    EXPECT_EQ(record.width, 3);
    EXPECT_EQ(record.data, data);

    // A failing device byte shows in the beat's response.
    device.status = Tx_Result::ABORT;
    auto failing = beat(3, data, 1, &response);
    EXPECT_EQ(reads.access(0x17FC, failing, attributes), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(response, Tx_Result::ABORT);
}

// Four 4-byte beats from 0xFF8 would end at 0x1007, and one 8-byte beat from 0xFFC at 0x1003. Both
// are refused as a whole, so the bytes that lie inside the page stay 0 too.
TEST_F(BusSlaveTest, BurstPastThePageEndChangesNothing)
{
    memory(0, 0x10000);
    uint8_t data[16];
    std::memset(data, 0x3C, sizeof data);
    auto record = beat(2, data, 4);
    EXPECT_EQ(writes.access(0xFF8, record, attributes), Tx_Result(Tx_Result::ABORT));
    uint32_t wide[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    auto single = beat(3, reinterpret_cast<uint8_t*>(wide));
    EXPECT_EQ(writes.access(0xFFC, single, attributes), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(read32(0xFF8), 0u);
    EXPECT_EQ(read32(0xFFC), 0u);
}

TEST_F(BusSlaveTest, ExclusiveSingleBeatToMemoryAborts)
{
    // A local, so it unregisters before the fixture deletes the slave that owns the trace source.
    TraceConsumer trace(slave->debugObject()->unmonitoredExclusiveAccess);
    memory(0, 0x10000);
    attributes.flags = pv::attr::kExclusive | pv::attr::kNonSecure;
    Tx_Result status;
    read32(0x2344, &status);
    // Nothing in this memory keeps track of exclusive accesses, so a single beat fails and leaves
    // a warning event.
    EXPECT_EQ(status, Tx_Result(Tx_Result::EXCLUSIVEABORT));
    EXPECT_EQ(write32(0x2348, 1), Tx_Result(Tx_Result::EXCLUSIVEABORT));
    ASSERT_EQ(trace.records.size(), 2u);
    // Address, non-secure flag and direction, where 1 is a read and 0 a write.
    EXPECT_EQ(trace.fields(0), (std::vector<std::string>{"2344", "1", "1"}));
    EXPECT_EQ(trace.fields(1), (std::vector<std::string>{"2348", "1", "0"}));

    // A burst is served as a plain read.
    uint32_t data[2];
    auto burst = beat(2, reinterpret_cast<uint8_t*>(data), 2);
    EXPECT_EQ(reads.access(0x2340, burst, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(trace.records.size(), 2u);

    // A slave that handles exclusives passes them to its device.
    configure([](pv::slave_config_t& c) { c.slaveHandlesExclusive = true; });
    read32(0x2344, &status);
    EXPECT_EQ(status, Tx_Result(Tx_Result::OK));
    // The region is still memory, but with this setting the exclusive read goes to the device.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"read"}));
}

struct UnwrittenCase {
    const char* title;
    // All ones means that nothing is written before the read.
    uint64_t writeAt;
    int32_t writeWidth;
    uint64_t readAt;
    int32_t readWidth;
    std::vector<std::string> fields; // empty: no warning
};

// The expected fields are the address, the width in bits as hex, and two masks whose set bits mark
// what was not written. For 16 bytes read at 0x1000 after 8 bytes were written at 0x1008, the
// first mask, for the low half, is all ones and the second is 0.
TEST(BusSlaveTracking, UnwrittenReadWarningMasks)
{
    const UnwrittenCase cases[] = {
        {"32-bit never written", ~0ull, 0, 0x1000, 2, {"1000", "20", "ffffffff", "0"}},
        {"8-bit at an odd address", ~0ull, 0, 0x1003, 0, {"1003", "8", "ff", "0"}},
        {"upper half written", 0x1008, 3, 0x1000, 4, {"1000", "80", "ffffffffffffffff", "0"}},
        {"lower half written", 0x1000, 3, 0x1000, 4, {"1000", "80", "0", "ffffffffffffffff"}},
        {"16-bit inside a written word", 0x1004, 2, 0x1006, 1, {}},
        {"32-bit after writing it", 0x1000, 2, 0x1000, 2, {}},
    };
    for (const UnwrittenCase& c : cases) {
        Context context;
        // Width 4 lets the 16-byte reads through in one piece, so each gives at most one event.
        pv::BusSlave slave("s", &context, 0, 4);
        TraceConsumer trace(slave.debugObject()->uninitializedDataRead);
        slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        pv::slave_config_t config;
        config.trackUnwrittenData = true;
        slave.configure(&config);
        TestMaster<pv::AccessRead> reads(slave);
        TestMaster<pv::AccessWrite> writes(slave);
        uint8_t data[16] = {1};
        if (c.writeAt != ~0ull) {
            auto record = beat(c.writeWidth, data);
            ASSERT_EQ(writes.access(c.writeAt, record, pv::TransactionAttributes()), Tx_Result(Tx_Result::OK));
        }
        auto record = beat(c.readWidth, data);
        record.wantDirectAccess = 1;
        EXPECT_EQ(reads.access(c.readAt, record, pv::TransactionAttributes()), Tx_Result(Tx_Result::OK)) << c.title;
        // While unwritten data is tracked no pointer is handed out, since reads through it would
        // bypass the check.
        EXPECT_EQ(record.directReadPointer, nullptr) << c.title;
        if (c.fields.empty()) {
            EXPECT_TRUE(trace.records.empty()) << c.title;
        } else {
            ASSERT_EQ(trace.records.size(), 1u) << c.title;
            EXPECT_EQ(trace.fields(0), c.fields) << c.title;
        }
    }
}

struct AtomicCase {
    const char* title;
    unsigned op;
    unsigned size;
    // For compare and swap the first half is the value to compare and the second the value to
    // store, each size bytes long.
    std::vector<uint8_t> operand;
    bool returnsPrior;
    std::vector<std::string> fields; // OPERAND, COMPARE, LOAD, STORE
};

// The memory starts as the bytes 10 20 30 40. Adding 5 little-endian changes the first byte alone,
// giving 15 20 30 40. A compare that misses stores the old value again, so load and store are the
// same.
TEST(BusSlaveAtomics, PerformedInMemoryWithStatusFiveAndEvent)
{
    const AtomicCase cases[] = {
        {"add", far_atomic::atomic_add, 4, {5, 0, 0, 0}, true, {"05000000", "", "10203040", "15203040"}},
        {"swap without prior", far_atomic::atomic_swap, 2, {0xAA, 0xBB}, false, {"aabb", "", "1020", "aabb"}},
        {"compare hits", far_atomic::atomic_compare_and_swap, 4, {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4}, true,
         {"01020304", "10203040", "10203040", "01020304"}},
        {"compare misses", far_atomic::atomic_compare_and_swap, 4, {9, 9, 9, 9, 1, 2, 3, 4}, true,
         {"01020304", "09090909", "10203040", "10203040"}},
    };
    for (const AtomicCase& c : cases) {
        Context context;
        pv::BusSlave slave("s", &context, 0, 3);
        TraceConsumer trace(slave.debugObject()->atomicSlaveAccess);
        slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        pv::slave_config_t config;
        config.memoryPerformsAtomics = true;
        slave.configure(&config);
        std::memcpy(slave.getWriteStorage(0x2010, nullptr), "\x10\x20\x30\x40", 4);

        far_atomic::AtomicRequest request;
        far_atomic::setAtomicOperands(request, c.op, false, c.returnsPrior, c.operand.data(), c.size);
        pv::UserPayloadBase payload;
        payload.kind = pv::UserPayloadBase::kAtomic;
        payload.data = &request;
        payload.size = 64;
        pv::TransactionRecord record;
        // An atomic carries its operands in the payload, so the record itself has no data beats.
        record.beats = 0;
        record.wantDirectAccess = 1;
        record.payload = &payload;
        pv::TransactionAttributes attributes;
        attributes.extra = pv::attr::kSpecialAtomic;
        attributes.masterId = 7;
        attributes.flags = pv::attr::kNonSecure;
        // The atomic travels on a read channel even though it changes memory.
        TestMaster<pv::AccessRead> master(slave);
        EXPECT_EQ(master.access(0x2010, record, attributes), Tx_Result(Tx_Result::WONTPREFETCH)) << c.title;
        EXPECT_TRUE(request.serviced) << c.title;
        ASSERT_EQ(trace.records.size(), 1u) << c.title;
        // fields() prints hex while to_string prints decimal, so the comparison of the operation
        // code holds only for codes below 10.
        std::vector<std::string> expected{"7", "2010", "1", std::to_string(c.op), "0"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(trace.fields(0), expected) << c.title;
    }
}

struct RefusedAtomicCase {
    const char* title;
    pv::accessMode mode;
    bool performs;
    bool serviced;
    // The status stored in the request. The access itself answers WONTPREFETCH in all three cases.
    int32_t status;
};

// Memory without the setting leaves the request unserviced, so that someone else may carry it out.
// Abort and ignore regions count as having served it, with status 2 and 1.
TEST(BusSlaveAtomics, RegionsThatDoNotPerformThem)
{
    const RefusedAtomicCase cases[] = {
        {"memory without the flag", pv::ACCESSMODE_MEMORY, false, false, 0},
        {"abort region", pv::ACCESSMODE_ABORT, true, true, 2},
        {"ignore region", pv::ACCESSMODE_IGNORE, true, true, 1},
    };
    for (const RefusedAtomicCase& c : cases) {
        pv::BusSlave slave("s", nullptr, 0, 3);
        slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, c.mode);
        pv::slave_config_t config;
        config.memoryPerformsAtomics = c.performs;
        slave.configure(&config);
        far_atomic::AtomicRequest request;
        const uint8_t operand[4] = {1, 0, 0, 0};
        far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, true, operand, 4);
        // Marks the whole field, so it can be seen how many bytes were written.
        std::memset(request.priorValue, 0xEE, sizeof request.priorValue);
        pv::UserPayloadBase payload;
        payload.kind = pv::UserPayloadBase::kAtomic;
        payload.data = &request;
        pv::TransactionRecord record;
        record.beats = 0;
        record.payload = &payload;
        pv::TransactionAttributes attributes;
        attributes.extra = pv::attr::kSpecialAtomic;
        TestMaster<pv::AccessRead> master(slave);
        EXPECT_EQ(master.access(0x100, record, attributes), Tx_Result(Tx_Result::WONTPREFETCH)) << c.title;
        EXPECT_EQ(request.serviced, c.serviced) << c.title;
        EXPECT_EQ(request.status, c.status) << c.title;
        if (c.mode == pv::ACCESSMODE_IGNORE) {
            // Four prior bytes are zeroed to match the operand size, and the fifth keeps its mark.
            EXPECT_EQ(std::memcmp(request.priorValue, "\0\0\0\0\xEE", 5), 0);
        }
    }
}

struct DatalessCase {
    const char* title;
    pv::accessMode mode;
    bool track;
    bool performDataless;
    bool write;
    uint32_t status;
    bool granted;
};

// A request with no beats only asks for a pointer. Plain memory grants the page from 0x3000 to
// 0x3FFF, while device space and tracked memory answer 5. With performDatalessRequests the region
// really runs the request, so an OK from the device or an abort comes back instead.
TEST(BusSlaveDataless, RequestsWithoutData)
{
    const DatalessCase cases[] = {
        {"memory read", pv::ACCESSMODE_MEMORY, false, false, false, 1, true},
        {"memory write", pv::ACCESSMODE_MEMORY, false, false, true, 1, true},
        {"device read", pv::ACCESSMODE_DEVICE, false, false, false, 5, false},
        {"device write", pv::ACCESSMODE_DEVICE, false, false, true, 5, false},
        {"tracked memory", pv::ACCESSMODE_MEMORY, true, false, false, 5, false},
        {"device read carried out", pv::ACCESSMODE_DEVICE, false, true, false, 1, false},
        {"abort write carried out", pv::ACCESSMODE_ABORT, false, true, true, 2, false},
    };
    for (const DatalessCase& c : cases) {
        pv::BusSlave slave("s", nullptr, 0, 3);
        DeviceDouble device;
        ASSERT_TRUE(slave.device.connect(&device.port));
        slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, c.mode);
        pv::slave_config_t config;
        config.trackUnwrittenData = c.track;
        config.performDatalessRequests = c.performDataless;
        slave.configure(&config);
        pv::TransactionRecord record;
        record.beats = 0;
        record.wantDirectAccess = 1;
        Tx_Result status;
        if (c.write) {
            TestMaster<pv::AccessWrite> master(slave);
            status = master.access(0x3456, record, pv::TransactionAttributes());
        } else {
            TestMaster<pv::AccessRead> master(slave);
            status = master.access(0x3456, record, pv::TransactionAttributes());
        }
        EXPECT_EQ(status.status(), c.status) << c.title;
        // The window starts out empty, so a filled one shows that something was granted.
        EXPECT_EQ(!record.directWindow.empty(), c.granted) << c.title;
        if (c.granted) {
            EXPECT_EQ(record.directWindow, (range{0x3000, 0x3FFF})) << c.title;
        }
    }
}

// A mask of 0 admits no operation. The answer is still OK, so only the untouched buffer and
// beatsDone at 0 show that nothing happened.
TEST_F(BusSlaveTest, OperationsOutsideTheMaskAnswerOkUntouched)
{
    memory(0, 0x10000);
    write32(0x10, 0x12345678);
    configure([](pv::slave_config_t& c) { c.operationMask = 0; });
    uint32_t value = 0xFEEDFEED;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    EXPECT_EQ(reads.access(0x10, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(value, 0xFEEDFEEDu);
    EXPECT_EQ(record.beatsDone, 0u);
}

// Codes past the table pass through unchanged and pick their mask bit modulo 32.
TEST_F(BusSlaveTest, OperationCodesPastTheTableUseTheirMaskBitModulo32)
{
    memory(0, 0x10000);
    write32(0x10, 0x12345678);
    // Codes from 32 up wrap around: 32 uses bit 0, 33 bit 1 and 63 bit 31. Code 24 uses bit 24, so
    // the mask 0xFFFFFF keeps it out.
    struct Case {
        uint32_t op;
        uint32_t mask;
        bool reaches;
    } cases[] = {{32, 0x1, true}, {32, 0x2, false}, {33, 0x2, true}, {63, 0x80000000u, true}, {24, 0x1000000, true},
                 {24, 0xFFFFFF, false}};
    for (const Case& c : cases) {
        configure([&](pv::slave_config_t& config) { config.operationMask = c.mask; });
        uint32_t value = 0xFEEDFEED;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        record.operation = c.op;
        EXPECT_EQ(reads.access(0x10, record, attributes), Tx_Result(Tx_Result::OK)) << c.op;
        EXPECT_EQ(value, c.reaches ? 0x12345678u : 0xFEEDFEEDu) << c.op << " mask " << c.mask;
    }
}

// With the initial mask, maintenance, barriers and NoOperation reach no memory in either shareability row.
TEST_F(BusSlaveTest, InitialMaskAnswersMaintenanceOkAndLetsReadsAndWritesThrough)
{
    memory(0, 0x10000);
    for (uint32_t domain : {0u, 1u, 2u, 3u}) {
        attributes.flags = domain << pv::attr::kDomainShift;
        for (uint32_t op = 0; op < pv::kHQXOperationCount; ++op) {
            // The same codes as the set bits of the default operation mask, 0xC5F83F.
            const bool reaches = op <= 5 || (op >= 11 && op <= 16) || op == 18 || op == 22 || op == 23;
            // Puts a known word back before each code, because the write tried for the code before
            // may have changed it.
            ASSERT_EQ(write32(0x20, 0x11111111), Tx_Result(Tx_Result::OK));

            uint32_t value = 0xFEEDFEED;
            auto readRecord = beat(2, reinterpret_cast<uint8_t*>(&value));
            readRecord.operation = op;
            EXPECT_EQ(reads.access(0x20, readRecord, attributes), Tx_Result(Tx_Result::OK)) << op << " " << domain;
            EXPECT_EQ(value, reaches ? 0x11111111u : 0xFEEDFEEDu) << op << " " << domain;
            EXPECT_EQ(readRecord.beatsDone, reaches ? 1u : 0u) << op << " " << domain;

            uint32_t stored = 0x22222222;
            auto writeRecord = beat(2, reinterpret_cast<uint8_t*>(&stored));
            writeRecord.operation = op;
            EXPECT_EQ(writes.access(0x20, writeRecord, attributes), Tx_Result(Tx_Result::OK)) << op << " " << domain;
            const pv::TransactionAttributes plain = attributes;
            // Checks the memory with flags of 0. The changed attributes also make the reader build
            // a fresh channel.
            attributes.flags = 0;
            EXPECT_EQ(read32(0x20), reaches ? 0x22222222u : 0x11111111u) << op << " " << domain;
            attributes = plain;
        }
    }
}

// An abort region answers 2 for each beat, and an ignore region answers 1 and returns zeros on
// reads. Neither calls the device.
TEST_F(BusSlaveTest, RegionModesForSingleBeatsAndBursts)
{
    slave->setAccess(0x0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    slave->setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_IGNORE);
    uint32_t data[4] = {9, 9, 9, 9};
    uint8_t responses[4] = {};
    auto aborted = beat(2, reinterpret_cast<uint8_t*>(data), 4, responses);
    EXPECT_EQ(reads.access(0x100, aborted, attributes), Tx_Result(Tx_Result::ABORT));
    EXPECT_EQ(std::memcmp(responses, "\x02\x02\x02\x02", 4), 0);
    // Refused beats count as done, so the number does not tell success from failure.
    EXPECT_EQ(aborted.beatsDone, 4u);

    auto ignored = beat(2, reinterpret_cast<uint8_t*>(data), 4, responses);
    EXPECT_EQ(reads.access(0x1100, ignored, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(data[0] | data[1] | data[2] | data[3], 0u);
    EXPECT_EQ(std::memcmp(responses, "\x01\x01\x01\x01", 4), 0);
    // The data pointer must be back at the start of the buffer after the burst.
    EXPECT_EQ(ignored.data, reinterpret_cast<uint8_t*>(data));
    EXPECT_EQ(write32(0x1100, 3), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(write32(0x100, 3), Tx_Result(Tx_Result::ABORT));
    EXPECT_TRUE(device.calls.empty());
}

// Debug accesses take the multi-beat path and reach the device's debug behaviours.
TEST_F(BusSlaveTest, DebugAccessesUseTheDebugBehaviours)
{
    attributes.flags = pv::attr::kDebug;
    read32(0x40);
    write32(0x44, 1);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"debugRead", "debugWrite"}));
    memory(0, 0x1000);
    // In a memory region debug accesses work on the page's bytes: what the debug write stores, the
    // debug read finds.
    EXPECT_EQ(write32(0x48, 0x600D), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(read32(0x48), 0x600Du);
}

TEST_F(BusSlaveTest, RevokePrefetchWithoutHandleRevokesEveryPage)
{
    memory(0, 0x10000);
    TestMaster<pv::AccessRead> other(*slave);
    uint32_t value;
    auto first = beat(2, reinterpret_cast<uint8_t*>(&value));
    auto second = beat(2, reinterpret_cast<uint8_t*>(&value));
    first.wantDirectAccess = second.wantDirectAccess = 1;
    reads.access(0x1000, first, attributes);
    other.access(0x4000, second, attributes);
    // With a null handle the given range does not matter: both pages are revoked although it
    // covers address 0 alone.
    device.port.revokePrefetch(nullptr, range{0, 0});
    EXPECT_EQ(reads.revokedRanges, (std::vector<range>{{0x1000, 0x1FFF}}));
    EXPECT_EQ(other.revokedRanges, (std::vector<range>{{0x4000, 0x4FFF}}));
    // This master does not react to rangeRevoked by letting go, so it still holds the channel, now
    // marked invalid. Its next access would drop it.
    ASSERT_NE(reads.channel, nullptr);
    EXPECT_FALSE(reads.channel->valid) << "a channel revoked whole is no longer valid";
    other.drop();
}

// Deleting the slave takes its channels back through channelRevoked, so the master is not left
// with a pointer into the old slave.
TEST_F(BusSlaveTest, DestroyingTheSlaveRevokesItsChannels)
{
    read32(0x100);
    ASSERT_NE(reads.channel, nullptr);
    delete slave;
    // The fixture's destructor deletes whatever slave points to, so a new one is put there. The
    // masters still refer to the deleted slave and must not make another access.
    slave = new pv::BusSlave("again", nullptr, 0, 3);
    EXPECT_EQ(reads.channel, nullptr);
    EXPECT_EQ(reads.revocations, 1);
}

// The parameter is a width in bytes and is kept as a power of two: 16 becomes 4, 1 becomes 0, and
// the default is 3. A width of 3 bytes is no power of two and is kept as -1.
TEST(BusSlaveFactory, ParametersSetSizeAndWidth)
{
    struct Case {
        std::map<std::string, std::string> params;
        uint64_t size;
        int32_t width;
    };
    const Case cases[] = {
        {{}, 0, 3},
        {{{"size", "0x1000"}}, 0x1000, 3},
        {{{"max_access_width", "16"}}, 0, 4},
        {{{"max_access_width", "1"}}, 0, 0},
        {{{"max_access_width", "3"}}, 0, -1},
    };
    pv::BusSlaveFactory* factory = pv::BusSlave_GetFactory();
    EXPECT_EQ(factory->getTargetInfoCount(), 0u);
    EXPECT_EQ(factory->getTargetInfo(0), nullptr);
    for (const Case& c : cases) {
        kl::Params params;
        for (const auto& p : c.params)
            params.setText(p.first, p.second);
        std::unique_ptr<kl::ComponentBase> made(factory->instantiate("m", nullptr, params));
        auto* slave = dynamic_cast<pv::BusSlave*>(made.get());
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->size(), c.size);
        EXPECT_EQ(slave->maxAccessWidthLog2(), c.width);
        // No context was given, so there is no debug object.
        EXPECT_EQ(slave->debugObject(), nullptr);
    }
    factory->release();
}

// A slave of unsupported width serves as one of 8 bytes: a 16-byte beat is two.
TEST(BusSlaveNarrowing, UnsupportedWidthServesEightBytes)
{
    // -1 is the value the factory stores for a width it cannot express.
    pv::BusSlave slave("s", nullptr, 0, -1);
    DeviceDouble device;
    ASSERT_TRUE(slave.device.connect(&device.port));
    TestMaster<pv::AccessRead> master(slave);
    uint8_t data[16];
    uint8_t response = 0;
    auto record = beat(4, data, 1, &response);
    master.access(0x80, record, pv::TransactionAttributes());
    EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x80, 0x88}));
}

// Pins names, order and fields of the trace sources, since consumers look them up by these texts.
TEST(BusSlaveDebugObject, TraceSourcesInOrderWithTheirFields)
{
    Context context;
    pv::BusSlave slave("board:ram", &context, 0, 3);
    pv::BusSlave::BusSlave_VEXI* vexi = slave.debugObject();
    ASSERT_NE(vexi, nullptr);
    // What a debugger reads of the target.
    eslapi::VEXITargetFeatures_t features{};
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(features.targetName, "PVBusSlave");
    EXPECT_STREQ(features.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
    // The target's name is the part after the colon in board:ram.
    EXPECT_EQ(vexi->getName(), "ram");
    const kl::EventSourceBase* sources[] = {&vexi->uninitializedDataRead, &vexi->unmonitoredExclusiveAccess,
                                            &vexi->atomicSlaveAccess};
    const char* names[] = {"ArchMsg.Warning.uninitialized_data_read", "ArchMsg.Warning.unmonitored_exclusive_access",
                           "ATOMIC_SLAVE_ACCESS"};
    const std::vector<std::string> fields[] = {
        {"PADDR", "WIDTH", "MASK", "MASK2"},
        {"PADDR", "NS", "DIRECTION"},
        {"MASTER", "PADDR", "NS", "OPERATION", "ACCESS_RESULT", "OPERAND_VALUE", "COMPARE_VALUE", "LOAD_VALUE",
         "STORE_VALUE"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(sources[i]->GetName(), names[i]);
        EXPECT_EQ(sources[i]->owner(), &vexi->trace());
        std::vector<std::string> seen;
        for (uint32_t f = 0; f < sources[i]->GetNumFields(); ++f)
            seen.push_back(sources[i]->GetField(f)->GetName());
        EXPECT_EQ(seen, fields[i]);
    }
    // The trace tests for exclusive accesses rely on this value: there 1 stands for a read.
    EXPECT_STREQ(vexi->unmonitoredExclusiveAccess.GetField(2)->LookupEnumElement(1), "read");
    EXPECT_STREQ(vexi->atomicSlaveAccess.GetField(4)->LookupEnumElement(2), "WRITE_FAIL");
}

// Checks which behaviours the slave implements, not just that its ports can be found.
TEST(BusSlavePorts, PublishedByNameAndBound)
{
    pv::BusSlave slave("board:ram", nullptr, 0, 3);
    EXPECT_EQ(slave.findPort("pvbus_s"), &slave.pvbus_s);
    EXPECT_EQ(slave.findPort("device"), &slave.device);
    EXPECT_EQ(slave.findPort("control"), &slave.control);
    EXPECT_EQ(slave.findPort("reset"), &slave.reset);
    EXPECT_FALSE(slave.pvbus_s.doReadAccess.isUnbound());
    EXPECT_FALSE(slave.pvbus_s.doWriteAccess.isUnbound());
    // The slave is the caller of this one. The connected side implements it, so it stays unbound
    // here.
    EXPECT_TRUE(slave.pvbus_s.busMapChanged.isUnbound());
    EXPECT_FALSE(slave.device.revokePrefetch.isUnbound());
    EXPECT_FALSE(slave.control.reset.isUnbound());
    EXPECT_FALSE(slave.reset.setValue.isUnbound());
    // The control port reaches the same behaviours.
    slave.control.setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    slave.control.setFillPattern(0x01020304, 0x05060708);
    // Offset 4 holds the second pattern word, 0x05060708, whose lowest byte comes first.
    EXPECT_EQ(slave.control.getReadStorage(0x4, nullptr)[0], 0x08);
}

struct PlacementCase {
    const char* value;
    bool aborts;
    std::string out;
    std::string err;
};

// Each case runs in a child process, because the setting is taken from the environment and a text
// that cannot be parsed aborts the process. The parent compares output, error text and the way the
// child ended.
TEST(BusSlavePlacement, EnvironmentSettingsAndTheirTexts)
{
    const std::string failure = "Failed to parse environment variable KORROW_BUS_SLAVE_UNALIGNED:-\n    ";
    auto summary = [](int host, int kib, int rest) {
        return "KORROW_BUS_SLAVE_UNALIGNED:-\n    percent_aligned_host_page  = " + std::to_string(host) +
               "\n    percent_aligned_1KiB       = " + std::to_string(kib) +
               "\n    percent_unaligned_1KiB     = " + std::to_string(rest) + "\n";
    };
    // Numbers may be decimal or hex, and blanks are allowed. When only the 1 KiB share is given,
    // host pages take the remainder: 30 leaves 70. When both are given, the rest is unaligned: 16
    // and 5 leave 79. Shares above 100 are reported with a rest of -10 but do not abort, unlike a
    // bad name or number.
    const PlacementCase cases[] = {
        {"percent_aligned_1KiB=30", false, summary(70, 30, 0), ""},
        {"", false, summary(100, 0, 0), ""},
        {" percent_aligned_host_page = 0x10 ,percent_aligned_1KiB=5", false, summary(16, 5, 79), ""},
        {"percent_aligned_host_page=80,percent_aligned_1KiB=30", false, summary(80, 30, -10),
         failure + "percent_aligned_host_page=80,percent_aligned_1KiB=30\nTotal percentages add up to more than 100!" +
             "    percent_aligned_host_page  = 80\n    percent_aligned_1KiB       = 30\n"},
        {"percent_aligned_host_page", true, "", failure + "percent_aligned_host_page\n"},
        {"percent_aligned_1KiB=", true, "", failure + "percent_aligned_1KiB=\n"},
        {"percent_aligned_1kib=3", true, "", failure + "percent_aligned_1kib=3\n"},
        {"percent_aligned_1KiB=3x", true, "", failure + "percent_aligned_1KiB=3x\n"},
    };
    for (const PlacementCase& c : cases) {
        const testsupport::ChildResult result = testsupport::runInChild([&] {
            // Set in the child, so the parent and the other tests keep their own environment.
            setenv("KORROW_BUS_SLAVE_UNALIGNED", c.value, 1);
            pv::BusSlave slave("s", nullptr, 0, 3);
        });
        EXPECT_EQ(result.out, c.out) << c.value;
        EXPECT_EQ(result.err, c.err) << c.value;
        if (c.aborts)
            EXPECT_EQ(result.signal, SIGABRT) << c.value;
        else
            EXPECT_TRUE(result.exited && result.exitStatus == 0) << c.value;
    }
}

// Placement draws: page-aligned, 1 KiB-aligned or anywhere, by the percentages.
TEST(BusSlavePlacement, DrawnPlacementsFollowTheSettings)
{
    const testsupport::ChildResult result = testsupport::runInChild([] {
        // Everything should land on a 1 KiB boundary and nothing on a host page boundary.
        setenv("KORROW_BUS_SLAVE_UNALIGNED", "percent_aligned_host_page=0,percent_aligned_1KiB=100", 1);
        pv::BusSlave one("a", nullptr, 0, 3);
        pv::BusSlave two("b", nullptr, 0, 3);
        for (int i = 0; i < 20; ++i) {
            const uintptr_t a = reinterpret_cast<uintptr_t>(one.allocatePageMemory());
            const uintptr_t b = reinterpret_cast<uintptr_t>(two.allocatePageMemory());
            // Fails the child if an address is off the 1 KiB grid or falls on a 4 KiB boundary.
            // The two slaves must also draw the same offsets, as both start from the same
            // generator state.
            if (a % 1024 != 0 || a % 4096 == 0 || (a % 4096) != (b % 4096))
                std::exit(3);
        }
    });
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;

    pv::BusSlave plain("p", nullptr, 0, 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plain.allocatePageMemory()) % 4096, 0u);
    // No draw was made: the generator still gives its first value.
    pv::BusSlave fresh("f", nullptr, 0, 3);
    // A draw made for one of the four pages would have moved this generator ahead of the new one.
    EXPECT_EQ(plain.drawModulo(0), fresh.drawModulo(0));
}

// Many pages, made out of order too: each keeps its own aligned 4 KiB, none overlaps another.
TEST(BusSlavePlacement, PagesKeepTheirOwnMemory)
{
    pv::BusSlave slave("s", nullptr, 0, 3);
    slave.setAccess(0, 0x400000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    std::vector<uint64_t> order;
    // 7 and 300 have no common factor, so the steps 0, 7, 14 and so on visit all 300 pages once,
    // out of order.
    for (uint64_t page = 0; page < 300; ++page)
        order.push_back((page * 7) % 300 * 0x1000);
    for (uint64_t base : order) {
        uint8_t* host = slave.getWriteStorage(base, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(host) % 4096, 0u);
        // The fill value keeps only the low byte of the page number, so page 256 is filled like
        // page 0. Neighbouring pages still differ.
        std::memset(host, int(base >> 12), 4096);
    }
    for (uint64_t base : order) {
        const uint8_t* host = slave.getReadStorage(base, nullptr);
        // The first and last bytes are checked after all pages were filled, so an overlap with a
        // differently filled page would show at the edges.
        EXPECT_EQ(host[0], uint8_t(base >> 12));
        EXPECT_EQ(host[4095], uint8_t(base >> 12));
    }
}

TEST(BusSlavePlacement, GeneratorDraws)
{
    pv::BusSlave slave("s", nullptr, 0, 3);
    // x1 = (0x1234ABCD330E * 0x5DEECE66D + 11) mod 2^48, x2 likewise from x1.
    const uint64_t m = (uint64_t(1) << 48) - 1;
    // The product may exceed 64 bits. Unsigned arithmetic then wraps, which leaves the low 48 bits
    // kept by the mask correct.
    const uint64_t x1 = (0x1234ABCD330Eull * 0x5DEECE66Dull + 11) & m;
    const uint64_t x2 = (x1 * 0x5DEECE66Dull + 11) & m;
    // One draw takes two steps: bits 17 to 47 of the first state give the low 31 bits, and bit 31
    // of the second state gives the top bit.
    const uint32_t expected = uint32_t((x1 >> 17) & 0x7FFFFFFF) | uint32_t(x2 & 0x80000000u);
    // A modulus of 0 returns the draw unreduced.
    EXPECT_EQ(slave.drawModulo(0), expected);
    slave.reseed(0);
    // Reseeding with 0 clears the upper part of the state and leaves 0x330E in the low 16 bits.
    const uint64_t y1 = (0x330Eull * 0x5DEECE66Dull + 11) & m;
    const uint64_t y2 = (y1 * 0x5DEECE66Dull + 11) & m;
    EXPECT_EQ(slave.drawModulo(100), (uint32_t((y1 >> 17) & 0x7FFFFFFF) | uint32_t(y2 & 0x80000000u)) % 100);
}


// A master that lets go of its channel as soon as any part of it is revoked.
class JumpyMaster : public TestMaster<pv::AccessRead> {
public:
    using TestMaster::TestMaster;
    // Records the range first and then lets go of the channel. This happens while the slave is
    // still walking its channels, so that walk has to cope with an entry that vanishes.
    void rangeRevoked(const range& upstream) override
    {
        TestMaster::rangeRevoked(upstream);
        drop();
    }
};

// Six readers on each of 64 pages make 384 channels, which a single setAccess then revokes.
TEST(BusSlaveRevocation, StormOverManyPagesAndMasters)
{
    pv::BusSlave slave("s", nullptr, 0, 3);
    slave.setAccess(0, 0x100000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    std::vector<std::unique_ptr<JumpyMaster>> masters;
    for (int m = 0; m < 6; ++m) {
        for (uint64_t page = 0; page < 64; ++page) {
            masters.push_back(std::make_unique<JumpyMaster>(slave));
            uint64_t value;
            auto record = beat(3, reinterpret_cast<uint8_t*>(&value));
            record.wantDirectAccess = 1;
            ASSERT_EQ(masters.back()->access(page << 12, record, pv::TransactionAttributes()),
                      Tx_Result(Tx_Result::OK));
        }
    }
    for (uint64_t page = 0; page < 64; ++page)
        EXPECT_EQ(slave.existingPage(page << 12)->readEndPoint().channelCount(), 6u);
    // Every channel lets go inside the walk over its end point's list.
    slave.setAccess(0, 0x100000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    for (const auto& master : masters) {
        EXPECT_EQ(master->channel, nullptr);
        // One call each: a master that has let go must not be told again.
        EXPECT_EQ(master->revokedRanges.size(), 1u);
    }
    for (uint64_t page = 0; page < 64; ++page)
        EXPECT_EQ(slave.existingPage(page << 12)->readEndPoint().channelCount(), 0u);
}

// The channel is revoked and released while its own access is still running in the device.
TEST_F(BusSlaveTest, ChannelRevokedInsideItsOwnAccess)
{
    memory(0, 0x10000);
    // With this setting an exclusive access to memory goes to the device, which gives the test a
    // hook in the middle of the access.
    configure([](pv::slave_config_t& c) { c.slaveHandlesExclusive = true; });
    JumpyMaster jumpy(*slave);
    device.during = [&] { slave->setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT); };
    attributes.flags = pv::attr::kExclusive;
    uint32_t value = 0;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    // The access ends normally although its own channel was given up halfway.
    EXPECT_EQ(jumpy.access(0x2000, record, attributes), Tx_Result(Tx_Result::OK));
    device.during = nullptr;
    EXPECT_EQ(jumpy.channel, nullptr);
    EXPECT_EQ(slave->existingPage(0x2000)->readEndPoint().channelCount(), 0u);
    // A second access through a kept channel, revoked from within, ends the same way.
    slave->setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    // Runs without a hook, so the channel is built and kept for the access below.
    jumpy.access(0x2000, record, attributes);
    ASSERT_NE(jumpy.channel, nullptr);
    device.during = [&] { slave->setAccess(0x2000, 0x3000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT); };
    // The same revocation, now reached through the stored channel instead of a routing request.
    EXPECT_EQ(jumpy.access(0x2004, record, attributes), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(jumpy.channel, nullptr);
    device.during = nullptr;
}

// Direct pointers the device hands out are recorded, so that its revocation reaches the master.
TEST_F(BusSlaveTest, DeviceGrantsAreRevokedThroughThePage)
{
    uint8_t deviceMemory[0x100] = {};
    pv::RevokeTransaction* provider = nullptr;
    pv::TransactionRecord* seen = nullptr;
    // Plays a device that grants a pointer of its own, and keeps the handle that the slave left in
    // the record for later revocation.
    device.during = [&] {
        seen->directReadPointer = deviceMemory;
        seen->directWindow = range{0x1100, 0x11FF};
        provider = seen->directProvider;
    };
    uint32_t value = 0;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    record.wantDirectAccess = 1;
    // Set after the hook was written; the hook captures the variable by reference and reads it
    // when it runs.
    seen = &record;
    EXPECT_EQ(reads.access(0x1104, record, attributes), Tx_Result(Tx_Result::OK));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(record.directReadPointer, deviceMemory);
    // The granted window is 0x100 bytes long, so the page is split into blocks of 256 bytes and
    // block 1 is exactly 0x1100 to 0x11FF.
    EXPECT_EQ(slave->existingPage(0x1000)->granule(), 8u);
    EXPECT_NE(slave->existingPage(0x1000)->block(1).attributes & pv::MemoryPage::kReadGranted, 0);
    device.port.revokePrefetch(provider, range{0x1180, 0x1183});
    // The master is told the range the device named, not the whole block around it.
    EXPECT_EQ(reads.revokedRanges, (std::vector<range>{{0x1180, 0x1183}}));
    device.port.revokePrefetch(provider, range{0x1000, 0x10FF});
    EXPECT_EQ(reads.revokedRanges.size(), 1u) << "nothing was granted there";
}

TEST(BusSlaveNarrowing, WritesNarrowToTheSlaveWidth)
{
    // A width of 1 means 2 bytes, so the 8-byte beat is written in four parts.
    pv::BusSlave slave("narrow", nullptr, 0, 1);
    slave.setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    TestMaster<pv::AccessWrite> writes(slave);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t data[8];
    std::memcpy(data, bytes, 8);
    uint8_t response = 0;
    auto record = beat(3, data, 1, &response);
    EXPECT_EQ(writes.access(0x20, record, pv::TransactionAttributes()), Tx_Result(Tx_Result::OK));
    EXPECT_EQ(response, 1);
    // A beat served in parts is not counted here, so the outcome has to be taken from the result
    // or the response.
    EXPECT_EQ(record.beatsDone, 0u);
    EXPECT_EQ(std::memcmp(slave.getReadStorage(0x20, nullptr), bytes, 8), 0);
}

// Beat-size codes without data move nothing, whatever the region or the slave's width.
TEST(BusSlaveBadInput, WidthsWithoutDataMoveNothing)
{
    // 4 is the code for 16 bytes, so 5 is the first one past it. 40 and 63 exceed the bits of a
    // 32-bit integer, where a shift would be undefined.
    for (int32_t width : {5, 40, 63}) {
        for (uint32_t beats : {1u, 2u}) {
            pv::BusSlave slave("s", nullptr, 0, 2);
            slave.setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
            // A one-byte range forces single-byte blocks, so the path that splits accesses is
            // tried as well.
            slave.provideReadStorage(0x801, 0x802, nullptr);
            TestMaster<pv::AccessRead> reads(slave);
            TestMaster<pv::AccessWrite> writes(slave);
            uint8_t data[16];
            std::memset(data, 0x6B, sizeof data);
            uint8_t responses[2] = {};
            auto read = beat(width, data, beats, responses);
            reads.access(0x7F0, read, pv::TransactionAttributes());
            auto write = beat(width, data, beats, responses);
            writes.access(0x7F0, write, pv::TransactionAttributes());
            // Neither the caller's buffer nor the slave's memory may change: the mark stays and
            // the page still reads 0.
            EXPECT_EQ(data[0], 0x6B) << width;
            EXPECT_EQ(slave.getReadStorage(0x7F0, nullptr)[0], 0) << width;
        }
    }
}


class SchedulerContext : public kl::SimulationContext {
public:
    // Publishes a component registry in which the scheduler is found by name. The slave needs that
    // scheduler to turn latencies given in seconds into ticks.
    SchedulerContext() : interfaces("context", true), components(&interfaces)
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces, &components);
        components.registerComponent("scheduler", &scheduler);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces; }

    // One tick is a picosecond, so 2e-9 seconds become 2000 ticks.
    testsupport::PeriodScheduler scheduler{1e-12};
    eslapi::CAInterfaceRegistry interfaces;
    kl::SimpleComponentRegistry components;
};

TEST(BusSlaveLatency, StorageLatenciesInTicksPerByte)
{
    // Clears the scheduler remembered from earlier use, so the one in this context is looked up.
    // The call at the end keeps later tests from using it after it is gone.
    kl::forgetComponentTickScheduler();
    SchedulerContext context;
    pv::BusSlave slave("s", &context, 0, 3);
    slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    std::vector<uint8_t> storage(0x1000);
    slave.provideReadWriteStorageEx(0x1000, 0x2000, storage.data(), 2e-9, 3e-9);
    const pv::StorageRecord& run = slave.storageMap().at(0x1000);
    EXPECT_EQ(run.readLatency, 2000u);
    EXPECT_EQ(run.writeLatency, 3000u);
    slave.provideReadStorageEx(0x4000, 0x5000, storage.data(), 1e-9);
    EXPECT_EQ(slave.storageMap().at(0x4000).readLatency, 1000u);
    // Storage provided for reading has no write latency.
    EXPECT_EQ(slave.storageMap().at(0x4000).writeLatency, 0u);

    TestMaster<pv::AccessRead> reads(slave);
    TestMaster<pv::AccessWrite> writes(slave);
    uint32_t value = 0;
    auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
    record.wantDirectAccess = 1;
    reads.access(0x1010, record, pv::TransactionAttributes());
    // The time of an access is the latency per byte times the bytes moved, so 4 times 2000 ticks
    // here. The times given with a direct pointer stay per byte.
    EXPECT_EQ(record.timeDownstream, 4 * 2000u);
    EXPECT_EQ(record.directReadTime, 2000u);
    EXPECT_EQ(record.directWriteTime, 3000u);
    auto burst = beat(2, reinterpret_cast<uint8_t*>(&value), 1);
    writes.access(0x1010, burst, pv::TransactionAttributes());
    EXPECT_EQ(burst.timeDownstream, 4 * 3000u);
    kl::forgetComponentTickScheduler();
}

// Repeated reads keep following the storage runs: a later change over the same page, and a
// read in a neighbouring run, see their own latencies and bytes.
TEST(BusSlaveLatency, RepeatedReadsFollowStorageChanges)
{
    kl::forgetComponentTickScheduler();
    SchedulerContext context;
    pv::BusSlave slave("s", &context, 0, 3);
    slave.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    std::vector<uint8_t> first(0x1000, 0x11);
    std::vector<uint8_t> second(0x1000, 0x22);
    // Two neighbouring pages with different bytes and latencies, so a mix-up of the runs would
    // show in both.
    slave.provideReadWriteStorageEx(0x1000, 0x2000, first.data(), 2e-9, 3e-9);
    slave.provideReadWriteStorageEx(0x2000, 0x3000, second.data(), 5e-9, 6e-9);

    TestMaster<pv::AccessRead> reads(slave);
    struct Step {
        uint64_t address;
        uint32_t value;
        uint64_t latency;
    };
    // Checks data and timing of the same read, so a run remembered from an earlier read cannot
    // give the right bytes with the wrong latency.
    auto readAt = [&](const Step& step) {
        uint32_t value = 0;
        auto record = beat(2, reinterpret_cast<uint8_t*>(&value));
        reads.access(step.address, record, pv::TransactionAttributes());
        EXPECT_EQ(value, step.value) << std::hex << step.address;
        EXPECT_EQ(record.timeDownstream, 4 * step.latency) << std::hex << step.address;
        EXPECT_EQ(record.directReadTime, step.latency) << std::hex << step.address;
    };
    // Reads one run twice, moves to the other and comes back, so a remembered run has to be both
    // reused and replaced.
    for (const Step& step : {Step{0x1010, 0x11111111u, 2000}, Step{0x1020, 0x11111111u, 2000},
                             Step{0x2010, 0x22222222u, 5000}, Step{0x1010, 0x11111111u, 2000}})
        readAt(step);

    slave.provideReadWriteStorageEx(0x1000, 0x2000, second.data(), 7e-9, 8e-9);
    readAt({0x1010, 0x22222222u, 7000});
    // Replaces the reading side alone, and the next read has to follow it in both bytes and
    // latency.
    slave.provideReadStorageEx(0x1000, 0x2000, first.data(), 1e-9);
    readAt({0x1010, 0x11111111u, 1000});
    // A new run inside the one read last.
    slave.provideReadWriteStorageEx(0x1800, 0x2000, second.data(), 9e-9, 9e-9);
    readAt({0x1810, 0x22222222u, 9000});
    // The lower half of the page keeps the run set before, with its latency of 1000.
    readAt({0x1010, 0x11111111u, 1000});
    kl::forgetComponentTickScheduler();
}

} // namespace
