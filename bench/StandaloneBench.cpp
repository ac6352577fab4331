// The standalone scheduler against plain SystemC processes doing the same work:
// two threads ping-ponging through thread signals against two SC_THREADs
// through sc_events, and N threads in timed waits against N SC_THREADs waiting
// for times. Each iteration runs one batch.
//
// Then the board itself: the tight loop and the CRC program run on cpu0 of vexi_system, driven by the
// probe debugger (tests/standalone/vexi_probe), next to the same programs under tolvex_system at the
// same quantum. The library sets no quantum, so its cores run their fallback of 10000 cycles; the
// program gets the -Q of the same time in its 10 ns ticks. Instructions per second, fastest runs.
#include "bench/FastestRunReporter.h"
#include "bench/StandinHarness.h"
#include "gen/stub/BodyRunnable.h"
#include "standalone/StandaloneScheduler.h"

#include <benchmark/benchmark.h>
#include <systemc>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using kl::v1_scheduler::SchedulerThread;
using kl::v1_scheduler::ThreadSignal;
using stubboard::BodyRunnable;

constexpr int kRoundTrips = 1000;
constexpr uint64_t kSpan = 100000;
constexpr int kGroups[] = {10, 100, 1000};

uint64_t periodOf(int i)
{
    return 1000 + uint64_t(i % 7) * 100;
}

// Ends every go after kSpan ticks.
class SpanStopper : public kl::v1_scheduler::TimerCallback {
public:
    explicit SpanStopper(kl::StandaloneScheduler& s) : s_(s) {}
    const char* getName() override { return "span"; }
    uint64_t timerExpired() override
    {
        s_.stopRequest();
        return kSpan;
    }

private:
    kl::StandaloneScheduler& s_;
};

struct StandalonePingPong {
    kl::StandaloneScheduler s{nullptr};
    std::unique_ptr<ThreadSignal> ping{s.createThreadSignal("ping")};
    std::unique_ptr<ThreadSignal> pong{s.createThreadSignal("pong")};
    BodyRunnable pinger{[this] {
        for (;;) {
            for (int i = 0; i < kRoundTrips; ++i) {
                ping->notify();
                s.wait(pong.get());
            }
            // The stop is acknowledged before the zero wait ends, so each go is one batch.
            s.stopRequest();
            s.wait(uint64_t(0));
        }
    }};
    BodyRunnable ponger{[this] {
        for (;;) {
            s.wait(ping.get());
            pong->notify();
        }
    }};
    std::unique_ptr<SchedulerThread> pongerThread{s.createThread("ponger", &ponger)};
    std::unique_ptr<SchedulerThread> pingerThread{s.createThread("pinger", &pinger)};
    StandalonePingPong()
    {
        pongerThread->start();
        pingerThread->start();
    }
};

struct StandaloneTimedWaits {
    kl::StandaloneScheduler s{nullptr};
    SpanStopper stopper{s};
    std::unique_ptr<kl::v1_scheduler::Timer> span{s.createTimer("span", &stopper)};
    uint64_t wakeups = 0;
    std::vector<std::unique_ptr<BodyRunnable>> bodies;
    std::vector<std::unique_ptr<SchedulerThread>> threads;
    explicit StandaloneTimedWaits(int count)
    {
        for (int i = 0; i < count; ++i) {
            bodies.push_back(std::make_unique<BodyRunnable>([this, i] {
                for (;;) {
                    ++wakeups;
                    s.wait(periodOf(i));
                }
            }));
            threads.emplace_back(s.createThread("waiter", bodies.back().get()));
            threads.back()->start();
        }
        span->set(kSpan);
    }
};

// The SystemC side: every process made before the kernel first runs; a group
// of timed waiters runs only while its benchmark does.
struct NativeWorld {
    sc_core::sc_event startPingPong, ping, pong;
    sc_core::sc_event groupStart[3];
    bool groupActive[3] = {false, false, false};
    uint64_t wakeups = 0;
    NativeWorld()
    {
        sc_core::sc_spawn([this] {
            for (;;) {
                sc_core::wait(startPingPong);
                for (int i = 0; i < kRoundTrips; ++i) {
                    ping.notify();
                    sc_core::wait(pong);
                }
            }
        });
        sc_core::sc_spawn([this] {
            for (;;) {
                sc_core::wait(ping);
                pong.notify();
            }
        });
        for (int g = 0; g < 3; ++g)
            for (int i = 0; i < kGroups[g]; ++i)
                sc_core::sc_spawn([this, g, i] {
                    for (;;) {
                        if (!groupActive[g])
                            sc_core::wait(groupStart[g]);
                        ++wakeups;
                        sc_core::wait(sc_core::sc_time::from_value(periodOf(i)));
                    }
                });
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }
};

