// The event-recording file: the records the writer makes, a file read back as written, and every
// faulty line reported with its line number and skipped or loaded with defaults.
#include "vis/VisEventRecording.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// Stands for a render region and a push button the recorder knows by name.
class NamedRegion : public VisRegion {
public:
    // Both calls do nothing: the tests compare only the addresses of these objects, to see which
    // region an event was given.
    void setVisible(bool) override {}
    void setArea(int, int, int, int) override {}
};

// Keeps what the recorder reports, in order, so a test can compare the complete list and notice an
// extra message as well as a missing one.
class Owner : public VisRecordingOwner {
public:
    void report(int severity, const std::string& text) override
    {
        // The severity goes in front of the text, so one string checks both: "-1 ..." for the
        // faults below and "1 ..." for the notice about the time base.
        messages.push_back(std::to_string(severity) + " " + text);
    }
    bool regionNamed(const std::string& name, VisRegion*& region) override
    {
        // An unknown name answers false and leaves region as the caller had it.
        auto found = regions.find(name);
        if (found == regions.end())
            return false;
        region = found->second;
        return true;
    }
    void setPlaybackTimeBase(uint32_t ticks) override { timeBases.push_back(ticks); }

    std::map<std::string, VisRegion*> regions;
    std::vector<std::string> messages;
    std::vector<uint32_t> timeBases;
};

VisEvent makeEvent(uint32_t type, uint32_t keysym, int relX, int relY, int absX, int absY, uint32_t button,
                   VisRegion* region)
{
    // The relative pair comes before the absolute one, the same order as in a written record. A
    // null region stands for an event that belongs to none.
    VisEvent event;
    event.eventType = type;
    event.keysym = keysym;
    event.rel_x = relX;
    event.rel_y = relY;
    event.abs_x = absX;
    event.abs_y = absY;
    event.button = button;
    event.region = region;
    return event;
}

std::vector<RecordedEvent> readText(const std::string& text, Owner& owner, int32_t verbose = 0)
{
    // fmemopen reads straight from this memory, so the copy has to outlive the file; it does, as
    // the file is closed before the function returns.
    std::string copy = text;
    FILE* file = fmemopen(&copy[0], copy.size(), "rb");
    EXPECT_NE(file, nullptr);
    std::vector<RecordedEvent> events;
    if (file != nullptr) {
        // The name "in.rec" is only what messages begin with; no such file is opened.
        visrecording::readRecording(file, "in.rec", verbose, owner, events);
        std::fclose(file);
    }
    return events;
}

TEST(VisEventRecording, TheWriterFormatsEachRecordKind)
{
    Owner owner;
    NamedRegion lcd;
    // The two counts are right-justified to 10 places, the type is filled up to 15, the key code
    // has at least two hexadecimal digits and the four positions take 4 places each. A null name
    // is written as NULL.
    EXPECT_EQ(visrecording::eventRecord(5, 123, makeEvent(VisEvent::KEYDOWN, 0x1e, 0, 0, 0, 0, 0, nullptr), nullptr,
                                        "\n", "rec", owner),
              "E          5        123 KEYDOWN         0x1e    0    0    0    0 0 NULL\n");
    // A timestamp of 11 digits widens its column and is not cut. The line end is the caller's
    // choice, here an empty string.
    EXPECT_EQ(visrecording::eventRecord(12345678901ull, 7,
                                        makeEvent(VisEvent::MOUSEMOTION, 0, -3, 12, 100, 30, 1, &lcd), "render_lcd", "",
                                        "rec", owner),
              "E 12345678901          7 MOUSEMOTION     0x00   -3   12  100   30 1 render_lcd");
    EXPECT_TRUE(owner.messages.empty());
    // An event type without a name still gives a complete record, with None as its type, and the
    // fault is reported once.
    EXPECT_EQ(
        visrecording::eventRecord(1, 2, makeEvent(9, 0, 0, 0, 0, 0, 0, nullptr), nullptr, "\n", "board.rec", owner),
        "E          1          2 None            0x00    0    0    0    0 0 NULL\n");
    EXPECT_EQ(owner.messages, (std::vector<std::string>{"-1 board.rec: formatEventRecord(): unknown type 9\n"}));

    // The date comes in with a line feed at its end, which must not reach the record, as it would
    // split the header over two lines.
    EXPECT_EQ(visrecording::headerRecord("visDashboard.recorder", "Fri Dec 18 13:33:38 2026\n", "events.rec"),
              "H 0x00000000, visDashboard.recorder, Fri Dec 18 13:33:38 2026, events.rec # version, instance, date, "
              "original_filename\n");
    EXPECT_EQ(visrecording::timeBaseRecord(1000000), "T 1000000 # timebase 1/N seconds for 1Hz master clock\n");
    EXPECT_EQ(visrecording::endRecord(42), "Z         42 # simulation terminated\n");
    // A record is cut at its buffer's size, line feed included.
    const std::string longName(5000, 'f');
    // 4095 characters and the closing zero fill a buffer of 4096.
    EXPECT_EQ(visrecording::headerRecord("i", "d\n", longName).size(), 4095u);
}

