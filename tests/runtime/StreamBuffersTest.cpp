/*
 * Checks stream classes that gather what is inserted and pass it on at a flush: as one text, cut
 * into lines, or copied to several targets. Subclasses record what reaches the virtual hooks, so
 * the tests compare whole sequences of deliveries. Small buffer sizes force overflows, which must
 * not split or lose a text. The tee differs, as it passes a full buffer on to its targets before
 * any flush.
 */
#include "runtime/services/StreamBuffers.h"

#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::string>;

class RecordingStream : public kl::krostream {
public:
    explicit RecordingStream(std::size_t size) : kl::krostream(size) {}
    Texts delivered;

protected:
    // Copies the text into a string of its own, up to the terminating zero, so nothing depends on
    // the pointer after the call.
    void deliver(const char* text) override { delivered.emplace_back(text); }
};

class RecordingChunkedStream : public kl::chunked_fostream {
public:
    RecordingChunkedStream(std::size_t n, std::size_t size) : kl::chunked_fostream(n, size) {}
    Texts lines;

protected:
    void writeLine(const char* line) override { lines.emplace_back(line); }
};

// A target that notes every byte and flush in a journal shared by several targets.
class JournalBuffer : public std::streambuf {
public:
    JournalBuffer(char name, std::string& journal) : name_(name), journal_(journal) {}

protected:
    // The class sets up no put area, so every character written arrives here, one at a time.
    // Returning c reports success for the characters used in these tests.
    int_type overflow(int_type c) override
    {
        journal_ += name_;
        journal_ += traits_type::to_char_type(c);
        return c;
    }
    // Marks a flush with '!' after the target's name; returning 0 tells the stream that it
    // succeeded.
    int sync() override
    {
        journal_ += name_;
        journal_ += '!';
        return 0;
    }

private:
    char name_;
    std::string& journal_;
};

