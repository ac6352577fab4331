// The generic timer's frames against a counter double: timer value and compare value firing, the
// status/IMASK state machine, auto-increment, the reset of asserted lines.
#include "tests/devices/GenericTimerRig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using devbench::GenericTimerRig;
using kl::Signal;

// Register offsets within a frame. The compare value is 64 bits wide: an access of width 3 covers
// it whole at 0x20, while the default width 2 reaches one 32-bit word, the high one at 0x24.
constexpr uint32_t kCval = 0x20;
constexpr uint32_t kCvalHigh = 0x24;
constexpr uint32_t kTval = 0x28;
constexpr uint32_t kCtl = 0x2C;
constexpr uint32_t kAival = 0x40;
// Distance added to the count when auto-increment is started: a reload of 300 at count 1000 gives
// the point 1300, readable at kAival.
constexpr uint32_t kReload = 0x48;
constexpr uint32_t kAiCtl = 0x4C;

// Bits of kCtl. The tests write the first two and expect kStatus back on reads, so a fired,
// unmasked frame reads 5 and a fired, masked one 7.
constexpr uint32_t kEnable = 1;
constexpr uint32_t kImask = 2;
constexpr uint32_t kStatus = 4;

TEST(GenericTimer, TimerValueOfMinusOneAssertsTheInterruptBeforeTheWriteReturns)
{
    GenericTimerRig rig(kl::Params{});
    rig.open(0);
    rig.counter.count = 1000;
    // A compare value far ahead of count 1000 keeps the enable below from firing, so the later
    // interrupt can come from the timer value write alone.
    ASSERT_TRUE(rig.write(0, kCval, 100000, 3));
    ASSERT_TRUE(rig.write(0, kCtl, kEnable));
    EXPECT_TRUE(rig.irq[0].states.empty());
    rig.counter.requests.clear();

    // 0xFFFFFFFF is taken as the signed value -1, so the compare value becomes 1000 - 1 = 999,
    // which the count has already passed.
    ASSERT_TRUE(rig.write(0, kTval, 0xFFFFFFFF));
    // Nothing runs between the bus write and here: the counter's immediate answer fired the frame.
    EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
    EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{999}));
    EXPECT_EQ(rig.read(0, kCval, 3).value, 999u);
    EXPECT_EQ(rig.ctl(0), kEnable | kStatus);
    // Past the compare value the timer value reads negative, sign-extended in a 64-bit read.
    EXPECT_EQ(rig.read(0, kTval).value, 0xFFFFFFFFu);
    rig.counter.count = 1010;
    // 999 - 1010 = -11, which is 0xFFFFFFFFFFFFFFF5 in 64 bits.
    EXPECT_EQ(rig.read(0, kTval, 3).value, 0xFFFFFFFFFFFFFFF5ull);
}

TEST(GenericTimer, CompareValueFiresAtItsCountAndNotBefore)
{
    GenericTimerRig rig(kl::Params{});
    rig.open(0);
    // The count starts above 32 bits, so a compare or subtraction that lost the high word would
    // show. The timer value read below is 0x100001388 - 0x100000000 = 0x1388.
    rig.counter.count = 0x1'0000'0000;
    ASSERT_TRUE(rig.write(0, kCval, 0x1'0000'1388, 3));
    ASSERT_TRUE(rig.write(0, kCtl, kEnable));
    EXPECT_EQ(rig.read(0, kCvalHigh).value, 1u);
    EXPECT_EQ(rig.read(0, kTval).value, 0x1388u);

    // One count short of the point; together with the extra signal this pins the firing to the
    // exact count.
    rig.counter.advanceTo(0x1'0000'1387);
    rig.counter.signal(); // another slave's update: the frame's point is not reached yet
    EXPECT_TRUE(rig.irq[0].states.empty());
    EXPECT_EQ(rig.ctl(0), kEnable);

    rig.counter.advanceTo(0x1'0000'1388);
    EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
    EXPECT_EQ(rig.ctl(0), kEnable | kStatus);
    // A 32-bit write of the high word keeps the low word and counts as a new compare value.
    ASSERT_TRUE(rig.write(0, kCvalHigh, 2));
    // The new point 0x200001388 lies far ahead of the count 0x100001388, so the write drops the
    // status and releases the line.
    EXPECT_EQ(rig.read(0, kCval, 3).value, 0x2'0000'1388u);
    EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    EXPECT_EQ(rig.ctl(0), kEnable);
}

