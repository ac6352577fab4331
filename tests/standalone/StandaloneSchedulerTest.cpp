/*
 * Runs a StandaloneScheduler with small models and compares what happened, in which order and at
 * which simulated time, with a worked-out expectation. The helper classes turn timers, thread
 * bodies, callbacks and async events into log entries. A test arms or starts them, calls go(),
 * which returns when the simulation pauses or has nothing left to do, and then reads the log.
 * Where the result of go() is checked, true means that a timer is still armed at the pause. Some
 * tests hand work in from other host threads, and those that set the environment do so in a child
 * process.
 */
#include "standalone/StandaloneScheduler.h"

#include "runtime/services/JSONStreamWriter.h"
#include "runtime/services/Serialization.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostInputSleep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <tuple>
#include <vector>

namespace {

using kl::v1_scheduler::SchedulerCallback;
using kl::v1_scheduler::SchedulerRunnable;
using kl::v1_scheduler::SchedulerThread;
using kl::v1_scheduler::ThreadSignal;
using kl::v1_scheduler::Timer;
using kl::v1_scheduler::TimerCallback;

// Runs a function as a thread body and counts the stop requests offered to it and cleared on it.
// With takesStop set, it accepts the offer, and the body then has to call stopAcknowledge()
// itself.
class Runnable : public SchedulerRunnable {
public:
    explicit Runnable(std::function<void()> body, uint64_t stackSize = 0) : body_(std::move(body)), stack_(stackSize)
    {
    }
    const char* getName() override { return "test runnable"; }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override
    {
        ++stopOffers;
        return takesStop;
    }
    void clearStopRequest() override { ++clears; }
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    // A stack_ of 0 means that no size was asked for: the answer is false, value stays unwritten
    // and the scheduler uses its default.
    bool getThreadProperty(ThreadProperty property, uint64_t* value) override
    {
        if (property != TP_STACK_SIZE || stack_ == 0)
            return false;
        *value = stack_;
        return true;
    }

    int stopOffers = 0;
    int clears = 0;
    bool takesStop = false;

private:
    std::function<void()> body_;
    uint64_t stack_;
};

// Writes one letter per notification, so "SRS" reads as a stop, a resumed run and a second stop.
class RecordingCallbacks : public kl::SimulationCallback {
public:
    void notify_running() override { log += "R"; }
    void notify_stopped() override { log += "S"; }
    std::string log;
};

// Logs name@time at each expiry and answers with the next delay from the re-arm list, or 0 to stay
// unarmed once the list is used up. Set to 50 with the list {25, 0}, it logs @50, then @75, and is
// done.
class RecordingTimer : public TimerCallback {
public:
    RecordingTimer(kl::StandaloneScheduler& s, std::string name, std::vector<std::string>& log,
                   std::vector<uint64_t> rearm = {})
        : s_(s), name_(std::move(name)), log_(log), rearm_(std::move(rearm))
    {
    }
    const char* getName() override { return name_.c_str(); }
    uint64_t timerExpired() override
    {
        log_.push_back(name_ + "@" + std::to_string(s_.getCurrentTime()));
        if (stops)
            s_.stopRequest();
        if (next_ < rearm_.size())
            return rearm_[next_++];
        return 0;
    }

    // When set, each expiry also requests a stop, from inside the timer callback and after the log
    // entry is written.
    bool stops = false;

private:
    kl::StandaloneScheduler& s_;
    std::string name_;
    std::vector<std::string>& log_;
    std::vector<uint64_t> rearm_;
    size_t next_ = 0;
};

class FunctionCallback : public SchedulerCallback {
public:
    explicit FunctionCallback(std::function<void()> body) : body_(std::move(body)) {}
    const char* getName() override { return "test callback"; }
    void schedulerCallback() override { body_(); }

private:
    std::function<void()> body_;
};

TEST(StandaloneSchedulerTest, GoWithNothingRunnableStopsAtOnce)
{
    kl::StandaloneScheduler s(nullptr);
    RecordingCallbacks callbacks;
    s.addSimCallback(&callbacks);
    // Adding the same callback again must not double its notifications: the log below shows a
    // single S for the first stop.
    s.addSimCallback(&callbacks);
    EXPECT_FALSE(s.go());
    EXPECT_EQ(callbacks.log, "S");
    EXPECT_FALSE(s.go());
    // The first go() reports no R, because R marks a run that continues after a stop. The second
    // go() adds both letters.
    EXPECT_EQ(callbacks.log, "SRS");
    EXPECT_FALSE(s.isRunning());
    EXPECT_EQ(s.getCurrentTime(), 0u);
}

TEST(StandaloneSchedulerTest, EveryGoRunsAfterAThreadStartedBeforeTheFirst)
{
    // The thread is started outside go and then waits for good: each go finds
    // nothing to do, stops once and pairs its callbacks.
    kl::StandaloneScheduler s(nullptr);
    // Declared before the thread that waits on it, so the thread is destroyed first and never
    // outlives the signal whose list it is in.
    std::unique_ptr<ThreadSignal> never(s.createThreadSignal("never"));
    std::vector<std::string> log;
    RecordingTimer clock(s, "clock", log);
    std::unique_ptr<Timer> timer(s.createTimer("clock", &clock));
    Runnable waiter([&] { s.wait(never.get()); });
    std::unique_ptr<SchedulerThread> thread(s.createThread("waiter", &waiter));
    RecordingCallbacks callbacks;
    s.addSimCallback(&callbacks);
    thread->start();
    for (int i = 0; i < 3; ++i) {
        // The delay counts from the current time, which carries over between runs, so the three
        // rounds expire at 10, 20 and 30.
        timer->set(10);
        EXPECT_FALSE(s.go()) << i;
    }
    EXPECT_EQ(callbacks.log, "SRSRS");
    EXPECT_EQ(log, (std::vector<std::string>{"clock@10", "clock@20", "clock@30"}));
}

TEST(StandaloneSchedulerTest, TimersFireInExpiryThenArmingOrderOnePerPass)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    RecordingTimer a(s, "a", log), b(s, "b", log), c(s, "c", log, {25, 0});
    std::unique_ptr<Timer> ta(s.createTimer("a", &a)), tb(s.createTimer("b", &b)), tc(s.createTimer("c", &c));
    // Counts the passes: the callback is queued again by every timer that fires.
    int passes = 0;
    FunctionCallback counter([&] { log.push_back("pass" + std::to_string(++passes)); });
    // Queued once before go(), it runs once, ahead of the first expiry, so "pass1" leads the log.
    s.addCallback(&counter);
    // b and c are both due at 50 and fire in the order in which they were armed. a is armed last
    // but due at 10, so it comes first. c then asks for 25 more ticks and fires again at 75.
    tb->set(50);
    tc->set(50);
    ta->set(10);
    EXPECT_EQ(ta->remaining(), 10u);
    EXPECT_TRUE(s.hasTimers());
    EXPECT_FALSE(s.go());
    const std::vector<std::string> expected = {"pass1", "a@10", "b@50", "c@50", "c@75"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(s.getCurrentTime(), 75u);
    EXPECT_FALSE(ta->isSet());
    EXPECT_EQ(ta->remaining(), 0u);
}

TEST(StandaloneSchedulerTest, ManyTimersFireInStableExpiryOrder)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingTimer>> callbacks;
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::pair<uint64_t, int>> expected;
    uint32_t seed = 12345;
    for (int i = 0; i < 200; ++i) {
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same delays on each
        // run. Reduced to 0 to 39, the delays of 200 timers collide often, which is what tests the
        // order of ties.
        seed = seed * 1103515245u + 12345u;
        const uint64_t delay = (seed >> 16) % 40;
        callbacks.push_back(std::make_unique<RecordingTimer>(s, std::to_string(i), log));
        timers.emplace_back(s.createTimer("t", callbacks.back().get()));
        timers.back()->set(delay);
        expected.push_back({delay, i});
        // Every fifth one is moved later, as a re-arm does.
        if (i % 5 == 0) {
            // Setting an armed timer replaces its expiry, so it fires once, at delay + 3. This
            // happens before timer i + 1 is armed, so index order is still arming order and the
            // stable sort below remains a valid model.
            timers.back()->set(delay + 3);
            expected.back().first = delay + 3;
        }
    }
    timers[7]->cancel();
    // The list is still in index order here, so position 7 belongs to timer 7. After the sort this
    // would erase some other timer.
    expected.erase(expected.begin() + 7);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    s.go();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i], std::to_string(expected[i].second) + "@" + std::to_string(expected[i].first)) << i;
}

