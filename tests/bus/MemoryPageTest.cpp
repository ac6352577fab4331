/*
 * Tests MemoryPage on its own, with the fixture playing the slave around it. A test edits the
 * storage and access maps, calls makePage to build a page from them, then drives it through
 * grants, beats, atomics or revocations. Results show up in the page's blocks, in the transaction
 * record, in the host arrays and in two end points that log revoked spans. take() empties such a
 * log, so an expectation covers what happened since the previous take. The owner's fill page uses
 * up allocations[0], so the first private memory a tested page asks for is allocations[1].
 */
#include "bus/MemoryPage.h"

#include "bus/AlignedPages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using pv::MemoryPage;
using Span = std::pair<uint64_t, uint64_t>;

constexpr uint64_t kBase = 0x3000;

struct Warning {
    uint64_t offset;
    unsigned widthBits;
    uint32_t mask;
    bool operator==(const Warning& o) const { return offset == o.offset && widthBits == o.widthBits && mask == o.mask; }
};

// The slave side of a page: page memory that starts out as garbage, a fill
// page whose byte i is 0xF0 | (i & 0xF), and recorded warnings.
class TestOwner : public pv::MemoryPageOwner {
public:
    // Asking the fill page for write storage makes it call allocatePageMemory on this owner, which
    // works in the constructor body because all members exist by then. That call yields
    // allocations[0].
    TestOwner() : fill_(0, *this)
    {
        uint8_t* pattern = fill_.writeStorage(0, nullptr);
        for (size_t i = 0; i < 4096; ++i)
            pattern[i] = uint8_t(0xF0 | (i & 0xF));
    }
    ~TestOwner()
    {
        for (uint8_t* block : allocations)
            pv::alignedPageFree(block);
    }

    uint8_t* allocatePageMemory() override
    {
        auto* block = static_cast<uint8_t*>(pv::alignedPageAlloc(1));
        // Garbage instead of zeros shows whether the page itself clears or copies: a zero next to
        // written data must have come from the page.
        std::memset(block, 0xCD, 4096);
        allocations.push_back(block);
        return block;
    }
    MemoryPage& fillPage() override { return fill_; }
    bool trackUnwrittenData() const override { return track; }
    void warnUninitialisedRead(uint64_t offset, unsigned widthBits, uint32_t mask) override
    {
        warnings.push_back({offset, widthBits, mask});
    }

    const uint8_t* fillMemory() { return fill_.block(0).readData; }

    std::vector<uint8_t*> allocations;
    bool track = false;
    std::vector<Warning> warnings;

private:
    MemoryPage fill_;
};

class RecordingEndPoint : public pv::PageEndPoint {
public:
    void revokeChannelsInRange(const pv::range& r) override { revoked.emplace_back(r.low, r.high); }
    std::vector<Span> take() { return std::exchange(revoked, {}); }
    std::vector<Span> revoked;
};

class MemoryPageTest : public ::testing::Test {
protected:
    // A page made as the slave makes one: storage with fill sharing, then both access maps.
    MemoryPage& makePage(uint64_t base = kBase)
    {
        pages_.push_back(std::make_unique<MemoryPage>(base, owner));
        MemoryPage& page = *pages_.back();
        page.attachEndPoints(&reads, &writes);
        page.applyStorageMap(storage, true, owner.fillPage());
        page.applyRegionKindLow(readModes);
        page.applyRegionKindHigh(writeModes);
        return page;
    }

    void provide(uint64_t start, uint32_t kind, const uint8_t* host)
    {
        // The record holds host minus start, and an address is added back later: with start
        // 0x3800, address 0x3804 reaches host + 4. The subtraction is unsigned, so it wraps and
        // still comes out right when host is the smaller number.
        storage[start] = pv::StorageRecord{kind, uint64_t(reinterpret_cast<uintptr_t>(host)) - start, 0, 0};
    }