// The states of the status/IMASK machine and how they are left.
enum class Start { Signalled, Masked, AutoSignalled };
// What is done to a frame once it has reached its start state: a single register write, a bare
// counter signal, or a reset.
enum class Action { Disable, Mask, NewCompare, PastCompare, AutoStopKeepIrq, AutoRestart, Unmask, SignalAgain, Reset };

// One row of the state machine. Status and assertion are separate results: a masked frame that
// reaches its point has the status without the interrupt.
struct Transition {
    const char* name;
    Start start;
    Action action;
    bool status;
    bool asserted;
    // The value -1 appears in the rows that start masked and never raise the line, where the
    // recorder has seen no state at all.
    int32_t line; // last state driven on cntpsirq[0]
};

// Disabling or masking a signalled frame releases the line but keeps the status; a new compare
// value, a restart of auto-increment or a reset clears the status too. The already passed compare
// value ends as set again because the counter answers its request at once.
constexpr Transition kTransitions[] = {
    {"signalled, disabled", Start::Signalled, Action::Disable, true, false, Signal::Clear},
    {"signalled, masked", Start::Signalled, Action::Mask, true, false, Signal::Clear},
    {"signalled, new compare in the future", Start::Signalled, Action::NewCompare, false, false, Signal::Clear},
    {"signalled, new compare already passed: cleared, then fired again", Start::Signalled, Action::PastCompare, true,
     true, Signal::Set},
    {"auto-increment signalled, control bit 1 clear", Start::AutoSignalled, Action::AutoStopKeepIrq, true, false,
     Signal::Clear},
    {"auto-increment signalled, restarted", Start::AutoSignalled, Action::AutoRestart, false, false, Signal::Clear},
    {"masked, restarted", Start::Masked, Action::AutoRestart, false, false, -1},
    {"masked, unmasked", Start::Masked, Action::Unmask, true, true, Signal::Set},
    {"masked, new compare in the future", Start::Masked, Action::NewCompare, false, false, -1},
    {"masked, reached again", Start::Masked, Action::SignalAgain, true, false, -1},
    {"signalled, reset", Start::Signalled, Action::Reset, false, false, Signal::Clear},
    {"masked, reset", Start::Masked, Action::Reset, false, false, -1},
};