TEST(VisEventRecording, WhatTheWriterWritesReadsBack)
{
    Owner writer;
    NamedRegion lcd;
    NamedRegion reset;
    writer.regions = {{"render_lcd", &lcd}, {"reset_button", &reset}};
    // This region has no name in the map, so its event is written with NULL and has to come back
    // without a region.
    NamedRegion unregistered;
    // The values try the limits: two events share timestamp 10, later timestamps pass 2^31, and
    // one instruction count is the largest of 64 bits. The last count falls back to 0, which is
    // accepted, since timestamps alone must not go backwards.
    const std::vector<RecordedEvent> written = {
        {10, 100, makeEvent(VisEvent::KEYDOWN, 0x30, 0, 0, 0, 0, 0, nullptr)},
        {10, 101, makeEvent(VisEvent::MOUSEMOTION, 0, -5, 7, 12, 34, 0, &lcd)},
        {11, 200, makeEvent(VisEvent::MOUSEBUTTONDOWN, 0, 0, 0, 0, 479, 3, &lcd)},
        {4000000000ull, 18446744073709551615ull, makeEvent(VisEvent::KEYUP, 0xFFFFFFFF, 0, 0, 0, 0, 0, &reset)},
        {4000000001ull, 0, makeEvent(VisEvent::QUIT, 0, 0, 0, 0, 0, 0, &unregistered)},
    };
    std::string file = std::string(visrecording::kIntroComment) + visrecording::kFieldsComment +
                       visrecording::headerRecord("visDashboard.recorder", "Fri Dec 18 13:33:38 2026\n", "x.rec") +
                       visrecording::timeBaseRecord(5000000000ull);
    for (const RecordedEvent& element : written) {
        // The writer is handed the name by its caller. A null name covers both an event without a
        // region and one whose region is unregistered.
        const char* name = element.event.region == &lcd     ? "render_lcd"
                           : element.event.region == &reset ? "reset_button"
                                                            : nullptr;
        file += visrecording::eventRecord(element.timestamp, element.instructionCount, element.event, name, "\n", "rec",
                                          writer);
    }
    file += visrecording::endRecord(4000000002ull);

    Owner reader;
    reader.regions = writer.regions;
    const std::vector<RecordedEvent> read = readText(file, reader);
    // The streamed text is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(reader.messages.empty()) << reader.messages.front();
    // The time base was written as 5000000000, more than 32 bits hold, and is read as the largest
    // 32-bit value instead of being wrapped.
    EXPECT_EQ(reader.timeBases, (std::vector<uint32_t>{4294967295u}));
    // The sizes must agree before the loop, which indexes both lists by one counter.
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        const VisEvent& in = written[i].event;
        const VisEvent& out = read[i].event;
        EXPECT_EQ(read[i].timestamp, written[i].timestamp);
        EXPECT_EQ(read[i].instructionCount, written[i].instructionCount);
        EXPECT_EQ(out.eventType, in.eventType);
        // The key code is limited to the signed range on reading, so 0xFFFFFFFF comes back as
        // 0x7FFFFFFF; smaller codes are unchanged.
        EXPECT_EQ(out.keysym, in.keysym == 0xFFFFFFFF ? 0x7FFFFFFFu : in.keysym);
        EXPECT_EQ(out.rel_x, in.rel_x);
        EXPECT_EQ(out.rel_y, in.rel_y);
        EXPECT_EQ(out.abs_x, in.abs_x);
        EXPECT_EQ(out.abs_y, in.abs_y);
        EXPECT_EQ(out.button, in.button);
        EXPECT_EQ(out.region, in.region == &unregistered ? nullptr : in.region);
    }
}