    static pv::TransactionRecord directRequest(bool watch = false)
    {
        pv::TransactionRecord record;
        record.requestDirectAccess(true, watch);
        return record;
    }

    static Span spanOf(const pv::range& r) { return {r.low, r.high}; }

    TestOwner owner;
    RecordingEndPoint reads;
    RecordingEndPoint writes;
    // Keys are run starts and a run lasts until the next key. The entry at 0 covers the whole
    // address space, so a test that adds a key changes the map from there up.
    pv::AccessIntervalMap readModes{{0, pv::ACCESSMODE_MEMORY}};
    pv::AccessIntervalMap writeModes{{0, pv::ACCESSMODE_MEMORY}};
    pv::StorageIntervalMap storage{{0, pv::StorageRecord{}}};
    // Declared last and so destroyed first, before the owner frees the memory and the end points
    // go away that these pages refer to.
    std::vector<std::unique_ptr<MemoryPage>> pages_;
};

TEST_F(MemoryPageTest, APageWithoutBoundariesIsOneBlockGrantingTheWholePage)
{
    MemoryPage& page = makePage();
    EXPECT_EQ(page.granule(), 12u);
    EXPECT_EQ(page.block(0).attributes, MemoryPage::kSharesFill);
    EXPECT_EQ(page.block(0).readData, owner.fillMemory());

    auto record = directRequest();
    page.grantRead(record, 0x123);
    EXPECT_EQ(spanOf(record.directWindow), Span(0x3000, 0x3FFF));
    EXPECT_EQ(record.directReadPointer, owner.fillMemory());
    EXPECT_TRUE(record.readServedDirectly);
    // Nothing to write into yet.
    EXPECT_EQ(record.directWritePointer, nullptr);
    EXPECT_EQ(record.directProvider, reinterpret_cast<pv::RevokeTransaction*>(&page));

    auto write = directRequest();
    page.grantWrite(write, 0x10);
    // The earlier read grant pointed at the fill page. The write moves the block to private
    // memory, so that grant has to be withdrawn or its holder would go on reading the old bytes.
    EXPECT_EQ(reads.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));
    ASSERT_EQ(owner.allocations.size(), 2u);
    EXPECT_EQ(spanOf(write.directWindow), Span(0x3000, 0x3FFF));
    EXPECT_EQ(write.directWritePointer, owner.allocations[1]);
    EXPECT_EQ(write.directReadPointer, owner.allocations[1]);
    EXPECT_TRUE(write.writeServedDirectly && write.readServedDirectly);
    EXPECT_EQ(page.block(0).attributes & 0xF, MemoryPage::kReadGranted | MemoryPage::kWriteGranted);
}

TEST_F(MemoryPageTest, RunBoundariesInsideThePageSetTheGranule)
{
    // The granule is the log2 of the block size, set by the least aligned run start that matters.
    // A boundary at 0x3800 gives 11 and two blocks. A lone 0x2FF0 lies outside the page and leaves
    // 12, but together with 0x3800 the run that begins there counts as well, and its four trailing
    // zero bits give 4, or 256 blocks.
    struct Case {
        std::vector<uint64_t> starts;
        unsigned granule;
    } const cases[] = {
        {{0x3800}, 11}, {{0x3801}, 0},  {{0x3040, 0x3800}, 6},  {{0x2FF0, 0x3800}, 4},
        {{0x2FF0}, 12}, {{0x4000}, 12}, {{0x2000, 0x5000}, 12},
    };
    uint8_t host[0x2000] = {};
    for (const auto& c : cases) {
        storage = {{0, pv::StorageRecord{}}};
        for (uint64_t start : c.starts)
            provide(start, pv::StorageRecord::READ_WRITE, host);
        MemoryPage& page = makePage();
        EXPECT_EQ(page.granule(), c.granule) << c.starts.front();
        EXPECT_EQ(page.blockCount(), size_t(1) << (12 - c.granule));
    }
}

