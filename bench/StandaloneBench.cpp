// The standalone scheduler against plain SystemC processes doing the same work:
// two threads ping-ponging through thread signals against two SC_THREADs
// through sc_events, and N threads in timed waits against N SC_THREADs waiting
// for times. Each iteration runs one batch.
#include "bench/FastestRunReporter.h"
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
    return 0;
}
