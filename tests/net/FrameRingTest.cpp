#include "net/FrameRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kChunk = FrameRing::kChunkSize;

// Stores a frame whose bytes all carry `mark`; the data pointer, or null when refused.
uint8_t* store(FrameRing& ring, uint32_t length, uint8_t mark = 0x5A)
{
    uint8_t* data = ring.reserve(length);
    if (data != nullptr) {
        std::memset(data, mark, length);
        ring.publish(length);
    }
    return data;
}

uint32_t header32(const uint8_t* data, uint32_t field)
{
    const uint8_t* header = data - FrameRing::kHeaderSize + field;
    return header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24;
}

// A frame of exactly this record size.
uint32_t frameFilling(uint32_t recordSize)
{
    return recordSize - FrameRing::kHeaderSize;
}

TEST(FrameRing, TheFirstRecordTakesChunkZeroAndEndsAt80)
{
    FrameRing ring;
    uint8_t* data = store(ring, 60);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ring.chunkCount(), 1u);
    EXPECT_EQ(ring.writeOffset(), 80u);
    EXPECT_EQ(header32(data, 0), FrameRing::kMagic);
    EXPECT_EQ(header32(data, 4), 16u);
    EXPECT_EQ(header32(data, 8), 60u);
    EXPECT_EQ(*(data - FrameRing::kHeaderSize + 12), 0);

    uint8_t* seen = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ring.peek(seen, length));
    EXPECT_EQ(seen, data);
    EXPECT_EQ(length, 60u);
    ring.pop();
    EXPECT_EQ(ring.readOffset(), 80u);
    EXPECT_EQ(header32(data, 0), 0u);
    EXPECT_FALSE(ring.peek(seen, length));
}

TEST(FrameRing, LengthsOutsideOneToAWholeChunkAreRefused)
{
    struct Case {
        uint32_t length;
        bool stored;
    };
    for (const Case& c :
         {Case{0, false}, Case{1, true}, Case{131184, true}, Case{131185, false}, Case{0xFFFFFFFF, false}}) {
        FrameRing ring;
        EXPECT_EQ(store(ring, c.length) != nullptr, c.stored) << c.length;
    }
}

struct PlacementCase {
    const char* name;
    uint32_t before;     // record size stored (and left) ahead of the frame in chunk 0
    uint32_t length;     // the frame's length
    uint32_t frameAt;    // where the frame's record starts
    uint32_t writeAfter; // the write offset after it
    bool filler;         // a filler record was left at `before`
};

TEST(FrameRing, RecordsStayWithinOneChunk)
{
    const PlacementCase cases[] = {
        {"exact fit", kChunk - 80, 60, kChunk - 80, kChunk, false},
        {"one byte too long", kChunk - 80, 65, kChunk, kChunk + 96, true},
        {"filler of header only", kChunk - 16, 1, kChunk, kChunk + 32, true},
    };
    for (const PlacementCase& c : cases) {
        FrameRing ring;
        ASSERT_NE(store(ring, frameFilling(c.before), 1), nullptr) << c.name;
        uint8_t* data = store(ring, c.length, 2);
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(ring.writeOffset(), c.writeAfter) << c.name;
        EXPECT_EQ(header32(data, 4), c.frameAt % kChunk + 16) << c.name;

        uint8_t* seen = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(ring.peek(seen, length));
        ring.pop();
        if (c.filler) {
            // The filler's header before it is read away: its length covers the rest of the chunk.
            EXPECT_EQ(ring.readOffset(), c.before) << c.name;
        }
        ASSERT_TRUE(ring.peek(seen, length)) << c.name;
        EXPECT_EQ(seen, data) << c.name;
        EXPECT_EQ(length, c.length) << c.name;
        EXPECT_EQ(ring.readOffset(), c.frameAt) << c.name;
        ring.pop();
        EXPECT_FALSE(ring.peek(seen, length)) << c.name;
    }
}

