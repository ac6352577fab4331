/*
 * Checks that a streaming generator takes its blocks straight from the FastRAM service's memory
 * where the service covers the address, and over the bus elsewhere. The service gets its
 * configuration through an environment variable, so each scenario runs in a process of its own:
 * the tests at the end write a configuration, start a scenario by name and check its result.
 * Inside a scenario a WiredMaster joins the generator to an end point or a RAM. The end point's
 * record of routes and reads shows whether the bus was used.
 */
#include "bus/BusMaster.h"
#include "bus/StreamingTransactionGenerator.h"
#include "bus/fastram/FastRAM.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/MasterTestBench.h"
#include "tests/bus/ProcessScenario.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using mastertest::EndSlave;
using mastertest::WiredMaster;
using Impl = pv::StreamingTransactionGeneratorImpl;

constexpr uint64_t kSlab = FastRAM::kSlabSize;

struct Block {
    bool result;
    const uint8_t* pointer;
    uint32_t length;
};

// The length goes in as the number of bytes wanted and comes back as the number delivered, which
// is smaller at the end of a page.
Block next(pv::StreamingTransactionGenerator* stream, uint32_t length)
{
    Block block{false, nullptr, length};
    block.result = stream->nextBlock(block.pointer, block.length);
    return block;
}

// The concrete type is needed to look at regions as well as blocks. The scenarios delete the
// generator themselves, before the WiredMaster that made it goes away.
Impl* streamOf(WiredMaster& wired)
{
    return static_cast<Impl*>(wired.control.createStreamingTransactionGenerator());
}

// Runs a scenario in a fresh process with the service switched on by this configuration.
void runWithConfiguration(const char* name, const std::string& config)
{
    // mkdtemp fills in the X characters in place and returns the same array, so this must be a
    // writable local that lives as long as dir is used.
    char pattern[] = "/tmp/fastram-stream-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/FastRAM.cfg";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child process starts.
    std::ofstream(path) << config;
    const auto result = processscenario::run("StreamingFastRAMScenario", name, {"KORROW_FASTRAM=" + path});
    // The file goes first, since rmdir removes only empty directories. Both go before the check,
    // so a failed scenario leaves nothing behind.
    std::remove(path.c_str());
    rmdir(dir);
    EXPECT_TRUE(processscenario::passed(result)) << result.out << result.err;
}

constexpr const char* kAllocated = "A\nM cpu\n+0 8000000\n";
constexpr const char* kPlatform = "D\nM ALL\n+0 4000000\n";

PROCESS_SCENARIO(StreamingFastRAMScenario, BlocksPointIntoTheServicesMemory)
{
    EndSlave slave;
    WiredMaster wired(slave.in, nullptr, "board.cpu.bus_master");
    FastRAM::BusMaster* service = wired.cache().directMemory();
    ASSERT_NE(service, nullptr);
    std::vector<uint8_t> bytes(0x2000);
    // The values repeat every 256 bytes, because 256 * 7 is a multiple of 256, so both pages hold
    // the same bytes. The comparisons with hostAddress are what tells the pages apart.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    ASSERT_TRUE(service->write(0x1000, bytes.size(), bytes.data(), nullptr));
    FastRAM::ServiceSlab* slab = service->slabFor(0x1000, nullptr);
    ASSERT_NE(slab, nullptr);

    Impl* stream = streamOf(wired);
    stream->setWindow(0x1000, 0x2000);
    stream->seek(0x1010);
    Block block = next(stream, 16);
    EXPECT_TRUE(block.result);
    EXPECT_EQ(block.pointer, slab->hostAddress(0x1010));
    EXPECT_EQ(block.length, 16u);
    EXPECT_EQ(std::memcmp(block.pointer, bytes.data() + 0x10, 16), 0);
    pv::PrefetchRegion* region = stream->currentRegion();
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->holdsDirectPointer());
    EXPECT_EQ(region->low(), 0x1000u);
    EXPECT_EQ(region->high(), 0x1FFFu);
    // Watched through the service: the region is on the page's list.
    EXPECT_EQ(slab->holders(0x1000), std::vector<FastRAM::DMI::Master*>{region});

    // A write through the service drops the pointer; the next block shows the new bytes.
    const uint32_t value = 0xA1B2C3D4;
    // The write touches four bytes, but the region gives up its pointer to the page. The next
    // block has to fetch again, and its true result tells the caller about the change.
    ASSERT_TRUE(service->write(0x1020, 4, &value, nullptr));
    EXPECT_FALSE(region->holdsDirectPointer());
    stream->seek(0x1020);
    block = next(stream, 4);
    EXPECT_TRUE(block.result);
    ASSERT_EQ(block.length, 4u);
    uint32_t seen = 0;
    std::memcpy(&seen, block.pointer, 4);
    EXPECT_EQ(seen, value);

    // The rest of the page, then the next page's region.
    stream->seek(0x1FF8);
    // From 0x1FF8 there are 8 bytes left in the page, so 16 wanted become 8. The generator has
    // already moved on to the region at 0x2000 when the call returns.
    block = next(stream, 16);
    EXPECT_EQ(block.length, 8u);
    EXPECT_EQ(stream->currentRegion()->low(), 0x2000u);
    block = next(stream, 16);
    EXPECT_EQ(block.pointer, slab->hostAddress(0x2000));
    EXPECT_EQ(std::memcmp(block.pointer, bytes.data() + 0x1000, 16), 0);
    // No route and no read reached the end point, so the blocks above came through the service
    // alone.
    EXPECT_EQ(slave.routes, 0);
    EXPECT_TRUE(slave.readEnd.seen.empty());

    // Deleting the generator takes its regions off the page lists.
    delete stream;
    EXPECT_TRUE(slab->holders(0x1000).empty());
    EXPECT_TRUE(slab->holders(0x2000).empty());
}

