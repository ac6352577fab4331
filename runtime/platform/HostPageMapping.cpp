/*
 * Maps, protects and unmaps anonymous host memory. allocate records the length of each mapping
 * under its address, and release looks it up and drops it. protect widens its range to whole pages
 * and, when making them executable, first reads /proc/self/maps to learn whether they were
 * read-write, which decides the cache flush. The size table is shared by all threads under its own
 * lock.
 */
#include "runtime/platform/HostPageMapping.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>

namespace kl::platform {
namespace {

// The host unmaps by address and length, callers give only the address.
struct MappingSizes {
    std::mutex lock;
    std::unordered_map<uintptr_t, size_t> sizes;
};

MappingSizes& mappingSizes()
{
    // Never destroyed: mappings may be released from other static destructors.
    static MappingSizes* const table = new MappingSizes;
    return *table;
}

uintptr_t pageDown(uintptr_t address)
{
    return address & ~uintptr_t(kl::mmap::pageSize - 1);
}

// An aligned address stays as it is: 0x1000 gives 0x1000, while 0x1001 gives 0x2000.
uintptr_t pageUp(uintptr_t address)
{
    return pageDown(address + kl::mmap::pageSize - 1);
}

} // namespace

int hostProtection(int access)
{
    switch (access) {
    case kl::mmap::READ: return PROT_READ;
    case kl::mmap::READ_WRITE: return PROT_READ | PROT_WRITE;
    case kl::mmap::EXECUTE: return PROT_EXEC;
    case kl::mmap::EXECUTE_READ: return PROT_EXEC | PROT_READ;
    default: return PROT_NONE;
    }
}

bool pagesAreReadWrite(const void* address, size_t size)
{
    uintptr_t next = pageDown(reinterpret_cast<uintptr_t>(address));
    const uintptr_t end = pageUp(reinterpret_cast<uintptr_t>(address) + size);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    // Entries come in address order; each read-write one covering `next`
    // moves it on until the range is covered.
    char line[512];
    bool covered = next >= end;
    while (!covered && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &low, &high, permissions) != 3)
            continue;
        // Entries that end at or below next lie before the range.
        if (high <= next)
            continue;
        // A gap at next, or an entry without both rights, settles it: later entries lie higher and
        // cannot cover next.
        if (low > next || permissions[0] != 'r' || permissions[1] != 'w')
            break;
        next = uintptr_t(high);
        covered = next >= end;
    }
    std::fclose(maps);
    return covered;
}

} // namespace kl::platform

namespace kl::mmap {

void* allocate(size_t size, int access)
{
    void* address = ::mmap(nullptr, size, platform::hostProtection(access), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return nullptr;
    auto& table = platform::mappingSizes();
    std::lock_guard<std::mutex> guard(table.lock);
    table.sizes[reinterpret_cast<uintptr_t>(address)] = size;
    return address;
}

bool protect(void* address, size_t size, int access)
{
    const bool toExecutable = access == EXECUTE || access == EXECUTE_READ;
    // Must be asked before mprotect, which replaces the rights it looks for.
    const bool wasReadWrite = toExecutable && platform::pagesAreReadWrite(address, size);
    const uintptr_t begin = platform::pageDown(reinterpret_cast<uintptr_t>(address));
    // Address 0x1010 with size 0x1000 touches two pages: begin is 0x1000 and end is 0x3000.
    const uintptr_t end = platform::pageUp(reinterpret_cast<uintptr_t>(address) + size);
    if (::mprotect(reinterpret_cast<void*>(begin), end - begin, platform::hostProtection(access)) != 0)
        return false;
    // Code written through the read-write view must be seen by instruction fetch.
    if (wasReadWrite)
        __builtin___clear_cache(static_cast<char*>(address), static_cast<char*>(address) + size);
    return true;
}

bool release(void* address)
{
    auto& table = platform::mappingSizes();
    // Held over both munmap and erase: the host may give the address out again at once, and an
    // allocate in another thread must record it after this erase, not before.
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.sizes.find(reinterpret_cast<uintptr_t>(address));
    if (found == table.sizes.end())
        return false;
    if (::munmap(address, found->second) != 0)
        return false;
    table.sizes.erase(found);
    return true;
}

} // namespace kl::mmap
