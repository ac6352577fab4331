// Reads of the system counter that follow each other within one tick of the scheduler, around whatever
// changes the main timer: a clock rate change, disable and enable, CNTCV writes while it runs, and a
// disable from inside an update point's call.
#include "tests/devices/CounterBench.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using devbench::CounterBench;
using devbench::RecordingCounterSlave;
using Counts = std::vector<uint64_t>;

// A counter running from 0 on the 100 MHz tick grid.
struct RunningCounter {
    RunningCounter()
    {
        bench.attach(slave);
        bench.clock.advanceTicks(1);
        bench.enable();
    }
    // Both frames, twice each: all four reads agree.
    uint64_t count()
    {
        const uint64_t first = bench.count();
        EXPECT_EQ(bench.readFrameCount(), first);
        EXPECT_EQ(bench.count(), first);
        EXPECT_EQ(bench.readFrameCount(), first);
        return first;
    }

    CounterBench bench;
    RecordingCounterSlave slave;
};

TEST(CounterReadsWithinOneTick, ARateChangeKeepsTheCountAndItRunsOnAtTheNewRate)
{
    RunningCounter run;
    run.bench.clock.advanceTicks(1000);
    EXPECT_EQ(run.count(), 1000u);
    run.bench.clock.divider().setRate(50000000, 1);
    EXPECT_EQ(run.count(), 1000u);
    // 1000 ticks of the bench's 100 MHz grid are 500 of the counter's clock now.
    run.bench.clock.advanceTicks(1000);
    EXPECT_EQ(run.count(), 1500u);
    run.bench.clock.divider().setRate(100000000, 1);
    EXPECT_EQ(run.count(), 1500u);
    run.bench.clock.advanceTicks(100);
    EXPECT_EQ(run.count(), 1600u);
}

TEST(CounterReadsWithinOneTick, DisableAndEnableFreezeAndResumeTheCount)
{
    RunningCounter run;
    run.bench.clock.advanceTicks(100);
    EXPECT_EQ(run.count(), 100u);
    run.bench.control.write32(CounterBench::CNTCR, 0);
    EXPECT_EQ(run.count(), 100u);
    run.bench.enable();
    EXPECT_EQ(run.count(), 100u);
    run.bench.clock.advanceTicks(10);
    EXPECT_EQ(run.count(), 110u);
    run.bench.control.write32(CounterBench::CNTCR, 0);
    run.bench.clock.advanceTicks(50);
    EXPECT_EQ(run.count(), 110u);
    run.bench.enable();
    run.bench.clock.advanceTicks(5);
    EXPECT_EQ(run.count(), 115u);
}

TEST(CounterReadsWithinOneTick, CNTCVWritesWhileRunningChangeNothingAndLoadTheCountWhileStopped)
{
    RunningCounter run;
    run.bench.clock.advanceTicks(100);
    EXPECT_EQ(run.count(), 100u);
    EXPECT_TRUE(run.bench.control.write32(CounterBench::CNTCV_LO, 5));
    EXPECT_EQ(run.count(), 100u);
    EXPECT_TRUE(run.bench.control.write(CounterBench::CNTCV_LO, 3, 0x1000));
    EXPECT_EQ(run.count(), 100u);
    run.bench.clock.advanceTicks(10);
    EXPECT_EQ(run.count(), 110u);

    run.bench.control.write32(CounterBench::CNTCR, 0);
    EXPECT_TRUE(run.bench.control.write(CounterBench::CNTCV_LO, 3, 0x1000));
    EXPECT_EQ(run.count(), 0x1000u);
    run.bench.enable();
    EXPECT_EQ(run.count(), 0x1000u);
    run.bench.clock.advanceTicks(5);
    EXPECT_EQ(run.count(), 0x1005u);
}

TEST(CounterReadsWithinOneTick, ACounterStoppedFromInsideAnUpdatePointArmsNothingUntilEnabled)
{
    RunningCounter run;
    bool first = true;
    run.slave.onSignal = [&] {
        if (first)
            run.bench.control.write32(CounterBench::CNTCR, 0);
        first = false;
    };
    run.slave.port.requestSignalUpdate(100);
    run.slave.port.requestSignalUpdate(200);
    run.bench.clock.advanceTicks(150);
    EXPECT_EQ(run.slave.signals, Counts({100}));
    EXPECT_EQ(run.count(), 100u);
    run.bench.clock.advanceTicks(500);
    EXPECT_EQ(run.slave.signals, Counts({100}));
    EXPECT_EQ(run.count(), 100u);
    run.bench.enable();
    run.bench.clock.advanceTicks(101);
    EXPECT_EQ(run.slave.signals, Counts({100, 200}));
}

} // namespace
