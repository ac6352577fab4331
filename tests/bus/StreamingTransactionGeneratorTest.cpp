/*
 * Follows a streaming generator as it splits an address window into regions and hands out blocks,
 * by host pointer where the slave grants one and by copy where it does not. The fixture puts a
 * route counter, a decoder and a RAM with a device behind the master, so a test can see whether a
 * block caused a new route or a device read. Tests set a window, seek, and then ask for blocks;
 * the result says whether the bytes may be new to the caller. Two tests use a scripted end point
 * for unusual grants and routes. The write-snooper scenario runs in a process of its own.
 */
#include "bus/StreamingTransactionGenerator.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostPageMapping.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/MasterTestBench.h"
#include "tests/bus/ProcessScenario.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using mastertest::WiredMaster;
using pv::Tx_Result;

constexpr uint64_t kBase = 0x8000'0000;
constexpr uint64_t kSize = 0x10000;

// Counts the routes that leave the master on their way to the decoder.
class RouteCounter {
public:
    // Requests travel from in to out, and map changes travel back from out to in. Without the last
    // binding the master would not hear of a changed map and could keep using routes that no
    // longer hold. The bindings store this, so the object must stay where it was built.
    RouteCounter()
    {
        kl::bindMemberBehaviour<&RouteCounter::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&RouteCounter::doWrite>(in.doWriteAccess, this);
        kl::bindMemberBehaviour<&RouteCounter::changed>(out.busMapChanged, this);
    }
    // Just the read routes are counted, because the streams under test fetch by reading.
    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        ++routes;
        return out.doReadAccess(request);
    }
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request) { return out.doWriteAccess(request); }
    void changed(uint64_t base, uint64_t size) { in.busMapChanged(base, size); }

    pv::Bus in;
    pv::Bus out;
    int routes = 0;
};

// Answers each device read with the number of reads so far.
class CountingDevice {
public:
    // The values show both the order and the number of reads: a 4-byte block takes four reads and
    // holds 1, 2, 3, 4 on a fresh device.
    CountingDevice() { kl::bindMemberBehaviour<&CountingDevice::read>(port.read, this); }
    Tx_Result read(pv::ReadTransaction access) { return access.setData8(uint8_t(++reads)); }
    pv::Device port;
    int reads = 0;
};

// master -> counter -> decoder -> RAM at [kBase, kBase + kSize), every byte its offset's low byte.
class StreamingTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // The map is joined to the decoder before mapRange is called, and the window it returns puts
    // RAM offset 0 at kBase. The whole RAM starts as memory; tests turn a page into a device later
    // with setAccess.
    StreamingTest()
    {
        EXPECT_TRUE(map.connect(&decoder.controlPortRange()));
        EXPECT_TRUE(counter.out.connect(&decoder.slavePort()));
        auto* window = static_cast<pv::Bus*>(map.mapRange(kBase, kBase + kSize - 1, 0, kSize - 1));
        EXPECT_TRUE(window->connect(&ram.pvbus_s));
        EXPECT_TRUE(ram.device.connect(&device.port));
        ram.setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        for (uint64_t offset = 0; offset < kSize; offset += 0x1000) {
            uint64_t limit = 0;
            uint8_t* bytes = ram.getWriteStorage(offset, &limit);
            // The page number is added to the low byte of the offset. Without it the pages would
            // hold the same bytes, and a block from the wrong page would go unnoticed.
            for (uint64_t i = 0; i < 0x1000; ++i)
                bytes[i] = uint8_t(offset + i + (offset >> 12));
        }
        impl = static_cast<pv::StreamingTransactionGeneratorImpl*>(stream);
    }

    // Mirrors the fill in the constructor. For kBase + 0x100F the offset is 0x100F and the page
    // number 1, so the byte is the low one of 0x1010, 0x10.
    static uint8_t expected(uint64_t address)
    {
        const uint64_t offset = address - kBase;
        return uint8_t(offset + (offset >> 12));
    }

    struct Block {
        bool result;
        const uint8_t* pointer;
        uint32_t length;
    };
    // When there is nothing to read, the generator answers with false, a null pointer and length
    // 0. Tests therefore check the length before they look at the bytes.
    Block next(uint32_t length)
    {
        Block block{false, nullptr, length};
        block.result = stream->nextBlock(block.pointer, block.length);
        return block;
    }

    CountingDevice device;
    pv::BusSlave ram{"board:ram", nullptr, kSize, 3};
    pv::BusDecoder decoder{"board:bus", nullptr};
    pv::AddressMapControl map;
    // The master is built on the counter's port and the stream is made by the master, so these
    // members must stay in this order.
    RouteCounter counter;
    WiredMaster wired{counter.in};
    pv::StreamingTransactionGenerator* stream = wired.control.createStreamingTransactionGenerator();
    pv::StreamingTransactionGeneratorImpl* impl = nullptr;
};

