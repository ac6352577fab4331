/*
 * Models the interrupt controller, timer compares and software-interrupt registers of the
 * cluster's private block. Input lines set level bits; a source is pending while its level is high
 * and it is not claimed, and bestSource() picks from the pending ones for a hart. Changes that can
 * affect the choice lead to updateExternal(), while compares and time lead to updateTimer(). All
 * outputs pass through setOutput(), which reports only real changes. The timer has no clock of its
 * own: callers pass mtime in, and the last value from updateTime() or a compare write is
 * remembered for reset().
 */
#include "cores/InterruptController.h"

namespace tavcores {

namespace {

constexpr uint32_t kLevelMask = 7; // priorities and thresholds have 3 bits

// The bits of each source word that name a source: 1..224.
constexpr uint32_t validSources(unsigned word)
{
    // Word 0 loses bit 0 because source 0 means none, and word 7 keeps only bit 0, since 7 * 32 is
    // 224, the last source.
    return word == 0 ? ~1u : word < 7 ? ~0u : 1u;
}

} // namespace

InterruptController::InterruptController()
{
    // With the largest compare value, no timer output rises before software sets a deadline.
    for (uint64_t& compare : mtimecmp_)
        compare = UINT64_MAX;
}

void InterruptController::setOutputChange(OutputChange change)
{
    change_ = std::move(change);
}

void InterruptController::reset()
{
    for (uint8_t& priority : priority_)
        priority = 0;
    for (unsigned w = 0; w < kWords; ++w)
        claimed_[w] = 0;
    for (unsigned h = 0; h < kHarts; ++h) {
        for (uint32_t& word : enable_[h])
            word = 0;
        threshold_[h] = 0;
        msip_[h] = false;
        mtimecmp_[h] = UINT64_MAX;
    }
    // Outputs are lowered in a second loop, after the registers of all harts are reset, so a
    // callback never sees a half-reset block. External outputs can go straight to low because no
    // source is enabled any more.
    for (unsigned h = 0; h < kHarts; ++h) {
        setOutput(h, kSoftwareBit, false);
        updateTimer(h, lastMtime_);
        setOutput(h, kExternalBit, false);
    }
}

void InterruptController::setLine(unsigned line, bool asserted)
{
    if (line >= kLines)
        return;
    const unsigned source = line + 1;
    const unsigned word = source >> 5;
    const uint32_t bit = 1u << (source & 31);
    const uint32_t old = level_[word];
    const uint32_t now = asserted ? old | bit : old & ~bit;
    if (now == old)
        return;
    level_[word] = now;
    // While a source is claimed its level is recorded but does not make it pending; complete()
    // looks at the level later.
    if ((claimed_[word] & bit) == 0)
        pendingChanged(source);
}

bool InterruptController::read(uint32_t offset, unsigned size, uint32_t& value, uint64_t mtime)
{
    if (size != 4 || (offset & 3) != 0 || offset >= kBlockSize)
        return false;
    // Only this path claims. The remaining registers, and every peek(), go through the const
    // readRegister().
    if (offset >= kClaimBase && offset < kClaimBase + kHarts * kContextStride &&
        (offset - kClaimBase) % kContextStride == 0) {
        value = claim((offset - kClaimBase) / kContextStride);
        return true;
    }
    return readRegister(offset, value, mtime);
}

bool InterruptController::peek(uint32_t offset, unsigned size, uint32_t& value, uint64_t mtime) const
{
    if (size != 4 || (offset & 3) != 0 || offset >= kBlockSize)
        return false;
    return readRegister(offset, value, mtime);
}

bool InterruptController::readRegister(uint32_t offset, uint32_t& value, uint64_t mtime) const
{
    value = 0;
    if (offset < kPendingBase) {
        const uint32_t source = (offset - kPriorityBase) / 4;
        if (source <= kLines)
            value = priority_[source];
    } else if (offset < kPendingBase + 4 * kWords) {
        const unsigned word = (offset - kPendingBase) / 4;
        value = pendingWord(word) & validSources(word);
    } else if (offset >= kEnableBase && offset < kEnableBase + kHarts * kEnableStride) {
        const uint32_t hart = (offset - kEnableBase) / kEnableStride;
        // The stride leaves room for 32 words per hart, of which 8 exist; the others read as 0.
        // Offset 0x2084 is hart 1, word 1.
        const uint32_t word = (offset - kEnableBase) % kEnableStride / 4;
        if (word < kWords)
            value = enable_[hart][word];
    } else if (offset >= kThresholdBase && offset < kThresholdBase + kHarts * kContextStride) {
        const uint32_t hart = (offset - kThresholdBase) / kContextStride;
        // Threshold and claim share one context: offset 0x6004 gives hart 2 and slot 4, the claim
        // register, which shows the best source without taking it.
        const uint32_t slot = (offset - kThresholdBase) % kContextStride;
        if (slot == 0)
            value = threshold_[hart];
        else if (slot == kClaimBase - kThresholdBase)
            value = bestSource(hart);
    } else if (offset >= kMsipBase && offset < kMsipBase + 4 * kHarts) {
        value = msip_[(offset - kMsipBase) / 4] ? 1 : 0;
    } else if (offset >= kMtimecmpBase && offset < kMtimecmpBase + 8 * kHarts) {
        const uint64_t compare = mtimecmp_[(offset - kMtimecmpBase) / 8];
        value = static_cast<uint32_t>((offset & 4) != 0 ? compare >> 32 : compare);
    } else if (offset == kMtime) {
        value = static_cast<uint32_t>(mtime);
    } else if (offset == kMtime + 4) {
        value = static_cast<uint32_t>(mtime >> 32);
    }
    // Aligned offsets inside the block that hold no register succeed and read as 0.
    return true;
}

bool InterruptController::write(uint32_t offset, unsigned size, uint32_t value, uint64_t mtime)
{
    if (size != 4 || (offset & 3) != 0 || offset >= kBlockSize)
        return false;
    if (offset < kPendingBase) {
        const uint32_t source = (offset - kPriorityBase) / 4;
        if (source == 0 || source > kLines)
            return true;
        const uint8_t priority = static_cast<uint8_t>(value & kLevelMask);
        if (priority == priority_[source])
            return true;
        priority_[source] = priority;
        const unsigned word = source >> 5;
        const uint32_t bit = 1u << (source & 31);
        // A priority matters only while its source is pending, and only to harts that enable it,
        // so the others need no new evaluation.
        if ((pendingWord(word) & bit) != 0)
            for (unsigned h = 0; h < kHarts; ++h)
                if ((enable_[h][word] & bit) != 0)
                    updateExternal(h);
    } else if (offset >= kEnableBase && offset < kEnableBase + kHarts * kEnableStride) {
        const uint32_t hart = (offset - kEnableBase) / kEnableStride;
        const uint32_t word = (offset - kEnableBase) % kEnableStride / 4;
        if (word < kWords) {
            // Bits that name no source are dropped before storing, so they read back as 0 and
            // bestSource() cannot index past priority_.
            const uint32_t enabled = value & validSources(word);
            if (enabled != enable_[hart][word]) {
                enable_[hart][word] = enabled;
                updateExternal(hart);
            }
        }
    } else if (offset >= kThresholdBase && offset < kThresholdBase + kHarts * kContextStride) {
        const uint32_t hart = (offset - kThresholdBase) / kContextStride;
        const uint32_t slot = (offset - kThresholdBase) % kContextStride;
        if (slot == 0) {
            const uint8_t threshold = static_cast<uint8_t>(value & kLevelMask);
            if (threshold != threshold_[hart]) {
                threshold_[hart] = threshold;
                updateExternal(hart);
            }
        } else if (slot == kClaimBase - kThresholdBase) {
            complete(value);
        }
    } else if (offset >= kMsipBase && offset < kMsipBase + 4 * kHarts) {
        const uint32_t hart = (offset - kMsipBase) / 4;
        msip_[hart] = (value & 1) != 0;
        setOutput(hart, kSoftwareBit, msip_[hart]);
    } else if (offset >= kMtimecmpBase && offset < kMtimecmpBase + 8 * kHarts) {
        const uint32_t hart = (offset - kMtimecmpBase) / 8;
        uint64_t& compare = mtimecmp_[hart];
        // Each half is stored and takes effect on its own. From the reset value, writing 0x100 to
        // the low word gives 0xFFFFFFFF00000100; writing 0 to the high word then gives 0x100.
        // Between the two writes the timer output follows the mixed value.
        if ((offset & 4) != 0)
            compare = (compare & 0xFFFFFFFFu) | (uint64_t{value} << 32);
        else
            compare = (compare & ~uint64_t{0xFFFFFFFFu}) | value;
        lastMtime_ = mtime;
        updateTimer(hart, mtime);
        // Called after the timer output is updated, so a callback that asks nextTimerDeadline()
        // gets an answer that fits the new compare.
        if (compareChange_)
            compareChange_();
    }
    // Writes to the pending words, to mtime and to offsets without a register are accepted and
    // change nothing.
    return true;
}

void InterruptController::updateTime(uint64_t mtime)
{
    lastMtime_ = mtime;
    for (unsigned h = 0; h < kHarts; ++h)
        updateTimer(h, mtime);
}

uint64_t InterruptController::nextTimerDeadline() const
{
    uint64_t deadline = UINT64_MAX;
    // A hart whose output is already high has no rise ahead of it; counting it would return a
    // deadline that has passed.
    for (unsigned h = 0; h < kHarts; ++h)
        if ((outputs_[h] & kTimerBit) == 0 && mtimecmp_[h] < deadline)
            deadline = mtimecmp_[h];
    return deadline;
}

bool InterruptController::output(unsigned hart, uint32_t mipBit) const
{
    return hart < kHarts && (outputs_[hart] & mipBit) != 0;
}

// The enabled pending source of the highest priority above the hart's threshold (the lowest id
// among equals), or 0.
unsigned InterruptController::bestSource(unsigned hart) const
{
    unsigned best = 0;
    // Starting at the threshold with a strict comparison means priority 0 never wins and threshold
    // 7 blocks everything. Sources are scanned in rising order, so the first of equals stays: with
    // threshold 2 and sources 5 and 40 both at priority 3, source 5 is chosen.
    unsigned bestPriority = threshold_[hart];
    for (unsigned w = 0; w < kWords; ++w) {
        uint32_t candidates = pendingWord(w) & enable_[hart][w];
        while (candidates != 0) {
            const unsigned source = w * 32 + static_cast<unsigned>(__builtin_ctz(candidates));
            // Clears the lowest set bit, the one just examined.
            candidates &= candidates - 1;
            if (priority_[source] > bestPriority) {
                best = source;
                bestPriority = priority_[source];
            }
        }
    }
    return best;
}

uint32_t InterruptController::claim(unsigned hart)
{
    const unsigned source = bestSource(hart);
    if (source != 0) {
        // The claim hides the source from all harts, not just this one, so pendingChanged() may
        // lower the external output of others that enabled it as well. With nothing to claim, the
        // result is 0 and no state changes.
        claimed_[source >> 5] |= 1u << (source & 31);
        pendingChanged(source);
    }
    return source;
}

void InterruptController::complete(uint32_t source)
{
    if (source == 0 || source > kLines)
        return;
    const unsigned word = source >> 5;
    const uint32_t bit = 1u << (source & 31);
    // Completing a source that is not claimed has no effect.
    if ((claimed_[word] & bit) == 0)
        return;
    claimed_[word] &= ~bit;
    // A line still asserted makes its source pending again at once, so the interrupt repeats until
    // the device lowers the line. If the line is low, the source was not pending before and is not
    // now.
    if ((level_[word] & bit) != 0)
        pendingChanged(source);
}

// A source started or stopped being pending: only the harts that enable it can see a difference.
void InterruptController::pendingChanged(unsigned source)
{
    // Priority 0 cannot exceed any threshold, so no output depends on this source.
    if (priority_[source] == 0)
        return;
    const unsigned word = source >> 5;
    const uint32_t bit = 1u << (source & 31);
    for (unsigned h = 0; h < kHarts; ++h)
        if ((enable_[h][word] & bit) != 0)
            updateExternal(h);
}

void InterruptController::updateExternal(unsigned hart)
{
    setOutput(hart, kExternalBit, bestSource(hart) != 0);
}

void InterruptController::updateTimer(unsigned hart, uint64_t mtime)
{
    // The output is high from the moment mtime equals the compare value, not one tick later.
    setOutput(hart, kTimerBit, mtime >= mtimecmp_[hart]);
}

void InterruptController::setOutput(unsigned hart, uint32_t mipBit, bool level)
{
    if (((outputs_[hart] & mipBit) != 0) == level)
        return;
    // The bit is known to differ here, so the XOR sets it to the new level. It is stored before
    // the callback runs, so output() already returns the new state inside it.
    outputs_[hart] ^= mipBit;
    if (change_)
        change_(hart, mipBit, level);
}

} // namespace tavcores
