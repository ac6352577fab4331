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

} // namespace
