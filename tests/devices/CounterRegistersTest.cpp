// The system counter's two frames on a 100 MHz clock: counting, loading, latching, scaling, the trace
// of writes while it runs, its identification bytes and its access rules.
#include "tests/devices/CounterBench.h"

#include "debug/AnalyticsPort.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using devbench::CounterBench;

// Values go in as text whatever the parameter's kind, so the tests below pass booleans as "true"
// or "1" and numbers in decimal or hex.
kl::Params withParameters(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    kl::Params params;
    for (const auto& [name, value] : entries)
        params[name] = value;
    return params;
}

// The REASON text of every event of the counter's trace source.
class ReasonRecorder {
public:
    // Registration hands over this object's address, which keep() casts back. The recorder
    // therefore has to stay where it was built for as long as the source can fire.
    explicit ReasonRecorder(kl::EventSourceBase& source)
    {
        source.CreateEventClass(1)->RegisterCallback(&ReasonRecorder::keep, this);
    }
    std::vector<std::string> reasons;

private:
    // Static because the callback is a plain function with a context pointer. Field 0's offset
    // points at the text itself, and its 16-bit length sits in the two bytes just before it. That
    // length counts one byte more than the text, so a three-character reason has length 4 and 3
    // characters are kept.
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        const uint32_t offset = eventClass->GetFieldOffset(0);
        uint16_t length = 0;
        // Copied rather than read through a cast pointer, since nothing here guarantees that the
        // length is aligned for a uint16_t.
        std::memcpy(&length, record + offset - 2, sizeof length);
        static_cast<ReasonRecorder*>(self)->reasons.emplace_back(reinterpret_cast<const char*>(record + offset),
                                                                 length - 1);
    }
};

TEST(CounterRegisters, AnEnabledCounterCountsTheClockTicksInBothFrames)
{
    CounterBench bench;
    EXPECT_EQ(bench.count(), 0u);
    // Time passes before the enable to show that a stopped counter ignores the clock. It also
    // leaves the kernel at 509999 ps, one picosecond before tick 51, so the enable falls between
    // two ticks and the count can be compared exactly.
    bench.clock.advanceTicks(50);
    EXPECT_EQ(bench.count(), 0u);
    bench.enable();
    const uint64_t start = bench.clock.ticks();
    bench.clock.advanceTicks(1234);
    const uint64_t n = bench.clock.ticks() - start;
    EXPECT_EQ(bench.count(), n);
    EXPECT_EQ(bench.readFrameCount(), n);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCV_LO), n);
    EXPECT_EQ(bench.frame.read32(0x000), n);
    EXPECT_EQ(bench.frame.read32(0x004), 0u);
}

// The halves combine as (1 << 32) + 5 = 0x100000005. The 64-bit read at 0x004 of the read frame
// starts at the upper half and gives just that half, 1, with zeros above it.
TEST(CounterRegisters, HalvesWrittenWhileStoppedLoadTheCountAndItRunsOnFromThere)
{
    CounterBench bench;
    EXPECT_TRUE(bench.control.write32(CounterBench::CNTCV_LO, 5));
    EXPECT_TRUE(bench.control.write32(CounterBench::CNTCV_HI, 1));
    EXPECT_EQ(bench.count(), 0x100000005u);
    EXPECT_EQ(bench.readFrameCount(), 0x100000005u);
    EXPECT_EQ(bench.frame.read(0x004, 3).value, 1u);
    // Leaves time 0 and stops just before tick 2, so the enable lies between ticks and the next 10
    // ticks add exactly 10: 0x100000005 + 10 = 0x10000000F.
    bench.clock.advanceTicks(1);
    bench.enable();
    bench.clock.advanceTicks(10);
    EXPECT_EQ(bench.count(), 0x10000000Fu);
    // Disabling keeps the count; a 64-bit write replaces all of it.
    bench.control.write32(CounterBench::CNTCR, 0);
    bench.clock.advanceTicks(10);
    EXPECT_EQ(bench.count(), 0x10000000Fu);
    EXPECT_TRUE(bench.control.write(CounterBench::CNTCV_LO, 3, 0xAABBCCDD11223344));
    EXPECT_EQ(bench.count(), 0xAABBCCDD11223344u);
}

