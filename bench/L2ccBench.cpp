// Single-beat 4-byte reads over an established route without direct memory: master -> decoder -> memory
// (the baseline), and master -> level-2 cache controller -> decoder -> memory with the cache state not
// modelled, modelled but disabled, and modelled and enabled with the reads hitting a cacheable line
// (against the baseline's reads with the same attributes). Allocations are counted around every loop.
#include "bench/CountedAllocations.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "devices/l2cc/L2cc.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kAddress = 0x12340;
constexpr uint64_t kRegisterPage = 0x1C010000;
constexpr int64_t kAccesses = 10'000'000;
constexpr uint32_t kValue = 0x600DF00D;
// Inner and outer write-back with read and write allocation: cached when the model is enabled.
constexpr uint32_t kCacheable = 0xFF;

struct BenchMaster {
    BenchMaster(const std::string& name, kl::Port& port) : master(name, nullptr)
    {
        control.connect(&master.control);
        master.pvbus_m.connect(&port);
        plain = control.createTransactionGenerator();
        context = control.createRandomContextTransactionGenerator();
        attributes.flags = kCacheable;
    }
    ~BenchMaster()
    {
        delete plain;
        delete context;
    }
    bool read(uint64_t address, uint32_t& value)
    {
        pv::TransactionRecord record;
        record.width = 2;
        record.beats = 1;
        record.data = data;
        record.responses = responses;
        pv::Tx_Result status;
        context->readWithAttributes(&status, attributes, address, &record);
        std::memcpy(&value, data, sizeof value);
        return status.isOK();
    }
    // The first accesses build the routes; later ones reuse them.
    void prime()
    {
        uint32_t value = 0;
        if (!plain->write32(kAddress, &kValue) || !plain->read32(kAddress, &value) || !read(kAddress, value) ||
            value != kValue) {
            std::fprintf(stderr, "no route for %s\n", master.getName().c_str());
            std::abort();
        }
    }

    pv::BusMasterImpl master;
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* plain = nullptr;
    pv::RandomContextTransactionGenerator* context = nullptr;
    pv::TransactionAttributes attributes;
    alignas(16) uint8_t data[16] = {};
    uint8_t responses[1] = {};
};

struct Path {
    explicit Path(const std::string& name) : ram(name + ":ram", nullptr, kRamSize, 3), decoder(name + ":bus", nullptr)
    {
        map.connect(&decoder.controlPortRange());
        static_cast<pv::Bus*>(map.mapRange(0, kRamSize - 1, 0, kRamSize - 1))->connect(&ram.pvbus_s);
        ram.setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    }

    pv::BusSlave ram;
    pv::BusDecoder decoder;
    pv::AddressMapControl map;
};

struct Baseline : Path {
    Baseline() : Path("base"), cpu("base:cpu", decoder.slavePort()) { cpu.prime(); }
    BenchMaster cpu;
};

// The controller in front of the decoder: modelled or not, and enabled by a secure write of Ctrl.
template <bool Modelled, bool Enabled>
struct ThroughController : Path {
    ThroughController() : Path("l2cc")
    {
        kl::Params params;
        params.setText("REGFILEBASE", "0x1C010000");
        params.setText("cache-state_modelled", Modelled ? "true" : "false");
        kl::ComponentFactory* factory = IoT_Halvane_48_NMS::KX206_L2CC_GetFactory();
        l2cc.reset(factory->instantiate("bench.css:l2cc", nullptr, params));
        factory->release();
        control.connect(l2cc->findPort("$control"));
        l2cc->findPort("pvbus_m")->connect(&decoder.slavePort());
        cpu = std::make_unique<BenchMaster>("l2cc:cpu", *l2cc->findPort("pvbus_s"));
        control.init();
        const uint32_t enable = Enabled ? 1 : 0;
        if (!cpu->plain->write32(kRegisterPage + 0x100, &enable))
            std::abort();
        cpu->prime();
        // With the model enabled the cacheable read of prime() has filled a line.
        const auto& flags = static_cast<IoT_Halvane_48_NMS::Component__KX206_L2CC*>(l2cc.get())->lines().flags;
        const bool cached = std::any_of(flags.begin(), flags.end(), [](uint8_t f) { return (f & 1) != 0; });
        if (cached != (Modelled && Enabled)) {
            std::fprintf(stderr, "the controller %s a line\n", cached ? "holds" : "does not hold");
            std::abort();
        }
    }
    ~ThroughController()
    {
        cpu.reset();
        control.terminate();
        control.kl::Port::disconnect(l2cc->findPort("$control"));
        l2cc.reset();
    }
    std::unique_ptr<kl::ComponentBase> l2cc;
    kl::KLControlProtocol control;
    std::unique_ptr<BenchMaster> cpu;
};