NativeWorld& native()
{
    static NativeWorld w;
    return w;
}

void StandaloneThreadPingPong(benchmark::State& state)
{
    StandalonePingPong world;
    for (auto _ : state)
        world.s.go();
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void NativeThreadPingPong(benchmark::State& state)
{
    NativeWorld& w = native();
    for (auto _ : state) {
        w.startPingPong.notify(sc_core::SC_ZERO_TIME);
        sc_core::sc_start(sc_core::sc_time::from_value(1));
    }
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void StandaloneTimedWait(benchmark::State& state)
{
    StandaloneTimedWaits world(int(state.range(0)));
    const uint64_t before = world.wakeups;
    for (auto _ : state)
        world.s.go();
    state.SetItemsProcessed(int64_t(world.wakeups - before));
}

void NativeTimedWait(benchmark::State& state)
{
    NativeWorld& w = native();
    int group = 0;
    while (kGroups[group] != state.range(0))
        ++group;
    w.groupActive[group] = true;
    w.groupStart[group].notify(sc_core::SC_ZERO_TIME);
    const uint64_t before = w.wakeups;
    for (auto _ : state)
        sc_core::sc_start(sc_core::sc_time::from_value(kSpan));
    state.SetItemsProcessed(int64_t(w.wakeups - before));
    w.groupActive[group] = false;
    // Lets the group park before the next benchmark.
    sc_core::sc_start(sc_core::sc_time::from_value(2 * periodOf(6)));
}

// Repeated, and compared by their fastest repetitions: the host is shared with
// other work, which only ever adds time.
BENCHMARK(StandaloneThreadPingPong)->Repetitions(9);
BENCHMARK(NativeThreadPingPong)->Repetitions(9);
BENCHMARK(StandaloneTimedWait)->Arg(10)->Arg(100)->Arg(1000)->Repetitions(5);
BENCHMARK(NativeTimedWait)->Arg(10)->Arg(100)->Arg(1000)->Repetitions(5);

void printRatio(const FastestRunReporter& reporter, const char* what, const char* ours, const char* native,
                double target)
{
    double ratio = 0;
    if (reporter.ratio(ours, native, ratio))
        std::printf("  %s: %.2fx (target: at most %.1fx)\n", what, ratio, target);
}

constexpr double kTargetProbeRatio = 1.0;
// The cores' fallback quantum in cycles, at their 100 MHz clock: the same time in 10 ns ticks.
constexpr uint64_t kFallbackQuantumTicks = 10000;
constexpr uint64_t kLoopIterations = 100000000;
constexpr int kBoardRepeats = 5;

// cpu0's instructions and the time from the probe's last continue to the program's end. With
// oneArena every thread allocates from the process's main malloc arena: the model, built on the
// simulation thread, otherwise lives in a thread arena, and runs measurably slower there.
BoardRun runProbe(const std::vector<std::string>& extra, bool oneArena = false)
{
    std::vector<std::string> command{VEXI_PROBE, VEXI_SYSTEM, "--param", "disable_visualisation=1"};
    if (oneArena)
        command.insert(command.begin(), {"/usr/bin/env", "MALLOC_ARENA_MAX=1"});
    for (const char* terminal : kTerminals)
        command.insert(command.end(), {"--param", std::string(terminal) + ".start_telnet=0"});
    command.insert(command.end(), extra.begin(), extra.end());
    const ChildResult child = runChild(command);
    BoardRun run;
    run.processSeconds = child.seconds;
    std::smatch match;
    static const std::regex ran(R"(probe: ran ([0-9]+) instructions in ([0-9.]+) s)");
    if (!child.started || child.timedOut || child.status != 0 || !std::regex_search(child.output, match, ran)) {
        run.error = "probe failed; output:\n" + child.output;
        return run;
    }
    run.instructions = std::stoull(match[1]);
    run.runSeconds = std::stod(match[2]);
    run.ok = run.instructions > 0;
    return run;
}

// One program through both, best of several runs in turn; false when either failed.
bool compareOnBoard(const char* name, const std::string& elf, const std::vector<std::string>& probeExtra,
                    const std::vector<std::string>& systemExtra)
{
    if (!exists(elf)) {
        printSkipped(name, "no " + elf + " (build the guest_programs target)");
        return true;
    }
    BoardRun library;
    BoardRun libraryOneArena;
    BoardRun program;
    std::vector<std::string> probeArguments = probeExtra;
    probeArguments.insert(probeArguments.begin(), {"run", elf});
    std::vector<std::string> systemArguments{"-Q", std::to_string(kFallbackQuantumTicks)};
    systemArguments.insert(systemArguments.end(), systemExtra.begin(), systemExtra.end());
    for (int i = 0; i < kBoardRepeats; ++i) {
        keepBest(library, runProbe(probeArguments));
        keepBest(libraryOneArena, runProbe(probeArguments, true));
        keepBest(program, runBoard(TOLVEX_SYSTEM, elf, systemArguments));
    }
    const std::string libraryName = std::string(name) + ", vexi_system";
    const std::string programName = std::string(name) + ", tolvex_system";
    if (!library.ok || !program.ok) {
        printSkipped(name, "failed: " + (library.ok ? program.error : library.error));
        return false;
    }
    printRow(libraryName.c_str(), library.instructions, library.runSeconds, "");
    printRow(programName.c_str(), program.instructions, program.runSeconds, "");
    std::printf("  instructions per second, vexi_system / tolvex_system: %.2fx (target: at least %.1fx)\n",
                library.mips() / program.mips(), kTargetProbeRatio);
    if (libraryOneArena.ok) {
        const std::string oneArenaName = std::string(name) + ", vexi_system, 1 arena";
        printRow(oneArenaName.c_str(), libraryOneArena.instructions, libraryOneArena.runSeconds, "MALLOC_ARENA_MAX=1");
        std::printf("  the same with one malloc arena: %.2fx\n", libraryOneArena.mips() / program.mips());
    }
    return true;
}

int compareBoardRuns()
{
    std::printf("\nThe board on cpu0 through the probe debugger next to tolvex_system -Q %llu, best of %d runs:\n",
                static_cast<unsigned long long>(kFallbackQuantumTicks), kBoardRepeats);
    std::printf("%-34s %14s %10s %10s\n", "case", "instructions", "seconds", "MIPS");
    if (!exists(VEXI_PROBE) || !exists(VEXI_SYSTEM) || !exists(TOLVEX_SYSTEM)) {
        printSkipped("board runs", "build vexi_probe, vexi_system and tolvex_system first");
        return 0;
    }
    int failures = 0;
    const std::string spin = std::string(GUEST_DIR) + "/spin.elf";
    uint32_t countAddress = 0;
    if (exists(spin) && initialValueAddress(spin, "spin_iterations", countAddress)) {
        char write[64];
        std::snprintf(write, sizeof write, "0x%08x=%llu", countAddress, static_cast<unsigned long long>(kLoopIterations));
        char work[] = "/tmp/standalone_bench_XXXXXX";
        if (::mkdtemp(work) != nullptr) {
            const std::string countFile = std::string(work) + "/iterations.bin";
            const uint32_t count = static_cast<uint32_t>(kLoopIterations);
            const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
            std::ofstream(countFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 4);
            char data[64];
            std::snprintf(data, sizeof data, "@0x%08x", countAddress);
            failures += !compareOnBoard("loop", spin, {"--write", write}, {"--data", countFile + data});
            std::remove(countFile.c_str());
            ::rmdir(work);
        }
    } else {
        printSkipped("loop", "no initialised spin_iterations in " + spin);
    }
    failures += !compareOnBoard("CRC program", std::string(GUEST_DIR) + "/crc.elf", {}, {});
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nStandalone scheduler / the same work with plain SystemC processes (time per item, fastest "
                "repetitions):\n");
    printRatio(reporter, "thread-signal ping-pong / SC_THREAD sc_event ping-pong", "StandaloneThreadPingPong",
               "NativeThreadPingPong", 0.5);
    printRatio(reporter, "timed waits, 10 threads / 10 SC_THREADs", "StandaloneTimedWait/10", "NativeTimedWait/10",
               0.5);
    printRatio(reporter, "timed waits, 100 threads / 100 SC_THREADs", "StandaloneTimedWait/100",
               "NativeTimedWait/100", 0.5);
    printRatio(reporter, "timed waits, 1000 threads / 1000 SC_THREADs", "StandaloneTimedWait/1000",
               "NativeTimedWait/1000", 0.5);
    benchmark::Shutdown();
    return compareBoardRuns() == 0 ? 0 : 1;
}