TEST(CounterRegisters, AWriteWhileEnabledIsTracedWithItsReasonAndChangesNothing)
{
    const struct {
        uint32_t offset;
        // The access size as a power of two in bytes: 2 is a 32-bit access, 3 a 64-bit one. The
        // width matters to the reason, since a 64-bit write at CNTCV_LO is reported as CNTCV and a
        // 32-bit one as CNTCV_LO.
        int32_t width;
        const char* reason;
    } cases[] = {
        {CounterBench::CNTCV_LO, 2, "a write to CNTCV_LO when counter is enabled"},
        {CounterBench::CNTCV_HI, 2, "a write to CNTCV_HI when counter is enabled"},
        {CounterBench::CNTCV_LO, 3, "a write to CNTCV when counter is enabled"},
        {CounterBench::CNTSCR, 2, "a write to CNTSCR when counter is enabled"},
    };
    CounterBench bench;
    ReasonRecorder trace(bench.counter->traceUnknown());
    bench.clock.advanceTicks(1);
    bench.enable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // Cleared for each case so that the comparison below proves this write alone raised
        // exactly one event.
        trace.reasons.clear();
        bench.clock.advanceTicks(100);
        const uint64_t before = bench.count();
        // The bus accepts the write although it has no effect; the event is the only sign that it
        // was dropped.
        EXPECT_TRUE(bench.control.write(c.offset, c.width, 0x77));
        EXPECT_EQ(trace.reasons, std::vector<std::string>({c.reason}));
        EXPECT_EQ(bench.count(), before);
    }
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSCR), 0u);
    bench.clock.advanceTicks(100);
    // Four cases of 100 ticks and the last 100 make 500, so none of the dropped writes cost or
    // added a tick.
    EXPECT_EQ(bench.count(), 500u);
}

TEST(CounterRegisters, TheTraceSourceIsNamedAndDescribed)
{
    CounterBench bench;
    kl::EventSourceBase& source = bench.counter->traceUnknown();
    EXPECT_STREQ(source.GetName(), "ArchMsg.Warning.UnknownBehaviour");
    EXPECT_STREQ(source.GetDescription(),
                 "Behaviour is architecturally UNKNOWN.\nDISPLAY UNKNOWN behaviour triggered due to %{REASON}");
    // Fatal, unlike the checks around it, because the next line dereferences field 0. The field's
    // name has to match the %{REASON} placeholder in the description.
    ASSERT_EQ(source.GetNumFields(), 1u);
    EXPECT_STREQ(source.GetField(0)->GetName(), "REASON");
}

// The count after 100 ticks with the scale in CNTSCR, started from 0.
uint64_t scaledCount(uint32_t scale)
{
    CounterBench bench(withParameters({{"has_counter_scaling", "true"}}));
    EXPECT_EQ(bench.control.read32(CounterBench::CNTID), 1u);
    // The scale is written before the enable, because a CNTSCR write to a running counter is
    // traced and dropped.
    bench.control.write32(CounterBench::CNTSCR, scale);
    bench.clock.advanceTicks(1);
    // Bit 0 enables the counter and bit 2 is SCEN, which turns scaling on. Both are set in one
    // write from the stopped state, so SCEN does not change while the counter runs.
    bench.control.write32(CounterBench::CNTCR, 0x5);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCR), 0x5u);
    const uint64_t start = bench.clock.ticks();
    bench.clock.advanceTicks(100);
    EXPECT_EQ(bench.clock.ticks() - start, 100u);
    return bench.count();
}

TEST(CounterRegisters, AScaleOfTwoCountsTwoPerTick)
{
    // The scale is a fixed-point number with 24 fraction bits, so 0x01000000 is one count per
    // tick. 0x02000000 is 2.0, and 100 ticks give 200.
    EXPECT_EQ(scaledCount(0x02000000), 200u);
}

