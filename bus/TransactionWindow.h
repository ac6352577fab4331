#pragma once

#include "bus/Transaction.h"

#include <cstdint>

namespace pv {

// Presents the beats of a burst that fall in one aligned window of W bytes
// as if they were the whole burst, and puts the burst back on destruction.
class TransactionWindow {
public:
    // W is a power of two; a window of 0 bytes takes every remaining beat.
    TransactionWindow(const Transaction& transaction, uint64_t windowBytes);
    ~TransactionWindow();

    TransactionWindow(const TransactionWindow&) = delete;
    TransactionWindow& operator=(const TransactionWindow&) = delete;

private:
    Transaction transaction_;
    uint32_t savedBeats_;
    uint32_t savedBeatsDone_;
};

// A copy of `window` narrowed to [low, high], its buffer advanced to the
// granule of `low`. Parts of the range outside the window are dropped.
MetadataWindow rebase(const MetadataWindow& window, const range& newRange);

} // namespace pv