template <class World>
World& world()
{
    static World* w = new World();
    return *w;
}

void plainLoop(benchmark::State& state, BenchMaster& m)
{
    uint32_t value = 0;
    bool ok = true;
    const uint64_t before = allocations;
    for (auto _ : state) {
        ok &= m.plain->read32(kAddress, &value);
        benchmark::DoNotOptimize(value);
    }
    countAllocations(state, before);
    if (!ok || value != kValue)
        state.SkipWithError(ok ? "wrong value" : "a read failed");
}

void attributedLoop(benchmark::State& state, BenchMaster& m)
{
    uint32_t value = 0;
    bool ok = true;
    const uint64_t before = allocations;
    for (auto _ : state) {
        ok &= m.read(kAddress, value);
        // As an input only: GCC drops the store before the library's read-write form ("+m,r").
        benchmark::DoNotOptimize(std::as_const(value));
    }
    countAllocations(state, before);
    if (!ok || value != kValue)
        state.SkipWithError(ok ? "wrong value" : "a read failed");
}

void ReadBaseline(benchmark::State& state)
{
    plainLoop(state, world<Baseline>().cpu);
}
BENCHMARK(ReadBaseline)->Iterations(kAccesses)->Repetitions(3);

void ReadThroughRegisterModel(benchmark::State& state)
{
    plainLoop(state, *world<ThroughController<false, true>>().cpu);
}
BENCHMARK(ReadThroughRegisterModel)->Iterations(kAccesses)->Repetitions(3);

void ReadThroughDisabledModel(benchmark::State& state)
{
    plainLoop(state, *world<ThroughController<true, false>>().cpu);
}
BENCHMARK(ReadThroughDisabledModel)->Iterations(kAccesses)->Repetitions(3);

void CacheableReadBaseline(benchmark::State& state)
{
    attributedLoop(state, world<Baseline>().cpu);
}
BENCHMARK(CacheableReadBaseline)->Iterations(kAccesses)->Repetitions(3);

void CacheableReadHitInEnabledModel(benchmark::State& state)
{
    attributedLoop(state, *world<ThroughController<true, true>>().cpu);
}
BENCHMARK(CacheableReadHitInEnabledModel)->Iterations(kAccesses)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    AllocationReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\n10^7 single-beat 4-byte reads over an established route, no direct memory, against "
                "master -> decoder -> memory (fastest repetitions):\n");
    if (reporter.ratio("ReadThroughRegisterModel", "ReadBaseline", ratio))
        std::printf("  via the cache controller, cache state not modelled: %.2fx (target: at most 1.1x)\n", ratio);
    if (reporter.ratio("ReadThroughDisabledModel", "ReadBaseline", ratio))
        std::printf("  via the cache controller, modelled but disabled: %.2fx (target: at most 1.1x)\n", ratio);
    if (reporter.ratio("CacheableReadHitInEnabledModel", "CacheableReadBaseline", ratio))
        std::printf("  cacheable reads hitting a line of the enabled model, against the same reads without the "
                    "controller: %.2fx (target: at most 3x)\n",
                    ratio);
    std::printf("Allocations inside one run of 10^7 iterations, most of three (target: none per access):\n");
    for (const auto& [name, count] : reporter.allocationsPerRun)
        std::printf("  %-32s %.0f\n", name.c_str(), count);
    benchmark::Shutdown();
    return 0;
}
