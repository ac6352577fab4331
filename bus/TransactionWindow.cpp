#include "bus/TransactionWindow.h"

#include <algorithm>

namespace pv {

namespace {

// Moves a buffer pointer by whole beats; null buffers stay null.
template <class T>
void moveByBeats(T*& pointer, int64_t beats, uint64_t beatBytes)
{
    if (pointer != nullptr)
        pointer += beats * int64_t(beatBytes);
}

} // namespace

TransactionWindow::TransactionWindow(const Transaction& transaction, uint64_t windowBytes) : transaction_(transaction)
{
    TransactionRecord& record = *transaction_.getRecord();
    savedBeats_ = record.beats;
    savedBeatsDone_ = record.beatsDone;
    if (savedBeats_ == 1 || savedBeatsDone_ == savedBeats_)
        return;
    // The data pointer already stands at beat D; responses are renumbered to match.
    record.beatsDone = 0;
    moveByBeats(record.responses, savedBeatsDone_, 1);
    const uint32_t remaining = savedBeats_ - savedBeatsDone_;
    uint64_t inWindow = remaining;
    if (windowBytes != 0) {
        const uint64_t toWindowEnd = windowBytes - (transaction_.getAddress() & (windowBytes - 1));
        inWindow = record.width > 0 ? toWindowEnd >> record.width : toWindowEnd;
    }
    // A window narrower than one beat still serves that beat.
    record.beats = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(inWindow, remaining)));
}

TransactionWindow::~TransactionWindow()
{
    TransactionRecord& record = *transaction_.getRecord();
    if (record.beats == savedBeats_)
        return;
    const uint64_t beatBytes = record.beatSize();
    const uint32_t windowBeats = record.beats;
    const uint32_t doneInWindow = record.beatsDone;
    const uint32_t reached = savedBeatsDone_ + (windowBeats == 1 ? 1 : doneInWindow);

    // Back to the window's first beat; completing the window has rewound already.
    if (doneInWindow != windowBeats)
        moveByBeats(record.data, -int64_t(doneInWindow), beatBytes);
    record.beats = savedBeats_;
    record.beatsDone = savedBeatsDone_;
    moveByBeats(record.responses, -int64_t(savedBeatsDone_), 1);

    // The caller records the last window beat itself, which brings an
    // unfinished burst from reached - 1 to reached. A burst of which nothing
    // was done stays at its first beat.
    uint32_t position;
    if (reached >= savedBeats_)
        position = savedBeats_;
    else
        position = reached > 0 ? reached - 1 : 0;
    record.beatsDone = position;
    if (position == savedBeats_)
        moveByBeats(record.data, -int64_t(savedBeatsDone_), beatBytes);
    else
        moveByBeats(record.data, int64_t(position) - int64_t(savedBeatsDone_), beatBytes);
}

MetadataWindow rebase(const MetadataWindow& window, const range& newRange)
{
    MetadataWindow copy = window;
    if (window.buffer == nullptr || window.empty() || window.permissions == 0)
        return copy;
    const uint64_t newLow = std::max(newRange.low, window.base);
    const uint64_t newHigh = std::min(newRange.high, window.top);
    if (newRange.empty() || newHigh < newLow) {
        copy.base = 1;
        copy.top = 0;
        return copy;
    }
    const uint64_t firstGranule = window.base & ~uint64_t(15);
    copy.buffer += (newLow - firstGranule) >> 4;
    copy.base = newLow;
    copy.top = newHigh;
    return copy;
}

} // namespace pv