TEST(CounterRegisters, AScaleOfOneHalfCountsOnePerTwoTicks)
{
    // 0x00800000 is half of 0x01000000, so each tick adds 0.5 and 100 ticks give 50. The fraction
    // has to be carried from tick to tick; dropping it each time would leave the count at 0.
    EXPECT_EQ(scaledCount(0x00800000), 50u);
}

TEST(CounterRegisters, WithoutScalingTheEnableBitAloneIsKept)
{
    CounterBench bench;
    ReasonRecorder trace(bench.counter->traceUnknown());
    EXPECT_EQ(bench.control.read32(CounterBench::CNTID), 0u);
    bench.control.write32(CounterBench::CNTSCR, 0x02000000);
    bench.control.write32(CounterBench::CNTCR, 0x5);
    // SCEN is discarded on the way in, so 0x5 reads back as 0x1.
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCR), 0x1u);
    bench.clock.advanceTicks(100);
    // The counter was enabled at time 0, so the bound leaves room for one tick more than the 100.
    // Had the scale of two been applied, the count would be near 200.
    EXPECT_LE(bench.count(), 101u);
    EXPECT_TRUE(trace.reasons.empty());
}

TEST(CounterRegisters, ChangingScalingWhileEnabledIsTraced)
{
    CounterBench bench(withParameters({{"has_counter_scaling", "1"}}));
    ReasonRecorder trace(bench.counter->traceUnknown());
    // The counter has to be running before SCEN changes, so the enable is a write of its own; the
    // second write then differs from the first in bit 2 alone.
    bench.enable();
    bench.control.write32(CounterBench::CNTCR, 0x5);
    EXPECT_EQ(trace.reasons, std::vector<std::string>({"changing CNTCR.SCEN while CNTCR.EN is set"}));
}

TEST(CounterRegisters, StartAtDefaultLeavesTheCounterRunningOutOfReset)
{
    CounterBench bench(withParameters({{"non_arch_start_at_default", "true"}}));
    // The counter is already enabled through bit 0 without any register write. Bit 8 of CNTCR
    // appears as the same bit in CNTSR, hence 0x100 there.
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCR), 0x101u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSR), 0x100u);
    bench.clock.advanceTicks(100);
    EXPECT_GE(bench.count(), 100u);
    // A reset restarts it from 0.
    bench.driver.port.reset(0);
    // The counter runs again straight after the reset, so a count of 1 is allowed as well as 0.
    EXPECT_LE(bench.count(), 1u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSR), 0x100u);
}

TEST(CounterRegisters, AResetStopsARunningCounterAtZero)
{
    CounterBench bench;
    bench.control.write32(CounterBench::CNTCR, 0x101);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSR), 0x100u);
    bench.clock.advanceTicks(100);
    // Driving the reset signal to Clear resets nothing: the count from the 100 ticks is still
    // there. Only the Set below stops the counter and zeroes the count, CNTCR and CNTSR.
    bench.counter->counter_reset.setValue(kl::Signal::Clear);
    EXPECT_GE(bench.count(), 100u);
    bench.counter->counter_reset.setValue(kl::Signal::Set);
    EXPECT_EQ(bench.count(), 0u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCR), 0u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSR), 0u);
    // CNTFID0 is not zeroed with the others; it reads the 100 MHz of the bench clock.
    EXPECT_EQ(bench.control.read32(CounterBench::CNTFID0), 100000000u);
    bench.clock.advanceTicks(100);
    EXPECT_EQ(bench.count(), 0u);
}

TEST(CounterRegisters, TheReadFrameAbortsWritesUnlessTheyAreToBeIgnored)
{
    CounterBench aborting;
    EXPECT_FALSE(aborting.frame.write32(0x000, 1));
    CounterBench ignoring(withParameters({{"readonly_is_WI", "true"}}));
    EXPECT_TRUE(ignoring.frame.write32(0x000, 1));
    // A 64-bit write at the upper half is accepted too. The counter is stopped, the state in which
    // a control-frame write would load the count, so the 0 below shows that these writes were
    // ignored.
    EXPECT_TRUE(ignoring.frame.write(0x004, 3, 1));
    EXPECT_EQ(ignoring.count(), 0u);
}

