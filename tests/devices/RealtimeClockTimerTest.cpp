// The host-time timer on the SystemC kernel: deadlines in host time, expiries on the simulation thread.
#include "ClockBench.h"

#include "devices/counter/RealtimeClockTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The owner of a timer: its three ports, and every expiry with its host time and thread.
struct Owner {
    kl::TimerControl64 control;
    kl::TimerCallback64Port callback;
    kl::ValuePort64 frequency;
    // Supplies the answer to each expiry. Left empty, signal() answers 0 and the timer stays
    // unset.
    std::function<uint64_t()> next;
    std::vector<double> firedAt;
    std::vector<std::thread::id> firedOn;

    // Control and frequency calls go from the owner into the timer, and callback calls come back
    // into signal(). The callback is bound to this object's address, so an owner must stay in
    // place while its timer can fire.
    explicit Owner(RealtimeClockTimer& timer)
    {
        kl::bindMemberBehaviour<&Owner::signal>(callback.signal, this);
        control.connect(&timer.timerControl());
        callback.connect(&timer.timerCallback());
        frequency.connect(&timer.setFrequencyPort());
    }
    // The returned number of ticks arms the timer again; 0 leaves it unset.
    uint64_t signal()
    {
        firedAt.push_back(hostMonotonicNanoseconds());
        firedOn.push_back(std::this_thread::get_id());
        return next ? next() : 0;
    }
};

// Members are built in the order declared: the bench supplies the context the timer is made with,
// and the driver and the owner both need the finished timer.
class RealtimeClockTimerTest : public ::testing::Test {
protected:
    // Runs the kernel in small steps until done() holds or the host time runs out.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        // The limit is measured in host time because the deadlines under test are too; simulated
        // time moves at its own pace here.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            // Each step gives the kernel a chance to deliver an expiry that the worker has queued.
            // The sleep after it lets host time pass without a busy loop.
            sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_US));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return true;
    }
    void runFor(std::chrono::milliseconds span)
    {
        // The condition never holds, so runUntil() uses up the whole span; its false result is
        // expected and dropped.
        runUntil([] { return false; }, span);
    }

    devbench::ClockBench bench{100000000};
    std::unique_ptr<RealtimeClockTimer> timer = std::make_unique<RealtimeClockTimer>("top.rt", bench.context());
    clocktest::ControlDriver driver{*timer};
    Owner owner{*timer};
};

TEST_F(RealtimeClockTimerTest, SetRunsTheOwnersSignalOnTheSimulationThreadNotBeforeItsDeadline)
{
    driver.port.init();
    owner.frequency.setValue(100000000);
    // Taken before set(), so the lower bound below holds however long set() itself takes.
    const double start = hostMonotonicNanoseconds();
    owner.control.set(1000);
    EXPECT_TRUE(owner.control.isSet());
    // Host time already runs between the two calls, so only an upper bound can be checked.
    EXPECT_LE(owner.control.remaining(), 1000u);
    ASSERT_TRUE(runUntil([&] { return !owner.firedAt.empty(); }));
    // 1000 ticks at 100 MHz are 10 microseconds.
    EXPECT_GE(owner.firedAt[0], start + 10000.0);
    // sc_start() runs on the test's thread, so equality shows that the expiry did not run on the
    // timer's worker.
    EXPECT_EQ(owner.firedOn[0], std::this_thread::get_id());
    EXPECT_FALSE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), 0u);
    // Kernel and host time go on well past the deadline: the answer 0 must not lead to a second
    // expiry.
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(owner.firedAt.size(), 1u);
    driver.port.terminate();
    EXPECT_TRUE(driver.messages.empty());
}

TEST_F(RealtimeClockTimerTest, CancelBeforeDeliveryCallsNothing)
{
    driver.port.init();
    // With no frequency set the timer counts at 100 MHz, so this deadline is 1 ms away.
    owner.control.set(100000);
    owner.control.cancel();
    EXPECT_FALSE(owner.control.isSet());
    // Past the deadline, but cancelled before the expiry handler ran.
    owner.control.set(0);
    // Only host time passes here. Without sc_start() the kernel delivers nothing, so the cancel
    // still comes before the handler.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    owner.control.cancel();
    // Long enough to reveal an expiry of the first, 1 ms deadline as well.
    runFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(owner.firedAt.empty());
    driver.port.terminate();
}

TEST_F(RealtimeClockTimerTest, OfTwoSetsOnlyTheSecondDeadlineCounts)
{
    driver.port.init();
    owner.frequency.setValue(1000000);
    // One tick at 1 MHz is a microsecond, so this deadline would fire almost at once if the next
    // set did not replace it.
    owner.control.set(1);
    // Taken between the two sets, so that the bound below belongs to the second deadline alone.
    const double start = hostMonotonicNanoseconds();
    owner.control.set(20000); // 20 ms at 1 MHz
    ASSERT_TRUE(runUntil([&] { return !owner.firedAt.empty(); }));
    EXPECT_GE(owner.firedAt[0], start + 20e6);
    runFor(std::chrono::milliseconds(10));
    EXPECT_EQ(owner.firedAt.size(), 1u);
    driver.port.terminate();
}

TEST_F(RealtimeClockTimerTest, AnExpiryOfAReplacedDeadlineIsDropped)
{
    driver.port.init();
    owner.control.set(0);
    // The worker sees the deadline pass and queues the expiry; the new set replaces the deadline first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // At the default 100 MHz this is more than 5000 years away, so an expiry seen below could only
    // belong to the replaced deadline.
    owner.control.set(UINT64_MAX);
    runFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(owner.firedAt.empty());
    EXPECT_TRUE(owner.control.isSet());
    // The wait is limited to about 292 years of host time, the ticks left are not: an owner that counts
    // their complement starts from 0.
    EXPECT_GT(owner.control.remaining(), UINT64_MAX - 10000000000u);
    // No terminate: the destructor stops and joins the worker.
    timer.reset();
}

