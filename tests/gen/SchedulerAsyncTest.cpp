// Work that reaches the simulation thread from elsewhere: host callbacks and
// stop requests, carried by "scx::async_thread".
#include "SchedulerFixtures.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace schedtest;

namespace {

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
        ASSERT_NE(channel, nullptr) << name;
        EXPECT_STREQ(channel->kind(), "sc_prim_channel");
    }
}

TEST_F(SchedulerAsync, ThousandCallbacksFromAHostThreadRunOnceInOrderInTheAsyncThread)
{
    constexpr int kCount = 1000;
    const std::thread::id simulationThread = std::this_thread::get_id();
    std::vector<int> order;
    int onOtherThreads = 0;
    int outsideAsyncThread = 0;
    std::atomic<int> ran{0};
    std::vector<std::unique_ptr<Callback>> callbacks;
    for (int i = 0; i < kCount; ++i)
        callbacks.push_back(std::make_unique<Callback>("cb", [&, i] {
            order.push_back(i);
            onOtherThreads += std::this_thread::get_id() != simulationThread;
            outsideAsyncThread += std::string(sc_core::sc_get_current_process_handle().name()) != "scx::async_thread";
            ++ran;
        }));

    // Keeps simulated time moving until everything has run (or a time-out).
    std::atomic<bool> running{false};
    spawnThread([&] {
        running = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ran < kCount && std::chrono::steady_clock::now() < deadline)
            waitTicks(1000);
    });
    std::thread host([&] {
        waitUntil([&] { return running.load(); });
        for (int i = 0; i < kCount; ++i) {
            scheduler.addCallback(callbacks[i].get());
            if (i % 64 == 0)
                std::this_thread::yield();
        }
    });
    sc_core::sc_start();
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
    EXPECT_EQ(ran[0].first + ran[1].first + ran[2].first, "ACB");
    EXPECT_EQ(ran[0].second, ran[2].second);
}

TEST_F(SchedulerAsync, CallbackAddedTwiceRunsTwiceRemovingItRemovesBothAndNullIsIgnored)
{
    std::string ran;
    Callback a("A", [&] { ran += "A"; });
    Callback b("B", [&] { ran += "B"; });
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
        waitUntil([&] { return hostDone.load(); });
        waitTicks(10);
        scheduler.stopRequest();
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

    EXPECT_EQ(controller.times, (std::vector<uint64_t>{10, 20}));
    ASSERT_EQ(controller.acknowledged.size(), 2u);
    EXPECT_STREQ(controller.acknowledged[0]->getName(), "scx::clear_stop_request_proxy_class");
    EXPECT_EQ(controller.acknowledged[1], controller.acknowledged[0]);
}

TEST_F(SchedulerAsync, StopRequestsBeforeTheStartAreAcknowledgedOnceAtTimeZero)
{
    std::thread([&] { scheduler.stopRequest(); }).join();
    scheduler.stopRequest();
    sc_core::sc_start();
    EXPECT_EQ(controller.times, std::vector<uint64_t>{0});
}

class RunnableStopRequest : public SchedulerAsync, public ::testing::WithParamInterface<bool> {};

TEST_P(RunnableStopRequest, GoesToTheRunnableWhenItTakesIt)
{
    TestRunnable runnable([&] {
        waitTicks(10);
        scheduler.stopRequest();
        waitTicks(10);
        if (runnable.takesStopRequest)
            scheduler.stopAcknowledge(&runnable);
    });
    runnable.takesStopRequest = GetParam();
    std::unique_ptr<SchedulerThread> thread(scheduler.createThread("T", &runnable));
    thread->start();
    sc_core::sc_start();

    EXPECT_EQ(runnable.stopRequests, 1);
    ASSERT_EQ(controller.acknowledged.size(), 1u);
    if (GetParam()) {
        EXPECT_EQ(controller.acknowledged[0], &runnable);
        EXPECT_EQ(controller.times[0], 20u);
        EXPECT_EQ(runnable.stopRequestsCleared, 1);
    } else {
        EXPECT_STREQ(controller.acknowledged[0]->getName(), "scx::clear_stop_request_proxy_class");
        EXPECT_EQ(controller.times[0], 10u);
        EXPECT_EQ(runnable.stopRequestsCleared, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RunnableStopRequest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Takes" : "Refuses"; });

} // namespace

// While a model says the simulation is idle, SystemC's time goes no faster than the host's clock, and
// a callback or a stop from another thread ends that wait at once: it is taken at the time the host's
// clock reached (well before the far wait's end, and before the next one-second step of a wait), and a
// process woken then runs before any later event. A broken hand-over shows as a time of a second or more.
class HookedController : public AcknowledgingController {
public:
    using AcknowledgingController::AcknowledgingController;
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
    constexpr uint64_t kFar = 100000000000000ull; // 100 s of 1 ps
    constexpr uint64_t kHalfSecond = 500000000000ull;
    auto* idle = static_cast<kl::IdleSimulationInterface*>(scheduler.ObtainInterface(
        kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(), nullptr));
    ASSERT_NE(idle, nullptr);
    sc_core::sc_event handed;
    uint64_t takenAt = 0;
    uint64_t woke = 0;
    uint64_t sleeperWoke = 0;
    const auto take = [&] {
        takenAt = sc_core::sc_time_stamp().value();
        handed.notify(sc_core::SC_ZERO_TIME);
    };
    Callback callback("hand-over", take);
    controller.onAcknowledge = take;
    spawnThread([&] {
        idle->setIdle(true);
        waitTicks(kFar);
        sleeperWoke = sc_core::sc_time_stamp().value();
    });
    spawnThread([&] {
        sc_core::wait(handed);
        woke = sc_core::sc_time_stamp().value();
        idle->setIdle(false);
    });
    std::atomic<bool> started{false};
    spawnThread([&] { started = true; });
    std::thread host([&] {
        waitUntil([&] { return started.load(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (byStop)
            scheduler.stopRequest();
        else
            scheduler.addCallback(&callback);
    });
    sc_core::sc_start();
    host.join();

    EXPECT_GT(takenAt, 0u) << "the wait took the host's time";
    EXPECT_LT(takenAt, kHalfSecond) << "taken as it came";
    EXPECT_EQ(controller.times.size(), byStop ? 1u : 0u);
    EXPECT_EQ(woke, takenAt) << "the woken process runs before any later event";
    EXPECT_EQ(sleeperWoke, kFar);
}

INSTANTIATE_TEST_SUITE_P(ByCallbackOrStop, IdleHandOver, ::testing::Bool());
