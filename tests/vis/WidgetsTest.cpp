// The exported widgets on a recording region: their pixels, when they draw, and the counter's text.
#include "vis/Widgets.h"
#include "tests/vis/RecordingRegion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A colour that none of the expected widget pixels has, so finding it again means that the pixel
// was not drawn on.
constexpr uint32_t kUntouched = 0x123456;

// Offsets count from the widget's top-left corner and may be negative, to look just outside it.
struct PixelRow {
    int dx;
    int dy;
    uint32_t colour;
};

void expectPixels(const RecordingRegion& region, int x, int y, const std::vector<PixelRow>& rows)
{
    for (const PixelRow& row : rows)
        EXPECT_EQ(region.pixel(x + row.dx, y + row.dy), row.colour) << row.dx << "," << row.dy;
}

TEST(Cled, StateTenLightsLedsOneAndThreeAndDimsTheOthersInTheUpperHalf)
{
    RecordingRegion region(40, 20);
    region.fillRect(kUntouched, 0, 0, 40, 20);
    region.take();
    // Four LEDs of size 4 stand 5 apart, which with one closing column gives 4 * 5 + 1 = 21, and
    // the height is twice the size. Bit i of the state lights LED i, so 0b1010 lights the ones at
    // offsets 5 and 15.
    Cled leds(&region, 2, 3, 4, 0b1010, 4);
    EXPECT_EQ(leds.width, 21);
    EXPECT_EQ(leds.height, 8);
    EXPECT_TRUE(region.take().empty()) << "a LED row draws nothing until asked";
    leds.redraw();
    // The probes take LED corners, the black gaps at 4 and 19, the closing column 20 and the black
    // lower half. The last three lie just outside the 21x8 area and must keep the colour filled in
    // beforehand.
    expectPixels(region, 2, 3,
                 {
                     {0, 0, 0x3F0000},
                     {3, 3, 0x3F0000},
                     {4, 0, 0x000000},
                     {5, 0, 0xFFFF00},
                     {8, 3, 0xFFFF00},
                     {10, 0, 0x3F2010},
                     {15, 0, 0x00FF00},
                     {18, 3, 0x00FF00},
                     {19, 0, 0x000000},
                     {20, 0, 0x000000},
                     {0, 4, 0x000000},
                     {15, 7, 0x000000},
                     {21, 0, kUntouched},
                     {0, 8, kUntouched},
                     {-1, 0, kUntouched},
                 });
    EXPECT_EQ(region.take().back(), "update 2,3 21x8");
    EXPECT_FALSE(leds.setState(0b1010));
    EXPECT_TRUE(region.take().empty());
    // Now LED 0 is lit and LED 1, at x 2 + 5 = 7, falls back to its dim colour: the whole state is
    // replaced, not added to.
    EXPECT_TRUE(leds.setState(0b0001));
    EXPECT_EQ(region.pixel(2, 3), 0xFF0000u);
    EXPECT_EQ(region.pixel(7, 3), 0x3F3F00u);
}