// Many distinct expiries, re-arms and cancels in between: the look-up of a
// due time's bucket grows and closes gaps left by emptied buckets.
TEST(StandaloneSchedulerTest, ThousandsOfTimersRearmedAndCancelledKeepTheirOrder)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    std::vector<std::unique_ptr<RecordingTimer>> callbacks;
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::pair<uint64_t, int>> armed; // (expiry, arming sequence) of each timer, expiry 0: none
    uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int sequence = 0;
    for (int i = 0; i < 3000; ++i) {
        callbacks.push_back(std::make_unique<RecordingTimer>(s, std::to_string(i), log));
        timers.emplace_back(s.createTimer("t", callbacks.back().get()));
        armed.push_back({0, 0});
    }
    // Time stays at 0 until go(), so a delay is also the absolute expiry. Delays start at 1, which
    // keeps expiry 0 free to mark a timer that is not armed.
    for (int round = 0; round < 9000; ++round) {
        const int i = int(next() % 3000);
        // The timer picked may never have been armed or may be cancelled already, so cancel() also
        // has to accept an idle timer.
        if (next() % 4 == 0) {
            timers[i]->cancel();
            armed[i] = {0, 0};
        } else {
            // Few distinct times now and then, so buckets fill, empty and come back.
            const uint64_t delay = 1 + (round % 3 == 0 ? next() % 8 : next() % 5000);
            timers[i]->set(delay);
            // The sequence number decides between equal expiries, and arming again moves a timer
            // behind those already due at that time: {8, 5} fires after {8, 2}, whatever the timer
            // indexes are. Sorting the tuples by expiry and then sequence gives that order.
            armed[i] = {delay, ++sequence};
        }
    }
    std::vector<std::tuple<uint64_t, int, int>> expected;
    for (int i = 0; i < 3000; ++i)
        if (armed[i].first != 0)
            expected.emplace_back(armed[i].first, armed[i].second, i);
    std::sort(expected.begin(), expected.end());
    s.go();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t k = 0; k < log.size(); ++k)
        ASSERT_EQ(log[k], std::to_string(std::get<2>(expected[k])) + "@" + std::to_string(std::get<0>(expected[k])))
            << k;
}

TEST(StandaloneSchedulerTest, CancelAndZeroDelay)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    RecordingTimer a(s, "a", log), b(s, "b", log);
    std::unique_ptr<Timer> ta(s.createTimer("a", &a)), tb(s.createTimer("b", &b));
    ta->set(5);
    // A delay of 0 arms the timer for the current tick, unlike a 0 returned from timerExpired(),
    // which leaves it unarmed.
    tb->set(0);
    ta->cancel();
    EXPECT_FALSE(ta->isSet());
    EXPECT_FALSE(s.go());
    EXPECT_EQ(log, std::vector<std::string>{"b@0"});
}

TEST(StandaloneSchedulerTest, ThreadsWaitForTicksAndSignals)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    std::unique_ptr<ThreadSignal> ping(s.createThreadSignal("ping"));
    std::unique_ptr<ThreadSignal> pong(s.createThreadSignal("pong"));
    SchedulerThread* seenCurrent = nullptr;
    std::unique_ptr<SchedulerThread> first, second;
    Runnable one([&] {
        seenCurrent = s.getCurrentThread();
        for (int i = 0; i < 3; ++i) {
            s.wait(10);
            log.push_back("one@" + std::to_string(s.getCurrentTime()));
            // notify() only makes the waiter ready; this thread runs on until it waits for pong.
            // Were the switch made here, the other thread would notify pong before anyone waits
            // for it, that notify would be lost and the log would end at two@10.
            ping->notify();
            s.wait(pong.get());
        }
    });
    Runnable two([&] {
        for (;;) {
            s.wait(ping.get());
            log.push_back("two@" + std::to_string(s.getCurrentTime()));
            pong->notify();
        }
    });
    first.reset(s.createThread("one", &one));
    second.reset(s.createThread("two", &two));
    // A notify nobody waits for is not remembered.
    ping->notify();
    // "two" starts first so that it is already waiting when "one" notifies ping at tick 10. Had
    // the earlier notify been kept, the log would begin with two@0.
    second->start();
    first->start();
    // start() runs the body at once, up to its first wait, so seenCurrent is set although go() has
    // not been called. Back outside the thread there is no current thread.
    EXPECT_EQ(seenCurrent, first.get());
    EXPECT_EQ(s.getCurrentThread(), nullptr);
    EXPECT_FALSE(s.go());
    const std::vector<std::string> expected = {"one@10", "two@10", "one@20", "two@20", "one@30", "two@30"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(static_cast<kl::StandaloneSchedulerThread*>(first.get())->coroutine(), nullptr)
        << "the ended thread is reaped";
    EXPECT_NE(static_cast<kl::StandaloneSchedulerThread*>(second.get())->coroutine(), nullptr)
        << "the waiting thread stays";
}

TEST(StandaloneSchedulerTest, WaitTicksOutsideAThreadThrows)
{
    kl::StandaloneScheduler s(nullptr);
    try {
        s.wait(uint64_t(5));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "StandaloneScheduler::wait can only be called from a thread");
    }
}

TEST(StandaloneSchedulerTest, ThreadReturningAtOnceEndsBeforeStartAndCanStartAgain)
{
    kl::StandaloneScheduler s(nullptr);
    int runs = 0;
    Runnable body([&] { ++runs; });
    std::unique_ptr<SchedulerThread> thread(s.createThread("quick", &body));
    thread->start();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(static_cast<kl::StandaloneSchedulerThread*>(thread.get())->coroutine(), nullptr);
    // The body never waits, so the first start() ran it to its end and its coroutine is gone.
    // Starting the same thread object again runs the body from the top.
    thread->start();
    EXPECT_EQ(runs, 2);
}

