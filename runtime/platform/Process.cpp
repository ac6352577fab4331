#include "runtime/platform/Process.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace kl::platform {

uint32_t processId()
{
    return static_cast<uint32_t>(getpid());
}

bool isMappedMemory(const void* address, size_t size, bool writable)
{
    if (address == nullptr || size == 0)
        return false;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    if (begin + size < begin)
        return false;
    const uintptr_t end = begin + size;

    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    // Mappings are listed in address order; adjacent ones may together cover the range.
    // Lines are read whole: the tail of a long path must not be taken for a mapping.
    uintptr_t covered = begin;
    bool ok = false;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, maps) != -1) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {0};
        if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) != 3)
            continue;
        if (hi <= covered)
            continue;
        if (lo > covered)
            break;
        if (perms[0] != 'r' || (writable && perms[1] != 'w'))
            break;
        covered = hi;
        if (covered >= end) {
            ok = true;
            break;
        }
    }
    std::free(line);
    std::fclose(maps);
    return ok;
}

} // namespace kl::platform
