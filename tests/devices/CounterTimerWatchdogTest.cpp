// The system counter, the generic timer and the generic watchdog wired as the compute subsystem wires
// them: the timer and the watchdog count with the running counter through "cntvalueb".
#include "tests/devices/CounterBench.h"
#include "tests/devices/GenericTimerRig.h"

#include "devices/timer/MemoryMappedGenericWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kl::Signal;

TEST(CounterTimerWatchdog, TimerAndWatchdogFireAtTheCountsOfTheRunningCounter)
{
    devbench::CounterBench counter;
    devbench::GenericTimerRig timer(kl::Params{}, 0x1, /*withDouble=*/false);
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericWatchdog watchdog("top.css:genericWatchdog", nullptr,
                                                                        kl::Params{});
    devbench::MessageLog watchdogLog;
    watchdogLog.port.connect(watchdog.findPort("$control"));
    watchdogLog.port.init();
    devbench::BusBench watchdogControl(*watchdog.findPort("ctl_pvbus_s"), 0x1000, 0x30000);
    devbench::SignalRecorder ws0;
    devbench::SignalRecorder ws1;
    ws0.attach(*watchdog.findPort("WS0"));
    ws1.attach(*watchdog.findPort("WS1"));
    ASSERT_TRUE(counter.counter->cntvalueb.connect(timer.timer.findPort("cntvalueb")));
    ASSERT_TRUE(counter.counter->cntvalueb.connect(watchdog.findPort("cntvalueb")));

    counter.enable();
    counter.clock.advanceTicks(100);
    timer.open(0);
    const uint64_t now = counter.count();
    EXPECT_GE(now, 100u);
    EXPECT_EQ(timer.read(0, 0x00, 3).value, now);

    // A timer value of -1 is already reached: the counter answers inside the write.
    ASSERT_TRUE(timer.write(0, 0x20, now + 1000000, 3));
    ASSERT_TRUE(timer.write(0, 0x2C, 1));
    EXPECT_TRUE(timer.irq[0].states.empty());
    ASSERT_TRUE(timer.write(0, 0x28, 0xFFFFFFFF));
    EXPECT_EQ(timer.irq[0].states, (std::vector<int32_t>{Signal::Set}));

    // A compare value 1000 counts ahead fires when the counter gets there, not before.
    const uint64_t at = counter.count() + 1000;
    ASSERT_TRUE(timer.write(0, 0x20, at, 3));
    EXPECT_EQ(timer.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    counter.clock.advanceTicks(990);
    EXPECT_EQ(timer.irq[0].last(), Signal::Clear);
    EXPECT_LT(timer.read(0, 0x00, 3).value, at);
    counter.clock.advanceTicks(20);
    EXPECT_EQ(timer.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear, Signal::Set}));
    EXPECT_GE(timer.read(0, 0x00, 3).value, at);

    // The watchdog's two stages, each 500 counts long.
    ASSERT_TRUE(watchdogControl.write32(0x008, 500));
    ASSERT_TRUE(watchdogControl.write32(0x000, 1));
    const uint64_t first = watchdogControl.read(0x010, 3).value;
    EXPECT_EQ(first, counter.count() + 500);
    counter.clock.advanceTicks(490);
    EXPECT_EQ(watchdogControl.read32(0x000), 1u);
    counter.clock.advanceTicks(20);
    EXPECT_EQ(ws0.last(), Signal::Set);
    EXPECT_EQ(watchdogControl.read32(0x000), 3u);
    // The second stage starts from the count at the first expiry.
    EXPECT_GE(watchdogControl.read32(0x010), first + 500);
    EXPECT_LE(watchdogControl.read32(0x010), first + 520);
    counter.clock.advanceTicks(480);
    EXPECT_EQ(watchdogControl.read32(0x000), 3u);
    counter.clock.advanceTicks(40);
    EXPECT_EQ(ws1.last(), Signal::Set);
    EXPECT_EQ(watchdogControl.read32(0x000), 7u);
}

// The three wired as above, for cases that start from an armed timer frame and an enabled watchdog.
struct WiredBoard {
    WiredBoard()
        : timer(kl::Params{}, 0x1, /*withDouble=*/false),
          watchdog("top.css:genericWatchdog", nullptr, kl::Params{}),
          watchdogControl(*watchdog.findPort("ctl_pvbus_s"), 0x1000, 0x30000)
    {
        watchdogLog.port.connect(watchdog.findPort("$control"));
        watchdogLog.port.init();
        ws0.attach(*watchdog.findPort("WS0"));
        ws1.attach(*watchdog.findPort("WS1"));
        counter.counter->cntvalueb.connect(timer.timer.findPort("cntvalueb"));
        counter.counter->cntvalueb.connect(watchdog.findPort("cntvalueb"));
        counter.enable();
        counter.clock.advanceTicks(100);
        timer.open(0);
    }
    uint32_t timerControl() { return static_cast<uint32_t>(timer.read(0, 0x2C).value); }
    uint32_t watchdogStatus() { return watchdogControl.read32(0x000); }

    devbench::CounterBench counter;
    devbench::GenericTimerRig timer;
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericWatchdog watchdog;
    devbench::MessageLog watchdogLog;
    devbench::BusBench watchdogControl;
    devbench::SignalRecorder ws0;
    devbench::SignalRecorder ws1;
};

// CNTCV written forward while stopped, past the frame's point but short of the watchdog's: on enable the
// point behind is answered at once and the later one still fires at its count. The rows run the same
// guest sequence, moving CNTCV forward by the row's distance (0: left alone); one row per process, as
// each runs the kernel.
class CounterWrittenForward : public ::testing::TestWithParam<uint64_t> {};

TEST_P(CounterWrittenForward, TheFrameAndTheWatchdogStillFire)
{
    const uint64_t forward = GetParam();
    WiredBoard board;
    const uint64_t start = board.counter.count();
    ASSERT_TRUE(board.timer.write(0, 0x20, start + 2000, 3));
    ASSERT_TRUE(board.timer.write(0, 0x2C, 1));
    ASSERT_TRUE(board.watchdogControl.write32(0x008, 400000));
    ASSERT_TRUE(board.watchdogControl.write32(0x000, 1));
    EXPECT_TRUE(board.timer.irq[0].states.empty());

    ASSERT_TRUE(board.counter.control.write32(devbench::CounterBench::CNTCR, 0));
    if (forward != 0) {
        ASSERT_TRUE(board.counter.control.write(devbench::CounterBench::CNTCV_LO, 3, start + forward));
    }
    board.counter.enable();
    if (forward != 0) {
        // Answered inside the enabling write.
        EXPECT_EQ(board.timerControl(), 0x5u);
        EXPECT_EQ(board.timer.irq[0].states, (std::vector<int32_t>{Signal::Set}));
    }
    while (board.counter.count() < start + 900000)
        board.counter.clock.advanceTicks(start + 900000 - board.counter.count());

    EXPECT_EQ(board.timerControl(), 0x5u);
    EXPECT_EQ(board.timer.irq[0].last(), Signal::Set);
    EXPECT_EQ(board.watchdogStatus(), 0x7u);
    EXPECT_EQ(board.ws0.last(), Signal::Set);
    EXPECT_EQ(board.ws1.last(), Signal::Set);
}

INSTANTIATE_TEST_SUITE_P(CounterTimerWatchdog, CounterWrittenForward, ::testing::Values(uint64_t(0), uint64_t(2000), uint64_t(100000)));

} // namespace
