// Clock timers on the SystemC scheduler, below a 100 MHz divider of a master clock; one tick of the
// scheduler is 1 ps, so one clock tick is 10000 scheduler ticks.
#include "ClockFixtures.h"
#include "tests/gen/SchedulerFixtures.h"

#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/ClockTimer.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/Params.h"
#include "runtime/services/Serialization.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using clocktest::ControlDriver;
using clocktest::SchedulerContext;
using schedtest::AcknowledgingController;
using schedtest::RecordingReports;
using schedtest::spawnThread;
using schedtest::waitTicks;

constexpr uint64_t kTick = 10000;              // scheduler ticks per clock tick at 100 MHz
constexpr uint64_t kPiece = uint64_t(1) << 30; // clock ticks

uint64_t now()
{
    return sc_core::sc_time_stamp().value();
}

// The timer's owner: drives timer_control and answers timer_callback with the counts it was given.
template <class Control, class Callback, class Count>
struct Owner {
    Control control;
    Callback callback;
    std::deque<Count> answers;
    std::vector<uint64_t> calls;

    template <class Timer>
    explicit Owner(Timer& timer)
    {
        kl::bindMemberBehaviour<&Owner::signal>(callback.signal, this);
        control.connect(&timer.timerControl());
        callback.connect(&timer.timerCallback());
    }
    Count signal()
    {
        calls.push_back(now());
        if (answers.empty())
            return 0;
        const Count next = answers.front();
        answers.pop_front();
        return next;
    }
};

using Owner64 = Owner<kl::TimerControl64, kl::TimerCallback64Port, uint64_t>;
using Owner32 = Owner<kl::TimerControl, kl::TimerCallbackPort, uint32_t>;

kl::Params mul(const char* value)
{
    kl::Params params;
    params["mul"] = value;
    return params;
}

class ClockTimerInKernel : public ::testing::Test {
protected:
    ClockTimerInKernel()
    {
        master.clkOut().connect(&clock.clkIn());
        clock.clkOut().connect(&timer.clkIn());
    }

    RecordingReports reports;
    AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    SchedulerContext context{&scheduler};
    kl::MasterClock master{"master", &context};
    kl::ClockDivider clock{"clk100", &context, mul("100000000")};
    kl::ClockTimer64 timer{"timer", &context};
    Owner64 owner{timer};
};

struct PeriodCase {
    uint64_t first;
    std::vector<uint64_t> answers;
    std::vector<uint64_t> times;
};

class Periods : public ClockTimerInKernel, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(Periods, ExpireAfterTheirCountsOfClockTicks)
{
    owner.answers.assign(GetParam().answers.begin(), GetParam().answers.end());
    owner.control.set(GetParam().first);
    EXPECT_TRUE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), GetParam().first);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, GetParam().times);
    EXPECT_FALSE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, Periods,
                         ::testing::Values(PeriodCase{1, {}, {kTick}},
                                           // 0 fires at once; the answer starts the next interval.
                                           PeriodCase{0, {3}, {0, 3 * kTick}},
                                           PeriodCase{2, {2, 5}, {2 * kTick, 4 * kTick, 9 * kTick}}),
                         [](const ::testing::TestParamInfo<PeriodCase>& info) {
                             return "First" + std::to_string(info.param.first) + "Then" +
                                    std::to_string(info.param.answers.size());
                         });

