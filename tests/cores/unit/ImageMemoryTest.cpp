// The loader's way into memory: direct host memory where the bus grants it, wide debug accesses
// elsewhere, and a check of every page before the first byte is written.
#include "cores/ImageMemory.h"
#include "tests/cores/unit/FlatMemoryBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using tavcores::ElfImage;
using tavcores::ImageMemory;
using tavcores::rv::test::FlatMemoryBus;

constexpr uint32_t kBase = 0x80000000;
constexpr uint32_t kWindow = 1 << 20;    // granted RAM from kBase
constexpr uint32_t kDevice = 0x80200000; // 64 KiB reached only by debug accesses
constexpr uint32_t kDeviceSize = 0x10000;
constexpr uint32_t kPrivateBlock = 0x1C000000; // takes no image
constexpr uint8_t kMark = 0x5A;

// The RAM window on a FlatMemoryBus and a device memory behind it, both reachable by debug accesses;
// every other address refuses them.
struct System {
    explicit System(uint32_t window = kWindow) : bus(kBase, window)
    {
        std::fill(bus.bytes(), bus.bytes() + bus.size(), kMark);
    }

    struct Access {
        uint32_t address;
        uint32_t size;
        bool write;
    };

    ImageMemory memory()
    {
        return ImageMemory(bus, kPrivateBlock, 0x10000,
                           [this](uint32_t address, uint32_t size, uint8_t* data, bool write) {
                               accesses.push_back({address, size, write});
                               uint8_t* host = nullptr;
                               if (bus.holds(address, size))
                                   host = bus.bytes() + (address - kBase);
                               else if (address >= kDevice && address - kDevice <= kDeviceSize - size)
                                   host = device.data() + (address - kDevice);
                               if (host == nullptr)
                                   return false;
                               if (write)
                                   std::memcpy(host, data, size);
                               else
                                   std::memcpy(data, host, size);
                               return true;
                           });
    }
    size_t writes() const
    {
        return size_t(std::count_if(accesses.begin(), accesses.end(), [](const Access& a) { return a.write; }));
    }
    bool untouched()
    {
        return std::all_of(bus.bytes(), bus.bytes() + bus.size(), [](uint8_t b) { return b == kMark; }) &&
               std::all_of(device.begin(), device.end(), [](uint8_t b) { return b == kMark; });
    }

    FlatMemoryBus bus;
    std::vector<uint8_t> device = std::vector<uint8_t>(kDeviceSize, kMark);
    std::vector<Access> accesses;
};

// An image of two segments: `code` file bytes at `codeAt`, then `data` file bytes at `dataAt`
// followed by zeros up to `dataSize`.
ElfImage image(uint32_t codeAt, uint32_t codeSize, uint32_t dataAt, uint32_t dataFile, uint32_t dataSize)
{
    ElfImage result;
    result.path = "program.elf";
    for (uint32_t i = 0; i < codeSize + dataFile; ++i)
        result.file.push_back(uint8_t(i * 7 + 1));
    result.segments.push_back({codeAt, 0, codeSize, codeSize});
    result.segments.push_back({dataAt, codeSize, dataFile, dataSize});
    return result;
}