TEST(GenericTimer, StatusAndImaskStateMachine)
{
    // Each row gets its own rig, so status, line history and pending points do not carry over.
    for (const Transition& row : kTransitions) {
        SCOPED_TRACE(row.name);
        GenericTimerRig rig(kl::Params{});
        rig.open(0);
        rig.counter.count = 100;
        // Used by the auto-increment actions. Started at count 100 it gives the point 150;
        // restarted at 120 or 150 it gives 170 or 200, both still ahead, so the restart rows end
        // with the status clear.
        ASSERT_TRUE(rig.write(0, kReload, 50));
        switch (row.start) {
        case Start::Signalled:
            // 120 is 20 counts ahead, so the frame is armed first and fires through advanceTo. The
            // asserts confirm the start state before the action is applied.
            rig.write(0, kCval, 120);
            rig.write(0, kCtl, kEnable);
            rig.counter.advanceTo(120);
            ASSERT_EQ(rig.ctl(0), kEnable | kStatus);
            ASSERT_EQ(rig.irq[0].last(), Signal::Set);
            break;
        case Start::Masked:
            rig.write(0, kCval, 120);
            rig.write(0, kCtl, kEnable | kImask);
            rig.counter.advanceTo(120);
            ASSERT_EQ(rig.ctl(0), kEnable | kImask | kStatus);
            ASSERT_TRUE(rig.irq[0].states.empty());
            break;
        case Start::AutoSignalled:
            // The compare value is kept out of reach so that only the auto-increment point, 100 +
            // 50 = 150, can fire. The frame has to be enabled before kAiCtl is written, because
            // that write does not arm a disabled frame.
            rig.write(0, kCval, 10000);
            rig.write(0, kCtl, kEnable);
            rig.write(0, kAiCtl, 1);
            rig.counter.advanceTo(150);
            ASSERT_EQ(rig.ctl(0), kEnable | kStatus);
            ASSERT_EQ(rig.irq[0].last(), Signal::Set);
            break;
        }
        switch (row.action) {
        case Action::Disable: rig.write(0, kCtl, 0); break;
        case Action::Mask: rig.write(0, kCtl, kEnable | kImask); break;
        case Action::NewCompare: rig.write(0, kCval, 10000); break;
        // 50 is behind the count of 120, so the line goes through Clear and is set again within
        // this one write.
        case Action::PastCompare: rig.write(0, kCval, 50); break;
        // Writing 0 leaves bits 0 and 1 both clear; the row expects the line to be released and
        // the status to stay.
        case Action::AutoStopKeepIrq: rig.write(0, kAiCtl, 0); break;
        case Action::AutoRestart: rig.write(0, kAiCtl, 1); break;
        case Action::Unmask: rig.write(0, kCtl, kEnable); break;
        // The count still stands at the point, so the masked frame is reached a second time
        // without a new compare value.
        case Action::SignalAgain: rig.counter.signal(); break;
        case Action::Reset: rig.log.port.reset(0); break;
        }
        const bool reset = row.action == Action::Reset;
        // Three views are compared: the status bit read over the bus, the frame's own assertion
        // flag, and the last state seen on the line.
        EXPECT_EQ((rig.ctl(0) & kStatus) != 0, row.status);
        EXPECT_EQ(rig.timer.frame(0).interruptAsserted, row.asserted);
        EXPECT_EQ(rig.irq[0].last(), row.line);
        // The enable bit is checked for every action but the reset; only Disable may change it.
        if (!reset) {
            EXPECT_EQ(rig.ctl(0) & kEnable, row.action == Action::Disable ? 0u : kEnable);
        }
    }
}

// A frame switched on after its compare point has passed (written while it was off): the frame asks
// for an update at its point, which the counter answers at once, and fires before the write returns.
struct LateEnableCase {
    const char* name;
    uint32_t offset;    // compare value or timer value
    // For kCval, -1000 means 50000 - 1000 = 49000 is written. For kTval, -500 is written as it
    // stands and the frame adds the count, giving 49500.
    int64_t written;    // compare value relative to the count, or the timer value
    uint32_t ctl;
    bool autoIncrement; // auto-increment enable set while the frame was off
    uint32_t wantCtl;
    bool fires;         // interrupt asserted
};

// In the last row the compare value 51000 is still ahead, but with auto-increment on the frame
// goes by its auto-increment value. That is still 0, since it was not armed while the frame was
// off, so the frame fires.
constexpr LateEnableCase kLateEnableCases[] = {
    {"compare value 1000 behind the count", kCval, -1000, kEnable, false, kEnable | kStatus, true},
    {"compare value at the count", kCval, 0, kEnable, false, kEnable | kStatus, true},
    {"timer value 0", kTval, 0, kEnable, false, kEnable | kStatus, true},
    {"timer value -500", kTval, -500, kEnable, false, kEnable | kStatus, true},
    {"compare value behind, masked: fires without the interrupt", kCval, -1000, kEnable | kImask, false,
     kEnable | kImask | kStatus, false},
    {"compare value ahead: waits for its point", kCval, 1000, kEnable, false, kEnable, false},
    {"auto-increment on: its own point (0) counts", kCval, 1000, kEnable, true, kEnable | kStatus, true},
};

