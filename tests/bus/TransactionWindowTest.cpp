#include "bus/TransactionWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using pv::MetadataWindow;
using pv::TransactionRecord;
using pv::TransactionWindow;

// A burst record over its own data and response buffers.
struct Burst {
    Burst(uint32_t beats, int32_t width) : data(size_t(beats) << width, 0), responses(beats, 0xEE)
    {
        record.beats = beats;
        record.width = width;
        record.data = data.data();
        record.responses = responses.data();
    }

    uint64_t beatBytes() const { return uint64_t(1) << record.width; }
    size_t dataBeat() const { return size_t(record.data - data.data()) / beatBytes(); }

    TransactionRecord record;
    pv::TransactionAttributes attributes;
    std::vector<uint8_t> data;
    std::vector<uint8_t> responses;
};

// What an end point below a window does: serves `count` beats, marking each
// beat's first data byte with the beat's index inside the window.
void serveBeats(TransactionRecord& record, uint32_t count, uint8_t status)
{
    for (uint32_t i = 0; i < count; ++i) {
        record.data[0] = uint8_t(0x80 | record.beatsDone);
        record.recordBeatResult(status);
    }
}

TEST(TransactionWindow, FourBeatsAt0x30InA64ByteWindow)
{
    Burst burst(4, 3);
    const pv::Transaction transaction(0x30, &burst.record, &burst.attributes);
    {
        TransactionWindow window(transaction, 64);
        EXPECT_EQ(burst.record.beats, 2u);
        EXPECT_EQ(burst.record.beatsDone, 0u);
        serveBeats(burst.record, 2, 1);
    }
    EXPECT_EQ(burst.record.beats, 4u);
    EXPECT_EQ(burst.record.beatsDone, 1u);
    EXPECT_EQ(burst.dataBeat(), 1u);
    EXPECT_EQ(burst.record.responses, burst.responses.data());
    EXPECT_TRUE(burst.record.recordBeatResult(1));
    EXPECT_EQ(burst.record.beatsDone, 2u);
    EXPECT_EQ(burst.dataBeat(), 2u);
    EXPECT_EQ(burst.responses, (std::vector<uint8_t>{1, 1, 0xEE, 0xEE}));
}

