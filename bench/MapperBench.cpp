// Single-beat 4-byte reads over an established route without direct memory: master -> decoder -> memory
// (the baseline), the same through a one-port bus modifier whose control keeps the route whole, and through
// the exclusive monitor component. Then stores through the monitor with 0 and 8 live reservations, and an
// exclusive load/store pair against a plain load and store. Allocations are counted around every loop.
#include "bench/CountedAllocations.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/PVBusExclusiveMonitor.h"
#include "bus/PVBusMapper.h"
#include "bus/PVBusMapperControl.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Every benchmark drives a BenchMaster through one of three worlds built on Path, the shared
// decoder and memory. A world is wired and primed by its constructor on first use and then kept,
// so the timed loops meet finished routes. Each loop folds the result of every access into one
// flag, tested only after the loop, and takes its allocation count from a snapshot made just
// before it. The three monitor benchmarks that store share state with the monitor's read
// benchmark, namely one memory word and one set of reservations. At the end main sets pairs of
// results against each other.
constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kAddress = 0x12340;
constexpr int64_t kAccesses = 10'000'000;
constexpr uint32_t kValue = 0x600DF00D;

// The modifier's controller: every route goes to port 0, whole.
struct PassThrough {
    uint32_t remap(pv::RemapRequest& request)
    {
        request.noNarrowing = 1;
        return 0;
    }
};

// One master with both kinds of generators on a given slave port.
struct BenchMaster {
    // The control has to be connected before it is asked for generators. The id is given twice,
    // once to the plain generator and once in the attributes that the context generator sends, so
    // both kinds of access carry the same master id.
    BenchMaster(const std::string& name, pv::Bus& port, uint32_t id) : master(name, nullptr)
    {
        control.connect(&master.control);
        master.pvbus_m.connect(&port);
        plain = control.createTransactionGenerator();
        plain->setMasterId(id);
        context = control.createRandomContextTransactionGenerator();
        attributes.masterId = id;
    }

    // Width is the base-2 logarithm of the beat size, so 2 means 1 << 2 = 4 bytes. Loads and
    // stores use the same member buffer: a store after a load writes back what was loaded, and a
    // store before any load writes zeros.
    pv::Tx_Result access(bool read, const pv::TransactionAttributes& a, uint64_t address)
    {
        pv::TransactionRecord record;
        record.width = 2;
        record.beats = 1;
        record.data = data;
        record.responses = responses;
        pv::Tx_Result status;
        if (read)
            context->readWithAttributes(&status, a, address, &record);
        else
            context->writeWithAttributes(&status, a, address, &record);
        return status;
    }
    // Works on a copy, so the member attributes stay plain for ordinary accesses.
    pv::TransactionAttributes exclusive() const
    {
        pv::TransactionAttributes a = attributes;
        a.flags |= pv::attr::kExclusive;
        return a;
    }

    pv::BusMasterImpl master;
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* plain = nullptr;
    pv::RandomContextTransactionGenerator* context = nullptr;
    pv::TransactionAttributes attributes;
    alignas(16) uint8_t data[16] = {};
    uint8_t responses[1] = {};
};

// Master (and helpers) -> [in front] -> decoder -> memory.
struct Path {
    // The decoder's control port is connected before mapRange asks for a window. mapRange takes
    // the last address of each range, 0xFFFFF here, while setAccess is given kRamSize itself,
    // 0x100000.
    explicit Path(const std::string& name) : ram(name + ":ram", nullptr, kRamSize, 3), decoder(name + ":bus", nullptr)
    {
        map.connect(&decoder.controlPortRange());
        static_cast<pv::Bus*>(map.mapRange(0, kRamSize - 1, 0, kRamSize - 1))->connect(&ram.pvbus_s);
        ram.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    }
    // The first accesses build the routes; later ones reuse them.
    void prime(BenchMaster& m)
    {
        uint32_t value = 0;
        // Besides building the routes, the write leaves kValue at kAddress, which readLoop later
        // expects to find. A failure aborts, since timings over a broken route would mean nothing.
        if (!m.plain->write32(kAddress, &kValue) || !m.plain->read32(kAddress, &value)) {
            std::fprintf(stderr, "no route for %s\n", m.master.getName().c_str());
            std::abort();
        }
    }

    pv::BusSlave ram;
    pv::BusDecoder decoder;
    pv::AddressMapControl map;
};

// Path is constructed before cpu, so the decoder port that cpu connects to already exists.
struct Baseline : Path {
    Baseline() : Path("base"), cpu("base:cpu", decoder.slavePort(), 1) { prime(cpu); }
    BenchMaster cpu;
};

