/*
 * Hands out blocks of whole 4096-byte pages, page-aligned, giving null if the byte count would
 * overflow or allocation fails; alignedPageFree releases them.
 */
#include "bus/AlignedPages.h"

#include <cstdint>
#include <cstdlib>

namespace pv {

namespace {
constexpr size_t pageBytes = 4096;
}

void* alignedPageAlloc(size_t count)
{
    if (count > SIZE_MAX / pageBytes)
        return nullptr;
    void* block = nullptr;
    if (posix_memalign(&block, pageBytes, count * pageBytes) != 0)
        return nullptr;
    return block;
}

void alignedPageFree(void* pointer)
{
    std::free(pointer);
}

} // namespace pv
