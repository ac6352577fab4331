/*
 * Checks a name filter built from include and exclude glob patterns, and the global pointer in
 * which its objects register themselves. An empty name is hidden, a name that no pattern matches
 * is visible, and otherwise the matching pattern that was added last decides. The order of the add
 * calls is therefore part of a filter's meaning, and the tests add the same patterns in different
 * orders.
 */
#include "runtime/services/GlobalSystemAttributes.h"

#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

namespace {

class TestAttributes : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

TEST(GlobalSystemAttributesTest, WithoutPatternsOnlyTheEmptyNameIsHidden)
{
    TestAttributes filter;
    EXPECT_TRUE(filter.isVisible("a.b"));
    EXPECT_FALSE(filter.isVisible(""));
    filter.addInclude("");
    filter.addExclude("");
    EXPECT_TRUE(filter.isVisible("a.b"));
}

TEST(GlobalSystemAttributesTest, TheLastMatchingPatternDecides)
{
    TestAttributes excludeFirst;
    excludeFirst.addExclude("*.trace*");
    excludeFirst.addInclude("core.trace_level");

    TestAttributes includeFirst;
    includeFirst.addInclude("core.trace_level");
    includeFirst.addExclude("*.trace*");

    // "cpu0.freq" matches the first two patterns but not "cpu[!0].freq", so the include has the
    // last word. "cpu1.freq" matches all three and is hidden by the last, while "cpu0.mode"
    // matches only "*".
    TestAttributes allButOne;
    allButOne.addExclude("*");
    allButOne.addInclude("cpu?.freq");
    allButOne.addExclude("cpu[!0].freq");

    const struct {
        GlobalSystemAttributes& filter;
        const char* name;
        bool visible;
    } cases[] = {
        {excludeFirst, "core.trace_level", true},
        {excludeFirst, "cpu.trace_mode", false},
        {excludeFirst, "cpu.freq", true},
        {excludeFirst, "", false},
        {includeFirst, "core.trace_level", false},
        {includeFirst, "cpu.freq", true},
        {allButOne, "cpu0.freq", true},
        {allButOne, "cpu1.freq", false},
        {allButOne, "cpu0.mode", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.filter.isVisible(row.name), row.visible);
    }
}

TEST(GlobalSystemAttributesTest, AMalformedPatternReachesTheCaller)
{
    TestAttributes filter;
    filter.addExclude("x*");
    filter.addInclude("a[b");
    // "xyz" differs from "a[b" at its first byte, so the unclosed class is never reached. "ab"
    // gets past the 'a' and raises the error.
    EXPECT_FALSE(filter.isVisible("xyz"));
    EXPECT_THROW(filter.isVisible("ab"), std::runtime_error);
}

TEST(GlobalSystemAttributesTest, TheNewestObjectIsTheGlobalInstance)
{
    // Holds only while no other filter is registered; the filters of the other tests are locals
    // that are gone when their test ends.
    EXPECT_EQ(GlobalSystemAttributes::instance(), nullptr);
    auto first = std::make_unique<TestAttributes>();
    EXPECT_EQ(GlobalSystemAttributes::instance(), first.get());
    auto second = std::make_unique<TestAttributes>();
    EXPECT_EQ(GlobalSystemAttributes::instance(), second.get());
    // Destroying any instance withdraws the global one.
    first.reset();
    EXPECT_EQ(GlobalSystemAttributes::instance(), nullptr);
    second.reset();
    EXPECT_EQ(GlobalSystemAttributes::instance(), nullptr);
}

} // namespace
