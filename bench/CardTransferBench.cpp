// A 512-byte sector read from the memory card through the card interface's bus window, as software
// does it (data control, argument and command writes, a status read, 128 FIFO reads, a status read),
// next to as many plain register reads of the interface over the same master and decoder. The host's
// pread of the same 512 bytes is printed for scale.
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "devices/mci/Mci.h"
#include "devices/mmc/Mmc.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;
using MCI = G::Component__KX205_MCI;

constexpr uint64_t kBase = 0x4040'0000;
// 2048 sectors of 512 bytes make a 1 MiB image.
constexpr uint32_t kSectors = 2048;
// Writes of data control, argument and command, two status reads and the FIFO reads.
constexpr uint32_t kAccessesPerSector = 3 + 2 + 128;

struct CardWorld {
    CardWorld()
    {
        // mkstemp writes the chosen name into this array, so it must be writable and is copied to
        // image only afterwards.
        char pattern[] = "/tmp/card_bench_XXXXXX";
        const int fd = mkstemp(pattern);
        image = pattern;
        // The low byte of sector * 31 + i makes neighbouring sectors differ: sector 1 starts with
        // 31, sector 2 with 62. If mkstemp failed, the first write fails too and the program
        // aborts.
        for (uint32_t sector = 0; sector < kSectors; ++sector) {
            uint8_t block[512];
            for (uint32_t i = 0; i < 512; ++i)
                block[i] = static_cast<uint8_t>(sector * 31 + i);
            if (write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block))
                std::abort();
        }
        imageFd = fd;

        kl::Params cardParams;
        cardParams.setText("p_mmc_file", image);
        kl::ComponentFactory* factory = G::MMC_GetFactory();
        // The cast is unchecked, so the type named here must be the one this factory creates.
        card.reset(static_cast<G::Component__MMC*>(factory->instantiate("bench.soc:msd_mmc", &context, cardParams)));
        factory->release();
        factory = G::KX205_MCI_GetFactory();
        mci.reset(static_cast<MCI*>(factory->instantiate("bench.soc:msd_config", &context, kl::Params())));
        factory->release();
        // The control ports are connected before init and reset are called through them, and the
        // card is initialised before its file name is removed.
        cardControl.connect(card->findPort("$control"));
        mciControl.connect(mci->findPort("$control"));
        mci->findPort("mmc_m")->connect(card->findPort("mmc"));
        cardControl.init();
        cardControl.reset(0);
        // The card and imageFd hold the image open; no file is left behind.
        unlink(image.c_str());
        mciControl.init();
        mciControl.reset(0);

        map.connect(&decoder.controlPortRange());
        // Maps the 4 KiB window with inclusive ends, 0x40400000 to 0x40400FFF, onto offset 0, so a
        // register's bus address is kBase plus its offset.
        static_cast<kl::Port*>(map.mapRange(kBase, kBase + 0xFFF, 0, 0xFFF))->connect(mci->findPort("pvbus"));
        control.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = control.createTransactionGenerator();

        // In the MMC protocol command 3 assigns the card's relative address and command 7 selects
        // the card by it. The address is the upper half of the argument, so both commands must
        // carry the same 0x1234.
        command(3, 0x12340000);
        command(7, 0x12340000);
        // Set once for all sectors; the benchmark loop does not write it again.
        write32(MCI::MCIDataLength, 512);
    }

    // A refused access aborts the program, here and in read32, so a failed transfer cannot pass as
    // a fast one.
    void write32(uint32_t offset, uint32_t value)
    {
        if (!generator->write32(kBase + offset, &value))
            std::abort();
    }
    uint32_t read32(uint32_t offset)
    {
        uint32_t value = 0;
        if (!generator->read32(kBase + offset, &value))
            std::abort();
        return value;
    }
    // The argument is written first, so it is in place when the command arrives. The index must
    // stay below 64 to keep clear of bit 6: command 17 is written as 0x451.
    void command(uint32_t index, uint32_t argument)
    {
        write32(MCI::MCIArgument, argument);
        write32(MCI::MCICommand, index | (1u << 6) | 0x400);
    }

    std::string image;
    // Stays open for the life of the process, since HostPreadOfASector reads through it after the
    // name is gone.
    int imageFd = -1;
    // Declared before the card and the interface, which are given its address, so it is
    // constructed before them and would be destroyed after them.
    testsupport::PeriodSchedulerContext context;
    std::unique_ptr<G::Component__MMC> card;
    std::unique_ptr<MCI> mci;
    kl::KLControlProtocol cardControl;
    kl::KLControlProtocol mciControl;
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

CardWorld& world()
{
    static CardWorld* made = new CardWorld();
    return *made;
}

// One pass makes 1 data control write, 2 writes in command, 2 status reads and 128 FIFO reads: the
// 133 accesses of kAccessesPerSector. A change to this sequence must be carried over to that
// constant.
void SectorReadThroughInterface(benchmark::State& state)
{
    CardWorld& card = world();
    uint32_t sector = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        card.write32(MCI::MCIDataCtrl, 3);
        // Command 17 reads a single block, and its argument is a byte address: sector 2047 becomes
        // 1048064.
        card.command(17, sector * 512);
        sum += card.read32(MCI::MCIStatus);
        // 128 words of 4 bytes are exactly the 512 bytes set as the data length.
        for (int word = 0; word < 128; ++word)
            sum += card.read32(MCI::MCIFIFO);
        sum += card.read32(MCI::MCIStatus);
        // Wraps to the first sector, so the reads stay inside the image.
        sector = (sector + 1) % kSectors;
    }
    benchmark::DoNotOptimize(sum);
    // An extra status read outside the timed loop; it vouches for the last sector only.
    if ((card.read32(MCI::MCIStatus) & (1u << 8)) == 0)
        state.SkipWithError("the last sector did not end its data");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(SectorReadThroughInterface)->Repetitions(5);

void BaselinePlainRegisterReads(benchmark::State& state)
{
    CardWorld& card = world();
    uint32_t sum = 0;
    // One pass makes as many bus reads as a sector has accesses, so the times per iteration
    // compare directly.
    for (auto _ : state)
        for (uint32_t access = 0; access < kAccessesPerSector; ++access)
            sum += card.read32(MCI::MCIMask0);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BaselinePlainRegisterReads)->Repetitions(5);

void HostPreadOfASector(benchmark::State& state)
{
    const int fd = world().imageFd;
    uint8_t block[512];
    uint32_t sector = 0;
    for (auto _ : state) {
        // The sector is widened to off_t before the multiplication. The file was written by this
        // process, so the data normally comes from the host's page cache and not from a disk.
        if (pread(fd, block, sizeof block, static_cast<off_t>(sector) * 512) != static_cast<ssize_t>(sizeof block)) {
            state.SkipWithError("pread failed");
            break;
        }
        benchmark::DoNotOptimize(block);
        sector = (sector + 1) % kSectors;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(HostPreadOfASector)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (reporter.ratio("SectorReadThroughInterface", "BaselinePlainRegisterReads", ratio))
        std::printf("\nSector read through the interface / %u plain register reads (fastest repetitions): %.2fx "
                    "(target: at most 1.3x)\n",
                    kAccessesPerSector, ratio);
    if (reporter.ratio("SectorReadThroughInterface", "HostPreadOfASector", ratio))
        std::printf("Sector read through the interface / host pread of 512 bytes: %.1fx\n", ratio);
    return 0;
}