TEST(ImageMemory, GrantedMemoryIsWrittenDirectlyWithoutDebugAccesses)
{
    // 64 MiB of zeros after the data, across a region edge inside the window.
    constexpr uint32_t kBig = 64u << 20;
    System system(kBig + 0x2000);
    system.bus.split = kBase + 0x2000 + kBig / 2;
    const ElfImage loaded = image(kBase, 100, kBase + 0x1000, 16, kBig);
    ImageMemory memory = system.memory();
    std::string error;
    ASSERT_TRUE(tavcores::loadElf(loaded, memory, error)) << error;

    EXPECT_TRUE(system.accesses.empty());
    EXPECT_EQ(memory.debugAccesses(), 0u);
    EXPECT_EQ(memory.directBytes(), 100u + kBig);
    // A probe per region and run, not per byte or page.
    EXPECT_LE(system.bus.counts.directs, 8u);
    const uint8_t* bytes = system.bus.bytes();
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], uint8_t(i * 7 + 1)) << i;
    EXPECT_EQ(bytes[100], kMark);
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(bytes[0x1000 + i], uint8_t((100 + i) * 7 + 1)) << i;
    EXPECT_TRUE(std::all_of(bytes + 0x1010, bytes + 0x1000 + kBig, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(bytes[0x1000 + kBig], kMark);
}

TEST(ImageMemory, WithoutAGrantWideAlignedDebugAccessesWriteEachPage)
{
    System system;
    system.bus.grantDirect = false;
    ImageMemory memory = system.memory();
    // 0x1003 bytes from an odd address: 1, 2 and 4 bytes to alignment, 8-byte accesses to the page's
    // end, then the 4 bytes left on the next page.
    std::vector<uint8_t> data(0x1003);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 13 + 5);
    ASSERT_TRUE(memory.write(kBase + 1, data.data(), uint32_t(data.size())));
    ASSERT_TRUE(memory.zero(kDevice + 3, 13));

    EXPECT_EQ(system.writes(), 1 + 1 + 1 + 511 + 1 + (1 + 1 + 1));
    EXPECT_EQ(memory.directBytes(), 0u);
    for (const System::Access& access : system.accesses) {
        EXPECT_EQ(access.address % access.size, 0u) << std::hex << access.address;
        EXPECT_EQ(access.address / ImageMemory::kPageSize, (access.address + access.size - 1) / ImageMemory::kPageSize);
    }
    EXPECT_EQ(std::memcmp(system.bus.bytes() + 1, data.data(), data.size()), 0);
    EXPECT_EQ(system.bus.bytes()[0], kMark);
    EXPECT_EQ(system.bus.bytes()[1 + data.size()], kMark);
    EXPECT_TRUE(std::all_of(system.device.begin() + 3, system.device.begin() + 16, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(system.device[2], kMark);
    EXPECT_EQ(system.device[16], kMark);
}

TEST(ImageMemory, ASegmentThatReachesNoMemoryAnywhereLoadsNothingAndSaysWhere)
{
    struct Case {
        const char* name;
        bool grants;
        uint32_t dataAt;
        uint32_t dataSize;
        const char* error;
    };
    // The first two begin and end in memory but span the gap between the window and the device.
    const Case cases[] = {
        {"hole, granted window", true, 0x800FFF00, 0x110100,
         "segment at 0x800fff00 (size 0x110100) does not fit the memory: no memory at 0x80100000"},
        {"hole, debug accesses only", false, 0x800FFF00, 0x110100,
         "segment at 0x800fff00 (size 0x110100) does not fit the memory: no memory at 0x80100000"},
        {"past the device", true, kDevice + 0x100, kDeviceSize,
         "segment at 0x80200100 (size 0x10000) does not fit the memory: no memory at 0x80210000"},
        {"end of the private block", true, kPrivateBlock + 0xFFF8, 16,
         "segment at 0x1c00fff8 (size 0x10) does not fit the memory: the private block at 0x1c000000 takes no "
         "image"},
        {"below the private block", true, kPrivateBlock - 8, 12,
         "segment at 0x1bfffff8 (size 0xc) does not fit the memory: the private block at 0x1c000000 takes no "
         "image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System system;
        system.bus.grantDirect = c.grants;
        ImageMemory memory = system.memory();
        std::string error;
        EXPECT_FALSE(tavcores::loadElf(image(kBase, 64, c.dataAt, 8, c.dataSize), memory, error));
        EXPECT_EQ(error, std::string("program.elf: ") + c.error);
        EXPECT_EQ(system.writes(), 0u);
        EXPECT_EQ(memory.directBytes(), 0u);
        EXPECT_TRUE(system.untouched());
    }
}

} // namespace