TEST_F(StreamingTest, ASeekOutsideTheWindowLeavesNothingToRead)
{
    stream->setWindow(kBase + 0x1000, 0x2000);
    // The window runs from kBase + 0x1000 to kBase + 0x2FFF, so the first two addresses are its
    // nearest neighbours on either side.
    for (uint64_t address : {kBase + 0xFFF, kBase + 0x3000, uint64_t(0)}) {
        stream->seek(address);
        const Block block = next(16);
        EXPECT_FALSE(block.result);
        EXPECT_EQ(block.pointer, nullptr);
        EXPECT_EQ(block.length, 0u);
    }
    // A window of size 0, or one whose end overflows, is empty.
    for (uint64_t size : {uint64_t(0), ~uint64_t(0)}) {
        // With ~0 as the size, kBase + size - 1 wraps round to 0x7FFFFFFE, which is below the
        // base.
        stream->setWindow(kBase, size);
        EXPECT_TRUE(impl->window().empty());
        stream->seek(kBase);
        EXPECT_EQ(next(4).length, 0u);
        EXPECT_EQ(impl->regionCount(), 0u);
    }
}

TEST_F(StreamingTest, TheSameWindowKeepsItsRegions)
{
    stream->setWindow(kBase, 0x3000);
    stream->seek(kBase + 0x1800);
    ASSERT_EQ(next(8).length, 8u);
    // The whole window's region was narrowed to the page it maps.
    const size_t regions = impl->regionCount();
    EXPECT_EQ(regions, 1u);
    pv::PrefetchRegion* current = impl->currentRegion();
    EXPECT_EQ(current->low(), kBase + 0x1000);
    // Repeating the same base and size keeps the regions and the current one, so it costs no new
    // fetch. The smaller size below counts as another window and drops them.
    stream->setWindow(kBase, 0x3000);
    EXPECT_EQ(impl->regionCount(), regions);
    EXPECT_EQ(impl->currentRegion(), current);
    stream->setWindow(kBase, 0x2000);
    EXPECT_EQ(impl->regionCount(), 0u);
    EXPECT_EQ(impl->currentRegion(), nullptr);
}

TEST_F(StreamingTest, ABlockEndsAtThePageEndAndTheNextRegionFollows)
{
    stream->setWindow(kBase, 0x3000);
    stream->seek(kBase + 0xFF8);
    // Eight bytes are left in the page, so 16 wanted become 8. The position then stands on the
    // next page, whose region is current before the next call asks for it.
    Block block = next(16);
    EXPECT_TRUE(block.result);
    ASSERT_EQ(block.length, 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(block.pointer[i], expected(kBase + 0xFF8 + i));
    EXPECT_EQ(impl->position(), kBase + 0x1000);
    ASSERT_NE(impl->currentRegion(), nullptr);
    EXPECT_EQ(impl->currentRegion()->low(), kBase + 0x1000);

    block = next(16);
    EXPECT_TRUE(block.result);
    ASSERT_EQ(block.length, 16u);
    EXPECT_EQ(block.pointer[0], expected(kBase + 0x1000));
    EXPECT_EQ(block.pointer[15], expected(kBase + 0x100F));
    // A directly mapped region is one page at its host page.
    EXPECT_TRUE(impl->currentRegion()->holdsDirectPointer());
    EXPECT_EQ(impl->currentRegion()->high(), kBase + 0x1FFF);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(impl->currentRegion()->data()) & 0xFFF, 0u);
}

