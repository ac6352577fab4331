// The generic timer counting with the real system counter, running from a 100 MHz clock, and the system
// identification registers, all behind one bus master and decoder, each reached through its own bus
// port:
//   - a 64-bit CNTPCT read through the timer's frame (the count from the counter's clock timer) against
//     a SYS_CFG2 read of the identification registers on the same path (target <= 1.5x);
//   - the cycle enable, timer-value write of -1 (already reached: the counter answers within the
//     write and the frame fires), CNTP_CTL acknowledge (mask), against three plain register writes
//     (the frame's reload register) on the same path (target <= 3x).
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "devices/MemoryMappedCounterModule.h"
#include "devices/sysregs/SystemIdRegisters.h"
#include "devices/timer/MemoryMappedGenericTimer.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/scx_simcontroller.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"
#include "tests/runtime/ClockFixtures.h"

#include <benchmark/benchmark.h>
#include <systemc>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;

constexpr uint64_t kSysIdBase = 0x1A01'0000;
constexpr uint64_t kSysIdWindow = 0x10000;
constexpr uint64_t kCounterBase = 0x1A02'0000;
constexpr uint64_t kTimerControlBase = 0x1A04'0000;
constexpr uint64_t kFrameBase = 0x1A05'0000;
constexpr uint64_t kFrameWindow = 0x1000;

constexpr uint64_t kCntpct = 0x00;
constexpr uint64_t kTval = 0x28;
constexpr uint64_t kCtl = 0x2C;
constexpr uint64_t kReload = 0x48;
constexpr uint64_t kCntacr0 = 0x40;
constexpr uint64_t kCntcr = 0x00;

constexpr uint64_t kCounterHz = 100000000;
// The kernel runs this long before the benches start, so the count has moved on from 0.
constexpr uint64_t kWarmUpTicks = 1000;

kl::Params clockRate(uint64_t hz)
{
    kl::Params params;
    params["mul"] = std::to_string(hz);
    return params;
}

struct InterruptLine {
    InterruptLine() { kl::bindMemberBehaviour<&InterruptLine::setValue>(port.setValue, this); }
    void setValue(kl::Signal::State state) { edges += state == kl::Signal::Set ? 1 : 0; }
    G::Signal_1F port;
    uint64_t edges = 0;
};

void fail(const char* what, uint64_t address)
{
    std::fprintf(stderr, "%s at 0x%llx failed\n", what, static_cast<unsigned long long>(address));
    std::exit(1);
}

// cpu -> decoder -> the counter's control frame, the timer's control frame and frame 0, and the
// identification registers' own bus port.
struct World {
    World()
    {
        masterClock.clkOut().connect(&counterClock.clkIn());

        counter = std::make_unique<MemoryMappedCounterModule>("bench.css:counter", &context, kl::Params());
        counterClock.clkOut().connect(&counter->clk_in);
        counterControl.connect(counter->findPort("$control"));

        timer =
            std::make_unique<G::Component__MemoryMappedGenericTimer>("bench.css:genericTimer", nullptr, kl::Params());
        timerControl.connect(timer->findPort("$control"));
        if (!counter->cntvalueb.connect(timer->findPort("cntvalueb")))
            fail("connecting cntvalueb", 0);
        irq.port.connect(timer->findPort("cntpsirq", 0));

        kl::ComponentFactory* factory = G::Halvane_48_SysID_GetFactory();
        sysId.reset(static_cast<G::Component__Halvane_48_SysID*>(
            factory->instantiate("bench.css:sysid", nullptr, kl::Params())));
        factory->release();
        sysIdControl.connect(sysId->findPort("$control"));

        for (kl::KLControlProtocol* control : {&counterControl, &timerControl, &sysIdControl}) {
            control->init();
            control->reset(0);
        }

        map.connect(&decoder.controlPortRange());
        master.pvbus_m.connect(&decoder.slavePort());
        mapWindow(kSysIdBase, kSysIdWindow, sysId->findPort("pvbus_s"));
        mapWindow(kCounterBase, kFrameWindow, counter->findPort("pvbus_control_s"));
        mapWindow(kTimerControlBase, kFrameWindow, timer->findPort("pvbus_ctlbase_s"));
        mapWindow(kFrameBase, kFrameWindow, timer->findPort("pvbus_base_s", 0));
        generator = master.control.createTransactionGenerator();
        generator->setNonSecure(false);
        sc_core::sc_start(sc_core::SC_ZERO_TIME);

        // Secure software opens frame 0's registers (CNTACR0) and starts the count.
        write32(kTimerControlBase + kCntacr0, 0x3F);
        write32(kCounterBase + kCntcr, 1);
        sc_core::sc_start(sc_core::sc_time::from_value(kWarmUpTicks * 1000000000000ull / kCounterHz));
    }

