#pragma once

#include <atomic>
#include <cstdint>

// A lock-free ring of bytes over storage its owner provides; one slot stays free, so `size` slots
// hold size - 1 bytes. One thread produces (push, write). The read index may be advanced by two
// threads, the consumer and a producer that drops the oldest byte: both advance it by
// compare-and-exchange, so neither loses the other's advance.
class ByteRing {
public:
    ByteRing(uint8_t* buffer, uint32_t size) : buffer_(buffer), size_(size) {}

    // 1, or -1 when full (nothing stored).
    int push(uint8_t byte);
    // The oldest byte, removed; -1 when empty.
    int pop();
    // Stores as many as fit; the count stored.
    uint32_t write(const uint8_t* bytes, uint32_t count);
    // Copies up to count of the oldest bytes without removing them; the count copied.
    uint32_t peek(uint8_t* out, uint32_t count) const;
    // Removes up to count of the oldest bytes; the count removed.
    uint32_t consume(uint32_t count);
    uint32_t read(uint8_t* out, uint32_t count);
    void clear();

    bool isEmpty() const { return usedCount() == 0; }
    bool isFull() const { return freeCount() == 0; }
    uint32_t usedCount() const;
    uint32_t freeCount() const;
    uint32_t size() const { return size_; }

private:
    uint32_t used(uint32_t read, uint32_t write) const { return (write + size_ - read) % size_; }
    uint32_t advance(uint32_t index, uint32_t count) const { return (index + count) % size_; }

    uint8_t* buffer_;
    uint32_t size_;
    std::atomic<uint32_t> read_{0};
    std::atomic<uint32_t> write_{0};
};
