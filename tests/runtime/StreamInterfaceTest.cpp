/*
 * Checks the whole-stream and exact-count helpers of a stream interface whose own calls may
 * transfer less than asked. A scripted store implements the basic calls, logs each count, mode and
 * handle, and can be set to give small pieces or to fail after some calls. The helpers under test
 * loop over those calls, so the logged counts show how they split and resume a transfer and when
 * they give up.
 */
#include "runtime/services/StreamInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A store of one stream whose calls answer as scripted: each call transfers at
// most `piece` bytes, and after `failAfter` calls answers `failure`.
class ScriptedStore : public cp::StreamInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    // Logs the mode and hands out the scripted result; a negative one plays a failed open.
    int32_t open(const char*, int32_t mode) override
    {
        opened.push_back(mode);
        return openResult;
    }
    void close(int32_t handle) override { closed.push_back(handle); }
    int32_t read(int32_t, void* buffer, uint32_t count) override
    {
        // Logged before the failure check, so the failing call is counted too: with failAfter = 2
        // the third call fails and asked has three entries.
        asked.push_back(count);
        if (asked.size() > failAfter)
            return failure;
        // The minimum is taken in 64 bits because the operands differ in width; it can't exceed
        // count, so it fits uint32_t again. At the end of the content it is 0.
        const uint32_t n = std::min<uint64_t>({count, piece, content.size() - position});
        if (buffer && n)
            std::memcpy(buffer, content.data() + position, n);
        position += n;
        return static_cast<int32_t>(n);
    }
    int32_t write(int32_t, const void* data, uint32_t count) override
    {
        asked.push_back(count);
        if (asked.size() > failAfter)
            return failure;
        const uint32_t n = std::min<uint64_t>(count, piece);
        // With keepWrites off the data is never read, so a count may be far larger than the buffer
        // behind it.
        if (keepWrites)
            content.append(static_cast<const char*>(data), n);
        return static_cast<int32_t>(n);
    }

    std::string content;
    size_t position = 0;
    uint64_t piece = 0xFFFFFFFF;
    // The largest size_t, so by default no call fails.
    size_t failAfter = ~size_t(0);
    int32_t failure = -1;
    int32_t openResult = 3;
    bool keepWrites = true;
    std::vector<int32_t> opened;
    std::vector<int32_t> closed;
    std::vector<uint32_t> asked;
};

TEST(StreamInterfaceTest, ReadWholeReadsInPiecesUntilTheEnd)
{
    ScriptedStore store;
    store.content = std::string(2500, 'r');
    std::stringstream text;
    EXPECT_TRUE(store.readWhole("root", text));
    EXPECT_EQ(text.str(), store.content);
    // The 2500 bytes come as 1024, 1024 and 452. The short third read doesn't end the loop; only
    // the fourth, which returns 0, does.
    EXPECT_EQ(store.asked, std::vector<uint32_t>({1024, 1024, 1024, 1024}));
    EXPECT_EQ(store.opened, std::vector<int32_t>({0}));
    EXPECT_EQ(store.closed, std::vector<int32_t>({3}));

    ScriptedStore failing;
    failing.content = "abc";
    // The first read delivers "abc" and the second fails. The target must still hold its old text,
    // so a partial result may not be written into it.
    failing.failAfter = 1;
    std::stringstream kept("before");
    EXPECT_FALSE(failing.readWhole("root", kept));
    EXPECT_EQ(kept.str(), "before");
    EXPECT_EQ(failing.closed.size(), 1u);

    ScriptedStore closedStore;
    closedStore.openResult = -1;
    EXPECT_FALSE(closedStore.readWhole("root", kept));
    // A stream that failed to open has no handle, so nothing may be closed.
    EXPECT_TRUE(closedStore.closed.empty());
}

TEST(StreamInterfaceTest, WriteWholeWritesEverythingAndNothingForEmptyText)
{
    ScriptedStore store;
    store.piece = 7;
    std::stringstream text(std::string(20, 'w'));
    EXPECT_TRUE(store.writeWhole("root", text));
    EXPECT_EQ(store.content, std::string(20, 'w'));
    // Each call asks for all that is left, and the store takes 7 at a time: 20, 13, 6.
    EXPECT_EQ(store.asked, std::vector<uint32_t>({20, 13, 6}));
    EXPECT_EQ(store.opened, std::vector<int32_t>({1}));

    ScriptedStore empty;
    std::stringstream none;
    EXPECT_TRUE(empty.writeWhole("root", none));
    // Empty text succeeds without a write call, though the stream is still opened and closed.
    EXPECT_TRUE(empty.asked.empty());
    EXPECT_EQ(empty.closed.size(), 1u);
}

// A store that stops transferring must not keep the caller looping.
TEST(StreamInterfaceTest, ExactTransfersStopWhenACallTransfersNothingOrFails)
{
    // A transfer of 0 bytes has to stop the loop just as an error does.
    for (int32_t failure : {0, -1}) {
        ScriptedStore reader;
        reader.content = std::string(100, 'x');
        reader.failAfter = 2;
        reader.failure = failure;
        reader.piece = 10;
        std::vector<char> buffer(100);
        EXPECT_FALSE(reader.readExactly(1, buffer.data(), buffer.size())) << failure;
        // Two calls bring 20 of the 100 bytes and the third ends the attempt; the writer below
        // stops at its second call in the same way.
        EXPECT_EQ(reader.asked.size(), 3u);

        ScriptedStore writer;
        writer.failAfter = 1;
        writer.failure = failure;
        writer.piece = 10;
        EXPECT_FALSE(writer.writeExactly(1, buffer.data(), buffer.size())) << failure;
        EXPECT_EQ(writer.asked.size(), 2u);
        std::stringstream text("abc");
        ScriptedStore allWriter;
        allWriter.failAfter = 0;
        allWriter.failure = failure;
        EXPECT_FALSE(allWriter.writeAll(1, text)) << failure;
    }

    ScriptedStore atEnd;
    atEnd.content = "short";
    char buffer[10];
    EXPECT_FALSE(atEnd.readExactly(1, buffer, sizeof buffer));
    // The first call gets 5 of 10 bytes, the second asks for the other 5 and gets none, so the
    // read fails although part of the buffer was filled.
    EXPECT_EQ(atEnd.asked, std::vector<uint32_t>({10, 5}));
}

// Counts beyond what one call may carry are split into calls the store accepts.
TEST(StreamInterfaceTest, ExactTransfersSplitHugeCounts)
{
    ScriptedStore store;
    store.keepWrites = false;
    // Beyond 32 bits, while a call returns its count as int32_t. Two calls below 2147483647 carry
    // less than 4.3 billion bytes, so at least three are needed.
    const uint64_t huge = 5000000000ull;
    std::vector<char> byte(1);
    EXPECT_TRUE(store.writeExactly(1, byte.data(), huge));
    ASSERT_EQ(store.asked.size(), 3u);
    for (uint32_t asked : store.asked)
        EXPECT_LT(asked, 2147483647u);
    uint64_t total = 0;
    for (uint32_t asked : store.asked)
        total += asked;
    // The pieces must add up exactly, with nothing lost or sent twice where the count is split.
    EXPECT_EQ(total, huge);
}

} // namespace