struct ThroughModifier : Path {
    ThroughModifier() : Path("modifier")
    {
        kl::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
        modifier.reset(factory->instantiate("modifier:bus_modifier", nullptr, kl::Params()));
        factory->release();
        // The behaviour is bound before the control is connected, and both come before prime,
        // whose accesses are the first to need a remap answer.
        kl::bindMemberBehaviour<&PassThrough::remap>(control.remap, &controller);
        modifier->findPort("control")->connect(&control);
        modifier->findPort("pvbus_m")->connect(&decoder.slavePort());
        // The master is made last because its constructor connects to a port that exists only once
        // the component has been instantiated. That is also why it is held by pointer.
        cpu = std::make_unique<BenchMaster>("modifier:cpu", *static_cast<pv::Bus*>(modifier->findPort("pvbus_s")), 1);
        prime(*cpu);
    }
    // Tears down from the front: the master goes while the modifier it is connected to still
    // exists, and the modifier goes while its control, the controller and the decoder still exist.
    ~ThroughModifier()
    {
        cpu.reset();
        modifier.reset();
    }
    PassThrough controller;
    pv::PVBusMapperControl control;
    std::unique_ptr<kl::ComponentBase> modifier;
    std::unique_ptr<BenchMaster> cpu;
};

struct ThroughMonitor : Path {
    ThroughMonitor() : Path("monitor")
    {
        PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
        // The concrete type is kept because pvbus_s and monitor() are reached through it directly.
        monitor.reset(static_cast<PVBusExclusiveMonitor*>(
            factory->instantiate("monitor:exclusiveMonitor_0", nullptr, kl::Params())));
        factory->release();
        monitor->findPort("pvbus_m")->connect(&decoder.slavePort());
        // Nine masters: number 0 makes the measured accesses and 1 to 8 hold reservations. A
        // larger Arg on StoreThroughMonitor needs more masters here, or reserve would index past
        // the end.
        for (uint32_t id = 0; id < 9; ++id)
            masters.push_back(std::make_unique<BenchMaster>("monitor:cpu" + std::to_string(id), monitor->pvbus_s, id));
        prime(*masters[0]);
    }
    ~ThroughMonitor()
    {
        masters.clear();
        monitor.reset();
    }
    // Masters 1 to `count` hold reservations in the page of kAddress, none on its granule.
    void reserve(uint32_t count)
    {
        // Starting from an empty monitor lets reserve be called again for each repetition, and
        // makes reserve(0) a plain clear.
        monitor->monitor()->reset();
        // The page base is 0x12340 & ~0xFFF = 0x12000, so master 1 loads from 0x12010 and master 8
        // from 0x12080, all below the measured word at 0x12340.
        for (uint32_t id = 1; id <= count; ++id)
            if (!masters[id]->access(true, masters[id]->exclusive(), (kAddress & ~uint64_t(0xFFF)) + 0x10 * id).isOK())
                std::abort();
        // The count must match exactly; fewer reservations would make the benchmark measure a
        // lighter case than its argument says.
        if (monitor->monitor()->inUseCount() != count)
            std::abort();
    }

    std::unique_ptr<PVBusExclusiveMonitor> monitor;
    std::vector<std::unique_ptr<BenchMaster>> masters;
};

// One instance per world type, built on the first call and never deleted, so repetitions and later
// benchmarks find the same routes and memory contents.
template <class World>
World& world()
{
    static World* w = new World();
    return *w;
}

void readLoop(benchmark::State& state, pv::TransactionGenerator* plain)
{
    uint32_t value = 0;
    bool ok = true;
    const uint64_t before = allocations;
    for (auto _ : state) {
        // Failures are gathered without a branch and reported after the loop, which keeps the
        // timed body to the access itself.
        ok &= plain->read32(kAddress, &value);
        benchmark::DoNotOptimize(value);
    }
    countAllocations(state, before);
    // The flag covers every read, while the value compared is that of the last one.
    if (!ok || value != kValue)
        state.SkipWithError("wrong value");
}

void ReadBaseline(benchmark::State& state)
{
    // The world is built while the argument is evaluated, before readLoop takes its allocation
    // snapshot or starts timing.
    readLoop(state, world<Baseline>().cpu.plain);
}
// The iteration count is fixed so that allocation totals of different benchmarks compare directly
// and match the 10^7 that main prints.
BENCHMARK(ReadBaseline)->Iterations(kAccesses)->Repetitions(3);