TEST(GenericTimer, FrameEnabledAfterItsPointPassedFiresAtOnce)
{
    constexpr uint64_t kCount = 50000;
    for (const LateEnableCase& row : kLateEnableCases) {
        SCOPED_TRACE(row.name);
        GenericTimerRig rig(kl::Params{});
        rig.open(0);
        rig.counter.count = kCount;
        // A negative offset wraps in the unsigned sum and still yields the intended point, for
        // example 49000.
        if (row.offset == kCval)
            ASSERT_TRUE(rig.write(0, kCval, kCount + row.written, 3));
        else
            ASSERT_TRUE(rig.write(0, kTval, static_cast<uint32_t>(row.written)));
        if (row.autoIncrement) {
            ASSERT_TRUE(rig.write(0, kAiCtl, 1));
        }
        // Neither the enable bit nor the status may be set yet, even when the point has already
        // passed.
        ASSERT_EQ(rig.ctl(0), 0u);
        // One formula serves both registers, because a timer value is relative to the count just
        // as the table's compare values are.
        const uint64_t point = row.autoIncrement ? 0 : kCount + row.written;
        // Forgets the requests made by the setup writes, so the check below sees only what the
        // switch-on itself asks for.
        rig.counter.requests.clear();

        ASSERT_TRUE(rig.write(0, kCtl, row.ctl));
        // A point still ahead was asked for by the compare write already.
        const bool ahead = row.written > 0 && !row.autoIncrement;
        EXPECT_EQ(rig.counter.requests, ahead ? std::vector<uint64_t>{} : std::vector<uint64_t>{point});
        EXPECT_EQ(rig.ctl(0), row.wantCtl);
        EXPECT_EQ(rig.irq[0].states, row.fires ? std::vector<int32_t>{Signal::Set} : std::vector<int32_t>{});
        // Writes that leave the frame on ask for nothing more.
        rig.counter.requests.clear();
        ASSERT_TRUE(rig.write(0, kCtl, row.ctl));
        EXPECT_TRUE(rig.counter.requests.empty());
        // Only the row still waiting gets here: moving the count to 51000 shows that the request
        // made before the switch-on is still good.
        if (row.written > 0 && !row.autoIncrement) {
            rig.counter.advanceTo(point);
            EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
        }
    }
}

// Switching a frame off and on again leaves the counter with the one point the frame asked for; the
// frame still fires there, and a point reached in between is asked for again at the next switch-on.
TEST(GenericTimer, EnableTogglesKeepOnePendingPointAtTheCounter)
{
    constexpr uint64_t kFar = 1ull << 40;
    // With so many toggles, a request added at each switch-on would pile up at the counter and
    // show in the pending size.
    constexpr uint32_t kToggles = 2000000;
    struct Case {
        const char* name;
        bool autoIncrement;
    };
    for (const Case& c : {Case{"compare value", false}, Case{"auto-increment value", true}}) {
        SCOPED_TRACE(c.name);
        GenericTimerRig rig(kl::Params{});
        rig.open(0);
        rig.counter.count = 100;
        if (c.autoIncrement) {
            // The reload register is written with 32 bits, so the distance is scaled down to 2^20.
            // The order matters: arming takes the reload present at the kAiCtl write and needs an
            // enabled frame.
            ASSERT_TRUE(rig.write(0, kReload, static_cast<uint32_t>(kFar >> 20)));
            ASSERT_TRUE(rig.write(0, kCtl, kEnable));
            ASSERT_TRUE(rig.write(0, kAiCtl, 1));
        } else {
            ASSERT_TRUE(rig.write(0, kCval, kFar, 3));
        }
        const uint64_t point = c.autoIncrement ? 100 + (kFar >> 20) : kFar;
        // The setup writes may already have driven the line; clearing the record leaves the final
        // check with just the firing at the point.
        rig.irq[0].states.clear();
        for (uint32_t i = 0; i < kToggles; ++i) {
            ASSERT_TRUE(rig.write(0, kCtl, 0));
            ASSERT_TRUE(rig.write(0, kCtl, kEnable));
        }
        EXPECT_EQ(rig.counter.pending.size(), 1u);
        EXPECT_EQ(*rig.counter.pending.begin(), point);
        rig.counter.advanceTo(point);
        EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));

        // Reached: the next switch-on asks again, and the counter answers at once.
        ASSERT_TRUE(rig.write(0, kCtl, 0));
        rig.counter.requests.clear();
        ASSERT_TRUE(rig.write(0, kCtl, kEnable));
        EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{point}));
        // The point was already behind the count, so the request was answered rather than left
        // waiting.
        EXPECT_TRUE(rig.counter.pending.empty());
    }
}

