// Scheduler switches on SystemC against the same work written with plain
// SystemC processes: two scheduler threads ping-ponging through thread signals
// against two SC_THREADs through sc_events, and a scheduler timer re-armed by
// its callback against an SC_METHOD re-notifying its sc_event. One elaboration
// serves every benchmark; each iteration resumes the kernel for one batch.
#include "bench/FastestRunReporter.h"
#include "gen/scx_scheduler_mapping.h"
#include "gen/scx_simcontroller.h"
#include "gen/stub/BodyRunnable.h"

#include <benchmark/benchmark.h>
#include <systemc>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

using kl::v1_scheduler::SchedulerInterfaceForComponents;
using kl::v1_scheduler::SchedulerRunnable;
using kl::v1_scheduler::ThreadSignal;
using kl::v1_scheduler::Timer;
using stubboard::BodyRunnable;

// Runs the same two workloads, a ping-pong between two threads and a self-renewing timer, once
// through the scheduler interface and once with bare SystemC processes. All processes live in one
// World and sit waiting; a benchmark wakes its own pair or arms its own timer, then advances the
// shared kernel by one batch per iteration. Simulated time therefore carries on from one benchmark
// to the next, and each timer has to be cancelled before others are measured.
constexpr int kRoundTrips = 1000;
constexpr int kExpiries = 1000;
constexpr uint64_t kPeriod = 1000;

class Rearm : public kl::v1_scheduler::TimerCallback {
public:
    const char* getName() override { return "bench"; }
    // The returned value is the delay to the next expiry, so answering kPeriod keeps the timer
    // running until it is cancelled.
    uint64_t timerExpired() override
    {
        ++expiries;
        return kPeriod;
    }
    uint64_t expiries = 0;
};

// Every process of every benchmark, made once before the kernel first runs.
struct World {
    // Member order matters: the scheduler comes from the controller, the signals, timer and
    // threads come from the scheduler, and the runnables must exist before the threads that are
    // given their addresses.
    scx::scx_simcontroller controller;
    SchedulerInterfaceForComponents* scheduler = controller.get_scheduler();

    sc_core::sc_event startSchedulerBatch;
    std::unique_ptr<ThreadSignal> ping{scheduler->createThreadSignal("ping")};
    std::unique_ptr<ThreadSignal> pong{scheduler->createThreadSignal("pong")};
    BodyRunnable pinger{[this] {
        for (;;) {
            sc_core::wait(startSchedulerBatch);
            for (int i = 0; i < kRoundTrips; ++i) {
                // Notifying before waiting does not lose the answer: SystemC processes are not
                // preempted, so the ponger gets to run only once this thread waits.
                ping->notify();
                scheduler->wait(pong.get());
            }
        }
    }};
    BodyRunnable ponger{[this] {
        for (;;) {
            scheduler->wait(ping.get());
            pong->notify();
        }
    }};

    sc_core::sc_event startNativeBatch;
    sc_core::sc_event nativePing;
    sc_core::sc_event nativePong;

    Rearm rearm;
    std::unique_ptr<Timer> timer{scheduler->createTimer("bench timer", &rearm)};
    sc_core::sc_event nativeTimerEvent;
    uint64_t nativeExpiries = 0;

    std::unique_ptr<kl::v1_scheduler::SchedulerThread> pingerThread{scheduler->createThread("pinger", &pinger)};
    std::unique_ptr<kl::v1_scheduler::SchedulerThread> pongerThread{scheduler->createThread("ponger", &ponger)};

