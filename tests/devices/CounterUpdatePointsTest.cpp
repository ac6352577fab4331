// The counter side of "cntvalueb": update points fire at their counts, once per firing to every slave,
// at once when already reached, and survive a disable; the diagnostics line; the checkpoint "root".
#include "tests/devices/CounterBench.h"

#include "Framework/Runtime/SCXStreamInterface.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using devbench::CounterBench;
using devbench::RecordingCounterSlave;
using Counts = std::vector<uint64_t>;

// A bench whose counter runs from 0 on the tick grid, with one recording slave.
struct RunningCounter {
    explicit RunningCounter(const kl::Params& params = kl::Params()) : bench(params)
    {
        bench.attach(slave);
        bench.clock.advanceTicks(1);
        bench.enable();
    }
    // Runs until the count reads `count`.
    void runTo(uint64_t count) { bench.clock.advanceTicks(count - bench.count()); }

    CounterBench bench;
    RecordingCounterSlave slave;
};

TEST(CounterUpdatePoints, APointFiresExactlyAtItsCount)
{
    RunningCounter run;
    run.runTo(10);
    run.slave.port.requestSignalUpdate(1000);
    run.runTo(999);
    EXPECT_TRUE(run.slave.signals.empty());
    // The expiry runs in the tick after; the count it shows is the point's.
    run.bench.clock.advanceTicks(2);
    EXPECT_EQ(run.slave.signals, Counts({1000}));
    run.bench.clock.advanceTicks(5000);
    EXPECT_EQ(run.slave.signals, Counts({1000}));
}

TEST(CounterUpdatePoints, APointAlreadyReachedIsAnsweredBeforeTheRequestReturns)
{
    RunningCounter run;
    run.runTo(10);
    run.slave.port.requestSignalUpdate(10);
    EXPECT_EQ(run.slave.signals, Counts({10}));
    run.slave.port.requestEventUpdate(3);
    EXPECT_EQ(run.slave.events, Counts({10}));
    run.bench.clock.advanceTicks(1000);
    EXPECT_EQ(run.slave.signals.size(), 1u);
    EXPECT_EQ(run.slave.events.size(), 1u);
}

TEST(CounterUpdatePoints, EqualPointsGiveOneCallAndEverySlaveHearsEachFiring)
{
    RunningCounter run;
    RecordingCounterSlave other;
    run.bench.attach(other);
    run.slave.port.requestSignalUpdate(300);
    other.port.requestSignalUpdate(300);
    run.slave.port.requestSignalUpdate(500);
    run.runTo(1000);
    EXPECT_EQ(run.slave.signals, Counts({300, 500}));
    EXPECT_EQ(other.signals, Counts({300, 500}));
}

TEST(CounterUpdatePoints, EventPointsFireOnTheirOwnQueue)
{
    RunningCounter run;
    run.slave.port.requestEventUpdate(200);
    run.slave.port.requestSignalUpdate(400);
    run.runTo(300);
    EXPECT_EQ(run.slave.events, Counts({200}));
    EXPECT_TRUE(run.slave.signals.empty());
    run.runTo(401);
    EXPECT_EQ(run.slave.signals, Counts({400}));
}

TEST(CounterUpdatePoints, RequestsWhileDisabledWaitForTheCountAndADisableDelaysThem)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    slave.port.requestSignalUpdate(100);
    bench.clock.advanceTicks(500);
    EXPECT_TRUE(slave.signals.empty());
    bench.enable();
    bench.clock.advanceTicks(50);
    bench.control.write32(CounterBench::CNTCR, 0);
    const uint64_t stopped = bench.count();
    bench.clock.advanceTicks(500);
    EXPECT_TRUE(slave.signals.empty());
    EXPECT_EQ(slave.enables, std::vector<bool>({true, false}));
    bench.enable();
    bench.clock.advanceTicks(101 - stopped);
    EXPECT_EQ(slave.signals, Counts({100}));
}