TEST(FrameRing, AFillerRecordCoversTheRestOfItsChunk)
{
    FrameRing ring;
    ASSERT_NE(store(ring, frameFilling(kChunk - 64)), nullptr);
    ASSERT_NE(store(ring, 100), nullptr);
    const uint8_t* filler = nullptr;
    uint8_t* first = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ring.peek(first, length));
    filler = first + (kChunk - 64);
    EXPECT_EQ(header32(filler, 0), FrameRing::kMagic);
    EXPECT_EQ(header32(filler, 4), kChunk - 64 + 16);
    EXPECT_EQ(header32(filler, 8), 131184u - (kChunk - 64));
    EXPECT_EQ(*(filler - FrameRing::kHeaderSize + 12), 1);
    ring.pop();
    ASSERT_TRUE(ring.peek(first, length));
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(ring.readOffset(), kChunk);
    // Passing over it cleared its header.
    EXPECT_EQ(header32(filler, 0), 0u);
}

// The writer one lap on, 192 bytes behind the reader in chunk 0: a record that would end exactly at the
// reader is refused, one 16 bytes shorter fits.
TEST(FrameRing, BehindTheReaderARecordMustEndBeforeIt)
{
    const uint32_t reader = 1024;
    FrameRing ring;
    ASSERT_NE(store(ring, frameFilling(reader)), nullptr);
    ASSERT_NE(store(ring, frameFilling(kChunk - reader)), nullptr);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(ring.peek(data, length));
    ring.pop();
    ASSERT_EQ(ring.readOffset(), reader);
    for (uint32_t chunk = 1; chunk < FrameRing::kChunks; ++chunk)
        ASSERT_NE(store(ring, FrameRing::kLargestFrame), nullptr) << chunk;
    ASSERT_EQ(ring.writeOffset(), 0u);
    EXPECT_EQ(ring.chunkCount(), FrameRing::kChunks);
    ASSERT_NE(store(ring, frameFilling(reader - 192)), nullptr);
    ASSERT_EQ(ring.writeOffset(), reader - 192);

    for (uint32_t refused : {161u, 176u, 1000u})
        EXPECT_EQ(ring.reserve(refused), nullptr) << refused;
    EXPECT_NE(store(ring, 160), nullptr);
    EXPECT_EQ(ring.writeOffset(), reader - 16);
}

TEST(FrameRing, AFullRingRefusesAndTheReaderFreesRoom)
{
    FrameRing ring;
    uint32_t stored = 0;
    while (store(ring, 1514) != nullptr)
        ++stored;
    EXPECT_GT(stored, 1300u);
    EXPECT_EQ(ring.chunkCount(), FrameRing::kChunks);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(ring.peek(data, length));
        ring.pop();
    }
    EXPECT_NE(store(ring, 1514), nullptr);
    ring.reset();
    EXPECT_EQ(ring.chunkCount(), 0u);
    EXPECT_FALSE(ring.peek(data, length));
}

// The back end's receive thread against the simulation thread: frames of many lengths, each carrying its
// sequence number, arrive whole and in order; chunks are reused as the writer laps the reader.
TEST(FrameRingStress, TwoThreadsPassEveryFrameWholeAndInOrder)
{
    FrameRing ring;
    constexpr uint32_t kFrames = 60000;
    std::atomic<bool> failed{false};
    auto lengthOf = [](uint32_t sequence) { return 4 + (sequence * 7919u) % (sequence % 97 == 0 ? 65564 : 1511); };
    std::thread consumer([&] {
        for (uint32_t next = 0; next < kFrames;) {
            uint8_t* data = nullptr;
            uint32_t length = 0;
            if (!ring.peek(data, length))
                continue;
            uint32_t sequence;
            std::memcpy(&sequence, data, 4);
            bool good = sequence == next && length == lengthOf(next);
            for (uint32_t i = 4; good && i < length; ++i)
                good = data[i] == static_cast<uint8_t>(next + i);
            if (!good)
                failed = true;
            ring.pop();
            ++next;
        }
    });
    for (uint32_t sequence = 0; sequence < kFrames;) {
        const uint32_t length = lengthOf(sequence);
        uint8_t* data = ring.reserve(length);
        if (data == nullptr)
            continue;
        std::memcpy(data, &sequence, 4);
        for (uint32_t i = 4; i < length; ++i)
            data[i] = static_cast<uint8_t>(sequence + i);
        ring.publish(length);
        ++sequence;
    }
    consumer.join();
    EXPECT_FALSE(failed);
}

} // namespace
