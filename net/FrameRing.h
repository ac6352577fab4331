#pragma once

#include <atomic>
#include <cstdint>

// A lock-free ring of Ethernet frames between one producer thread and one consumer thread. Its memory
// is 16 chunks allocated as the writer first needs them and reused once the reader has left them.
// Every record (a 16-byte header and the data rounded up to 16 bytes) lies within one chunk; where a
// frame does not fit in the rest of a chunk, a filler record covers that rest.
class FrameRing {
public:
    static constexpr uint32_t kChunks = 16;
    static constexpr uint32_t kChunkSize = 131200;
    static constexpr uint32_t kSize = kChunks * kChunkSize;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMagic = 0x1234ABCD;
    static constexpr uint32_t kLargestFrame = kChunkSize - kHeaderSize;

    FrameRing();
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Producer: room for a frame of `length` bytes (1 to kLargestFrame); null when the ring has none or a
    // chunk cannot be allocated. The frame is stored by writing it there and then publishing it.
    uint8_t* reserve(uint32_t length);
    void publish(uint32_t length);

    // Consumer: the oldest frame in place, after passing over filler records; false when empty.
    bool peek(uint8_t*& data, uint32_t& length);
    // Removes the record at the read offset.
    void pop();

    // With no producer or consumer at work.
    void reset();
    void releaseChunks();

    uint32_t writeOffset() const { return write_.load(std::memory_order_acquire); }
    uint32_t readOffset() const { return read_.load(std::memory_order_acquire); }
    uint32_t chunkCount() const { return chunkCount_; }

    // The record size of a frame of `length` bytes.
    static uint32_t recordSize(uint32_t length) { return kHeaderSize + ((length + 15) & ~15u); }

private:
    uint8_t* at(uint32_t offset) const;
    bool provideChunk(uint32_t slot, uint32_t readerSlot);
    void writeHeader(uint32_t offset, uint32_t length, bool filler);
    uint32_t recordSizeAt(uint32_t offset) const;

    // Written by the producer only; the consumer reads the slot of its own offset, which the producer
    // never moves while the reader is there.
    std::atomic<uint8_t*> chunks_[kChunks];
    uint32_t chunkCount_ = 0;
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
};
