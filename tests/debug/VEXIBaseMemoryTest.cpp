/*
 * Exercises reading, writing, listing and translating of memory in kl::VEXIBase against fakes held
 * in memory. A test registers spaces and blocks, attaches a fake's static functions to a block as
 * delegates, and then checks the returned status, the count of units moved and the calls the fake
 * recorded. Blocks are added under a space's id, while accesses and listings name the space by its
 * position, and much of the setup keeps the two numbers different so that a mix-up shows. Later
 * tests put a child interface behind a container and bind a loader to the ports. Delegates carry a
 * plain object pointer, so a fake has to outlive the accesses that reach it.
 */
#include "debug/VEXIBase.h"

#include "runtime/core/TypedConnector.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using eslapi::VEXIReturn_t;

// Device memory seen through the unit-access and raw-access functions of a block: one uint64 per MAU.
struct FakeMemory {
    // One recorded access. The descriptor is held by value because the access functions get only a
    // pointer to it, and the tests look at it after the access has returned.
    struct Call {
        uint32_t spaceId;
        uint32_t blockIndex;
        uint64_t offset;
        uint32_t mausPerUnit;
        bool sideEffects;
        kl::VEXIMemAccessDescriptor descriptor;
    };

    std::vector<uint64_t> maus = std::vector<uint64_t>(0x100, 0);
    std::vector<Call> calls;
    // Zero-based index into calls, so it counts from the last time calls was cleared. The default
    // -1 matches no call.
    int failAtCall = -1;     // this call answers failStatus
    uint32_t failStatus = 0;
    // Looked at by readUnit alone: the failing read fills the buffer first and then answers
    // failStatus.
    bool failWritesBuffer = false;

    // Records the call before deciding whether to fail, so a failed unit still appears in calls.
    // Offsets index maus directly; at() throws if an access leaves the 0x100 entries.
    static uint32_t readUnit(void* object, uint32_t spaceId, uint32_t blockIndex, uint64_t offset,
                             uint32_t mausPerUnit, uint64_t* buffer, bool sideEffects,
                             const kl::VEXIMemAccessDescriptor* descriptor)
    {
        auto* self = static_cast<FakeMemory*>(object);
        self->calls.push_back({spaceId, blockIndex, offset, mausPerUnit, sideEffects, *descriptor});
        // The call was just pushed, so size() - 1 is its own index: with failAtCall 1 the first
        // unit succeeds and the second fails. Returning here leaves the caller's buffer as it was
        // handed in.
        if (static_cast<int>(self->calls.size()) - 1 == self->failAtCall && !self->failWritesBuffer)
            return self->failStatus;
        for (uint32_t m = 0; m < mausPerUnit; ++m)
            buffer[m] = self->maus.at(offset + m);
        // The failing call gets this far only with failWritesBuffer set, and its buffer is filled
        // by now.
        return static_cast<int>(self->calls.size()) - 1 == self->failAtCall ? self->failStatus : 0;
    }

    // A failing write is recorded but changes nothing in maus, because the return comes before the
    // copy.
    static uint32_t writeUnit(void* object, uint32_t spaceId, uint32_t blockIndex, uint64_t offset,
                              uint32_t mausPerUnit, uint64_t* buffer, bool sideEffects,
                              const kl::VEXIMemAccessDescriptor* descriptor)
    {
        auto* self = static_cast<FakeMemory*>(object);
        self->calls.push_back({spaceId, blockIndex, offset, mausPerUnit, sideEffects, *descriptor});
        if (static_cast<int>(self->calls.size()) - 1 == self->failAtCall)
            return self->failStatus;
        for (uint32_t m = 0; m < mausPerUnit; ++m)
            self->maus.at(offset + m) = buffer[m];
        return 0;
    }

    // Binds this object to both directions, whatever the block's access mode, so a refused access
    // is refused by the block's mode and not for want of a function. The block is dereferenced
    // unchecked, so it must have been added successfully.
    void attachUnitAccess(kl::VEXIMemBlockRecord* block)
    {
        block->readBlock = kl::Delegate::make(this, &readUnit);
        block->writeBlock = kl::Delegate::make(this, &writeUnit);
    }
};

// A debugger client that counts refresh notifications.
class RefreshClient : public eslapi::VEXICallbackObj {
public:
    std::vector<uint32_t> reasons;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 1; }
    void refresh(uint32_t reason) override { reasons.push_back(reason); }
};

// The space here is a position in the list of spaces, not the id given to AddMemorySpace: in the
// fixture, position 0 has id 7 and position 1 has id 9.
eslapi::VEXIAddrComplete_t at(uint32_t space, uint64_t address)
{
    eslapi::VEXIAddrComplete_t a;
    a.location.spaceId = space;
    a.location.addr = address;
    return a;
}

// Unit sizes a block accepts, counted in MAUs and not in bytes; the entries after the listed ones
// are zero.
const uint32_t kOnlySingleUnits[32] = {1};
const uint32_t kUnitsOf1And2[32] = {1, 2};