TEST_F(MemoryPageTest, ProvidedStorageReachesEachBlockAtItsOwnOffset)
{
    uint8_t host[0x1000];
    provide(0x3800, pv::StorageRecord::READ_WRITE, host);
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 11u);
    EXPECT_EQ(page.block(0).readData, owner.fillMemory());
    EXPECT_EQ(page.block(0).writeData, nullptr);
    EXPECT_EQ(page.block(0).attributes & MemoryPage::kSharesFill, MemoryPage::kSharesFill);
    // A block's pointers name its own first byte. Offset 0x804 is in block 1, which begins at
    // 0x800, so it lands 4 bytes into host, while 0x7FF is still in the shared block 0.
    EXPECT_EQ(page.block(1).readData, host);
    EXPECT_EQ(page.block(1).writeData, host);
    EXPECT_EQ(page.block(1).attributes & MemoryPage::kSharesFill, 0);
    EXPECT_EQ(page.dataPointer(0x804), host + 4);
    EXPECT_EQ(page.dataPointer(0x7FF), owner.fillMemory() + 0x7FF);
}

TEST_F(MemoryPageTest, TheFirstWriteToASharedBlockCopiesTheFillOnce)
{
    storage[0x3800] = pv::StorageRecord{};
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 11u);
    auto record = directRequest();
    page.grantRead(record, 0x900);
    page.markDeviceWriteGrant(pv::range{0x3800, 0x3FFF});
    ASSERT_EQ(owner.allocations.size(), 1u);

    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(page.writeBeat(0x904, 2, false, data));
    // Only block 1's span is withdrawn, since block 0 keeps its memory. The second write below
    // finds private memory and no grants left, so it neither allocates nor revokes.
    EXPECT_EQ(reads.take(), (std::vector<Span>{{0x3800, 0x3FFF}}));
    EXPECT_EQ(writes.take(), (std::vector<Span>{{0x3800, 0x3FFF}}));
    ASSERT_EQ(owner.allocations.size(), 2u);
    const MemoryPage::Block& written = page.block(1);
    EXPECT_EQ(written.readData, owner.allocations[1]);
    EXPECT_EQ(written.writeData, owner.allocations[1]);
    EXPECT_EQ(written.attributes & MemoryPage::kSharesFill, 0);
    // The copy holds the fill bytes around the written ones.
    uint8_t expected[0x800];
    std::memcpy(expected, owner.fillMemory() + 0x800, sizeof expected);
    std::memcpy(expected + 0x104, data, 4);
    EXPECT_EQ(std::memcmp(written.readData, expected, sizeof expected), 0);
    // The other block still shares the fill page.
    EXPECT_EQ(page.block(0).readData, owner.fillMemory());

    ASSERT_TRUE(page.writeBeat(0x908, 2, false, data));
    EXPECT_EQ(owner.allocations.size(), 2u);
    EXPECT_TRUE(reads.take().empty());
    EXPECT_TRUE(writes.take().empty());
}

TEST_F(MemoryPageTest, ReadOnlyStorageGetsZeroFilledPrivateWriteMemory)
{
    uint8_t rom[0x1000];
    for (size_t i = 0; i < sizeof rom; ++i)
        rom[i] = uint8_t(i * 7);
    // Whole page, and one block of a refined page.
    for (uint64_t start : {kBase, kBase + 0x800}) {
        SCOPED_TRACE(start);
        storage = {{0, pv::StorageRecord{}}};
        provide(start, pv::StorageRecord::READ, rom);
        MemoryPage& page = makePage();
        const uint64_t offset = (start & 0xFFF) + 0x20;
        const uint8_t data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        ASSERT_TRUE(page.writeBeat(offset, 3, false, data));
        uint8_t seen[8];
        ASSERT_TRUE(page.readBeat(offset, 3, false, seen));
        EXPECT_EQ(std::memcmp(seen, rom + 0x20, 8), 0);
        uint64_t limit = 0;
        const uint8_t* writable = page.writeStorage(offset, &limit);
        EXPECT_EQ(limit, kBase + 0x1000);
        EXPECT_EQ(std::memcmp(writable, data, 8), 0);
        // The owner hands out memory filled with 0xCD, so zeros on both sides of the data mean the
        // page cleared it. The limit above is an exclusive address, 0x4000 in both rounds.
        EXPECT_EQ(writable[-1], 0);
        EXPECT_EQ(writable[8], 0);
    }
}

