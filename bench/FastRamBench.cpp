#include "bench/FastestRunReporter.h"
#include "bus/fastram/FastRAM.h"
#include "bus/fastram/FastRAMConfig.h"
#include "runtime/platform/Process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint64_t kRegion = 1 << 20;

// Two services over the first slab, locking and single-threaded ("S").
FastRAM::BusMaster& service(bool singleThreaded)
{
    static auto make = [](const char* text) {
        auto s = std::make_unique<FastRAM::BusMaster>(FastRAM::BusMaster::Unconfigured());
        FastRAM::applyConfiguration(*s, text, std::strlen(text), "bench");
        return s;
    };
    static std::unique_ptr<FastRAM::BusMaster> locking = make("A\n+0 4000000\n");
    static std::unique_ptr<FastRAM::BusMaster> single = make("A\nS\n+0 4000000\n");
    return singleThreaded ? *single : *locking;
}

uint8_t* plainMemory()
{
    static uint8_t* memory = static_cast<uint8_t*>(kl::platform::reservePages(FastRAM::kSlabSize));
    return memory;
}

// Each thread works in its own megabyte, 8 bytes at a time.
void FastRamWrite(benchmark::State& state)
{
    FastRAM::BusMaster& s = service(state.range(0) != 0);
    FastRAM::DMI::Master client;
    const uint64_t base = uint64_t(state.thread_index()) * kRegion;
    uint64_t offset = 0;
    uint64_t value = 0;
    for (auto _ : state) {
        s.write(base + offset, 8, &value, &client);
        offset = (offset + 8) & (kRegion - 1);
        ++value;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void FastRamRead(benchmark::State& state)
{
    FastRAM::BusMaster& s = service(state.range(0) != 0);
    FastRAM::DMI::Master client;
    const uint64_t base = uint64_t(state.thread_index()) * kRegion;
    uint64_t offset = 0;
    uint64_t value = 0;
    for (auto _ : state) {
        s.read(base + offset, 8, &value, &client);
        benchmark::DoNotOptimize(value);
        offset = (offset + 8) & (kRegion - 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The baseline: the same 8-byte copies into plain host memory.
void MemcpyWrite(benchmark::State& state)
{
    uint8_t* memory = plainMemory() + uint64_t(state.thread_index()) * kRegion;
    uint64_t offset = 0;
    uint64_t value = 0;
    for (auto _ : state) {
        std::memcpy(memory + offset, &value, 8);
        benchmark::ClobberMemory();
        offset = (offset + 8) & (kRegion - 1);
        ++value;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

int main(int argc, char** argv)
{
    // Names carry the thread count: the reporter keys its figures by name and arguments.
    for (int threads : {1, 4}) {
        const std::string t = "/threads" + std::to_string(threads);
        for (int single : {0, 1}) {
            const std::string mode = single ? "/single" : "/locking";
            benchmark::RegisterBenchmark(("FastRamWrite" + mode + t).c_str(), FastRamWrite)
                ->Arg(single)
                ->Threads(threads)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("FastRamRead" + mode + t).c_str(), FastRamRead)
                ->Arg(single)
                ->Threads(threads)
                ->UseRealTime();
        }
        benchmark::RegisterBenchmark(("MemcpyWrite" + t).c_str(), MemcpyWrite)->Threads(threads)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nFastRAM 8-byte accesses / memcpy of 8 bytes into host memory (time per access):\n");
    for (const char* threads : {"/threads1", "/threads4"}) {
        for (const char* mode : {"/locking", "/single"}) {
            for (const char* kind : {"FastRamWrite", "FastRamRead"}) {
                double ratio = 0;
                const std::string name = std::string(kind) + mode + threads;
                if (reporter.ratio(name + "/0", std::string("MemcpyWrite") + threads, ratio) ||
                    reporter.ratio(name + "/1", std::string("MemcpyWrite") + threads, ratio))
                    std::printf("  %s: %.2fx\n", name.c_str(), ratio);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