TEST(GenericTimer, MaskedFrameFiresAtEverySignalUpdateAndPrintsItsFiringLines)
{
    GenericTimerRig rig(GenericTimerRig::with({{"diagnostics", "1"}}));
    rig.open(0);
    rig.write(0, kCtl, kEnable | kImask);
    // Capturing starts after the frame is opened and enabled, which keeps their diagnostics out of
    // the expected text.
    testing::internal::CaptureStdout();
    // No count is below 0, so this write fires the frame at once. The signal after it fires again
    // although the status is already set, hence two firing lines.
    rig.write(0, kCval, 0);
    rig.counter.signal();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "css.genericTimer: CNTBase0: compare value updated to 0x0\n"
                   "css.genericTimer: CNTBase0 timer firing\n"
                   "css.genericTimer: CNTBase0 timer firing\n");
    testing::internal::CaptureStdout();
    rig.write(0, kCtl, kEnable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "css.genericTimer: CNTBase0 timer is enabled, unmasked\n"
              "css.genericTimer: CNTBase0 IRQ set: imask cleared and uncovered it\n");
    // The two masked firings left no trace on the line; the single Set comes from clearing the
    // mask.
    EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
}

// Auto-increment: arming at count + reload, firing there, re-arming from the interrupt.
struct AutoIncrementCase {
    const char* name;
    uint32_t ctl;
    // Bit 0 starts auto-increment and is the only bit read back: 3 reads as 1 and 2 reads as 0.
    uint32_t aiData;
    bool armed;
};

constexpr AutoIncrementCase kAutoIncrementCases[] = {
    {"enabled frame, bit 0 set", kEnable, 1, true},
    {"enabled frame, bits 0 and 1 set", kEnable, 3, true},
    {"disabled frame", 0, 1, false},
    {"enabled frame, bit 0 clear", kEnable, 2, false},
};

TEST(GenericTimer, AutoIncrementArmsOneReloadAfterTheCount)
{
    for (const AutoIncrementCase& row : kAutoIncrementCases) {
        SCOPED_TRACE(row.name);
        GenericTimerRig rig(kl::Params{});
        rig.open(0);
        rig.counter.count = 1000;
        rig.write(0, kReload, 300);
        // Far beyond the counts used here, so a recorded interrupt can only come from the
        // auto-increment point.
        rig.write(0, kCval, 100000, 3);
        rig.write(0, kCtl, row.ctl);
        rig.counter.requests.clear();
        rig.write(0, kAiCtl, row.aiData);
        EXPECT_EQ(rig.read(0, kAiCtl).value, row.aiData & 1);
        if (!row.armed) {
            EXPECT_TRUE(rig.counter.requests.empty());
            // Without arming, the value stays 0 and no update is requested, even though the reload
            // is set.
            EXPECT_EQ(rig.read(0, kAival, 3).value, 0u);
            continue;
        }
        // 1000 + 300 = 1300. The compare value's own request was cleared before the kAiCtl write,
        // so this is the only one expected.
        EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{1300}));
        EXPECT_EQ(rig.read(0, kAival, 3).value, 1300u);
        rig.counter.advanceTo(1299);
        EXPECT_TRUE(rig.irq[0].states.empty());
        rig.counter.advanceTo(1300);
        EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
        // The value does not move on by itself: later updates leave the interrupt as it is.
        rig.counter.advanceTo(5000);
        rig.counter.signal();
        EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
        EXPECT_EQ(rig.read(0, kAival, 3).value, 1300u);
        // A second write of 1 clears the interrupt and re-arms from the count then.
        rig.write(0, kAiCtl, 1);
        EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
        // The new point is based on the count at the write, 5000 + 300, and not on the old point,
        // which would give 1600.
        EXPECT_EQ(rig.read(0, kAival, 3).value, 5300u);
        rig.counter.advanceTo(5300);
        EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear, Signal::Set}));
    }
}