// CNTCV written forward past queued points while stopped: the points passed are answered when EN is set
// again, once per queue, and the points still ahead fire at their counts, on both queues.
TEST(CounterUpdatePoints, PointsPassedByACNTCVWriteAreAnsweredOnEnableAndLaterOnesStillFire)
{
    RunningCounter run;
    run.runTo(100);
    run.slave.port.requestSignalUpdate(300);
    run.slave.port.requestSignalUpdate(400);
    run.slave.port.requestSignalUpdate(5000);
    run.slave.port.requestEventUpdate(200);
    run.slave.port.requestEventUpdate(6000);
    run.bench.control.write32(CounterBench::CNTCR, 0);
    run.bench.control.write(CounterBench::CNTCV_LO, 3, 1000);
    run.bench.enable();
    EXPECT_EQ(run.slave.signals, Counts({1000}));
    EXPECT_EQ(run.slave.events, Counts({1000}));
    run.runTo(4999);
    EXPECT_EQ(run.slave.signals, Counts({1000}));
    run.runTo(6001);
    EXPECT_EQ(run.slave.signals, Counts({1000, 5000}));
    EXPECT_EQ(run.slave.events, Counts({1000, 6000}));
}

// A slave answered on enable may ask again from inside the call, for a point passed or ahead.
TEST(CounterUpdatePoints, RequestsFromASignalAnsweredOnEnableAreAnsweredOrQueued)
{
    RunningCounter run;
    run.slave.port.requestSignalUpdate(300);
    run.bench.control.write32(CounterBench::CNTCR, 0);
    run.bench.control.write(CounterBench::CNTCV_LO, 3, 1000);
    int calls = 0;
    run.slave.onSignal = [&] {
        if (++calls != 1)
            return;
        run.slave.port.requestSignalUpdate(900);
        run.slave.port.requestSignalUpdate(2000);
    };
    run.bench.enable();
    EXPECT_EQ(run.slave.signals, Counts({1000, 1000}));
    run.runTo(2001);
    EXPECT_EQ(run.slave.signals, Counts({1000, 1000, 2000}));
}

TEST(CounterUpdatePoints, RequestsFromInsideSignalUpdateAreAnsweredOrQueued)
{
    RunningCounter run;
    int calls = 0;
    run.slave.onSignal = [&] {
        if (++calls != 1)
            return;
        // The count is at least the point that fired; an earlier point is answered by a nested call.
        run.slave.port.requestSignalUpdate(50);
        run.slave.port.requestSignalUpdate(200);
    };
    run.slave.port.requestSignalUpdate(100);
    run.runTo(150);
    EXPECT_EQ(run.slave.signals, Counts({100, 100}));
    run.runTo(201);
    EXPECT_EQ(run.slave.signals, Counts({100, 100, 200}));
}

TEST(CounterUpdatePoints, SlavesHearEnableBeforeTheCountRunsAndDisableWhileItStillRuns)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    std::vector<uint64_t> seen;
    bench.control.write32(CounterBench::CNTCV_LO, 7);
    bench.enable();
    bench.enable();
    bench.control.write32(CounterBench::CNTCR, 0);
    bench.driver.port.reset(0);
    EXPECT_EQ(slave.enables, std::vector<bool>({true, true, false, false}));
    EXPECT_EQ(bench.count(), 0u);
}

TEST(CounterUpdatePoints, DiagnosticsPrintOneLinePerSignalRequest)
{
    kl::Params params;
    params["diagnostics"] = "1";
    CounterBench bench(params);
    RecordingCounterSlave slave;
    bench.attach(slave);
    bench.control.write32(CounterBench::CNTCV_LO, 0x10);
    testsupport::OutputCapture out(1);
    slave.port.requestSignalUpdate(0x20);
    slave.port.requestEventUpdate(0x20);
    EXPECT_EQ(out.stop(), "top.counter: cntvalueb_requestSignalUpdate(at=0x20),PhysicalCount 0x10\n");
}

