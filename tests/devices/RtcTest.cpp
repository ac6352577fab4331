// The real-time clock as software and a debugger see it: its registers through the real bus slave and
// the debug table, its reset value from an injected host clock, and its count and match interrupt on
// ticks of a 1 Hz clock on the kernel.
#include "tests/devices/ClockBench.h"
#include "tests/devices/DebugRegisters.h"
#include "tests/devices/DeviceBench.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/platform/HostClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;

// The four bytes differ (0x65, 0x43, 0x21, 0x0F), so a narrow read shows which byte lane it took.
constexpr uint32_t kHostSeconds = 0x6543210F;
constexpr int32_t kSet = kl::Signal::Set;
constexpr int32_t kClear = kl::Signal::Clear;

// The value is the base-2 logarithm of the size in bytes: W32 is 2, and 1 << 2 is 4 bytes.
enum Width : int32_t { W8 = 0, W16 = 1, W32 = 2, W64 = 3 };

class Rtc : public ::testing::Test {
protected:
    // The clock made by its factory, with its clock input, interrupt and control connected; init and
    // reset run as the simulation would run them.
    void build(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::KX202_RTC_GetFactory();
        rtc.reset(
            static_cast<G::Component__KX202_RTC*>(factory->instantiate("board.css:rtc", clock.context(), params)));
        factory->release();
        ASSERT_TRUE(clock.clkOut().connect(rtc->findPort("clock")));
        ASSERT_TRUE(intr.attach(*rtc->findPort("intr")));
        ASSERT_TRUE(control.connect(rtc->findPort("$control")));
        // Through the component's own bus port to its bus-slave child.
        bus = std::make_unique<devbench::BusBench>(*rtc->findPort("pvbus"));
        // Everything is connected before this point because reset drives intr low, and the
        // recorder has to see that first state. Reset also loads RTCDR, so the host clock must be
        // in place by now.
        control.init();
        control.reset(0);
    }
    uint32_t read(uint32_t offset) { return bus->read32(offset); }
    // For writes the bus must accept; refused ones go through bus->write() directly.
    void write(uint32_t offset, uint32_t value) { ASSERT_TRUE(bus->write32(offset, value)); }

    // Nanoseconds just short of the next second: the clock keeps whole seconds.
    uint64_t hostNanoseconds = uint64_t(kHostSeconds) * 1000000000u + 999999999u;
    // Takes the place of the host's wall clock while the fixture lives. It reads hostNanoseconds
    // at each call, so a test can move host time between two resets.
    kl::ScopedHostWallClock wallClock{[this] { return hostNanoseconds; }};
    // At 1 Hz one tick is one second of the count.
    devbench::ClockBench clock{1};
    // Declared before the bus bench, the recorder and the control that connect to it, so those are
    // destroyed first and the device last.
    std::unique_ptr<G::Component__KX202_RTC> rtc;
    std::unique_ptr<devbench::BusBench> bus;
    devbench::SignalRecorder intr;
    kl::KLControlProtocol control;
};

// For a read, value is compared only when ok is true. For a write it is the data sent, and ok says
// whether the bus accepts the access, not whether it has an effect.
struct AccessCase {
    const char* what;
    bool isWrite;
    uint32_t offset;
    int32_t width;
    uint64_t value; // written, or expected read
    bool ok;
};