// Space 0 (id 7): 8-bit MAUs. Block 0 "ram" 0x1000..0x10FF read-write, single-MAU accesses only;
// block 1 "rom" 0x2000..0x200F read-only; block 2 "wo" 0x3000..0x300F write-only; block 3 "bare"
// 0x4000..0x400F with no access functions.
// Space 1 (id 9): 16-bit MAUs. Block 0 0x0..0xFF read-write, accesses of 1 and 2 MAUs.
class MemoryFixture : public ::testing::Test {
protected:
    // Runs before each fixture test, so recorded calls, memory contents and failure settings do
    // not carry over from one test to the next.
    void SetUp() override
    {
        base.AddMemorySpace("bytes", "byte memory", 7, 8, 0xFFFF, 1, 1, 0, 0, 0);
        // After the start address and size come the access cycles and the access mode: 2 is
        // read-write, 0 read-only and 1 write-only. The value after the unit list is the user
        // value that is handed back in the descriptor.
        ram.attachUnitAccess(base.AddMemoryBlock(7, "ram", "", 0xFFFF, 0x1000, 0x100, 1, 2, kOnlySingleUnits, 0x55,
                                                 0, 0));
        rom.attachUnitAccess(base.AddMemoryBlock(7, "rom", "", 0xFFFF, 0x2000, 0x10, 1, 0, kOnlySingleUnits, 0, 0,
                                                 0));
        wo.attachUnitAccess(base.AddMemoryBlock(7, "wo", "", 0xFFFF, 0x3000, 0x10, 1, 1, kOnlySingleUnits, 0, 0, 0));
        ASSERT_NE(base.AddMemoryBlock(7, "bare", "", 0xFFFF, 0x4000, 0x10, 1, 2, kOnlySingleUnits, 0, 0, 0), nullptr);
        base.AddMemorySpace("halfwords", "", 9, 16, 0xFF, 0, 1, 0, 0, 0);
        wide.attachUnitAccess(base.AddMemoryBlock(9, "regs", "", 0xFFFF, 0, 0x100, 1, 2, kUnitsOf1And2, 0x77, 0, 0));
    }

    kl::VEXIBase base{"mem", nullptr};
    FakeMemory ram, rom, wo, wide;
};

// One access and its expected outcome. unitSize is in bytes, whereas address counts MAUs. With
// nullData or nullCount set, the count column is not compared.
struct StatusCase {
    const char* what;
    bool write;
    uint32_t space;
    uint64_t address;
    uint32_t units;
    uint32_t unitSize;
    bool nullData;
    bool nullCount;
    uint8_t sideEffects;
    VEXIReturn_t status;
    uint32_t count;
};

// Some rows are wrong in several ways at once to pin the order of the checks. A bad sideEffects
// value wins over an unknown space and unit size 0, while zero units succeed even with an unknown
// space and unit size 0.
TEST_F(MemoryFixture, AccessStatusTable)
{
    // A unit must be a whole number of MAUs and that number must be in the block's list: on 16-bit
    // MAUs, 3 bytes do not divide and 6 bytes make 3 MAUs, which {1, 2} lacks. Four 1-byte units
    // from 0x10FE fit only at 0x10FE and 0x10FF, so the count is 2; a read calls that success, a
    // write an error. Four 4-byte units from 0xFC take 2 MAUs each, so those at 0xFC and 0xFE fit
    // and the next would start at 0x100.
    const StatusCase cases[] = {
        {"read without data", false, 0, 0x1000, 1, 1, true, false, 0, eslapi::VEXI_STATUS_IllegalArgument, 0},
        {"write without count", true, 0, 0x1000, 1, 1, false, true, 0, eslapi::VEXI_STATUS_IllegalArgument, 0},
        {"side effects 2 before all else", false, 99, 0x9999, 1, 0, false, false, 2,
         eslapi::VEXI_STATUS_IllegalArgument, 0},
        {"no units, no space", false, 99, 0, 0, 1, false, false, 0, eslapi::VEXI_STATUS_OK, 0},
        {"no units written", true, 99, 0, 0, 0, false, false, 0, eslapi::VEXI_STATUS_OK, 0},
        {"unit size 0", false, 0, 0x1000, 1, 0, false, false, 0, eslapi::VEXI_STATUS_IllegalArgument, 0},
        {"unknown space", false, 2, 0x1000, 1, 1, false, false, 0, eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"unit 3 on 16-bit MAUs", false, 1, 0, 1, 3, false, false, 0, eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"unit 1 on 16-bit MAUs", true, 1, 0, 1, 1, false, false, 0, eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"unit 6 = 3 MAUs unlisted", false, 1, 0, 1, 6, false, false, 0, eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"unit 4 on a single-MAU block", false, 0, 0x1000, 1, 4, false, false, 0,
         eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"unit 1 reads", false, 0, 0x1000, 1, 1, false, false, 0, eslapi::VEXI_STATUS_OK, 1},
        {"address in no block", false, 0, 0x10FF + 1, 1, 1, false, false, 0, eslapi::VEXI_STATUS_ArgNotSupported, 0},
        {"read of a write-only block", false, 0, 0x3000, 1, 1, false, false, 0, eslapi::VEXI_STATUS_PermissionDenied,
         0},
        {"write of a read-only block", true, 0, 0x2000, 1, 1, false, false, 0, eslapi::VEXI_STATUS_PermissionDenied,
         0},
        {"write-only block writes", true, 0, 0x3000, 1, 1, false, false, 1, eslapi::VEXI_STATUS_OK, 1},
        {"block without functions", false, 0, 0x4000, 1, 1, false, false, 0, eslapi::VEXI_STATUS_GeneralError, 0},
        {"read past the block end", false, 0, 0x10FE, 4, 1, false, false, 0, eslapi::VEXI_STATUS_OK, 2},
        {"write past the block end", true, 0, 0x10FE, 4, 1, false, false, 0, eslapi::VEXI_STATUS_GeneralError, 2},
        {"2-MAU units past the end", false, 1, 0xFC, 4, 4, false, false, 0, eslapi::VEXI_STATUS_OK, 2},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t data[64] = {};
        // A preset that no row expects, so a row with count 0 also proves that the refused access
        // wrote the count.
        uint32_t count = 0xDEAD;
        uint8_t* dataArg = c.nullData ? nullptr : data;
        uint32_t* countArg = c.nullCount ? nullptr : &count;
        const VEXIReturn_t status =
            c.write ? base.memWriteImpl(at(c.space, c.address), c.units, c.unitSize, dataArg, countArg, c.sideEffects)
                    : base.memReadImpl(at(c.space, c.address), c.units, c.unitSize, dataArg, countArg, c.sideEffects);
        EXPECT_EQ(status, c.status);
        if (!c.nullCount && !c.nullData) {
            EXPECT_EQ(count, c.count);
        }
    }
}

