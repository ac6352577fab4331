// The random number generator on its own decoder, bus slave and clock timer, with rng_clk from the bench
// clock: refills at the sample period from an MT19937 seeded by the host seed, the interrupt pulse and
// its mask, the software reset, the register rules and the messages.
#include "tests/devices/ClockBench.h"
#include "tests/devices/GeneratedDeviceRig.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/platform/HostClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using Trng = G::Component__TRNG;
using Rig = devbench::GeneratedDeviceRig<Trng>;
using kl::Signal;

// Rate of the bench clock. The tests count in ticks of it, so their expectations do not depend on
// the rate.
constexpr uint64_t kHz = 100000000;
constexpr uint64_t kResetPeriod = 786432; // 0x1000 samples of 192 ticks
constexpr uint32_t kSeed = 0x5EED1234;

using Block = std::array<uint32_t, 6>;

// Connects the clock before init() and returns a rig that has already been reset once. The check
// is an EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
// The name shows up in messages as "css.trng".
std::unique_ptr<Rig> makeRig(devbench::ClockBench& clock, uint32_t diagnostics = 0, const char* name = "board.css:trng")
{
    kl::Params params;
    params.setText("diagnostics", std::to_string(diagnostics));
    auto rig = std::make_unique<Rig>(G::TRNG_GetFactory(), params, "pvbus_s", Trng::kWindowSize, clock.context(), name);
    EXPECT_TRUE(clock.clkOut().connect(rig->device->findPort("rng_clk")));
    rig->init();
    rig->reset();
    return rig;
}

// Reads the six data words over the bus. This leaves the block in place, so a test may call it
// repeatedly between refills.
Block ehr(Rig& rig)
{
    Block block{};
    for (uint32_t i = 0; i < block.size(); ++i)
        block[i] = rig.bus->read32(Trng::EHR_DATA0 + 4 * i);
    return block;
}

// Takes six outputs from the reference, the amount one refill uses. Call it once per refill and in
// the same order, or the reference falls out of step with the device. The cast is needed because
// the generator's result type may be wider than 32 bits.
Block draw(std::mt19937& reference)
{
    Block block{};
    for (uint32_t& word : block)
        word = static_cast<uint32_t>(reference());
    return block;
}

TEST(Trng, ResetStateAndNoRefillUntilStarted)
{
    devbench::ClockBench clock(kHz);
    // Declared before the rig, so the fixed seed is in force while the device is built and until
    // after it is destroyed.
    kl::ScopedHostSeed seed([] { return uint64_t(kSeed); });
    auto rig = makeRig(clock);
    // Walks every word from 0x100 to 0x1E8; just the interrupt mask and the sample count have
    // nonzero reset values.
    for (uint32_t offset = 0x100; offset <= 0x1E8; offset += 4)
        EXPECT_EQ(rig->bus->read32(offset), offset == Trng::RNG_IMR       ? 0xFu
                                            : offset == Trng::SAMPLE_CNT1 ? 0x1000u
                                                                          : 0u)
            << std::hex << offset;
    EXPECT_EQ(rig->device->refillPeriod(), kResetPeriod);
    // The period is already nonzero after reset, so this shows that a period alone does not start
    // refills.
    clock.advanceTicks(3 * kResetPeriod);
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 0u);
    EXPECT_EQ(ehr(*rig), Block{});
}

TEST(Trng, EnabledRefillsComeFromTheSeededGeneratorEveryPeriod)
{
    devbench::ClockBench clock(kHz);
    // The upper half of the host seed is filled with extra bits while the reference uses kSeed
    // alone, so the test passes only if the device seeds from the low 32 bits.
    kl::ScopedHostSeed seed([] { return uint64_t(kSeed) | (uint64_t(0xFFFF) << 32); });
    auto rig = makeRig(clock);
    std::mt19937 reference(kSeed);

    // Only bit 0 is kept, so writing 3 reads back as 1.
    ASSERT_TRUE(rig->bus->write32(Trng::RND_SOURCE_ENABLE, 0x3));
    EXPECT_EQ(rig->bus->read32(Trng::RND_SOURCE_ENABLE), 1u);
    // Stops one tick short of the period and then adds the last tick, which pins the first refill
    // to tick 786432 exactly.
    clock.advanceTicks(kResetPeriod - 1);
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 0u);
    EXPECT_EQ(rig->bus->read32(Trng::RNG_ISR), 0u);
    clock.advanceTicks(1);
    EXPECT_EQ(ehr(*rig), draw(reference));
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 1u);
    EXPECT_EQ(rig->bus->read32(Trng::RNG_ISR), 1u);
    EXPECT_EQ(ehr(*rig), ehr(*rig)) << "reading does not consume the block";

    // Neither a disabling write nor a write of the clear register stops refills or clears the status.
    ASSERT_TRUE(rig->bus->write32(Trng::RND_SOURCE_ENABLE, 0));
    ASSERT_TRUE(rig->bus->write32(Trng::RNG_ICR, 1));
    EXPECT_EQ(rig->bus->read32(Trng::RNG_ISR), 1u);
    EXPECT_EQ(rig->bus->read32(Trng::RND_SOURCE_ENABLE), 1u);
    // The disabling write did not restart the timer either: the next refill is due one full period
    // after the first and brings outputs 7 to 12 of the generator.
    clock.advanceTicks(kResetPeriod);
    EXPECT_EQ(ehr(*rig), draw(reference));

    // Byte lanes of a block.
    const uint32_t word0 = rig->bus->read32(Trng::EHR_DATA0);
    // 0x115 is byte 1 of the first data word, bits 15:8, and 0x116 its upper halfword. A halfword
    // at an odd address and a doubleword are refused.
    EXPECT_EQ(rig->bus->read(0x115, 0).value, (word0 >> 8) & 0xFF);
    EXPECT_EQ(rig->bus->read(0x116, 1).value, word0 >> 16);
    EXPECT_FALSE(rig->bus->read(0x115, 1).ok);
    EXPECT_FALSE(rig->bus->read(0x114, 3).ok);
}