PROCESS_SCENARIO(StreamingFastRAMScenario, IgnoringWritesTakesUnwatchedPages)
{
    EndSlave slave;
    WiredMaster wired(slave.in, nullptr, "board.cpu.bus_master");
    FastRAM::BusMaster* service = wired.cache().directMemory();
    ASSERT_NE(service, nullptr);
    Impl* stream = streamOf(wired);
    // Set before the first fetch, so that the page is not put on a watch list to begin with.
    stream->setIgnoreWrites(true);
    stream->setWindow(0x4000, 0x1000);
    stream->seek(0x4000);
    EXPECT_TRUE(next(stream, 4).result);
    // Unwatched: not on the page's list, and every block counts as new.
    EXPECT_TRUE(service->slabFor(0x4000, nullptr)->holders(0x4000).empty());
    EXPECT_TRUE(stream->currentRegion()->holdsDirectPointer());
    stream->seek(0x4000);
    EXPECT_TRUE(next(stream, 4).result);
    EXPECT_EQ(slave.routes, 0);
    delete stream;
}

PROCESS_SCENARIO(StreamingFastRAMScenario, AddressesTheServiceDoesNotCoverGoOverTheBus)
{
    EndSlave slave;
    WiredMaster cpu(slave.in, nullptr, "board.cpu.bus_master");
    EndSlave other;
    // The service picks masters by name. This configuration lets board.cpu.bus_master in and
    // leaves board.gpu.bus_master out, so the second cache has no direct memory. Each master has
    // its own end point, which keeps their reads apart.
    WiredMaster gpu(other.in, nullptr, "board.gpu.bus_master");
    ASSERT_NE(cpu.cache().directMemory(), nullptr);
    ASSERT_EQ(gpu.cache().directMemory(), nullptr);
    struct Case {
        const char* name;
        WiredMaster* master;
        EndSlave* slave;
        uint64_t address;
        bool fromService;
    };
    // The covered range is two slabs from address 0. Its last page starts at 2 * kSlab - 0x1000
    // and is served, while the page right after it goes over the bus.
    const Case cases[] = {
        {"last page of the enabled range", &cpu, &slave, 2 * kSlab - 0x1000, true},
        {"first page past the enabled range", &cpu, &slave, 2 * kSlab, false},
        {"above 2^40", &cpu, &slave, uint64_t(1) << 40, false},
        {"a master the service does not serve", &gpu, &other, 0x3000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cpu cases share one end point, so the count is compared with its value before the
        // case and not with zero.
        const size_t before = c.slave->readEnd.seen.size();
        Impl* stream = streamOf(*c.master);
        stream->setWindow(c.address, 0x1000);
        stream->seek(c.address + 4);
        const Block block = next(stream, 4);
        ASSERT_EQ(block.length, 4u);
        if (c.fromService) {
            EXPECT_EQ(block.pointer,
                      c.master->cache().directMemory()->slabFor(c.address, nullptr)->hostAddress(c.address + 4));
            EXPECT_EQ(c.slave->readEnd.seen.size(), before);
        } else {
            // The end point answers with its own bytes, read by copy.
            EXPECT_EQ(block.pointer[0], uint8_t(c.address + 4));
            EXPECT_GT(c.slave->readEnd.seen.size(), before);
        }
        delete stream;
    }
}

// Platform mode: the service borrows a real RAM's memory through a region.
class PlatformRam {
public:
    // Runs after the members below are built. They must keep their order, because the master
    // connects to the RAM's port and the service comes from the master's cache. The page at 0x2000
    // gets i ^ 0x5A, so its offset 0x10 reads 0x4A.
    PlatformRam()
    {
        ram.setAccess(0, kSlab, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        uint64_t limit = 0;
        uint8_t* page = ram.getWriteStorage(0x2000, &limit);
        for (int i = 0; i < 0x1000; ++i)
            page[i] = uint8_t(i ^ 0x5A);
    }

    pv::BusSlave ram{"board:ram", nullptr, kSlab, 3};
    WiredMaster wired{ram.pvbus_s, nullptr, "board.cpu.bus_master"};
    FastRAM::BusMaster* service = wired.cache().directMemory();
};

PROCESS_SCENARIO(StreamingFastRAMScenario, SeparatePagesAreNotTakenForASlab)
{
    PlatformRam platform;
    ASSERT_NE(platform.service, nullptr);
    Impl* stream = streamOf(platform.wired);
    stream->setWindow(0x2000, 0x1000);
    stream->seek(0x2010);
    // The capture starts just before the block that makes the service ask for the RAM's memory, so
    // the text compared below belongs to this one call.
    testsupport::OutputCapture err(2);
    const Block block = next(stream, 16);
    EXPECT_EQ(err.stop(), "FastRAM: ERROR in Storage - failed to gain DMI\n");
    EXPECT_EQ(platform.service->ownedSlabCount(), 0u);
    // The bus still serves the block, straight from the RAM's page.
    EXPECT_TRUE(block.result);
    ASSERT_EQ(block.length, 16u);
    uint64_t limit = 0;
    EXPECT_EQ(block.pointer, platform.ram.getReadStorage(0x2010, &limit));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block.pointer[i], uint8_t((0x10 + i) ^ 0x5A)) << i;
    delete stream;
}

PROCESS_SCENARIO(StreamingFastRAMScenario, OneContiguousProvidedStorageServes)
{
    PlatformRam platform;
    ASSERT_NE(platform.service, nullptr);
    // Page-aligned, as a direct pointer must be.
    std::unique_ptr<uint8_t, decltype(&std::free)> storage(static_cast<uint8_t*>(std::aligned_alloc(4096, kSlab)),
                                                           &std::free);
    ASSERT_NE(storage, nullptr);
    // The storage covers the slab from address 0, so a byte's host address is the buffer start
    // plus its bus address.
    platform.ram.provideReadWriteStorage(0, kSlab, storage.get());
    storage.get()[0x123450] = 0x77;
    Impl* stream = streamOf(platform.wired);
    stream->setWindow(0x123000, 0x1000);
    stream->seek(0x123450);
    testsupport::OutputCapture err(2);
    const Block block = next(stream, 4);
    EXPECT_EQ(err.stop(), "");
    // One slab here and none over separate pages: the service keeps the borrowed memory when a
    // whole slab lies in one piece.
    EXPECT_EQ(platform.service->ownedSlabCount(), 1u);
    EXPECT_EQ(block.pointer, storage.get() + 0x123450);
    EXPECT_EQ(block.pointer[0], 0x77);
    delete stream;
}

// The string must equal the name of a scenario above, because the child process is told by that
// name what to run. The name of the test itself may differ, as in the platform tests below.
TEST(StreamingFastRAM, BlocksPointIntoTheServicesMemory)
{
    runWithConfiguration("BlocksPointIntoTheServicesMemory", kAllocated);
}

TEST(StreamingFastRAM, IgnoringWritesTakesUnwatchedPages)
{
    runWithConfiguration("IgnoringWritesTakesUnwatchedPages", kAllocated);
}

TEST(StreamingFastRAM, AddressesTheServiceDoesNotCoverGoOverTheBus)
{
    runWithConfiguration("AddressesTheServiceDoesNotCoverGoOverTheBus", kAllocated);
}

TEST(StreamingFastRAM, PlatformModeOverSeparatePagesFailsCleanly)
{
    runWithConfiguration("SeparatePagesAreNotTakenForASlab", kPlatform);
}

TEST(StreamingFastRAM, PlatformModeOverOneContiguousStorageServes)
{
    runWithConfiguration("OneContiguousProvidedStorageServes", kPlatform);
}

} // namespace