TEST(CounterUpdatePoints, WithoutDiagnosticsNothingIsPrinted)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    testsupport::OutputCapture out(1);
    slave.port.requestSignalUpdate(0x20);
    EXPECT_EQ(out.stop(), "");
}

class CounterCheckpoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/counter_checkpoint_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    bool save(MemoryMappedCounterModule& counter)
    {
        scx::SCXStreamInterface store(dir_, "counter");
        return counter.checkpoint()->save(&store);
    }
    bool restore(MemoryMappedCounterModule& counter)
    {
        scx::SCXStreamInterface store(dir_, "counter");
        return counter.checkpoint()->restore(&store);
    }
    std::string python(const std::string& script)
    {
        const testsupport::ChildResult result =
            testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, dir_ + "/counter-root"});
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
        return result.out;
    }

    std::string dir_;
};

TEST_F(CounterCheckpoint, TheStreamHoldsRegistersAndInternalStateWithTheQueuesAscending)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    bench.control.write32(CounterBench::CNTFID0, 1000);
    bench.control.write32(CounterBench::CNTCV_LO, 0x10);
    bench.control.write32(CounterBench::CNTCR, 0x100);
    slave.port.requestSignalUpdate(0x30);
    slave.port.requestSignalUpdate(0x20);
    slave.port.requestEventUpdate(0x40);
    ASSERT_TRUE(save(*bench.counter));
    EXPECT_EQ(python("import json, sys\n"
                     "pairs = lambda p: p\n"
                     "data = json.load(open(sys.argv[1]), object_pairs_hook=pairs)\n"
                     "d = dict(data)\n"
                     "print([k for k, v in data])\n"
                     "print(d['registers'])\n"
                     "print(d['internal'])\n"),
              "['component', 'version', 'internal', 'preconditions', 'registers']\n"
              "[('cntcr', 256), ('cntfid0', 1000), ('cntsr', 256)]\n"
              "[('event_timer', 'None'), ('eventcbpoints', [64]), ('lowwatermark', 0), ('savedcountvalue', 16), "
              "('signal_timer', 'None'), ('signalcbpoints', [32, 48]), ('timer', 'None')]\n");

    // The queues are still there: they fire in order once the counter runs.
    bench.clock.advanceTicks(1);
    bench.enable();
    bench.clock.advanceTicks(0x41 - 0x10);
    EXPECT_EQ(slave.signals, Counts({0x20, 0x30}));
    EXPECT_EQ(slave.events, Counts({0x40}));
}

TEST_F(CounterCheckpoint, ARestoreBringsBackTheCountAndTheQueues)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    bench.control.write32(CounterBench::CNTCV_LO, 0x10);
    slave.port.requestSignalUpdate(0x30);
    slave.port.requestSignalUpdate(0x20);
    ASSERT_TRUE(save(*bench.counter));

    bench.control.write32(CounterBench::CNTCV_LO, 0x15);
    bench.control.write32(CounterBench::CNTFID0, 5);
    slave.port.requestSignalUpdate(0x1000);
    ASSERT_TRUE(restore(*bench.counter));
    EXPECT_EQ(bench.count(), 0x10u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTFID0), 100000000u);
    bench.clock.advanceTicks(1);
    bench.enable();
    bench.clock.advanceTicks(0x1000);
    EXPECT_EQ(slave.signals, Counts({0x20, 0x30}));
}

TEST_F(CounterCheckpoint, ARestoredRunningCounterRunsOnWithoutSetEnabled)
{
    CounterBench bench;
    RecordingCounterSlave slave;
    bench.attach(slave);
    bench.clock.advanceTicks(1);
    bench.enable();
    bench.clock.advanceTicks(100);
    slave.port.requestSignalUpdate(300);
    ASSERT_TRUE(save(*bench.counter));
    EXPECT_EQ(python("import json, sys\n"
                     "d = json.load(open(sys.argv[1]))\n"
                     "print(d['internal']['timer'], d['internal']['signal_timer'], d['registers']['cntcr'])\n"),
              std::to_string(~uint64_t(100)) + " 200 1\n");
    bench.clock.advanceTicks(50);
    ASSERT_TRUE(restore(*bench.counter));
    EXPECT_EQ(slave.enables, std::vector<bool>({true}));
    EXPECT_EQ(bench.count(), 100u);
    bench.clock.advanceTicks(201);
    EXPECT_EQ(slave.signals, Counts({300}));
    // Still enabled: a write to the count is refused.
    bench.control.write32(CounterBench::CNTCV_LO, 1);
    EXPECT_GE(bench.count(), 300u);
}

