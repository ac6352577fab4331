#include "net/ByteRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

struct Ring {
    explicit Ring(uint32_t size) : storage(size), ring(storage.data(), size) {}
    std::vector<uint8_t> storage;
    ByteRing ring;
};

TEST(ByteRing, ARingOf16384SlotsHolds16383Bytes)
{
    Ring r(16384);
    EXPECT_TRUE(r.ring.isEmpty());
    for (uint32_t i = 0; i < 16383; ++i)
        ASSERT_EQ(r.ring.push(static_cast<uint8_t>(i)), 1) << i;
    EXPECT_TRUE(r.ring.isFull());
    EXPECT_EQ(r.ring.usedCount(), 16383u);
    EXPECT_EQ(r.ring.freeCount(), 0u);
    EXPECT_EQ(r.ring.push(0xAA), -1);
    EXPECT_EQ(r.ring.pop(), 0);
    EXPECT_EQ(r.ring.push(0xAA), 1);
    EXPECT_EQ(r.ring.write(reinterpret_cast<const uint8_t*>("xyz"), 3), 0u);
}

TEST(ByteRing, BlockOperationsWrapAtTheEndOfTheBuffer)
{
    // Every start position of a small ring, so that each block crosses the end somewhere.
    for (uint32_t start = 0; start < 8; ++start) {
        Ring r(8);
        for (uint32_t i = 0; i < start; ++i) {
            r.ring.push(0);
            r.ring.pop();
        }
        const uint8_t in[7] = {1, 2, 3, 4, 5, 6, 7};
        ASSERT_EQ(r.ring.write(in, 9), 7u) << start;
        uint8_t out[8] = {};
        ASSERT_EQ(r.ring.peek(out, 8), 7u) << start;
        EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>(in, in + 7)) << start;
        EXPECT_EQ(r.ring.consume(3), 3u);
        EXPECT_EQ(r.ring.read(out, 8), 4u);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{4, 5, 6, 7})) << start;
        EXPECT_EQ(r.ring.pop(), -1);
        EXPECT_EQ(r.ring.consume(5), 0u);
        r.ring.push(9);
        r.ring.clear();
        EXPECT_TRUE(r.ring.isEmpty());
    }
}

// The serial path's two threads at full speed: a producer that drops the oldest byte when the ring is
// full (a terminal without flow control) against a consumer that peeks, then consumes (the socket
// thread). Every byte is either dropped or consumed exactly once, and the ring never overfills.
TEST(ByteRingStress, DropOldestAgainstTheConsumerLosesNoAdvance)
{
    Ring r(64);
    constexpr uint64_t kBytes = 2000000;
    std::atomic<bool> done{false};
    uint64_t dropped = 0;
    uint64_t consumed = 0;
    bool overfilled = false;
    std::thread consumer([&] {
        uint8_t buffer[16];
        for (;;) {
            const bool finished = done.load(std::memory_order_acquire);
            const uint32_t used = r.ring.usedCount();
            overfilled = overfilled || used > 63;
            const uint32_t seen = r.ring.peek(buffer, sizeof buffer);
            consumed += r.ring.consume(seen);
            if (finished && seen == 0 && r.ring.isEmpty())
                break;
        }
    });
    for (uint64_t i = 0; i < kBytes; ++i) {
        if (r.ring.isFull())
            dropped += r.ring.pop() >= 0 ? 1 : 0;
        ASSERT_EQ(r.ring.push(static_cast<uint8_t>(i)), 1);
    }
    done.store(true, std::memory_order_release);
    consumer.join();
    EXPECT_FALSE(overfilled);
    EXPECT_EQ(dropped + consumed, kBytes);
}

// Without drops the two threads pass every byte in order (the receive direction).
TEST(ByteRingStress, ProducerAndConsumerPassEveryByteInOrder)
{
    Ring r(97);
    constexpr uint32_t kBytes = 3000000;
    uint32_t mismatches = 0;
    std::thread consumer([&] {
        uint8_t buffer[40];
        uint32_t next = 0;
        while (next < kBytes) {
            const uint32_t n = r.ring.read(buffer, sizeof buffer);
            for (uint32_t i = 0; i < n; ++i, ++next)
                mismatches += buffer[i] != static_cast<uint8_t>(next % 251) ? 1 : 0;
        }
    });
    uint8_t block[33];
    for (uint32_t sent = 0; sent < kBytes;) {
        const uint32_t n = std::min<uint32_t>(sizeof block, kBytes - sent);
        for (uint32_t i = 0; i < n; ++i)
            block[i] = static_cast<uint8_t>((sent + i) % 251);
        sent += r.ring.write(block, n);
    }
    consumer.join();
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
