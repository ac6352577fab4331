// One table of scenarios run on the standalone scheduler and on the SystemC
// scheduler mapping; a row states what each shows where they differ. Every
// case runs in a process of its own, so each SystemC run gets a fresh kernel.
#include "standalone/StandaloneScheduler.h"
#include "tests/gen/SchedulerFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using namespace schedtest;
using kl::v1_scheduler::SchedulerInterfaceForComponents;

namespace {

// One scheduler and the way to run it until it stops or runs out of work.
class Harness {
public:
    // Virtual because the test deletes the harness through a pointer to this base.
    virtual ~Harness() {}
    virtual SchedulerInterfaceForComponents& scheduler() = 0;
    // Runs once; the scenario then reads times and counters.
    virtual void go() = 0;
    // Stops acknowledged so far.
    virtual size_t acknowledgements() = 0;
};

class StandaloneHarness : public Harness {
public:
    StandaloneHarness() : scheduler_(nullptr) { scheduler_.addSimCallback(&stops_); }
    SchedulerInterfaceForComponents& scheduler() override { return scheduler_; }
    void go() override { scheduler_.go(); }
    size_t acknowledgements() override { return stops_.count; }

private:
    // Counts stop notifications only; a run that begins is ignored, so acknowledgements() is the
    // number of notify_stopped calls.
    struct Stops : kl::SimulationCallback {
        void notify_running() override {}
        void notify_stopped() override { ++count; }
        size_t count = 0;
    } stops_;
    // Declared after stops_, so the callback registered in the constructor is built before the
    // scheduler and outlives it.
    kl::StandaloneScheduler scheduler_;
};

class SystemCHarness : public Harness {
public:
    SchedulerInterfaceForComponents& scheduler() override { return scheduler_; }
    // Without a duration the kernel runs until no activity is left or it is stopped.
    void go() override { sc_core::sc_start(); }
    size_t acknowledgements() override { return controller_.acknowledged.size(); }

private:
    // The order of these three members matters: the controller refers to the reports and the
    // mapping points to the controller, so each is built after what it uses and destroyed before
    // it.
    RecordingReports reports_;
    AcknowledgingController controller_{reports_};
    scx::scheduler_mapping scheduler_{&controller_};
};

// Scenarios own what they create and release it before the harness goes.
struct Scenario {
    std::vector<std::unique_ptr<kl::v1_scheduler::Timer>> timers;
    std::vector<std::unique_ptr<kl::v1_scheduler::SchedulerThread>> threads;
    std::vector<std::unique_ptr<TestRunnable>> runnables;
    std::vector<std::unique_ptr<TestTimerCallback>> callbacks;

