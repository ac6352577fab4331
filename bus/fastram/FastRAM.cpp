/*
 * Serves memory accesses straight from host memory, slab by slab, and tells the holders of host
 * pointers when a page is taken from them or written. A master starts at acquireForMaster, which
 * gives it the shared BusMaster; its reads, writes and pointer requests then meet in slabFor,
 * which finds a slab or builds it on first use. The slab keeps a list of holders for each page and
 * one watched bit that decides whether a write must notify them. Aliases and the locking and
 * allocation modes take effect as a slab is built, so they have to be set before first use.
 */
#include "bus/fastram/FastRAM.h"

#include "bus/fastram/FastRAMConfig.h"
#include "runtime/platform/Process.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace FastRAM {

namespace {

constexpr const char* kSwitch = "KORROW_FASTRAM";
constexpr const char* kDefaultFile = "FastRAM.cfg";
constexpr const char* kStorageError = "FastRAM: ERROR in Storage - %s\n";
constexpr const char* kRangeTrace = "FastRAM: %s range 0x%02llx_%08llx...%02llx_%08llx\n";
constexpr const char* kAliasTrace =
    "FastRAM: Alias range 0x%02llx_%08llx...%02llx_%08llx <=> 0x%02llx_%08llx...%02llx_%08llx\n";

// A scoped lock that does nothing when switched off, so single-threaded use pays for no mutex. The
// mutex type is known only to the constructor, which stores two functions that cast the pointer
// back; held_ records whether the destructor still has to unlock.
class MaybeLock {
public:
    template <class Mutex>
    MaybeLock(Mutex& mutex, bool on) : lockFn_(&lockOf<Mutex>), unlockFn_(&unlockOf<Mutex>), mutex_(&mutex), held_(on)
    {
        if (held_)
            lockFn_(mutex_);
    }
    ~MaybeLock()
    {
        if (held_)
            unlockFn_(mutex_);
    }
    MaybeLock(const MaybeLock&) = delete;
    MaybeLock& operator=(const MaybeLock&) = delete;

    void unlock()
    {
        if (held_) {
            unlockFn_(mutex_);
            held_ = false;
        }
    }
    void lock(bool on)
    {
        if (on && !held_) {
            lockFn_(mutex_);
            held_ = true;
        }
    }

private:
    template <class Mutex>
    static void lockOf(void* m)
    {
        static_cast<Mutex*>(m)->lock();
    }
    template <class Mutex>
    static void unlockOf(void* m)
    {
        static_cast<Mutex*>(m)->unlock();
    }