TEST_F(RealtimeClockTimerTest, ANonZeroAnswerReArmsFromTheHandlersHostTime)
{
    driver.port.init();
    owner.frequency.setValue(100000000);
    // Two non-zero answers follow the first and second expiry, and the third gets 0: three
    // expiries in all, then the timer is unset.
    int answers = 2;
    owner.next = [&]() -> uint64_t { return answers-- > 0 ? 100000 : 0; }; // 1 ms
    owner.control.set(100000);
    ASSERT_TRUE(runUntil([&] { return owner.firedAt.size() == 3; }));
    // The new interval starts in the handler, not at the old deadline. A handler that runs late
    // therefore still leaves a full millisecond before the next expiry.
    EXPECT_GE(owner.firedAt[1], owner.firedAt[0] + 1e6);
    EXPECT_GE(owner.firedAt[2], owner.firedAt[1] + 1e6);
    EXPECT_FALSE(owner.control.isSet());
    runFor(std::chrono::milliseconds(5));
    EXPECT_EQ(owner.firedAt.size(), 3u);
    driver.port.terminate();
}

TEST_F(RealtimeClockTimerTest, TerminateWithoutSetHasNoWorkerToJoin)
{
    driver.port.init();
    driver.port.terminate();
    // Only a set starts the worker, so terminate must cope with a timer that has none.
    EXPECT_FALSE(timer->workerStarted());
    EXPECT_FALSE(owner.control.isSet());
}

TEST_F(RealtimeClockTimerTest, AFrequencyNeverSetCounts100MHz)
{
    driver.port.init();
    EXPECT_EQ(timer->frequency(), 0u);
    // The first set is what puts the default frequency in place. The largest count keeps the
    // deadline out of reach until the cancel.
    owner.control.set(UINT64_MAX);
    EXPECT_EQ(timer->frequency(), 100000000u);
    owner.control.cancel();
    driver.port.terminate();
    EXPECT_TRUE(driver.messages.empty());
}

TEST_F(RealtimeClockTimerTest, AFrequencyThatDoesNotDivideASecondIsWarnedOnEverySet)
{
    driver.port.init();
    owner.frequency.setValue(3000000);
    // One second at 3 MHz; the next set replaces it long before it is due.
    owner.control.set(3000000);
    owner.control.set(3); // one microsecond at 3 MHz
    const std::string warning = "0:top.rt: accuracy problem - frequency should be a divisor of 10^9\n";
    // A tick at 3 MHz lasts 333.33 ns, not a whole number. The two sets give one warning each, and
    // setting the frequency itself gives none.
    EXPECT_EQ(driver.messages, std::vector<std::string>({warning, warning}));
    ASSERT_TRUE(runUntil([&] { return !owner.firedAt.empty(); }));
    driver.port.terminate();
}

TEST(RealtimeClockTimerFactory, DescribesTheTimerAndBuildsOne)
{
    devbench::ClockBench bench(100000000);
    RealtimeClockTimerComponentFactory* factory = RealtimeClockTimer_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    EXPECT_STREQ(factory->getTargetInfo(0)->targetInfo->targetName, "RealtimeClockTimer");
    kl::ComponentBase* built = factory->instantiate("top:rt", bench.context(), kl::Params());
    EXPECT_NE(dynamic_cast<RealtimeClockTimer*>(built), nullptr);
    // The instance name is the part of the path after the colon.
    EXPECT_EQ(built->getName(), "rt");
    // The caller owns what instantiate() returns and deletes it apart from the factory.
    delete built;
    factory->release();
}

} // namespace

namespace {

TEST(TimedCommandQueue, ANewerCommandReplacesOneNotYetTaken)
{
    TimedCommandQueue queue(1);
    queue.push({TimedCommand::SetDeadline, 5.0, 1});
    queue.push({TimedCommand::Cancel, 0.0, 0});
    // Had both commands been kept, the SetDeadline with sequence 1 would come out first.
    EXPECT_EQ(queue.pop().kind, TimedCommand::Cancel);
    queue.push({TimedCommand::SetDeadline, 7.0, 2});
    // A queued command ends the call at once, although the deadline passed in is a second away.
    const TimedCommand taken = queue.popUntil(hostMonotonicNanoseconds() + 1e9);
    EXPECT_EQ(taken.kind, TimedCommand::SetDeadline);
    EXPECT_EQ(taken.sequence, 2u);
}

TEST(TimedCommandQueue, WithNothingQueuedTheDeadlineGivesFireNotBefore)
{
    TimedCommandQueue queue(1);
    const double deadline = hostMonotonicNanoseconds() + 2e6;
    // Nobody pushed a Fire: popUntil() makes it up itself when the deadline, 2 ms ahead, passes
    // with the queue empty.
    EXPECT_EQ(queue.popUntil(deadline).kind, TimedCommand::Fire);
    EXPECT_GE(hostMonotonicNanoseconds(), deadline);
}

TEST(TimedCommandQueue, ACommandFromAnotherThreadEndsTheWait)
{
    TimedCommandQueue queue(1);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        queue.push({TimedCommand::Exit, 0.0, 0});
    });
    const double start = hostMonotonicNanoseconds();
    // The deadline is 60 seconds off and the bound below 30, so the test tells a wake-up by the
    // push from a timeout even on a slow host.
    EXPECT_EQ(queue.popUntil(start + 60e9).kind, TimedCommand::Exit);
    EXPECT_LT(hostMonotonicNanoseconds(), start + 30e9);
    // The thread uses the queue by reference, so it must end before the queue goes out of scope.
    sender.join();
}

} // namespace