    // Creates and starts a scheduler thread that runs body. A body that captures a row's locals by
    // reference needs them alive as long as it runs.
    void thread(SchedulerInterfaceForComponents& s, std::function<void()> body)
    {
        // Stored first because createThread gets a raw pointer. The unique_ptr keeps the runnable
        // at one address while the vector grows.
        runnables.push_back(std::make_unique<TestRunnable>(std::move(body)));
        threads.emplace_back(s.createThread("conformance", runnables.back().get()));
        threads.back()->start();
    }
    // The timer comes back unarmed, so the caller sets it. The scenario keeps ownership and the
    // pointer must not be deleted.
    kl::v1_scheduler::Timer* timer(SchedulerInterfaceForComponents& s)
    {
        callbacks.push_back(std::make_unique<TestTimerCallback>());
        timers.emplace_back(s.createTimer("conformance", callbacks.back().get()));
        return timers.back().get();
    }
};

// Turns the outcome of a call into text a row can compare. Only exceptions derived from
// std::exception count as a refusal; anything else passes through and fails the test.
std::string refusal(const std::function<void()>& attempt)
{
    try {
        attempt();
    } catch (const std::exception&) {
        return "refused";
    }
    return "accepted";
}

struct Row {
    const char* name;
    // Drives a fresh harness and returns what it saw as one string, which must match the expected
    // text exactly.
    std::function<std::string(Harness&, Scenario&)> run;
    const char* standalone;
    const char* systemc; // differs from standalone where the schedulers differ
};

// The position in this table is the test parameter, and the name becomes part of the test's name,
// so names must be unique and hold only letters, digits and underscores.
const Row kRows[] = {
    {"GoWithNothingRunnable",
     [](Harness& h, Scenario&) {
         h.go();
         return "time " + std::to_string(h.scheduler().getCurrentTime()) + " stops " +
                std::to_string(h.acknowledgements());
     },
     // Differs: the standalone scheduler requests and acknowledges a stop of its own.
     "time 0 stops 1", "time 0 stops 0"},
    {"StopBeforeGoIsDropped",
     [](Harness& h, Scenario& sc) {
         // The timer gives the run something to reach: a stop that was kept would end it before
         // time 100.
         sc.timer(h.scheduler())->set(100);
         h.scheduler().stopRequest();
         h.go();
         return "time " + std::to_string(h.scheduler().getCurrentTime());
     },
     "time 100", "time 100"},
    {"StopFromAnotherThreadWaitsForTheBusyThread",
     [](Harness& h, Scenario& sc) {
         // Two flags order the threads: spinning tells that the run is under way, requested that
         // the stop has been asked for.
         std::atomic<bool> spinning{false}, requested{false};
         int laps = 0;
         uint64_t lapTime = 0;
         sc.thread(h.scheduler(), [&] {
             // A wait of zero leaves the time at 0, which is why the first lap reads 0.
             h.scheduler().wait(uint64_t(0));
             spinning = true;
             // Holds the scheduler thread without a call to the scheduler, so the stop arrives
             // while it is busy.
             while (!requested)
                 std::this_thread::yield();
             // A stop that takes effect at the first wait leaves one lap at time 0. A run that
             // goes on makes laps at 0, 10 and 20.
             for (int i = 0; i < 3; ++i) {
                 ++laps;
                 lapTime = h.scheduler().getCurrentTime();
                 h.scheduler().wait(uint64_t(10));
             }
         });
         std::thread other([&] {
             // The request must not come before the run, where it would be dropped as in the row
             // above.
             while (!spinning)
                 std::this_thread::yield();
             h.scheduler().stopRequest();
             // Set only after stopRequest has returned, so no lap starts before the request is
             // made.
             requested = true;
         });
         h.go();
         // Joined before the flags it refers to go out of scope.
         other.join();
         return "laps " + std::to_string(laps) + " at " + std::to_string(lapTime) + " stops " +
                std::to_string(h.acknowledgements());
     },
     // Differs: the test's SystemC controller acknowledges at once and lets the run go on.
     "laps 1 at 0 stops 1", "laps 3 at 20 stops 1"},
    {"NextSyncPointIsTheRestOfTheQuantum",
     [](Harness& h, Scenario& sc) {
         uint64_t next = 0;
         h.scheduler().setGlobalQuantum(1000);
         sc.thread(h.scheduler(), [&] {
             h.scheduler().wait(uint64_t(2500));
             // At 2500 with a quantum of 1000 the next boundary is 3000, so 500 remains.
             next = h.scheduler().getNextSyncPoint();
         });
         h.go();
         return "next " + std::to_string(next);
     },
     "next 500", "next 500"},
    {"NextSyncPointWithoutQuantum",
     [](Harness& h, Scenario& sc) {
         // Starts at 1 so that the expected 0 can only come from the call, not from a thread that
         // never ran.
         uint64_t next = 1;
         sc.thread(h.scheduler(), [&] {
             h.scheduler().wait(uint64_t(2500));
             next = h.scheduler().getNextSyncPoint();
         });
         h.go();
         return "next " + std::to_string(next);
     },
     "next 0", "next 0"},
    {"NextSyncPointTakesAnEarlierPoint",
     [](Harness& h, Scenario& sc) {
         uint64_t next = 0;
         h.scheduler().setGlobalQuantum(1000);
         sc.thread(h.scheduler(), [&] {
             h.scheduler().wait(uint64_t(2500));
             // The point is 30 ahead of the current time, nearer than the 500 left in the quantum.
             h.scheduler().addSynchronisationPoint(30);
             next = h.scheduler().getNextSyncPoint();
         });
         h.go();
         return "next " + std::to_string(next);
     },
     // Differs: the SystemC mapping leaves synchronisation points out.
     "next 30", "next 500"},
    {"ResolutionNotPositive",
     [](Harness& h, Scenario&) { return refusal([&] { h.scheduler().setSimulatedTimeResolution(0.0); }); },
     "refused", "refused"},
    {"ResolutionWhileRunning",
     [](Harness& h, Scenario& sc) {
         // Stays empty if the thread never runs, which fails the comparison too.
         std::string seen;
         sc.thread(h.scheduler(), [&] {
             h.scheduler().wait(uint64_t(1));
             seen = refusal([&] { h.scheduler().setSimulatedTimeResolution(1e-9); });
         });
         h.go();
         return seen;
     },
     "refused", "refused"},
    {"ResolutionWithATimerAhead",
     [](Harness& h, Scenario& sc) {
         // go() is not called here: the pending timer alone has to cause the refusal.
         sc.timer(h.scheduler())->set(10);
         return refusal([&] { h.scheduler().setSimulatedTimeResolution(1e-9); });
     },
     "refused", "refused"},
};

enum class Kind { Standalone, SystemC };

// The parameter pairs an index into kRows with the scheduler to run it on.
class SchedulerConformance : public ::testing::TestWithParam<std::tuple<size_t, Kind>> {};

TEST_P(SchedulerConformance, Row)
{
    const Row& row = kRows[std::get<0>(GetParam())];
    const Kind kind = std::get<1>(GetParam());
    // Only the chosen harness is built, so a standalone case creates no SystemC mapping.
    std::unique_ptr<Harness> harness;
    if (kind == Kind::Standalone)
        harness = std::make_unique<StandaloneHarness>();
    else
        harness = std::make_unique<SystemCHarness>();
    std::string seen;
    {
        // The inner scope destroys the scenario's timers and threads while their scheduler still
        // exists.
        Scenario scenario;
        seen = row.run(*harness, scenario);
    }
    EXPECT_EQ(seen, kind == Kind::Standalone ? row.standalone : row.systemc) << row.name;
}

// Each row runs once per kind. The range follows the table's size, so a new row needs no change
// here.
INSTANTIATE_TEST_SUITE_P(Table, SchedulerConformance,
                         ::testing::Combine(::testing::Range(size_t(0), sizeof kRows / sizeof kRows[0]),
                                            ::testing::Values(Kind::Standalone, Kind::SystemC)),
                         [](const auto& info) {
                             // Gives names such as GoWithNothingRunnable_SystemC.
                             return std::string(kRows[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == Kind::Standalone ? "_Standalone" : "_SystemC");
                         });

} // namespace
