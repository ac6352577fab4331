// Device access costs on the bus path a core uses (master -> decoder -> device), each next to a plain
// baseline on the same path:
//   - the NOR flash: sequential 32-bit reads of its array (through its port, mapper and array slave,
//     over the generator's stored routes: no direct pointer) against the same reads from a plain bus
//     slave in memory mode.
//   - the UART: characters written to its data register with an output file open (untimed FIFOs: each
//     write moves the character on to the line and the file at once) against writes of the RTC's
//     match register, a plain stored register behind the same kind of register-table bus slave.
#include "bench/FastestRunReporter.h"
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "devices/flash/IntelStrataFlashJ3.h"
#include "devices/rtc/Rtc.h"
#include "devices/uart/Uart.h"
#include "gen/GeneratedPorts.h"
#include "gen/scx_simcontroller.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/CAInterfaceRegistry.h"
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
#include <sys/stat.h>
#include <unistd.h>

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

constexpr uint64_t kUartBase = 0x1C09'0000;
constexpr uint64_t kRtcBase = 0x1C17'0000;
constexpr uint64_t kRegisterWindow = 0x1000;
constexpr uint64_t kUartData = 0x000;
constexpr uint64_t kUartLineControl = 0x02C;
constexpr uint64_t kUartControl = 0x030;

// What a program typically prints: lines of text, each ended by a newline.
constexpr char kText[] = "[    0.004000] console: a line of boot log written to the serial port\n";
constexpr uint32_t kTextLength = sizeof(kText) - 1;

kl::Params clockRate(uint64_t hz)
{
    kl::Params params;
    params["mul"] = std::to_string(hz);
    return params;
}

// The terminal end of `serial_out`: clear to send, nothing to receive, characters counted.
struct SerialLine {
    SerialLine()
    {
        kl::bindMemberBehaviour<&SerialLine::dataTransmit>(port.dataTransmit, this);
        kl::bindMemberBehaviour<&SerialLine::dataReceive>(port.dataReceive, this);
        kl::bindMemberBehaviour<&SerialLine::signalsSet>(port.signalsSet, this);
        kl::bindMemberBehaviour<&SerialLine::signalsGet>(port.signalsGet, this);
    }
    void dataTransmit(uint16_t) { ++transmitted; }
    uint16_t dataReceive() { return 0x1000; }
    void signalsSet(uint8_t) {}
    uint8_t signalsGet() { return 0x02; }

    IoT_Halvane_48_NMS::SerialData_1F port;
    uint64_t transmitted = 0;
};

// One master and decoder with the UART (output to a file in a temporary directory) and the RTC mapped
// through their own bus ports; the UART runs from its usual reference clock, the RTC's clock is not
// started. The kernel never runs: untimed FIFOs move each character within its write.
struct UartWorld {
    UartWorld()
    {
        masterClock.clkOut().connect(&uartClock.clkIn());
        char pattern[] = "/tmp/device_access_bench_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        directory = pattern;
        outFile = directory + "/uart_out.txt";

        kl::Params uartParams;
        uartParams["out_file"] = outFile;
        uart = std::make_unique<IoT_Halvane_48_NMS::Component__KX201_Uart>("bench.board:uart_0", &context, uartParams);
        line.port.connect(uart->findPort("serial_out"));
        uartClock.clkOut().connect(uart->findPort("clk_in_ref"));
        uartControl.connect(uart->findPort("$control"));
        uartControl.init();
        uartControl.reset(0);

        rtc = std::make_unique<IoT_Halvane_48_NMS::Component__KX202_RTC>("bench.board:rtc", &context, kl::Params());
        rtcControl.connect(rtc->findPort("$control"));
        rtcControl.init();
        rtcControl.reset(0);

        map.connect(&decoder.controlPortRange());
        static_cast<kl::Port*>(map.mapRange(kUartBase, kUartBase + kRegisterWindow - 1, 0, kRegisterWindow - 1))
            ->connect(uart->findPort("pvbus"));
        static_cast<kl::Port*>(map.mapRange(kRtcBase, kRtcBase + kRegisterWindow - 1, 0, kRegisterWindow - 1))
            ->connect(rtc->findPort("pvbus"));
        control.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = control.createTransactionGenerator();
        sc_core::sc_start(sc_core::SC_ZERO_TIME);

        // As a driver sets it up: FIFOs on, 8 data bits; UART, transmitter and receiver enabled.
        write(kUartBase + kUartLineControl, 0x70);
        write(kUartBase + kUartControl, 0x301);
    }
    // Closes the output file, checks that it holds every transmitted character (no NUL: one byte
    // each) and removes it with its directory.
    void finish()
    {
        uartControl.terminate();
        struct stat status = {};
        if (stat(outFile.c_str(), &status) != 0 || static_cast<uint64_t>(status.st_size) != line.transmitted)
            std::fprintf(stderr, "the UART's output file does not hold the %llu characters sent\n",
                         static_cast<unsigned long long>(line.transmitted));
        std::remove(outFile.c_str());
        rmdir(directory.c_str());
    }