TEST_F(MemoryPageTest, AWatchingReadGrantEndsWriteGrantsAndHearsOfEveryWrite)
{
    MemoryPage& page = makePage();
    auto write = directRequest();
    page.grantWrite(write, 0);
    ASSERT_NE(write.directWritePointer, nullptr);
    reads.take();

    // Writes through a direct pointer would go unnoticed, so a watching read grant withdraws write
    // grants and gets no write pointer itself.
    auto watching = directRequest(true);
    page.grantRead(watching, 0x40);
    EXPECT_EQ(writes.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));
    EXPECT_EQ(watching.directWritePointer, nullptr);
    EXPECT_NE(watching.directReadPointer, nullptr);
    EXPECT_EQ(page.block(0).attributes & 0xF, MemoryPage::kReadGranted | MemoryPage::kReadWatchesWrites);

    const uint8_t byte = 0x5A;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(page.writeBeat(0x41, 0, false, &byte));
        EXPECT_EQ(reads.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));
        EXPECT_EQ(page.block(0).attributes & MemoryPage::kReadWatchesWrites, 0);
        // The write ended the watch along with the grant, so it must be granted again for the
        // second round to have something to revoke.
        auto again = directRequest(true);
        page.grantRead(again, 0x40);
    }
}

TEST_F(MemoryPageTest, BeatsUseTheOffsetOfTheirWidthAndForm)
{
    MemoryPage& page = makePage();
    uint8_t* memory = page.writeStorage(0, nullptr);
    for (size_t i = 0; i < 4096; ++i)
        memory[i] = uint8_t(i * 13 + 1);
    // Reads align down to their full width. Single-beat writes align to the width but to no more
    // than 4 bytes, and multi-beat writes use the offset as it is. For 0x7FD and width 3 that
    // gives 0x7F8 for a read, 0x7FC for a single write and 0x7FD for a multi-beat write.
    struct Case {
        uint64_t offset;
        int32_t width;
        bool multiBeat;
        uint64_t readAt;
        uint64_t writeAt;
    } const cases[] = {
        {0x7F8, 4, false, 0x7F0, 0x7F8}, {0x7FB, 0, false, 0x7FB, 0x7FB}, {0x7FB, 1, false, 0x7FA, 0x7FA},
        {0x7FB, 2, false, 0x7F8, 0x7F8}, {0x7FB, 3, false, 0x7F8, 0x7F8}, {0x7FD, 3, false, 0x7F8, 0x7FC},
        {0x7FD, 4, false, 0x7F0, 0x7FC}, {0x7FB, 1, true, 0x7FA, 0x7FB},  {0x7FD, 3, true, 0x7F8, 0x7FD},
        {0x7FD, 4, true, 0x7F0, 0x7FD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << " width " << c.width << " multi " << c.multiBeat);
        const size_t bytes = size_t(1) << c.width;
        uint8_t seen[16];
        ASSERT_TRUE(page.readBeat(c.offset, c.width, c.multiBeat, seen));
        EXPECT_EQ(std::memcmp(seen, memory + c.readAt, bytes), 0);

        std::vector<uint8_t> before(memory, memory + 4096);
        uint8_t data[16];
        for (size_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(0xA0 + i);
        ASSERT_TRUE(page.writeBeat(c.offset, c.width, c.multiBeat, data));
        std::memcpy(before.data() + c.writeAt, data, bytes);
        EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4096), before);
    }
}

