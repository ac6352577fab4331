// One "INST"-shaped event (PC, OPCODE, SIZE, NEXT_PC) through the trace source: with nobody
// subscribed (the models' gate: isActive() or the bypass), and delivered as a record to one
// callback that selected three fields, next to the same four values passed to a plain function
// through a pointer. Allocations are counted around every loop (target: none per event).
#include "bench/CountedAllocations.h"
#include "trace/EventSource.h"
#include "trace/KLEventClass.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t kEvents = 10000000;

using InstructionSource = kl::EventSource<uint32_t, uint32_t, uint8_t, uint32_t>;

struct Sink {
    uint64_t count = 0;
    uint64_t sum = 0;
};

void record(void* user, const QTV::v1::EventClass*, const uint8_t* data)
{
    auto* sink = static_cast<Sink*>(user);
    uint32_t pc;
    std::memcpy(&pc, data + 2, 4);
    ++sink->count;
    sink->sum += pc;
}

__attribute__((noinline)) void plainCall(Sink* sink, uint32_t pc, uint32_t, uint8_t, uint32_t)
{
    ++sink->count;
    sink->sum += pc;
}

void makeFields(InstructionSource& source)
{
    source.addField("PC", "", 0, 4, 0);
    source.addField("OPCODE", "", 0, 4, 0);
    source.addField("SIZE", "", 0, 1, 0);
    source.addField("NEXT_PC", "", 0, 4, 0);
}

void PlainFunctionCall(benchmark::State& state)
{
    Sink sink;
    void (*volatile call)(Sink*, uint32_t, uint32_t, uint8_t, uint32_t) = plainCall;
    uint32_t pc = 0x80000000;
    const uint64_t before = allocations;
    for (auto _ : state) {
        call(&sink, pc, 0x13, 4, pc + 4);
        pc += 4;
    }
    countAllocations(state, before);
    benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(PlainFunctionCall)->Iterations(kEvents)->Repetitions(3);

void EmitUnsubscribed(benchmark::State& state)
{
    InstructionSource source("INST", "");
    makeFields(source);
    uint32_t pc = 0x80000000;
    uint64_t emitted = 0;
    const uint64_t before = allocations;
    for (auto _ : state) {
        if (source.isActive() || source.bypassEnabled()) {
            source.emit(pc, 0x13, 4, pc + 4);
            ++emitted;
        }
        pc += 4;
        benchmark::DoNotOptimize(pc);
    }
    countAllocations(state, before);
    if (emitted != 0)
        state.SkipWithError("an unsubscribed source emitted (is QZ_TRACE_BYPASS set?)");
}
BENCHMARK(EmitUnsubscribed)->Iterations(kEvents)->Repetitions(3);

void EmitToOneCallback(benchmark::State& state)
{
    InstructionSource source("INST", "");
    makeFields(source);
    Sink sink;
    auto* eventClass = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b0111));
    eventClass->RegisterCallback(record, &sink);
    uint32_t pc = 0x80000000;
    source.emit(pc, 0x13, 4, pc + 4); // the record buffer is made on the first event
    const uint64_t before = allocations;
    for (auto _ : state) {
        if (source.isActive() || source.bypassEnabled())
            source.emit(pc, 0x13, 4, pc + 4);
        pc += 4;
    }
    countAllocations(state, before);
    eventClass->UnregisterCallback(record, &sink);
    if (sink.count != uint64_t(state.iterations()) + 1)
        state.SkipWithError("the callback missed events");
    benchmark::DoNotOptimize(sink.sum);
}
BENCHMARK(EmitToOneCallback)->Iterations(kEvents)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    AllocationReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = 0;
    std::printf("\n10^7 instruction events against a plain call through a function pointer (fastest repetitions):\n");
    if (reporter.ratio("EmitUnsubscribed", "PlainFunctionCall", ratio))
        std::printf("  nobody subscribed (the gate alone): %.2fx\n", ratio);
    if (reporter.ratio("EmitToOneCallback", "PlainFunctionCall", ratio))
        std::printf("  a record to one callback (three fields): %.2fx\n", ratio);
    std::printf("Allocations inside one run of 10^7 events, most of three (target: none per event):\n");
    for (const auto& [name, count] : reporter.allocationsPerRun)
        std::printf("  %-32s %.0f\n", name.c_str(), count);
    benchmark::Shutdown();
    return 0;
}