TEST(Trng, EachRefillPulsesTheInterruptUnlessMasked)
{
    devbench::ClockBench clock(kHz);
    auto rig = makeRig(clock);
    devbench::SignalRecorder line;
    ASSERT_TRUE(line.attach(*rig->device->findPort("cc_host_int_req")));
    // makeRig() has already reset the device, but before the recorder was attached. This second
    // reset is the one whose line state gets recorded.
    rig->reset();
    EXPECT_EQ(line.states, std::vector<int32_t>{Signal::Clear}) << "reset leaves the line Clear";

    // SAMPLE_CNT1 = 1 starts refills every 192 ticks without enabling the source.
    ASSERT_TRUE(rig->bus->write32(Trng::SAMPLE_CNT1, 1));
    EXPECT_EQ(rig->bus->read32(Trng::RND_SOURCE_ENABLE), 0u);
    struct Case {
        uint32_t mask;
        uint32_t stored;
        std::vector<int32_t> pulse;
    };
    // Bit 0 of the mask decides: 0xF and 0x1 hold the pulse back, 0xFE and 0 let it through. The
    // register stores four bits, so 0xFE reads back as 0xE.
    const Case cases[] = {
        {0xF, 0xF, {}},
        {0xFE, 0xE, {Signal::Set, Signal::Clear}},
        {0x1, 0x1, {}},
        {0x0, 0x0, {Signal::Set, Signal::Clear}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        ASSERT_TRUE(rig->bus->write32(Trng::RNG_IMR, c.mask));
        EXPECT_EQ(rig->bus->read32(Trng::RNG_IMR), c.stored);
        // Forgets earlier states, so the comparison sees only the pulse of this case's refill.
        line.states.clear();
        const Block before = ehr(*rig);
        // With a sample count of 1, 192 ticks are one whole period. The data must change even
        // where the mask suppresses the pulse.
        clock.advanceTicks(192);
        EXPECT_NE(ehr(*rig), before) << "one refill";
        EXPECT_EQ(line.states, c.pulse);
    }
}

// A count of 2^25 times 192 is 3 * 2^31, or 6442450944. Taken modulo 2^32 that leaves 2^31 ticks,
// while the count register itself keeps the full value.
TEST(Trng, TheRefillPeriodIsTakenModulo32Bits)
{
    devbench::ClockBench clock(kHz);
    auto rig = makeRig(clock);
    ASSERT_TRUE(rig->bus->write32(Trng::SAMPLE_CNT1, 1u << 25));
    EXPECT_EQ(rig->bus->read32(Trng::SAMPLE_CNT1), 1u << 25);
    EXPECT_EQ(rig->device->refillPeriod(), 1u << 31);
    clock.advanceTicks((uint64_t(1) << 31) - 1);
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 0u);
    clock.advanceTicks(1);
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 1u);
}