TEST_F(MemoryPageTest, BeatsPastThePageEndMoveNothing)
{
    MemoryPage& page = makePage();
    uint8_t* memory = page.writeStorage(0, nullptr);
    std::memset(memory, 0x11, 4096);
    // What counts is the offset after alignment. A single write of 8 bytes at 0xFFC stays at 0xFFC
    // and would end at 0x1004, so it is refused whole, while the same read drops to 0xFF8 and ends
    // exactly at the page end.
    struct Case {
        uint64_t offset;
        int32_t width;
        bool multiBeat;
        bool write;
        bool fits;
    } const cases[] = {
        {0xFFC, 3, false, true, false}, {0xFF8, 4, false, true, false}, {0xFFD, 2, true, true, false},
        {0xFFF, 1, true, true, false},  {0xFFC, 2, false, true, true},  {0xFF8, 4, false, false, true},
        {0xFFC, 3, false, false, true}, {0xFFF, 0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << " width " << c.width << " write " << c.write);
        uint8_t data[16];
        std::memset(data, 0x77, sizeof data);
        const bool done = c.write ? page.writeBeat(c.offset, c.width, c.multiBeat, data)
                                  : page.readBeat(c.offset, c.width, c.multiBeat, data);
        EXPECT_EQ(done, c.fits);
        if (!c.fits) {
            EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4096), std::vector<uint8_t>(4096, 0x11));
        }
        std::memset(memory, 0x11, 4096);
    }
    uint8_t untouched = 0x33;
    // Widths outside 0 to 4 report success and move nothing; one byte is enough as a buffer for
    // that reason.
    EXPECT_TRUE(page.readBeat(0, 5, false, &untouched));
    EXPECT_TRUE(page.writeBeat(0, -1, false, &untouched));
    EXPECT_EQ(untouched, 0x33);
}

TEST_F(MemoryPageTest, BeatsAcrossBlocksUseEachBlocksOwnMemory)
{
    uint8_t low[0x1000];
    uint8_t high[0x1000];
    std::memset(low, 0x10, sizeof low);
    std::memset(high, 0x20, sizeof high);
    provide(kBase, pv::StorageRecord::READ_WRITE, low);
    // The boundary at 0x7FC cuts the page into blocks of 4 bytes, so the 8-byte beat at 0x7F8
    // takes its first half from low and its second from the start of high.
    provide(kBase + 0x7FC, pv::StorageRecord::READ_WRITE, high);
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 2u);
    uint8_t seen[8];
    ASSERT_TRUE(page.readBeat(0x7F8, 3, false, seen));
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + 8),
              (std::vector<uint8_t>{0x10, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20}));
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(page.writeBeat(0x7F8, 3, true, data));
    EXPECT_EQ(std::memcmp(low + 0x7F8, data, 4), 0);
    EXPECT_EQ(std::memcmp(high, data + 4, 4), 0);
    EXPECT_EQ(low[0x7FC], 0x10);
}

TEST_F(MemoryPageTest, UnwrittenBytesAreReportedUntilWritten)
{
    owner.track = true;
    MemoryPage& page = makePage();
    EXPECT_EQ(page.checkUnwritten(0x3004, 32), 0xFu);
    page.markWritten(0x3004, 32);
    EXPECT_EQ(page.checkUnwritten(0x3004, 32), 0u);
    page.markWritten(0x3011, 8);
    page.markWritten(0x3022, 16);
    // Bit i stands for byte i of the access, set while that byte is unwritten. At 0x3020 a 32-bit
    // access has bytes 2 and 3 written, leaving 0x3. The offset is first aligned to the width: 16
    // bits at 0x3011 look at 0x3010 and 0x3011, of which the first is unwritten, hence 0x1.
    struct Case {
        uint64_t offset;
        unsigned widthBits;
        uint32_t mask;
    } const cases[] = {
        {0x3000, 64, 0x0F},    {0x3000, 32, 0xF}, {0x3004, 16, 0x0},     {0x3010, 16, 0x1},
        {0x3011, 8, 0x0},      {0x3010, 8, 0x1},  {0x3010, 128, 0xFFFD}, {0x3020, 32, 0x3},
        {0x3000, 128, 0xFF0F}, {0x3FFF, 8, 0x1},  {0x3011, 16, 0x1},
    };
    owner.warnings.clear();
    std::vector<Warning> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(page.checkUnwritten(c.offset, c.widthBits), c.mask) << std::hex << c.offset << " " << c.widthBits;
        if (c.mask != 0)
            expected.push_back({c.offset, c.widthBits, c.mask});
    }
    EXPECT_EQ(owner.warnings, expected);

    // Nothing is granted while bytes are tracked.
    auto record = directRequest();
    page.grantRead(record, 0);
    page.grantWrite(record, 0);
    EXPECT_EQ(record.directReadPointer, nullptr);
    EXPECT_EQ(record.directWritePointer, nullptr);
    EXPECT_TRUE(record.directWindow.empty());
}