TEST(StandaloneSchedulerTest, StackSizeFromTheRunnable)
{
    // Asking for 0 gives the default of 0x200000 bytes, or 2 MB. Other sizes are rounded up to a
    // multiple of 4096: 100 becomes 4096, 5000 becomes 8192 and 0x10000 stays as it is.
    struct Case {
        uint64_t asked;
        uint64_t expected;
    } cases[] = {{0, 0x200000}, {100, 4096}, {5000, 8192}, {0x10000, 0x10000}};
    for (const Case& c : cases) {
        kl::StandaloneScheduler s(nullptr);
        uint64_t size = 0;
        Runnable body(
            [&] {
                // Has to be read inside the body, which runs on the stack being measured. base is
                // the upper end and limit the lower one, so their difference is the size.
                const kl::platform::StackBounds bounds = kl::platform::currentStackBounds();
                size = bounds.base - bounds.limit;
            },
            c.asked);
        std::unique_ptr<SchedulerThread> thread(s.createThread("sized", &body));
        thread->start();
        EXPECT_EQ(size, c.expected) << "asked " << c.asked;
    }
}

TEST(StandaloneSchedulerTest, ExceptionsEndOnlyTheirThread)
{
    struct Case {
        std::function<void()> body;
        // The exact text expected on standard error. The text of what() is printed with nothing
        // added, so the first message brings its own newline; a thrown int carries no text and
        // gets a fixed line.
        const char* err;
    } cases[] = {{[] { throw std::runtime_error("broken model\n"); }, "broken model\n"},
                 {[] { throw 42; }, "Caught unknown exception\n"}};
    for (const Case& c : cases) {
        kl::StandaloneScheduler s(nullptr);
        int after = 0;
        Runnable thrower([&] {
            // Waiting first moves the throw into go(), after the capture of standard error has
            // begun. Without it the body would throw while start() is still running.
            s.wait(5);
            c.body();
        });
        Runnable survivor([&] {
            s.wait(10);
            ++after;
        });
        std::unique_ptr<SchedulerThread> a(s.createThread("thrower", &thrower)), b(s.createThread("survivor", &survivor));
        a->start();
        b->start();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(s.go());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(after, 1);
        EXPECT_EQ(s.getCurrentTime(), 10u);
    }
}

TEST(StandaloneSchedulerTest, DestroyedWaitingThreadNeverResumes)
{
    kl::StandaloneScheduler s(nullptr);
    int resumed = 0;
    std::unique_ptr<ThreadSignal> signal(s.createThreadSignal("never"));
    Runnable timed([&] {
        s.wait(10);
        ++resumed;
    });
    Runnable signalled([&] {
        s.wait(signal.get());
        ++resumed;
    });
    std::unique_ptr<SchedulerThread> a(s.createThread("timed", &timed)), b(s.createThread("signalled", &signalled));
    a->start();
    b->start();
    // Destroying a waiting thread has to undo whatever could wake it: for a the timer due at tick
    // 10, for b its place in the signal's list. If either were left, notify() or go() would switch
    // to a stack that no longer exists.
    a.reset();
    b.reset();
    signal->notify();
    EXPECT_FALSE(s.go());
    EXPECT_EQ(resumed, 0);
}

TEST(StandaloneSchedulerTest, StopRequests)
{
    // Before go: dropped.
    {
        kl::StandaloneScheduler s(nullptr);
        std::vector<std::string> log;
        RecordingTimer a(s, "a", log);
        std::unique_ptr<Timer> ta(s.createTimer("a", &a));
        ta->set(10);
        // Had either request been kept, go() would pause before tick 10 and the log would be
        // empty.
        s.stopRequest();
        s.stop();
        EXPECT_FALSE(s.go());
        EXPECT_EQ(log.size(), 1u);
    }
    // From another thread while a thread never waits: seen once it gives up the processor.
    {
        kl::StandaloneScheduler s(nullptr);
        std::atomic<bool> requested{false};
        std::atomic<bool> spinning{false};
        int laps = 0;
        Runnable spinner([&] {
            // start() runs the body up to this wait, and the rest runs inside go(). The cast is
            // needed because a plain 0 is also a null pointer constant and would fit the signal
            // overload just as well.
            s.wait(uint64_t(0));
            spinning = true;
            while (!requested.load())
                std::this_thread::yield();
            for (;;) {
                ++laps;
                s.wait(1);
            }
        });
        std::unique_ptr<SchedulerThread> thread(s.createThread("spinner", &spinner));
        // The two flags fix the order. The stop is sent only once the spinner runs inside go(),
        // since an earlier one would be dropped, and the spinner goes on only when the stop is in
        // place.
        std::thread other([&] {
            while (!spinning.load())
                std::this_thread::yield();
            s.stop();
            requested = true;
        });
        thread->start();
        EXPECT_TRUE(s.go());
        other.join();
        // The spinner counts one lap and gives up the processor in wait(1), where the stop is seen
        // before time moves to tick 1. A stop from another host thread is not offered to the
        // runnable, so stopOffers stays 0.
        EXPECT_EQ(laps, 1);
        EXPECT_EQ(spinner.stopOffers, 0);
        EXPECT_EQ(s.getCurrentTime(), 0u) << "no time passes beyond an unacknowledged stop";
        // A stop asked for by a callback of the next go is acknowledged before the thread's timer.
        FunctionCallback stopper([&] { s.stopRequest(); });
        s.addCallback(&stopper);
        EXPECT_TRUE(s.go());
        EXPECT_EQ(laps, 1);
        EXPECT_EQ(s.getCurrentTime(), 0u);
        // The next go resumes where it paused: the thread's timer, armed before the stopping one, fires first.
        std::vector<std::string> log;
        RecordingTimer stopping(s, "stopping", log);
        stopping.stops = true;
        std::unique_ptr<Timer> timer(s.createTimer("stopping", &stopping));
        timer->set(1);
        EXPECT_TRUE(s.go());
        // The second lap ran at tick 1 and armed the spinner for tick 2, which is the timer that
        // makes go() answer true.
        EXPECT_EQ(laps, 2);
        EXPECT_EQ(log, std::vector<std::string>{"stopping@1"});
    }
    // From the simulation thread inside a thread: offered to its runnable, which takes it over.
    {
        kl::StandaloneScheduler s(nullptr);
        // The body needs its own runnable for stopAcknowledge(), but the body is made before the
        // runnable exists, so the pointer is filled in afterwards and captured by reference.
        Runnable* self = nullptr;
        Runnable taker([&] {
            s.wait(uint64_t(0));
            s.stopRequest();
            // The simulation pauses inside this call and the next go() returns from it. The wait
            // for 5 ticks is therefore armed only in the second run, which is why the first go()
            // finds no timer and time ends at 5.
            s.stopAcknowledge(self);
            s.wait(5);
        });
        self = &taker;
        taker.takesStop = true;
        RecordingCallbacks callbacks;
        s.addSimCallback(&callbacks);
        std::unique_ptr<SchedulerThread> thread(s.createThread("taker", &taker));
        thread->start();
        EXPECT_FALSE(s.go()) << "paused with no timer armed";
        EXPECT_EQ(taker.stopOffers, 1);
        EXPECT_EQ(taker.clears, 1);
        EXPECT_EQ(callbacks.log, "S");
        EXPECT_EQ(s.getCurrentTime(), 0u);
        EXPECT_FALSE(s.go());
        EXPECT_EQ(callbacks.log, "SRS");
        EXPECT_EQ(s.getCurrentTime(), 5u);
    }
}

