/*
 * Builds connection records of chosen ages, offers them one after another to a DisplacementChoice
 * and compares the record that ends up chosen with the expected index. Times are counted backwards
 * from one clock reading, so the cases can stand for seconds or minutes of silence without
 * sleeping. The helper `chosen` turns a table row into records and replays the offers. The last
 * test looks at a single record's own bookkeeping, on which the choice rests.
 */
#include "runtime/platform/ConnectionPlace.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using kl::platform::ConnectionPlace;
using kl::platform::DisplacementChoice;
using kl::platform::Yielding;
using Clock = ConnectionPlace::Clock;
using std::chrono::milliseconds;

// A connection that came `cameAgo` before the choice and, when `usefulAgo` is not negative, last sent
// something useful that long before it.
struct Held {
    int cameAgo;
    int usefulAgo;
};

// Which of the connections gives way (-1: none), with the grace of 3 s.
int chosen(const std::vector<Held>& held, Yielding which = Yielding::Any)
{
    const Clock::time_point now = Clock::now();
    // Appending to a deque builds each record in place and leaves the earlier ones where they are,
    // which a growing vector would not.
    std::deque<ConnectionPlace> places;
    for (const Held& each : held) {
        places.emplace_back(now - milliseconds(each.cameAgo));
        // A negative value leaves markUseful uncalled, so the record stays silent; 0 would count
        // as useful at this very instant.
        if (each.usefulAgo >= 0)
            places.back().markUseful(now - milliseconds(each.usefulAgo));
    }
    DisplacementChoice choice(now, which, milliseconds(3000));
    int found = -1;
    // offer answers true when the offered record takes the lead, so the last accepted index is the
    // result. With silent ones that came 100, 2900 and 0 ms ago, indices 0 and 1 are accepted and
    // 2 is refused, giving 1.
    for (size_t i = 0; i < places.size(); ++i)
        if (choice.offer(places[i]))
            found = static_cast<int>(i);
    EXPECT_EQ(choice.found(), found >= 0);
    if (found >= 0) {
        EXPECT_EQ(choice.silent(), held[static_cast<size_t>(found)].usefulAgo < 0);
    }
    return found;
}

TEST(DisplacementChoice, SilentConnectionsGiveWayFirstThenTheOldestSilencePastTheGrace)
{
    struct Case {
        const char* what;
        std::vector<Held> held;
        int expected;
    };
    // The 2999 and 3001 ms rows bracket the 3000 ms grace. The tie rows fix the order of
    // comparison: silence first, then time of coming, then order of offering.
    const Case cases[] = {
        {"nothing offered", {}, -1},
        {"a silent one gives way however young", {{0, -1}}, 0},
        {"of silent ones, the one that came first", {{100, -1}, {2900, -1}, {0, -1}}, 1},
        {"silent ones in a flood: the first of them", {{40, -1}, {30, -1}, {60, -1}, {50, -1}}, 2},
        {"silent before useful, whatever their ages", {{9000, 8000}, {10, -1}}, 1},
        {"a useful one keeps its place within the grace", {{2000, 1900}}, -1},
        {"the grace runs from the last useful message", {{9000, 2999}}, -1},
        {"past it the useful one goes", {{9000, 3001}}, 0},
        {"past the grace, the one silent for longest", {{9000, 4000}, {9000, 8000}, {5000, 3500}}, 1},
        {"the same silence: the one that came first", {{6000, 5000}, {7000, 5000}}, 1},
        {"the same coming: the first offered", {{5000, -1}, {5000, -1}}, 0},
        {"every useful one within its grace", {{9000, 100}, {4000, 2500}}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen(c.held), c.expected) << c.what;
}

TEST(DisplacementChoice, AChoiceOfSilentOnesLeavesEveryUsefulOne)
{
    EXPECT_EQ(chosen({{9000, 8000}, {10, -1}, {20, -1}}, Yielding::SilentOnly), 2);
    EXPECT_EQ(chosen({{9000, 8000}, {60000, 59000}}, Yielding::SilentOnly), -1);
    EXPECT_EQ(chosen({{9000, 8000}, {60000, 59000}}, Yielding::Any), 1);
}

TEST(DisplacementChoice, TheGraceIsAFewSecondsAfterTheLastUsefulMessage)
{
    const Clock::time_point now = Clock::now();
    EXPECT_GE(DisplacementChoice::kGrace, milliseconds(2500));
    EXPECT_LE(DisplacementChoice::kGrace, milliseconds(10000));
    ConnectionPlace fresh(now - DisplacementChoice::kGrace * 4);
    // Both records came four graces ago and differ only in their last useful message, 50 ms inside
    // or outside the grace, so a choice judging by time of coming would wrongly accept the fresh
    // one.
    fresh.markUseful(now - DisplacementChoice::kGrace + milliseconds(50));
    ConnectionPlace aged(now - DisplacementChoice::kGrace * 4);
    aged.markUseful(now - DisplacementChoice::kGrace - milliseconds(50));
    DisplacementChoice choice(now);
    EXPECT_FALSE(choice.offer(fresh));
    EXPECT_TRUE(choice.offer(aged));
}

TEST(ConnectionPlace, ARecordWithoutUsefulMessagesCountsFromItsComing)
{
    const Clock::time_point came = Clock::now() - milliseconds(1234);
    ConnectionPlace place(came);
    EXPECT_EQ(place.came(), came);
    EXPECT_EQ(place.lastUseful(), came);
    EXPECT_FALSE(place.useful());
    // A useful message moves lastUseful but must leave the time of coming alone, since that breaks
    // ties.
    const Clock::time_point later = came + milliseconds(1000);
    place.markUseful(later);
    EXPECT_TRUE(place.useful());
    EXPECT_EQ(place.lastUseful(), later);
    EXPECT_EQ(place.came(), came);
}

} // namespace
