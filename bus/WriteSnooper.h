#pragma once

#include "runtime/platform/Atomic.h"

#include <cstdint>
#include <mutex>

// Tells a watcher of a host page whether anybody wrote to it since it looked: watched pages are made
// read-only and the first write to one is caught, recorded and run again with the protection lifted.
// Off unless KORROW_WRITE_SNOOPER enables it.
namespace kl::WriteSnooper_MT_AS {

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kPageMask = ~(kPageSize - 1);
constexpr uint64_t kWatcherMask = 0xFFF;
constexpr int64_t kNeverChangingSeq = 0x7fffffffffffffff;
constexpr uint64_t kBusyBit = uint64_t(1) << 63;
constexpr unsigned kRetryRecords = 20;
constexpr uint64_t kRetryLimit = 25;

// A slot: low word the sequence number (top bit set while a thread holds it), high word the page address
// with the watcher count in its low 12 bits; 0 for an empty slot.
using Slot = platform::Uint128;

class WriteSnooperSingleton {
public:
    static WriteSnooperSingleton* instance();

    bool warn = true;
    bool enabled = false;
    bool configured = false;
    bool handlerInstalled = false;
    int32_t mode = 0;
    volatile uint64_t randomState = 0x1caf6809fd6cd5c2;
    Slot* table = nullptr;
    uint64_t slotMask = 0xfffff;
    void* handlerHandle = nullptr;

    volatile uint64_t retryRecords[kRetryRecords] = {};
    std::once_flag configureOnce;
    std::once_flag installOnce;
};

// What a watcher holds: the sequence number it saw, its page and the slot (or constant record) to compare with.
class WriteQuery {
public:
    int64_t seqId = kNeverChangingSeq;
    uint64_t page = 0;
    // Null (as made by default) behaves as the never-changing record.
    Slot* slot = nullptr;

    // True when the page was written (or evicted, or is changing hands) since the query was made.
    bool changed() const;

    // Queries on constant records: one never reports a change, the other always does.
    static WriteQuery neverChanging(uint64_t page);
    static WriteQuery alwaysChanged(uint64_t page);
};

bool isEnabled();
WriteQuery watchPage(uint64_t address);
void rewatch(WriteQuery& query, uint64_t address);
void unwatchPage(uint64_t address);

// What the fault handler runs for a write fault at the address: true to run the write again. A watched page
// is made writable and its watchers see the change; another page is resumed 25 times, then passed on.
bool handleWriteFault(uintptr_t address);

// The slot index of a page under the given mask.
uint64_t slotIndex(uint64_t page, uint64_t mask);

} // namespace kl::WriteSnooper_MT_AS
