/*
 * Drives a monitor that counts how many of its watches find their flag at the expected value and
 * is itself true while that count is above zero. Table cases set or destroy flags step by step and
 * compare the monitor's value, its match count and the notices logged so far. Notices come only
 * when the count leaves or reaches zero. The remaining tests cover copies, removal of watches and
 * monitors that watch other monitors.
 */
#include "trace/ActivationFlagMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Notes the monitor's notices as "+", "-" and "x".
class Notices : public ActivationFlagObserver {
public:
    void flagChanged(bool value) override { log += value ? "+" : "-"; }
    void flagDestroyed() override { log += "x"; }
    std::string log;
};

struct Watch {
    // Index into MonitorCase::initial, as in Step.
    int flag;
    bool expected;
};

// One step: flag `flag` set to `value` (or destroyed when `destroy`), then the monitor's value and
// its notices so far.
struct Step {
    int flag;
    // Ignored when destroy is set.
    bool value;
    bool destroy;
    bool monitor;
    uint64_t matches;
    const char* notices;
};

struct MonitorCase {
    const char* name;
    std::vector<bool> initial;
    std::vector<Watch> watches;
    bool startValue;
    std::vector<Step> steps;
};

// A flag watched twice with opposite expectations gives one match at either value, so changing it
// causes no notice; only its destruction takes the count from 1 to 0.
const MonitorCase kCases[] = {
    {"two flags expected true",
     {false, false},
     {{0, true}, {1, true}},
     false,
     {{0, true, false, true, 1, "+"},
      {1, true, false, true, 2, "+"},
      {0, false, false, true, 1, "+"},
      {1, false, false, false, 0, "+-"}}},
    {"expected false while false", {false}, {{0, false}}, true, {{0, true, false, false, 0, "-"}}},
    {"destroying the only matching flag",
     {true, false},
     {{0, true}, {1, true}},
     true,
     {{0, false, true, false, 0, "-"}, {1, true, false, true, 1, "-+"}}},
    {"destroying a flag that does not match",
     {true, false},
     {{0, true}, {1, true}},
     true,
     {{1, false, true, true, 1, ""}, {0, false, false, false, 0, "-"}}},
    {"one flag watched twice",
     {false},
     {{0, true}, {0, false}},
     true,
     {{0, true, false, true, 1, ""}, {0, false, true, false, 0, "-"}}},
};

class ActivationFlagMonitorCases : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(ActivationFlagMonitorCases, FollowsItsFlags)
{
    const MonitorCase& c = GetParam();
    // Separate allocations let a step destroy one flag while the other indices stay valid. Being
    // declared before the monitor, the remaining flags also outlive it.
    std::vector<std::unique_ptr<ActivationFlag>> flags;
    for (bool value : c.initial)
        flags.push_back(std::make_unique<ActivationFlag>(value));
    ActivationFlagMonitor monitor;
    for (const Watch& w : c.watches)
        ASSERT_NE(monitor.watch(flags[w.flag].get(), w.expected), nullptr);
    EXPECT_EQ(bool(monitor), c.startValue);
    Notices notices;
    monitor.observers().append(&notices);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        if (s.destroy)
            flags[s.flag].reset();
        else
            flags[s.flag]->set(s.value);
        EXPECT_EQ(bool(monitor), s.monitor) << "step " << i;
        EXPECT_EQ(monitor.matchCount(), s.matches) << "step " << i;
        EXPECT_EQ(notices.log, s.notices) << "step " << i;
    }
    // The observer is destroyed before the monitor, so it has to leave the list first.
    monitor.observers().remove(&notices);
}

INSTANTIATE_TEST_SUITE_P(Table, ActivationFlagMonitorCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MonitorCase>& info) {
                             std::string name = info.param.name;
                             // GoogleTest does not accept spaces in test names, so "two flags
                             // expected true" becomes "two_flags_expected_true".
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ActivationFlagMonitorTest, WatchingUnwatchingAndCopying)
{
    ActivationFlag a(false);
    ActivationFlag b(true);
    ActivationFlagMonitor monitor(&a, true);
    EXPECT_FALSE(monitor);
    EXPECT_EQ(monitor.watch(nullptr, true), nullptr);
    ActivationFlagMonitor::MonitorEntry* entry = monitor.watch(&b, true);
    EXPECT_TRUE(monitor);

    ActivationFlagMonitor copy(monitor);
    EXPECT_TRUE(copy);
    // The copy has its own watches on both flags: with b false and a true, one of its two matches.
    b.set(false);
    a.set(true);
    EXPECT_TRUE(copy);
    EXPECT_EQ(copy.matchCount(), 1u);

    monitor.unwatch(&a);
    EXPECT_FALSE(monitor);
    monitor.unwatch(nullptr);
    b.set(true);
    EXPECT_TRUE(monitor);
    // b is true and its entry is the last one left, so removing it turns the monitor false.
    monitor.removeEntry(entry);
    EXPECT_FALSE(monitor);
    EXPECT_EQ(b.observers().size(), 1u); // only the copy's entry is left

    ActivationFlagMonitor assigned(&b, false);
    assigned = copy;
    // Assignment replaces the watch that expected b to be false with the two watches of the copy.
    // Both flags are true now, so both match.
    EXPECT_EQ(assigned.matchCount(), 2u);
    assigned.clear();
    EXPECT_FALSE(assigned);
    EXPECT_EQ(a.observers().size(), 1u);
    EXPECT_EQ(b.observers().size(), 1u);
}

TEST(ActivationFlagMonitorTest, AMonitorOfMonitorsFollowsTheLeavesAndTheirEnd)
{
    ActivationFlag leaf(false);
    auto inner = std::make_unique<ActivationFlagMonitor>(&leaf, true);
    // A monitor is a flag too, so another monitor can watch it.
    ActivationFlagMonitor outer(inner.get(), true);
    EXPECT_FALSE(outer);
    leaf.set(true);
    EXPECT_TRUE(outer);
    // The destruction must both withdraw the match from the outer monitor and take the inner one's
    // observer off the leaf.
    inner.reset();
    EXPECT_FALSE(outer);
    EXPECT_EQ(outer.matchCount(), 0u);
    EXPECT_EQ(leaf.observers().size(), 0u);
}

} // namespace
