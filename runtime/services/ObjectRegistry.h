#pragma once

#include <cstddef>
#include <cstdint>

namespace kl {

class ProcessObjectTable;

// A per-user shared-memory section, guarded by a named mutex, in which each
// live process has one entry pointing at its own table of named objects. It
// lets every module of a process find that table without a shared static.
class ObjectRegistry {
public:
    static constexpr uint64_t kMagic = 0x6b1c3e906b1c3e90ULL;
    static constexpr uint64_t kSectionSize = 0x3FF0;
    static constexpr uint64_t kTableSize = 0x7FE0;
    static constexpr uint64_t kMaxProcesses = 680;
    static constexpr uint64_t kMaxObjects = 680;
    static constexpr size_t kNameLength = 24;

    struct ProcessEntry {
        uint64_t processId = 0;
        uint64_t creationTime = 0;
        uint64_t table = 0;

        void clear() { *this = ProcessEntry(); }
    };

    struct LocalEntry {
        char name[kNameLength];
        uint64_t size = 0;
        uint64_t refCount = 0;
        uint64_t address = 0;
    };

    struct Header {
        uint64_t magic;
        uint64_t magicComplement;
        uint64_t sectionSize;
        uint64_t tableSize;
        uint64_t lockHandle;
        uint64_t processCount;
        ProcessEntry processes[kMaxProcesses];
    };

    using LocalTable = ProcessObjectTable;

    // Returns the header with the global lock held.
    static Header* open();
    static void releaseLock(Header* header);
    static void initialise(Header* header);
    // Purges the entries of processes that are gone; the index of this process's entry, or -1.
    static int findOwnProcess(Header* header);
    static void addProcess(Header* header, ProcessObjectTable* table);
    static void removeProcess(Header* header, int index);
    static void removeOwnProcess();
    // This process's table, created with its entry when there is none.
    static ProcessObjectTable* processTable();
};

// The objects of one process, shared by all its modules. Callers hold the table's lock.
class ProcessObjectTable {
public:
    void initialise();
    void lock();
    void unlock();

    // Fatal "registry full" when the table holds kMaxObjects entries.
    void add(const char* name, uint64_t size, void* address);
    // Adds a reference and returns the object; null when absent. Fatal "type mismatch" for another size.
    void* find(const char* name, uint64_t size);
    bool holds(const void* address) const;
    // Drops one reference; true when the entry was removed.
    bool releaseByAddress(const void* address);
    // Atomic, so that a module may read the flag before it takes the lock.
    bool isClosed() const { return __atomic_load_n(&closed_, __ATOMIC_ACQUIRE) != 0; }
    void setClosed() { __atomic_store_n(&closed_, 1, __ATOMIC_RELEASE); }
    uint64_t count() const { return count_; }

private:
    void remove(uint64_t index);

    unsigned char lock_[80];
    uint8_t closed_;
    [[maybe_unused]] uint8_t padding_[7];
    uint64_t count_;
    ObjectRegistry::LocalEntry entries_[ObjectRegistry::kMaxObjects];
};

} // namespace kl