// The top byte goes to the lowest offset: 0x11223344 puts 0x11 at 0xFF0 and 0x44 at 0xFFC. Names
// ending in _R fill the read frame and those ending in _C the control frame. A group whose
// parameter is not given reads 0, as at 0xFD0 of the read frame. The decimal 287454020 is
// 0x11223344 again.
TEST(CounterRegisters, IdentificationParametersPackTheLowestRegisterHighest)
{
    CounterBench bench(withParameters({{"cntcidr0123_R", "0x11223344"},
                                       {"cntpidr0123_R", "0xAABBCCDD"},
                                       {"cntpidr4567_C", "287454020"},
                                       {"cntcidr0123_C", "0xB105F00D"}}));
    const struct {
        devbench::BusBench* frame;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {&bench.frame, 0xFF0, 0x11},   {&bench.frame, 0xFF4, 0x22},   {&bench.frame, 0xFF8, 0x33},
        {&bench.frame, 0xFFC, 0x44},   {&bench.frame, 0xFE0, 0xAA},   {&bench.frame, 0xFEC, 0xDD},
        {&bench.frame, 0xFD0, 0x00},   {&bench.control, 0xFD0, 0x11}, {&bench.control, 0xFDC, 0x44},
        {&bench.control, 0xFF0, 0xB1}, {&bench.control, 0xFFC, 0x0D}, {&bench.control, 0xFE0, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(c.frame->read32(c.offset), c.value);
    }
}

TEST(CounterRegisters, AccessTable)
{
    CounterBench bench(withParameters({{"base_frequency", "0x12345678"}}));
    // Loaded while stopped, with eight different bytes, so a value read shows which lanes it came
    // from: the byte at 0x009 is 0x22 and the halfword at 0x00E is 0x8877.
    bench.control.write(CounterBench::CNTCV_LO, 3, 0x8877665544332211);
    // The rows share one bench and run in order, so a write that took effect would disturb later
    // rows. In the read frame a halfword at 0x002 is shifted down to 0x4433, while a word at 0x001
    // returns the whole word at 0x000.
    const struct {
        bool control;
        bool write;
        uint32_t offset;
        int32_t width;
        bool ok;
        uint64_t value; // read value, or value written
    } cases[] = {
        // Control-frame reads: aligned to their size, byte lanes of the word.
        {true, false, 0x008, 3, true, 0x8877665544332211},
        {true, false, 0x00C, 3, false, 0},
        {true, false, 0x000, 3, true, 0},
        {true, false, 0x020, 3, true, 0x12345678},
        {true, false, 0x009, 0, true, 0x22},
        {true, false, 0x00E, 1, true, 0x8877},
        {true, false, 0x00A, 2, false, 0},
        {true, false, 0x021, 1, false, 0},
        {true, false, 0x014, 2, true, 0},
        // Control-frame writes: aligned words, or 64 bits at the count.
        {true, true, 0x000, 1, false, 1},
        {true, true, 0x008, 0, false, 1},
        {true, true, 0x002, 2, false, 1},
        {true, true, 0x000, 3, false, 1},
        {true, true, 0x014, 2, true, 1},
        {true, true, 0x004, 2, true, 0x100},
        // Read frame: no alignment check.
        {false, false, 0x002, 1, true, 0x4433},
        {false, false, 0x003, 0, true, 0x44},
        {false, false, 0x004, 3, true, 0x88776655},
        {false, false, 0x001, 2, true, 0x44332211},
        {false, false, 0x010, 2, true, 0},
        {false, true, 0x000, 2, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.control ? "control " : "read ") << (c.write ? "write " : "read ")
                                        << std::hex << c.offset << " width " << c.width);
        devbench::BusBench& frame = c.control ? bench.control : bench.frame;
        if (c.write) {
            EXPECT_EQ(frame.write(c.offset, c.width, c.value), c.ok);
        } else {
            const devbench::Outcome outcome = frame.read(c.offset, c.width);
            EXPECT_EQ(outcome.ok, c.ok);
            // The value of a failed read is not compared; the 0 in those rows is a filler.
            if (c.ok) {
                EXPECT_EQ(outcome.value, c.value);
            }
        }
    }
    // Nothing written above changed a register.
    EXPECT_EQ(bench.control.read32(CounterBench::CNTCR), 0u);
    EXPECT_EQ(bench.control.read32(CounterBench::CNTSR), 0u);
    // The clock never advances here, so the loaded count must be intact to the last byte; the
    // rejected byte write of 1 at 0x008 would have turned 0x11 into 0x01.
    EXPECT_EQ(bench.count(), 0x8877665544332211u);
}

