#include "cores/InterruptController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using tavcores::InterruptController;

constexpr uint32_t kSoftware = InterruptController::kSoftwareBit;
constexpr uint32_t kTimer = InterruptController::kTimerBit;
constexpr uint32_t kExternal = InterruptController::kExternalBit;

constexpr uint32_t priority(unsigned source)
{
    return 4 * source;
}
constexpr uint32_t pending(unsigned word)
{
    return 0x1000 + 4 * word;
}
constexpr uint32_t enable(unsigned hart, unsigned word)
{
    return 0x2000 + 0x80 * hart + 4 * word;
}
constexpr uint32_t threshold(unsigned hart)
{
    return 0x4000 + 0x1000 * hart;
}
constexpr uint32_t claim(unsigned hart)
{
    return 0x4004 + 0x1000 * hart;
}
constexpr uint32_t msip(unsigned hart)
{
    return 0x8000 + 4 * hart;
}
constexpr uint32_t mtimecmp(unsigned hart)
{
    return 0x9000 + 8 * hart;
}

struct Change {
    unsigned hart;
    uint32_t bit;
    bool level;
    bool operator==(const Change& other) const
    {
        return hart == other.hart && bit == other.bit && level == other.level;
    }
};

std::ostream& operator<<(std::ostream& out, const Change& change)
{
    return out << "{hart " << change.hart << ", bit 0x" << std::hex << change.bit << std::dec << ", " << change.level
               << "}";
}

class InterruptControllerTest : public ::testing::Test {
protected:
    InterruptControllerTest()
    {
        irq.setOutputChange([this](unsigned hart, uint32_t bit, bool level) { changes.push_back({hart, bit, level}); });
    }

    uint32_t rd(uint32_t offset, uint64_t mtime = 0)
    {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(irq.read(offset, 4, value, mtime)) << std::hex << offset;
        return value;
    }
    void wr(uint32_t offset, uint32_t value, uint64_t mtime = 0)
    {
        EXPECT_TRUE(irq.write(offset, 4, value, mtime)) << std::hex << offset;
    }
    // Source s routed to a hart at a priority.
    void route(unsigned source, unsigned hart, uint32_t level)
    {
        wr(priority(source), level);
        wr(enable(hart, source / 32), rd(enable(hart, source / 32)) | 1u << (source % 32));
    }
    void assertSource(unsigned source, bool asserted = true) { irq.setLine(source - 1, asserted); }
    bool pendingBit(unsigned source) { return (rd(pending(source / 32)) >> (source % 32) & 1) != 0; }

    InterruptController irq;
    std::vector<Change> changes;
};

TEST_F(InterruptControllerTest, ResetValues)
{
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {priority(1), 0},   {priority(224), 0},     {pending(0), 0},    {enable(0, 0), 0},      {enable(3, 7), 0},
        {threshold(0), 0},  {threshold(3), 0},      {claim(0), 0},      {msip(0), 0},           {msip(3), 0},
        {mtimecmp(0), ~0u}, {mtimecmp(0) + 4, ~0u}, {mtimecmp(3), ~0u}, {mtimecmp(3) + 4, ~0u},
    };
    auto check = [&](const char* when) {
        for (const Case& c : cases)
            EXPECT_EQ(rd(c.offset), c.value) << when << " offset 0x" << std::hex << c.offset;
        for (unsigned h = 0; h < InterruptController::kHarts; ++h)
            for (uint32_t bit : {kSoftware, kTimer, kExternal})
                EXPECT_FALSE(irq.output(h, bit)) << when << " hart " << h << " bit " << bit;
    };
    check("new");

    // Change everything, then reset.
    for (uint32_t offset : {priority(1), priority(224), threshold(0), threshold(3), msip(0), msip(3), mtimecmp(0),
                            mtimecmp(0) + 4, mtimecmp(3), mtimecmp(3) + 4})
        wr(offset, 0xFFFFFFF1);
    for (unsigned h = 0; h < InterruptController::kHarts; ++h)
        for (unsigned w = 0; w < 8; ++w)
            wr(enable(h, w), ~0u);
    irq.reset();
    check("after reset");
    EXPECT_EQ(irq.nextTimerDeadline(), UINT64_MAX);
}

