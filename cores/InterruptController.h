#pragma once

#include <cstdint>
#include <functional>

namespace cp {
class SerializationInterface;
}

namespace tavcores {

// The cluster-private block at PERIPHBASE: an interrupt controller for the 224 input lines with
// one context per core (enable, priority, threshold, claim/complete), the machine timer (one
// mtime, one mtimecmp per core) and the software-interrupt registers. Layout in cores/README.md.
class InterruptController {
public:
    static constexpr unsigned kHarts = 4;
    static constexpr unsigned kLines = 224; // line i is source i + 1; source 0 means "none"
    static constexpr uint32_t kBlockSize = 0x10000;

    // Register offsets inside the block.
    static constexpr uint32_t kPriorityBase = 0x0000; // + 4 * source
    static constexpr uint32_t kPendingBase = 0x1000;  // + 4 * word
    static constexpr uint32_t kEnableBase = 0x2000;   // + 0x80 * hart + 4 * word
    static constexpr uint32_t kEnableStride = 0x80;
    static constexpr uint32_t kThresholdBase = 0x4000; // + 0x1000 * hart
    static constexpr uint32_t kClaimBase = 0x4004;     // + 0x1000 * hart
    static constexpr uint32_t kContextStride = 0x1000;
    static constexpr uint32_t kMsipBase = 0x8000;     // + 4 * hart
    static constexpr uint32_t kMtimecmpBase = 0x9000; // + 8 * hart (low word, then high word)
    static constexpr uint32_t kMtime = 0x9FF8;        // low word, then high word

    // Called when one of a hart's three outputs changes: mipBit is 1<<3 (software), 1<<7 (timer)
    // or 1<<11 (external).
    using OutputChange = std::function<void(unsigned hart, uint32_t mipBit, bool level)>;

    static constexpr uint32_t kSoftwareBit = 1u << 3;
    static constexpr uint32_t kTimerBit = 1u << 7;
    static constexpr uint32_t kExternalBit = 1u << 11;

    InterruptController();

    void setOutputChange(OutputChange change);
    // Called after a write to a timer compare register.
    void setCompareChange(std::function<void()> change) { compareChange_ = std::move(change); }
    // Back to reset values: nothing enabled, priorities 0, thresholds 0, compares at the maximum,
    // software interrupts clear, no source claimed; the line levels stay as driven.
    void reset();

    // The level of an input line (true = asserted). Lines past the last are ignored.
    void setLine(unsigned line, bool asserted);

    // Register access at an offset inside the block, 4-byte aligned words (size 4); other sizes,
    // alignments and offsets past the block fail. `mtime` is the timer's value at the time of the
    // access. Reading a hart's claim register claims.
    bool read(uint32_t offset, unsigned size, uint32_t& value, uint64_t mtime);
    bool write(uint32_t offset, unsigned size, uint32_t value, uint64_t mtime);
    // A read without side effects (for debuggers): the claim register shows the source a claim
    // would return, and nothing is claimed.
    bool peek(uint32_t offset, unsigned size, uint32_t& value, uint64_t mtime) const;

    // Raises or lowers each hart's timer output for the given mtime.
    void updateTime(uint64_t mtime);
    // The earliest mtime at which a hart's timer output that is low now would rise: the smallest
    // mtimecmp among the harts whose timer output is low, or UINT64_MAX when there is none.
    uint64_t nextTimerDeadline() const;

    bool output(unsigned hart, uint32_t mipBit) const;

    // Saves or restores every register, claim, line level and output (ClusterCheckpoint.cpp). A
    // restore tells nobody of the outputs: the harts restore their own pending bits.
    void serialize(cp::SerializationInterface* s);

private:
    static constexpr unsigned kWords = 8; // bit words of sources 0..255

    uint32_t pendingWord(unsigned word) const { return level_[word] & ~claimed_[word]; }
    bool readRegister(uint32_t offset, uint32_t& value, uint64_t mtime) const;
    unsigned bestSource(unsigned hart) const;
    uint32_t claim(unsigned hart);
    void complete(uint32_t source);
    void pendingChanged(unsigned source);
    void updateExternal(unsigned hart);
    void updateTimer(unsigned hart, uint64_t mtime);
    void setOutput(unsigned hart, uint32_t mipBit, bool level);

    OutputChange change_;
    std::function<void()> compareChange_;
    uint8_t priority_[kLines + 1] = {};
    uint32_t level_[kWords] = {};   // lines asserted, by source
    uint32_t claimed_[kWords] = {}; // sources claimed and not yet completed
    uint32_t enable_[kHarts][kWords] = {};
    uint8_t threshold_[kHarts] = {};
    bool msip_[kHarts] = {};
    uint64_t mtimecmp_[kHarts] = {};
    uint32_t outputs_[kHarts] = {}; // current mip bits driven to each hart
    uint64_t lastMtime_ = 0;
};

} // namespace tavcores