    void (*lockFn_)(void*);
    void (*unlockFn_)(void*);
    void* mutex_;
    bool held_;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Runs vsnprintf twice, first to measure and then to write. The first run uses up its argument
// list, hence the copy. The second writes its terminator over the string's own final zero, so the
// room given is size() + 1. A formatting error yields an empty string.
std::string format(const char* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, pattern, args);
    va_end(args);
    return text;
}

unsigned long long high(uint64_t value)
{
    return value >> 32;
}

unsigned long long low(uint64_t value)
{
    return value & 0xFFFFFFFFu;
}

const char* flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CallBack::DMIManagement::~DMIManagement() = default;

// The default offers no host memory, so with allocation switched off slabFor fails for a client
// that does not override it.
uint8_t* CallBack::DMIManagement::getPlatformDMI(uint64_t, uint64_t)
{
    return nullptr;
}

void CallBack::DMIManagement::dmiNotify(uint64_t, uint64_t)
{
}

void CallBack::DMIManagement::revokeDMI(uint64_t, uint64_t)
{
}

DMI::Listener::~Listener() = default;

// A master that dies while linked takes itself out of its container's list, so later callbacks do
// not reach a dead object.
DMI::Master::~Master()
{
    if (container != nullptr)
        container->unlink(this);
}

template <unsigned SlabBits, unsigned PageBits>
Slab<SlabBits, PageBits>::Slab(uint8_t* memory, bool locking, bool ownsMemory)
    : memory_(memory), locking_(locking), ownsMemory_(ownsMemory)
{
    // Relaxed is enough, as no other thread knows the slab until slabFor publishes it with a
    // release store.
    for (auto& word : pageBits_)
        word.store(0, std::memory_order_relaxed);
}

// Only empties the lists. Freeing the host memory is left to the BusMaster destructor, which asks
// ownsMemory before it deletes the slab.
template <unsigned SlabBits, unsigned PageBits>
Slab<SlabBits, PageBits>::~Slab()
{
    MaybeLock guard(lock_, locking_);
    this->removeAll();
}

template <unsigned SlabBits, unsigned PageBits>
void Slab<SlabBits, PageBits>::unlink(ArrayOfMixinList::Element<DMI::Master>* element)
{
    MaybeLock guard(lock_, locking_);
    this->remove(element);
}

// The caller holds lock_. A master sits in one list at a time: one that is already linked, even
// for another page, stays where it is.
template <unsigned SlabBits, unsigned PageBits>
void Slab<SlabBits, PageBits>::linkClient(size_t page, DMI::Master* client)
{
    if (client != nullptr && !client->isLinked())
        this->linkAtHead(page, client);
}

// Describes the whole page in the request but returns the host address of the exact byte. An
// exclusive grant revokes the page from its holders except the client. The first watched grant
// revokes it from the client too, since a write through a pointer handed out earlier would not
// pass notePageWrite; further watched grants find the bit set and only join the list. Any other
// mode links and revokes nothing.
template <unsigned SlabBits, unsigned PageBits>
uint8_t* Slab<SlabBits, PageBits>::grantPage(uint64_t address, PageRequest& request, int mode)
{
    const uint64_t pageBase = address & ~(kPageSize - 1);
    const size_t page = pageIndex(address);
    request.base = pageBase;
    request.size = kPageSize;
    request.pointer = hostAddress(pageBase);
    if (mode == kGrantExclusive || mode == kGrantWatched) {
        MaybeLock guard(lock_, locking_);
        const uint64_t bit = uint64_t(1) << (page & 63);
        const bool revoke =
            mode == kGrantExclusive || (pageBits_[page / 64].load(std::memory_order_relaxed) & bit) == 0;
        if (revoke) {
            // A holder may unlink itself from inside its callback.
            for (auto* e = this->head(page); e != nullptr;) {
                auto* next = e->next;
                auto* holder = static_cast<DMI::Master*>(e);
                // The callbacks run with lock_ held, and a holder that unlinks itself takes it
                // again through unlink, so the mutex has to let its owning thread re-enter.
                if (mode == kGrantWatched || holder != request.client)
                    holder->revokeDMI(pageBase, kPageSize);
                e = next;
            }
        }
        if (mode == kGrantWatched)
            pageBits_[page / 64].fetch_or(bit, std::memory_order_release);
        linkClient(page, request.client);
    }
    return hostAddress(address);
}

// Tells the holders of a watched page about a write, the writer too if it is linked, and clears
// the bit, so further writes stay silent until the page is watched again. With link set the writer
// joins the list, which lets a later grant revoke the pointer it is about to get.
template <unsigned SlabBits, unsigned PageBits>
void Slab<SlabBits, PageBits>::notePageWrite(uint64_t address, DMI::Master* writer, bool link)
{
    const uint64_t pageBase = address & ~(kPageSize - 1);
    const size_t page = pageIndex(address);
    const uint64_t bit = uint64_t(1) << (page & 63);
    // An unwatched page needs no lock: a grant that watches it later is ordered after this write.
    if (!link && (pageBits_[page / 64].load(std::memory_order_acquire) & bit) == 0)
        return;
    MaybeLock guard(lock_, locking_);
    // Tested again under the lock, since another writer may have notified and cleared the bit in
    // between.
    if ((pageBits_[page / 64].load(std::memory_order_relaxed) & bit) != 0) {
        for (auto* e = this->head(page); e != nullptr;) {
            auto* next = e->next;
            static_cast<DMI::Master*>(e)->dmiNotify(pageBase, kPageSize);
            e = next;
        }
        pageBits_[page / 64].fetch_and(~bit, std::memory_order_release);
    }
    if (link)
        linkClient(page, writer);
}

// Only gathers the listeners, without calling them, so that the caller can notify them after lock_
// is released.
template <unsigned SlabBits, unsigned PageBits>
void Slab<SlabBits, PageBits>::collectListeners(uint64_t address, const DMI::Master* except,
                                                std::vector<DMI::Listener*>& out)
{
    MaybeLock guard(lock_, locking_);
    for (auto* e = this->head(pageIndex(address)); e != nullptr; e = e->next) {
        auto* holder = static_cast<DMI::Master*>(e);
        if (holder != except && holder->listener != nullptr)
            out.push_back(holder->listener);
    }
}

template <unsigned SlabBits, unsigned PageBits>
bool Slab<SlabBits, PageBits>::pageWatched(uint64_t address) const
{
    const size_t page = pageIndex(address);
    return (pageBits_[page / 64].load(std::memory_order_acquire) >> (page & 63)) & 1;
}

template <unsigned SlabBits, unsigned PageBits>
std::vector<DMI::Master*> Slab<SlabBits, PageBits>::holders(uint64_t address)
{
    MaybeLock guard(lock_, locking_);
    std::vector<DMI::Master*> out;
    for (auto* e = this->head(pageIndex(address)); e != nullptr; e = e->next)
        out.push_back(static_cast<DMI::Master*>(e));
    return out;
}

// The member bodies live in this source file, so other files can link only against the sizes
// instantiated here.
template class Slab<kSlabBits, kPageBits>;

GlobalMonitor::GlobalMonitor()
{
    config_.number_of_monitors = kCapacity;
    config_.setGranule(6);
}

// Returns false when the table is full; number_of_monitors can lower the limit but not raise it
// above kCapacity. The same address opened twice takes two entries.
bool GlobalMonitor::openMonitor(uint64_t address, uint32_t accessWidth, bool securityFlag)
{
    MaybeLock guard(lock_, locking_);
    const size_t open = open_.load(std::memory_order_relaxed);
    if (open >= kCapacity || open >= config_.number_of_monitors)
        return false;
    monitors_[open] = Monitor{address & config_.granule_mask, accessWidth, securityFlag};
    open_.store(open + 1, std::memory_order_release);
    return true;
}

// Closes the matching monitors whose granule the store touches and tells whether there were any.
// With a 64-byte granule, 8 bytes at 0x103C span the granules 0x1000 and 0x1040, so monitors on
// either one can close. The first check keeps stores off the lock while nothing is monitored.
bool GlobalMonitor::clearOnStore(uint64_t address, uint64_t length, bool securityFlag)
{
    if (open_.load(std::memory_order_acquire) == 0)
        return false;
    MaybeLock guard(lock_, locking_);
    const uint64_t mask = config_.granule_mask;
    const uint64_t first = address & mask;
    const uint64_t last = (address + length - 1) & mask;
    const bool widthMatters = config_.match_access_width && config_.apply_access_width_criteria_to_non_excl_stores;
    size_t open = open_.load(std::memory_order_relaxed);
    bool closed = false;
    for (size_t i = 0; i < open;) {
        const Monitor& m = monitors_[i];
        const bool stays = m.address < first || last < m.address ||
                           (config_.match_secure_state && securityFlag != m.securityFlag) ||
                           (widthMatters && length != m.accessWidth);
        if (stays) {
            ++i;
            continue;
        }
        // The last open entry fills the gap and i stays put, so the moved entry is tested next.
        // The order of the monitors is not kept.
        monitors_[i] = monitors_[--open];
        closed = true;
    }
    open_.store(open, std::memory_order_release);
    return closed;
}

BusMaster::BusMaster(Unconfigured)
{
    for (size_t i = 0; i < kSlabCount; ++i) {
        enabled_[i].store(0, std::memory_order_relaxed);
        slabs_[i].store(nullptr, std::memory_order_relaxed);
    }
}

// A value of 1 selects the default file name, and other text is taken as the path. A failed
// configuration is only recorded here; acquireForMaster ends the process on it.
BusMaster::BusMaster() : BusMaster(Unconfigured())
{
    std::string value;
    serviceSwitchedOn(&value);
    const std::string path = value == "1" || value.empty() ? std::string(kDefaultFile) : value;
    const ConfigurationResult result = readConfigurationFile(*this, path);
    printMessages(result.messages);
    configurationFailed_ = result.failed;
}

BusMaster::~BusMaster()
{
    if (traceOn_)
        print(1, "FastRAM: DESTRUCT\n");
    for (size_t i = 0; i < kSlabCount; ++i) {
        // Aliased entries of slabs_ share one slab. The owned_ bit is set only at the index where
        // the slab was built, so each slab is deleted once.
        if ((owned_[i / 64] >> (i % 64) & 1) == 0)
            continue;
        ServiceSlab* slab = slabs_[i].load(std::memory_order_acquire);
        uint8_t* memory = slab->memory();
        const bool owns = slab->ownsMemory();
        delete slab;
        if (owns)
            kl::platform::freePages(memory, kSlabSize);
        owned_[i / 64] &= ~(uint64_t(1) << (i % 64));
    }
    for (auto& slab : slabs_)
        slab.store(nullptr, std::memory_order_release);
}

void BusMaster::print(int stream, const std::string& text)
{
    if (sink_ != nullptr) {
        sink_->push_back(Message{stream, text});
        return;
    }
    std::FILE* out = stream == 2 ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void BusMaster::storageError(const char* what)
{
    print(2, format(kStorageError, what));
}

// Switches whole slabs on or off, and returns false with an error printed when the range is
// malformed. Only the flags change: a slab that already exists stays in slabs_ until the
// destructor runs.
bool BusMaster::addRange(uint64_t base, uint64_t size, bool enable)
{
    const char* error = nullptr;
    // The order of the tests matters: the last one subtracts base from the limit, which needs a
    // base already known to lie inside the address space.
    if (base % kSlabSize != 0)
        error = "range base must be aligned to slab size";
    else if (size % kSlabSize != 0)
        error = "range size must be aligned to slab size";
    else if (size == 0)
        error = "range cannot be empty";
    else if ((base >> kSlabBits) >= kSlabCount)
        error = "range base outside of address space size";
    else if (size > kAddressLimit - base)
        // Checked by size so that an end past 2^64 cannot wrap into the space.
        error = "range size outside of address space size";
    if (error != nullptr) {
        storageError(error);
        return false;
    }
    const uint64_t last = base + (size - 1);
    bool changed = false;
    {
        MaybeLock guard(lock_, locking_ != 0);
        for (uint64_t i = base >> kSlabBits; i <= last >> kSlabBits; ++i) {
            if (enabled_[i].exchange(enable ? 1 : 0, std::memory_order_acq_rel) != (enable ? 1 : 0))
                changed = true;
        }
    }
    if (changed && traceOn_)
        print(1, format(kRangeTrace, enable ? "Add" : "Remove", high(base), low(base), high(last), low(last)));
    return true;
}

// Makes two equally long ranges share their slabs. The table is consulted only when slabFor builds
// a slab, so an alias has to be added before either range is first used. Both ranges are switched
// on even if the table then turns out to be full.
bool BusMaster::addAlias(uint64_t base1, uint64_t base2, uint64_t size)
{
    const uint64_t index1 = base1 >> kSlabBits;
    const uint64_t index2 = base2 >> kSlabBits;
    const uint64_t count = size >> kSlabBits;
    // Sorted so that the same pair given in either order matches an existing entry and succeeds
    // without using another.
    const uint64_t lower = index1 < index2 ? index1 : index2;
    const uint64_t upper = index1 < index2 ? index2 : index1;
    // Slab indexes 4 and 6 with a count of 2 pass, as 5 is below 6; with a count of 3 the lower
    // range would reach index 6 and overlap.
    const char* error = nullptr;
    if (base1 % kSlabSize != 0 || base2 % kSlabSize != 0)
        error = "aliased range bases must be aligned to slab size";
    else if (size % kSlabSize != 0)
        error = "aliased range size must be aligned to slab size";
    else if (index1 + count > kSlabCount || index2 + count > kSlabCount)
        error = "aliased range overflows address space size";
    else if (count == 0 || lower == upper || !(lower + count - 1 < upper))
        error = "aliased ranges cannot be empty, equal or overlapping";
    if (error != nullptr) {
        storageError(error);
        return false;
    }
    addRange(base1, size, true);
    addRange(base2, size, true);
    MaybeLock guard(lock_, locking_ != 0);
    Alias* free = nullptr;
    for (Alias& entry : aliases_) {
        if (entry.count == count && entry.lower == lower && entry.upper == upper)
            return true;
        if (entry.count == 0 && free == nullptr)
            free = &entry;
    }
    if (free == nullptr) {
        storageError("alias range table full");
        return false;
    }
    *free = Alias{lower, upper, count};
    if (traceOn_) {
        const uint64_t last1 = base1 + size - 1;
        const uint64_t last2 = base2 + size - 1;
        print(1, format(kAliasTrace, high(base1), low(base1), high(last1), low(last1), high(base2), low(base2),
                        high(last2), low(last2)));
    }
    return true;
}

bool BusMaster::addMasterId(const std::string& id)
{
    if (traceOn_) {
        if (id == "ALL")
            print(1, "FastRAM: Enable ALL masters\n");
        else
            print(1, format("FastRAM: Enable masters with an id containing '%s'\n", id.c_str()));
    }
    if (masterIdCount_ >= kMasterIds) {
        print(2, "FastRAM: ERROR - too many master ids\n");
        return false;
    }
    char* slot = masterIds_[masterIdCount_++];
    const size_t length = std::min(id.size(), kMasterIdLength - 1);
    std::memcpy(slot, id.data(), length);
    slot[length] = '\0';
    return true;
}

// An id matches anywhere in the name, so "cpu" enables both "cpu0" and "cluster.cpu1". An empty id
// matches every name, and with no ids at all no master is enabled.
bool BusMaster::isMasterEnabled(const std::string& name)
{
    for (uint64_t i = 0; i < masterIdCount_; ++i) {
        const char* id = masterIds_[i];
        if (std::strcmp(id, "ALL") == 0 || name.find(id) != std::string::npos)
            return true;
    }
    if (traceOn_)
        print(1, format("FastRAM: Disable master '%s'\n", name.c_str()));
    return false;
}

void BusMaster::setTrace(bool on)
{
    if ((traceOn_ != 0) == on)
        return;
    traceOn_ = traceOnCopy_ = on ? 1 : 0;
    if (!on) {
        print(1, "FastRAM: Trace disabled\n");
        return;
    }
    if (!bannerPrinted_) {
        print(1, "FastRAM: CONSTRUCTED\n");
        print(1, format("FastRAM: Address space size = %zu bits\n", size_t(kAddressBits)));
        print(1, format("FastRAM: Slab size          = %zu Mb\n", size_t(kSlabSize >> 20)));
        print(1, format("FastRAM: Page size          = %zu kb\n", size_t(kPageSize >> 10)));
        bannerPrinted_ = 1;
    }
    print(1, format("FastRAM: Singleton size     = %zu kb\n", sizeof(BusMaster) / 1024));
    print(1, "FastRAM: Default GlobalMonitor configuration...\n");
    const pv::ExclusiveMonitor::Config& c = monitor_.config();
    auto key = [this](const char* name, const std::string& value) {
        print(1, format("FastRAM:   GlobalMonitor.%-46s = %s\n", name, value.c_str()));
    };
    key("number_of_monitors", std::to_string(c.number_of_monitors));
    key("log2_granule_size", std::to_string(c.log2_granule_size));
    key("match_secure_state", flag(c.match_secure_state));
    key("match_access_width", flag(c.match_access_width));
    key("apply_access_width_criteria_to_non_excl_stores", flag(c.apply_access_width_criteria_to_non_excl_stores));
    key("clear_on_stex_success", flag(c.clear_on_stex_success));
    key("clear_on_stex_address_mismatch", flag(c.clear_on_stex_address_mismatch));
    key("clear_on_store_from_same_master", flag(c.clear_on_store_from_same_master));
    key("clear_on_atomic_from_same_master", flag(c.clear_on_atomic_from_same_master));
}

// A slab copies the locking setting when it is built, so this call belongs before the first slab
// exists and before a second thread uses the object.
void BusMaster::setSingleThreaded()
{
    locking_ = 0;
    monitor_.setLocking(false);
    if (traceOn_)
        print(1, "FastRAM: Configured for single-threaded use only\n");
}

// Applies to slabs built from now on; each slab remembers whether it owns its memory, so both
// kinds can exist together.
void BusMaster::setAllocateMode(bool allocate)
{
    allocate_ = allocate ? 1 : 0;
    if (traceOn_)
        print(1, format("FastRAM: %s\n", allocate ? "Allocate RAM" : "Use platform DMI"));
}

void BusMaster::warnGlobalMonitor()
{
    print(1, "FastRAM: WARNING: Global monitor configuration may not match IP being modelled.\n");
    monitorWarning_ = 1;
}

bool BusMaster::slabEnabled(uint64_t address) const
{
    return address < kAddressLimit && enabled_[address >> kSlabBits].load(std::memory_order_relaxed) != 0;
}

// An access must stay inside one slab, since neighbouring slabs need not be adjacent in host
// memory. One that starts 8 bytes before the end of a slab may be at most 8 bytes long; a length
// of 0 passes.
bool BusMaster::covers(uint64_t address, uint64_t length) const
{
    if (!slabEnabled(address))
        return false;
    return length <= kSlabSize - (address & (kSlabSize - 1));
}

size_t BusMaster::ownedSlabCount() const
{
    size_t count = 0;
    for (uint64_t word : owned_)
        count += size_t(__builtin_popcountll(word));
    return count;
}

// Called with lock_ held. With lower 4, upper 8 and count 2, a slab built at index 5 is also
// stored at 9, and one built at 8 also at 4. Only direct partners are filled.
void BusMaster::installAliases(size_t index, ServiceSlab* slab)
{
    for (const Alias& a : aliases_) {
        if (a.count == 0)
            continue;
        if (index >= a.lower && index <= a.lower + a.count - 1)
            slabs_[index + (a.upper - a.lower)].store(slab, std::memory_order_release);
        else if (index >= a.upper && index <= a.upper + a.count - 1)
            slabs_[index - (a.upper - a.lower)].store(slab, std::memory_order_release);
    }
}

// Finds the slab for an address or builds it, returning null when the address is out of range, the
// slab is not enabled or no memory can be had. A failure is not remembered, so the next call tries
// again.
ServiceSlab* BusMaster::slabFor(uint64_t address, CallBack::DMIManagement* client)
{
    if (address >= kAddressLimit)
        return nullptr;
    const size_t index = size_t(address >> kSlabBits);
    // The usual path takes no lock; acquire pairs with the release store below, so the slab's
    // contents are visible along with its pointer.
    if (ServiceSlab* slab = slabs_[index].load(std::memory_order_acquire))
        return slab;
    if (enabled_[index].load(std::memory_order_relaxed) == 0)
        return nullptr;
    MaybeLock guard(lock_, locking_ != 0);
    if (ServiceSlab* slab = slabs_[index].load(std::memory_order_acquire))
        return slab;
    const uint64_t base = uint64_t(index) << kSlabBits;
    if (traceOn_)
        print(1, format("FastRAM: Get DMI for %010llx[0x%llx]\n", (unsigned long long)base,
                        (unsigned long long)kSlabSize));
    uint8_t* memory = nullptr;
    const bool owns = allocate_ != 0;
    if (owns) {
        memory = static_cast<uint8_t*>(kl::platform::reservePages(kSlabSize));
        if (memory != nullptr && traceOn_)
            print(1, format("FastRAM: Allocated memory => %p\n", static_cast<void*>(memory)));
    } else {
        const bool relock = locking_ != 0;
        // The client's code runs without this lock. That opens a gap in which another thread can
        // install a slab; the check after relocking then keeps that one and drops the pointer just
        // obtained.
        guard.unlock();
        memory = client != nullptr ? client->getPlatformDMI(base, kSlabSize) : nullptr;
        guard.lock(relock);
        if (ServiceSlab* slab = slabs_[index].load(std::memory_order_acquire))
            return slab;
        if (traceOn_)
            print(1, format("FastRAM: Got platform DMI => %p\n", static_cast<void*>(memory)));
    }
    if (memory == nullptr) {
        storageError("failed to gain DMI");
        return nullptr;
    }
    auto* slab = new ServiceSlab(memory, locking_ != 0, owns);
    slabs_[index].store(slab, std::memory_order_release);
    owned_[index / 64] |= uint64_t(1) << (index % 64);
    if (traceOn_)
        print(1, format("FastRAM: Slab ready 0x%010llx...%010llx\n", (unsigned long long)base,
                        (unsigned long long)(base + kSlabSize - 1)));
    installAliases(index, slab);
    return slab;
}

uint8_t* BusMaster::getDMI(uint64_t address, PageRequest& request, int mode)
{
    ServiceSlab* slab = slabFor(address, request.client);
    if (slab == nullptr) {
        request.pointer = nullptr;
        return nullptr;
    }
    return slab->grantPage(address, request, mode);
}

bool BusMaster::read(uint64_t address, uint64_t length, void* destination, DMI::Master* client)
{
    if (!covers(address, length))
        return false;
    ServiceSlab* slab = slabFor(address, client);
    if (slab == nullptr)
        return false;
    // An empty read skips memcpy, which must not be given a null pointer even for 0 bytes.
    if (length != 0)
        std::memcpy(destination, slab->hostAddress(address), length);
    return true;
}

bool BusMaster::write(uint64_t address, uint64_t length, const void* source, DMI::Master* client)
{
    if (!covers(address, length))
        return false;
    const bool cleared = monitor_.clearOnStore(address, length, true);
    ServiceSlab* slab = slabFor(address, client);
    if (slab == nullptr)
        return false;
    slab->notePageWrite(address, client, false);
    if (length != 0)
        std::memcpy(slab->hostAddress(address), source, length);
    // Listeners are called after the bytes are stored, so one that reads the memory finds the new
    // data, and outside the slab's lock. The writing client's own listener is left out.
    if (cleared) {
        std::vector<DMI::Listener*> listeners;
        slab->collectListeners(address, client, listeners);
        for (DMI::Listener* listener : listeners)
            listener->notify();
    }
    return true;
}

uint8_t* BusMaster::pointerFor(uint64_t address, DMI::Master* client)
{
    ServiceSlab* slab = slabFor(address, client);
    return slab != nullptr ? slab->hostAddress(address) : nullptr;
}

// The writer is linked because its later stores go through the pointer unseen; the list entry lets
// a grant take the pointer back.
uint8_t* BusMaster::pointerForWrite(uint64_t address, DMI::Master* client)
{
    ServiceSlab* slab = slabFor(address, client);
    if (slab == nullptr)
        return nullptr;
    slab->notePageWrite(address, client, true);
    return slab->hostAddress(address);
}

bool BusMaster::readWithGrant(uint64_t address, uint64_t length, void* destination, PageRequest& request)
{
    if (!covers(address, length))
        return false;
    uint8_t* host = getDMI(address, request, request.wantsWrite ? kGrantWatched : kGrantOnly);
    if (host == nullptr)
        return false;
    if (length != 0)
        std::memcpy(destination, host, length);
    return true;
}

// Unset, empty and 0 all mean off, and value is then left as it was.
bool serviceSwitchedOn(std::string* value)
{
    std::string text;
    if (!QZEnvironmentVariables::try_get_env(kSwitch, text, true) || text.empty() || text == "0")
        return false;
    if (value != nullptr)
        *value = text;
    return true;
}

// With the service off the singleton is not even acquired. A false result for a master that is not
// enabled still leaves the handle holding the object.
bool acquireForMaster(ProcessSingleton::Pointer<BusMaster>& handle, const std::string& masterName)
{
    if (!serviceSwitchedOn())
        return false;
    handle.acquire();
    if (handle->configurationFailed())
        std::exit(1);
    return handle->isMasterEnabled(masterName);
}

} // namespace FastRAM
