/*
 * Exercises a vector of pointers with N inline entries, and the helpers that intersect address
 * ranges or build them from a base and size. The vector tests store addresses from a shared array
 * and compare slots as indexes, so both order and emptied slots show. Removal is checked outside a
 * walk, where the gap closes at once, and inside one, where remaining entries keep their slots
 * until the outermost walk ends.
 */
#include "bus/InlineVector.h"
#include "bus/Range.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the addresses matter: an index is the entry's pointer minus the array start, and the int
// values are never read.
int items[10];

// The slots in order, as indexes into items (-1 for an emptied slot).
template <size_t N>
std::vector<int> slots(const pv::InlineVector<int, N>& v)
{
    std::vector<int> out;
    for (size_t i = 0; i < v.size(); ++i)
        out.push_back(v[i] == nullptr ? -1 : int(v[i] - items));
    return out;
}

template <size_t N>
void fill(pv::InlineVector<int, N>& v, int count)
{
    for (int i = 0; i < count; ++i)
        v.pushBack(&items[i]);
}

using Slots = std::vector<int>;

TEST(InlineVector, EntriesSpillIntoTheArrayInOrder)
{
    pv::InlineVector<int, 2> v;
    fill(v, 5);
    EXPECT_EQ(slots(v), (Slots{0, 1, 2, 3, 4}));
    v.popBack();
    v.popBack();
    v.popBack();
    EXPECT_EQ(slots(v), (Slots{0, 1}));
    v.pushBack(&items[7]);
    EXPECT_EQ(slots(v), (Slots{0, 1, 7}));
    EXPECT_EQ(v.back(), &items[7]);
}

TEST(InlineVector, RemovalOutsideAWalkMovesTheLastEntryIn)
{
    pv::InlineVector<int, 2> v;
    fill(v, 5);
    // Entry 4, the last, takes slot 1 while the others stay put, so removal does not preserve
    // order.
    EXPECT_TRUE(v.remove(&items[1]));
    EXPECT_EQ(slots(v), (Slots{0, 4, 2, 3}));
    EXPECT_FALSE(v.remove(&items[9]));
    EXPECT_FALSE(v.remove(nullptr));
    v.eraseAt(3);
    EXPECT_EQ(slots(v), (Slots{0, 4, 2}));
    EXPECT_EQ(v.liveCount(), 3u);
}

TEST(InlineVector, RemovalDuringAWalkEmptiesTheSlotAndTheOutermostEndCompacts)
{
    pv::InlineVector<int, 2> v;
    fill(v, 5);
    std::vector<int> seen;
    size_t i = v.beginWalk();
    seen.push_back(int(v[i] - items));
    v.remove(&items[1]);
    v.remove(&items[3]);
    EXPECT_EQ(slots(v), (Slots{0, -1, 2, -1, 4}));
    EXPECT_EQ(v.liveCount(), 3u);

    // A nested walk skips the holes and its end does not compact.
    std::vector<int> nested;
    for (size_t j = v.beginWalk(); j < v.size(); j = v.next(j))
        nested.push_back(int(v[j] - items));
    v.endWalk();
    EXPECT_EQ(nested, (std::vector<int>{0, 2, 4}));
    EXPECT_EQ(slots(v), (Slots{0, -1, 2, -1, 4}));

    // The outer walk resumes from slot 0 with its index still valid, because the nested endWalk
    // moved nothing.
    for (i = v.next(i); i < v.size(); i = v.next(i))
        seen.push_back(int(v[i] - items));
    v.endWalk();
    EXPECT_EQ(seen, (std::vector<int>{0, 2, 4}));
    // Entry 4 fills the first hole, slot 1, and the hole left at the end is dropped.
    EXPECT_EQ(slots(v), (Slots{0, 4, 2}));
}

