#pragma once

#include "bus/ExclusiveMonitorConfig.h"
#include "runtime/services/ProcessSingletonPointer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The process-wide direct-memory store: a 40-bit physical address space cut
// into 64 MiB slabs of 4 KiB pages, created on first use inside enabled ranges.
namespace FastRAM {

constexpr unsigned kAddressBits = 40;
constexpr unsigned kSlabBits = 26;
constexpr unsigned kPageBits = 12;
constexpr uint64_t kAddressLimit = uint64_t(1) << kAddressBits;
constexpr uint64_t kSlabSize = uint64_t(1) << kSlabBits;
constexpr uint64_t kPageSize = uint64_t(1) << kPageBits;
constexpr size_t kSlabCount = size_t(1) << (kAddressBits - kSlabBits);
constexpr size_t kPagesPerSlab = size_t(1) << (kSlabBits - kPageBits);
constexpr size_t kAliasEntries = 8;
constexpr size_t kMasterIds = 16;
constexpr size_t kMasterIdLength = 64;

// Grant modes of getDMI: 0 pointer only; 1 the requester alone holds the page;
// 2 as 1, and the next write through the service notifies the page's holders.
enum GrantMode : int { kGrantOnly = 0, kGrantExclusive = 1, kGrantWatched = 2 };

namespace CallBack {

// How the service talks to a client.
class DMIManagement {
public:
    virtual ~DMIManagement();
    // A host pointer to `size` contiguous bytes of platform memory at `base`, or null.
    virtual uint8_t* getPlatformDMI(uint64_t base, uint64_t size);
    // The page is about to be changed through the service.
    virtual void dmiNotify(uint64_t base, uint64_t size);
    // Drop any direct pointer into the range.
    virtual void revokeDMI(uint64_t base, uint64_t size);
};

} // namespace CallBack

namespace DMI {
class Master;

// Told after a write through the service closed an exclusive monitor on a page its client holds.
class Listener {
public:
    virtual ~Listener();
    virtual void notify() = 0;
};
} // namespace DMI

} // namespace FastRAM

namespace ArrayOfMixinList {

template <class T>
class Element;

// Whatever lists elements of T; unlinks one of them under its own lock.
template <class T>
class Container {
public:
    virtual void unlink(Element<T>* element) = 0;
    virtual ~Container() = default;
};

// A mixin that puts its object in at most one list of one container at a time.
template <class T>
class Element {
public:
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    ~Element()
    {
        if (container != nullptr)
            container->unlink(this);
    }

    bool isLinked() const { return container != nullptr; }

    Container<T>* container = nullptr;
    Element* next = nullptr;
    Element* previous = nullptr;
    size_t index = 0;
};

// N list heads; callers hold the container's lock.
template <class T, size_t N>
class ArrayOfLists : public Container<T> {
public:
    ArrayOfLists() = default;
    ArrayOfLists(const ArrayOfLists&) = delete;
    ArrayOfLists& operator=(const ArrayOfLists&) = delete;

    Element<T>* head(size_t index) const { return heads_[index]; }

protected:
    void linkAtHead(size_t index, Element<T>* element)
    {
        element->container = this;
        element->index = index;
        element->previous = nullptr;
        element->next = heads_[index];
        if (heads_[index] != nullptr)
            heads_[index]->previous = element;
        heads_[index] = element;
    }
    void remove(Element<T>* element)
    {
        if (element->container != this)
            return;
        if (element->previous != nullptr)
            element->previous->next = element->next;
        else
            heads_[element->index] = element->next;
        if (element->next != nullptr)
            element->next->previous = element->previous;
        element->container = nullptr;
        element->next = element->previous = nullptr;
    }
    void removeAll()
    {
        for (size_t i = 0; i < N; ++i) {
            while (heads_[i] != nullptr)
                remove(heads_[i]);
        }
    }

private:
    Element<T>* heads_[N] = {};
};

} // namespace ArrayOfMixinList