// A thread that waits on a signal finds the queue empty, and the stop pauses on its own stack: a notify
// during the pause (a reset, a register write raising an interrupt) must queue it once, and the next go
// must resume it and then run it.
TEST(StandaloneSchedulerTest, AThreadPausedWhileWaitingOnASignalIsWokenByANotifyDuringThePause)
{
    kl::StandaloneScheduler s(nullptr);
    RecordingCallbacks callbacks;
    s.addSimCallback(&callbacks);
    std::unique_ptr<ThreadSignal> signal(s.createThreadSignal("resume"));
    std::vector<uint64_t> wokenAt;
    Runnable sleeper([&] {
        for (;;) {
            s.wait(signal.get());
            wokenAt.push_back(s.getCurrentTime());
            s.wait(7);
        }
    });
    std::unique_ptr<SchedulerThread> thread(s.createThread("sleeper", &sleeper));
    thread->start();
    // Each go pauses at a stop: the scheduler's own stop comes whenever no timer is armed, so a round
    // takes a few gos; the last one leaves the sleeper paused on its own stack, in the signal's list.
    auto runUntilNoTimer = [&] {
        // The limit of ten turns a scheduler that keeps reporting an armed timer into a failed
        // assertion instead of an endless loop.
        for (int i = 0; i < 10; ++i)
            if (!s.go())
                return true;
        return false;
    };
    // The first wake comes from inside go(), at tick 0; the wait for 7 ticks then brings time to
    // 7. The later wakes are all notified between runs.
    FunctionCallback first([&] { signal->notify(); });
    s.addCallback(&first);
    ASSERT_TRUE(runUntilNoTimer());
    EXPECT_EQ(wokenAt, (std::vector<uint64_t>{0}));
    EXPECT_EQ(s.getCurrentTime(), 7u);
    for (int round = 1; round <= 3; ++round) {
        // The second notify finds the sleeper already made ready and must add nothing. Round 1
        // thus gives one wake, at tick 7, and ends at tick 14.
        signal->notify();
        signal->notify();
        ASSERT_TRUE(runUntilNoTimer()) << "round " << round;
        ASSERT_EQ(wokenAt.size(), size_t(round + 1)) << "woken once per pause";
        EXPECT_EQ(wokenAt.back(), uint64_t(7 * round));
        EXPECT_EQ(s.getCurrentTime(), uint64_t(7 * (round + 1))) << "time moves after the pause";
    }
    const size_t stops = std::count(callbacks.log.begin(), callbacks.log.end(), 'S');
    // The log begins with S and then alternates R and S, so n stops give 2n - 1 letters: three
    // stops read SRSRS, which is five.
    EXPECT_EQ(callbacks.log.size(), 2 * stops - 1) << "each resumed pause ran again: " << callbacks.log;
    // Destroyed while paused: the next go resumes nothing of it.
    signal->notify();
    thread.reset();
    EXPECT_FALSE(s.go());
    // The first wake and one for each of the three rounds; the notify before the thread was
    // destroyed adds none.
    EXPECT_EQ(wokenAt.size(), 4u);
}

// The same with the stop taken on the dispatcher's stack while the sleeper waits on the signal.
TEST(StandaloneSchedulerTest, ANotifyWhileTheDispatcherIsPausedRunsTheWaiterOnTheNextGo)
{
    kl::StandaloneScheduler s(nullptr);
    std::unique_ptr<ThreadSignal> signal(s.createThreadSignal("resume"));
    int wakes = 0;
    Runnable sleeper([&] {
        for (;;) {
            s.wait(signal.get());
            ++wakes;
        }
    });
    std::unique_ptr<SchedulerThread> thread(s.createThread("sleeper", &sleeper));
    thread->start();
    EXPECT_FALSE(s.go());
    EXPECT_EQ(wakes, 0);
    for (int round = 1; round <= 3; ++round) {
        // Unlike a notify that nobody waits for, this one finds the sleeper in the signal's list,
        // so it is kept until the next go(), which runs exactly one lap.
        signal->notify();
        EXPECT_FALSE(s.go());
        EXPECT_EQ(wakes, round);
    }
}

TEST(StandaloneSchedulerTest, NextSyncPoint)
{
    // The expected value is a distance from now. At time 2500 a quantum of 1000 ends at 3000,
    // hence 500. A timer or an added point may bring it closer, unless it lies within the latency
    // of now or of the quantum's end: a timer at 350 with latency 300 leaves only 150 before the
    // end, so 500 stands.
    struct Case {
        const char* what;
        uint64_t quantum, latency, time, timer, point, expected;
    } cases[] = {
        {"no quantum", 0, 0, 0, 100, 50, 0},
        {"quantum only", 1000, 0, 2500, 0, 0, 500},
        {"earlier timer", 1000, 0, 2500, 100, 0, 100},
        {"earlier point", 1000, 0, 2500, 0, 30, 30},
        {"point within the latency", 1000, 300, 2500, 0, 250, 500},
        {"timer too close to the quantum end", 1000, 300, 2500, 350, 0, 500},
        {"timer clear of both", 1000, 100, 2500, 200, 0, 200},
    };
    for (const Case& c : cases) {
        kl::StandaloneScheduler s(nullptr);
        std::vector<std::string> log;
        RecordingTimer clock(s, "clock", log);
        std::unique_ptr<Timer> advance(s.createTimer("advance", &clock));
        // Moves the scheduler to the wanted time by letting a timer expire there. This comes
        // first, so that the case's own timer and point are counted from that time.
        if (c.time != 0) {
            advance->set(c.time);
            s.go();
        }
        s.setGlobalQuantum(c.quantum);
        s.setMinSyncLatency(c.latency);
        RecordingTimer idle(s, "t", log);
        std::unique_ptr<Timer> timer(s.createTimer("t", &idle));
        if (c.timer != 0)
            timer->set(c.timer);
        // Takes a distance from the current time. Cases without a point pass 0, which must not
        // affect the result.
        s.addSynchronisationPoint(c.point);
        EXPECT_EQ(s.getNextSyncPoint(), c.expected) << c.what;
        // Both start at 1, so an expected 0 shows that getSyncInfo() wrote the value.
        uint64_t latency = 1, next = 1;
        s.getSyncInfo(&latency, &next);
        EXPECT_EQ(latency, c.latency) << c.what;
        EXPECT_EQ(next, c.expected) << c.what;
    }
}

TEST(StandaloneSchedulerTest, PastSyncPointsAreDropped)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    RecordingTimer clock(s, "clock", log);
    std::unique_ptr<Timer> advance(s.createTimer("advance", &clock));
    s.setGlobalQuantum(1000);
    s.addSynchronisationPoint(100);
    s.addSynchronisationPoint(700);
    advance->set(300);
    s.go();
    // At tick 300 the point at 100 has passed. The one at 700 is 400 ticks ahead and comes before
    // the quantum's end at 1000.
    EXPECT_EQ(s.getNextSyncPoint(), 400u);
}

