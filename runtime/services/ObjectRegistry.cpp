#include "runtime/services/ObjectRegistry.h"

#include "runtime/platform/InPlaceMutex.h"
#include "runtime/platform/Process.h"
#include "runtime/services/ProcessPrimitives.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kl {

static_assert(sizeof(ObjectRegistry::ProcessEntry) == 24, "process entry layout");
static_assert(sizeof(ObjectRegistry::LocalEntry) == 48, "object entry layout");
static_assert(sizeof(ObjectRegistry::Header) == ObjectRegistry::kSectionSize, "section layout");
static_assert(offsetof(ObjectRegistry::Header, magicComplement) == 8, "section layout");
static_assert(offsetof(ObjectRegistry::Header, sectionSize) == 16, "section layout");
static_assert(offsetof(ObjectRegistry::Header, tableSize) == 24, "section layout");
static_assert(offsetof(ObjectRegistry::Header, lockHandle) == 32, "section layout");
static_assert(offsetof(ObjectRegistry::Header, processCount) == 40, "section layout");
static_assert(offsetof(ObjectRegistry::ProcessEntry, creationTime) == 8, "process entry layout");
static_assert(offsetof(ObjectRegistry::ProcessEntry, table) == 16, "process entry layout");
static_assert(offsetof(ObjectRegistry::LocalEntry, size) == 24, "object entry layout");
static_assert(offsetof(ObjectRegistry::LocalEntry, refCount) == 32, "object entry layout");
static_assert(offsetof(ObjectRegistry::LocalEntry, address) == 40, "object entry layout");
static_assert(offsetof(ObjectRegistry::Header, processes) == 48, "section layout");
static_assert(sizeof(ProcessObjectTable) == ObjectRegistry::kTableSize, "process table layout");
static_assert(platform::kInPlaceMutexSize <= 80, "table lock slot");

namespace {

const char* const kBaseName = "QZ_GLB_"
                              "ObjectRegistry";
const char* const kGlobalPointerFatal = "FATAL ERROR: KORROW - GlobalPointer \"%s\"\n";
const char* const kObjectRegistryFatal = "FATAL ERROR: KORROW - ObjectRegistry \"%s\"\n";

// Ends the process at once, without exit handlers.
[[noreturn]] void registryFatal(const char* format, const char* reason)
{
    std::fflush(stdout);
    std::fprintf(stderr, format, reason);
    std::fflush(stderr);
    std::abort();
}

// Module state, touched only with the global lock held: the section is mapped
// once per module, and the lock handle this module holds is remembered here
// rather than read back from the shared header.
ObjectRegistry::Header* sectionView = nullptr;
SharedMemoryHandle sectionHandle;
NamedMutexHandle heldLock = nullptr;

void removeOwnProcessAtExit()
{
    ObjectRegistry::removeOwnProcess();
}

// An entry of an earlier process with this id, or of a process that is gone
// or whose id now belongs to a newer process.
bool isStale(const ObjectRegistry::ProcessEntry& entry, uint64_t ownId, uint64_t ownTime)
{
    if (entry.processId == ownId)
        return entry.creationTime != ownTime;
    if (entry.processId > UINT32_MAX)
        return true;
    const auto pid = static_cast<uint32_t>(entry.processId);
    if (isProcessGone(pid))
        return true;
    uint64_t time = 0;
    return platform::processStartTime(pid, time) && time != entry.creationTime;
}

// The table an entry of this process names, when it is one this process can use.
// Reading its closed flag pairs with the creator's publishing store: the race
// checker cannot follow the section or the global lock, mapped anew by each module.
ProcessObjectTable* usableTable(const ObjectRegistry::ProcessEntry& entry)
{
    auto* table = reinterpret_cast<ProcessObjectTable*>(static_cast<uintptr_t>(entry.table));
    if (entry.table % alignof(ProcessObjectTable) != 0 ||
        !platform::isMappedMemory(table, sizeof(ProcessObjectTable), true) || table->isClosed())
        return nullptr;
    return table;
}

} // namespace

// Removes the process's entry when the process exits: one handler per process,
// however many modules add entries, found through the process singleton table.
// Modules are linked nodelete, so closing the module that registered it neither
// runs it early nor unmaps it.
struct ObjectRegistryExitHandler {
    ObjectRegistryExitHandler() { std::atexit(removeOwnProcessAtExit); }
};

ObjectRegistry::Header* ObjectRegistry::open()
{
    NamedMutexHandle lock = createAndLockNamedMutex(kBaseName);
    if (sectionView == nullptr)
        sectionView = static_cast<Header*>(openSharedMemory(kBaseName, kSectionSize, sectionHandle));
    Header* header = sectionView;
    if (header->magic != kMagic || header->magicComplement != ~kMagic)
        initialise(header);
    if (header->sectionSize != kSectionSize)
        registryFatal(kGlobalPointerFatal, "table type mismatch");
    if (header->tableSize != kTableSize)
        registryFatal(kGlobalPointerFatal, "pointer type mismatch");
    // A count beyond the entries means the section is not in this layout.
    if (header->processCount > kMaxProcesses)
        registryFatal(kGlobalPointerFatal, "table type mismatch");
    header->lockHandle = reinterpret_cast<uintptr_t>(lock);
    heldLock = lock;
    return header;
}