TEST_F(MemoryPageTest, PrivateMemoryOfASmallBlockUsesTheStartOfTheOwnersPage)
{
    storage[kBase + 0x100] = pv::StorageRecord{};
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 8u);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(page.writeBeat(0x210, 2, false, data));
    ASSERT_EQ(owner.allocations.size(), 2u);
    const uint8_t* memory = owner.allocations[1];
    // Offset 0x210 is byte 0x10 of block 2. The block takes a whole allocation for itself and
    // begins at its first byte, not at 0x200.
    EXPECT_EQ(page.block(2).writeData, memory);
    EXPECT_EQ(std::memcmp(memory + 0x10, data, 4), 0);
    // Fill bytes copied into the first 256 bytes, the rest of the 4 KiB untouched.
    EXPECT_EQ(memory[0], owner.fillMemory()[0x200]);
    EXPECT_EQ(memory[0xFF], owner.fillMemory()[0x2FF]);
    EXPECT_EQ(memory[0x100], 0xCD);
}

TEST_F(MemoryPageTest, WindowsRunOverContiguousMemoryBlocks)
{
    uint8_t first[0x1000];
    uint8_t second[0x1000];
    provide(kBase, pv::StorageRecord::READ_WRITE, first);
    // Copying the record keeps the same host distance, so blocks 0 and 1 stay contiguous in first
    // although a run starts between them.
    storage[kBase + 0x400] = storage[kBase];
    provide(kBase + 0x800, pv::StorageRecord::READ_WRITE, second);
    writeModes[kBase + 0x400] = pv::ACCESSMODE_ABORT;
    writeModes[kBase + 0x800] = pv::ACCESSMODE_MEMORY;
    readModes[kBase + 0xC00] = pv::ACCESSMODE_DEVICE;
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 10u);

    // Windows grow in both directions from the block asked for. Reads from 0x500 reach back to
    // 0x3000 and stop at 0x37FF, where the memory changes to second; reads from 0x900 stop at
    // 0x3BFF because the last block is a device. Writes from 0x000 stop at 0x33FF, before the
    // aborting block.
    struct Case {
        uint64_t offset;
        bool read;
        Span window;
        bool otherShares;
    } const cases[] = {
        {0x000, true, {0x3000, 0x37FF}, false},  {0x500, true, {0x3000, 0x37FF}, true},
        {0x900, true, {0x3800, 0x3BFF}, true},   {0x000, false, {0x3000, 0x33FF}, true},
        {0x900, false, {0x3800, 0x3FFF}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << (c.read ? " read" : " write"));
        const auto [window, otherShares] = c.read ? page.readWindow(c.offset) : page.writeWindow(c.offset);
        EXPECT_EQ(spanOf(window), c.window);
        EXPECT_EQ(otherShares, c.otherShares);
    }

    auto record = directRequest();
    page.grantRead(record, 0x900);
    EXPECT_EQ(record.directReadPointer, second);
    EXPECT_EQ(record.directWritePointer, second);
    EXPECT_EQ(spanOf(record.directWindow), Span(0x3800, 0x3BFF));
    // The mask 0x6 holds the two grant bits. Block 2 gets both, because the record received a
    // write pointer too and a later revocation has to reach it; its neighbours lie outside the
    // window.
    EXPECT_EQ(page.block(1).attributes & 0x6, 0);
    EXPECT_EQ(page.block(2).attributes & 0x6, 0x6);
    EXPECT_EQ(page.block(3).attributes & 0x6, 0);
}

