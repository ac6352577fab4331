// Streaming 64 MiB out of a memory slave through a streaming generator, 64 bytes per block, each block
// copied out, against one memcpy of 64 MiB. The generator keeps its page pointers across runs, so a
// run costs one nextBlock per block.
#include "bench/FastestRunReporter.h"
#include "bus/BusMaster.h"
#include "bus/StreamingTransactionGenerator.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kRamBase = 0x8000'0000;
constexpr uint64_t kBytes = 64u << 20;
constexpr uint32_t kBlock = 64;

struct World {
    pv::BusSlave ram{"board:ram", nullptr, kBytes, 3};
    pv::BusDecoder decoder{"board:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"board:cpu", nullptr};
    pv::TransactionMasterControl control;
    pv::StreamingTransactionGenerator* stream = nullptr;
    std::vector<uint8_t> source = std::vector<uint8_t>(kBytes);
    std::vector<uint8_t> destination = std::vector<uint8_t>(kBytes);

    World()
    {
        map.connect(&decoder.controlPortRange());
        static_cast<pv::Bus*>(map.mapRange(kRamBase, kRamBase + kBytes - 1, 0, kBytes - 1))->connect(&ram.pvbus_s);
        ram.setAccess(0, kBytes, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        master.pvbus_m.connect(&decoder.slavePort());
        control.connect(&master.control);
        // Every page gets memory of its own, holding the same bytes as the memcpy source.
        for (uint64_t i = 0; i < kBytes; ++i)
            source[i] = uint8_t(i * 131 + (i >> 12));
        for (uint64_t offset = 0; offset < kBytes; offset += 0x1000) {
            uint64_t limit = 0;
            std::memcpy(ram.getWriteStorage(offset, &limit), &source[offset], 0x1000);
        }
        stream = control.createStreamingTransactionGenerator();
        stream->setWindow(kRamBase, kBytes);
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

void StreamNextBlock64(benchmark::State& state)
{
    World& w = world();
    bool complete = true;
    for (auto _ : state) {
        w.stream->seek(kRamBase);
        uint8_t* out = w.destination.data();
        uint64_t left = kBytes;
        while (left != 0) {
            const uint8_t* pointer = nullptr;
            uint32_t length = kBlock;
            w.stream->nextBlock(pointer, length);
            if (pointer == nullptr || length == 0) {
                complete = false;
                break;
            }
            std::memcpy(out, pointer, kBlock);
            out += length;
            left -= length;
        }
        benchmark::ClobberMemory();
    }
    if (!complete || std::memcmp(w.destination.data(), w.source.data(), kBytes) != 0)
        state.SkipWithError("wrong bytes");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(StreamNextBlock64)->Repetitions(5);

void CopyWithMemcpy(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        std::memcpy(w.destination.data(), w.source.data(), kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(CopyWithMemcpy)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    if (reporter.ratio("CopyWithMemcpy", "StreamNextBlock64", ratio))
        std::printf(
            "\nStreaming 64 MiB in 64-byte blocks / memcpy of 64 MiB, bandwidth: %.2fx (target: at least 0.5x)\n",
            ratio);
    benchmark::Shutdown();
    return 0;
}
