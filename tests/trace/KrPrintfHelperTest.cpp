#include "trace/KrPrintfHelper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KrPrintfHelper, TextAccumulatesUntilReset)
{
    kr::KrPrintfHelper f;
    EXPECT_EQ(f.capacity(), 256u);
    EXPECT_STREQ(f.printf("%d", 42), "42");
    EXPECT_EQ(f.freeBytes(), 256u); // the next call skips past the text
    EXPECT_STREQ(f.printf("%s", "b"), "42b");
    EXPECT_EQ(f.freeBytes(), 254u);
    f.reset();
    EXPECT_STREQ(f.printf("%c", 'c'), "c");
}

TEST(KrPrintfHelper, GrowsOnceForALongTextAndKeepsEarlierText)
{
    kr::KrPrintfHelper f;
    const std::string longText(300, 'x');
    EXPECT_EQ(f.printf("%s", longText.c_str()), longText);
    EXPECT_EQ(f.capacity(), 1456u);

    EXPECT_EQ(std::string(f.printf("[%s]", longText.c_str())), longText + "[" + longText + "]");
}

TEST(KrPrintfHelper, ClearStartsAgainWithTheSmallestBuffer)
{
    kr::KrPrintfHelper f;
    f.printf("%s", "abc");
    f.clear();
    EXPECT_EQ(f.capacity(), 2u);
    EXPECT_STREQ(f.printf("%s-%d", "long enough", 12345), "long enough-12345");
}

TEST(KrPrintfHelper, AReservationBeyondThirtyTwoBitsKeepsTheBufferAndText)
{
    kr::KrPrintfHelper f;
    const std::string text(1000, 't');
    f.printf("%s", text.c_str());
    const uint32_t capacity = f.capacity();
    f.printf("%s", ""); // moves the write position past the text
    // capacity + 2 * n would wrap to a few bytes, less than the text.
    f.reserve(static_cast<uint32_t>((0x100000000ull - capacity + 10) / 2));
    EXPECT_EQ(f.capacity(), capacity);
    EXPECT_EQ(std::string(f.text()), text);
    EXPECT_EQ(std::string(f.printf("%s", "!")), text + "!");
}

TEST(KrPrintfHelper, FormatToStringReturnsACopy)
{
    EXPECT_EQ(kr::formatToString("%s: %u items", "bus", 3u), "bus: 3 items");
    EXPECT_EQ(kr::formatToString("%s", std::string(5000, 'y').c_str()).size(), 5000u);
}

} // namespace
