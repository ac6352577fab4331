// The RAM device: its fill pattern and access map through the real bus path, the debugger's
// "ram_contents" memory wrapping at the size, sparse storage for a 2 GiB memory, and a repeated init.
#include "tests/devices/DeviceBench.h"

#include "bus/slave/PVBusSlaveMemoryCP.h"
#include "devices/ram/RamDevice.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ram = IoT_Halvane_48_NMS::Component__RAMDevice;

// One RAM device between a bus bench, which reaches it through `pvbus`, and a control port that
// drives its life cycle. Tests write by one path and read by the other, bus or debug object, to
// show that both see the same storage. The constructor stops after init; reset and terminate are
// left to the tests. `window` has to cover the highest bus address a test uses.
struct Rig {
    explicit Rig(const kl::Params& params, uint64_t window = 0x200000) : ram("top.board:sram", nullptr, params)
    {
        bench = std::make_unique<devbench::BusBench>(*ram.findPort("pvbus"), window, 0);
        EXPECT_TRUE(control.connect(ram.findPort("$control")));
        // Configured with empty parameters: the size and fill words given to the constructor have
        // to survive this, or the fill checks below fail.
        control.configure(kl::Params());
        control.init();
    }
    eslapi::VEXIAddrComplete_t at(uint64_t address) const
    {
        eslapi::VEXIAddrComplete_t complete;
        complete.location.spaceId = 0;
        complete.location.addr = address;
        return complete;
    }
    // Units are single bytes, so `done` has to equal `count` even when the range runs over the end
    // of the memory. The checks are EXPECT because a fatal assertion cannot be used in a function
    // that returns a value.
    std::vector<uint8_t> debugRead(uint64_t address, uint32_t count)
    {
        std::vector<uint8_t> bytes(count);
        uint32_t done = 0;
        EXPECT_EQ(ram.debugObject()->VEXIMemRead(at(address), count, 1, bytes.data(), &done, 0),
                  eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(done, count);
        return bytes;
    }
    void debugWrite(uint64_t address, const std::vector<uint8_t>& bytes)
    {
        uint32_t done = 0;
        EXPECT_EQ(ram.debugObject()->VEXIMemWrite(at(address), static_cast<uint32_t>(bytes.size()), 1, bytes.data(),
                                                  &done, 0),
                  eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(done, bytes.size());
    }

    // Members are destroyed in reverse order: the bench goes first, while the device port it was
    // built on still exists, then the device, and the control port last.
    kl::KLControlProtocol control;
    Ram ram;
    std::unique_ptr<devbench::BusBench> bench;
};

// A null fill leaves its parameter unset, so the device's own default word applies; an empty or
// zero text would not do the same job.
kl::Params ramParams(uint64_t size, const char* fill1 = nullptr, const char* fill2 = nullptr)
{
    kl::Params params;
    params.setText("size", std::to_string(size));
    if (fill1 != nullptr)
        params.setText("fill1", fill1);
    if (fill2 != nullptr)
        params.setText("fill2", fill2);
    return params;
}

// The peak never falls, so the difference of two calls is zero or more and counts only growth
// beyond the highest use so far in the process.
long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(RamDevice, UnwrittenMemoryReadsAlternatingFillWords)
{
    struct Case {
        const char* fill1;
        const char* fill2;
        uint32_t even; // word at an 8-byte boundary
        uint32_t odd;
    };
    // Only the low 32 bits of a fill value count: 0x123456789 gives the word 0x23456789.
    const Case cases[] = {
        {nullptr, nullptr, 0xDFDFDFCF, 0xCFDFDFDF},
        {"0x123456789", "0x11", 0x23456789, 0x11},
        {"0", "0xFFFFFFFF", 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill1 != nullptr ? c.fill1 : "default");
        Rig rig(ramParams(0x200000, c.fill1, c.fill2));
        EXPECT_EQ(rig.ram.fill1(), c.even);
        // The offsets are multiples of 8, so `fill1` is expected at each and `fill2` 4 bytes
        // later; 0x1FFFF8 is the last such pair in 2 MiB.
        for (uint64_t offset : {0x0ull, 0x10ull, 0x1238ull, 0x1FFFF8ull}) {
            EXPECT_EQ(rig.bench->read32(offset), c.even) << std::hex << offset;
            EXPECT_EQ(rig.bench->read32(offset + 4), c.odd) << std::hex << offset;
        }
        // Width 3 means 2^3 = 8 bytes. The word at the lower address ends up in the low half: the
        // second case reads 0x0000001123456789.
        EXPECT_EQ(rig.bench->read(0x100, 3).value, (uint64_t(c.odd) << 32) | c.even);
    }
}

TEST(RamDevice, WritesAreKeptBesideTheFill)
{
    Rig rig(ramParams(0x200000));
    ASSERT_TRUE(rig.bench->write32(0x1004, 0xA5A5A5A5));
    // A single byte at the last address of the memory.
    ASSERT_TRUE(rig.bench->write(0x1FFFFF, 0, 0x77));
    EXPECT_EQ(rig.bench->read32(0x1000), 0xDFDFDFCFu);
    EXPECT_EQ(rig.bench->read32(0x1004), 0xA5A5A5A5u);
    EXPECT_EQ(rig.bench->read32(0x1008), 0xDFDFDFCFu);
    EXPECT_EQ(rig.bench->read(0x1FFFFF, 0).value, 0x77u);
}

TEST(RamDevice, DebugMemoryIsOneFortyBitSpaceOfOneBlock)
{
    Rig rig(ramParams(0x200000));
    kl::VEXIBase& debug = *rig.ram.debugObject();
    eslapi::VEXIMemSpaceInfo_t spaces[2];
    uint32_t count = 0;
    ASSERT_EQ(debug.VEXIMemGetSpaces(0, 2, &count, spaces), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(spaces[0].name, "ram_contents");
    EXPECT_STREQ(spaces[0].description, "ram_contents");
    EXPECT_EQ(spaces[0].memSpaceId, 0u);
    EXPECT_EQ(spaces[0].bitsPerMau, 8u);
    // 2^40 - 1, although the memory holds only 2 MiB: the debug range does not depend on the size,
    // and higher addresses wrap.
    EXPECT_EQ(spaces[0].maxAddress, 0xFFFFFFFFFFull);
    EXPECT_EQ(spaces[0].endianness, 1u);

    eslapi::VEXIMemBlockInfo_t blocks[2];
    ASSERT_EQ(debug.VEXIMemGetBlocks(0, 0, 2, &count, blocks), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(blocks[0].name, "ram_contents");
    EXPECT_EQ(blocks[0].parentID, 0xFFFF);
    EXPECT_EQ(blocks[0].startAddr, 0u);
    EXPECT_EQ(blocks[0].endAddr, 0xFFFFFFFFFFull);
    EXPECT_EQ(blocks[0].readWrite, eslapi::VEXI_MEM_ReadWrite);
    EXPECT_EQ(blocks[0].supportedMultiplesOfMAU[0], 1u);
    EXPECT_EQ(blocks[0].supportedMultiplesOfMAU[1], 0u);
}

TEST(RamDevice, DebugAccessWrapsModuloTheSize)
{
    constexpr uint64_t kSize = 0x200000;
    Rig rig(ramParams(kSize));
    // Past the end lands at the start; the bus sees the same bytes.
    rig.debugWrite(kSize + 0x10, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(rig.bench->read32(0x10), 0x44332211u);
    rig.debugWrite(7 * kSize + 0x20, {0xAA});
    EXPECT_EQ(rig.bench->read(0x20, 0).value, 0xAAu);

    // A read running over the end continues at the start.
    ASSERT_TRUE(rig.bench->write32(kSize - 4, 0x04030201));
    // The first four bytes are the word just written, low byte first; the other four come from
    // address 0, where the fill word 0xDFDFDFCF still stands.
    EXPECT_EQ(rig.debugRead(kSize - 4, 8), (std::vector<uint8_t>{1, 2, 3, 4, 0xCF, 0xDF, 0xDF, 0xDF}));
    // The top of the 40-bit range: 0xFFFFFFFFFC modulo 0x200000 is 0x1FFFFC, the word written
    // above, so both reads give 1, 2, 3, 4.
    EXPECT_EQ(rig.debugRead(0xFFFFFFFFFFull - 3, 4), rig.debugRead((0xFFFFFFFFFFull - 3) % kSize, 4));
    // Untouched memory reads as the fill.
    EXPECT_EQ(rig.debugRead(3 * kSize + 0x1000, 8),
              (std::vector<uint8_t>{0xCF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xDF, 0xCF}));
}

TEST(RamDevice, TwoGigabytesCostOnlyThePagesTouched)
{
    const long before = peakRssKiB();
    Rig rig(ramParams(0x80000000), 0x80000000);
    // 16 writes, 128 MiB apart, each storing its address in MiB. The reads that follow are 64 MiB
    // apart and start at 0x1000, so they miss the written words and must see the fill.
    for (uint64_t address = 0; address < 0x80000000; address += 0x8000000)
        ASSERT_TRUE(rig.bench->write32(address + 0x40, static_cast<uint32_t>(address >> 20)));
    for (uint64_t address = 0x1000; address < 0x80000000; address += 0x4000000)
        ASSERT_EQ(rig.bench->read32(address), 0xDFDFDFCFu);
    EXPECT_EQ(rig.bench->read32(0x7FFFFFFC), 0xCFDFDFDFu);
    EXPECT_EQ(rig.debugRead(0x7FFFFFF8, 4), (std::vector<uint8_t>{0xCF, 0xDF, 0xDF, 0xDF}));
    // `before` was taken ahead of the rig, so the cost of creating the memory counts too. The
    // limit of 64 MiB is 1/32 of the memory's size.
    const long grown = peakRssKiB() - before;
    EXPECT_LT(grown, 64 * 1024) << "peak RSS grew by " << grown << " KiB";
}

TEST(RamDevice, RepeatedInitKeepsItsConnectionAndCheckpoint)
{
    Rig rig(ramParams(0x200000));
    PVBusSlaveMemoryCP* checkpoint = rig.ram.checkpoint();
    ASSERT_NE(checkpoint, nullptr);
    EXPECT_EQ(rig.ram.debugObject()->ObtainInterface("CheckpointInterface0", 0, nullptr), checkpoint);
    ASSERT_TRUE(rig.bench->write32(0x40, 0x12345678));

    rig.control.init();
    EXPECT_EQ(rig.ram.checkpoint(), checkpoint);
    // A second init that connected again would leave two entries here.
    EXPECT_EQ(rig.ram.memoryControl().setAccess.connectedTo().size(), 1u);
    EXPECT_EQ(rig.ram.memoryControl().setFillPattern.connectedTo().size(), 1u);
    // The memory keeps what was written.
    EXPECT_EQ(rig.bench->read32(0x40), 0x12345678u);
}

TEST(RamDevice, ResetKeepsTheContentsAndTheFill)
{
    Rig rig(ramParams(0x200000, "0x1"));
    ASSERT_TRUE(rig.bench->write32(0x80, 0xFEEDBEEF));
    rig.control.reset(0);
    EXPECT_EQ(rig.bench->read32(0x80), 0xFEEDBEEFu);
    EXPECT_EQ(rig.bench->read32(0x88), 0x1u);
    // Only `fill1` was set, so the odd word keeps the default of `fill2`.
    EXPECT_EQ(rig.bench->read32(0x8C), 0xCFDFDFDFu);
}

TEST(RamDevice, TerminateDropsTheCheckpointBeforeTheDebugObject)
{
    Rig rig(ramParams(0x200000));
    ASSERT_NE(rig.ram.checkpoint(), nullptr);
    rig.control.terminate();
    EXPECT_EQ(rig.ram.checkpoint(), nullptr);
    EXPECT_EQ(rig.ram.debugObject(), nullptr);
    // configure and init again give a fresh debug object with a checkpoint registered in it.
    rig.control.configure(kl::Params());
    rig.control.init();
    ASSERT_NE(rig.ram.checkpoint(), nullptr);
    EXPECT_EQ(rig.ram.debugObject()->ObtainInterface("CheckpointInterface0", 0, nullptr), rig.ram.checkpoint());
}

// `Rig` always configures, so the parts are wired by hand here. The fill needs only init, while
// the checkpoint also needs a configure before it; 0xFFF8 is the last even word of the 64 KiB.
TEST(RamDevice, InitBeforeConfigureFillsMemoryWithoutACheckpoint)
{
    kl::KLControlProtocol control;
    Ram ram("top.board:dram", nullptr, ramParams(0x10000));
    devbench::BusBench bench(*ram.findPort("pvbus"), 0x10000, 0);
    ASSERT_TRUE(control.connect(ram.findPort("$control")));
    control.init();
    EXPECT_EQ(ram.checkpoint(), nullptr);
    EXPECT_EQ(bench.read32(0xFFF8), 0xDFDFDFCFu);
}

} // namespace
