#include "bus/BusMaster.h"
#include "bus/fastram/FastRAM.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/MasterTestBench.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using mastertest::EndSlave;
using mastertest::WiredMaster;
using pv::Tx_Result;

constexpr uint64_t kSlab = FastRAM::kSlabSize;

// Switches the service on with a configuration for as long as it lives.
class FastRAMSwitch {
public:
    explicit FastRAMSwitch(const std::string& config)
    {
        char pattern[] = "/tmp/fastram-rc-XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = std::string(dir != nullptr ? dir : "/tmp") + "/FastRAM.cfg";
        std::ofstream(path_) << config;
        setenv("KORROW_FASTRAM", path_.c_str(), 1);
    }
    ~FastRAMSwitch()
    {
        unsetenv("KORROW_FASTRAM");
        std::remove(path_.c_str());
        rmdir(path_.substr(0, path_.rfind('/')).c_str());
    }
    FastRAMSwitch(const FastRAMSwitch&) = delete;
    FastRAMSwitch& operator=(const FastRAMSwitch&) = delete;

private:
    std::string path_;
};

struct Access {
    uint8_t head[16] = {18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A};
    pv::RandomContextAccessRequest request;
    pv::DirectAccessGrant grant;
    Tx_Result status;

    Access(void* data, int32_t width, uint32_t beats = 1)
    {
        request.width = width;
        request.data = static_cast<uint8_t*>(data);
        request.beats = beats;
    }
};

pv::TransactionAttributes attributes(uint32_t masterId = 1)
{
    pv::TransactionAttributes a;
    a.masterId = masterId;
    return a;
}

class RandomContextFastRAM : public ::testing::Test {
protected:
    FastRAMSwitch fastRam{"A\nM cpu\n+0 8000000\n"};
    EndSlave slave;
    WiredMaster wired{slave.in, nullptr, "board.cpu.bus_master"};
    pv::RandomContextTransactionGenerator* gen = wired.randomContext();
    FastRAM::BusMaster* service = wired.cache().directMemory();
};

TEST_F(RandomContextFastRAM, AServedReadLeavesTheRequestUntouched)
{
    ASSERT_NE(service, nullptr);
    uint64_t value = 0x1122334455667788;
    Access write(&value, 3);
    gen->write(&write.status, attributes(), write.head, 0x1000, &write.request);
    EXPECT_TRUE(write.status.isOK());

    uint64_t back = 0;
    Access read(&back, 3);
    read.request.servedDirectly = 7;
    read.request.timeDownstream = 123;
    read.request.grant = &read.grant;
    read.grant.base = 0x77;
    uint8_t flag = 9;
    gen->readWithStatusFlag(&read.status, attributes(), read.head, 0x1000, &read.request, &flag);
    EXPECT_TRUE(read.status.isOK());
    EXPECT_EQ(back, value);
    EXPECT_EQ(read.request.servedDirectly, 7);
    EXPECT_EQ(read.request.timeDownstream, 123u);
    EXPECT_EQ(read.grant.base, 0x77u);
    EXPECT_EQ(read.grant.hostPointer, nullptr);
    EXPECT_EQ(read.head[12], 0x5A);
    EXPECT_EQ(flag, 7);
    // Nothing reached the bus.
    EXPECT_EQ(slave.routes, 0);
    EXPECT_TRUE(slave.readEnd.seen.empty());
    EXPECT_TRUE(slave.writeEnd.seen.empty());
    // Zero-beat and dataless-width transfers qualify by their address alone.
    Access none(&back, -1, 0);
    gen->read(&none.status, attributes(), none.head, kSlab - 1, &none.request);
    EXPECT_TRUE(none.status.isOK());
    EXPECT_EQ(slave.routes, 0);
}

TEST_F(RandomContextFastRAM, AccessesOutsideOneEnabledSlabGoOverTheBus)
{
    struct Case {
        const char* name;
        uint64_t address;
        int32_t width;
        uint32_t beats;
    };
    const Case cases[] = {
        {"8 bytes across the 64 MiB boundary", kSlab - 4, 3, 1},
        {"slab not enabled", 2 * kSlab, 2, 1},
        {"above 2^40", uint64_t(1) << 40, 2, 1},
        {"a burst longer than a slab", 0, 4, uint32_t(kSlab / 16 + 1)},
        {"a width past any slab", 0, 40, 1},
    };
    std::vector<uint8_t> buffer(kSlab + 16);
    int routes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Access read(buffer.data(), c.width, c.beats);
        gen->read(&read.status, attributes(), read.head, c.address, &read.request);
        EXPECT_EQ(slave.readEnd.seen.size(), size_t(++routes));
    }
    // Without a data buffer the bus serves as well.
    Access dataless(nullptr, 2);
    gen->read(&dataless.status, attributes(), dataless.head, 0x100, &dataless.request);
    EXPECT_EQ(slave.readEnd.seen.size(), size_t(++routes));
}