TEST_F(InterruptControllerTest, RegisterReadsAndWrites)
{
    struct Case {
        uint32_t offset;
        uint32_t written;
        uint32_t read;
    };
    const Case cases[] = {
        {priority(0), 7, 0},                       // source 0: none
        {priority(1), 0xFFFFFFFF, 7},              // three bits
        {priority(100), 5, 5},                     //
        {priority(224), 3, 3},                     // the last source
        {priority(225), 7, 0},                     // past the last source
        {0x0FFC, 7, 0},                            //
        {pending(0), ~0u, 0},                      // read-only
        {pending(7), ~0u, 0},                      //
        {0x1020, ~0u, 0},                          // past the pending words
        {enable(0, 0), ~0u, 0xFFFFFFFE},           // no bit for source 0
        {enable(0, 3), 0x80000001, 0x80000001},    //
        {enable(1, 6), ~0u, ~0u},                  //
        {enable(2, 7), ~0u, 1},                    // only source 224 in the last word
        {enable(3, 1), 0x12345678, 0x12345678},    //
        {enable(0, 8), ~0u, 0},                    // past the words of a hart
        {enable(0, 31), ~0u, 0},                   //
        {0x2200, ~0u, 0},                          // no fifth hart
        {threshold(0), 0xF, 7},                    // three bits
        {threshold(3), 2, 2},                      //
        {threshold(0) + 8, 5, 0},                  // past claim/complete
        {threshold(1) + 0xFFC, 5, 0},              //
        {msip(0), 0xFFFFFFFF, 1},                  // bit 0 only
        {msip(3), 3, 1},                           //
        {msip(2), 2, 0},                           //
        {0x8010, 1, 0},                            // no fifth hart
        {mtimecmp(0), 0x12345678, 0x12345678},     //
        {mtimecmp(0) + 4, 0x9ABCDEF0, 0x9ABCDEF0}, //
        {mtimecmp(3) + 4, 0, 0},                   //
        {0x9020, 5, 0},                            // no fifth hart
        {0x9FF0, 5, 0},                            //
        {0xA000, 5, 0},                            //
        {0xFFFC, ~0u, 0},                          // the last word of the block
    };
    for (const Case& c : cases) {
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.read) << "offset 0x" << std::hex << c.offset;
        uint32_t peeked = 0xDEADBEEF;
        EXPECT_TRUE(irq.peek(c.offset, 4, peeked, 0));
        EXPECT_EQ(peeked, c.read) << "peek at 0x" << std::hex << c.offset;
    }
    // The halves of a compare are separate.
    EXPECT_EQ(rd(mtimecmp(0)), 0x12345678u);
    EXPECT_EQ(rd(mtimecmp(3)), 0xFFFFFFFFu);
}

TEST_F(InterruptControllerTest, MtimeIsTheCallersValueAndReadOnly)
{
    const uint64_t mtime = 0x0000000123456789ull;
    EXPECT_EQ(rd(0x9FF8, mtime), 0x23456789u);
    EXPECT_EQ(rd(0x9FFC, mtime), 0x1u);
    wr(0x9FF8, 0, mtime);
    wr(0x9FFC, 0, mtime);
    EXPECT_EQ(rd(0x9FF8, mtime + 1), 0x2345678Au);
    EXPECT_EQ(rd(0x9FFC, ~0ull), 0xFFFFFFFFu);
}

TEST_F(InterruptControllerTest, BadSizesAndAlignmentsFail)
{
    struct Case {
        uint32_t offset;
        unsigned size;
    };
    const Case cases[] = {
        {msip(0), 1},     {msip(0), 2}, {msip(0), 8},    {msip(0), 0},  {msip(0) + 1, 4},  {msip(0) + 2, 4},
        {msip(0) + 3, 1}, {0x10000, 4}, {0xFFFFFFFC, 4}, {claim(0), 2}, {claim(0) + 2, 4},
    };
    route(5, 0, 1);
    assertSource(5);
    changes.clear();
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_FALSE(irq.read(c.offset, c.size, value, 0)) << std::hex << c.offset << " size " << c.size;
        EXPECT_FALSE(irq.peek(c.offset, c.size, value, 0)) << std::hex << c.offset << " size " << c.size;
        EXPECT_FALSE(irq.write(c.offset, c.size, 1, 0)) << std::hex << c.offset << " size " << c.size;
    }
    // Nothing happened: no software interrupt, the source is still unclaimed.
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(rd(msip(0)), 0u);
    EXPECT_TRUE(pendingBit(5));
}