TEST_F(Rtc, BusAccessesFollowTheWidthAndAlignmentRulesWithByteLanes)
{
    build();
    // Four different bytes again, so that the read at 0x05 can only give 0xCC if lane 1 of the
    // word at 0x04 was chosen.
    write(G::Component__KX202_RTC::RTCMR, 0xAABBCCDD);
    const AccessCase cases[] = {
        {"RTCDR after reset: the host's Unix seconds", false, 0x00, W32, kHostSeconds, true},
        {"RTCLR after reset", false, 0x08, W32, 0, true},
        {"RTCCR after reset", false, 0x0C, W32, 0, true},
        {"RTCIMSC after reset", false, 0x10, W32, 0, true},
        {"RTCRIS after reset", false, 0x14, W32, 0, true},
        {"RTCMIS after reset", false, 0x18, W32, 0, true},
        {"byte lane 1 of RTCDR", false, 0x01, W8, 0x21, true},
        {"upper half of RTCDR", false, 0x02, W16, 0x6543, true},
        {"byte lane 1 of RTCMR", false, 0x05, W8, 0xCC, true},
        {"misaligned halfword", false, 0x01, W16, 0, false},
        {"misaligned word", false, 0x06, W32, 0, false},
        {"64-bit read", false, 0x00, W64, 0, false},
        {"interrupt clear reads 0", false, 0x1C, W32, 0, true},
        {"no register there", false, 0x20, W32, 0, true},
        {"PIDR3 reads 0", false, 0xFEC, W32, 0, true},
        {"CIDR0", false, 0xFF0, W32, 0x0D, true},
        {"CIDR3", false, 0xFFC, W32, 0xB1, true},
        {"halfword write", true, 0x04, W16, 0x1111, false},
        {"byte write", true, 0x04, W8, 0x11, false},
        {"misaligned word write", true, 0x06, W32, 0x11, false},
        {"64-bit write", true, 0x00, W64, 0x11, false},
        {"RTCDR is read-only", true, 0x00, W32, 0x11, true},
        {"a write where nothing is", true, 0x100, W32, 0x11, true},
        {"identification is read-only", true, 0xFE0, W32, 0x11, true},
    };
    // The whole table runs twice, since a debug access has to follow the same width and alignment
    // rules as a normal one.
    for (bool debug : {false, true}) {
        for (const AccessCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " (debugger)" : ""));
            if (c.isWrite) {
                // The table mixes refused writes with accepted ones that are ignored. Both must
                // leave the count, the match value and the identification byte as they were.
                EXPECT_EQ(bus->write(c.offset, c.width, c.value, false, debug), c.ok);
                // Nothing a write here may change.
                EXPECT_EQ(read(0x00), kHostSeconds);
                EXPECT_EQ(read(0x04), 0xAABBCCDDu);
                EXPECT_EQ(read(0xFE0), 0x02u);
            } else {
                const devbench::Outcome outcome = bus->read(c.offset, c.width, false, debug);
                EXPECT_EQ(outcome.ok, c.ok);
                if (c.ok) {
                    EXPECT_EQ(outcome.value, c.value);
                }
            }
        }
    }
}

TEST_F(Rtc, RegisterWritesStoreWhatEachRegisterKeeps)
{
    build();
    using R = G::Component__KX202_RTC;
    // A load goes to two places: RTCLR keeps the value, and the count takes it at once, without a
    // tick.
    write(R::RTCLR, 0x100);
    EXPECT_EQ(read(R::RTCLR), 0x100u);
    EXPECT_EQ(read(R::RTCDR), 0x100u);
    // The mask keeps bit 0 only: 0xFFFFFFFF is stored as 1, and 0xFFFFFFFE below as 0.
    write(R::RTCIMSC, 0xFFFFFFFF);
    EXPECT_EQ(read(R::RTCIMSC), 1u);
    write(R::RTCIMSC, 0xFFFFFFFE);
    EXPECT_EQ(read(R::RTCIMSC), 0u);
    write(R::RTCCR, 2);
    EXPECT_EQ(read(R::RTCCR), 0u) << "bit 0 starts the clock, nothing else";
    write(R::RTCCR, 3);
    EXPECT_EQ(read(R::RTCCR), 1u);
    write(R::RTCCR, 0);
    EXPECT_EQ(read(R::RTCCR), 1u) << "a started clock stays started";
    // Loading the match value raises nothing: a match is seen only at a tick.
    write(R::RTCMR, 0x100);
    EXPECT_EQ(read(R::RTCRIS), 0u);
    EXPECT_EQ(read(R::RTCMIS), 0u);
    // The two status registers accept bus writes and ignore them.
    write(R::RTCRIS, 1);
    write(R::RTCMIS, 1);
    EXPECT_EQ(read(R::RTCRIS), 0u);
    EXPECT_EQ(read(R::RTCMIS), 0u);
}