TEST_F(StreamingTest, RegionsCoverTheWindowInOrderAfterSeeksBackAndForth)
{
    // The window starts inside a page, so its first region begins at kBase + 0x100 and is shorter
    // than a page.
    stream->setWindow(kBase + 0x100, 0x5000);
    stream->seek(kBase + 0x3010);
    ASSERT_EQ(next(4).length, 4u);
    stream->seek(kBase + 0x180);
    ASSERT_EQ(next(4).length, 4u);
    stream->seek(kBase + 0x2000);
    ASSERT_EQ(next(4).length, 4u);
    // Ascending, apart and inside the window; the walks filled the gaps they crossed.
    const uint64_t lows[] = {kBase + 0x100, kBase + 0x2000, kBase + 0x3000};
    const uint64_t highs[] = {kBase + 0xFFF, kBase + 0x2FFF, kBase + 0x3FFF};
    size_t i = 0;
    // The page at kBase + 0x1000 is still missing from the list, as no seek has asked for it. The
    // check on i keeps the loop inside the two arrays if the list is longer than expected.
    for (pv::PrefetchRegion* r = impl->firstRegion(); r != nullptr; r = r->next, ++i) {
        ASSERT_LT(i, 3u);
        EXPECT_EQ(r->low(), lows[i]);
        EXPECT_EQ(r->high(), highs[i]);
    }
    EXPECT_EQ(i, 3u);
    // Stepping off a region whose successor does not follow fills the gap.
    stream->seek(kBase + 0xFFC);
    EXPECT_EQ(next(16).length, 4u);
    EXPECT_EQ(impl->currentRegion()->low(), kBase + 0x1000);
    EXPECT_EQ(impl->currentRegion()->high(), kBase + 0x1FFF);
    EXPECT_EQ(impl->regionCount(), 4u);
}

TEST_F(StreamingTest, AnUnchangedDirectPointerIsReusedWithoutABusAccess)
{
    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase);
    // Taking the entire page moves the position out of the region, so the seek below has to find
    // the region again.
    Block block = next(0x1000);
    EXPECT_TRUE(block.result);
    const int routes = counter.routes;
    // The position left the region: seeking back finds the pointer kept and nothing new.
    stream->seek(kBase + 0x40);
    block = next(64);
    EXPECT_FALSE(block.result);
    EXPECT_EQ(block.length, 64u);
    EXPECT_EQ(block.pointer[0], expected(kBase + 0x40));
    // Further blocks of the same run stay as new as the first one was.
    EXPECT_FALSE(next(64).result);
    EXPECT_EQ(counter.routes, routes);
}

TEST_F(StreamingTest, ADeviceIsReadAgainOnEveryBlock)
{
    ram.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
    stream->setWindow(kBase, 0x3000);
    for (int round = 1; round <= 3; ++round) {
        stream->seek(kBase + 0x1010);
        // Nothing read from a device is kept for the next block: round 2 yields 5 to 8, which is 4
        // * 2 - 3 to 4 * 2.
        const Block block = next(4);
        EXPECT_TRUE(block.result);
        ASSERT_EQ(block.length, 4u);
        EXPECT_FALSE(impl->currentRegion()->holdsDirectPointer());
        // One read per byte, counted on.
        EXPECT_EQ(block.pointer[0], uint8_t(4 * round - 3));
        EXPECT_EQ(block.pointer[3], uint8_t(4 * round));
    }
    // Three rounds of four bytes: just the bytes of the block are read, not the page around them.
    EXPECT_EQ(device.reads, 12);
    // The copy stops at the page end even when more is asked for.
    stream->seek(kBase + 0x1FFE);
    EXPECT_EQ(next(16).length, 2u);
}

