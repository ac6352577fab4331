// A debugger's execution round trips over JSON-RPC on core 0 of tolvex_system: single steps (step_setup 1,
// simulationTime_run, the stop event) and hits of a code breakpoint in a loop (simulationTime_run, the hit
// and stop events), next to QEMU's gdb stub on the same program in the same run ('s'; 'Z0' and 'c').
// Prints the ratios at the end (target <= 3x each).
#include "bench/GdbRemoteClient.h"
#include "bench/SelkBenchSystem.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkU64Json.h"
#include "selk/SelkValue.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using benchselk::Clock;
using benchselk::SelkClient;
using benchselk::SelkSystem;

constexpr int kRounds = 1000;
constexpr uint32_t kEndlessLimit = 0xFFFFFFFF;
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kEvSrcId("evSrcId");
constexpr SelkU64JsonEncodedName kEcInstId("ecInstId");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kBptId("bptId");
constexpr SelkU64JsonEncodedName kSteps("steps");
constexpr SelkU64JsonEncodedName kUnit("unit");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kData("data");

const char* env(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : fallback;
}

// The program's symbols, from nm.
std::map<std::string, uint64_t> symbols(const std::string& nm, const std::string& elf)
{
    std::map<std::string, uint64_t> table;
    const std::string command = "'" + nm + "' '" + elf + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run nm");
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char name[400];
        unsigned long long address = 0;
        char kind = 0;
        if (std::sscanf(line, "%llx %c %399s", &address, &kind, name) == 3)
            table[name] = address;
    }
    pclose(pipe);
    for (const char* wanted : {"main", "checkpoint", "hold", "limit"})
        if (table.count(wanted) == 0)
            throw std::runtime_error(std::string("the program has no symbol ") + wanted);
    return table;
}

// Streams are numbered per instance: an event is known by its source instance and stream.
struct Event {
    uint64_t sInstId = ~uint64_t(0);
    uint64_t esId = ~uint64_t(0);
    std::map<std::string, SelkValue> fields;
};

Event decodeEvent(const std::vector<uint64_t>& words)
{
    SelkIncomingRequest incoming(words.data(), words.size());
    Event event;
    std::string name;
    SelkValue value;
    SelkU64JsonObjectReader& params = incoming.getView().params;
    while (params.nextMember(name, value)) {
        if (name == "esId") {
            event.esId = value.getU64();
        } else if (name == "sInstId") {
            event.sInstId = value.getU64();
        } else if (name == "fields") {
            SelkU64JsonReader reader;
            reader.init(value);
            reader.readMap(event.fields);
        }
    }
    return event;
}

uint64_t resultU64(const std::vector<uint64_t>& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    return reader.readU64();
}

// Core 0 of tolvex_system behind its JSON-RPC instance, with the engine's time events and the core's
// breakpoint hits subscribed.
struct SelkDebugger {
    SelkSystem system;
    SelkClient client;
    uint64_t cpu = 0;
    uint64_t timeStream = 0;
    uint64_t hitStream = 0;
    uint64_t loopBreakpoint = ~uint64_t(0);

    SelkDebugger(const std::string& systemPath, const std::string& elf) : system(systemPath, elf), client(system.port())
    {
        cpu = benchselk::waitForInstance(client, "component.IoT_Halvane_48.css.cluster.cpu0");
        timeStream = subscribe(1, "SELK_SIMULATION_TIME_EVENT");
        hitStream = subscribe(cpu, "SELK_BREAKPOINT_HIT");
    }

