// Calls through the board's generated port classes against the plain calls they stand for: a device
// read over connected ports (by connector and through the protocol view) against a virtual call with
// the same transaction, a guarded signal call against the bare one, and a register device's read
// (the system identification block's SOC_ID) through its device port and through its bus port and bus
// slave against its register routine.
#include "bench/FastestRunReporter.h"
#include "bus/BusMaster.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedPorts.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;

class VirtualDevice {
public:
    virtual ~VirtualDevice() = default;
    virtual pv::Tx_Result read(pv::ReadTransaction tx) = 0;
};

// Both paths reach the same routine through one dynamic dispatch each: the virtual call through
// the vtable, the ports through their binding (bound to the routine itself, as components bind
// their behaviours, not to the virtual function, which would dispatch twice).
class Model : public VirtualDevice {
public:
    pv::Tx_Result read(pv::ReadTransaction tx) override { return readRoutine(tx); }
    pv::Tx_Result readRoutine(pv::ReadTransaction tx)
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
        kl::bindMemberBehaviour<&Model::readRoutine>(slave.read, &model);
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

// A register device reached three ways: a device port joined to the one its bus-slave child calls, a
// bus master on its own bus port (bus slave and decoder included), and its register routine called
// directly.
struct RegisterDevice {
    static constexpr uint32_t kRegister = G::Component__Halvane_48_SysID::SOC_ID;
    static constexpr uint32_t kSocId = 0x5A;

    RegisterDevice() : sysid("bench:sysid", nullptr, params()), master("bench:cpu", nullptr)
    {
        port.connect(sysid.busSlave()->lookupPort("device"));
        master.pvbus_m.connect(sysid.findPort("pvbus_s"));
        generator.reset(master.control.createTransactionGenerator());
        routine = &sysid;
        // The identification values are loaded at reset.
        kl::bindMemberBehaviour<&RegisterDevice::onMessage>(control.message, this);
        control.connect(sysid.findPort("$control"));
        control.init();
        control.reset(0);
        record.width = 2;
        record.data = reinterpret_cast<uint8_t*>(&value);
    }
    static kl::Params params()
    {
        kl::Params p;
        p.setText("soc_id", std::to_string(kSocId));
        return p;
    }
    void onMessage(const std::string&, int) {}
    G::Component__Halvane_48_SysID sysid;
    // Declared after the device, so it goes first.
    kl::KLControlProtocol control;
    pv::BusMasterImpl master;
    std::unique_ptr<pv::TransactionGenerator> generator;
    G::PVDevice_1F port;
    dev::RegisterDevice* routine;
    // One 4-byte access as the bus slave hands it over.
    uint32_t value = 0;
    pv::TransactionRecord record;
    pv::TransactionAttributes attributes;
};

RegisterDevice& registerDevice()
{
    static RegisterDevice d;
    return d;
}

void RegisterReadThroughDevicePort(benchmark::State& state)
{
    RegisterDevice& d = registerDevice();
    auto& read = d.port.read;
    uint64_t address = RegisterDevice::kRegister;
    for (auto _ : state) {
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(read(pv::ReadTransaction(address, &d.record, &d.attributes)));
    }
    if (d.value != RegisterDevice::kSocId)
        state.SkipWithError("the device port read the wrong value");
}

void RegisterReadThroughBusSlave(benchmark::State& state)
{
    pv::TransactionGenerator* generator = registerDevice().generator.get();
    uint32_t value = 0;
    uint64_t address = RegisterDevice::kRegister;
    for (auto _ : state) {
        benchmark::DoNotOptimize(address);
        benchmark::DoNotOptimize(generator->read(address, 2, &value, false, nullptr));
    }
    if (value != RegisterDevice::kSocId)
        state.SkipWithError("the bus read the wrong value");
}

// The register routine as the device's other callers reach it with an offset: the row that offset
// names, then the routine (the debugger's register rows go the same way).
void RegisterReadRoutine(benchmark::State& state)
{
    dev::RegisterDevice* routine = registerDevice().routine;
    const dev::RegisterBank* bank = &registerDevice().sysid.registers();
    uint32_t offset = RegisterDevice::kRegister;
    for (auto _ : state) {
        benchmark::DoNotOptimize(routine);
        benchmark::DoNotOptimize(bank);
        benchmark::DoNotOptimize(offset);
        benchmark::DoNotOptimize(routine->readRegister(offset, bank->row(offset)));
    }
}

BENCHMARK(DeviceReadByConnector);
BENCHMARK(DeviceReadByProtocol);
BENCHMARK(DeviceReadVirtual);
BENCHMARK(SignalGuarded);
BENCHMARK(SignalBare);
BENCHMARK(RegisterReadThroughDevicePort);
BENCHMARK(RegisterReadThroughBusSlave);
BENCHMARK(RegisterReadRoutine);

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
    if (reporter.ratio("RegisterReadThroughDevicePort", "RegisterReadRoutine", ratio))
        std::printf("  register read through the device port / its register routine: %.2fx (target: at most 1.5x)\n",
                    ratio);
    if (reporter.ratio("RegisterReadThroughBusSlave", "RegisterReadRoutine", ratio))
        std::printf("  register read through the bus port, decoder and bus slave / its register routine: %.2fx "
                    "(for information)\n",
                    ratio);
    benchmark::Shutdown();
    return 0;
}