TEST(Cdipswitch, HitsSetTheUpperHalfUpAndTheLowerHalfDownEdgesIncluded)
{
    RecordingRegion region(60, 30);
    // Switches of size 8 stand 9 apart, so the width is 4 * 9 + 1 = 37. Switch 1 covers x 19 to
    // 26, and 18 is the gap before it.
    Cdipswitch switches(&region, 10, 5, 4, 0, 8);
    EXPECT_EQ(switches.width, 37);
    EXPECT_EQ(switches.height, 16);
    EXPECT_FALSE(region.take().empty()) << "a switch row draws when it is made";
    const uint32_t grey = 0xC8C8C8;
    // All down: the squares sit in the lower half.
    EXPECT_EQ(region.pixel(19, 13), grey);
    EXPECT_EQ(region.pixel(19, 5), 0u);

    // x 20 is 10 into the row, which is switch 1, and y 8 is 3 down, in the upper 8 rows, so bit 1
    // is set. At y 17 the hit is 12 down and clears it.
    EXPECT_TRUE(switches.isHit(20, 8));
    EXPECT_EQ(switches.getState(), 0b10u);
    EXPECT_EQ(region.pixel(19, 5), grey);
    EXPECT_EQ(region.pixel(26, 13), 0u);
    EXPECT_EQ(region.pixel(18, 5), 0u);
    region.take();
    // The answer tells whether the point is on the widget, not whether the state changed.
    EXPECT_TRUE(switches.isHit(20, 8));
    EXPECT_TRUE(region.take().empty()) << "an unchanged state is not drawn again";
    EXPECT_TRUE(switches.isHit(20, 17));
    EXPECT_EQ(switches.getState(), 0u);
    EXPECT_EQ(region.pixel(19, 5), 0u);

    struct Row {
        int px, py;
        bool hit;
    };
    // The far edges count as inside: 10 + 37 = 47 and 5 + 16 = 21 still hit, one pixel more
    // misses.
    const Row rows[] = {{10, 5, true}, {47, 21, true}, {9, 5, false}, {10, 4, false}, {48, 5, false}, {10, 22, false}};
    for (const Row& row : rows)
        EXPECT_EQ(switches.isHit(row.px, row.py), row.hit) << row.px << "," << row.py;
    // The hit at (10, 5) put switch 0 up. The corner hit at (47, 21) lies past the fourth switch
    // and changes none of them, and the misses change nothing.
    EXPECT_EQ(switches.getState(), 0b1u);
}

TEST(Widgets, SettersDrawBeforeTheFirstDrawEvenUnchangedAndOnlyOnChangeAfter)
{
    RecordingRegion region(40, 40);
    Cbutton button(&region, 1, 1, 11, 11, false, 0);
    Cled leds(&region, 1, 20, 2, 0, 3);
    Cdipswitch switches(&region, 1, 30, 2, 1, 3);
    // Drops the calls made at construction, which only the switch row is sure to have made here,
    // so the lists below hold the setters' drawing alone.
    region.take();

    // The state is already false, but nothing has been drawn yet, so the setter draws and answers
    // true. From then on an equal state answers false.
    EXPECT_TRUE(button.setState(false));
    EXPECT_EQ(region.take(), (Calls{"fill 3F0000 1,1 11x11", "update 1,1 11x11"}));
    EXPECT_FALSE(button.setState(false));
    EXPECT_TRUE(button.setState(true));
    EXPECT_EQ(region.take(), (Calls{"fill FF0000 1,1 11x11", "update 1,1 11x11"}));

    EXPECT_TRUE(leds.setState(0));
    EXPECT_FALSE(region.take().empty());
    EXPECT_FALSE(leds.setState(0));
    EXPECT_FALSE(switches.setState(1)) << "drawn at construction";
    EXPECT_TRUE(region.take().empty());
}

TEST(Cbutton, ColourIndicesBeyondTheTableAreWhite)
{
    struct Row {
        unsigned index;
        uint32_t lit;
        uint32_t unlit;
    };
    // The table ends at index 3. Unlit colours are each channel divided by 4, as in 0xFF8040 and
    // 0x3F2010.
    const Row rows[] = {{0, 0xFF0000, 0x3F0000}, {1, 0xFFFF00, 0x3F3F00}, {2, 0xFF8040, 0x3F2010},
                        {3, 0x00FF00, 0x003F00}, {4, 0xFFFFFF, 0x3F3F3F}, {77, 0xFFFFFF, 0x3F3F3F}};
    RecordingRegion region(4, 4);
    for (const Row& row : rows) {
        Cbutton button(&region, 0, 0, 2, 2, true, row.index);
        EXPECT_EQ(button.foreground, row.lit) << row.index;
        EXPECT_EQ(button.background, row.unlit) << row.index;
    }
}

