// The cache controller's line maintenance: dropping a line that is valid and clean.
#include "gen/KX206_L2CC.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Lines = IoT_Halvane_48_NMS::KX206_L2CCLines;

TEST(KX206_L2CCLines, OnlyAValidCleanLineIsDroppedAndReported)
{
    struct Case {
        uint8_t before;
        uint8_t after;
        bool reported;
    };
    // Bit 0 must be set and bit 2 clear for a line to be dropped: 0x0B qualifies, 0x05 fails on
    // bit 2 and 0xFE on bit 0. Dropping clears the low four bits and keeps the high four, so 0xF3
    // becomes 0xF0.
    const Case cases[] = {
        {0x01, 0x00, true},  {0x0B, 0x00, true},  {0xF3, 0xF0, true},  {0x05, 0x05, false},
        {0x0F, 0x0F, false}, {0x00, 0x00, false}, {0x0A, 0x0A, false}, {0xFE, 0xFE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.before));
        Lines lines(4);
        std::vector<std::pair<uint32_t, uint32_t>> changes;
        lines.lineChanged = [&](uint32_t line, uint32_t change) {
            // The flags are updated before the model hears of it.
            EXPECT_EQ(lines.flags[line], c.after);
            changes.emplace_back(line, change);
        };
        // The neighbours are droppable too, so a wrong index would show.
        lines.flags = {0x01, c.before, 0x01, 0x01};
        lines.dropCleanLine(1);
        EXPECT_EQ(lines.flags, (std::vector<uint8_t>{0x01, c.after, 0x01, 0x01}));
        using Changes = std::vector<std::pair<uint32_t, uint32_t>>;
        EXPECT_EQ(changes, (c.reported ? Changes{{1, 2}} : Changes{}));
    }
}

TEST(KX206_L2CCLines, ALinePastTheTableOrNoCallbackIsHarmless)
{
    Lines lines(2);
    lines.flags = {0x01, 0x01};
    lines.dropCleanLine(2);
    EXPECT_EQ(lines.flags, (std::vector<uint8_t>{0x01, 0x01}));
    lines.dropCleanLine(0);
    EXPECT_EQ(lines.flags, (std::vector<uint8_t>{0x00, 0x01}));
}

} // namespace
