// The generic timer through a real bus master and decoder into its own frame port, counting with a
// small counter stand-in that answers reached update points at once, as the system counter does:
//   - the cycle enable, timer-value write of -1 (fires within the write), CNTP_CTL acknowledge (mask),
//     against three plain register writes (the reload register) on the same path (target <= 3x);
//   - a 64-bit CNTPCT read against a plain 32-bit register read (the reload register) on the same path
//     (target <= 1.5x).
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "devices/timer/MemoryMappedGenericTimer.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint64_t kFrameBase = 0x1A050000;
constexpr uint64_t kTval = 0x28;
constexpr uint64_t kCtl = 0x2C;
constexpr uint64_t kReload = 0x48;
constexpr uint64_t kCntpct = 0x00;

// The counter's side of the protocol: a count that moves on with every read, and reached points
// answered from inside the request.
struct CounterStandIn {
    CounterStandIn()
    {
        kl::bindMemberBehaviour<&CounterStandIn::getCounterValue>(port.getCounterValue, this);
        kl::bindMemberBehaviour<&CounterStandIn::requestSignalUpdate>(port.requestSignalUpdate, this);
    }
    uint64_t getCounterValue() { return ++count; }
    void requestSignalUpdate(uint64_t at)
    {
        if (at <= count)
            port.signalUpdate();
    }
    IoT_Halvane_48_NMS::CounterInterface_1F port;
    uint64_t count = 0x1000;
};

struct InterruptLine {
    InterruptLine() { kl::bindMemberBehaviour<&InterruptLine::setValue>(port.setValue, this); }
    void setValue(kl::Signal::State state) { edges += state == kl::Signal::Set ? 1 : 0; }
    IoT_Halvane_48_NMS::Signal_1F port;
    uint64_t edges = 0;
};

// cpu -> decoder -> the timer's pvbus_base_s[0] -> its bus-slave child -> the frame.
struct TimerPath {
    TimerPath()
    {
        kl::Params params;
        timer = std::make_unique<IoT_Halvane_48_NMS::Component__MemoryMappedGenericTimer>("top.css:genericTimer",
                                                                                          nullptr, params);
        control.connect(timer->findPort("$control"));
        counter.port.connect(timer->findPort("cntvalueb"));
        irq.port.connect(timer->findPort("cntpsirq", 0));
        control.init();

        map.connect(&decoder.controlPortRange());
        master.pvbus_m.connect(&decoder.slavePort());
        auto* window = static_cast<pv::Bus*>(map.mapRange(kFrameBase, kFrameBase + 0xFFF, 0, 0xFFF));
        window->connect(timer->findPort("pvbus_base_s", 0));
        auto* controlWindow = static_cast<pv::Bus*>(map.mapRange(kFrameBase + 0x1000, kFrameBase + 0x1FFF, 0, 0xFFF));
        controlWindow->connect(timer->findPort("pvbus_ctlbase_s"));
        generator = master.control.createTransactionGenerator();
        generator->setNonSecure(false);
        // Secure software opens frame 0's registers (CNTACR0).
        write32(0x1000 + 0x40, 0x3F);
    }
    ~TimerPath() { delete generator; }

    void write32(uint64_t offset, uint32_t value)
    {
        if (!generator->write(kFrameBase + offset, 2, &value, false, nullptr))
            std::abort();
    }
    uint64_t read(uint64_t offset, int32_t width)
    {
        uint64_t value = 0;
        if (!generator->read(kFrameBase + offset, width, &value, false, nullptr))
            std::abort();
        return value;
    }

    std::unique_ptr<IoT_Halvane_48_NMS::Component__MemoryMappedGenericTimer> timer;
    kl::KLControlProtocol control;
    CounterStandIn counter;
    InterruptLine irq;
    pv::BusMasterImpl master{"cpu", nullptr};
    pv::BusDecoder decoder{"bus", nullptr};
    pv::AddressMapControl map;
    pv::TransactionGenerator* generator = nullptr;
};

TimerPath& path()
{
    static TimerPath instance;
    return instance;
}

void FireAndAcknowledge(benchmark::State& state)
{
    TimerPath& bench = path();
    const uint64_t before = bench.irq.edges;
    for (auto _ : state) {
        bench.write32(kCtl, 1);           // enabled, unmasked (also uncovers the last cycle's status)
        bench.write32(kTval, 0xFFFFFFFF); // already reached: fires within the write
        bench.write32(kCtl, 3);           // acknowledged by masking: the line is released
    }
    if (bench.irq.edges - before < state.iterations())
        state.SkipWithError("the frame did not fire once per cycle");
}

void ThreePlainWrites(benchmark::State& state)
{
    TimerPath& bench = path();
    uint32_t value = 0;
    for (auto _ : state) {
        bench.write32(kReload, ++value);
        bench.write32(kReload, ++value);
        bench.write32(kReload, ++value);
    }
}

void CountRead64(benchmark::State& state)
{
    TimerPath& bench = path();
    if (bench.read(kCntpct, 3) < 0x1000)
        state.SkipWithError("the count did not come through the frame");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.read(kCntpct, 3));
}

void PlainRead32(benchmark::State& state)
{
    TimerPath& bench = path();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.read(kReload, 2));
}

BENCHMARK(FireAndAcknowledge)->Repetitions(5);
BENCHMARK(ThreePlainWrites)->Repetitions(5);
BENCHMARK(CountRead64)->Repetitions(5);
BENCHMARK(PlainRead32)->Repetitions(5);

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
    std::printf("\nGeneric timer against plain register accesses on the same bus path (fastest repetitions):\n");
    if (reporter.ratio("FireAndAcknowledge", "ThreePlainWrites", ratio))
        std::printf("  TVAL write -> fire -> CNTP_CTL acknowledge / three plain writes: %.2fx (target: at most 3x)\n",
                    ratio);
    if (reporter.ratio("CountRead64", "PlainRead32", ratio))
        std::printf("  64-bit CNTPCT read / plain 32-bit read: %.2fx (target: at most 1.5x)\n", ratio);
    benchmark::Shutdown();
    return 0;
}
