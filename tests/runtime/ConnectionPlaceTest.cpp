#include "runtime/platform/ConnectionPlace.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using kl::platform::ConnectionPlace;
using kl::platform::DisplacementChoice;
using Clock = ConnectionPlace::Clock;
using std::chrono::milliseconds;

// A connection that came `cameAgo` before the choice and, when `usefulAgo` is not negative, last sent
// something useful that long before it.
struct Held {
    int cameAgo;
    int usefulAgo;
};

// Which of the connections gives way (-1: none), with the grace of 3 s.
int chosen(const std::vector<Held>& held)
{
    const Clock::time_point now = Clock::now();
    std::deque<ConnectionPlace> places;
    for (const Held& each : held) {
        places.emplace_back(now - milliseconds(each.cameAgo));
        if (each.usefulAgo >= 0)
            places.back().markUseful(now - milliseconds(each.usefulAgo));
    }
    DisplacementChoice choice(now, milliseconds(3000));
    int found = -1;
    for (size_t i = 0; i < places.size(); ++i)
        if (choice.offer(places[i]))
            found = static_cast<int>(i);
    EXPECT_EQ(choice.found(), found >= 0);
    return found;
}

TEST(DisplacementChoice, TheOldestSilenceOutsideTheGraceGivesWay)
{
    struct Case {
        const char* what;
        std::vector<Held> held;
        int expected;
    };
    const Case cases[] = {
        {"nothing offered", {}, -1},
        {"every connection within its grace", {{100, -1}, {2900, -1}, {0, -1}}, -1},
        {"a useful message does not end the grace", {{2000, 1900}, {2999, -1}}, -1},
        {"only the one past its grace", {{100, -1}, {5000, -1}, {2999, -1}}, 1},
        {"the one silent for longest, in any order", {{4000, -1}, {9000, -1}, {6000, -1}}, 1},
        {"a useful message counts, stray bytes do not", {{9000, 100}, {4000, -1}, {8000, 7000}}, 2},
        {"the same silence: the one that came first", {{6000, 5000}, {5000, -1}}, 0},
        {"a useful one goes when nothing else may", {{9000, 10}, {1000, -1}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen(c.held), c.expected) << c.what;
}

TEST(DisplacementChoice, TheGraceIsAFewSecondsAfterTheConnectionCame)
{
    const Clock::time_point now = Clock::now();
    const ConnectionPlace fresh(now - DisplacementChoice::kGrace + milliseconds(50));
    const ConnectionPlace aged(now - DisplacementChoice::kGrace - milliseconds(50));
    EXPECT_GE(DisplacementChoice::kGrace, milliseconds(2500));
    EXPECT_LE(DisplacementChoice::kGrace, milliseconds(10000));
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
    const Clock::time_point later = came + milliseconds(1000);
    place.markUseful(later);
    EXPECT_EQ(place.lastUseful(), later);
    EXPECT_EQ(place.came(), came);
}

} // namespace