TEST_F(MemoryPageTest, WindowsStopAtBlocksOfAnotherModeOrWithoutMemory)
{
    readModes = {{0, pv::ACCESSMODE_DEVICE}, {kBase + 0x400, pv::ACCESSMODE_MEMORY}};
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 10u);
    // The fill page is contiguous under every block, but block 0 is a device block.
    EXPECT_EQ(spanOf(page.readWindow(0x500).first), Span(0x3400, 0x3FFF));
    // No block has write memory yet: a window of its own block only.
    EXPECT_EQ(spanOf(page.writeWindow(0x500).first), Span(0x3400, 0x37FF));
}

TEST_F(MemoryPageTest, AtomicsRunOnWriteMemoryAndStayInsideTheirBlock)
{
    storage[kBase + 0x7FC] = pv::StorageRecord{};
    MemoryPage& page = makePage();
    ASSERT_EQ(page.granule(), 2u);
    // Status 1 means done and 2 refused. Blocks are 4 bytes, so 2 bytes at 0x7FA still fit before
    // 0x7FC, but 4 bytes there cross into the next block. The second case finds the block already
    // private and still sees the fill value, as the first add only changed byte 0x7F8 from 0xF8 to
    // 0xF9.
    struct Case {
        uint64_t offset;
        unsigned size;
        int32_t status;
    } const cases[] = {{0x7F8, 4, 1}, {0x7FA, 2, 1}, {0x7FA, 4, 2}, {0x7F8, 8, 2}, {0x7F8, 17, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.offset << " size " << c.size);
        const size_t allocationsBefore = owner.allocations.size();
        const uint8_t one[16] = {1};
        far_atomic::AtomicRequest request;
        far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, true, one, c.size);
        request.size = uint8_t(c.size);
        page.executeAtomic(request, c.offset);
        EXPECT_EQ(request.status, c.status);
        EXPECT_EQ(request.priorValueValid, c.status == 1);
        if (c.status == 1) {
            // The fill bytes were copied first; the add lands in private memory.
            EXPECT_EQ(request.priorValue[0], owner.fillMemory()[c.offset]);
            EXPECT_EQ(page.block(c.offset >> 2).writeData[c.offset & 3], uint8_t(owner.fillMemory()[c.offset] + 1));
        } else {
            EXPECT_EQ(owner.allocations.size(), allocationsBefore);
        }
    }
    EXPECT_EQ(owner.fillMemory()[0x7F8], 0xF8);
}

TEST_F(MemoryPageTest, RevocationReachesOnlyGrantedBlocksInTheRange)
{
    MemoryPage& whole = makePage();
    auto record = directRequest();
    whole.grantRead(record, 0);
    // One block: any range revokes the whole page, once.
    whole.revokeReadChannels(pv::range{0x3010, 0x3020});
    whole.revokeReadChannels(pv::range{0x3010, 0x3020});
    EXPECT_EQ(reads.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));

    storage[0x5400] = pv::StorageRecord{};
    MemoryPage& refined = makePage(0x5000);
    ASSERT_EQ(refined.granule(), 10u);
    refined.markDeviceReadGrant(pv::range{0x5000, 0x53FF});
    refined.markDeviceReadGrant(pv::range{0x5800, 0x5FFF});
    refined.block(2).attributes |= MemoryPage::kReadWatchesWrites;
    // Block 0 is granted and reported from 0x5100, where the range begins; block 1 holds no grant
    // and is skipped; block 2 is fully inside. Block 3 starts at 0x5C00 and keeps its grant. In
    // contrast to the single-block page, the spans are cut to the range.
    refined.revokeChannels(pv::range{0x5100, 0x5BFF});
    EXPECT_EQ(reads.take(), (std::vector<Span>{{0x5100, 0x53FF}, {0x5800, 0x5BFF}}));
    EXPECT_TRUE(writes.take().empty());
    EXPECT_EQ(refined.block(2).attributes & 0xE, 0);
    EXPECT_EQ(refined.block(3).attributes & 0xE, MemoryPage::kReadGranted);
}