    uint64_t subscribe(uint64_t instance, const char* source)
    {
        std::vector<uint64_t> answer =
            client.call("event_getEventSource", instance,
                        [source](SelkU64JsonRequestWriter& w) { w.addParam(kName, std::string(source)); });
        SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        uint64_t evSrcId = 0;
        info.getMember(kEvSrcId, evSrcId);
        return resultU64(client.call("eventStream_create", instance, [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEvSrcId, evSrcId);
            w.addParam(kEcInstId, client.instId());
        }));
    }

    uint64_t setBreakpoint(uint64_t address)
    {
        return resultU64(client.call("breakpoint_set", cpu, [address](SelkU64JsonRequestWriter& w) {
            w.addParam(kType, std::string("code"));
            w.addParam(kAddress, address);
            w.addParam(kSpaceId, uint64_t(0));
        }));
    }
    void deleteBreakpoint(uint64_t id)
    {
        client.call("breakpoint_delete", cpu, [id](SelkU64JsonRequestWriter& w) { w.addParam(kBptId, id); });
    }
    void writeWord(uint64_t address, uint32_t value)
    {
        client.call("memory_write", cpu, [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kSpaceId, uint64_t(0));
            w.addParam(kAddress, address);
            w.addParam(kByteWidth, uint64_t(4));
            w.addParam(kCount, uint64_t(1));
            w.addParam(kData, std::vector<uint64_t>{value});
        });
    }

    // Waits for the engine's stop event.
    void waitStopped()
    {
        client.waitEvent([this](const std::vector<uint64_t>& words) {
            const Event event = decodeEvent(words);
            const auto running = event.fields.find("RUNNING");
            return event.sInstId == 1 && event.esId == timeStream && running != event.fields.end() &&
                   !running->second.getBool();
        });
    }
    // Runs simulation time and waits for the engine's stop event.
    void runToStop()
    {
        client.call("simulationTime_run", 0, [](SelkU64JsonRequestWriter&) {});
        waitStopped();
    }
    // Runs to the next hit; the PC it reports.
    uint64_t runToHit()
    {
        client.call("simulationTime_run", 0, [](SelkU64JsonRequestWriter&) {});
        uint64_t pc = 0;
        client.waitEvent([&](const std::vector<uint64_t>& words) {
            const Event event = decodeEvent(words);
            if (event.sInstId != cpu || event.esId != hitStream)
                return false;
            pc = event.fields.at("PC").getU64();
            return true;
        });
        waitStopped();
        return pc;
    }
    void step()
    {
        client.call("step_setup", cpu, [](SelkU64JsonRequestWriter& w) {
            w.addParam(kSteps, uint64_t(1));
            w.addParam(kUnit, std::string("instruction"));
        });
        runToStop();
    }
    uint64_t instructions()
    {
        return resultU64(client.call("step_getStepCounterValue", cpu, [](SelkU64JsonRequestWriter& w) {
            w.addParam(kUnit, std::string("instruction"));
        }));
    }
};

// The same program under QEMU's gdb stub.
struct GdbDebugger {
    benchgdb::GdbRemoteClient gdb;
    std::string loopBreakpoint;

    GdbDebugger(const std::string& qemu, const std::string& elf) : gdb(qemu, elf) {}

    std::string breakpointPacket(char kind, uint64_t address)
    {
        char packet[64];
        std::snprintf(packet, sizeof packet, "%c0,%llx,2", kind, static_cast<unsigned long long>(address));
        return packet;
    }
    void expectOk(const std::string& packet)
    {
        if (gdb.command(packet) != "OK")
            throw std::runtime_error("gdb stub refused " + packet);
    }
    void continueToStop()
    {
        const std::string reply = gdb.command("c");
        if (reply.empty() || (reply[0] != 'T' && reply[0] != 'S'))
            throw std::runtime_error("gdb stub: 'c' answered " + reply);
    }
    void step()
    {
        const std::string reply = gdb.command("s");
        if (reply.empty() || (reply[0] != 'T' && reply[0] != 'S'))
            throw std::runtime_error("gdb stub: 's' answered " + reply);
    }
    void writeWord(uint64_t address, uint32_t value)
    {
        char packet[64];
        std::snprintf(packet, sizeof packet, "M%llx,4:%02x%02x%02x%02x", static_cast<unsigned long long>(address),
                      value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, value >> 24);
        expectOk(packet);
    }
};

std::unique_ptr<SelkDebugger> rpc;
std::unique_ptr<GdbDebugger> qemu;
std::map<std::string, uint64_t> program;
std::map<std::string, double> secondsPerRound;