TEST_F(InterruptControllerTest, PendingFollowsTheLineUntilClaimed)
{
    assertSource(1);
    assertSource(224);
    assertSource(33);
    EXPECT_EQ(rd(pending(0)), 0x2u);
    EXPECT_EQ(rd(pending(1)), 0x2u);
    EXPECT_EQ(rd(pending(7)), 0x1u);
    assertSource(33, false);
    EXPECT_EQ(rd(pending(1)), 0u);
    // Lines past the last are ignored.
    irq.setLine(224, true);
    irq.setLine(~0u, true);
    for (unsigned w = 0; w < 8; ++w)
        EXPECT_EQ(rd(pending(w)), w == 0 ? 2u : w == 7 ? 1u : 0u) << w;
    EXPECT_TRUE(changes.empty()); // nothing enabled
}

TEST_F(InterruptControllerTest, ClaimTakesTheHighestPriorityThenTheLowestId)
{
    route(40, 0, 3);
    route(7, 0, 5);
    route(9, 0, 5);
    route(200, 0, 6);
    route(3, 0, 1);
    for (unsigned s : {40, 7, 9, 200, 3})
        assertSource(s);
    // Each claim clears its pending bit; the line stays asserted.
    for (unsigned expected : {200, 7, 9, 40, 3}) {
        EXPECT_TRUE(pendingBit(expected));
        EXPECT_EQ(rd(claim(0)), expected);
        EXPECT_FALSE(pendingBit(expected));
    }
    EXPECT_EQ(rd(claim(0)), 0u);
    EXPECT_FALSE(irq.output(0, kExternal));
}

TEST_F(InterruptControllerTest, ThresholdMasksPrioritiesAtOrBelowIt)
{
    route(10, 1, 3);
    route(11, 1, 4);
    assertSource(10);
    assertSource(11);
    wr(threshold(1), 4);
    EXPECT_FALSE(irq.output(1, kExternal));
    EXPECT_EQ(rd(claim(1)), 0u);
    wr(threshold(1), 3);
    EXPECT_TRUE(irq.output(1, kExternal));
    EXPECT_EQ(rd(claim(1)), 11u);
    EXPECT_FALSE(irq.output(1, kExternal)); // 10 is at the threshold
    EXPECT_EQ(rd(claim(1)), 0u);
    wr(threshold(1), 2);
    EXPECT_TRUE(irq.output(1, kExternal));
    EXPECT_EQ(rd(claim(1)), 10u);
}

TEST_F(InterruptControllerTest, PriorityZeroNeverInterrupts)
{
    route(12, 0, 0);
    wr(enable(0, 0), 1u << 12);
    assertSource(12);
    EXPECT_TRUE(pendingBit(12));
    EXPECT_FALSE(irq.output(0, kExternal));
    EXPECT_EQ(rd(claim(0)), 0u);
    wr(priority(12), 1);
    EXPECT_TRUE(irq.output(0, kExternal));
    wr(priority(12), 0);
    EXPECT_FALSE(irq.output(0, kExternal));
}

TEST_F(InterruptControllerTest, CompleteRependsAStillAssertedLine)
{
    route(20, 0, 2);
    assertSource(20);
    EXPECT_EQ(rd(claim(0)), 20u);
    EXPECT_FALSE(irq.output(0, kExternal));
    wr(claim(0), 20);
    EXPECT_TRUE(pendingBit(20));
    EXPECT_TRUE(irq.output(0, kExternal));

    // Dropped before completion: not pending after it.
    EXPECT_EQ(rd(claim(0)), 20u);
    assertSource(20, false);
    wr(claim(0), 20);
    EXPECT_FALSE(pendingBit(20));
    EXPECT_FALSE(irq.output(0, kExternal));

    // Asserted again while claimed: pending only once completed.
    assertSource(20);
    EXPECT_EQ(rd(claim(0)), 20u);
    assertSource(20, false);
    assertSource(20);
    EXPECT_FALSE(pendingBit(20));
    EXPECT_FALSE(irq.output(0, kExternal));
    wr(claim(0), 20);
    EXPECT_TRUE(pendingBit(20));
    EXPECT_TRUE(irq.output(0, kExternal));
}