// The debug table reaches the stored words directly, past the effects that bus writes have. The
// test checks the layout first, then that debugger writes start, load and signal nothing.
TEST_F(Rtc, TheDebugTableListsTheSevenRegistersBeforeEtfrBoundToTheirStoredValues)
{
    build();
    rtc->registerDebug();
    ASSERT_NE(rtc->debugObject(), nullptr);
    devbench::DebugRegisters debug(*rtc->debugObject());
    EXPECT_EQ(debug.names(),
              (std::vector<std::string>{"RTCDR", "RTCMR", "RTCLR", "RTCCR", "RTCIMSC", "RTCRIS", "RTCMIS", "ETFR"}));
    const std::vector<std::pair<const char*, const char*>> described = {
        {"RTCDR", "Data Register"},
        {"RTCMR", "Match Register"},
        {"RTCLR", "Load Register"},
        {"RTCCR", "Control Register"},
        {"RTCIMSC", "Interrupt Mask"},
        {"RTCRIS", "Raw interrupt status"},
        {"RTCMIS", "Masked interrupt status"},
    };
    // The ids are the bus offsets, 4 apart from RTCDR at 0 to RTCMIS at 0x18. The lists here must
    // therefore stay in register order, and the second loop relies on that to read each word back
    // over the bus.
    uint32_t offset = 0;
    for (const auto& [name, description] : described) {
        const kl::VEXIRegisterEntry* entry = debug.entry(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->id, offset) << name;
        EXPECT_EQ(entry->bitsWide, 32u) << name;
        EXPECT_STREQ(entry->groups, "Default");
        EXPECT_STREQ(entry->description, description);
        offset += 4;
    }

    EXPECT_EQ(debug.read("RTCDR"), kHostSeconds);
    for (const char* zero : {"RTCLR", "RTCCR", "RTCIMSC", "RTCRIS", "RTCMIS"})
        EXPECT_EQ(debug.read(zero), 0u) << zero;

    // A debugger write stores the value, read-only registers included, and nothing else happens.
    const std::vector<int32_t> driven = intr.states;
    // Some values are ones the bus would not store: RTCIMSC would keep only 1 of 0xFF, and RTCRIS
    // and RTCMIS would keep nothing.
    const std::vector<std::pair<const char*, uint32_t>> written = {
        {"RTCDR", 0x00000055}, {"RTCMR", 0x12345678}, {"RTCLR", 7},     {"RTCCR", 1},
        {"RTCIMSC", 0xFF},     {"RTCRIS", 1},         {"RTCMIS", 0x30},
    };
    offset = 0;
    for (const auto& [name, value] : written) {
        ASSERT_TRUE(debug.write(name, value)) << name;
        EXPECT_EQ(debug.read(name), value) << name;
        EXPECT_EQ(read(offset), value) << name << " on the bus";
        offset += 4;
    }
    // RTCLR got 7 after RTCDR got 0x55, so a load would show here as 7.
    EXPECT_EQ(read(0x00), 0x55u) << "RTCLR written by the debugger loads nothing";
    EXPECT_EQ(intr.states, driven) << "no interrupt update";
    // RTCCR reads 1 by now, yet the count must hold: whether the clock runs does not follow from
    // the stored word.
    clock.advanceTicks(3);
    EXPECT_EQ(read(0x00), 0x55u) << "RTCCR written by the debugger starts nothing";
    rtc->releaseDebug();
}

TEST_F(Rtc, ResetSamplesTheHostClockAgainAndIgnoresTheResetValue)
{
    kl::Params params;
    // With the host clock in use, which is the default, this value must not show up in RTCDR.
    params["RTCDR_reset_value"] = "77";
    build(params);
    EXPECT_EQ(read(0x00), kHostSeconds);
    // Five seconds. The fraction stays at 999999999 ns, so rounding up instead of cutting off
    // would give a different count.
    hostNanoseconds += 5000000000u;
    // Moves RTCDR and RTCLR away from their reset values, so that the reset below has something to
    // undo.
    write(0x08, 99);
    control.reset(0);
    EXPECT_EQ(read(0x00), kHostSeconds + 5);
    EXPECT_EQ(read(0x08), 0u);
}

TEST_F(Rtc, WithoutTheHostClockRtcdrResetsToTheLow32BitsOfTheResetValue)
{
    kl::Params params;
    params["RTCDR_use_current_time"] = "false";
    // Needs 33 bits: 4294967301 - 4294967296 leaves 5 in the low word.
    params["RTCDR_reset_value"] = "4294967301"; // 2^32 + 5
    build(params);
    EXPECT_EQ(read(0x00), 5u);
    // Changes the count, so that the second reset shows the parameter is applied again and not
    // only at the start.
    write(0x08, 99);
    EXPECT_EQ(read(0x00), 99u);
    control.reset(0);
    EXPECT_EQ(read(0x00), 5u);
}

