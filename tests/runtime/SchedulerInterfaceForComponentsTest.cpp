#include "runtime/core/SchedulerInterfaceForComponents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kl::v1_scheduler::FrequencyObserver;
using kl::v1_scheduler::FrequencySource;
using kl::v1_scheduler::SchedulerCallback;
using kl::v1_scheduler::SchedulerInterfaceForComponents;
using kl::v1_scheduler::SchedulerRunnable;
using kl::v1_scheduler::SchedulerThread;
using kl::v1_scheduler::ThreadSignal;
using kl::v1_scheduler::Timer;
using kl::v1_scheduler::TimerCallback;

class Clock : public FrequencySource {
public:
    explicit Clock(double hertz) : hertz_(hertz) {}
    const char* getName() override { return "clock"; }
    void addObserver(FrequencyObserver*) override {}
    void removeObserver(FrequencyObserver*) override {}
    double getFrequency() override { return hertz_; }
    void notifyObservers() override {}

private:
    double hertz_;
};

// Only what has no default.
class BareScheduler : public SchedulerInterfaceForComponents {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    Timer* createTimer(const char*, TimerCallback*) override { return nullptr; }
    ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(ThreadSignal*) override {}
    using SchedulerInterfaceForComponents::wait;
    void addCallback(SchedulerCallback*) override {}
    void removeCallback(SchedulerCallback*) override {}
    SchedulerThread* createThread(const char*, SchedulerRunnable*) override { return nullptr; }
    void stopRequest() override {}
    void stopAcknowledge(SchedulerRunnable*) override {}
};

// Overrides the ticks forms: the base supplies the cycles and seconds forms.
class TicksScheduler : public BareScheduler {
public:
    using BareScheduler::wait;
    void wait(uint64_t ticks) override { received.push_back(ticks); }
    void setGlobalQuantum(uint64_t ticks) override { received.push_back(ticks); }
    uint64_t getGlobalQuantum() override { return 2500; }
    void setMinSyncLatency(uint64_t ticks) override { received.push_back(ticks); }
    uint64_t getMinSyncLatency() override { return 40; }
    void addSynchronisationPoint(uint64_t ticks) override { received.push_back(ticks); }
    uint64_t getNextSyncPoint() override { return 75; }
    uint64_t getCurrentTime() override { return 1000000; }
    double getTickPeriodSeconds() override { return period; }

    std::vector<uint64_t> received;
    double period = 1e-12;
};

// Overrides the cycles and seconds forms: the base supplies the ticks forms,
// through its global frequency source.
class CyclesScheduler : public BareScheduler {
public:
    using BareScheduler::wait;
    void waitCycles(uint64_t cycles, FrequencySource* source) override { record(cycles, source); }
    void setGlobalQuantumCycles(uint64_t cycles, FrequencySource* source) override { record(cycles, source); }
    double getGlobalQuantumSeconds() override { return 2.4999e-9; }
    void setMinSyncLatencyCycles(uint64_t cycles, FrequencySource* source) override { record(cycles, source); }
    double getMinSyncLatencySeconds() override { return 4e-11; }
    void addSynchronisationPointCycles(uint64_t cycles, FrequencySource* source) override { record(cycles, source); }
    double getNextSyncPointSeconds() override { return 7.5e-11; }
    double getCurrentTimeSeconds() override { return 1e-6; }

    void record(uint64_t cycles, FrequencySource* source)
    {
        received.push_back(cycles);
        sources.push_back(source);
    }
    std::vector<uint64_t> received;
    std::vector<FrequencySource*> sources;
};

struct CyclesCase {
    const char* name;
    uint64_t cycles;
    double hertz; // 0 with no source
    bool withSource;
    uint64_t ticks;
    double period = 1e-12;
};

void PrintTo(const CyclesCase& c, std::ostream* out)
{
    *out << c.name;
}

class CyclesToTicks : public ::testing::TestWithParam<CyclesCase> {};