TEST(StandaloneSchedulerTest, CyclesUseTheSourceFrequency)
{
    struct Fixed : kl::v1_scheduler::FrequencySource {
        explicit Fixed(double hz) : hz(hz) {}
        const char* getName() override { return "fixed"; }
        void addObserver(kl::v1_scheduler::FrequencyObserver*) override {}
        void removeObserver(kl::v1_scheduler::FrequencyObserver*) override {}
        double getFrequency() override { return hz; }
        void notifyObservers() override {}
        double hz;
    };
    kl::StandaloneScheduler s(nullptr);
    Fixed mhz(1e6), stopped(0);
    s.setGlobalQuantumCycles(10, &mhz);
    // Ten cycles at 1 MHz last 10 microseconds, which is 10000000 ticks of the default picosecond.
    EXPECT_EQ(s.getGlobalQuantum(), 10000000u);
    EXPECT_DOUBLE_EQ(s.getGlobalQuantumSeconds(), 1e-5);
    // Neither a frequency of 0 nor a null source gives a cycle length, so the result is 0 in both
    // cases.
    s.setMinSyncLatencyCycles(3, &stopped);
    EXPECT_EQ(s.getMinSyncLatency(), 0u);
    s.setMinSyncLatencyCycles(3, nullptr);
    EXPECT_EQ(s.getMinSyncLatency(), 0u);
}

TEST(StandaloneSchedulerTest, SimulatedTimeResolutionRefusals)
{
    // "negative during go" breaks two rules and expects the message about the value, so the value
    // is tested before the running state. A timer 10 ticks ahead blocks the change, while one due
    // at the current tick does not.
    struct Case {
        const char* what;
        double value;
        bool duringGo;
        uint64_t timerDelay; // armed before, 0 for none; ~0 for one due now
        const char* error;   // null: accepted
    } cases[] = {
        {"zero", 0.0, false, 0, "StandaloneScheduler::setSimulatedTimeResolution(): value not positive"},
        {"negative during go", -1e-9, true, 0,
         "StandaloneScheduler::setSimulatedTimeResolution(): value not positive"},
        {"during go", 1e-9, true, 0, "StandaloneScheduler::setSimulatedTimeResolution(): simulation is running"},
        {"timer ahead", 1e-9, false, 10, "StandaloneScheduler::setSimulatedTimeResolution(): timer exists"},
        {"timer due now", 1e-9, false, ~uint64_t(0), nullptr},
        {"plain", 1e-9, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        kl::StandaloneScheduler s(nullptr);
        std::vector<std::string> log;
        RecordingTimer idle(s, "t", log);
        std::unique_ptr<Timer> timer(s.createTimer("t", &idle));
        if (c.timerDelay != 0)
            timer->set(c.timerDelay == ~uint64_t(0) ? 0 : c.timerDelay);
        std::string error;
        const auto attempt = [&] {
            try {
                s.setSimulatedTimeResolution(c.value);
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
        };
        // A callback runs inside go(), which is how the same attempt can be made while the
        // simulation is running.
        FunctionCallback inGo(attempt);
        if (c.duringGo) {
            s.addCallback(&inGo);
            s.go();
        } else {
            attempt();
        }
        EXPECT_EQ(error, c.error != nullptr ? c.error : "") << c.what;
        // A refused change must leave the default period of 1e-12 in place.
        EXPECT_DOUBLE_EQ(s.getTickPeriodSeconds(), c.error != nullptr ? 1e-12 : c.value) << c.what;
    }
}

TEST(StandaloneSchedulerTest, CheckpointReadByPythonAndRestored)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    RecordingTimer clock(s, "clock", log);
    std::unique_ptr<Timer> advance(s.createTimer("advance", &clock));
    advance->set(123456789);
    s.go();
    s.setGlobalQuantum(1000);
    s.setMinSyncLatency(7);
    // Only possible because the timer has already fired, since one still ahead would make this
    // call throw. The tick count is not rescaled: it is 123456789 both before and after.
    s.setSimulatedTimeResolution(1e-9);

    cp::JSONSerialization<0> writer(nullptr);
    s.serialize("scheduler", &writer);
    std::ostringstream text;
    kl::JSONCheckpointWriter().write(text, writer.root());
    // mkstemp() overwrites the X characters with the name it chose, so this must be a writable
    // array and not a pointer to a literal.
    char path[] = "/tmp/scheduler-checkpoint-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(path) << text.str();
    // The frequency is compared inside Python with the same division of doubles, so the check does
    // not depend on how many digits are printed.
    const testsupport::ChildResult python = testsupport::runProgram(
        "/usr/bin/python3",
        {"-c", "import json,sys; d=json.load(open(sys.argv[1]))['scheduler']; "
               "print(sorted(d)); print(d['monotonic_clock'], d['monotonic_clock_frequency'] == 1 / 1e-9, "
               "d['monotonic_clock_period'], d['global_quantum'], d['min_sync_latency'])",
         path});
    std::remove(path);
    // 127 is the customary exit status for a program that could not be started. Skipping returns
    // from the test, so the restore checks below are left out as well.
    if (!python.exited || python.exitStatus == 127)
        GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_EQ(python.out, "['global_quantum', 'min_sync_latency', 'monotonic_clock', 'monotonic_clock_frequency', "
                          "'monotonic_clock_period']\n123456789 True 1e-09 1000 7\n")
        << text.str() << python.err;

    kl::StandaloneScheduler restored(nullptr);
    std::vector<std::string> restoredLog;
    RecordingTimer other(restored, "other", restoredLog);
    std::unique_ptr<Timer> armed(restored.createTimer("armed", &other));
    armed->set(50);
    cp::JSONSerialization<1> reader(nullptr, writer.root());
    restored.serialize("scheduler", &reader);
    EXPECT_EQ(restored.getCurrentTime(), 123456789u);
    EXPECT_DOUBLE_EQ(restored.getTickPeriodSeconds(), 1e-9);
    EXPECT_EQ(restored.getGlobalQuantum(), 1000u);
    EXPECT_EQ(restored.getMinSyncLatency(), 7u);
    // The timer was armed for tick 50 and the restored time lies far beyond that, so remaining()
    // gives 0 instead of wrapping below zero. The next go() fires the timer, and its callback
    // reads the time as 50.
    EXPECT_EQ(armed->remaining(), 0u) << "armed timers keep their expiry";
    restored.go();
    EXPECT_EQ(restoredLog, std::vector<std::string>{"other@50"});
}

// Notes its sequence number under its producer when run, or counts a cancel. The lists are plain
// vectors because the events run inside go(), on one host thread; the pointers must be set before
// the event is queued.
class CountedEvent : public kl::AsyncEvent {
public:
    bool run() override
    {
        (*runs)[producer].push_back(sequence);
        return false;
    }
    void cancel() override { ++*cancels; }
    int producer = 0;
    int sequence = 0;
    std::vector<std::vector<int>>* runs = nullptr;
    std::atomic<int>* cancels = nullptr;
};

TEST(StandaloneSchedulerTest, FourProducersDuringGoAndShutdownCancelsTheRest)
{
    constexpr int kProducers = 4;
    constexpr int kEach = 100000;
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::vector<int>> runs(kProducers);
    std::vector<std::vector<int>> calls(kProducers);
    std::atomic<int> cancels{0};
    // Made at full size and never grown, because events are queued by address and a reallocation
    // would move them.
    std::vector<std::vector<CountedEvent>> events(kProducers, std::vector<CountedEvent>(kEach));
    std::vector<std::unique_ptr<FunctionCallback>> callbacks;
    // One callback object per producer is queued 100000 times and has to run as often, so repeated
    // addCallback() calls must not be merged.
    for (int p = 0; p < kProducers; ++p)
        callbacks.push_back(std::make_unique<FunctionCallback>([&, p] { calls[p].push_back(int(calls[p].size())); }));
    size_t received = 0;
    Runnable ticker([&] {
        for (;;) {
            // Counted afresh at each tick, on the host thread that also runs the events and
            // callbacks, so no lock is needed. The stop is due at 2 * 4 * 100000 = 800000 entries.
            received = 0;
            for (int p = 0; p < kProducers; ++p)
                received += runs[p].size() + calls[p].size();
            if (received == size_t(2 * kProducers * kEach))
                s.stopRequest();
            // Gives up the processor so that the queues can be served. It also leaves a timer
            // armed when the stop takes effect, so go() answers true.
            s.wait(1);
        }
    });
    std::unique_ptr<SchedulerThread> thread(s.createThread("ticker", &ticker));
    thread->start();
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                CountedEvent& e = events[p][i];
                e.producer = p;
                e.sequence = i;
                e.runs = &runs;
                e.cancels = &cancels;
                // The fields are filled in before this call, because the simulation thread may run
                // the event as soon as it is queued.
                s.pushAsyncEvent(&e);
                s.addCallback(callbacks[p].get());
            }
        });
    EXPECT_TRUE(s.go());
    for (auto& producer : producers)
        producer.join();
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(runs[p].size(), size_t(kEach)) << p;
        ASSERT_EQ(calls[p].size(), size_t(kEach)) << p;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(runs[p][i], i) << "producer " << p;
    }
    EXPECT_EQ(cancels.load(), 0);

    // Pushed while stopped: the event loop ends at shutdown and cancels them in order.
    std::vector<CountedEvent> late(3);
    for (CountedEvent& e : late) {
        e.runs = &runs;
        e.cancels = &cancels;
        s.pushAsyncEvent(&e);
    }
    // Requested from another host thread and joined first, so the loop finds the shutdown already
    // set when it starts: it must cancel the queued events and return without running them.
    std::thread shutdown([&] { s.requestShutdown(); });
    shutdown.join();
    s.mainEventLoop();
    EXPECT_TRUE(s.isShutdown());
    EXPECT_EQ(cancels.load(), 3);
    // The late events keep producer 0, so running one instead of cancelling it would make this
    // list longer.
    EXPECT_EQ(runs[0].size(), size_t(kEach));
}

