#pragma once

#include <cstdint>
#include <functional>

namespace tavcores {

// The cluster-private block at PERIPHBASE: an interrupt controller for the 224 input lines with
// one context per core (enable, priority, threshold, claim/complete), the machine timer (one
// mtime, one mtimecmp per core) and the software-interrupt registers. Layout in cores/README.md.
class InterruptController {
public:
    static constexpr unsigned kHarts = 4;
    static constexpr unsigned kLines = 224; // line i is source i + 1; source 0 means "none"
    static constexpr uint32_t kBlockSize = 0x10000;

    // Called when one of a hart's three outputs changes: mipBit is 1<<3 (software), 1<<7 (timer)
    // or 1<<11 (external).
    using OutputChange = std::function<void(unsigned hart, uint32_t mipBit, bool level)>;

    InterruptController();

    void setOutputChange(OutputChange change);
    // Back to reset values: nothing enabled, priorities 0, thresholds 0, compares at the maximum,
    // software interrupts clear; the line levels stay as driven.
    void reset();

    // The level of an input line (true = asserted).
    void setLine(unsigned line, bool asserted);

    // Register access at an offset inside the block, 4-byte aligned words (size 4); other sizes
    // and alignments fail. `mtime` is the timer's value at the time of the access.
    bool read(uint32_t offset, unsigned size, uint32_t& value, uint64_t mtime);
    bool write(uint32_t offset, unsigned size, uint32_t value, uint64_t mtime);

    // Raises or lowers each hart's timer output for the given mtime.
    void updateTime(uint64_t mtime);
    // The earliest mtime at which some hart's timer output rises, or UINT64_MAX.
    uint64_t nextTimerDeadline() const;

    bool output(unsigned hart, uint32_t mipBit) const;
};

} // namespace tavcores