void ReadThroughModifier(benchmark::State& state)
{
    readLoop(state, world<ThroughModifier>().cpu->plain);
}
BENCHMARK(ReadThroughModifier)->Iterations(kAccesses)->Repetitions(3);

void ReadThroughMonitor(benchmark::State& state)
{
    readLoop(state, world<ThroughMonitor>().masters[0]->plain);
}
// Registered ahead of the store benchmark on purpose of order: by default benchmarks run as
// registered, and a store by master 0 before its first load would put zeros over the kValue
// checked here.
BENCHMARK(ReadThroughMonitor)->Iterations(kAccesses)->Repetitions(3);

// Ordinary stores by master 0 with state.range(0) reservations of other masters in the same page.
void StoreThroughMonitor(benchmark::State& state)
{
    ThroughMonitor& w = world<ThroughMonitor>();
    w.reserve(uint32_t(state.range(0)));
    BenchMaster& m = *w.masters[0];
    bool ok = true;
    const uint64_t before = allocations;
    for (auto _ : state)
        ok &= m.access(false, m.attributes, kAddress).isOK();
    countAllocations(state, before);
    // Stores to 0x12340 must leave the other masters' reservations standing, so the count is
    // compared again after the loop.
    if (!ok || w.monitor->monitor()->inUseCount() != uint32_t(state.range(0)))
        state.SkipWithError("store failed or a reservation was lost");
    // Clears the monitor so that the benchmarks that follow start without reservations.
    w.reserve(0);
}
BENCHMARK(StoreThroughMonitor)->Arg(0)->Arg(8)->Iterations(kAccesses)->Repetitions(3);

void ExclusivePairThroughMonitor(benchmark::State& state)
{
    BenchMaster& m = *world<ThroughMonitor>().masters[0];
    const pv::TransactionAttributes exclusive = m.exclusive();
    // The exclusive routes are built before counting.
    bool ok = m.access(true, exclusive, kAddress).isOK() && m.access(false, exclusive, kAddress).isOK();
    const uint64_t before = allocations;
    for (auto _ : state) {
        // The load renews the reservation on every pass, because an exclusive store succeeds only
        // while one is held.
        ok &= m.access(true, exclusive, kAddress).isOK();
        ok &= m.access(false, exclusive, kAddress).isOK();
    }
    countAllocations(state, before);
    if (!ok)
        state.SkipWithError("an exclusive store failed");
}
BENCHMARK(ExclusivePairThroughMonitor)->Iterations(kAccesses)->Repetitions(3);

void PlainPairThroughMonitor(benchmark::State& state)
{
    BenchMaster& m = *world<ThroughMonitor>().masters[0];
    // One untimed pair builds the plain load and store routes, mirroring the exclusive benchmark,
    // so the two differ only in the attributes.
    bool ok = m.access(true, m.attributes, kAddress).isOK() && m.access(false, m.attributes, kAddress).isOK();
    const uint64_t before = allocations;
    for (auto _ : state) {
        ok &= m.access(true, m.attributes, kAddress).isOK();
        ok &= m.access(false, m.attributes, kAddress).isOK();
    }
    countAllocations(state, before);
    if (!ok)
        state.SkipWithError("a plain access failed");
}
BENCHMARK(PlainPairThroughMonitor)->Iterations(kAccesses)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    AllocationReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\n10^7 single-beat 4-byte reads over an established route, no direct memory, against "
                "master -> decoder -> memory (fastest repetitions):\n");
    // The first name is the numerator and the second the denominator. A line is printed only when
    // ratio returns true.
    if (reporter.ratio("ReadThroughModifier", "ReadBaseline", ratio))
        std::printf("  via a <1,1> modifier with noNarrowing: %.2fx (target: at most 1.1x)\n", ratio);
    if (reporter.ratio("ReadThroughMonitor", "ReadBaseline", ratio))
        std::printf("  via PVBusExclusiveMonitor: %.2fx (target: at most 1.1x)\n", ratio);
    if (reporter.ratio("StoreThroughMonitor/8", "StoreThroughMonitor/0", ratio))
        std::printf("Stores through the monitor, 8 live reservations in the page / none: %.2fx\n", ratio);
    if (reporter.ratio("ExclusivePairThroughMonitor", "PlainPairThroughMonitor", ratio))
        std::printf("LDREX+STREX pair / plain load and store through the monitor: %.2fx\n", ratio);
    std::printf("Allocations inside one run of 10^7 iterations, most of three (target: none per access):\n");
    for (const auto& [name, count] : reporter.allocationsPerRun)
        std::printf("  %-32s %.0f\n", name.c_str(), count);
    benchmark::Shutdown();
    return 0;
}
