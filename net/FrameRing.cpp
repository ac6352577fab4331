#include "net/FrameRing.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kHeaderMagic = 0;
constexpr uint32_t kHeaderDataOffset = 4;
constexpr uint32_t kHeaderLength = 8;
constexpr uint32_t kHeaderFiller = 12;

void put32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

FrameRing::FrameRing()
{
    for (std::atomic<uint8_t*>& chunk : chunks_)
        chunk.store(nullptr, std::memory_order_relaxed);
}

FrameRing::~FrameRing()
{
    releaseChunks();
}

uint8_t* FrameRing::at(uint32_t offset) const
{
    return chunks_[offset / kChunkSize].load(std::memory_order_acquire) + offset % kChunkSize;
}

void FrameRing::writeHeader(uint32_t offset, uint32_t length, bool filler)
{
    uint8_t* header = at(offset);
    put32(header + kHeaderMagic, kMagic);
    put32(header + kHeaderDataOffset, offset % kChunkSize + kHeaderSize);
    put32(header + kHeaderLength, length);
    header[kHeaderFiller] = filler ? 1 : 0;
}

uint8_t* FrameRing::reserve(uint32_t length)
{
    if (length == 0 || length > kLargestFrame)
        return nullptr;
    const uint32_t writeOffset = write_.load(std::memory_order_relaxed);
    const uint32_t readOffset = read_.load(std::memory_order_acquire);
    uint32_t c = writeOffset / kChunkSize;
    const uint32_t w = writeOffset % kChunkSize;
    const uint32_t d = readOffset / kChunkSize;
    const uint32_t r = readOffset % kChunkSize;
    const uint32_t n = (c + 1) % kChunks;
    const uint32_t need = recordSize(length);
    const uint32_t end = w + need;

    if (c == d && w < r) {
        // Behind the reader in its chunk: the record may not reach it.
        if (end >= r)
            return nullptr;
    } else if (end == kChunkSize) {
        if (n == d && r == 0)
            return nullptr;
    } else if (end > kChunkSize) {
        if (n == d && r <= need)
            return nullptr;
        writeHeader(writeOffset, kChunkSize - (w + kHeaderSize), true);
        c = n;
        write_.store(c * kChunkSize, std::memory_order_release);
        return provideChunk(c, d) ? at(c * kChunkSize) + kHeaderSize : nullptr;
    }
    if (w == 0 && !provideChunk(c, d))
        return nullptr;
    return at(writeOffset) + kHeaderSize;
}

// A chunk for `slot`, which the writer is entering: a new one while every chunk lies between the reader's
// slot and this one, else the oldest, which the reader has left.
bool FrameRing::provideChunk(uint32_t slot, uint32_t readerSlot)
{
    if (chunkCount_ == kChunks)
        return true;
    if ((slot + kChunks - readerSlot) % kChunks == chunkCount_) {
        void* chunk = std::aligned_alloc(16, kChunkSize);
        if (chunk == nullptr)
            return false;
        chunks_[slot].store(static_cast<uint8_t*>(chunk), std::memory_order_release);
        ++chunkCount_;
        return true;
    }
    const uint32_t oldest = (slot + kChunks - chunkCount_) % kChunks;
    chunks_[slot].store(chunks_[oldest].load(std::memory_order_relaxed), std::memory_order_release);
    chunks_[oldest].store(nullptr, std::memory_order_relaxed);
    return true;
}

void FrameRing::publish(uint32_t length)
{
    const uint32_t writeOffset = write_.load(std::memory_order_relaxed);
    writeHeader(writeOffset, length, false);
    write_.store((writeOffset + recordSize(length)) % kSize, std::memory_order_release);
}

uint32_t FrameRing::recordSizeAt(uint32_t offset) const
{
    return recordSize(get32(at(offset) + kHeaderLength));
}

bool FrameRing::peek(uint8_t*& data, uint32_t& length)
{
    for (;;) {
        const uint32_t readOffset = read_.load(std::memory_order_relaxed);
        if (readOffset == write_.load(std::memory_order_acquire))
            return false;
        const uint8_t* header = at(readOffset);
        if (header[kHeaderFiller] == 0) {
            data = at(readOffset) + kHeaderSize;
            length = get32(header + kHeaderLength);
            return true;
        }
        pop();
    }
}

void FrameRing::pop()
{
    const uint32_t readOffset = read_.load(std::memory_order_relaxed);
    if (readOffset == write_.load(std::memory_order_acquire))
        return;
    const uint32_t size = recordSizeAt(readOffset);
    std::memset(at(readOffset), 0, kHeaderSize);
    read_.store((readOffset + size) % kSize, std::memory_order_release);
}

void FrameRing::reset()
{
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
    releaseChunks();
}

void FrameRing::releaseChunks()
{
    for (std::atomic<uint8_t*>& chunk : chunks_) {
        uint8_t* memory = chunk.exchange(nullptr, std::memory_order_acq_rel);
        if (memory != nullptr) {
            std::free(memory);
            --chunkCount_;
        }
    }
}