    void write(uint64_t address, uint32_t value)
    {
        if (!generator->write32(address, &value)) {
            std::fprintf(stderr, "write to 0x%llx failed\n", static_cast<unsigned long long>(address));
            std::exit(1);
        }
    }

    scx::scx_simcontroller controller;
    clocktest::SchedulerContext context{controller.get_scheduler()};
    kl::MasterClock masterClock{"bench:master", &context};
    kl::ClockDivider uartClock{"bench:uart_clock", &context, clockRate(14745600)};
    std::string directory;
    std::string outFile;
    SerialLine line;
    kl::KLControlProtocol uartControl;
    std::unique_ptr<IoT_Halvane_48_NMS::Component__KX201_Uart> uart;
    kl::KLControlProtocol rtcControl;
    std::unique_ptr<IoT_Halvane_48_NMS::Component__KX202_RTC> rtc;
    pv::BusDecoder decoder{"bench:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"bench:cpu_bus", nullptr};
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

UartWorld* uartWorldIfMade = nullptr;

UartWorld& uartWorld()
{
    if (uartWorldIfMade == nullptr)
        uartWorldIfMade = new UartWorld();
    return *uartWorldIfMade;
}

// Each iteration writes the next character of the text; the line must carry every one.
void UartCharacterWrite(benchmark::State& state)
{
    UartWorld& world = uartWorld();
    pv::TransactionGenerator& generator = *world.generator;
    const uint64_t before = world.line.transmitted;
    uint32_t index = 0;
    for (auto _ : state) {
        const uint32_t character = static_cast<uint8_t>(kText[index]);
        if (!generator.write32(kUartBase + kUartData, &character)) {
            state.SkipWithError("write failed");
            break;
        }
        index = index + 1 == kTextLength ? 0 : index + 1;
    }
    if (world.line.transmitted - before != static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("characters were not transmitted one per write");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(UartCharacterWrite)->Repetitions(5);

void UartBaselineRtcMatchWrite(benchmark::State& state)
{
    UartWorld& world = uartWorld();
    pv::TransactionGenerator& generator = *world.generator;
    uint32_t value = 0;
    for (auto _ : state) {
        if (!generator.write32(kRtcBase + IoT_Halvane_48_NMS::Component__KX202_RTC::RTCMR, &value)) {
            state.SkipWithError("write failed");
            break;
        }
        ++value;
    }
    uint32_t stored = 0;
    if (!generator.read32(kRtcBase + IoT_Halvane_48_NMS::Component__KX202_RTC::RTCMR, &stored) || stored != value - 1)
        state.SkipWithError("the match register does not hold the last write");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(UartBaselineRtcMatchWrite)->Repetitions(5);

} // namespace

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
    if (reporter.ratio("UartCharacterWrite", "UartBaselineRtcMatchWrite", ratio))
        std::printf("UART characters to UARTDR with out_file / RTCMR writes (fastest repetitions): %.2fx (target: at "
                    "most 3x)\n",
                    ratio);
    if (uartWorldIfMade != nullptr)
        uartWorldIfMade->finish();
    benchmark::Shutdown();
    return 0;
}