class ScriptedEvent : public kl::AsyncEvent {
public:
    ScriptedEvent(std::string& log, char name, std::function<bool()> body = {})
        : log_(log), name_(name), body_(std::move(body))
    {
    }
    // The answer of the body becomes the event's own: true ends the current pass and false lets
    // the next event run. An event without a body answers false.
    bool run() override
    {
        log_ += name_;
        return body_ ? body_() : false;
    }
    // Logs the capital letter, B for b, so that a cancelled event cannot be taken for one that
    // ran.
    void cancel() override { log_ += char(name_ - 'a' + 'A'); }

private:
    std::string& log_;
    char name_;
    std::function<bool()> body_;
};

TEST(StandaloneSchedulerTest, ProcessAsyncEventsEndsWhereAnEventSaysOrStops)
{
    // first and second are the logs of two passes in a row over events a, b and c. The event that
    // ends a pass has itself been run, and those behind it stay queued: b answering true gives
    // "ab", then "c". A stop set beforehand does not end the pass, and after a shutdown the second
    // pass runs nothing.
    struct Case {
        const char* what;
        int special;    // index of the event that acts
        int action;     // 0 nothing, 1 answers true, 2 requests a stop, 3 requests shutdown
        bool stopFirst; // the stop flag is already set before processing
        const char* first;
        const char* second;
    } cases[] = {
        {"all run", 1, 0, false, "abc", ""},
        {"true ends the pass", 1, 1, false, "ab", "c"},
        {"a new stop ends the pass", 1, 2, false, "ab", "c"},
        {"a stop set before does not", 1, 2, true, "abc", ""},
        {"shutdown ends it", 0, 3, false, "a", ""},
    };
    for (const Case& c : cases) {
        kl::StandaloneScheduler s(nullptr);
        std::string log;
        std::vector<std::unique_ptr<ScriptedEvent>> events;
        for (int i = 0; i < 3; ++i) {
            std::function<bool()> body;
            if (i == c.special && c.action == 1)
                body = [] { return true; };
            if (i == c.special && c.action == 2)
                body = [&] {
                    s.stopRequest();
                    return false;
                };
            if (i == c.special && c.action == 3)
                body = [&] {
                    s.requestShutdown();
                    return false;
                };
            events.push_back(std::make_unique<ScriptedEvent>(log, char('a' + i), body));
            s.pushAsyncEvent(events.back().get());
        }
        if (c.stopFirst)
            s.stopRequest();
        s.processAsyncEvents();
        EXPECT_EQ(log, c.first) << c.what;
        log.clear();
        s.processAsyncEvents();
        EXPECT_EQ(log, c.second) << c.what;
    }
}

TEST(StandaloneSchedulerTest, EventLoopWakesForEventsFromOtherThreads)
{
    kl::StandaloneScheduler s(nullptr);
    std::string log;
    // The second event asks for the shutdown, so the loop can end only after both were taken in
    // the order they were pushed. The pushes may come before the loop begins to wait or during the
    // wait, and both must work.
    ScriptedEvent first(log, 'a'), last(log, 'b', [&] {
        s.requestShutdown();
        return false;
    });
    std::thread producer([&] {
        s.pushAsyncEvent(&first);
        s.pushAsyncEvent(&last);
    });
    s.mainEventLoop();
    producer.join();
    EXPECT_EQ(log, "ab");
}

class CountingIdler : public kl::AsyncIdler {
public:
    explicit CountingIdler(kl::StandaloneScheduler& s) : s_(s) {}
    void idle() override
    {
        // The third idle call ends the loop, so the test finishes without another thread.
        if (++idles == 3)
            s_.requestShutdown();
    }
    uint32_t getTimeout() override { return 1; }
    int idles = 0;

private:
    kl::StandaloneScheduler& s_;
};

TEST(StandaloneSchedulerTest, MainEventLoopRunsEventsAndIdles)
{
    kl::StandaloneScheduler s(nullptr);
    CountingIdler idler(s);
    std::vector<std::vector<int>> runs(1);
    std::atomic<int> cancels{0};
    CountedEvent event;
    event.runs = &runs;
    event.cancels = &cancels;
    s.pushAsyncEvent(&event);
    // A null event is accepted: it must not crash the loop, end it or count as a cancel.
    s.pushAsyncEvent(nullptr);
    s.setIdler(&idler);
    s.mainEventLoop();
    EXPECT_EQ(runs[0].size(), 1u);
    EXPECT_EQ(idler.idles, 3);
    EXPECT_EQ(cancels.load(), 0);
}