TEST(VisEventRecording, FaultyLinesAreReportedWithTheirNumbersAndSkippedOrLoadedWithDefaults)
{
    Owner owner;
    NamedRegion lcd;
    owner.regions = {{"render_lcd", &lcd}};
    // More than 4100 characters do not fit one read of the reader. The first piece is a complete
    // record followed by spaces; the rest, ending in Q, is taken as a line of its own.
    const std::string longLine = "E 20 0 KEYUP 0x10 0 0 0 0 0 NULL" + std::string(4100, ' ') + "Q\n";
    const std::string text = "# only a comment\n"
                             "\n"
                             "e 1 2 KEYDOWN 0 0 0 0 0 0 NULL\n"
                             "\x01junk\n"
                             "T 10 x\n"
                             "t 10\n"
                             "  T 0x10  # hexadecimal\r\n"
                             "E 5 0 KEYDOWN 1 0 0 0 0 0 bad-name\n"
                             "E 5 0 KEYDOWN 1 0 0 0 0 0\n"
                             "E 5 0 KEYDOWN 1 0 0 0 0 0 bad.name\n"
                             "E 5 1 KEYDWN 0x2 0 0 0 0 0 NULL\n"
                             "E 6 2 KEYUP 3 0 0 0 0 0 nowhere\n"
                             "E 3 3 MOUSEMOTION 0 -1 -2 4 5 0 render_lcd # moved\n"
                             "Z 1\n"
                             "  E 010 4 QUIT\n"
                             "E 9 5 QUIT 0 0 0 0 0 0 NULL\n" +
                             longLine;
    // Verbose 1 adds the notice about the time base; the faults are reported with verbose 0 as
    // well.
    const std::vector<RecordedEvent> events = readText(text, owner, 1);
    EXPECT_EQ(owner.messages,
              (std::vector<std::string>{
                  "-1 in.rec:3: unknown 'e'-record (ASCII 0x65) in VisEventRecorder recording file (see "
                  "VisEventRecord for details)\n",
                  "-1 in.rec:4: unknown '?'-record (ASCII 0x3F) in VisEventRecorder recording file (see "
                  "VisEventRecord for details)\n",
                  "-1 in.rec:5: syntax error in time base (T) record ' 10 x'\n",
                  "-1 in.rec:6: unknown 't'-record (ASCII 0x74) in VisEventRecorder recording file (see "
                  "VisEventRecord for details)\n",
                  "1 in.rec:7: setting playback time base to 16\n",
                  "-1 in.rec:8: syntax error in event (E) record ' 5 0 KEYDOWN 1 0 0 0 0 0 bad-name'\n",
                  "-1 in.rec:9: syntax error in event (E) record ' 5 0 KEYDOWN 1 0 0 0 0 0'\n",
                  "-1 in.rec:10: syntax error in event (E) record ' 5 0 KEYDOWN 1 0 0 0 0 0 bad.name'\n",
                  "-1 in.rec:11: unknown event type 'KEYDWN' in E record\n",
                  "-1 in.rec:12: unknown region name 'nowhere' in E record\n",
                  "-1 in.rec:13: timestamp goes backwards in time in event (E) record ' 3 3 MOUSEMOTION 0 -1 -2 4 5 0 "
                  "render_lcd'\n",
                  "-1 in.rec:15: syntax error in event (E) record ' 010 4 QUIT'\n",
                  "-1 in.rec:18: unknown 'Q'-record (ASCII 0x51) in VisEventRecorder recording file (see "
                  "VisEventRecord for details)\n",
              }));
    EXPECT_EQ(owner.timeBases, (std::vector<uint32_t>{16}));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].event.eventType, uint32_t(VisEvent::None));
    EXPECT_EQ(events[0].event.keysym, 2u);
    EXPECT_EQ(events[1].event.region, nullptr);
    // The timestamp stays 3 as written, though the event before it has 6; it is not raised to keep
    // the order.
    EXPECT_EQ(events[2].timestamp, 3u);
    EXPECT_EQ(events[2].event.region, &lcd);
    EXPECT_EQ(events[2].event.rel_y, -2);
    EXPECT_EQ(events[3].timestamp, 9u);
    EXPECT_EQ(events[4].timestamp, 20u);
    EXPECT_EQ(events[4].event.keysym, 0x10u);
}

TEST(VisEventRecording, AnOctalTimestampAndATimeBaseWithoutNumberReadAsC)
{
    Owner owner;
    // Numbers follow C's prefixes: 010 is octal 8 and 0x10 is 16. A T record without a number is
    // no fault and sets the time base to 0. With verbose left at 0, not even a notice is given.
    const std::vector<RecordedEvent> events = readText("T\nE 010 0x10 KEYDOWN 0 0 0 0 0 0 NULL\n", owner);
    EXPECT_TRUE(owner.messages.empty());
    EXPECT_EQ(owner.timeBases, (std::vector<uint32_t>{0}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].timestamp, 8u);
    EXPECT_EQ(events[0].instructionCount, 16u);
}

} // namespace