// Two units of 4 bytes on 16-bit MAUs make two calls of two MAUs. The value 0x1122 reaches the
// caller as the bytes 0x22, 0x11, and the MAU at the lower offset comes first.
TEST_F(MemoryFixture, UnitsTravelAsOneValuePerMauLeastSignificantByteFirst)
{
    wide.maus[0x10] = 0x1122;
    wide.maus[0x11] = 0x3344;
    wide.maus[0x12] = 0xFFFFFFFF5566; // wider than the MAU: cut to its two bytes
    wide.maus[0x13] = 0x7788;
    uint8_t data[8];
    uint32_t count = 0;
    ASSERT_EQ(base.memReadImpl(at(1, 0x10), 2, 4, data, &count, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 2u);
    const uint8_t expected[8] = {0x22, 0x11, 0x44, 0x33, 0x66, 0x55, 0x88, 0x77};
    EXPECT_EQ(std::memcmp(data, expected, 8), 0);
    ASSERT_EQ(wide.calls.size(), 2u);
    // The space's id (not its index), the block index, offsets in MAUs, and the block's user value.
    EXPECT_EQ(wide.calls[1].spaceId, 9u);
    EXPECT_EQ(wide.calls[1].blockIndex, 0u);
    EXPECT_EQ(wide.calls[0].offset, 0x10u);
    EXPECT_EQ(wide.calls[1].offset, 0x12u);
    EXPECT_EQ(wide.calls[1].mausPerUnit, 2u);
    // The read passed sideEffects as 1 and the write below passes 0, so both values are seen to
    // reach the access function.
    EXPECT_TRUE(wide.calls[1].sideEffects);
    EXPECT_EQ(wide.calls[1].descriptor.mausPerUnit, 2u);
    EXPECT_EQ(wide.calls[1].descriptor.bytesPerMau, 2u);
    EXPECT_EQ(wide.calls[1].descriptor.userValue, 0x77u);

    // The same order backwards: EF BE becomes 0xBEEF at offset 0x20, and AD DE becomes 0xDEAD at
    // 0x21.
    const uint8_t written[4] = {0xEF, 0xBE, 0xAD, 0xDE};
    ASSERT_EQ(base.memWriteImpl(at(1, 0x20), 1, 4, written, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(wide.maus[0x20], 0xBEEFu);
    EXPECT_EQ(wide.maus[0x21], 0xDEADu);
    EXPECT_FALSE(wide.calls.back().sideEffects);
}

// The number an access function returns is translated into a status and not passed through as it
// is: 7 on a read becomes TargetNotResponding, 11 on a write PermissionDenied, while 42 and 12 end
// as GeneralError.
TEST_F(MemoryFixture, AFailingUnitStopsTheAccessWithItsMappedResult)
{
    struct FailCase {
        bool write;
        uint32_t result;
        VEXIReturn_t status;
    };
    const FailCase cases[] = {
        {false, 7, eslapi::VEXI_STATUS_TargetNotResponding},
        {false, 42, eslapi::VEXI_STATUS_GeneralError},
        {true, 11, eslapi::VEXI_STATUS_PermissionDenied},
        {true, 12, eslapi::VEXI_STATUS_GeneralError},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.result);
        // Failure is chosen by index into calls, so without this the second row would start at
        // index 2 and never reach the failing call 1.
        ram.calls.clear();
        ram.failAtCall = 1;
        ram.failStatus = c.result;
        uint8_t data[4] = {1, 2, 3, 4};
        uint32_t count = 0;
        const VEXIReturn_t status = c.write ? base.memWriteImpl(at(0, 0x1000), 4, 1, data, &count, 0)
                                            : base.memReadImpl(at(0, 0x1000), 4, 1, data, &count, 0);
        EXPECT_EQ(status, c.status);
        // The count covers completed units only: the first moved and the second failed. Two
        // recorded calls show that the third and fourth units were not tried.
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(ram.calls.size(), 2u);
    }
}

// The first unit leaves 0xAB behind. If that value were still in the buffer when the second unit
// fails untouched, the caller would receive 0xAB as the content of the second address.
TEST_F(MemoryFixture, AFailedUnitReadsAsZerosNotAsTheUnitBefore)
{
    ram.maus[0] = 0xAB;
    ram.maus[1] = 0xCD;
    ram.failAtCall = 1;
    ram.failStatus = 1;
    // Filled with 0x11 so that the zero expected in the second byte must have been written by the
    // read.
    uint8_t data[2] = {0x11, 0x11};
    uint32_t count = 0;
    EXPECT_EQ(base.memReadImpl(at(0, 0x1000), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(data[0], 0xAB);
    EXPECT_EQ(data[1], 0x00);

    // A function that fails after filling the buffer still delivers what it filled.
    ram.calls.clear();
    ram.failWritesBuffer = true;
    EXPECT_EQ(base.memReadImpl(at(0, 0x1000), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(data[1], 0xCD);
}

// Three accesses must stay silent: a write cut short by the block's end, a write whose function
// fails, and a read that succeeds. A complete write of four units then gives one notification, not
// one per unit.
TEST_F(MemoryFixture, OnlyAWholeWriteSendsOneRefresh)
{
    RefreshClient client;
    // Entries are indexed by callback number, so refresh is the only callback the client enables.
    char enable[16] = {};
    enable[eslapi::VEXI_CB_Refresh] = 1;
    ASSERT_EQ(base.VEXIXfaceAddCallback(&client, enable), eslapi::VEXI_STATUS_OK);

    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t count = 0;
    EXPECT_EQ(base.memWriteImpl(at(0, 0x10FE), 4, 1, data, &count, 0), eslapi::VEXI_STATUS_GeneralError);
    // The partial write above recorded two calls; clearing them makes index 0 the next call, so
    // the single unit of the next write fails.
    ram.calls.clear();
    ram.failAtCall = 0;
    ram.failStatus = 3;
    EXPECT_EQ(base.memWriteImpl(at(0, 0x1000), 1, 1, data, &count, 0), eslapi::VEXI_STATUS_IllegalArgument);
    uint8_t readBack[8];
    EXPECT_EQ(base.memReadImpl(at(1, 0), 2, 2, readBack, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_TRUE(client.reasons.empty());

    // This write goes to the 16-bit space, whose fake has no failure set: four units of 2 bytes
    // use exactly the 8 bytes of data.
    EXPECT_EQ(base.memWriteImpl(at(1, 0), 4, 2, data, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(client.reasons, std::vector<uint32_t>{1});
}

// The high block starts at 0xFFFFFFFFFFFFFF00, so its start plus its size 0x100 overflows to 0. A
// range check against that sum would never match, and an address stepped past the top would become
// 0 and land in the low block.
TEST(VEXIBaseMemory, BlocksReachingTheTopOfTheAddressRangeDoNotWrap)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("all", "", 1, 8, ~uint64_t(0), 0, 0, 0, 0, 0);
    FakeMemory low, high;
    low.attachUnitAccess(base.AddMemoryBlock(1, "low", "", 0xFFFF, 0, 0x100, 1, 2, kOnlySingleUnits, 0, 0, 0));
    high.attachUnitAccess(
        base.AddMemoryBlock(1, "high", "", 0xFFFF, ~uint64_t(0) - 0xFF, 0x100, 1, 2, kOnlySingleUnits, 0, 0, 0));
    // Takes a space position and an address and answers the block's index in that space. -1 stands
    // both for an address outside the blocks and for a position without a space.
    EXPECT_EQ(base.findMemoryBlock(0, ~uint64_t(0)), 1);
    EXPECT_EQ(base.findMemoryBlock(0, 0x100), -1);
    EXPECT_EQ(base.findMemoryBlock(1, 0), -1);

    high.maus[0xFE] = 0x12;
    high.maus[0xFF] = 0x34;
    uint8_t data[4] = {};
    uint32_t count = 0;
    // Starts one below the top address, at offsets 0xFE and 0xFF of the high block. The third unit
    // would wrap to address 0, so the read ends with two units and the low block must see no call.
    EXPECT_EQ(base.memReadImpl(at(0, ~uint64_t(0) - 1), 4, 1, data, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(data[0], 0x12);
    EXPECT_EQ(data[1], 0x34);
    EXPECT_TRUE(low.calls.empty());
    EXPECT_EQ(base.memWriteImpl(at(0, ~uint64_t(0)), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(low.calls.empty());
}

// Raw-access functions get the caller's bytes of a unit and the offset in MAUs, 64-bit.
struct RawMemory {
    // Holds successful reads and all writes. A read that fails leaves no entry, unlike in
    // FakeMemory, where failed calls are recorded too.
    std::vector<uint64_t> offsets;
    uint64_t userValue = 0;
    uint64_t blockStart = 0;
    // Number of recorded offsets at which the next read fails, so it is counted from the last time
    // offsets was cleared. Writes ignore it.
    int failAt = -1;

    static uint32_t read(void* object, uint64_t userValue, uint64_t offset, uint64_t blockStart, uint8_t* data,
                         uint32_t unitSize, bool)
    {
        auto* self = static_cast<RawMemory*>(object);
        // Checked before the push, so size() is the index this call would get. With failAt 1, one
        // read succeeds and the next answers TargetBusy.
        if (static_cast<int>(self->offsets.size()) == self->failAt)
            return eslapi::VEXI_STATUS_TargetBusy;
        self->offsets.push_back(offset);
        self->userValue = userValue;
        self->blockStart = blockStart;
        // Fills the unit with the low byte of its offset, so the data tells which offset served
        // it: 0x100000010 gives bytes of 0x10.
        std::memset(data, static_cast<int>(offset & 0xFF), unitSize);
        return 0;
    }
    static uint32_t write(void* object, uint64_t, uint64_t offset, uint64_t, const uint8_t*, uint32_t, bool)
    {
        static_cast<RawMemory*>(object)->offsets.push_back(offset);
        return 0;
    }
};

// The block spans 0x200000000 MAUs so that an offset can need more than 32 bits. Cut to 32 bits,
// 0x100000010 would arrive as 0x10.
TEST(VEXIBaseMemory, RawAccessFunctionsServeBlocksWithoutUnitFunctions)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("big", "", 3, 8, ~uint64_t(0), 0, 0, 0, 0, 0);
    kl::VEXIMemBlockRecord* block =
        base.AddMemoryBlock(3, "flash", "", 0xFFFF, 0x1000, 0x200000000ull, 1, 2, kUnitsOf1And2, 0xC0FFEE, 0, 0);
    ASSERT_NE(block, nullptr);
    RawMemory raw;
    block->readUnits = kl::Delegate::make(&raw, &RawMemory::read);
    block->writeUnits = kl::Delegate::make(&raw, &RawMemory::write);

    uint8_t data[4] = {};
    uint32_t count = 0;
    // Two units of 2 bytes on 8-bit MAUs, so the second offset lies 2 further on. The functions
    // get the offset within the block, with the block's start passed beside it.
    ASSERT_EQ(base.memReadImpl(at(0, 0x1000 + 0x100000010ull), 2, 2, data, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(raw.offsets, (std::vector<uint64_t>{0x100000010ull, 0x100000012ull}));
    EXPECT_EQ(raw.userValue, 0xC0FFEEu);
    EXPECT_EQ(raw.blockStart, 0x1000u);
    EXPECT_EQ(data[0], 0x10);
    EXPECT_EQ(data[2], 0x12);

    raw.offsets.clear();
    // The status from a raw function reaches the caller as TargetBusy, with the one unit read
    // before it still counted.
    raw.failAt = 1;
    EXPECT_EQ(base.memReadImpl(at(0, 0x1000), 3, 1, data, &count, 0), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(count, 1u);

    raw.offsets.clear();
    // failAt is still 1 here but has no effect on writes. Address 0x1004 less the block start
    // 0x1000 gives offsets 4 and 5.
    EXPECT_EQ(base.memWriteImpl(at(0, 0x1004), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(raw.offsets, (std::vector<uint64_t>{4, 5}));
}

// Differs from a block with no functions at all, where the fixture's status table expects a read
// to answer GeneralError. The count starts at 7 so that the expected 0 must come from the call.
TEST(VEXIBaseMemory, ABlockWithOnlyTheOtherDirectionsFunctionsMovesNothing)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("s", "", 1, 8, 0xFF, 0, 0, 0, 0, 0);
    FakeMemory fake;
    kl::VEXIMemBlockRecord* block = base.AddMemoryBlock(1, "b", "", 0xFFFF, 0, 0x10, 1, 2, nullptr, 0, 0, 0);
    block->writeBlock = kl::Delegate::make(&fake, &FakeMemory::writeUnit);
    uint8_t data[2] = {};
    uint32_t count = 7;
    // Reads report success with nothing read; writes fail, since not every unit was written.
    EXPECT_EQ(base.memReadImpl(at(0, 0), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 0u);
    // An empty delegate takes the write function away again, leaving a block that can only be
    // read.
    block->writeBlock = {};
    block->readBlock = kl::Delegate::make(&fake, &FakeMemory::readUnit);
    EXPECT_EQ(base.memWriteImpl(at(0, 0), 2, 1, data, &count, 0), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(fake.calls.empty());
}

// The id is the key for adding: a second space with id 7 is reported and dropped, and blocks find
// their space by id. Listing and lookup results follow the order of adding, so the space with id 3
// sits at position 1.
TEST(VEXIBaseMemory, SpacesAreKeyedByIdAndListedByPosition)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("code", "program memory", 7, 8, 0xFFFFFFFF, 1, 2, 1, 0, 0);
    testsupport::OutputCapture err(2);
    base.AddMemorySpace("again", "", 7, 16, 0xFF, 0, 0, 0, 0, 0);
    EXPECT_EQ(err.stop(), "VEXIBase::AddMemorySpace(): a memory space with id 7 already exists\n");
    // The name is far longer than the listing's text field; the check on spaces[1] expects it cut
    // to 1023 characters.
    base.AddMemorySpace(std::string(2000, 'n'), "", 3, 32, 0xFF, 0, 0, 0, 1, 1);
    ASSERT_EQ(base.memorySpaces().size(), 2u);
    EXPECT_EQ(base.findSpace(7), &base.memorySpaces()[0]);
    EXPECT_EQ(base.findSpace(3), &base.memorySpaces()[1]);
    EXPECT_EQ(base.findSpace(0), nullptr);
    // Position 0 is taken but no space has id 0, so this null shows that blocks are attached by
    // id.
    EXPECT_EQ(base.AddMemoryBlock(0, "b", "", 0xFFFF, 0, 1, 1, 2, nullptr, 0, 0, 0), nullptr);
    const uint32_t sizes[32] = {1, 4};
    ASSERT_NE(base.AddMemoryBlock(7, "b0", "first", 0xFFFF, 0, 0x1000, 2, 2, sizes, 0, 1, 0), nullptr);
    ASSERT_NE(base.AddMemoryBlock(7, "b1", "second", 0, 0x1000, 0x100, 3, 0, sizes, 0, 2, 1), nullptr);

    eslapi::VEXIMemSpaceInfo_t spaces[4];
    // A marker that must survive the listing, since VEXIMemGetSpaces is expected to leave this
    // field untouched.
    spaces[0].dwarfMemSpaceId = 0xAA;
    uint32_t actual = 99;
    ASSERT_EQ(base.VEXIMemGetSpaces(0, 4, &actual, spaces), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_STREQ(spaces[0].name, "code");
    EXPECT_STREQ(spaces[0].description, "program memory");
    // The listed memSpaceId is the position, not the id 7 given when the space was added. Accesses
    // take this same number.
    EXPECT_EQ(spaces[0].memSpaceId, 0u);
    EXPECT_EQ(spaces[0].bitsPerMau, 8u);
    EXPECT_EQ(spaces[0].maxAddress, 0xFFFFFFFFu);
    EXPECT_EQ(spaces[0].nrMemBlocks, 2u);
    EXPECT_EQ(spaces[0].isProgramMemory, 1u);
    EXPECT_EQ(spaces[0].minAddress, 0u);
    EXPECT_EQ(spaces[0].endianness, 2);
    EXPECT_EQ(spaces[0].invariance, 1);
    EXPECT_EQ(spaces[0].dwarfMemSpaceId, 0xAAu);
    EXPECT_EQ(spaces[1].memSpaceId, 1u);
    EXPECT_EQ(std::strlen(spaces[1].name), 1023u);
    EXPECT_EQ(spaces[1].isVirtualMemory, 1u);
    EXPECT_EQ(spaces[1].isCache, 1u);

    // The start index skips spaces but the output fills from the array's first element, which
    // keeps its position 1 as memSpaceId. Starting right behind the last space is a success with
    // no entries.
    ASSERT_EQ(base.VEXIMemGetSpaces(1, 4, &actual, spaces), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(spaces[0].memSpaceId, 1u);
    ASSERT_EQ(base.VEXIMemGetSpaces(2, 4, &actual, spaces), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(base.VEXIMemGetSpaces(0, 1, nullptr, spaces), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIMemGetSpaces(0, 1, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

// endAddr is inclusive: start 0x1000 with size 0x100 gives 0x10FF. The listed id is the block's
// position in its space.
TEST(VEXIBaseMemory, BlocksAreListedWithTheirLastAddress)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("s", "", 5, 8, 0xFFFF, 0, 0, 0, 0, 0);
    const uint32_t sizes[32] = {1, 2, 4};
    base.AddMemoryBlock(5, "low", "low half", 0xFFFF, 0, 0x1000, 1, 2, sizes, 0, 1, 0);
    base.AddMemoryBlock(5, "dev", "device", 0, 0x1000, 0x100, 4, 0, sizes, 0, 2, 1);

    eslapi::VEXIMemBlockInfo_t blocks[3];
    uint32_t actual = 99;
    // Room for three blocks is offered, but starting at block 1 leaves only "dev" to list.
    ASSERT_EQ(base.VEXIMemGetBlocks(0, 1, 3, &actual, blocks), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    EXPECT_STREQ(blocks[0].name, "dev");
    EXPECT_STREQ(blocks[0].description, "device");
    EXPECT_EQ(blocks[0].id, 1u);
    EXPECT_EQ(blocks[0].parentID, 0u);
    EXPECT_EQ(blocks[0].startAddr, 0x1000u);
    EXPECT_EQ(blocks[0].endAddr, 0x10FFu);
    EXPECT_EQ(blocks[0].cyclesToAccess, 4u);
    EXPECT_EQ(blocks[0].readWrite, eslapi::VEXI_MEM_ReadOnly);
    EXPECT_EQ(blocks[0].supportedMultiplesOfMAU[2], 4u);
    EXPECT_EQ(blocks[0].supportedMultiplesOfMAU[3], 0u);
    EXPECT_EQ(blocks[0].endianness, 2);
    EXPECT_EQ(blocks[0].invariance, 1);

    ASSERT_EQ(base.VEXIMemGetBlocks(0, 0, 1, &actual, blocks), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(blocks[0].parentID, 0xFFFFu);
    EXPECT_EQ(blocks[0].endAddr, 0xFFFu);
    // The first start is just behind the last block. The second is the largest 32-bit value, where
    // start plus the requested 3 would wrap to 2 and could pass for a valid range.
    for (uint32_t start : {2u, 0xFFFFFFFFu}) {
        actual = 99;
        EXPECT_EQ(base.VEXIMemGetBlocks(0, start, 3, &actual, blocks), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(actual, 0u);
    }
    // An unknown space lists nothing and still succeeds, whereas reading or writing in an unknown
    // space is refused.
    EXPECT_EQ(base.VEXIMemGetBlocks(1, 0, 3, &actual, blocks), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(base.VEXIMemGetBlocks(0, 0, 1, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

struct Translator {
    uint32_t spaceSeen = 0;
    bool succeed = true;
    // Stores the physical address even when it then reports failure, so the test can show that the
    // value of a failed translation is not used.
    static bool translate(void* object, uint64_t address, uint32_t spaceIndex, uint64_t* physical)
    {
        auto* self = static_cast<Translator*>(object);
        self->spaceSeen = spaceIndex;
        *physical = address + 0x80000000u;
        return self->succeed;
    }
};

// The holding block's function does the translating and gets the space's position, here 1, not its
// id 2. Address 0x140 becomes 0x80000140 and the space number stays the same.
TEST(VEXIBaseMemory, AddressesTranslateThroughTheBlockThatHoldsThem)
{
    kl::VEXIBase base("mem", nullptr);
    base.AddMemorySpace("other", "", 1, 8, 0xFFFF, 0, 0, 0, 0, 0);
    base.AddMemorySpace("virtual", "", 2, 8, 0xFFFF, 0, 0, 0, 1, 0);
    Translator translator;
    base.AddMemoryBlock(2, "mapped", "", 0xFFFF, 0x100, 0x100, 1, 2, nullptr, 0, 0, 0)->translate =
        kl::Delegate::make(&translator, &Translator::translate);
    base.AddMemoryBlock(2, "plain", "", 0xFFFF, 0x200, 0x100, 1, 2, nullptr, 0, 0, 0);

    const eslapi::VEXIAddrComplete_t mapped = base.VEXIVirtualToPhysical(at(1, 0x140));
    EXPECT_EQ(mapped.location.spaceId, 1u);
    EXPECT_EQ(mapped.location.addr, 0x80000140u);
    EXPECT_EQ(translator.spaceSeen, 1u);

    translator.succeed = false;
    // Four ways to fail, in this order: the function refuses, the block at 0x240 has no function,
    // 0x400 lies in no block, and there is no space 5. They share one result, with space
    // 0xFFFFFFFF and all address bits set.
    for (const eslapi::VEXIAddrComplete_t& address : {at(1, 0x140), at(1, 0x240), at(1, 0x400), at(5, 0x140)}) {
        const eslapi::VEXIAddrComplete_t result = base.VEXIVirtualToPhysical(address);
        EXPECT_EQ(result.overlay, 0u);
        EXPECT_EQ(result.location.spaceId, 0xFFFFFFFFu);
        EXPECT_EQ(result.location.addr, ~uint64_t(0));
    }
    // The reverse direction finds nothing even for the address produced above. Its failure result
    // differs from the forward one: the address is 0, not all ones.
    const eslapi::VEXIAddrComplete_t back = base.VEXIPhysicalToVirtual(at(1, 0x80000140u));
    EXPECT_EQ(back.location.spaceId, 0xFFFFFFFFu);
    EXPECT_EQ(back.location.addr, 0u);
}

// A child debug interface that owns two memory spaces and records what reaches it.
class ChildInterface : public VEXIAllUnsupported {
public:
    bool featuresAsked = false;
    // Holds the space number of a request exactly as the child received it, which shows how the
    // container renumbered it.
    std::vector<std::string> calls;

    // Announces two spaces; this must agree with the two names VEXIMemGetSpaces below can list.
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override
    {
        featuresAsked = true;
        *features = eslapi::VEXITargetFeatures_t();
        features->nrMemSpaces = 2;
        return eslapi::VEXI_STATUS_OK;
    }
    // Lists from startIndex until the names or the caller's desiredNum run out. The ids written
    // are the child's own, 0 and 1.
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        const char* names[2] = {"data", "code"};
        *actualNum = 0;
        for (uint32_t i = startIndex; i < 2 && *actualNum < desiredNum; ++i) {
            eslapi::copyTextField(spaces[*actualNum].name, names[i]);
            spaces[*actualNum].memSpaceId = i;
            ++*actualNum;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    // Ignores the start and the requested number and answers one block, so blocks must have room
    // for at least one.
    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t, uint32_t, uint32_t* actualNum,
                                          eslapi::VEXIMemBlockInfo_t* blocks) override
    {
        calls.push_back("blocks " + std::to_string(spaceIndex));
        eslapi::copyTextField(blocks[0].name, "sram");
        *actualNum = 1;
        return eslapi::VEXI_STATUS_OK;
    }
    // Claims all units while reporting an error, an unusual pair that lets the test see status and
    // count passed on independently.
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t address, uint32_t units, uint32_t, uint8_t*,
                                     uint32_t* actual, uint8_t) override
    {
        calls.push_back("read " + std::to_string(address.location.spaceId));
        *actual = units;
        return eslapi::VEXI_STATUS_TargetNotResponding;
    }
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t address, uint32_t, uint32_t, const uint8_t*,
                                      uint32_t*, uint8_t) override
    {
        calls.push_back("write " + std::to_string(address.location.spaceId));
        return eslapi::VEXI_STATUS_SecurityViolation;
    }
    eslapi::VEXIAddrComplete_t VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t address) override
    {
        calls.push_back("translate " + std::to_string(address.location.spaceId));
        return address;
    }
};

// The container's own space takes position 0 and the child's two follow at 1 and 2, so a child's
// space number is the container's less 1. Listed names get the child's registered name in front,
// as in "cpu.data".
TEST(VEXIBaseMemory, ForwardedSpacesReachTheChildInItsNumbering)
{
    kl::VEXIBase container("board", nullptr);
    container.AddMemorySpace("own", "", 1, 8, 0xFF, 0, 0, 0, 0, 0);
    ChildInterface child;
    container.registerChild(&child, "cpu");
    container.enableChildForwarding();

    eslapi::VEXIMemSpaceInfo_t spaces[4];
    uint32_t actual = 0;
    ASSERT_EQ(container.VEXIMemGetSpaces(0, 4, &actual, spaces), eslapi::VEXI_STATUS_OK);
    ASSERT_TRUE(child.featuresAsked);
    ASSERT_EQ(actual, 3u);
    EXPECT_STREQ(spaces[0].name, "own");
    EXPECT_STREQ(spaces[1].name, "cpu.data");
    EXPECT_EQ(spaces[1].memSpaceId, 1u);
    EXPECT_STREQ(spaces[2].name, "cpu.code");
    EXPECT_EQ(spaces[2].memSpaceId, 2u);
    // The child's run is cut to the positions left: an array of two takes no third entry.
    eslapi::VEXIMemSpaceInfo_t two[2];
    ASSERT_EQ(container.VEXIMemGetSpaces(0, 2, &actual, two), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    EXPECT_STREQ(two[1].name, "cpu.data");
    // Starts in the middle of the child's spaces: position 2 must become the child's start index
    // 1, and the answer must carry 2 again.
    ASSERT_EQ(container.VEXIMemGetSpaces(2, 4, &actual, spaces), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    EXPECT_STREQ(spaces[0].name, "cpu.code");
    EXPECT_EQ(spaces[0].memSpaceId, 2u);

    eslapi::VEXIMemBlockInfo_t blocks[2];
    ASSERT_EQ(container.VEXIMemGetBlocks(2, 0, 2, &actual, blocks), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_STREQ(blocks[0].name, "sram");

    uint8_t data[4];
    uint32_t count = 0;
    EXPECT_EQ(container.memReadImpl(at(2, 0x10), 4, 1, data, &count, 0), eslapi::VEXI_STATUS_TargetNotResponding);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(container.memWriteImpl(at(1, 0x10), 4, 1, data, &count, 0), eslapi::VEXI_STATUS_SecurityViolation);
    // Position 3 is behind the last forwarded space. The access is refused without reaching the
    // child, which is why the recorded calls contain no entry for it.
    EXPECT_EQ(container.memReadImpl(at(3, 0x10), 4, 1, data, &count, 0), eslapi::VEXI_STATUS_ArgNotSupported);
    // Renumbered both ways: the child sees space 1 and returns it, and the container hands back 2.
    const eslapi::VEXIAddrComplete_t translated = container.VEXIVirtualToPhysical(at(2, 0x10));
    EXPECT_EQ(translated.location.spaceId, 2u);
    EXPECT_EQ(child.calls,
              (std::vector<std::string>{"blocks 1", "read 1", "write 0", "translate 1"}));
}

// The engine's mode and the component's loader, as far as loading an application needs them.
struct LoadTarget {
    // The tests set this directly before a load, and getExecMode answers it when asked through the
    // port.
    uint32_t mode = 0;
    std::vector<std::string> loaded;
    uint32_t getExecMode() { return mode; }
    void LoadApplicationFile(const std::string& name) { loaded.push_back(name); }
};

// Loading depends on two bound ports, one answering the mode and one taking the file name. A
// refused request must not reach the loader.
TEST(VEXIBaseMemory, LoadingAnApplicationChecksTheRequestThenHandsTheNameOn)
{
    kl::VEXIBase base("core", nullptr);
    LoadTarget target;
    // Nothing is bound yet, so even a request with a file name, data to load and no parameters is
    // answered CmdNotSupported.
    EXPECT_EQ(base.loadApplicationImpl("app.elf", true, false, nullptr), eslapi::VEXI_STATUS_CmdNotSupported);
    kl::bindMemberBehaviour<&LoadTarget::getExecMode>(base.vexiExecPort().getExecMode, &target);
    kl::bindMemberBehaviour<&LoadTarget::LoadApplicationFile>(base.vexiPort().LoadApplicationFile, &target);

    struct LoadCase {
        const char* fileName;
        bool loadData;
        const char* parameters;
        uint32_t mode;
        VEXIReturn_t status;
    };
    // A null name, a request without data and a non-null parameters pointer are each refused in
    // mode 0, so the mode cannot be the cause. Mode 1 answers TargetBusy, while modes 0 and 2 let
    // the load through.
    const LoadCase cases[] = {
        {nullptr, true, nullptr, 0, eslapi::VEXI_STATUS_IllegalArgument},
        {"a.elf", false, nullptr, 0, eslapi::VEXI_STATUS_ArgNotSupported},
        {"a.elf", true, "", 0, eslapi::VEXI_STATUS_ArgNotSupported},
        {"a.elf", true, nullptr, 1, eslapi::VEXI_STATUS_TargetBusy},
        {"b.elf", true, nullptr, 2, eslapi::VEXI_STATUS_OK},
        {"c.elf", true, nullptr, 0, eslapi::VEXI_STATUS_OK},
    };
    for (const LoadCase& c : cases) {
        target.mode = c.mode;
        EXPECT_EQ(base.loadApplicationImpl(c.fileName, c.loadData, true, c.parameters), c.status);
    }
    // The rows share one target, so this list shows both that the accepted names arrived in order
    // and that the four refused rows added nothing.
    EXPECT_EQ(target.loaded, (std::vector<std::string>{"b.elf", "c.elf"}));
}

} // namespace
