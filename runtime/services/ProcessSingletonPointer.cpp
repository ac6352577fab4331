/*
 * Shares one object per name among the modules of a process through a table of addresses. Acquire
 * finds or builds the object and release tears it down with the last reference; both take the
 * module lock first and the table's own lock second. The release that empties the table closes it,
 * and an acquire that meets a closed table asks the registry again.
 */
#include "runtime/services/ProcessSingletonPointer.h"

#include "runtime/platform/Process.h"
#include "runtime/services/ObjectRegistry.h"
#include "runtime/services/ProcessPrimitives.h"

#include <mutex>

namespace ProcessSingleton {

namespace {

// Serialises the threads of this module on the cached table address.
std::mutex moduleLock;
kl::ProcessObjectTable* cachedTable = nullptr;

class TableLock {
public:
    explicit TableLock(kl::ProcessObjectTable& table) : table_(table) { table_.lock(); }
    ~TableLock() { table_.unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    kl::ProcessObjectTable& table_;
};

} // namespace

void PointerBase::acquire(const char* name, uint64_t size)
{
    std::lock_guard<std::mutex> module(moduleLock);
    for (;;) {
        if (cachedTable == nullptr)
            cachedTable = kl::ObjectRegistry::processTable();
        kl::ProcessObjectTable& table = *cachedTable;
        TableLock lock(table);
        if (table.isClosed()) {
            // The lock object still refers to the old table and unlocks it as this iteration ends;
            // the next one fetches the table afresh.
            cachedTable = nullptr;
            continue;
        }
        if (void* found = table.find(name, size)) {
            address_ = found;
            return;
        }
        void* memory = kl::platform::allocatePages(size);
        if (memory == nullptr)
            kl::fatalOsError("mmap");
        address_ = memory;
        try {
            // Built under both locks, so no other thread finds the name before the object is
            // complete. moduleLock is not recursive: T's constructor must not acquire or release a
            // handle in this module.
            construct(memory);
        } catch (...) {
            address_ = nullptr;
            kl::platform::freePages(memory, size);
            throw;
        }
        table.add(name, size, memory);
        return;
    }
}

void PointerBase::release(const char* name, uint64_t size)
{
    std::lock_guard<std::mutex> module(moduleLock);
    if (address_ == nullptr || cachedTable == nullptr)
        return;
    void* address = address_;
    kl::ProcessObjectTable& table = *cachedTable;
    TableLock lock(table);
    // A handle whose object the table does not know keeps its address.
    if (!table.holds(address))
        return;
    address_ = nullptr;
    if (!table.releaseByAddress(address))
        return;
    destroy(address);
    // The size must be the one given to acquire, since it is what was allocated.
    kl::platform::freePages(address, size);
    if (table.count() == 0) {
        kl::ObjectRegistry::removeOwnProcess();
        table.setClosed();
    }
}

} // namespace ProcessSingleton