TEST(Trng, SoftwareResetStopsRefillsAndTheSequenceContinuesAfterIt)
{
    devbench::ClockBench clock(kHz);
    kl::ScopedHostSeed seed([] { return uint64_t(kSeed); });
    auto rig = makeRig(clock);
    std::mt19937 reference(kSeed);

    ASSERT_TRUE(rig->bus->write32(Trng::RND_SOURCE_ENABLE, 1));
    // Moves the mask and the configuration away from their reset values, so that the sweep after
    // the software reset can show them restored.
    ASSERT_TRUE(rig->bus->write32(Trng::RNG_IMR, 0x3));
    ASSERT_TRUE(rig->bus->write32(Trng::TRNG_CONFIG, 0x7));
    clock.advanceTicks(kResetPeriod);
    EXPECT_EQ(ehr(*rig), draw(reference));

    ASSERT_TRUE(rig->bus->write32(Trng::TRNG_SW_RESET, 0x2)) << "bit 0 clear: nothing";
    EXPECT_EQ(rig->bus->read32(Trng::TRNG_VALID), 1u);
    ASSERT_TRUE(rig->bus->write32(Trng::TRNG_SW_RESET, 1));
    for (uint32_t offset = 0x100; offset <= 0x1E8; offset += 4)
        EXPECT_EQ(rig->bus->read32(offset), offset == Trng::RNG_IMR       ? 0xFu
                                            : offset == Trng::SAMPLE_CNT1 ? 0x1000u
                                                                          : 0u)
            << std::hex << offset;
    // Had the old timer survived the reset, three periods would be enough for it to fill the block
    // again.
    clock.advanceTicks(3 * kResetPeriod);
    EXPECT_EQ(ehr(*rig), Block{}) << "no refill after the reset";

    // Enabled between two clock edges: the refill follows a whole period later, so within the next edge.
    ASSERT_TRUE(rig->bus->write32(Trng::RND_SOURCE_ENABLE, 1));
    clock.advanceTicks(kResetPeriod - 1);
    EXPECT_EQ(ehr(*rig), Block{});
    // Goes to one tick past the period, which leaves room for a refill that lands on the edge
    // after it.
    clock.advanceTicks(2);
    // The reference has given one block so far, so a match here means outputs 7 to 12. A reseeded
    // device would repeat outputs 1 to 6.
    EXPECT_EQ(ehr(*rig), draw(reference)) << "the generator was not reseeded";

    // A debugger write resets it the same way.
    EXPECT_TRUE(rig->debugWrite("TRNG_SW_RESET", 1));
    EXPECT_EQ(rig->bus->read32(Trng::RND_SOURCE_ENABLE), 0u);
    clock.advanceTicks(2 * kResetPeriod);
    EXPECT_EQ(ehr(*rig), Block{});
}

// No fixed seed is installed here, since it would give both instances the same data. They share
// one clock, so a single advance refills both.
TEST(Trng, TwoHostSeededInstancesDrawDifferentData)
{
    devbench::ClockBench clock(kHz);
    auto first = makeRig(clock, 0, "board.css:trng0");
    auto second = makeRig(clock, 0, "board.css:trng1");
    ASSERT_TRUE(first->bus->write32(Trng::RND_SOURCE_ENABLE, 1));
    ASSERT_TRUE(second->bus->write32(Trng::RND_SOURCE_ENABLE, 1));
    clock.advanceTicks(kResetPeriod);
    EXPECT_EQ(first->bus->read32(Trng::TRNG_VALID), 1u);
    EXPECT_EQ(second->bus->read32(Trng::TRNG_VALID), 1u);
    EXPECT_NE(ehr(*first), ehr(*second));
}

TEST(Trng, RegisterRules)
{
    devbench::ClockBench clock(kHz);
    auto rig = makeRig(clock, 1);
    // Clears the start-up output, so each row sees only its own messages.
    rig->takeMessages();
    struct Write {
        uint32_t offset;
        int32_t width;
        uint32_t value;
        bool ok;
        uint32_t readBack;
        std::vector<std::string> messages; // at diagnostics 1
    };
    // Rows run in order on one rig: the later rows at 0x100 expect the 5 stored by the first,
    // which shows that refused writes change nothing. Unused bits are dropped, so 0xFFFFFFF5 reads
    // back as 5 and 0xFFFFFFFF at 0x10C as 3.
    const Write writes[] = {
        {0x100, 2, 0xFFFFFFF5, true, 0x5, {}},
        {0x10C, 2, 0xFFFFFFFF, true, 0x3, {}},
        {0x104, 2, 1, true, 0, {}}, // refused; its message needs diagnostics 2
        {0x134, 2, 7, true, 0, {}},
        {0x100, 0, 0, false, 0x5, {}},
        {0x100, 1, 0, false, 0x5, {}},
        {0x102, 2, 0, false, 0x5, {}},
        {0x1F0,
         2,
         1,
         true,
         0,
         {"0 css.trng: 0: Attempt to WRITE : Access error: Invalid address 0x1f0\n",
          "0 css.trng: 0: Attempt to READ:1f0\n"}},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(testing::Message() << std::hex << w.offset << " width " << w.width);
        EXPECT_EQ(rig->bus->write(w.offset, w.width, w.value), w.ok);
        // Rounds down to the containing word, so the misaligned row at 0x102 checks 0x100. This
        // read comes before the messages are collected, which is why the unmapped row expects a
        // READ error as well as the WRITE one.
        EXPECT_EQ(rig->bus->read32(w.offset & ~3u), w.readBack);
        EXPECT_EQ(rig->takeMessages(), w.messages);
    }
    EXPECT_EQ(rig->bus->read32(0xFE0), 0u) << "no identification registers";
    EXPECT_EQ(rig->takeMessages(), std::vector<std::string>{"0 css.trng: 0: Attempt to READ:fe0\n"});
}