TEST_F(MemoryPageTest, DeviceGrantsRefineToTheirWindow)
{
    MemoryPage& page = makePage();
    page.markDeviceReadGrant(pv::range{0x3100, 0x31FF});
    // The window's edges at offsets 0x100 and 0x200 need blocks of 256 bytes, so the grant itself
    // splits the page and marks block 1.
    ASSERT_EQ(page.granule(), 8u);
    for (size_t i = 0; i < page.blockCount(); ++i)
        EXPECT_EQ(page.block(i).attributes & 0x6, i == 1 ? MemoryPage::kReadGranted : 0) << i;
    page.markDeviceWriteGrant(pv::range{0x2000, 0x3FFF});
    EXPECT_EQ(page.granule(), 8u);
    EXPECT_EQ(page.block(15).attributes & 0x6, MemoryPage::kWriteGranted);
}

TEST_F(MemoryPageTest, WriteStorageOnlyReadsTheFillPage)
{
    uint8_t sink[0x1000] = {};
    provide(kBase, pv::StorageRecord::WRITE, sink);
    MemoryPage& page = makePage();
    // Storage without the read kind leaves no read pointer, so reads fall back to the fill page,
    // even for bytes just written to sink, and no direct read is granted.
    EXPECT_EQ(page.block(0).readData, nullptr);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(page.writeBeat(0x40, 2, false, data));
    EXPECT_EQ(std::memcmp(sink + 0x40, data, 4), 0);
    uint8_t seen[4];
    ASSERT_TRUE(page.readBeat(0x40, 2, false, seen));
    EXPECT_EQ(std::memcmp(seen, owner.fillMemory() + 0x40, 4), 0);
    EXPECT_EQ(page.readStorage(0x40, nullptr), owner.fillMemory() + 0x40);
    EXPECT_EQ(page.block(0).readData, nullptr);
    auto record = directRequest();
    page.grantRead(record, 0x40);
    EXPECT_EQ(record.directReadPointer, nullptr);
    EXPECT_FALSE(record.readServedDirectly);
}

TEST_F(MemoryPageTest, RemovingStorageSharesTheFillPageAgain)
{
    uint8_t ram[0x1000] = {};
    provide(kBase, pv::StorageRecord::READ_WRITE, ram);
    MemoryPage& page = makePage();
    auto record = directRequest();
    page.grantWrite(record, 0);
    reads.take();
    writes.take();

    storage[kBase] = pv::StorageRecord{};
    page.applyStorageMap(storage, false, owner.fillPage());
    // The write grant covered reads as well, so both end points hear of it. Both pointers led into
    // ram, which the page no longer uses.
    EXPECT_EQ(reads.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));
    EXPECT_EQ(writes.take(), (std::vector<Span>{{0x3000, 0x3FFF}}));
    EXPECT_EQ(page.block(0).readData, owner.fillMemory());
    const uint8_t byte = 0x99;
    // This write needs a fresh private copy: ram has to stay zero and the fill byte at 8 stays
    // 0xF0 | 8, or 0xF8.
    ASSERT_TRUE(page.writeBeat(0x8, 0, false, &byte));
    EXPECT_EQ(ram[0x8], 0);
    EXPECT_EQ(owner.fillMemory()[0x8], 0xF8);
    uint8_t seen = 0;
    ASSERT_TRUE(page.readBeat(0x8, 0, false, &seen));
    EXPECT_EQ(seen, 0x99);
}

} // namespace
