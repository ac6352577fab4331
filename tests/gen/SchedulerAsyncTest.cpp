// Work that reaches the simulation thread from elsewhere: host callbacks and
// stop requests, carried by "scx::async_thread".
#include "SchedulerFixtures.h"
#include "tests/support/HostInputSleep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

using namespace schedtest;

namespace {

// The action is optional: an entry built with a name alone can sit in the queue, and running it
// does nothing.
class Callback : public SchedulerCallback {
public:
    Callback(std::string name, std::function<void()> action = {}) : name_(std::move(name)), action_(std::move(action))
    {
    }
    const char* getName() override { return name_.c_str(); }
    void schedulerCallback() override
    {
        if (action_)
            action_();
    }

private:
    std::string name_;
    std::function<void()> action_;
};

class SchedulerAsync : public ::testing::Test {
protected:
    // Declaration order matters: the controller keeps a reference to the reports and the scheduler
    // is given a pointer to the controller, so each is built after what it uses and destroyed
    // before it.
    RecordingReports reports;
    AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
};

TEST_F(SchedulerAsync, ChannelsAndThreadCarryTheirNames)
{
    sc_core::sc_object* thread = sc_core::sc_find_object("scx::async_thread");
    ASSERT_NE(thread, nullptr);
    EXPECT_STREQ(thread->kind(), "sc_thread_process");
    for (const char* name : {"scx::async_stop_request", "scx::pending_async_callbacks"}) {
        sc_core::sc_object* channel = sc_core::sc_find_object(name);
        // A failed lookup gives null, so the test stops here before kind() dereferences it.
        ASSERT_NE(channel, nullptr) << name;
        EXPECT_STREQ(channel->kind(), "sc_prim_channel");
    }
}

TEST_F(SchedulerAsync, ThousandCallbacksFromAHostThreadRunOnceInOrderInTheAsyncThread)
{
    constexpr int kCount = 1000;
    const std::thread::id simulationThread = std::this_thread::get_id();
    std::vector<int> order;
    // The vector and both counters are plain variables because the callbacks are expected on the
    // simulation thread, which is also the thread that reads them after the run.
    int onOtherThreads = 0;
    int outsideAsyncThread = 0;
    std::atomic<int> ran{0};
    std::vector<std::unique_ptr<Callback>> callbacks;
    for (int i = 0; i < kCount; ++i)
        callbacks.push_back(std::make_unique<Callback>("cb", [&, i] {
            order.push_back(i);
            // The comparison adds 0 or 1, so a single callback on a wrong thread leaves the total
            // above zero.
            onOtherThreads += std::this_thread::get_id() != simulationThread;
            outsideAsyncThread += std::string(sc_core::sc_get_current_process_handle().name()) != "scx::async_thread";
            ++ran;
        }));

    // Keeps simulated time moving until everything has run (or a time-out).
    std::atomic<bool> running{false};
    spawnThread([&] {
        // Holds the host thread back until the simulation is really running, so that the callbacks
        // arrive during the run and not before it.
        running = true;
        // The limit is in host time, so a lost callback ends in a failed size check below and not
        // in an endless run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ran < kCount && std::chrono::steady_clock::now() < deadline)
            waitTicks(1000);
    });
    std::thread host([&] {
        waitUntil([&] { return running.load(); });
        for (int i = 0; i < kCount; ++i) {
            scheduler.addCallback(callbacks[i].get());
            // Yields at i = 0, 64, 128 and so on up to 960, which gives the simulation thread
            // chances to take entries while others are still being added.
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });
    sc_core::sc_start();
    // The host lambda uses locals by reference, and destroying a joinable thread terminates the
    // program, so the join comes before any ASSERT that can leave the function.
    host.join();

    ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(order[i], i);
    EXPECT_EQ(onOtherThreads, 0);
    EXPECT_EQ(outsideAsyncThread, 0);
}

TEST_F(SchedulerAsync, CallbackQueuedByACallbackRunsInTheSamePassAfterEarlierEntries)
{
    std::vector<std::pair<std::string, uint64_t>> ran;
    // The delta count stored with each name tells whether two callbacks ran in the same delta
    // cycle.
    auto record = [&](const char* name) { ran.emplace_back(name, sc_core::sc_delta_count()); };
    Callback queuedLater("B", [&] { record("B"); });
    Callback queuing("A", [&] {
        record("A");
        scheduler.addCallback(&queuedLater);
    });
    Callback queuedBefore("C", [&] { record("C"); });
    scheduler.addCallback(&queuing);
    scheduler.addCallback(&queuedBefore);
    sc_core::sc_start();
    ASSERT_EQ(ran.size(), 3u);
    // The queue starts as A, C; A appends B while it runs, which leaves C and then B, so B does
    // not overtake the entry that was already waiting.
    EXPECT_EQ(ran[0].first + ran[1].first + ran[2].first, "ACB");
    // Equal delta counts for the first and last entry show that B did not have to wait for a later
    // delta cycle.
    EXPECT_EQ(ran[0].second, ran[2].second);
}

TEST_F(SchedulerAsync, CallbackAddedTwiceRunsTwiceRemovingItRemovesBothAndNullIsIgnored)
{
    std::string ran;
    Callback a("A", [&] { ran += "A"; });
    Callback b("B", [&] { ran += "B"; });
    // The calls queue A, B, A, B, with the null dropped. Removing A takes out both of its entries
    // and keeps both of B's, hence "BB".
    scheduler.addCallback(&a);
    scheduler.addCallback(&b);
    scheduler.addCallback(nullptr);
    scheduler.addCallback(&a);
    scheduler.addCallback(&b);
    scheduler.removeCallback(&a);
    sc_core::sc_start();
    EXPECT_EQ(ran, "BB");
}

TEST_F(SchedulerAsync, ExceptionFromACallbackIsAWarningAndTheQueueGoesOn)
{
    std::string ran;
    // Writes its letter before throwing, so "FA" proves both that it was entered and that the
    // entry behind it still ran.
    Callback failing("failing", [&] {
        ran += "F";
        throw std::runtime_error("no");
    });
    Callback after("after", [&] { ran += "A"; });
    scheduler.addCallback(&failing);
    scheduler.addCallback(&after);
    sc_core::sc_start();
    EXPECT_EQ(ran, "FA");
    EXPECT_EQ(reports.of("warning").size(), 1u);
}

TEST_F(SchedulerAsync, TwoStopRequestsFromAHostThreadGiveOnePause)
{
    std::atomic<bool> hostMayGo{false};
    std::atomic<bool> hostDone{false};
    spawnThread([&] {
        waitTicks(10);
        // The simulation stands still here until the host thread has asked twice.
        hostMayGo = true;
        // This blocks the simulation thread itself, so no delta cycle can pass between the host's
        // two requests and both are pending when the kernel goes on.
        waitUntil([&] { return hostDone.load(); });
        // Suspending lets the kernel deal with the pending requests at tick 10, before time moves
        // on to 20.
        waitTicks(10);
        // A further request after the first pause shows that the merged pair was cleared and that
        // a new request is acknowledged again.
        scheduler.stopRequest();
        // Keeps an event scheduled after the last request, so the run does not end right at tick
        // 20.
        waitTicks(10);
    });
    std::thread host([&] {
        waitUntil([&] { return hostMayGo.load(); });
        scheduler.stopRequest();
        scheduler.stopRequest();
        hostDone = true;
    });
    sc_core::sc_start();
    host.join();

    // Three requests give two acknowledgements: the host's pair at tick 10 and the one from the
    // simulation at 20.
    EXPECT_EQ(controller.times, (std::vector<uint64_t>{10, 20}));
    ASSERT_EQ(controller.acknowledged.size(), 2u);
    EXPECT_STREQ(controller.acknowledged[0]->getName(), "scx::clear_stop_request_proxy_class");
    // The same proxy object stands for the caller both times, as neither request came from a
    // thread of the scheduler.
    EXPECT_EQ(controller.acknowledged[1], controller.acknowledged[0]);
}

TEST_F(SchedulerAsync, StopRequestsBeforeTheStartAreAcknowledgedOnceAtTimeZero)
{
    // Joined at once, so the request from the other thread is complete before the second one is
    // made here; both are pending when the simulation starts.
    std::thread([&] { scheduler.stopRequest(); }).join();
    scheduler.stopRequest();
    sc_core::sc_start();
    EXPECT_EQ(controller.times, std::vector<uint64_t>{0});
}

// The parameter is the answer the runnable gives when it is asked to take the stop request.
class RunnableStopRequest : public SchedulerAsync, public ::testing::WithParamInterface<bool> {};

TEST_P(RunnableStopRequest, GoesToTheRunnableWhenItTakesIt)
{
    // The body may name the runnable it is passed to, because it does not run until the simulation
    // starts, when the object is complete. The request is made at tick 10; a runnable that took it
    // acknowledges at tick 20 itself.
    TestRunnable runnable([&] {
        waitTicks(10);
        scheduler.stopRequest();
        waitTicks(10);
        if (runnable.takesStopRequest)
            scheduler.stopAcknowledge(&runnable);
    });
    runnable.takesStopRequest = GetParam();
    // Declared after the runnable, so the thread is destroyed first and never outlives the body it
    // was given.
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("T", &runnable));
    thread->start();
    sc_core::sc_start();

    // The runnable is asked exactly once, whichever way it answers.
    EXPECT_EQ(runnable.stopRequests, 1);
    ASSERT_EQ(controller.acknowledged.size(), 1u);
    if (GetParam()) {
        EXPECT_EQ(controller.acknowledged[0], &runnable);
        EXPECT_EQ(controller.times[0], 20u);
        EXPECT_EQ(runnable.stopRequestsCleared, 1);
    } else {
        EXPECT_STREQ(controller.acknowledged[0]->getName(), "scx::clear_stop_request_proxy_class");
        // A refusal moves the acknowledgement to the proxy, which does not wait for the runnable:
        // it comes at tick 10, not 20.
        EXPECT_EQ(controller.times[0], 10u);
        EXPECT_EQ(runnable.stopRequestsCleared, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RunnableStopRequest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Takes" : "Refuses"; });

} // namespace

// While a model says the simulation is idle, SystemC's time still goes to the next event at once (10 s
// of simulated time in far less than 10 s of the host's), and where nothing at all is scheduled the
// kernel waits for what another thread hands over instead of ending: a callback or a stop is taken at
// the time reached, and a process woken then runs at that time.
class HookedController : public AcknowledgingController {
public:
    using AcknowledgingController::AcknowledgingController;
    // The hook runs after the base class has recorded the call and cleared the request, so it sees
    // the finished state.
    void stop_acknowledge(SchedulerRunnable* runnable) override
    {
        AcknowledgingController::stop_acknowledge(runnable);
        if (onAcknowledge)
            onAcknowledge();
    }
    std::function<void()> onAcknowledge;
};

class IdleHandOver : public ::testing::TestWithParam<bool> {
protected:
    RecordingReports reports;
    HookedController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
};

TEST_P(IdleHandOver, IsTakenAsItComes)
{
    const bool byStop = GetParam();
    constexpr uint64_t kFar = 10000000000000ull; // 10 s of 1 ps
    // The interface is looked up by name and revision, and the cast relies on those two belonging
    // to the type named here.
    auto* idle = static_cast<kl::IdleSimulationInterface*>(scheduler.ObtainInterface(
        kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(), nullptr));
    ASSERT_NE(idle, nullptr);
    sc_core::sc_event handed;
    uint64_t takenAt = 0;
    uint64_t woke = 0;
    std::chrono::steady_clock::duration jump{};
    std::atomic<bool> waiting{false};
    // Shared by both variants, as the callback's action or as the controller's hook. The zero-time
    // notification wakes the waiting process in the next delta cycle, so simulated time does not
    // move between takenAt and woke.
    const auto take = [&] {
        takenAt = sc_core::sc_time_stamp().value();
        handed.notify(sc_core::SC_ZERO_TIME);
    };
    Callback callback("hand-over", take);
    controller.onAcknowledge = take;
    spawnThread([&] {
        idle->setIdle(true);
        const auto start = std::chrono::steady_clock::now();
        waitTicks(kFar);
        jump = std::chrono::steady_clock::now() - start;
        // Set just before the wait: processes are cooperative, so no other process can notify the
        // event until this one has suspended, and the wake-up cannot be missed.
        waiting = true;
        sc_core::wait(handed);
        woke = sc_core::sc_time_stamp().value();
        idle->setIdle(false);
    });
    std::thread host([&] {
        waitUntil([&] { return waiting.load(); });
        // Gives the kernel time to run out of events, so the hand-over meets a simulation that is
        // already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (byStop)
            scheduler.stopRequest();
        else
            scheduler.addCallback(&callback);
    });
    scx::scheduler_mapping::set_open_ended_run(true);
    sc_core::sc_start();
    host.join();

    // Ten simulated seconds must pass in under two host seconds, a wide margin for a slow machine.
    EXPECT_LT(jump, std::chrono::seconds(2)) << "idle time went at the host's pace";
    EXPECT_EQ(takenAt, kFar) << "the kernel waited for the hand-over at the time reached";
    // The callback variant must not cause an acknowledgement as a side effect.
    EXPECT_EQ(controller.times.size(), byStop ? 1u : 0u);
    EXPECT_EQ(woke, kFar);
}

INSTANTIATE_TEST_SUITE_P(ByCallbackOrStop, IdleHandOver, ::testing::Bool());

// The rate limiter's host sleep: a request another thread raised, before it or during it, ends it.
struct HostInputSleepRow {
    // Also becomes the suffix of the generated test name.
    const char* name;
    bool callbackBefore;
    bool stopBefore;
    bool callbackDuring; // from another thread 100 ms into the sleep
    bool ended;          // answered true, well before the sleep's end
};

class HostInputSleep : public ::testing::TestWithParam<HostInputSleepRow> {
protected:
    RecordingReports reports;
    AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
};

TEST_P(HostInputSleep, EndsWhenARequestIsRaised)
{
    const HostInputSleepRow& row = GetParam();
    auto* idle = static_cast<kl::IdleSimulationInterface*>(scheduler.ObtainInterface(
        kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(), nullptr));
    ASSERT_NE(idle, nullptr);
    // Has no action, since what matters here is its presence in the queue; the simulation is never
    // started in this test.
    Callback callback("input");
    if (row.callbackBefore)
        scheduler.addCallback(&callback);
    if (row.stopBefore)
        scheduler.stopRequest();
    // Stays empty unless the row asks for a request during the sleep.
    std::function<void()> during;
    if (row.callbackDuring)
        during = [&] { scheduler.addCallback(&callback); };
    expectHostInputSleep(*idle, row.ended, during);
    // The callback is a local of the test body while the scheduler belongs to the fixture and
    // lives longer, so no pointer to it may stay queued.
    scheduler.removeCallback(&callback);
}

// The first row is the control: with no request raised the sleep must not report an early end.
INSTANTIATE_TEST_SUITE_P(Rows, HostInputSleep,
                         ::testing::Values(HostInputSleepRow{"Nothing", false, false, false, false},
                                           HostInputSleepRow{"CallbackBefore", true, false, false, true},
                                           HostInputSleepRow{"StopBefore", false, true, false, true},
                                           HostInputSleepRow{"CallbackDuring", false, false, true, true}),
                         [](const ::testing::TestParamInfo<HostInputSleepRow>& info) { return info.param.name; });