TEST(Cicount, GroupsDigitsByThreeAndKeepsOnlyItsLowestDigits)
{
    struct Row {
        int digits;
        unsigned long long value;
        const char* text;
    };
    // The first number counts digits without their commas. With 4 digits 123456 loses its upper
    // two and reads 3,456; twenty digits hold the largest 64-bit value whole.
    const Row rows[] = {
        {15, 0, "0"},
        {15, 999, "999"},
        {15, 1000, "1,000"},
        {15, 1234567, "1,234,567"},
        {15, 18446744073709551615ull, "744,073,709,551,615"},
        {4, 123456, "3,456"},
        {3, 123456, "456"},
        {20, 18446744073709551615ull, "18,446,744,073,709,551,615"},
    };
    for (const Row& row : rows) {
        RecordingRegion region(200, 20);
        Cicount count(&region, 0, 0, row.digits);
        EXPECT_TRUE(region.take().size() == 3u) << "the empty label draws once";
        // Making the counter draws its empty text but leaves drawn false. That is why the first
        // setCount answers true even for 0.
        EXPECT_FALSE(count.drawn);
        EXPECT_TRUE(count.setCount(row.value));
        EXPECT_STREQ(count.text, row.text);
        EXPECT_FALSE(count.setCount(row.value));
    }
    RecordingRegion region(200, 20);
    Cicount panelCount(&region, 6, 1, 15);
    // 15 digits need 4 commas, 19 characters in all, and at 6 pixels each 114.
    EXPECT_EQ(panelCount.getLength(), 19u);
    EXPECT_EQ(panelCount.width, 114);
}

TEST(Clabel, TextIsCutToItsLengthAndRightJustifiedTextEndsAtTheRightEdge)
{
    RecordingRegion region(200, 20);
    Clabel label(&region, "Power-On Reset", 6, 18);
    // The length is fixed by the first text: 14 characters, 84 pixels wide. Later texts are cut to
    // it, so the longer one below ends after "Reset".
    EXPECT_EQ(label.getLength(), 14u);
    EXPECT_EQ(label.width, 84);
    EXPECT_EQ(label.foreground, 0xC0C0C0u);
    EXPECT_EQ(region.take(),
              (Calls{"fill 000000 6,18 84x14", "text \"Power-On Reset\" 6,18 0x0", "update 6,18 84x14"}));
    label.setLabel("Power-On Reset pressed");
    EXPECT_STREQ(label.text, "Power-On Reset");
    label.setLabel("On");
    // All 15 bytes are compared, the 14 characters and the closing zero: a shorter text must clear
    // what the longer one left behind.
    EXPECT_EQ(std::string(label.text, label.text + 15), std::string("On\0\0\0\0\0\0\0\0\0\0\0\0\0", 15));
    // Index 14 is the closing zero's place, one past the last character, and the call is ignored.
    // Index 2 follows directly on "On", so the text grows to "On!".
    label.setLabelChar(14, 'x');
    label.setLabelChar(2, '!');
    EXPECT_STREQ(label.text, "On!");
    region.take();

    Cicount count(&region, 6, 1, 15);
    count.width = 132;
    count.setRightJustify();
    region.take();
    count.setCount(1234);
    // Five characters take 30 pixels, so the text starts at 6 + 132 - 30 = 108. The fill still
    // covers the whole width and removes a longer number drawn before.
    EXPECT_EQ(region.take(), (Calls{"fill 000000 6,1 132x14", "text \"1,234\" 108,1 0x0", "update 6,1 132x14"}));
}

TEST(Cseparateline, FillsItsRectangleWhite)
{
    RecordingRegion region(10, 10);
    Cseparateline line(&region, 7, 0, 2, 10);
    // Unlike the labels and switches, the line draws nothing when it is made; its owner has to
    // call redraw.
    EXPECT_TRUE(region.take().empty());
    line.redraw();
    EXPECT_EQ(region.take(), (Calls{"fill FFFFFF 7,0 2x10", "update 7,0 2x10"}));
}

} // namespace