TEST_F(StreamingTest, IgnoringWritesWithTheSnooperOffMakesEveryDirectBlockNew)
{
    stream->setIgnoreWrites(true);
    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase);
    ASSERT_TRUE(next(0x1000).result);
    const int routes = counter.routes;
    stream->seek(kBase + 8);
    // Nothing watches for writes here, so the region can't tell whether the bytes have changed and
    // reports them as new. The pointer is still reused, as the unchanged route count shows.
    const Block block = next(8);
    EXPECT_TRUE(block.result);
    EXPECT_EQ(block.pointer[0], expected(kBase + 8));
    EXPECT_EQ(counter.routes, routes);
    // With no watch in place the query answers changed, the answer that can't hide a write.
    EXPECT_TRUE(impl->currentRegion()->writeQuery().changed());
}

TEST_F(StreamingTest, ChangingTheSlavesAccessDropsThePointerAndTheNextBlockFetchesAgain)
{
    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase + 0x1000);
    ASSERT_TRUE(next(4).result);
    pv::PrefetchRegion* region = impl->currentRegion();
    ASSERT_TRUE(region->holdsDirectPointer());
    ram.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
    // The pointer is gone before the generator is asked for anything: the change reaches the
    // region during setAccess itself.
    EXPECT_FALSE(region->holdsDirectPointer());
    stream->seek(kBase + 0x1000);
    const Block block = next(4);
    EXPECT_TRUE(block.result);
    // This is the first value the device gives out, not the RAM byte that the block showed before.
    EXPECT_EQ(block.pointer[0], 1);
    EXPECT_EQ(device.reads, 4);
}

TEST_F(StreamingTest, AttributesAndIgnoreWritesDropTheRegionsAndTravelWithTheFetch)
{
    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase);
    ASSERT_EQ(next(4).length, 4u);
    pv::TransactionAttributes attributes;
    attributes.masterId = 7;
    // Regions fetched with other attributes are not reused, since a slave may answer differently
    // by attributes. The next fetch builds a channel that carries the new ones.
    stream->setAttributes(attributes);
    EXPECT_EQ(impl->regionCount(), 0u);
    stream->seek(kBase);
    ASSERT_EQ(next(4).length, 4u);
    ASSERT_NE(impl->currentRegion()->channel(), nullptr);
    EXPECT_EQ(impl->currentRegion()->channel()->attributes.masterId, 7u);
    // The switch has not been set to true in this test, and the call drops the regions all the
    // same.
    stream->setIgnoreWrites(false);
    EXPECT_EQ(impl->regionCount(), 0u);
    stream->setTimeDownstream(42);
    EXPECT_EQ(stream->getTimeDownstream(), 42u);
}

TEST_F(StreamingTest, APlatformGrantPointsIntoTheRegionsPage)
{
    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase + 0x1004);
    ASSERT_EQ(next(4).length, 4u);
    pv::PrefetchRegion* region = impl->currentRegion();
    // Takes a bus address and a length and returns the host address inside the region's page. The
    // byte expected there is 0x10 plus page number 1, 0x11.
    uint8_t* pointer = region->getPlatformDMI(region->low() + 0x10, 0x10);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(*pointer, expected(region->low() + 0x10));
    // The note names four bytes, but the region holds one pointer for its page and gives it up
    // whole.
    region->dmiNotify(region->low(), 4);
    EXPECT_FALSE(region->holdsDirectPointer());
}