TEST(StandaloneSchedulerTest, MadeOnOneThreadRunOnAnother)
{
    // As the engine does: built on the caller's thread, run on the simulation thread.
    kl::StandaloneScheduler s(nullptr);
    int laps = 0;
    Runnable ticker([&] {
        for (int i = 0; i < 5; ++i) {
            ++laps;
            s.wait(10);
        }
    });
    std::unique_ptr<SchedulerThread> thread(s.createThread("ticker", &ticker));
    bool more = true;
    // Only the construction happens on the test's thread; start() and go() share this one, so the
    // body runs here from its first line. The plain variables are read after the join, when the
    // thread has finished with them.
    std::thread simulation([&] {
        thread->start();
        more = s.go();
    });
    simulation.join();
    EXPECT_FALSE(more);
    EXPECT_EQ(laps, 5);
    EXPECT_EQ(s.getCurrentTime(), 50u);
}

TEST(StandaloneSchedulerTest, TimerOutlivingTheSchedulerIsDeletedSafely)
{
    auto s = std::make_unique<kl::StandaloneScheduler>(nullptr);
    std::vector<std::string> log;
    RecordingTimer callback(*s, "late", log);
    std::unique_ptr<Timer> timer(s->createTimer("late", &callback));
    timer->set(10);
    // The timer is still armed when its scheduler goes away, and must then still know its name and
    // be deletable. The callback's reference to the scheduler is dangling from here on, so the
    // timer must not fire.
    s.reset();
    EXPECT_STREQ(timer->getName(), "late");
    timer.reset();
}

TEST(StandaloneSchedulerTest, ResetTimeShiftsArmedTimers)
{
    kl::StandaloneScheduler s(nullptr);
    std::vector<std::string> log;
    RecordingTimer a(s, "a", log), b(s, "b", log);
    std::unique_ptr<Timer> ta(s.createTimer("a", &a)), tb(s.createTimer("b", &b));
    a.stops = true;
    ta->set(100);
    tb->set(250);
    EXPECT_TRUE(s.go());
    // Timer a paused the run at tick 100. That tick becomes 0 and b moves from 250 to 150, so the
    // distance to its expiry is unchanged.
    s.resetTime();
    EXPECT_EQ(s.getTime(), 0u);
    EXPECT_EQ(tb->remaining(), 150u);
    s.go();
    EXPECT_EQ(log.back(), "b@150");
}

} // namespace

namespace {

// The mask is read as a 32-bit strtoul: too large a number saturates to all bits.
TEST(StandaloneSchedulerTest, VerboseMaskIsA32BitStrtoul)
{
    // 4294967297 is one more than 32 bits can count and would give 1 if the upper bits were merely
    // cut off. A minus sign negates modulo 2^32, so -0x10 becomes 0xFFFFFFF0. Leading spaces are
    // skipped and 0x selects hexadecimal.
    const std::pair<const char*, const char*> cases[] = {
        {"0x100000000", "0xFFFFFFFF"}, {"4294967297", "0xFFFFFFFF"}, {"99999999999999999999999", "0xFFFFFFFF"},
        {"-1", "0xFFFFFFFF"},          {"-0x10", "0xFFFFFFF0"},      {" 0x2001", "0x00002001"},
    };
    for (const auto& [value, mask] : cases) {
        // The child keeps the changed environment out of the other tests. The capture is written
        // out as a copy because C++17 does not let a lambda capture a structured binding by its
        // name.
        const testsupport::ChildResult result = testsupport::runInChild([value = value] {
            setenv("KL_SIMULATION_ENGINE_VERBOSE", value, 1);
            kl::StandaloneScheduler s(nullptr);
            std::fflush(stdout);
        });
        EXPECT_NE(result.out.find(std::string("KL_SIMULATION_ENGINE_VERBOSE is set to ") + mask + "\n"),
                  std::string::npos)
            << value << ": " << result.out;
    }
}

TEST(StandaloneSchedulerTest, VerboseTrace)
{
    // The whole trace is compared, constructor to destructor, so the scheduler has to live and die
    // inside the child. Its lines must match letter for letter and in order. The null event leaves
    // no line of its own, and 2048kB is the default stack size of 0x200000 bytes.
    const testsupport::ChildResult result = testsupport::runInChild([] {
        setenv("KL_SIMULATION_ENGINE_VERBOSE", "0x2001", 1);
        kl::StandaloneScheduler s(nullptr);
        s.setGlobalQuantum(5);
        s.pushAsyncEvent(nullptr);
        s.go();
        std::fflush(stdout);
    });
    const std::string expected =
        "StandaloneScheduler::StandaloneScheduler(): enabling verbose messages because KL_SIMULATION_ENGINE_VERBOSE "
        "is set to 0x00002001\n"
        "StandaloneScheduler::StandaloneScheduler(): simulatedTimeResolution: 0.000000000001s "
        "(1000000000000.000000000000Hz)\n"
        "StandaloneScheduler::Thread::GetStackSize(): using stack size 2048kB\n"
        "StandaloneScheduler::Thread::GetStackSize(): using stack size 2048kB\n"
        "StandaloneScheduler::Thread::GetStackSize(): using stack size 2048kB\n"
        "StandaloneScheduler::setGlobalQuantum(5)\n"
        "StandaloneScheduler::go() enter\n"
        "StandaloneScheduler::stopRequest() from simulation thread (sending stop request to scheduler itself)\n"
        "StandaloneScheduler::stopAcknowledge(runnable=StandloneScheduler/ClearStopRequestProxy): calling "
        "notify_stopped(); for all simcallbacks\n"
        "StandaloneScheduler::stopAcknowledge(): runnable->clearStopRequest()\n"
        "StandaloneScheduler::stopAcknowledge(): pausing simulation (switching to scheduler_thread (returning from "
        "yield() in go()))\n"
        "StandaloneScheduler::go() leave\n"
        "StandaloneScheduler::~StandaloneScheduler() enter\n"
        "StandaloneScheduler::~StandaloneScheduler() leave\n";
    EXPECT_EQ(result.out, expected);
}

} // namespace

class FunctionEvent : public kl::AsyncEvent {
public:
    explicit FunctionEvent(std::function<void()> body) : body_(std::move(body)) {}
    bool run() override
    {
        body_();
        return false;
    }
    void cancel() override {}

private:
    std::function<void()> body_;
};