TEST_F(ClockTimerInKernel, ALongCountRunsInPiecesAndCallsThePeerOnceAtTheEnd)
{
    const uint64_t count = 3 * kPiece + 5;
    std::vector<std::pair<uint64_t, uint64_t>> seen; // carried, remaining in the middle of each piece
    spawnThread([&] {
        for (uint64_t at : {kPiece / 2, kPiece, kPiece, kPiece / 2 + 2}) {
            waitTicks(at * kTick);
            seen.emplace_back(timer.impl().carriedTicks(), owner.control.remaining());
        }
    });
    owner.control.set(count);
    sc_core::sc_start();

    EXPECT_EQ(owner.calls, std::vector<uint64_t>{count * kTick});
    const std::vector<std::pair<uint64_t, uint64_t>> expected = {
        {2 * kPiece + 5, 2 * kPiece + 5 + kPiece / 2},
        {kPiece + 5, kPiece + 5 + kPiece / 2},
        {5, 5 + kPiece / 2},
        {0, 3},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(ClockTimerInKernel, HalvingTheFrequencyMidCountKeepsTheTicksLeftAndDoublesTheirTime)
{
    spawnThread([&] {
        waitTicks(500 * kTick);
        EXPECT_EQ(owner.control.remaining(), 500u);
        clock.rate().set64(50000000, 1);
        EXPECT_EQ(owner.control.remaining(), 500u);
        EXPECT_EQ(owner.calls.size(), 0u);
    });
    owner.control.set(1000);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{500 * kTick + 500 * 2 * kTick});
}

TEST_F(ClockTimerInKernel, AStoppedClockHoldsTheCountAndARunningOneResumesIt)
{
    uint64_t resumedAt = 0;
    spawnThread([&] {
        waitTicks(300 * kTick);
        clock.rate().set64(0, 1);
        EXPECT_TRUE(owner.control.isSet());
        EXPECT_EQ(owner.control.remaining(), 700u);
        waitTicks(1000000 * kTick);
        EXPECT_TRUE(owner.control.isSet());
        EXPECT_EQ(owner.control.remaining(), 700u);
        resumedAt = now();
        clock.rate().set64(100000000, 1);
        EXPECT_EQ(owner.control.remaining(), 700u);
    });
    owner.control.set(1000);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{resumedAt + 700 * kTick});
}

TEST_F(ClockTimerInKernel, ADetachedClockLetsTheArmedExpiryRunAndHoldsTheWholeNextCount)
{
    const uint64_t next = 2 * kPiece + 7;
    owner.answers = {next};
    uint64_t attachedAt = 0;
    spawnThread([&] {
        waitTicks(50 * kTick);
        clock.clkOut().disconnect(&timer.clkIn());
        EXPECT_EQ(timer.impl().source(), nullptr);
        EXPECT_TRUE(owner.control.isSet());
        waitTicks(100 * kTick);
        // The peer was called at the expiry armed before; its count waits for a clock, all of it.
        EXPECT_EQ(owner.calls, std::vector<uint64_t>{100 * kTick});
        EXPECT_TRUE(owner.control.isSet());
        EXPECT_EQ(owner.control.remaining(), next);
        attachedAt = now();
        clock.clkOut().connect(&timer.clkIn());
        EXPECT_EQ(owner.control.remaining(), next);
    });
    owner.control.set(100);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, (std::vector<uint64_t>{100 * kTick, attachedAt + next * kTick}));
}

TEST_F(ClockTimerInKernel, AnExpiryFindingTheClockGoneHoldsTheCarriedRestToo)
{
    // The clock goes half-way through the first piece; the expiry ending that piece finds it gone.
    uint64_t attachedAt = 0;
    spawnThread([&] {
        waitTicks(kPiece / 2 * kTick);
        clock.clkOut().disconnect(&timer.clkIn());
        waitTicks(kPiece * kTick);
        EXPECT_TRUE(owner.control.isSet());
        EXPECT_EQ(owner.control.remaining(), kPiece + 7);
        attachedAt = now();
        clock.clkOut().connect(&timer.clkIn());
    });
    owner.control.set(2 * kPiece + 7);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{attachedAt + (kPiece + 7) * kTick});
}