TEST_F(StreamingTest, EveryBlockOfAPageAnswersLikeTheFirstOneAfterTheSeek)
{
    // Per watch mode: whether blocks are new on a freshly fetched page and on the page read again after it was
    // left.
    struct Case {
        bool ignoreWrites;
        bool fresh;
        bool again;
    };
    // While writes are watched, the first pass over a page is new and the second is not. While
    // they are ignored, both passes are new.
    for (const Case& c : {Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(c.ignoreWrites ? "ignoring writes" : "watching writes");
        stream->setIgnoreWrites(c.ignoreWrites);
        stream->setWindow(kBase, 0x3000);
        // The first pass ends at kBase + 0x2000, outside the page, so the second seek enters the
        // page again with its pointer already held.
        for (const bool expectedResult : {c.fresh, c.again}) {
            stream->seek(kBase + 0x1000);
            const uint8_t* previous = nullptr;
            for (uint64_t offset = 0; offset < 0x1000; offset += 64) {
                const Block block = next(64);
                EXPECT_EQ(block.result, expectedResult) << offset;
                ASSERT_EQ(block.length, 64u);
                EXPECT_EQ(block.pointer[0], expected(kBase + 0x1000 + offset));
                EXPECT_EQ(block.pointer[63], expected(kBase + 0x1000 + offset + 63));
                if (previous != nullptr) {
                    // The blocks of a page lie next to each other in host memory, because they all
                    // come from the one granted pointer.
                    EXPECT_EQ(block.pointer, previous + 64);
                }
                previous = block.pointer;
            }
            EXPECT_EQ(impl->position(), kBase + 0x2000);
        }
        // Another window size drops the regions, so the next case starts with a page that has not
        // been fetched.
        stream->setWindow(kBase, 0x2000);
    }
}

TEST_F(StreamingTest, ANoteToTheRegionBetweenTwoBlocksOfAPageMakesTheNextBlockFetchAgain)
{
    struct Case {
        const char* name;
        void (*note)(pv::PrefetchRegion* region, pv::BusSlave& ram);
    };
    const Case cases[] = {
        {"FastRAM write note", [](pv::PrefetchRegion* region, pv::BusSlave&) { region->dmiNotify(region->low(), 4); }},
        {"route revoked", [](pv::PrefetchRegion* region, pv::BusSlave&) { region->channel()->revoke(nullptr); }},
        // Last: the page becomes a device.
        {"slave access changed",
         [](pv::PrefetchRegion*, pv::BusSlave& ram) {
             ram.setAccess(0x1000, 0x2000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_DEVICE);
         }},
    };
    stream->setWindow(kBase, 0x3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the page and coming back leads to a state where blocks are not new. A true
        // result after the note can then come from the note alone.
        stream->seek(kBase + 0x1000);
        ASSERT_EQ(next(0x1000).length, 0x1000u);
        // Left and sought again: the pointer is kept and its blocks are not new.
        stream->seek(kBase + 0x1000);
        ASSERT_FALSE(next(64).result);
        ASSERT_FALSE(next(64).result);
        pv::PrefetchRegion* region = impl->currentRegion();
        ASSERT_TRUE(region->holdsDirectPointer());
        c.note(region, ram);
        EXPECT_FALSE(region->holdsDirectPointer());
        const Block block = next(64);
        EXPECT_TRUE(block.result);
        ASSERT_EQ(block.length, 64u);
        // Two blocks of 64 bytes before the note and one after it make 0x1000 + 3 * 0x40 = 0x10C0,
        // so dropping the pointer doesn't move the position.
        EXPECT_EQ(impl->position(), kBase + 0x10C0);
        // After the first two notes the page is still RAM and a pointer can be granted again.
        // After the last one it is a device, which offers none.
        if (region->holdsDirectPointer()) {
            EXPECT_EQ(block.pointer, region->data() + 0x80);
            EXPECT_EQ(block.pointer[0], expected(kBase + 0x1080));
        } else {
            // Read by copy from the device, one read per byte.
            EXPECT_EQ(block.pointer[0], 1);
            EXPECT_EQ(block.pointer[63], 64);
        }
    }
    EXPECT_EQ(device.reads, 64);
}

TEST_F(StreamingTest, AWindowEndingInsideAPageEndsTheStreamThere)
{
    stream->setWindow(kBase + 0x1000, 0x100);
    stream->seek(kBase + 0x1000);
    // Four blocks of 64 bytes fill the window of 0x100. The page goes on behind it, but the stream
    // must not.
    for (uint64_t offset = 0; offset < 0x100; offset += 64) {
        const Block block = next(64);
        ASSERT_EQ(block.length, 64u) << offset;
        EXPECT_EQ(block.pointer[0], expected(kBase + 0x1000 + offset));
    }
    const Block end = next(64);
    EXPECT_FALSE(end.result);
    EXPECT_EQ(end.pointer, nullptr);
    EXPECT_EQ(end.length, 0u);
    EXPECT_EQ(impl->currentRegion(), nullptr);
}

// An end point that grants a page other than the one asked for leaves the position uncovered: no block, ever.
TEST(StreamingGrants, AGrantAwayFromThePositionDeliversNothing)
{
    // Static, so the lambda can use it without a capture, and aligned, because the granted pointer
    // stands for a whole page.
    alignas(4096) static uint8_t page[4096];
    mastertest::EndSlave slave;
    slave.readEnd.onRecord = [](pv::TransactionRecord& record) {
        if (record.wantDirectAccess) {
            record.directReadPointer = page;
            record.directWindow = pv::range{0x12000, 0x12FFF};
        }
    };
    WiredMaster wired(slave.in);
    pv::StreamingTransactionGenerator* stream = wired.control.createStreamingTransactionGenerator();
    stream->setWindow(0x10000, 0x4000);
    stream->seek(0x11000);
    // The second attempt shows that the grant kept from the first one is not taken for the
    // position either.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Starts as a valid pointer, so null afterwards shows that nextBlock cleared it.
        const uint8_t* pointer = page;
        uint32_t length = 16;
        stream->nextBlock(pointer, length);
        EXPECT_EQ(pointer, nullptr) << attempt;
        EXPECT_EQ(length, 0u) << attempt;
    }
    // The granted page itself streams from the grant already held.
    stream->seek(0x12010);
    const uint8_t* pointer = nullptr;
    uint32_t length = 16;
    // The pointer was held before this seek and nothing has changed since, so the block is not
    // new.
    EXPECT_FALSE(stream->nextBlock(pointer, length));
    EXPECT_EQ(pointer, page + 0x10);
    EXPECT_EQ(length, 16u);
}