TEST(InlineVector, RemovingTheLastEntryDuringAWalkPopsTrailingHoles)
{
    pv::InlineVector<int, 4> v;
    fill(v, 4);
    v.beginWalk();
    v.remove(&items[2]);
    EXPECT_EQ(slots(v), (Slots{0, 1, -1, 3}));
    // Slot 3 goes, which leaves the hole in slot 2 last, so it goes too and the size falls to 2
    // with the walk still open.
    v.remove(&items[3]);
    EXPECT_EQ(slots(v), (Slots{0, 1}));
    EXPECT_FALSE(v.backIsEmpty());
    v.endWalk();
    EXPECT_EQ(slots(v), (Slots{0, 1}));
}

TEST(InlineVector, ForEachToleratesRemovalOfOthersAndItself)
{
    pv::InlineVector<int, 2> v;
    fill(v, 6);
    std::vector<int> seen;
    v.forEach([&](int* entry) {
        const int index = int(entry - items);
        seen.push_back(index);
        if (index == 0)
            v.remove(&items[4]); // a later entry: never visited
        if (index == 2)
            v.remove(entry); // itself
        if (index == 3)
            v.pushBack(&items[9]); // appended during the walk: visited
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 5, 9}));
    // Before compaction the slots are 0, 1, hole, 3, hole, 5, 9; then 9 fills slot 2 and 5 fills
    // slot 4.
    EXPECT_EQ(slots(v), (Slots{0, 1, 9, 3, 5}));
    EXPECT_FALSE(v.walking());
}

TEST(InlineVector, BackwardWalkAndPopBackLive)
{
    pv::InlineVector<int, 2> v;
    fill(v, 4);
    std::vector<int> seen;
    for (size_t i = v.beginBackwardWalk(); i != v.npos; i = v.previous(i)) {
        seen.push_back(int(v[i] - items));
        if (i == 2)
            v.remove(&items[1]);
    }
    v.endWalk();
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 0}));

    v.beginWalk();
    v.remove(&items[3]);
    // The null entry makes the last slot empty, so popBackLive has to pass over it to return entry
    // 2.
    v.pushBack(nullptr);
    EXPECT_EQ(v.popBackLive(), &items[2]);
    v.endWalk();
    EXPECT_EQ(v.popBackLive(), &items[0]);
    EXPECT_EQ(v.popBackLive(), nullptr);
    EXPECT_TRUE(v.empty());
}

TEST(Ranges, IntersectionAndBaseSize)
{
    using pv::range;
    struct Meet {
        range a, b, expected;
    };
    // Both bounds are inclusive, so ranges sharing only 0x1000 meet in one address. The empty
    // result is exactly {1, 0}, even for an inverted input such as {5, 2}.
    const Meet meets[] = {
        {{0x0, 0xFFF}, {0x1000, 0x1FFF}, {1, 0}},
        {{0x0, 0x1000}, {0x1000, 0x1FFF}, {0x1000, 0x1000}},
        {{0x800, 0x17FF}, {0x1000, 0x1FFF}, {0x1000, 0x17FF}},
        {{0x0, pv::kAddressMax}, {0x10, 0x20}, {0x10, 0x20}},
        {{1, 0}, {0x0, pv::kAddressMax}, {1, 0}},
        {{5, 2}, {0, 10}, {1, 0}},
    };
    for (const Meet& m : meets) {
        EXPECT_EQ(pv::intersectRanges(m.a, m.b), m.expected);
        EXPECT_EQ(pv::intersectRanges(m.b, m.a), m.expected);
    }
    struct Span {
        uint64_t base, size;
        range expected;
    };
    // The end is base + size - 1. From 0xFFFFFFFFFFFFF000, size 0x1000 ends on the top address,
    // while 0x2000 would wrap and gives the empty range, as does size 0.
    const Span spans[] = {
        {0x1000, 0x1000, {0x1000, 0x1FFF}},
        {0xFFFFFFFFFFFFF000, 0x2000, {1, 0}},
        {0xFFFFFFFFFFFFF000, 0x1000, {0xFFFFFFFFFFFFF000, pv::kAddressMax}},
        {0x1000, 0, {1, 0}},
        {0, pv::kAddressMax, {0, pv::kAddressMax - 1}},
    };
    for (const Span& s : spans)
        EXPECT_EQ(pv::rangeFromBaseAndSize(s.base, s.size), s.expected) << std::hex << s.base << " " << s.size;
}

} // namespace