    void mapWindow(uint64_t base, uint64_t size, kl::Port* port)
    {
        if (port == nullptr)
            fail("finding the port", base);
        static_cast<kl::Port*>(map.mapRange(base, base + size - 1, 0, size - 1))->connect(port);
    }
    void write32(uint64_t address, uint32_t value)
    {
        if (!generator->write(address, 2, &value, false, nullptr))
            fail("write", address);
    }
    uint64_t read(uint64_t address, int32_t width)
    {
        uint64_t value = 0;
        if (!generator->read(address, width, &value, false, nullptr))
            fail("read", address);
        return value;
    }

    scx::scx_simcontroller controller;
    clocktest::SchedulerContext context{controller.get_scheduler()};
    kl::MasterClock masterClock{"bench:master", &context};
    kl::ClockDivider counterClock{"bench:counter_clock", &context, clockRate(kCounterHz)};
    kl::KLControlProtocol counterControl;
    std::unique_ptr<MemoryMappedCounterModule> counter;
    kl::KLControlProtocol timerControl;
    std::unique_ptr<G::Component__MemoryMappedGenericTimer> timer;
    InterruptLine irq;
    kl::KLControlProtocol sysIdControl;
    std::unique_ptr<G::Component__Halvane_48_SysID> sysId;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::TransactionGenerator* generator = nullptr;
};

World& world()
{
    static World* instance = new World();
    return *instance;
}

void CountRead64(benchmark::State& state)
{
    World& bench = world();
    const uint64_t first = bench.read(kFrameBase + kCntpct, 3);
    if (first < kWarmUpTicks)
        state.SkipWithError("the running count did not come through the frame");
    for (auto _ : state) {
        const uint64_t count = bench.read(kFrameBase + kCntpct, 3);
        benchmark::DoNotOptimize(count);
    }
    if (bench.read(kFrameBase + kCntpct, 3) < first)
        state.SkipWithError("the count went back");
}

void SysCfg2Read(benchmark::State& state)
{
    World& bench = world();
    for (auto _ : state) {
        const uint64_t value = bench.read(kSysIdBase + G::Component__Halvane_48_SysID::SYS_CFG2, 2);
        benchmark::DoNotOptimize(value);
    }
    if (bench.read(kSysIdBase + G::Component__Halvane_48_SysID::SYS_CFG2, 2) != 0x0022A503)
        state.SkipWithError("SYS_CFG2 does not hold its reset value");
}

void FireAndAcknowledge(benchmark::State& state)
{
    World& bench = world();
    const uint64_t before = bench.irq.edges;
    for (auto _ : state) {
        bench.write32(kFrameBase + kCtl, 1);           // enabled, unmasked (also uncovers the last cycle's status)
        bench.write32(kFrameBase + kTval, 0xFFFFFFFF); // already reached: fires within the write
        bench.write32(kFrameBase + kCtl, 3);           // acknowledged by masking: the line is released
    }
    if (bench.irq.edges - before < static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("the frame did not fire once per cycle");
}

void ThreePlainWrites(benchmark::State& state)
{
    World& bench = world();
    uint32_t value = 0;
    for (auto _ : state) {
        bench.write32(kFrameBase + kReload, ++value);
        bench.write32(kFrameBase + kReload, ++value);
        bench.write32(kFrameBase + kReload, ++value);
    }
}

BENCHMARK(CountRead64)->Repetitions(5);
BENCHMARK(SysCfg2Read)->Repetitions(5);
BENCHMARK(FireAndAcknowledge)->Repetitions(5);
BENCHMARK(ThreePlainWrites)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\nOn one bus master and decoder, the system counter running at 100 MHz (fastest repetitions):\n");
    if (reporter.ratio("CountRead64", "SysCfg2Read", ratio))
        std::printf("  64-bit CNTPCT read through the timer frame / SYS_CFG2 read: %.2fx (target: at most 1.5x)\n",
                    ratio);
    if (reporter.ratio("FireAndAcknowledge", "ThreePlainWrites", ratio))
        std::printf("  TVAL write -> fire -> CNTP_CTL acknowledge / three plain writes: %.2fx (target: at most 3x)\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