namespace FastRAM {

namespace DMI {

// A client of the service: it may hold one page at a time and hears of changes to it.
class Master : public ArrayOfMixinList::Element<Master>, public CallBack::DMIManagement {
public:
    Master() = default;
    // Unlinks before the callbacks are gone, so no holder walk meets a half-destroyed client.
    ~Master() override;

    bool enabled = false;
    Listener* listener = nullptr;
};

} // namespace DMI

// A page request to getDMI: the client and its wish, then what was granted.
struct PageRequest {
    DMI::Master* client = nullptr;
    bool wantsWrite = false;
    uint64_t base = 0;
    uint64_t size = 0;
    uint8_t* pointer = nullptr;
};

// One slab's memory, the clients holding each of its pages and the pages granted for writing.
template <unsigned SlabBits, unsigned PageBits>
class Slab : public ArrayOfMixinList::ArrayOfLists<DMI::Master, size_t(1) << (SlabBits - PageBits)> {
public:
    static constexpr size_t kPages = size_t(1) << (SlabBits - PageBits);

    Slab(uint8_t* memory, bool locking, bool ownsMemory);
    ~Slab() override;

    void unlink(ArrayOfMixinList::Element<DMI::Master>* element) override;

    uint8_t* memory() const { return memory_; }
    bool ownsMemory() const { return ownsMemory_; }
    uint8_t* hostAddress(uint64_t address) const { return memory_ + (address & ((uint64_t(1) << SlabBits) - 1)); }

    // Fills the request with the page of `address` and grants it in `mode`; the host address of `address`.
    uint8_t* grantPage(uint64_t address, PageRequest& request, int mode);
    // Before a write through the service: a page granted for writing tells its holders once.
    void notePageWrite(uint64_t address, DMI::Master* writer, bool link);
    // The listeners of the page's holders other than `except`.
    void collectListeners(uint64_t address, const DMI::Master* except, std::vector<DMI::Listener*>& out);
    bool pageWatched(uint64_t address) const;
    // The clients holding the page of `address`, newest first.
    std::vector<DMI::Master*> holders(uint64_t address);

private:
    static size_t pageIndex(uint64_t address) { return size_t(address >> PageBits) & (kPages - 1); }
    void linkClient(size_t page, DMI::Master* client);

    uint8_t* memory_;
    bool locking_;
    bool ownsMemory_;
    std::recursive_mutex lock_;
    // Read without the lock by writers that only need to know whether a page is watched.
    std::atomic<uint64_t> pageBits_[kPages / 64];
};

using ServiceSlab = Slab<kSlabBits, kPageBits>;

// The exclusive monitors of stores made through the service.
class GlobalMonitor {
public:
    static constexpr size_t kCapacity = 16;

    // FastRAM's defaults: 16 monitors on 64-byte granules.
    GlobalMonitor();
    explicit GlobalMonitor(const pv::ExclusiveMonitor::Config& config) : config_(config) {}

    const pv::ExclusiveMonitor::Config& config() const { return config_; }
    void setLocking(bool on) { locking_ = on; }
    // Opens a monitor on the granule of `address`; false when every monitor is open.
    bool openMonitor(uint64_t address, uint32_t accessWidth, bool securityFlag);
    // Closes the monitors a store of `length` bytes at `address` hits; true when any was closed.
    bool clearOnStore(uint64_t address, uint64_t length, bool securityFlag);
    size_t openCount() const { return open_.load(std::memory_order_acquire); }

private:
    struct Monitor {
        uint64_t address;
        uint64_t accessWidth;
        bool securityFlag;
    };

    pv::ExclusiveMonitor::Config config_;
    bool locking_ = true;
    std::mutex lock_;
    std::atomic<size_t> open_{0};
    Monitor monitors_[kCapacity] = {};
};

// One line of output: stream 1 is standard output, 2 standard error.
struct Message {
    int stream;
    std::string text;
};

// The service; one per process, shared by every module through the object registry as "FastRAM".
class BusMaster {
public:
    // The process's object: configured from KORROW_FASTRAM and its file.
    BusMaster();
    struct Unconfigured {};
    // An object that reads no configuration.
    explicit BusMaster(Unconfigured);
    ~BusMaster();
    BusMaster(const BusMaster&) = delete;
    BusMaster& operator=(const BusMaster&) = delete;

