// Device access costs on the bus path a core uses (master -> decoder -> device), each next to a plain
// baseline on the same path:
//   - the NOR flash: sequential 32-bit reads of its array (through its port, mapper and array slave,
//     over the generator's stored routes: no direct pointer) against the same reads from a plain bus
//     slave in memory mode.
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "devices/flash/IntelStrataFlashJ3.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint64_t kFlashBase = 0x0800'0000;
constexpr uint64_t kRamBase = 0x8000'0000;
constexpr uint64_t kWindow = 0x400000;
// The walk: 64 KiB of consecutive words, then from the start again.
constexpr uint64_t kWalkMask = 0xFFFF;

// One master and decoder with the flash and a plain memory slave mapped side by side.
struct FlashWorld {
    FlashWorld()
    {
        kl::Params params;
        params["size"] = std::to_string(kWindow);
        flash =
            std::make_unique<IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3>("bench.board:flash0", nullptr, params);
        flashControl.connect(flash->findPort("$control"));
        flashControl.init();
        ram.control.setAccess(0, kWindow, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        ram.control.setFillPattern(IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3::kFill1,
                                   IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3::kFill2);

        map.connect(&decoder.controlPortRange());
        static_cast<kl::Port*>(map.mapRange(kFlashBase, kFlashBase + kWindow - 1, 0, kWindow - 1))
            ->connect(flash->findPort("pvbus"));
        static_cast<kl::Port*>(map.mapRange(kRamBase, kRamBase + kWindow - 1, 0, kWindow - 1))->connect(&ram.pvbus_s);
        control.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = control.createTransactionGenerator();
    }

    kl::KLControlProtocol flashControl;
    std::unique_ptr<IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3> flash;
    pv::BusSlave ram{"bench:ram", nullptr, kWindow, 3};
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

FlashWorld& flashWorld()
{
    static FlashWorld* world = new FlashWorld();
    return *world;
}

void sequentialReads(benchmark::State& state, uint64_t base)
{
    pv::TransactionGenerator& generator = *flashWorld().generator;
    uint64_t offset = 0;
    uint32_t value = 0;
    uint32_t sum = 0;
    for (auto _ : state) {
        if (!generator.read32(base + offset, &value)) {
            state.SkipWithError("read failed");
            break;
        }
        sum += value;
        offset = (offset + 4) & kWalkMask;
    }
    benchmark::DoNotOptimize(sum);
    // Every never-written word reads the fill pattern on both sides.
    if (value != IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3::kFill1 &&
        value != IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3::kFill2)
        state.SkipWithError("wrong value");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void FlashArrayRead32Sequential(benchmark::State& state)
{
    sequentialReads(state, kFlashBase);
}
BENCHMARK(FlashArrayRead32Sequential)->Repetitions(5);

void FlashBaselineMemorySlaveRead32Sequential(benchmark::State& state)
{
    sequentialReads(state, kRamBase);
}
BENCHMARK(FlashBaselineMemorySlaveRead32Sequential)->Repetitions(5);

} // namespace

// SystemC's library calls sc_main from its own main; this program has its own.
extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    return 0;
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (reporter.ratio("FlashArrayRead32Sequential", "FlashBaselineMemorySlaveRead32Sequential", ratio))
        std::printf("\nFlash array reads / plain memory-mode slave reads (fastest repetitions): %.2fx (target: at "
                    "most 1.5x)\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