TEST(GenericTimer, ResetReleasesTheLinesItHadAssertedAndClearsTheFrames)
{
    // With bypass_ctlbase on, the frames are used without opening their gates first.
    GenericTimerRig rig(GenericTimerRig::with({{"num_timers", "2"}, {"bypass_ctlbase", "1"}}));
    for (uint32_t n = 0; n < 2; ++n) {
        // A timer value of 0 puts the point at the present count, so each frame fires as soon as
        // it is enabled.
        rig.write(n, kTval, 0);
        rig.write(n, kCtl, kEnable);
    }
    ASSERT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
    ASSERT_EQ(rig.irq[1].states, (std::vector<int32_t>{Signal::Set}));

    // The recorder serves as a driver here: its port is attached to the reset input and sets the
    // level.
    devbench::SignalRecorder resetDriver;
    ASSERT_TRUE(resetDriver.attach(*rig.timer.findPort("timer_reset")));
    const size_t requestsBefore = rig.counter.requests.size();
    resetDriver.port.setValue(Signal::Clear); // deasserted: nothing happens
    EXPECT_EQ(rig.ctl(0), kEnable | kStatus);
    resetDriver.port.setValue(Signal::Set);
    EXPECT_EQ(rig.irq[0].states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    EXPECT_EQ(rig.irq[1].states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    EXPECT_EQ(rig.ctl(0), 0u);
    EXPECT_EQ(rig.read(0, kCval, 3).value, 0u);
    // Released once: a second reset drives nothing.
    rig.log.port.reset(0);
    // This second reset arrives through the control port instead of the reset line. With nothing
    // asserted any more, the record stays at Set and Clear.
    EXPECT_EQ(rig.irq[0].states.size(), 2u);
    // The reset makes no update request.
    EXPECT_EQ(rig.counter.requests.size(), requestsBefore);
}

TEST(GenericTimer, UnconnectedLineKeepsItsFrameFromFiring)
{
    GenericTimerRig rig(GenericTimerRig::with({{"num_timers", "2"}}), /*lines=*/0x2);
    rig.open(0);
    rig.open(1);
    for (uint32_t n = 0; n < 2; ++n) {
        rig.write(n, kTval, 0);
        rig.write(n, kCtl, kEnable);
    }
    // Frame 0 got the same writes as frame 1, yet its status stays clear as well, not just its
    // line.
    EXPECT_EQ(rig.ctl(0), kEnable);
    EXPECT_FALSE(rig.timer.frame(0).interruptAsserted);
    EXPECT_EQ(rig.ctl(1), kEnable | kStatus);
    EXPECT_EQ(rig.irq[1].states, (std::vector<int32_t>{Signal::Set}));
}

TEST(GenericTimer, FrameAboveNumTimersCanBeProgrammedButNeverFires)
{
    GenericTimerRig rig(GenericTimerRig::with({{"bypass_ctlbase", "true"}}));
    rig.counter.count = 10;
    ASSERT_TRUE(rig.write(3, kCtl, kEnable));
    // 5 is behind the count of 10, so a frame within num_timers would fire here.
    ASSERT_TRUE(rig.write(3, kCval, 5));
    EXPECT_EQ(rig.read(3, kCval).value, 5u);
    // The compare write still reaches the counter, and the enable before it added no request. The
    // answer and the extra signal below leave the status clear.
    EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{5}));
    rig.counter.signal();
    EXPECT_EQ(rig.ctl(3), kEnable);
    EXPECT_TRUE(rig.irq[3].states.empty());
}

TEST(GenericTimer, SignalUpdateTraceAtHigherDiagnostics)
{
    GenericTimerRig rig(GenericTimerRig::with({{"diagnostics", "4"}, {"bypass_ctlbase", "1"}}));
    rig.write(0, kCval, 0x40);
    rig.write(0, kCtl, kEnable);
    // The count is assigned directly, so that the explicit signal inside the capture delivers the
    // update.
    rig.counter.count = 0x40;
    testing::internal::CaptureStdout();
    rig.counter.signal();
    // These two calls go straight to the counter port; the expected text shows one trace line for
    // each.
    rig.counter.port.setEnabled(true);
    rig.counter.port.eventUpdate();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "css.genericTimer: CounterInterface::signalUpdate: counter value 0x40\n"
              "==> CNTBase0 compare value 0x40\n"
              "css.genericTimer: CNTBase0 timer firing\n"
              "css.genericTimer: CNTBase0 interrupt fired\n"
              "css.genericTimer: CounterInterface::setEnabled(1) has been invoked\n"
              "css.genericTimer: CounterInterface::eventUpdate called unexpectedly\n");
}

} // namespace