TEST_F(CounterCheckpoint, ABrokenTimerFieldFailsTheRestoreAndChangesNothing)
{
    CounterBench bench;
    bench.control.write32(CounterBench::CNTCV_LO, 0x15);
    bench.control.write32(CounterBench::CNTFID0, 5);
    for (const char* field : {"timer", "signal_timer", "event_timer"}) {
        SCOPED_TRACE(field);
        ASSERT_TRUE(save(*bench.counter));
        python(std::string("import json, sys\n"
                           "d = json.load(open(sys.argv[1]))\n"
                           "d['registers']['cntfid0'] = 777\n"
                           "d['internal']['savedcountvalue'] = 0x99\n"
                           "d['internal']['") +
               field +
               "'] = 'soon'\n"
               "json.dump(d, open(sys.argv[1], 'w'))\n");
        EXPECT_FALSE(restore(*bench.counter));
        EXPECT_EQ(bench.count(), 0x15u);
        EXPECT_EQ(bench.control.read32(CounterBench::CNTFID0), 5u);
    }
}

// Real time: the twins count host time at the frequency in CNTFID0.
bool runUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_US));
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

TEST(CounterRealTime, TheCountFollowsHostTimeAtCNTFID0)
{
    kl::Params params;
    params["use_real_time"] = "true";
    CounterBench bench(params);
    bench.control.write32(CounterBench::CNTFID0, 1000000);
    bench.enable();
    // Simulated time does not move it.
    bench.clock.advanceTicks(100000);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t count = bench.count();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(count, 20000u);
    EXPECT_LE(count, uint64_t(elapsed.count()) + 100000);
}

TEST(CounterRealTime, UpdatePointsFireOnTheSimulationThreadNeverEarly)
{
    kl::Params params;
    params["use_real_time"] = "true";
    CounterBench bench(params);
    RecordingCounterSlave slave;
    bench.attach(slave);
    bench.control.write32(CounterBench::CNTFID0, 1000000);
    bench.enable();
    const uint64_t point = bench.count() + 5000; // 5 ms
    slave.port.requestSignalUpdate(point);
    slave.port.requestEventUpdate(point + 1000);
    // Each twin has its own worker: which one the host wakes first is not ordered.
    ASSERT_TRUE(runUntil([&] { return !slave.events.empty() && !slave.signals.empty(); }));
    ASSERT_EQ(slave.signals.size(), 1u);
    EXPECT_GE(slave.signals[0], point);
    EXPECT_GE(slave.events[0], point + 1000);
}

class CounterRealTimeCheckpoint : public CounterCheckpoint {};

TEST_F(CounterRealTimeCheckpoint, TheTwinsRemainingTicksAreSavedAndRestoreArmsThem)
{
    kl::Params params;
    params["use_real_time"] = "true";
    CounterBench bench(params);
    bench.control.write32(CounterBench::CNTFID0, 1000000);
    bench.enable();
    ASSERT_TRUE(save(*bench.counter));
    const std::string saved = python("import json, sys\n"
                                     "d = json.load(open(sys.argv[1]))\n"
                                     "print(int(d['internal']['timer']) > 2**63, d['internal']['signal_timer'])\n");
    EXPECT_EQ(saved, "True None\n");
    bench.control.write32(CounterBench::CNTCR, 0);
    ASSERT_TRUE(restore(*bench.counter));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(bench.count(), 5000u);
}

} // namespace
