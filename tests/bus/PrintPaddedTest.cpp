#include "bus/PrintPadded.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

TEST(PrintPadded, WritesDecimalToTheWidth)
{
    struct Case {
        uint32_t value;
        uint32_t width;
        const char* expected;
    };
    const Case cases[] = {
        {42, 5, "   42"}, {42, 0, "42"}, {42, 1, "42"}, {0xFFFFFFFF, 0, "4294967295"}, {0, 3, "  0"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        pv::printPadded(out, {c.value, c.width});
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(PrintPadded, LeavesTheStreamsFormatAsItWas)
{
    std::ostringstream out;
    out << std::hex << std::left << std::setfill('*');
    pv::printPadded(out, {42, 5}) << '|';
    out << std::setw(4) << 255;
    EXPECT_EQ(out.str(), "   42|ff**");
    EXPECT_EQ(out.fill(), '*');
    EXPECT_TRUE(out.flags() & std::ios_base::hex);
    EXPECT_TRUE(out.flags() & std::ios_base::left);
}

} // namespace
