// Calls through the board's generated port classes against the plain calls they stand for: a device
// read over connected ports (by connector and through the protocol view) against a virtual call with
// the same transaction, and a guarded signal call against the bare one.
#include "bench/FastestRunReporter.h"
#include "gen/GeneratedPorts.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

namespace G = IoT_Halvane_48_NMS;

class VirtualDevice {
public:
    virtual ~VirtualDevice() = default;
    virtual pv::Tx_Result read(pv::ReadTransaction tx) = 0;
};

class Model : public VirtualDevice {
public:
    pv::Tx_Result read(pv::ReadTransaction tx) override
    {
        sum_ += tx.getAddress();
        return pv::Tx_Result(pv::Tx_Result::OK);
    }
    void setLine(kl::Signal::State s) { sum_ += static_cast<uint64_t>(s); }

private:
    uint64_t sum_ = 0;
};

struct Wiring {
    Wiring()
    {
        master.connect(&slave);
        kl::bindMemberBehaviour<&Model::read>(slave.read, &model);
        line.connect(&lineEnd);
        kl::bindMemberBehaviour<&Model::setLine>(lineEnd.setValue, &model);
        device = &model;
    }
    Model model;
    VirtualDevice* device;
    G::PVDevice_1F master;
    G::PVDevice_1F slave;
    G::Signal_1F line;
    G::Signal_1F lineEnd;
};

Wiring& wiring()
{
    static Wiring w;
    return w;
}

void DeviceReadByConnector(benchmark::State& state)
{
    auto& read = wiring().master.read;
    uint64_t address = 0x40;
    for (auto _ : state) {
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(read(pv::ReadTransaction(address, nullptr, nullptr)));
    }
}

void DeviceReadByProtocol(benchmark::State& state)
{
    protocol_PVDevice* view = &wiring().master.protocol();
    uint64_t address = 0x40;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view);
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(view->read(pv::ReadTransaction(address, nullptr, nullptr)));
    }
}

void DeviceReadVirtual(benchmark::State& state)
{
    VirtualDevice* device = wiring().device;
    uint64_t address = 0x40;
    for (auto _ : state) {
        benchmark::DoNotOptimize(device);
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(device->read(pv::ReadTransaction(address, nullptr, nullptr)));
    }
}

void SignalGuarded(benchmark::State& state)
{
    auto& setValue = wiring().line.setValue;
    kl::Signal::State s = kl::Signal::Set;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        if (!setValue.isUnbound())
            setValue(s);
    }
}

void SignalBare(benchmark::State& state)
{
    auto& setValue = wiring().line.setValue;
    kl::Signal::State s = kl::Signal::Set;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        setValue(s);
    }
}

BENCHMARK(DeviceReadByConnector);
BENCHMARK(DeviceReadByProtocol);
BENCHMARK(DeviceReadVirtual);
BENCHMARK(SignalGuarded);
BENCHMARK(SignalBare);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\nGenerated ports against the plain calls (fastest repetitions):\n");
    if (reporter.ratio("DeviceReadByConnector", "DeviceReadVirtual", ratio))
        std::printf("  device read by connector / virtual call: %.2fx (target: at most 1.2x)\n", ratio);
    if (reporter.ratio("DeviceReadByProtocol", "DeviceReadVirtual", ratio))
        std::printf("  device read through protocol_PVDevice / virtual call: %.2fx (target: at most 1.5x)\n", ratio);
    if (reporter.ratio("SignalGuarded", "SignalBare", ratio))
        std::printf("  isUnbound-guarded setValue / bare setValue: %.2fx (target: at most 1.5x)\n", ratio);
    benchmark::Shutdown();
    return 0;
}