TEST(StreamBuffersTest, OneTextPerFlush)
{
    const std::string thousand(1000, 'x');
    const std::string exactlyFull(256, 'y');
    // The lengths surround the buffer size of 256: 255, 256 and 1000. A flush with nothing written
    // still delivers one empty text.
    const struct {
        const char* name;
        std::vector<std::string> writes;
        Texts expected;
    } cases[] = {
        {"short", {"abc"}, {"abc"}},
        {"several insertions", {"a", "b", "c"}, {"abc"}},
        {"longer than the buffer", {thousand}, {thousand}},
        {"exactly the buffer size", {exactlyFull}, {exactlyFull}},
        {"one short of the buffer size", {exactlyFull.substr(1)}, {exactlyFull.substr(1)}},
        {"empty", {}, {""}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        RecordingStream stream(256);
        for (const std::string& text : row.writes)
            stream << text;
        // Even the 1000 characters, which overflow the buffer, must wait for the flush.
        EXPECT_TRUE(stream.delivered.empty());
        stream.flush();
        EXPECT_EQ(stream.delivered, row.expected);
        for (const std::string& text : stream.delivered)
            EXPECT_EQ(std::strlen(text.c_str()), text.size());
    }
}

TEST(StreamBuffersTest, MessagesAfterAnOverflowStartAfresh)
{
    RecordingStream stream(8);
    // Thirteen characters overflow the buffer of 8. std::endl flushes by itself, so the
    // manipulator after it is a third flush and delivers an empty text.
    stream << "0123456789abc" << std::flush << "de" << std::endl << std::flush;
    const Texts expected = {"0123456789abc", "de\n", ""};
    EXPECT_EQ(stream.delivered, expected);
}

TEST(StreamBuffersTest, StripsTrailingNewlinesOnlyWhenAsked)
{
    const std::string longText = std::string(300, 'z');
    // Stripping removes all newlines at the end and keeps those inside. The 300-character rows
    // repeat this for a text longer than the buffer.
    const struct {
        bool strip;
        std::string written;
        std::string expected;
    } cases[] = {
        {true, "abc\n\n", "abc"},
        {false, "abc\n\n", "abc\n\n"},
        {true, "a\nb\n", "a\nb"},
        {true, "\n\n", ""},
        {true, longText + "\n\n", longText},
        {false, longText + "\n", longText + "\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.written.substr(0, 10));
        RecordingStream stream(256);
        EXPECT_FALSE(stream.stripNewlines());
        stream.setStripNewlines(row.strip);
        EXPECT_EQ(stream.stripNewlines(), row.strip);
        stream << row.written << std::flush;
        EXPECT_EQ(stream.delivered, Texts{row.expected});
    }
}

TEST(StreamBuffersTest, ChunkedStreamCutsPieces)
{
    // A piece ends at a newline or after n characters. A newline directly after a full piece adds
    // no empty line ("abcd\nef"), but two in a row do ("a\n\nb"). Trailing newlines are stripped
    // beforehand, and n = 0 turns cutting off, at newlines too. The 600 characters give 600 / 8 =
    // 75 pieces and pass the buffer size of 256 on the way.
    const struct {
        std::size_t n;
        std::string written;
        Texts expected;
    } cases[] = {
        {4, "abcdefg\nhi", {"abcd", "efg", "hi"}},
        {4, "a\n\nb", {"a", "", "b"}},
        {4, "abcd", {"abcd"}},
        {4, "abcd\nef", {"abcd", "ef"}},
        {4, "abcdefghi", {"abcd", "efgh", "i"}},
        {4, "ab\n\n", {"ab"}},
        {4, "", {""}},
        {1, "ab", {"a", "b"}},
        {0, "abc\ndef", {"abc\ndef"}},
        {8, std::string(600, 'q'), Texts(75, std::string(8, 'q'))},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.written.substr(0, 10) + " with n=" + std::to_string(row.n));
        RecordingChunkedStream stream(row.n, 256);
        // Stripping is on from the start here, unlike in the plain stream.
        EXPECT_TRUE(stream.stripNewlines());
        EXPECT_EQ(stream.lineLength(), row.n);
        stream << row.written << std::flush;
        EXPECT_EQ(stream.lines, row.expected);
    }
}

TEST(StreamBuffersTest, ChunkedStreamLineLengthCanChange)
{
    RecordingChunkedStream stream(4, 16);
    stream.setLineLength(2);
    EXPECT_EQ(stream.lineLength(), 2u);
    stream << "abcde" << std::flush;
    const Texts expected = {"ab", "cd", "e"};
    EXPECT_EQ(stream.lines, expected);
}

TEST(StreamBuffersTest, TeeWritesAndFlushesEachTargetInOrder)
{
    std::string journal;
    JournalBuffer bufferA('A', journal);
    JournalBuffer bufferB('B', journal);
    std::ostream targetA(&bufferA);
    std::ostream targetB(&bufferB);

    kl::teeostream tee(256);
    tee.addTarget(targetA);
    tee.addTarget(targetB);
    tee << "x" << std::flush;
    // Each target is written and flushed before the next one gets anything; writing to both first
    // would give "AxBxA!B!".
    EXPECT_EQ(journal, "AxA!BxB!");
}

TEST(StreamBuffersTest, TeePassesOnAFullBufferWithoutFlushing)
{
    std::ostringstream first;
    std::ostringstream second;
    kl::teestreambuf buffer(4, &first);
    buffer.addTarget(second);
    std::ostream tee(&buffer);

    // The buffer holds four characters. The fifth overflows it and is passed on together with
    // them, so the targets have "abcde" while "fgh" waits for the flush.
    tee << "abcdefgh";
    EXPECT_EQ(first.str(), "abcde");
    EXPECT_EQ(second.str(), "abcde");
    tee << std::endl;
    EXPECT_EQ(first.str(), "abcdefgh\n");
    EXPECT_EQ(second.str(), "abcdefgh\n");
}

TEST(StreamBuffersTest, TeeWithoutTargetsDiscards)
{
    kl::teeostream tee(4);
    tee << "more than four bytes" << std::endl;
    // Without targets the text is dropped, but that counts as success, so the stream stays usable.
    EXPECT_TRUE(tee.good());
    std::ostringstream late;
    tee.addTarget(late);
    tee << "y" << std::flush;
    // A target added later receives only what is written from then on.
    EXPECT_EQ(late.str(), "y");
}

} // namespace
