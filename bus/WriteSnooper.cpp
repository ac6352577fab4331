/*
 * Detects writes to memory pages by making a watched page read-only and catching the fault a write
 * raises. Each page hashes to one slot of a shared table, which packs a sequence number and busy
 * bit in one word, and a page address and watcher count in the other. A query remembers its
 * sequence number; a fault, an eviction or the last unwatch raises the slot's number, so a
 * mismatch means the page may have been written. A thread holds the slot through the busy bit
 * while it changes protection, and others yield until it is released.
 */
#include "bus/WriteSnooper.h"

#include "runtime/platform/HostPageMapping.h"
#include "runtime/platform/WriteFaultHandler.h"
#include "runtime/services/Atomics.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>

namespace kl::WriteSnooper_MT_AS {
namespace {

const char kModeVariable[] = "KORROW_WRITE_SNOOPER";
const char kNoWarnVariable[] = "KORROW_WRITE_SNOOPER_NO_WARN";
const char kSizeVariable[] = "KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES";
constexpr uint64_t kHighestMode = 3;

const char kErrorPrefix[] = "ERROR - WriteSnooper: ";
const char kErrorCodeOpen[] = " [errno=";
const char kAllocationFailed[] = "Failed to allocate enough memory for WriteSnooper.\n"
                                 "You can control the size through the environment variable:-\n"
                                 "    KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES\n";
const char kInstallFailed[] = "sigaction() failed";
const char kProtectReadFailed[] = "kl:mmap::protect(READ) failed";
const char kProtectReadWriteFailed[] = "kl:mmap::protect(READ_WRITE) failed";
const char kDebuggerWarning[] = "\n"
                                "WARNING: The WriteSnooper signal handler is enabled. It is recommended\n"
                                "         that signal handling in the attached debugger is reconfigured.\n"
                                "         In gdb ensure that SIGSEGV does not stop the program:\n"
                                "         handle SIGSEGV nostop noprint pass\n"
                                "\n"
                                "         NOTE: The WriteSnooper can be disabled by setting the environment\n"
                                "         variable KORROW_WRITE_SNOOPER=0. This warning can be hidden\n"
                                "         by setting the environment variable KORROW_WRITE_SNOOPER_NO_WARN=1\n"
                                "\n";

// Stand in for a slot when the snooper is not involved. Writable: a 16-byte atomic load is a compare-and-swap.
Slot neverChangingRecord = {uint64_t(kNeverChangingSeq), 0};
Slot alwaysChangedRecord = {0, 0};

// Prints the error with the system's error code and aborts; usable inside the fault handler.
[[noreturn]] void fatalWithCode(const char* text, uint64_t code)
{
    // Room for the 20 decimal digits a 64-bit value can need, plus a terminator.
    char digits[24];
    const char* parts[] = {kErrorPrefix, text, kErrorCodeOpen, platform::signalSafeDecimal(code, digits), "]\n"};
    platform::signalSafeFatal(parts, 5);
}

bool isBusy(const Slot& value)
{
    return (value.low & kBusyBit) != 0;
}

uint64_t pageOf(const Slot& value)
{
    return value.high & kPageMask;
}

// A single 16-byte load, so the sequence number and the page word always belong to the same state
// of the slot.
Slot loadSlot(Slot* slot)
{
    return atomicLoad128(slot);
}

// The slot's value once no thread holds it.
Slot readSlot(Slot* slot)
{
    Slot value = loadSlot(slot);
    while (isBusy(value)) {
        platform::yieldThread();
        value = loadSlot(slot);
    }
    return value;
}

// Marks the slot held by this thread; answers the value it had.
Slot holdSlot(Slot* slot)
{
    // Any address unique to the holding thread while it holds the slot.
    volatile char identity = 0;
    Slot value = readSlot(slot);
    for (;;) {
        // The sequence number stays in the low word, but the high word is now the holder's
        // identity and not a page. That is why pageOf may only be applied to a value that is not
        // busy.
        const Slot held = {value.low | kBusyBit, reinterpret_cast<uintptr_t>(&identity)};
        if (atomicCompareExchangeStrong128(slot, value, held))
            return value;
        // The failed exchange has refreshed `value`. If another thread holds the slot, wait for
        // it; otherwise try again at once with the new value.
        if (isBusy(value))
            value = readSlot(slot);
    }
}

// Call only while holding the slot. The other functions here leave a busy slot alone, so `value`
// replaces the held mark and clears the busy bit in one step, with no half-updated state visible.
void releaseSlot(Slot* slot, const Slot& value)
{
    Slot current = loadSlot(slot);
    while (!atomicCompareExchangeStrong128(slot, current, value)) {
    }
}

WriteSnooperSingleton& snooper()
{
    return *WriteSnooperSingleton::instance();
}

Slot* slotFor(WriteSnooperSingleton& s, uint64_t page)
{
    return s.table + slotIndex(page, s.slotMask);
}

bool protectPage(uint64_t page, int access)
{
    return kl::mmap::protect(reinterpret_cast<void*>(page), kPageSize, access);
}

// Reads the variable as an unsigned number with its base taken from the prefix; false unless the whole text is one.
bool readNumber(const std::string& text, uint64_t& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts "16", "0x10" and "020" for the same number. An overflowing number comes back
    // as the largest 64-bit value, which the range checks of both callers reject.
    value = std::strtoull(text.c_str(), &end, 0);
    return *end == '\0' && end != text.c_str();
}

void enable(WriteSnooperSingleton& s, int32_t mode)
{
    s.enabled = true;
    s.mode = mode;
    if (s.table == nullptr) {
        // The mask is the slot count minus one: a mask of 65535 gives 65536 slots of 16 bytes, or
        // 1 MiB. The size is then rounded up to whole pages.
        const uint64_t bytes = (s.slotMask + 1) * sizeof(Slot);
        const uint64_t padded = (bytes + kPageSize - 1) & kPageMask;
        s.table = static_cast<Slot*>(kl::mmap::allocate(padded, kl::mmap::READ_WRITE));
        if (s.table == nullptr)
            fatalWithCode(kAllocationFailed, uint64_t(errno));
    }
    if (s.warn && platform::debuggerAttached())
        std::cerr << kDebuggerWarning << std::flush;
}

void configure(WriteSnooperSingleton& s)
{
    std::string text;
    s.warn = true;
    if (QZEnvironmentVariables::try_get_env(kNoWarnVariable, text, true))
        s.warn = !kl::stringToBool(text);

    int32_t mode = 0;
    if (QZEnvironmentVariables::try_get_env(kModeVariable, text, true)) {
        uint64_t value = 0;
        if (!readNumber(text, value) || value > kHighestMode) {
            std::cerr << "WARNING: Environment variable '" << kModeVariable << "' set to '" << text << "'\n"
                      << "This value is unsupported.  Values 0.." << kHighestMode << " are supported.\n"
                      << std::flush;
        } else {
            mode = int32_t(value);
            if (s.warn)
                std::cerr << "WARNING: Environment variable '" << kModeVariable << "' set to '" << text << "'\n"
                          << "The functionality this enables is deprecated.\n"
                          << std::flush;
        }
    }

    // Must come before enable(), which sizes the table from slotMask. A log2 of 20 gives 2^20 / 16
    // - 1 = 65535, and the smallest, 4, gives a mask of 0 and so a single slot. Values outside 4
    // to 27 leave the default mask in place.
    if (QZEnvironmentVariables::try_get_env(kSizeVariable, text, true) && !text.empty()) {
        uint64_t log2 = 0;
        if (readNumber(text, log2) && log2 >= 4 && log2 <= 27)
            s.slotMask = (uint64_t(1) << log2) / sizeof(Slot) - 1;
    }

    // An unset, zero or rejected mode leaves the snooper as it was; the modes 1 to 3 all enable
    // it.
    if (mode != 0)
        enable(s, mode);
}

// The singleton, configured on first use.
WriteSnooperSingleton& configured()
{
    WriteSnooperSingleton& s = snooper();
    // Concurrent first callers wait here until the settings and the table are complete. A
    // singleton already marked configured or enabled keeps its settings, and the environment is
    // not read.
    std::call_once(s.configureOnce, [&s] {
        if (!s.configured && !s.enabled)
            configure(s);
        s.configured = true;
    });
    return s;
}

WriteQuery makeQuery(int64_t seq, uint64_t page, Slot* slot)
{
    WriteQuery query;
    query.seqId = seq;
    query.page = page;
    query.slot = slot;
    return query;
}

WriteQuery offQuery(uint64_t page)
{
    // With the snooper off no write can be seen, so the query reports a change each time and its
    // holder cannot mistake stale data for current.
    return makeQuery(kNeverChangingSeq, page, &alwaysChangedRecord);
}

void clearRetryRecord(WriteSnooperSingleton& s, uint64_t page)
{
    // A page about to be watched starts with no retry history, so earlier unexplained faults do
    // not count against it.
    for (volatile uint64_t& record : s.retryRecords) {
        uint64_t value = atomicLoad64(&record);
        if (value != 0 && (value & kPageMask) == page) {
            atomicCompareExchange64(&record, value, 0);
            return;
        }
    }
}

WriteQuery addWatcher(WriteSnooperSingleton& s, Slot* slot, uint64_t page)
{
    // Fast path: if the slot already has this page, one exchange raises the count and the page's
    // protection is left alone.
    Slot value = readSlot(slot);
    while (value.high != 0 && pageOf(value) == page) {
        // A full counter is not raised, as one more would spill out of its field. The caller still
        // gets a valid query, only uncounted.
        if ((value.high & kWatcherMask) == kWatcherMask)
            return makeQuery(int64_t(value.low), page, slot);
        const Slot raised = {value.low, value.high + 1};
        if (atomicCompareExchangeStrong128(slot, value, raised))
            return makeQuery(int64_t(value.low), page, slot);
        if (isBusy(value))
            value = readSlot(slot);
    }

    // The slot is empty or has another page. Its state may have changed since the last read, so it
    // is checked again once held.
    const Slot held = holdSlot(slot);
    if (held.high != 0 && pageOf(held) == page) {
        // Another thread put the page in meanwhile: join its watchers.
        const bool full = (held.high & kWatcherMask) == kWatcherMask;
        releaseSlot(slot, Slot{held.low, full ? held.high : held.high + 1});
        return makeQuery(int64_t(held.low), page, slot);
    }
    clearRetryRecord(s, page);
    // Two pages cannot share a slot, so the old one is evicted. It must become writable again, or
    // its next write would fault with no slot to explain it.
    if (held.high != 0 && !protectPage(pageOf(held), kl::mmap::READ_WRITE))
        fatalWithCode(kProtectReadWriteFailed, uint64_t(errno));
    // Protection goes on before the slot is released, so no query is handed out while writes could
    // still pass unnoticed. A write that faults in between waits in holdSlot until the page is
    // registered.
    if (!protectPage(page, kl::mmap::READ))
        fatalWithCode(kProtectReadFailed, uint64_t(errno));
    // Queries on an evicted page hold the old number and now read as changed. Example: an empty
    // slot at 4 becomes 5 with one watcher, the query keeps 5, and a write fault moves the slot to
    // 6.
    const uint64_t seq = held.low + 1;
    releaseSlot(slot, Slot{seq, page | 1});
    return makeQuery(int64_t(seq), page, slot);
}

void removeWatcher(Slot* slot, uint64_t page)
{
    Slot value = readSlot(slot);
    for (;;) {
        // The page was evicted or has already faulted, so there is no count left to lower.
        if (value.high == 0 || pageOf(value) != page)
            return;
        if ((value.high & kWatcherMask) <= 1)
            break;
        // Other watchers remain: only the count drops, and the sequence number stays so that their
        // queries remain valid.
        const Slot lowered = {value.low, value.high - 1};
        if (atomicCompareExchangeStrong128(slot, value, lowered))
            return;
        if (isBusy(value))
            value = readSlot(slot);
    }
    // This looked like the last watcher, but others may have joined or the page may have gone
    // before the hold, so both cases are checked again.
    const Slot held = holdSlot(slot);
    if (held.high == 0 || pageOf(held) != page) {
        releaseSlot(slot, held);
        return;
    }
    if ((held.high & kWatcherMask) > 1) {
        releaseSlot(slot, Slot{held.low, held.high - 1});
        return;
    }
    protectPage(page, kl::mmap::READ_WRITE);
    // The number moves on although no write was seen: with the watch gone, a query still held on
    // this page must not read as unchanged.
    releaseSlot(slot, Slot{held.low + 1, 0});
}

// A record index drawn from the shared generator.
unsigned randomRecord(WriteSnooperSingleton& s)
{
    return unsigned(xorshift64StarNext(&s.randomState) % kRetryRecords);
}

void storeRetryRecord(WriteSnooperSingleton& s, uint64_t value)
{
    // The drawn record is overwritten even if it belongs to another page, which then starts
    // counting its retries from one again.
    volatile uint64_t& record = s.retryRecords[randomRecord(s)];
    uint64_t current = atomicLoad64(&record);
    while (!atomicCompareExchangeStrong64(&record, current, value)) {
    }
}

// Runs inside the fault handler: only atomics, page protection and yields.
bool takeWriteFault(WriteSnooperSingleton& s, Slot* slot, uint64_t page)
{
    const Slot held = holdSlot(slot);
    if (held.high != 0 && pageOf(held) == page) {
        // Lifting the protection lets the write go through. The slot is emptied, so later writes
        // to the page do not fault until it is watched again.
        if (!protectPage(page, kl::mmap::READ_WRITE))
            fatalWithCode(kProtectReadWriteFailed, uint64_t(errno));
        releaseSlot(slot, Slot{held.low + 1, 0});
        return true;
    }

    // Not watched (any more): another thread lifted the protection since the fault, or the fault is not ours.
    for (volatile uint64_t& record : s.retryRecords) {
        uint64_t current = atomicLoad64(&record);
        if (current == 0 || (current & kPageMask) != page)
            continue;
        // The low bits count the retries. With a limit of 3, the first three faults store 1, 2 and
        // 3 and answer true; the fourth clears the record and answers false, so a fault that has
        // nothing to do with the snooper cannot repeat forever.
        if ((current & kWatcherMask) >= kRetryLimit) {
            atomicCompareExchange64(&record, current, 0);
            releaseSlot(slot, held);
            return false;
        }
        const uint64_t raised = current + 1;
        if (!atomicCompareExchangeStrong64(&record, current, raised) && (current & kPageMask) != page)
            storeRetryRecord(s, raised);
        releaseSlot(slot, held);
        return true;
    }
    // First unexplained fault on this page: record it with a count of one and answer true, since
    // the write may succeed now if another thread has just lifted the protection.
    storeRetryRecord(s, page | 1);
    releaseSlot(slot, held);
    return true;
}

void installHandler(WriteSnooperSingleton& s)
{
    // Both callers come here before addWatcher, because a page must not become read-only until the
    // handler is in place.
    std::call_once(s.installOnce, [&s] {
        if (!platform::installWriteFaultHandler(&handleWriteFault))
            fatalWithCode(kInstallFailed, uint64_t(errno));
        s.handlerInstalled = true;
        s.handlerHandle = reinterpret_cast<void*>(&handleWriteFault);
    });
}

} // namespace

WriteSnooperSingleton* WriteSnooperSingleton::instance()
{
    return kl::ProcessSingleton<WriteSnooperSingleton>::get();
}

// The slot depends only on the page and the mask, so the fault handler can find it from the
// faulting address alone. The mask must be a power of two minus one, and it must not change once
// pages are watched.
uint64_t slotIndex(uint64_t page, uint64_t mask)
{
    uint64_t h = ((page >> 29) ^ (page >> 12)) * 0x1870ff448b6fb45dULL;
    h ^= h >> 23;
    h ^= __builtin_bswap64(h);
    h = ((h >> 37) ^ h) * 0xd3e855cf4c8b1cd9ULL;
    return h & mask;
}

bool handleWriteFault(uintptr_t address)
{
    WriteSnooperSingleton& s = snooper();
    // Without a table no page was ever protected, so the fault belongs to someone else.
    if (s.table == nullptr)
        return false;
    const uint64_t page = uint64_t(address) & kPageMask;
    return takeWriteFault(s, slotFor(s, page), page);
}

bool WriteQuery::changed() const
{
    // The constant records never change: no atomic read for them.
    if (slot == &neverChangingRecord || slot == nullptr)
        return seqId != kNeverChangingSeq;
    if (slot == &alwaysChangedRecord)
        return true;
    // Does not wait for a busy slot: its page may be changing state right now, so the answer is
    // the cautious one, changed.
    const Slot value = loadSlot(slot);
    return isBusy(value) || int64_t(value.low) != seqId;
}

WriteQuery WriteQuery::neverChanging(uint64_t page)
{
    return makeQuery(kNeverChangingSeq, page, &neverChangingRecord);
}

WriteQuery WriteQuery::alwaysChanged(uint64_t page)
{
    return makeQuery(kNeverChangingSeq, page, &alwaysChangedRecord);
}

bool isEnabled()
{
    return configured().enabled;
}

WriteQuery watchPage(uint64_t address)
{
    WriteSnooperSingleton& s = configured();
    const uint64_t page = address & kPageMask;
    if (!s.enabled)
        return offQuery(page);
    installHandler(s);
    return addWatcher(s, slotFor(s, page), page);
}

void rewatch(WriteQuery& query, uint64_t address)
{
    WriteSnooperSingleton& s = configured();
    const uint64_t page = address & kPageMask;
    if (!s.enabled) {
        query = offQuery(page);
        return;
    }
    installHandler(s);
    // Page 0 means no page: a query with page 0 has no watch to give up, and a new address in page
    // 0 ends the watch.
    if (query.page != 0) {
        Slot* oldSlot = slotFor(s, query.page);
        if (page == 0) {
            removeWatcher(oldSlot, query.page);
            query = WriteQuery::neverChanging(0);
            return;
        }
        // The watch is still intact, so it is kept as it is; adding it again would count this
        // watcher twice.
        if (page == query.page && !query.changed())
            return;
        Slot* newSlot = slotFor(s, page);
        // If both pages share a slot, addWatcher replaces the old page itself in a single hold, so
        // a separate removal is not needed.
        if (oldSlot != newSlot)
            removeWatcher(oldSlot, query.page);
        query = addWatcher(s, newSlot, page);
        return;
    }
    query = page == 0 ? WriteQuery::neverChanging(0) : addWatcher(s, slotFor(s, page), page);
}

void unwatchPage(uint64_t address)
{
    // Uses the singleton without configuring it: if nothing has enabled the snooper yet, there is
    // no watch to remove and no reason to read the environment.
    WriteSnooperSingleton& s = snooper();
    if (!s.enabled || s.table == nullptr)
        return;
    const uint64_t page = address & kPageMask;
    removeWatcher(slotFor(s, page), page);
}

} // namespace kl::WriteSnooper_MT_AS
