/*
 * Keeps packet numbers in arrival order in a fixed array; head reads the oldest and pop only drops
 * it, so a number must be read before it is popped.
 */
#pragma once

#include <cstdint>
#include <cstring>

// A ring of 64 packet numbers; callers check full and empty.
class PacketFIFO {
public:
    static constexpr uint32_t kEntries = 64;

    PacketFIFO() { reset(); }

    void reset()
    {
        std::memset(entries_, 0xCC, sizeof entries_);
        read_ = write_ = count_ = 0;
    }
    void push(uint32_t packet)
    {
        entries_[write_] = packet;
        write_ = (write_ + 1) % kEntries;
        ++count_;
    }
    void pop()
    {
        read_ = (read_ + 1) % kEntries;
        --count_;
    }
    uint32_t head() const { return entries_[read_]; }
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == kEntries; }
    uint32_t count() const { return count_; }

private:
    uint32_t entries_[kEntries];
    uint32_t read_;
    uint32_t write_;
    // Tells full from empty, since read_ equals write_ in both cases.
    uint32_t count_;
};