TEST(CounterRegisters, CNTFID0IsStoredAndGivenToTheRealTimeTwins)
{
    CounterBench bench;
    // Before any write the twin already runs at the clock's rate, the same value CNTFID0 starts
    // with.
    EXPECT_EQ(bench.counter->realtimeTimer().frequency(), 100000000u);
    EXPECT_TRUE(bench.control.write32(CounterBench::CNTFID0, 1000));
    EXPECT_EQ(bench.control.read32(CounterBench::CNTFID0), 1000u);
    EXPECT_EQ(bench.counter->realtimeTimer().frequency(), 1000u);
    // With this parameter the twin's frequency is fixed from the start, and a later CNTFID0 write
    // no longer reaches it.
    CounterBench fixed(withParameters({{"non_arch_fixed_frequency", "50000000"}}));
    EXPECT_EQ(fixed.counter->realtimeTimer().frequency(), 50000000u);
    fixed.control.write32(CounterBench::CNTFID0, 1000);
    EXPECT_EQ(fixed.counter->realtimeTimer().frequency(), 50000000u);
}

TEST(CounterRegisters, TheFactoryReportsUsageAndBuildsTheCounter)
{
    struct Engine : kl::Component {
        Engine() : kl::Component("engine", nullptr)
        {
            // The handler is bound before the port is published, so whoever finds "$analytics" can
            // call it at once.
            kl::bindMemberBehaviour<&Engine::record>(analytics.track_data, this);
            publishPeerPort("$analytics", &analytics);
        }
        bool record(const std::string& type, const std::string& value)
        {
            events.push_back(type + "=" + value);
            return true;
        }
        kl::AnalyticsPort analytics;
        std::vector<std::string> events;
    };
    // The bench's context with an engine.
    struct Context : kl::SimulationContext {
        kl::SimulationContext* inner = nullptr;
        kl::ComponentBase* engine = nullptr;
        kl::ComponentBase* getSimulationEngine() override { return engine; }
        // Passes through to the bench's context, so inner has to be set before the factory is
        // given this context.
        eslapi::CAInterface* getInterfaceRegistry() override { return inner->getInterfaceRegistry(); }
    };
    devbench::ClockBench clock(100000000);
    Engine engine;
    Context context;
    context.inner = clock.context();
    context.engine = &engine;
    auto* factory = MemoryMappedCounterModule_GetFactory();
    // Fatal because the lines below index target 0.
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    EXPECT_STREQ(factory->getTargetInfo(0)->targetInfo->targetName, "MemoryMappedCounterModule");
    EXPECT_EQ(factory->getTargetInfo(0)->parameterCount, 13u);
    // Only the part after the colon becomes the component's name, so "top:refCounter" is called
    // "refCounter".
    kl::ComponentBase* built = factory->instantiate("top:refCounter", &context, kl::Params());
    EXPECT_EQ(engine.events, std::vector<std::string>({"TavIP=MemoryMappedCounterModule"}));
    EXPECT_EQ(built->getName(), "refCounter");
    EXPECT_NE(built->findPort("cntvalueb"), nullptr);
    // The caller owns the instance. It is deleted before the factory is released and while the
    // engine, context and clock it was built with still exist.
    delete built;
    factory->release();
}

} // namespace