// The same script on one instance per diagnostics level; each level lets out the messages below it.
TEST(Trng, MessagesFollowTheDiagnosticsLevel)
{
    devbench::ClockBench clock(kHz);
    kl::ScopedHostSeed seed([] { return uint64_t(kSeed); });
    std::mt19937 reference(kSeed);
    // All four rigs start from the same seed, so one predicted block serves for every level.
    const Block block = draw(reference);
    // Ample room: six words of at most eight hex digits, five spaces and the terminator need 54
    // bytes.
    char words[128];
    std::snprintf(words, sizeof words, "%x %x %x %x %x %x", block[0], block[1], block[2], block[3], block[4], block[5]);
    struct Expected {
        uint32_t from;
        std::string text;
    };
    // Listed in the order the script causes them. The init and reset lines come from makeRig(),
    // whose output is kept here. The level needed is one above the number in the text, so level 0
    // expects nothing and level 1 only the data words.
    const std::vector<Expected> all = {
        {2, "1 css.trng: 1: init()\n"},
        {2, "1 css.trng: 1: reset()\n"},
        {3, "2 css.trng: 2: : write of 0 to 100\n"},
        {3, "2 css.trng: 2: : write of 1 to 12c\n"},
        {2, "1 css.trng: 1: Enabling the peripheral\n"},
        {3, "2 css.trng: 2: : read from 108\n"},
        {2, "1 css.trng: 1: Write only register RNG_ICR\n"},
        {3, "2 css.trng: 2: : read from 140\n"},
        {2, "1 css.trng: 1: Write only register TRNG_SW_RESET\n"},
        {3, "2 css.trng: 2: : read from 1bc\n"},
        {2, "1 css.trng: 1: Write only register RST_BITS_COUNTER\n"},
        {3, "2 css.trng: 2: : write of 5 to 114\n"},
        {2, "1 css.trng: 1: Read only register\n"},
        {3, "2 css.trng: 2: : write of 5 to 1bc\n"},
        {2, "1 css.trng: 1: Timer expired - Writing new block\n"},
        {1, std::string("0 css.trng: 0:  EHR_DATA0-5  ") + words + "\n"},
        {2, "1 css.trng: 1: irq send to the host\n"},
        {3, "2 css.trng: 2: : write of 1 to 140\n"},
        {2, "1 css.trng: 1: SW Reseting the peripheral\n"},
        {2, "1 css.trng: 1: reset()\n"},
    };
    std::vector<std::unique_ptr<Rig>> rigs;
    // Recorders are held by pointer so that they stay at the same address, already attached, while
    // the vector grows.
    std::vector<std::unique_ptr<devbench::SignalRecorder>> lines;
    for (uint32_t level = 0; level <= 3; ++level) {
        rigs.push_back(makeRig(clock, level));
        lines.push_back(std::make_unique<devbench::SignalRecorder>());
        ASSERT_TRUE(lines.back()->attach(*rigs.back()->device->findPort("cc_host_int_req")));
    }
    // No time passes while the script runs, so the single advance below brings all four rigs to
    // their first refill together.
    for (auto& rig : rigs) {
        // Opens the mask, which resets to 0xF; otherwise the refill would send no interrupt and
        // its message would be missing.
        rig->bus->write32(Trng::RNG_IMR, 0);
        rig->bus->write32(Trng::RND_SOURCE_ENABLE, 1);
        rig->bus->read32(Trng::RNG_ICR);
        rig->bus->read32(Trng::TRNG_SW_RESET);
        rig->bus->read32(0x1BC);
        rig->bus->write32(Trng::EHR_DATA0, 5);
        rig->bus->write32(0x1BC, 5);
        rig->bus->write(Trng::EHR_DATA0, 0, 5); // refused: no message
    }
    clock.advanceTicks(kResetPeriod);
    for (auto& rig : rigs)
        rig->bus->write32(Trng::TRNG_SW_RESET, 1);
    // Rigs were added in level order, so the index is also the diagnostics level.
    for (uint32_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE(level);
        std::vector<std::string> expected;
        for (const Expected& e : all)
            if (level >= e.from)
                expected.push_back(e.text);
        EXPECT_EQ(rigs[level]->takeMessages(), expected);
    }
}

} // namespace