TEST(TransactionWindow, SingleBeatAndCompleteRecordsAreLeftAlone)
{
    struct Case {
        const char* what;
        uint32_t beats;
        uint32_t done;
    } const cases[] = {{"single beat", 1, 0}, {"complete", 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Burst burst(c.beats, 2);
        burst.record.beatsDone = c.done;
        const pv::Transaction transaction(0x3C, &burst.record, &burst.attributes);
        {
            TransactionWindow window(transaction, 16);
            EXPECT_EQ(burst.record.beats, c.beats);
            EXPECT_EQ(burst.record.beatsDone, c.done);
            EXPECT_EQ(burst.record.responses, burst.responses.data());
            // Whatever happens inside, an untouched beat count means nothing is restored.
            burst.record.beatsDone = 7;
        }
        EXPECT_EQ(burst.record.beatsDone, 7u);
        EXPECT_EQ(burst.record.data, burst.data.data());
    }
}

// A cache splitting a burst at W-byte lines: one window per line, each beat of
// a line served below it, the line's last beat recorded by the caller.
TEST(TransactionWindow, SplittingABurstIntoWindowsServesEveryBeatOnce)
{
    struct Case {
        uint64_t address;
        int32_t width;
        uint32_t beats;
        uint64_t windowBytes;
        std::vector<uint32_t> windowBeats;
    } const cases[] = {
        {0x30, 3, 4, 64, {2, 2}}, {0x3C, 2, 8, 16, {1, 4, 3}}, {0x100, 2, 6, 16, {4, 2}},
        {0x7, 0, 5, 4, {1, 4}},   {0x20, 4, 3, 16, {1, 1, 1}}, {0x0, 1, 4, 0, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Burst burst(c.beats, c.width);
        std::vector<uint32_t> seen;
        while (burst.record.beatsDone < burst.record.beats) {
            const uint32_t before = burst.record.beatsDone;
            ASSERT_EQ(burst.dataBeat(), before);
            const pv::Transaction transaction(c.address + before * burst.beatBytes(), &burst.record, &burst.attributes);
            uint32_t inWindow;
            {
                TransactionWindow window(transaction, c.windowBytes);
                inWindow = burst.record.beats;
                ASSERT_EQ(burst.record.beatsDone, 0u);
                // Response index 0 is the window's first beat.
                ASSERT_EQ(burst.record.responses, burst.responses.data() + before);
                serveBeats(burst.record, inWindow, uint8_t(seen.size() + 1));
            }
            seen.push_back(inWindow);
            burst.record.recordBeatResult(uint8_t(seen.size()));
            ASSERT_EQ(burst.record.beatsDone, before + inWindow);
            ASSERT_LE(seen.size(), c.beats);
        }
        EXPECT_EQ(seen, c.windowBeats);
        EXPECT_EQ(burst.record.data, burst.data.data());
        EXPECT_EQ(burst.record.responses, burst.responses.data());
        std::vector<uint8_t> expectedResponses;
        std::vector<uint8_t> expectedMarks;
        for (size_t w = 0; w < c.windowBeats.size(); ++w) {
            for (uint32_t i = 0; i < c.windowBeats[w]; ++i) {
                expectedResponses.push_back(uint8_t(w + 1));
                expectedMarks.push_back(uint8_t(0x80 | i));
            }
        }
        EXPECT_EQ(burst.responses, expectedResponses);
        std::vector<uint8_t> marks;
        for (uint32_t beat = 0; beat < c.beats; ++beat)
            marks.push_back(burst.data[beat * burst.beatBytes()]);
        EXPECT_EQ(marks, expectedMarks);
    }
}

// The caller's recording of the window's last beat follows the restore, so
// the record stands one beat before what the window reached; a one-beat window
// counts as reached even when nothing below recorded it.
TEST(TransactionWindow, AWindowOfWhichNothingWasRecordedLeavesTheBurstBeforeWhatItReached)
{
    struct Case {
        uint32_t done;
        uint32_t windowBeats;
        uint32_t position;
    } const cases[] = {{0, 4, 0}, {2, 2, 1}, {3, 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        Burst burst(6, 2);
        burst.record.beatsDone = c.done;
        burst.record.data += c.done * 4;
        {
            const pv::Transaction transaction(0x100 + c.done * 4, &burst.record, &burst.attributes);
            TransactionWindow window(transaction, 16);
            EXPECT_EQ(burst.record.beats, c.windowBeats);
        }
        EXPECT_EQ(burst.record.beats, 6u);
        EXPECT_EQ(burst.record.beatsDone, c.position);
        EXPECT_EQ(burst.dataBeat(), c.position);
        EXPECT_EQ(burst.record.responses, burst.responses.data());
    }
}

TEST(TransactionWindow, RecordsWithoutBuffersKeepNullPointers)
{
    TransactionRecord record;
    record.beats = 4;
    record.width = 2;
    record.beatsDone = 1;
    pv::TransactionAttributes attributes;
    {
        TransactionWindow window(pv::Transaction(0x4, &record, &attributes), 8);
        EXPECT_EQ(record.beats, 1u);
        record.recordBeatResult(1);
    }
    EXPECT_EQ(record.beatsDone, 1u);
    EXPECT_EQ(record.data, nullptr);
    EXPECT_EQ(record.responses, nullptr);
}

TEST(TransactionWindow, RebaseMovesTheBufferByWholeGranules)
{
    uint8_t tags[64] = {};
    MetadataWindow window;
    window.buffer = tags;
    window.base = 0x1008;
    window.top = 0x13FF;

    struct Case {
        const char* what;
        uint64_t low, high;
        ptrdiff_t advance;
        uint64_t base, top;
    } const cases[] = {
        {"inside", 0x1040, 0x107F, 4, 0x1040, 0x107F},
        {"same granule as the base", 0x100C, 0x100F, 0, 0x100C, 0x100F},
        {"past both ends is clipped", 0x0, 0x2000, 0, 0x1008, 0x13FF},
        {"top clipped", 0x13F0, 0x2000, 0x3F, 0x13F0, 0x13FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MetadataWindow moved = pv::rebase(window, pv::range{c.low, c.high});
        EXPECT_EQ(moved.buffer, tags + c.advance);
        EXPECT_EQ(moved.base, c.base);
        EXPECT_EQ(moved.top, c.top);
        EXPECT_EQ(moved.permissions, window.permissions);
    }
    EXPECT_EQ(window.buffer, tags);
    EXPECT_EQ(window.base, 0x1008u);

    const MetadataWindow outside = pv::rebase(window, pv::range{0x2000, 0x2FFF});
    EXPECT_TRUE(outside.empty());

    // Windows without a buffer, without a range or without permissions come back unchanged.
    MetadataWindow noBuffer = window;
    noBuffer.buffer = nullptr;
    MetadataWindow empty = window;
    empty.base = 1;
    empty.top = 0;
    MetadataWindow noPermission = window;
    noPermission.permissions = 0;
    for (const MetadataWindow* w : {&noBuffer, &empty, &noPermission}) {
        const MetadataWindow same = pv::rebase(*w, pv::range{0x1040, 0x107F});
        EXPECT_EQ(same.buffer, w->buffer);
        EXPECT_EQ(same.base, w->base);
        EXPECT_EQ(same.top, w->top);
    }
}

} // namespace