TEST_F(RandomContextFastRAM, AMasterWithoutAMatchingIdUsesTheBus)
{
    EndSlave other;
    WiredMaster gpu(other.in, nullptr, "board.gpu.bus_master");
    EXPECT_EQ(gpu.cache().directMemory(), nullptr);
    uint32_t value = 5;
    Access write(&value, 2);
    gpu.randomContext()->write(&write.status, attributes(), write.head, 0x10, &write.request);
    EXPECT_EQ(other.writeEnd.seen.size(), 1u);
}

TEST_F(RandomContextFastRAM, AWriteNotifiesAWatchedPageOnceAndClearsMonitors)
{
    struct Holder : FastRAM::DMI::Master {
        void dmiNotify(uint64_t base, uint64_t) override { notified.push_back(base); }
        std::vector<uint64_t> notified;
    } holder;
    FastRAM::PageRequest request{&holder, true};
    ASSERT_NE(service->getDMI(0x5000, request, FastRAM::kGrantWatched), nullptr);
    ASSERT_TRUE(service->globalMonitor().openMonitor(0x5040, 4, true));
    uint32_t value = 3;
    Access write(&value, 2);
    gen->write(&write.status, attributes(), write.head, 0x5040, &write.request);
    gen->write(&write.status, attributes(), write.head, 0x5044, &write.request);
    EXPECT_TRUE(write.status.isOK());
    EXPECT_EQ(holder.notified, std::vector<uint64_t>{0x5000});
    EXPECT_EQ(service->globalMonitor().openCount(), 0u);
    EXPECT_EQ(slave.routes, 0);
    // The generator is a client: deleting it takes it off any page list.
    FastRAM::PageRequest own{dynamic_cast<FastRAM::DMI::Master*>(gen)};
    service->getDMI(0x6000, own, FastRAM::kGrantExclusive);
    EXPECT_EQ(service->slabFor(0x6000, nullptr)->holders(0x6000).size(), 1u);
    delete gen;
    EXPECT_TRUE(service->slabFor(0x6000, nullptr)->holders(0x6000).empty());
}

// Platform mode: the slab borrows a real RAM's memory through the generator.
class PlatformFastRAM : public ::testing::Test {
protected:
    PlatformFastRAM() { ram.setAccess(0, kSlab, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY); }

    Tx_Result write32(uint64_t address, uint32_t value)
    {
        Access access(&value, 2);
        gen->write(&access.status, attributes(), access.head, address, &access.request);
        return access.status;
    }
    uint32_t read32(uint64_t address)
    {
        uint32_t value = 0xDEADDEAD;
        Access access(&value, 2);
        gen->read(&access.status, attributes(), access.head, address, &access.request);
        EXPECT_TRUE(access.status.isOK());
        return value;
    }

    FastRAMSwitch fastRam{"D\nM ALL\n+0 4000000\n"};
    pv::BusSlave ram{"board:ram", nullptr, kSlab, 3};
    WiredMaster wired{ram.pvbus_s, nullptr, "board.cpu.bus_master"};
    pv::RandomContextTransactionGenerator* gen = wired.randomContext();
    FastRAM::BusMaster* service = wired.cache().directMemory();
};

TEST_F(PlatformFastRAM, SeparatePagesAreNotTakenForASlab)
{
    ASSERT_NE(service, nullptr);
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(write32(0x2010, 0xCAFEF00D).isOK());
    EXPECT_TRUE(write32(0x1FF0, 0x0BADBEEF).isOK());
    const std::string text = err.stop();
    EXPECT_EQ(text, "FastRAM: ERROR in Storage - failed to gain DMI\n"
                    "FastRAM: ERROR in Storage - failed to gain DMI\n");
    EXPECT_EQ(service->ownedSlabCount(), 0u);
    testsupport::OutputCapture quiet(2);
    EXPECT_EQ(read32(0x2010), 0xCAFEF00Du);
    EXPECT_EQ(read32(0x1FF0), 0x0BADBEEFu);
    EXPECT_EQ(read32(0x3010), 0u);
    quiet.stop();
    uint64_t limit = 0;
    const uint8_t* page = ram.getReadStorage(0x2000, &limit);
    ASSERT_NE(page, nullptr);
    uint32_t stored;
    std::memcpy(&stored, page + 0x10, 4);
    EXPECT_EQ(stored, 0xCAFEF00Du);
}

TEST_F(PlatformFastRAM, OneContiguousProvidedStorageServes)
{
    std::vector<uint8_t> storage(kSlab);
    ram.provideReadWriteStorage(0, kSlab, storage.data());
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(write32(0x123450, 0x600DF00D).isOK());
    EXPECT_EQ(err.stop(), "");
    EXPECT_EQ(service->ownedSlabCount(), 1u);
    uint32_t stored;
    std::memcpy(&stored, storage.data() + 0x123450, 4);
    EXPECT_EQ(stored, 0x600DF00Du);
    std::memcpy(storage.data() + 0x3FFFFFC, &stored, 4);
    EXPECT_EQ(read32(0x3FFFFFC), 0x600DF00Du);
    // Served from the slab: no route is built for a page never touched before.
    const size_t channels = wired.readChannels(attributes());
    EXPECT_EQ(read32(0x2345678), 0u);
    EXPECT_EQ(wired.readChannels(attributes()), channels);
}

} // namespace