// A route narrower than its region's page is not used for the rest of the page.
TEST(StreamingGrants, AFetchOutsideTheRegionsRouteBuildsANewOne)
{
    mastertest::EndSlave slave;
    // Every half page appears at address 0 downstream.
    slave.narrow = [](uint64_t address) {
        const uint64_t half = address & ~uint64_t(0x7FF);
        return pv::RangeRestriction{half, half + 0x7FF, 0};
    };
    WiredMaster wired(slave.in);
    auto* stream =
        static_cast<pv::StreamingTransactionGeneratorImpl*>(wired.control.createStreamingTransactionGenerator());
    stream->setWindow(0x10000, 0x4000);
    stream->seek(0x10000);
    const uint8_t* pointer = nullptr;
    uint32_t length = 4;
    ASSERT_TRUE(stream->nextBlock(pointer, length));
    // Read by copy: the region is the page, its route the lower half.
    pv::PrefetchRegion* region = stream->currentRegion();
    ASSERT_EQ(region->high(), 0x10FFFu);
    ASSERT_EQ(slave.routes, 1);
    // The address lies in the same region but past the end of its route, so a second route has to
    // be built.
    stream->seek(0x10808);
    ASSERT_EQ(stream->currentRegion(), region);
    length = 4;
    ASSERT_TRUE(stream->nextBlock(pointer, length));
    EXPECT_EQ(slave.routes, 2);
    ASSERT_FALSE(slave.readEnd.seen.empty());
    EXPECT_EQ(slave.readEnd.seen.back().address, 0x8u);
}