TEST_P(CyclesToTicks, EveryCyclesFormConvertsToTicksOfTheTickPeriod)
{
    const CyclesCase& c = GetParam();
    Clock clock(c.hertz);
    FrequencySource* source = c.withSource ? &clock : nullptr;
    TicksScheduler scheduler;
    scheduler.period = c.period;
    scheduler.waitCycles(c.cycles, source);
    scheduler.setGlobalQuantumCycles(c.cycles, source);
    scheduler.setMinSyncLatencyCycles(c.cycles, source);
    scheduler.addSynchronisationPointCycles(c.cycles, source);
    EXPECT_EQ(scheduler.received, std::vector<uint64_t>(4, c.ticks));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CyclesToTicks,
    ::testing::Values(CyclesCase{"NoSource", 5, 0, false, 0}, CyclesCase{"ZeroHertz", 5, 0, true, 0},
                      CyclesCase{"NegativeHertz", 5, -1e9, true, 0}, CyclesCase{"Exact", 3, 1e9, true, 3000},
                      CyclesCase{"RoundsToNearest", 3, 7e9, true, 429}, CyclesCase{"HalfRoundsUp", 1, 2e12, true, 1},
                      CyclesCase{"BelowHalfIsZero", 1, 3e12, true, 0},
                      CyclesCase{"UpperHalfOfTheRange", uint64_t(1) << 62, 0.5, true, uint64_t(1) << 63, 1.0},
                      CyclesCase{"BeyondTheRangeSaturates", ~uint64_t(0), 1.0, true, ~uint64_t(0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SchedulerInterfaceDefaults, SecondsFormsScaleTheTicksFormsByTheTickPeriod)
{
    TicksScheduler scheduler;
    EXPECT_DOUBLE_EQ(scheduler.getTickPeriodSeconds(), 1e-12);
    EXPECT_DOUBLE_EQ(scheduler.getGlobalQuantumSeconds(), 2.5e-9);
    EXPECT_DOUBLE_EQ(scheduler.getMinSyncLatencySeconds(), 4e-11);
    EXPECT_DOUBLE_EQ(scheduler.getNextSyncPointSeconds(), 7.5e-11);
    EXPECT_DOUBLE_EQ(scheduler.getCurrentTimeSeconds(), 1e-6);
    uint64_t latency = 0, next = 0;
    scheduler.getSyncInfo(&latency, &next);
    EXPECT_EQ(latency, 40u);
    EXPECT_EQ(next, 75u);
    double latencySeconds = 0, nextSeconds = 0;
    scheduler.getSyncInfoSeconds(&latencySeconds, &nextSeconds);
    EXPECT_DOUBLE_EQ(latencySeconds, 4e-11);
    EXPECT_DOUBLE_EQ(nextSeconds, 7.5e-11);
    EXPECT_EQ(scheduler.getCurrentThread(), nullptr);
    scheduler.setSimulatedTimeResolution(1e-9);
    EXPECT_DOUBLE_EQ(scheduler.getTickPeriodSeconds(), 1e-12);
}

TEST(SchedulerInterfaceDefaults, TicksFormsRoundTheSecondsFormsAndGoThroughTheGlobalSource)
{
    CyclesScheduler scheduler;
    EXPECT_EQ(scheduler.getGlobalQuantum(), 2500u);
    EXPECT_EQ(scheduler.getMinSyncLatency(), 40u);
    EXPECT_EQ(scheduler.getNextSyncPoint(), 75u);
    EXPECT_EQ(scheduler.getCurrentTime(), 1000000u);

    scheduler.wait(uint64_t(11));
    scheduler.setGlobalQuantum(12);
    scheduler.setMinSyncLatency(13);
    scheduler.addSynchronisationPoint(14);
    EXPECT_EQ(scheduler.received, (std::vector<uint64_t>{11, 12, 13, 14}));
    ASSERT_EQ(scheduler.sources.size(), 4u);
    for (FrequencySource* source : scheduler.sources) {
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source->getName(), "kl.GlobalFrequencySource");
        EXPECT_DOUBLE_EQ(source->getFrequency(), 1e12);
        EXPECT_DOUBLE_EQ(source->getValidFrequency(), 1e12);
        EXPECT_STREQ(source->getPathName(), "");
    }
    // Each default has a source of its own.
    EXPECT_NE(scheduler.sources[0], scheduler.sources[1]);
    EXPECT_NE(scheduler.sources[2], scheduler.sources[3]);
}

TEST(SchedulerInterfaceDefaults, ObjectDefaults)
{
    class Thread : public SchedulerThread {
    public:
        const char* getName() override { return "t"; }
        void setFrequency(FrequencySource*) override {}
        void start() override {}
    } thread;
    EXPECT_EQ(thread.getRunnable(), nullptr);
    Clock clock(5e6);
    EXPECT_DOUBLE_EQ(clock.getValidFrequency(), 5e6);
    EXPECT_STREQ(clock.getPathName(), "");
}

TEST(SchedulerInterfaceDefaults, TruncationHoldsTheRange)
{
    using kl::v1_scheduler::truncateToUint64;
    EXPECT_EQ(truncateToUint64(-1.0), 0u);
    EXPECT_EQ(truncateToUint64(std::nan("")), 0u);
    EXPECT_EQ(truncateToUint64(2.9), 2u);
    EXPECT_EQ(truncateToUint64(18446744073709551616.0), ~uint64_t(0));
    EXPECT_EQ(truncateToUint64(std::numeric_limits<double>::infinity()), ~uint64_t(0));
}

} // namespace