TEST_F(InterruptControllerTest, CompleteOfAnUnclaimedSourceIsIgnored)
{
    route(20, 0, 2);
    route(21, 0, 2);
    assertSource(20);
    assertSource(21);
    EXPECT_EQ(rd(claim(0)), 20u);
    // 21 was never claimed; 0, 225 and beyond name no source.
    for (uint32_t source : {21u, 0u, 225u, 0xFFFFFFFFu, 20u + 256u})
        wr(claim(0), source);
    EXPECT_FALSE(pendingBit(20));
    EXPECT_TRUE(pendingBit(21));
    EXPECT_EQ(rd(claim(0)), 21u);
    EXPECT_EQ(rd(claim(0)), 0u);
    // A second completion of the same claim does nothing more.
    wr(claim(0), 20);
    EXPECT_EQ(rd(claim(0)), 20u);
    wr(claim(0), 20);
    wr(claim(0), 20);
    EXPECT_EQ(rd(claim(0)), 20u);
    EXPECT_EQ(rd(claim(0)), 0u);
}

TEST_F(InterruptControllerTest, PeekShowsTheClaimWithoutClaiming)
{
    route(30, 2, 4);
    assertSource(30);
    uint32_t value = 0;
    ASSERT_TRUE(irq.peek(claim(2), 4, value, 0));
    EXPECT_EQ(value, 30u);
    EXPECT_TRUE(pendingBit(30));
    EXPECT_TRUE(irq.output(2, kExternal));
    EXPECT_EQ(rd(claim(2)), 30u);
}

TEST_F(InterruptControllerTest, EnablesArePerHart)
{
    route(50, 0, 1);
    route(50, 2, 1);
    route(51, 3, 1);
    assertSource(50);
    EXPECT_TRUE(irq.output(0, kExternal));
    EXPECT_FALSE(irq.output(1, kExternal));
    EXPECT_TRUE(irq.output(2, kExternal));
    EXPECT_FALSE(irq.output(3, kExternal));
    // A hart that does not enable the source claims nothing.
    EXPECT_EQ(rd(claim(1)), 0u);
    EXPECT_EQ(rd(claim(3)), 0u);
    // The first claim wins; both harts' outputs fall with it.
    EXPECT_EQ(rd(claim(2)), 50u);
    EXPECT_EQ(rd(claim(0)), 0u);
    EXPECT_FALSE(irq.output(0, kExternal));
    EXPECT_FALSE(irq.output(2, kExternal));
    // Completion makes it pending for both again.
    wr(claim(2), 50);
    EXPECT_TRUE(irq.output(0, kExternal));
    EXPECT_TRUE(irq.output(2, kExternal));
    // Disabling for one hart leaves the other.
    wr(enable(0, 1), 0);
    EXPECT_FALSE(irq.output(0, kExternal));
    EXPECT_TRUE(irq.output(2, kExternal));
}

TEST_F(InterruptControllerTest, OutputChangesAreNotifiedOnceEach)
{
    route(5, 1, 2);
    route(6, 1, 2);
    EXPECT_TRUE(changes.empty());

    assertSource(5);
    assertSource(5); // same level
    assertSource(6); // already raised
    wr(priority(6), 3);
    wr(enable(1, 0), (1u << 5) | (1u << 6)); // unchanged
    wr(threshold(1), 1);                     // still below both
    EXPECT_EQ(changes, (std::vector<Change>{{1, kExternal, true}}));

    changes.clear();
    EXPECT_EQ(rd(claim(1)), 6u); // 5 still pending
    wr(threshold(1), 2);         // 5 masked
    wr(threshold(1), 3);
    wr(threshold(1), 1); // 5 visible again
    EXPECT_EQ(rd(claim(1)), 5u);
    wr(claim(1), 6); // line 6 asserted: pending again
    EXPECT_EQ(changes, (std::vector<Change>{
                           {1, kExternal, false}, {1, kExternal, true}, {1, kExternal, false}, {1, kExternal, true}}));

    changes.clear();
    wr(msip(3), 1);
    wr(msip(3), 1);
    wr(msip(3), 3);
    wr(msip(3), 2); // bit 0 clear
    wr(msip(3), 0);
    EXPECT_EQ(changes, (std::vector<Change>{{3, kSoftware, true}, {3, kSoftware, false}}));

    changes.clear();
    wr(mtimecmp(2) + 4, 0, 50); // compare 0xFFFFFFFF: still above 50
    wr(mtimecmp(2), 100, 50);
    irq.updateTime(99);
    irq.updateTime(100);
    irq.updateTime(150);
    wr(mtimecmp(2), 120, 150);
    wr(mtimecmp(2), 200, 150);
    irq.updateTime(160);
    EXPECT_EQ(changes, (std::vector<Change>{{2, kTimer, true}, {2, kTimer, false}}));

    changes.clear();
    irq.reset();
    EXPECT_EQ(changes, (std::vector<Change>{{1, kExternal, false}}));
    changes.clear();
    irq.reset();
    EXPECT_TRUE(changes.empty());
}