void ObjectRegistry::releaseLock(Header* header)
{
    NamedMutexHandle lock = heldLock;
    if (lock == nullptr)
        return;
    header->lockHandle = 0;
    heldLock = nullptr;
    closeNamedMutex(lock);
}

void ObjectRegistry::initialise(Header* header)
{
    std::memset(static_cast<void*>(header), 0, sizeof(Header));
    header->magic = kMagic;
    header->magicComplement = ~kMagic;
    header->sectionSize = kSectionSize;
    header->tableSize = kTableSize;
}

int ObjectRegistry::findOwnProcess(Header* header)
{
    const uint64_t ownId = currentProcessId();
    const uint64_t ownTime = processCreationTime();
    for (uint64_t i = 0; i < header->processCount;) {
        if (isStale(header->processes[i], ownId, ownTime))
            removeProcess(header, static_cast<int>(i));
        else
            ++i;
    }
    for (uint64_t i = 0; i < header->processCount; ++i) {
        if (header->processes[i].processId == ownId)
            return static_cast<int>(i);
    }
    return -1;
}

void ObjectRegistry::addProcess(Header* header, ProcessObjectTable* table)
{
    if (header->processCount >= kMaxProcesses)
        registryFatal(kObjectRegistryFatal, "registry full");
    ProcessEntry& entry = header->processes[header->processCount];
    entry.processId = currentProcessId();
    entry.creationTime = processCreationTime();
    entry.table = reinterpret_cast<uintptr_t>(table);
    ++header->processCount;
}

void ObjectRegistry::removeProcess(Header* header, int index)
{
    if (index < 0 || static_cast<uint64_t>(index) >= header->processCount)
        return;
    // The former last slot keeps its words: it lies beyond the valid entries.
    header->processes[index].clear();
    const uint64_t last = --header->processCount;
    if (static_cast<uint64_t>(index) != last)
        header->processes[index] = header->processes[last];
}

void ObjectRegistry::removeOwnProcess()
{
    Header* header = open();
    const int index = findOwnProcess(header);
    if (index >= 0)
        removeProcess(header, index);
    releaseLock(header);
}

ProcessObjectTable* ObjectRegistry::processTable()
{
    Header* header = open();
    ProcessObjectTable* table = nullptr;
    bool added = false;
    const int index = findOwnProcess(header);
    if (index >= 0) {
        table = usableTable(header->processes[index]);
        if (table == nullptr)
            removeProcess(header, index);
    }
    if (table == nullptr) {
        void* memory = platform::allocatePages(kTableSize);
        if (memory == nullptr)
            fatalOsError("mmap");
        table = static_cast<ProcessObjectTable*>(memory);
        table->initialise();
        addProcess(header, table);
        added = true;
    }
    releaseLock(header);
    // Outside the global lock: the singleton table has a lock of its own.
    if (added)
        ProcessSingleton<ObjectRegistryExitHandler>::get();
    return table;
}

void ProcessObjectTable::initialise()
{
    static_assert(offsetof(ProcessObjectTable, closed_) == 80, "process table layout");
    static_assert(offsetof(ProcessObjectTable, count_) == 88, "process table layout");
    static_assert(offsetof(ProcessObjectTable, entries_) == 96, "process table layout");
    platform::initInPlaceMutex(lock_);
    count_ = 0;
    // Publishes the table: other modules read the flag before they lock it.
    __atomic_store_n(&closed_, 0, __ATOMIC_RELEASE);
}

void ProcessObjectTable::lock()
{
    platform::lockInPlaceMutex(lock_);
}

void ProcessObjectTable::unlock()
{
    platform::unlockInPlaceMutex(lock_);
}

void ProcessObjectTable::add(const char* name, uint64_t size, void* address)
{
    if (count_ >= ObjectRegistry::kMaxObjects)
        registryFatal(kObjectRegistryFatal, "registry full");
    ObjectRegistry::LocalEntry& entry = entries_[count_];
    std::strncpy(entry.name, name, ObjectRegistry::kNameLength);
    entry.size = size;
    entry.refCount = 1;
    entry.address = reinterpret_cast<uintptr_t>(address);
    ++count_;
}

void* ProcessObjectTable::find(const char* name, uint64_t size)
{
    for (uint64_t i = 0; i < count_; ++i) {
        ObjectRegistry::LocalEntry& entry = entries_[i];
        if (std::strncmp(entry.name, name, ObjectRegistry::kNameLength) != 0)
            continue;
        if (entry.size != size)
            registryFatal(kObjectRegistryFatal, "type mismatch");
        ++entry.refCount;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(entry.address));
    }
    return nullptr;
}

bool ProcessObjectTable::holds(const void* address) const
{
    for (uint64_t i = 0; i < count_; ++i) {
        if (entries_[i].address == reinterpret_cast<uintptr_t>(address))
            return true;
    }
    return false;
}

bool ProcessObjectTable::releaseByAddress(const void* address)
{
    for (uint64_t i = 0; i < count_; ++i) {
        if (entries_[i].address != reinterpret_cast<uintptr_t>(address))
            continue;
        if (--entries_[i].refCount != 0)
            return false;
        remove(i);
        return true;
    }
    return false;
}

void ProcessObjectTable::remove(uint64_t index)
{
    const uint64_t last = count_ - 1;
    entries_[index] = entries_[last];
    std::memset(static_cast<void*>(&entries_[last]), 0, sizeof(ObjectRegistry::LocalEntry));
    count_ = last;
}

} // namespace kl