PROCESS_SCENARIO(StreamingScenario, SnoopedWritesMarkTheBlockNew)
{
    bustest::BusMapFixture maps;
    CountingDevice device;
    pv::BusSlave ram{"board:ram", nullptr, kSize, 3};
    pv::BusDecoder decoder{"board:bus", nullptr};
    pv::AddressMapControl map;
    ASSERT_TRUE(map.connect(&decoder.controlPortRange()));
    ASSERT_TRUE(static_cast<pv::Bus*>(map.mapRange(kBase, kBase + kSize - 1, 0, kSize - 1))->connect(&ram.pvbus_s));
    ram.setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    WiredMaster wired{decoder.slavePort()};
    pv::StreamingTransactionGenerator* stream = wired.control.createStreamingTransactionGenerator();
    pv::TransactionGenerator* writer = wired.plain();
    auto* impl = static_cast<pv::StreamingTransactionGeneratorImpl*>(stream);
    // The page gets memory of its own before it is streamed: a first write would replace the shared fill.
    uint32_t value = 0x11111111;
    ASSERT_TRUE(writer->write32(kBase + 0x20, &value));

    stream->setWindow(kBase, 0x2000);
    stream->seek(kBase);
    const uint8_t* pointer = nullptr;
    uint32_t length = 0x1000;
    ASSERT_TRUE(stream->nextBlock(pointer, length));
    // The stream has taken the whole page and moved on, so the region is found as the first in the
    // list and not as the current one.
    pv::PrefetchRegion* region = impl->firstRegion();
    ASSERT_TRUE(region->holdsDirectPointer());
    EXPECT_FALSE(region->writeQuery().changed());
    // The watch shows in the host page's protection: while it is in place, the page can't be
    // written directly.
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(region->data(), 0x1000));

    // Seeking back: unchanged, nothing new.
    stream->seek(kBase + 0x20);
    length = 4;
    EXPECT_FALSE(stream->nextBlock(pointer, length));

    // Another master writes the page: the next block is new, the pointer kept and the page watched again.
    value = 0xA5A5A5A5;
    // Leaves the page first, so this part covers a write that comes while the position is
    // elsewhere.
    stream->seek(kBase + 0x1000);
    ASSERT_TRUE(writer->write32(kBase + 0x20, &value));
    EXPECT_TRUE(region->writeQuery().changed());
    stream->seek(kBase + 0x20);
    length = 4;
    const uint8_t* before = region->data();
    EXPECT_TRUE(stream->nextBlock(pointer, length));
    EXPECT_EQ(region->data(), before);
    uint32_t seen = 0;
    std::memcpy(&seen, pointer, 4);
    EXPECT_EQ(seen, value);
    // The fetch has set up the watch again. Without it the later write at 0xD0 would go unnoticed.
    EXPECT_FALSE(region->writeQuery().changed());
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(region->data(), 0x1000));

    // A write between two blocks of the page, with no seek in between: the next block is new and shows it.
    length = 0x1000;
    EXPECT_TRUE(stream->nextBlock(pointer, length));
    stream->seek(kBase + 0x40);
    // Two blocks from 0x40 bring the position to 0xC0, so the write at 0xD0 falls 0x10 bytes into
    // the third.
    for (int i = 0; i < 2; ++i) {
        length = 64;
        EXPECT_FALSE(stream->nextBlock(pointer, length)) << i;
    }
    value = 0x5A5A5A5A;
    ASSERT_TRUE(writer->write32(kBase + 0xD0, &value));
    length = 64;
    EXPECT_TRUE(stream->nextBlock(pointer, length));
    ASSERT_EQ(length, 64u);
    EXPECT_EQ(pointer, region->data() + 0xC0);
    std::memcpy(&seen, pointer + 0x10, 4);
    EXPECT_EQ(seen, value);
    // The rest of the page stays new to the caller.
    length = 64;
    EXPECT_TRUE(stream->nextBlock(pointer, length));
}

// The environment switches the snooper on for a whole process, so the scenario gets one of its
// own. The fixture's tests above count on it being off.
TEST(StreamingWithSnooper, AWriteToAWatchedPageMakesTheNextBlockNew)
{
    const auto result = processscenario::run("StreamingScenario", "SnoopedWritesMarkTheBlockNew",
                                             {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"});
    EXPECT_TRUE(processscenario::passed(result)) << result.out << result.err;
}

} // namespace