TEST_F(InterruptControllerTest, ResetKeepsLineLevelsAndEndsClaims)
{
    route(8, 0, 1);
    route(9, 0, 1);
    assertSource(8);
    assertSource(9);
    EXPECT_EQ(rd(claim(0)), 8u);
    wr(msip(1), 1);
    irq.reset();
    EXPECT_TRUE(pendingBit(8));
    EXPECT_TRUE(pendingBit(9));
    EXPECT_FALSE(irq.output(1, kSoftware));
    EXPECT_FALSE(irq.output(0, kExternal));
    route(8, 0, 1);
    EXPECT_TRUE(irq.output(0, kExternal));
    EXPECT_EQ(rd(claim(0)), 8u);
}

TEST_F(InterruptControllerTest, TimerCompareAcrossTheWordBoundary)
{
    // Compare 0x1_00000000, written low half first: 0xFFFFFFFF_00000000 in between.
    const uint64_t before = 0xFFFFFFFFull;
    wr(mtimecmp(1), 0, before);
    EXPECT_FALSE(irq.output(1, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), 0xFFFFFFFF00000000ull);
    wr(mtimecmp(1) + 4, 1, before);
    EXPECT_FALSE(irq.output(1, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), 0x100000000ull);
    irq.updateTime(0x100000000ull);
    EXPECT_TRUE(irq.output(1, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), UINT64_MAX);
    irq.updateTime(0x1FFFFFFFFull);
    EXPECT_TRUE(irq.output(1, kTimer));

    // A write re-evaluates with the time passed in: the high half alone moves it past mtime.
    wr(mtimecmp(1) + 4, 2, 0x1FFFFFFFFull);
    EXPECT_FALSE(irq.output(1, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), 0x200000000ull);
    // And the low half alone brings it back below.
    wr(mtimecmp(1) + 4, 1, 0x1FFFFFFFFull);
    EXPECT_TRUE(irq.output(1, kTimer));
    wr(mtimecmp(1), 0xFFFFFFFF, 0x1FFFFFFFEull);
    EXPECT_FALSE(irq.output(1, kTimer));
    EXPECT_EQ(rd(mtimecmp(1)), 0xFFFFFFFFu);
    EXPECT_EQ(rd(mtimecmp(1) + 4), 1u);
    // Reaching the compare exactly raises it.
    irq.updateTime(0x1FFFFFFFFull);
    EXPECT_TRUE(irq.output(1, kTimer));
    // Other harts never saw their timers.
    for (unsigned h : {0u, 2u, 3u})
        EXPECT_FALSE(irq.output(h, kTimer)) << h;
}

TEST_F(InterruptControllerTest, NextDeadlineIsTheEarliestRiseStillAhead)
{
    EXPECT_EQ(irq.nextTimerDeadline(), UINT64_MAX);
    wr(mtimecmp(1) + 4, 0);
    wr(mtimecmp(1), 500);
    wr(mtimecmp(2) + 4, 0);
    wr(mtimecmp(2), 300);
    EXPECT_EQ(irq.nextTimerDeadline(), 300u);
    irq.updateTime(299);
    EXPECT_EQ(irq.nextTimerDeadline(), 300u);
    irq.updateTime(300);
    EXPECT_TRUE(irq.output(2, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), 500u);
    irq.updateTime(1000);
    EXPECT_EQ(irq.nextTimerDeadline(), UINT64_MAX);
    // A compare moved ahead of mtime lowers the output and is the next deadline.
    wr(mtimecmp(2), 2000, 1000);
    EXPECT_EQ(irq.nextTimerDeadline(), 2000u);
    // Moving time back (a reset of the counter) lowers outputs again.
    irq.updateTime(0);
    EXPECT_FALSE(irq.output(1, kTimer));
    EXPECT_EQ(irq.nextTimerDeadline(), 500u);
}

TEST_F(InterruptControllerTest, WorksWithoutACallback)
{
    InterruptController quiet;
    quiet.setOutputChange(nullptr);
    uint32_t value = 0;
    EXPECT_TRUE(quiet.write(msip(0), 4, 1, 0));
    EXPECT_TRUE(quiet.output(0, kSoftware));
    EXPECT_FALSE(quiet.output(4, kSoftware));
    EXPECT_TRUE(quiet.read(msip(0), 4, value, 0));
    EXPECT_EQ(value, 1u);
}

} // namespace
