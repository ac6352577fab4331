// A 4-byte memory read and a one-register read through the call logger, next to the same calls
// unlogged and next to the I/O floor: the same bytes per call written with two flushes.
#include "bench/FastestRunReporter.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXILogger.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kCalls = 20000;

// A small debug target answering memory and register reads from its own state.
class SmallTarget : public VEXIAllUnsupported {
public:
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t address, uint32_t units, uint32_t unitSize,
                                     uint8_t* data, uint32_t* actual, uint8_t) override
    {
        const size_t bytes = static_cast<size_t>(units) * unitSize;
        const size_t at = address.location.addr % (sizeof memory_ - bytes);
        std::memcpy(data, memory_ + at, bytes);
        *actual = units;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                     uint8_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(values[i].bytes, &registers_[values[i].regNumber % 32], 4);
        *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }

private:
    uint8_t memory_[4096] = {1, 2, 3, 4};
    uint32_t registers_[32] = {0x80000000u};
};

SmallTarget g_target;

void memRead(eslapi::VEXI& vexi, uint64_t i)
{
    eslapi::VEXIAddrComplete_t address;
    address.location.addr = i * 4;
    uint8_t data[4];
    uint32_t actual = 0;
    vexi.VEXIMemRead(address, 4, 1, data, &actual, 0);
    benchmark::DoNotOptimize(data);
}

void regRead(eslapi::VEXI& vexi, uint64_t i)
{
    eslapi::VEXIRegValue_t value;
    value.regNumber = static_cast<uint32_t>(i % 32);
    uint32_t actual = 0;
    vexi.VEXIRegRead(1, &value, &actual, 0);
    benchmark::DoNotOptimize(value);
}

std::string logFile(const std::string& name)
{
    return name + "-" + std::to_string(getpid()) + ".xml";
}

off_t sizeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

template <void (*Call)(eslapi::VEXI&, uint64_t)>
void Unlogged(benchmark::State& state)
{
    uint64_t i = 0;
    for (auto _ : state)
        Call(g_target, ++i);
}

// Log bytes per call, measured on a log of its own.
template <void (*Call)(eslapi::VEXI&, uint64_t)>
double bytesPerCall()
{
    const std::string name = "VEXIlog-measure";
    off_t before = 0;
    {
        VEXI2Logger::VEXILogger logger(&g_target, name, "");
        before = sizeOf(logFile(name));
        for (int i = 0; i < 1000; ++i)
            Call(logger, i);
    }
    const double bytes = static_cast<double>(sizeOf(logFile(name)) - before) / 1000.0;
    unlink(logFile(name).c_str());
    return bytes;
}

template <void (*Call)(eslapi::VEXI&, uint64_t)>
void Logged(benchmark::State& state)
{
    const std::string name = "VEXIlog-bench";
    {
        VEXI2Logger::VEXILogger logger(&g_target, name, "");
        uint64_t i = 0;
        for (auto _ : state)
            Call(logger, ++i);
    }
    unlink(logFile(name).c_str());
    state.counters["log_bytes_per_call"] = bytesPerCall<Call>();
}

// The I/O floor: per call the same bytes in two writes, each flushed to the file.
template <void (*Call)(eslapi::VEXI&, uint64_t)>
void IoFloor(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(bytesPerCall<Call>());
    const std::string buffer(bytes, 'x');
    const int fd = ::open("floor.xml", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("cannot create floor.xml");
        return;
    }
    off_t at = 0;
    for (auto _ : state) {
        const size_t half = bytes / 2;
        if (::pwrite(fd, buffer.data(), half, at) < 0 || ::pwrite(fd, buffer.data(), bytes - half, at + half) < 0)
            state.SkipWithError("write failed");
        at += static_cast<off_t>(bytes);
    }
    ::close(fd);
    unlink("floor.xml");
    state.counters["bytes_per_call"] = static_cast<double>(bytes);
}

BENCHMARK_TEMPLATE(Unlogged, memRead)->Name("MemReadUnlogged");
BENCHMARK_TEMPLATE(Logged, memRead)->Name("MemReadLogged")->Iterations(kCalls)->Repetitions(3);
BENCHMARK_TEMPLATE(IoFloor, memRead)->Name("MemReadIoFloor")->Iterations(kCalls)->Repetitions(3);
BENCHMARK_TEMPLATE(Unlogged, regRead)->Name("RegReadUnlogged");
BENCHMARK_TEMPLATE(Logged, regRead)->Name("RegReadLogged")->Iterations(kCalls)->Repetitions(3);
BENCHMARK_TEMPLATE(IoFloor, regRead)->Name("RegReadIoFloor")->Iterations(kCalls)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // The logs go to a directory of their own.
    char pattern[] = "/tmp/vexi-call-log-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\nCall logging (fastest repetitions):\n");
    for (const char* op : {"MemRead", "RegRead"}) {
        const std::string logged = std::string(op) + "Logged";
        if (reporter.ratio(logged, std::string(op) + "Unlogged", ratio))
            std::printf("  %s logged / unlogged: %.1fx\n", op, ratio);
        if (reporter.ratio(logged, std::string(op) + "IoFloor", ratio))
            std::printf("  %s logged / I/O floor (same bytes, two flushes): %.2fx (target: at most 2.0x)\n", op,
                        ratio);
    }
    benchmark::Shutdown();
    rmdir(pattern);
    return 0;
}