    bool addRange(uint64_t base, uint64_t size, bool enable);
    bool addAlias(uint64_t base1, uint64_t base2, uint64_t size);
    // False, with the error printed, when all ids are taken.
    bool addMasterId(const std::string& id);
    bool isMasterEnabled(const std::string& name);
    void setTrace(bool on);
    void setSingleThreaded();
    void setAllocateMode(bool allocate);
    void warnGlobalMonitor();

    // True when [address, address + length - 1] lies below 2^40 inside one enabled slab.
    bool covers(uint64_t address, uint64_t length) const;
    bool slabEnabled(uint64_t address) const;
    // The slab covering `address`, made on first use inside an enabled range; null when there is none.
    ServiceSlab* slabFor(uint64_t address, CallBack::DMIManagement* client);
    uint8_t* getDMI(uint64_t address, PageRequest& request, int mode);
    bool read(uint64_t address, uint64_t length, void* destination, DMI::Master* client);
    bool write(uint64_t address, uint64_t length, const void* source, DMI::Master* client);
    uint8_t* pointerFor(uint64_t address, DMI::Master* client);
    uint8_t* pointerForWrite(uint64_t address, DMI::Master* client);
    bool readWithGrant(uint64_t address, uint64_t length, void* destination, PageRequest& request);

    GlobalMonitor& globalMonitor() { return monitor_; }
    bool locking() const { return locking_ != 0; }
    bool traceOn() const { return traceOn_ != 0; }
    bool allocateMode() const { return allocate_ != 0; }
    bool configurationRead() const { return configurationRead_ != 0; }
    bool configurationFailed() const { return configurationFailed_; }
    bool globalMonitorWarning() const { return monitorWarning_ != 0; }
    size_t masterIdCount() const { return size_t(masterIdCount_); }
    // The slabs that exist, alias partners counted once.
    size_t ownedSlabCount() const;

    // While set, output goes to `sink` instead of the standard streams.
    void collectOutput(std::vector<Message>* sink) { sink_ = sink; }
    void markConfigurationRead() { configurationRead_ = 1; }

private:
    struct Alias {
        uint64_t lower;
        uint64_t upper;
        uint64_t count;
    };

    void print(int stream, const std::string& text);
    void storageError(const char* what);
    void installAliases(size_t index, ServiceSlab* slab);

    uint8_t locking_ = 1;
    std::recursive_mutex lock_;
    std::atomic<uint8_t> enabled_[kSlabCount];
    std::atomic<ServiceSlab*> slabs_[kSlabCount];
    uint64_t owned_[kSlabCount / 64] = {};
    Alias aliases_[kAliasEntries] = {};
    uint8_t configurationRead_ = 0;
    uint8_t traceOn_ = 0;
    uint8_t bannerPrinted_ = 0;
    uint8_t allocate_ = 0;
    GlobalMonitor monitor_;
    uint64_t masterIdCount_ = 0;
    char masterIds_[kMasterIds][kMasterIdLength] = {};
    uint8_t traceOnCopy_ = 0;
    uint8_t monitorWarning_ = 0;
    bool configurationFailed_ = false;
    std::vector<Message>* sink_ = nullptr;
};

// KORROW_FASTRAM set, non-empty and not "0"; `value` receives it.
bool serviceSwitchedOn(std::string* value = nullptr);
// With the service switched on, acquires the process's object into `handle` (ending the process
// when its configuration failed) and answers whether it serves the master named `masterName`.
bool acquireForMaster(ProcessSingleton::Pointer<BusMaster>& handle, const std::string& masterName);

} // namespace FastRAM

template <>
struct ProcessSingleton::Traits<FastRAM::BusMaster> {
    static constexpr const char* name = "FastRAM";
    static constexpr uint64_t size = sizeof(FastRAM::BusMaster);
};