    World()
    {
        pingerThread->start();
        pongerThread->start();
        sc_core::sc_spawn([this] {
            for (;;) {
                sc_core::wait(startNativeBatch);
                for (int i = 0; i < kRoundTrips; ++i) {
                    // An immediate notification reaches only processes already waiting, so the
                    // partner must be back in its wait each time. It is, since it runs until it
                    // waits again before this thread resumes.
                    nativePing.notify();
                    sc_core::wait(nativePong);
                }
            }
        });
        sc_core::sc_spawn([this] {
            for (;;) {
                sc_core::wait(nativePing);
                nativePong.notify();
            }
        });
        sc_core::sc_spawn_options method;
        method.spawn_method();
        // Without this the method would run once at start, count an expiry and arm itself before
        // any benchmark asked for it.
        method.dont_initialize();
        method.set_sensitivity(&nativeTimerEvent);
        sc_core::sc_spawn(
            [this] {
                ++nativeExpiries;
                nativeTimerEvent.notify(sc_core::sc_time::from_value(kPeriod));
            },
            nullptr, &method);
        // Lets every thread run up to its first wait. An sc_event is not remembered, so a batch
        // started earlier would find nobody listening.
        sc_core::sc_start(sc_core::SC_ZERO_TIME);
    }
};

World& world()
{
    // Built on the first call, which has to come before the kernel first runs; all benchmarks then
    // share this one elaboration.
    static World w;
    return w;
}

// Runs the kernel past the delta cycles of a batch started now.
void runBatch(sc_core::sc_event& start)
{
    // The start is a delta notification, delivered once the kernel runs. Starting with zero time
    // would execute a single delta cycle, while one time unit lets all those pending at the
    // current time finish first.
    start.notify(sc_core::SC_ZERO_TIME);
    sc_core::sc_start(sc_core::sc_time::from_value(1));
}

void SchedulerThreadPingPong(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        runBatch(w.startSchedulerBatch);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void NativeThreadPingPong(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        runBatch(w.startNativeBatch);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}

void SchedulerTimerRearm(benchmark::State& state)
{
    World& w = world();
    w.timer->set(kPeriod);
    // Expiries are counted as a difference rather than assumed, because the counter carries over
    // between runs and a batch need not hold exactly kExpiries of them.
    const uint64_t before = w.rearm.expiries;
    // One batch advances time by 1000 * 1000 = 1,000,000 units, room for about 1000 expiries.
    for (auto _ : state)
        sc_core::sc_start(sc_core::sc_time::from_value(kPeriod * kExpiries));
    w.timer->cancel();
    state.SetItemsProcessed(static_cast<int64_t>(w.rearm.expiries - before));
}

void NativeMethodRenotify(benchmark::State& state)
{
    World& w = world();
    w.nativeTimerEvent.notify(sc_core::sc_time::from_value(kPeriod));
    const uint64_t before = w.nativeExpiries;
    for (auto _ : state)
        sc_core::sc_start(sc_core::sc_time::from_value(kPeriod * kExpiries));
    // A notification left pending would keep the method firing inside the batches of other
    // benchmarks.
    w.nativeTimerEvent.cancel();
    state.SetItemsProcessed(static_cast<int64_t>(w.nativeExpiries - before));
}

// Repeated, and compared by their fastest repetitions: the host is shared with
// other work, which only ever adds time.
BENCHMARK(SchedulerThreadPingPong)->Repetitions(9);
BENCHMARK(NativeThreadPingPong)->Repetitions(9);
BENCHMARK(SchedulerTimerRearm)->Repetitions(9);
BENCHMARK(NativeMethodRenotify)->Repetitions(9);

// Divides the scheduler's time by the native one and prints nothing when ratio returns false.
void printRatio(const FastestRunReporter& reporter, const char* what, const char* mapped, const char* native,
                double target)
{
    double ratio = 0;
    if (reporter.ratio(mapped, native, ratio))
        std::printf("  %s: %.2fx (target: at most %.1fx)\n", what, ratio, target);
}

} // namespace

// An ordinary main is enough here, since the benchmark bodies build the World and run the kernel
// themselves through sc_start.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nScheduler on SystemC / the same work with plain SystemC processes (fastest repetitions):\n");
    printRatio(reporter, "thread-signal ping-pong / SC_THREAD sc_event ping-pong", "SchedulerThreadPingPong",
               "NativeThreadPingPong", 1.1);
    printRatio(reporter, "timer re-armed by its callback / SC_METHOD re-notifying its sc_event", "SchedulerTimerRearm",
               "NativeMethodRenotify", 1.2);
    benchmark::Shutdown();
    return 0;
}
