#include "net/ByteRing.h"

#include <algorithm>

namespace {

// A producer that drops the oldest byte may then refill slots that the consumer is still copying
// from; relaxed atomic byte accesses make that overlap defined (the copy is discarded as lost).
inline void storeByte(uint8_t* slot, uint8_t value)
{
    __atomic_store_n(slot, value, __ATOMIC_RELAXED);
}

inline uint8_t loadByte(const uint8_t* slot)
{
    return __atomic_load_n(slot, __ATOMIC_RELAXED);
}

} // namespace

int ByteRing::push(uint8_t byte)
{
    const uint32_t write = write_.load(std::memory_order_relaxed);
    const uint32_t next = advance(write, 1);
    if (next == read_.load(std::memory_order_acquire))
        return -1;
    storeByte(buffer_ + write, byte);
    write_.store(next, std::memory_order_release);
    return 1;
}

int ByteRing::pop()
{
    uint32_t read = read_.load(std::memory_order_acquire);
    for (;;) {
        if (read == write_.load(std::memory_order_acquire))
            return -1;
        const uint8_t byte = loadByte(buffer_ + read);
        if (read_.compare_exchange_weak(read, advance(read, 1), std::memory_order_acq_rel, std::memory_order_acquire))
            return byte;
    }
}

uint32_t ByteRing::write(const uint8_t* bytes, uint32_t count)
{
    const uint32_t write = write_.load(std::memory_order_relaxed);
    const uint32_t room = size_ - 1 - used(read_.load(std::memory_order_acquire), write);
    count = std::min(count, room);
    for (uint32_t i = 0; i < count; ++i)
        storeByte(buffer_ + advance(write, i), bytes[i]);
    write_.store(advance(write, count), std::memory_order_release);
    return count;
}

uint32_t ByteRing::peek(uint8_t* out, uint32_t count) const
{
    const uint32_t read = read_.load(std::memory_order_acquire);
    count = std::min(count, used(read, write_.load(std::memory_order_acquire)));
    for (uint32_t i = 0; i < count; ++i)
        out[i] = loadByte(buffer_ + advance(read, i));
    return count;
}

uint32_t ByteRing::consume(uint32_t count)
{
    uint32_t read = read_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t taken = std::min(count, used(read, write_.load(std::memory_order_acquire)));
        if (read_.compare_exchange_weak(read, advance(read, taken), std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return taken;
    }
}

uint32_t ByteRing::read(uint8_t* out, uint32_t count)
{
    return consume(peek(out, count));
}

void ByteRing::clear()
{
    uint32_t read = read_.load(std::memory_order_acquire);
    while (!read_.compare_exchange_weak(read, write_.load(std::memory_order_acquire), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
    }
}

uint32_t ByteRing::usedCount() const
{
    return used(read_.load(std::memory_order_acquire), write_.load(std::memory_order_acquire));
}

uint32_t ByteRing::freeCount() const
{
    return size_ - 1 - usedCount();
}