TEST_F(ClockTimerInKernel, ADeletedDividerLeavesTheCountHeldButADeletedSourceDisarms)
{
    // A divider on its way out first leaves its input: the timer sees 0 Hz and holds its count.
    clock.clkOut().disconnect(&timer.clkIn());
    auto lone = std::make_unique<kl::ClockDivider>("lone", &context, mul("1000"));
    master.clkOut().connect(&lone->clkIn());
    lone->clkOut().connect(&timer.clkIn());
    owner.control.set(10);
    lone.reset();
    EXPECT_EQ(timer.impl().source(), nullptr);
    EXPECT_TRUE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), 10u);
    clock.clkOut().connect(&timer.clkIn());
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{10 * kTick});

    // A source that goes without a word on the clock line ends the count.
    auto bare = std::make_unique<kl::FrequencyConstant1Hz>("bare");
    timer.clkIn().setClock(bare.get());
    owner.control.set(10);
    bare.reset();
    EXPECT_EQ(timer.impl().source(), nullptr);
    EXPECT_FALSE(owner.control.isSet());
    sc_core::sc_start();
    EXPECT_EQ(owner.calls.size(), 1u);
}

class RecordingCallback : public cp::SerializationInterface::Callback {
public:
    void reportError(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

std::string saved(ControlDriver& driver)
{
    cp::JSONSerialization<0> writer(nullptr);
    driver.port.serializeState("timer", &writer);
    return writer.root().at("timer").asString();
}

void restore(ControlDriver& driver, const std::string& text, RecordingCallback& errors)
{
    kl::JSONValue stored = kl::JSONValue::makeObject();
    stored["timer"] = kl::JSONValue(text);
    cp::JSONSerialization<1> reader(&errors, stored);
    driver.port.serializeState("timer", &reader);
}

TEST_F(ClockTimerInKernel, CheckpointsHoldNoneOrTheTicksLeft)
{
    ControlDriver driver(timer);
    RecordingCallback errors;
    EXPECT_EQ(saved(driver), "None");
    owner.control.set(50);
    EXPECT_EQ(saved(driver), "50");

    restore(driver, "None", errors);
    EXPECT_FALSE(owner.control.isSet());
    restore(driver, "1234", errors);
    EXPECT_EQ(owner.control.remaining(), 1234u);
    EXPECT_EQ(saved(driver), "1234");
    EXPECT_TRUE(errors.errors.empty());

    // A count too wide for the timer, or no number at all, fails the restore and leaves the timer as it was.
    kl::ClockTimer narrow("narrow", &context);
    clock.clkOut().connect(&narrow.clkIn());
    Owner32 narrowOwner(narrow);
    ControlDriver narrowDriver(narrow);
    for (const char* bad : {"4294967296", "12x", "x", "", "-1"}) {
        narrowOwner.control.set(5);
        try {
            restore(narrowDriver, bad, errors);
            ADD_FAILURE() << "restored " << bad;
        } catch (const kl::JSONValue::SerializationException& e) {
            EXPECT_NE(std::string(e.what()).find("narrow"), std::string::npos) << e.what();
        }
        EXPECT_EQ(narrowOwner.control.remaining(), 5u) << bad;
    }
    EXPECT_TRUE(errors.errors.empty());
    restore(narrowDriver, "4294967295", errors);
    EXPECT_EQ(narrowOwner.control.remaining(), 4294967295u);
    EXPECT_EQ(saved(narrowDriver), "4294967295");

    restore(driver, "1234", errors);
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{1234 * kTick});
}

TEST(ClockTimerWithoutClock, FiresAZeroCountAtOnceAndHoldsTheNextUntilAClockComes)
{
    RecordingReports reports;
    AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    SchedulerContext context{&scheduler};
    kl::ClockTimer64 timer{"timer", &context};
    Owner64 owner{timer};
    owner.control.cancel();
    EXPECT_FALSE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), 0u);

    owner.answers = {25};
    owner.control.set(0);
    sc_core::sc_start(sc_core::sc_time::from_value(1000000));
    EXPECT_EQ(owner.calls, std::vector<uint64_t>{0});
    EXPECT_TRUE(owner.control.isSet());
    EXPECT_EQ(owner.control.remaining(), 25u);

    kl::MasterClock master{"master", &context};
    master.clkOut().connect(&timer.clkIn());
    const uint64_t attachedAt = now();
    sc_core::sc_start();
    EXPECT_EQ(owner.calls, (std::vector<uint64_t>{0, attachedAt + 25 * uint64_t(1000000000000)}));
}

} // namespace