// On the kernel: the count advances once per tick of the 1 Hz clock only after the start, and the tick
// that reaches RTCMR raises the interrupt.
TEST_F(Rtc, AMatchAfterTwoTicksAssertsIntrUntilTheInterruptIsCleared)
{
    using R = G::Component__KX202_RTC;
    build();
    EXPECT_EQ(intr.states, std::vector<int32_t>{kClear}) << "reset deasserts";

    // No tick falls between these writes, so although the clock starts first, the count is still
    // kHostSeconds when the match value and mask are in place.
    write(R::RTCCR, 1);
    write(R::RTCMR, kHostSeconds + 2);
    write(R::RTCIMSC, 1);
    // One short of the match: neither the raw status nor the line may change yet.
    clock.advanceTicks(1);
    EXPECT_EQ(read(R::RTCDR), kHostSeconds + 1);
    EXPECT_EQ(read(R::RTCRIS), 0u);
    EXPECT_EQ(intr.last(), kClear);
    clock.advanceTicks(1);
    EXPECT_EQ(read(R::RTCDR), kHostSeconds + 2);
    EXPECT_EQ(read(R::RTCRIS), 1u);
    EXPECT_EQ(read(R::RTCMIS), 1u);
    EXPECT_EQ(intr.last(), kSet);

    // The clear needs bit 0 set in the value written; a write alone is not enough.
    write(R::RTCICR, 0);
    EXPECT_EQ(read(R::RTCRIS), 1u) << "writing 0 there does nothing";
    EXPECT_EQ(intr.last(), kSet);
    write(R::RTCCR, 0);
    write(R::RTCICR, 1);
    EXPECT_EQ(read(R::RTCRIS), 0u);
    EXPECT_EQ(intr.last(), kClear);
    // The count was at +2 and goes on to +4. The match value stays at +2, so the cleared interrupt
    // does not come back.
    clock.advanceTicks(2);
    EXPECT_EQ(read(R::RTCDR), kHostSeconds + 4) << "writing RTCCR 0 does not stop the count";
    EXPECT_EQ(read(R::RTCRIS), 0u) << "the count passed the match value";

    // Besides reloading the count, reset undoes the start, the one thing that writing RTCCR could
    // not do.
    control.reset(0);
    EXPECT_EQ(read(R::RTCDR), kHostSeconds);
    clock.advanceTicks(3);
    EXPECT_EQ(read(R::RTCDR), kHostSeconds) << "stopped after reset until RTCCR bit 0 is written";
    EXPECT_EQ(read(R::RTCCR), 0u);
}

TEST_F(Rtc, AMaskedMatchIsRawOnlyUntilTheMaskIsSetAndTheCountWrapsToZero)
{
    using R = G::Component__KX202_RTC;
    build();
    // Two ticks before the wrap: the count goes to 0xFFFFFFFF, then to 0, which is the match
    // value.
    write(R::RTCLR, 0xFFFFFFFE);
    write(R::RTCMR, 0);
    write(R::RTCCR, 1);
    clock.advanceTicks(1);
    EXPECT_EQ(read(R::RTCDR), 0xFFFFFFFFu);
    clock.advanceTicks(1);
    EXPECT_EQ(read(R::RTCDR), 0u);
    EXPECT_EQ(read(R::RTCRIS), 1u);
    // The raw bit is set but the mask is 0, so the masked status and the line stay low.
    EXPECT_EQ(read(R::RTCMIS), 0u);
    EXPECT_EQ(intr.last(), kClear);
    // Counts the updates so far, to measure below how many the two mask writes add.
    const size_t driven = intr.states.size();
    write(R::RTCIMSC, 1);
    EXPECT_EQ(read(R::RTCMIS), 1u);
    EXPECT_EQ(intr.last(), kSet) << "setting the mask asserts at once";
    // The same value again: the line is already high, yet this write drives it once more, hence
    // two new states and not one.
    write(R::RTCIMSC, 1);
    EXPECT_EQ(intr.states.size(), driven + 2) << "every update drives the line, changed or not";

    // Equal values written while counting raise nothing before the count comes round again.
    write(R::RTCICR, 1);
    // Makes the match equal to the current count, 0. The three ticks go to 1, 2 and 3, so the next
    // match would need a full turn of 2^32 ticks.
    write(R::RTCMR, read(R::RTCDR));
    clock.advanceTicks(3);
    EXPECT_EQ(read(R::RTCRIS), 0u);
}

} // namespace