// Seconds of processor time the calling thread has used.
static double threadCpuSeconds()
{
    timespec now{};
    // This clock advances only while the calling thread is executing, so a difference near zero
    // across a wait means that the thread slept instead of polling.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// While a model says the simulation is idle, time still goes to the next timer at once (10 s of
// simulated time in far less than 10 s of the host's), and where nothing at all is scheduled the
// scheduling loop waits for what another thread hands over instead of stopping: it is taken at the
// time reached, without processor time while it waits, and a thread it readies runs then.
TEST(StandaloneSchedulerTest, AnIdleSimulationRunsFreeAndWaitsForHostInputWhenNothingIsScheduled)
{
    enum class HandOver { Callback, AsyncEvent, Stop };
    constexpr uint64_t kFar = 10000000000000ull; // 10 s of 1 ps ticks
    constexpr auto kHandOverAfter = std::chrono::milliseconds(300);
    for (HandOver kind : {HandOver::Callback, HandOver::AsyncEvent, HandOver::Stop}) {
        SCOPED_TRACE(int(kind));
        kl::StandaloneScheduler s(nullptr);
        kl::IdleSimulationInterface* idle = static_cast<kl::IdleSimulationInterface*>(s.idleSimulation());
        std::unique_ptr<ThreadSignal> handed(s.createThreadSignal("handed"));
        std::atomic<bool> waiting{false};
        std::chrono::steady_clock::duration jump{};
        double waitCpu = 0;
        uint64_t woke = 0;
        uint64_t takenAt = 0;
        Runnable sleeper([&] {
            // Covers both waits below: the first has a timer to jump to, the second leaves nothing
            // scheduled, so the loop has to wait for the host.
            idle->setIdle(true);
            const auto start = std::chrono::steady_clock::now();
            s.wait(kFar);
            jump = std::chrono::steady_clock::now() - start;
            // Holds the reading at the start of the wait and is turned into the difference after
            // it. It is taken before waiting is set, because that flag starts the other thread's
            // countdown. The body runs on the host thread that called go(), so this measures the
            // scheduling loop too.
            waitCpu = threadCpuSeconds();
            waiting = true;
            s.wait(handed.get());
            waitCpu = threadCpuSeconds() - waitCpu;
            woke = s.getCurrentTime();
            // With the idle state gone, an empty schedule ends the run again; otherwise go() would
            // keep waiting for host input after this thread ends.
            idle->setIdle(false);
        });
        const auto take = [&] {
            takenAt = s.getCurrentTime();
            handed->notify();
        };
        FunctionCallback callback(take);
        FunctionEvent event(take);
        std::unique_ptr<SchedulerThread> thread(s.createThread("sleeper", &sleeper));
        thread->start();
        // Once the flag is set, the extra 300 ms give the loop time to settle into its host wait,
        // so the hand-over has to end a real wait.
        std::thread other([&] {
            while (!waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(kHandOverAfter);
            if (kind == HandOver::Callback)
                s.addCallback(&callback);
            else if (kind == HandOver::AsyncEvent)
                s.pushAsyncEvent(&event);
            else
                s.stop();
        });
        // Nothing is armed at the stop: go says so. Otherwise the thread has ended.
        EXPECT_FALSE(s.go());
        other.join();
        // The stop pauses the run with the sleeper still waiting, so woke keeps its 0. Notifying
        // the signal from outside makes the sleeper ready, and the second go() runs it at the time
        // already reached.
        if (kind == HandOver::Stop) {
            EXPECT_EQ(woke, 0u) << "the stop paused the wait";
            take();
            EXPECT_FALSE(s.go());
        }
        EXPECT_LT(jump, std::chrono::seconds(2)) << "idle time went at the host's pace";
        EXPECT_EQ(takenAt, kFar) << "time stood while nothing was scheduled";
        EXPECT_EQ(woke, kFar) << "the readied thread runs at once";
        if (kind != HandOver::Stop) {
            // A loop that polled would use about as much processor time as the 300 ms before the
            // hand-over, three times this limit.
            EXPECT_LT(waitCpu, 0.1) << "the wait for host input used the processor";
        }
    }
}

// The rate limiter's host sleep: what another thread hands over ends it, also what came before it and
// waits untaken; a wake whose input was taken before the sleep does not.
TEST(StandaloneSchedulerTest, TheHostInputSleepEndsWhenInputComesOrWaits)
{
    enum class Before { Nothing, Callback, AsyncEvent, Stop, TakenCallback };
    struct Row {
        Before before;
        bool handOverDuring; // a callback from another thread 100 ms into the sleep
        bool ended;          // answered true, well before the sleep's end
    };
    const Row rows[] = {
        {Before::Nothing, false, false},      {Before::Callback, false, true}, {Before::AsyncEvent, false, true},
        {Before::Stop, false, true},          {Before::TakenCallback, false, false},
        {Before::Nothing, true, true},
    };
    for (const Row& row : rows) {
        // Gives each row its own number in a failure message: 10 for a callback queued before the
        // sleep, 1 for one that arrives during it.
        SCOPED_TRACE(int(row.before) * 10 + int(row.handOverDuring));
        // The callback and the event are declared before the scheduler and so outlive it, which
        // matters because the event row leaves its event queued to the end.
        FunctionCallback callback([] {});
        FunctionEvent event([] {});
        kl::StandaloneScheduler s(nullptr);
        kl::IdleSimulationInterface* idle = s.idleSimulation();
        if (row.before == Before::Callback || row.before == Before::TakenCallback)
            s.addCallback(&callback);
        // Removing the callback again stands for input already taken: its wake has been given but
        // nothing is left waiting, so the sleep must last its full time.
        if (row.before == Before::TakenCallback)
            s.removeCallback(&callback);
        if (row.before == Before::AsyncEvent)
            s.pushAsyncEvent(&event);
        if (row.before == Before::Stop)
            s.stopRequest();
        std::function<void()> during;
        if (row.handOverDuring)
            during = [&] { s.addCallback(&callback); };
        expectHostInputSleep(*idle, row.ended, during);
        // Also reached by rows in which the callback was never queued or is already gone, so
        // removing an absent callback must do nothing.
        s.removeCallback(&callback);
    }
}

// Without an idle model, nothing scheduled ends the run as before.
TEST(StandaloneSchedulerTest, NothingScheduledWithoutAnIdleModelStops)
{
    kl::StandaloneScheduler s(nullptr);
    std::unique_ptr<ThreadSignal> never(s.createThreadSignal("never"));
    Runnable waiter([&] { s.wait(never.get()); });
    std::unique_ptr<SchedulerThread> thread(s.createThread("waiter", &waiter));
    thread->start();
    // Nobody called setIdle(true) and no other host thread exists here, so a loop that waited for
    // input would hang.
    EXPECT_FALSE(s.go());
}

// A stop asked for by what the loop serves between passes (a reset served by a callback or an event)
// is acknowledged where time stands: the next armed timer, however far, is not taken first. The next
// go still goes straight there.
TEST(StandaloneSchedulerTest, AStopAskedForByACallbackOrAnEventMovesNoTime)
{
    enum class Asker { Callback, AsyncEvent };
    constexpr uint64_t kFar = 10737418240000ull; // the system counter's step: 2^30 cycles of 10 ns
    for (Asker asker : {Asker::Callback, Asker::AsyncEvent}) {
        SCOPED_TRACE(int(asker));
        kl::StandaloneScheduler s(nullptr);
        std::vector<std::string> log;
        RecordingTimer far(s, "far", log);
        std::unique_ptr<Timer> timer(s.createTimer("far", &far));
        timer->set(kFar);
        // Starts with all bits set, so the 0 expected below can only have been written by the
        // request itself.
        uint64_t askedAt = ~0ull;
        const auto ask = [&] {
            askedAt = s.getCurrentTime();
            s.stopRequest();
        };
        FunctionCallback callback(ask);
        FunctionEvent event(ask);
        if (asker == Asker::Callback)
            s.addCallback(&callback);
        else
            s.pushAsyncEvent(&event);
        EXPECT_TRUE(s.go()) << "the far timer is still armed";
        EXPECT_EQ(askedAt, 0u);
        EXPECT_EQ(s.getCurrentTime(), 0u) << "time moved past the stop";
        EXPECT_TRUE(log.empty());
        // The stop was used up by the first run, so this one jumps from 0 straight to the timer.
        // The timer does not arm itself again, hence the false.
        EXPECT_FALSE(s.go());
        EXPECT_EQ(s.getCurrentTime(), kFar);
        EXPECT_EQ(log, std::vector<std::string>{"far@" + std::to_string(kFar)});
    }
}
