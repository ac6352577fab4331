#pragma once

#include <cstdint>
#include <vector>

namespace dev {

// One UART FIFO: a ring of `depth` 32-bit words whose usable limit is the depth while the FIFOs are
// enabled and 1 while they are disabled (a one-word holding register).
class UartFifo {
public:
    void create(uint32_t depth)
    {
        words_.assign(depth, 0);
        limit_ = depth;
        clear();
    }
    void clear() { read_ = write_ = count_ = 0; }
    void setLimit(uint32_t limit) { limit_ = limit; }

    uint32_t depth() const { return static_cast<uint32_t>(words_.size()); }
    uint32_t limit() const { return limit_; }
    uint32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    bool hasRoom() const { return count_ < limit_ && count_ < depth(); }

    // Callers check hasRoom() / empty() first.
    void push(uint32_t word)
    {
        words_[write_] = word;
        write_ = (write_ + 1) % depth();
        ++count_;
    }
    uint32_t pop()
    {
        const uint32_t word = words_[read_];
        read_ = (read_ + 1) % depth();
        --count_;
        return word;
    }
    // Entry i counted from the oldest.
    uint32_t at(uint32_t i) const { return words_[(read_ + i) % depth()]; }

private:
    std::vector<uint32_t> words_;
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    uint32_t count_ = 0;
    uint32_t limit_ = 0;
};

} // namespace dev