// Both stopped at main with the loop made endless and released: steps first, then the loop's hits.
void prepareSelk()
{
    const uint64_t atMain = rpc->setBreakpoint(program["main"]);
    if (rpc->runToHit() != program["main"])
        throw std::runtime_error("core 0 did not stop at main");
    rpc->deleteBreakpoint(atMain);
    rpc->writeWord(program["limit"], kEndlessLimit);
    rpc->writeWord(program["hold"], 0);
}

void prepareGdb()
{
    qemu->expectOk(qemu->breakpointPacket('Z', program["main"]));
    qemu->continueToStop();
    qemu->expectOk(qemu->breakpointPacket('z', program["main"]));
    qemu->writeWord(program["limit"], kEndlessLimit);
    qemu->writeWord(program["hold"], 0);
}

template <class F>
void timed(benchmark::State& state, const char* name, F round)
{
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            round();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        secondsPerRound[name] = seconds / kRounds;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRounds);
}

void BM_SelkSingleSteps(benchmark::State& state)
{
    const uint64_t before = rpc->instructions();
    timed(state, "selk step", [] { rpc->step(); });
    if (rpc->instructions() - before != uint64_t(kRounds) * state.iterations())
        state.SkipWithError("the steps did not retire one instruction each");
}

void BM_QemuGdbSingleSteps(benchmark::State& state)
{
    timed(state, "qemu step", [] { qemu->step(); });
}

void BM_SelkLoopBreakpointHits(benchmark::State& state)
{
    if (rpc->loopBreakpoint == ~uint64_t(0))
        rpc->loopBreakpoint = rpc->setBreakpoint(program["checkpoint"]);
    timed(state, "selk hit", [] {
        if (rpc->runToHit() != program["checkpoint"])
            throw std::runtime_error("a hit elsewhere");
    });
}

void BM_QemuGdbLoopBreakpointHits(benchmark::State& state)
{
    if (qemu->loopBreakpoint.empty()) {
        qemu->loopBreakpoint = qemu->breakpointPacket('Z', program["checkpoint"]);
        qemu->expectOk(qemu->loopBreakpoint);
    }
    timed(state, "qemu hit", [] { qemu->continueToStop(); });
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string elf = env("DEBUGEE_ELF", DEBUGEE_ELF_PATH);
    try {
        program = symbols(env("GUEST_NM", GUEST_NM_PATH), elf);
        rpc = std::make_unique<SelkDebugger>(env("TOLVEX_SYSTEM", TOLVEX_SYSTEM_PATH), elf);
        prepareSelk();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolvex_system not usable: %s\n", e.what());
        return 1;
    }
    try {
        qemu = std::make_unique<GdbDebugger>(env("QEMU_SYSTEM", QEMU_SYSTEM_PATH), elf);
        prepareGdb();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEMU comparison skipped: %s\n", e.what());
        qemu.reset();
    }
    // One iteration of 1000 rounds each, in this order: the steps run before the loop's breakpoint is set.
    benchmark::RegisterBenchmark("SelkSingleSteps", BM_SelkSingleSteps)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (qemu)
        benchmark::RegisterBenchmark("QemuGdbSingleSteps", BM_QemuGdbSingleSteps)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SelkLoopBreakpointHits", BM_SelkLoopBreakpointHits)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (qemu)
        benchmark::RegisterBenchmark("QemuGdbLoopBreakpointHits", BM_QemuGdbLoopBreakpointHits)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();

    std::printf("JSON-RPC: single step %.1f us, loop breakpoint hit %.1f us\n", secondsPerRound["selk step"] * 1e6,
                secondsPerRound["selk hit"] * 1e6);
    if (qemu) {
        std::printf("QEMU gdb stub: 's' %.1f us, 'c' to a 'Z0' breakpoint %.1f us\n",
                    secondsPerRound["qemu step"] * 1e6, secondsPerRound["qemu hit"] * 1e6);
        std::printf("time JSON-RPC / QEMU: single step %.2fx, loop breakpoint hit %.2fx (target <= 3x each)\n",
                    secondsPerRound["selk step"] / secondsPerRound["qemu step"],
                    secondsPerRound["selk hit"] / secondsPerRound["qemu hit"]);
    }
    qemu.reset();
    rpc.reset();
    benchmark::Shutdown();
    return 0;
}
