/*
 * Finds instruction slots through a two-level table: the top ten address bits pick a directory,
 * the next ten a page, and page() allocates whichever is absent. Dropping resets slots in place
 * and frees nothing, so a Page pointer taken earlier stays valid.
 */
#include "cores/rv/CodeCache.h"

namespace tavcores::rv {

CodeCache::CodeCache() = default;
CodeCache::~CodeCache() = default;

CodeCache::Page* CodeCache::page(uint32_t address)
{
    auto& directory = directories_[address >> 22];
    if (!directory)
        directory = std::make_unique<Directory>();
    auto& page = directory->pages[(address >> kPageBits) & 1023];
    if (!page)
        page = std::make_unique<Page>();
    return page.get();
}

void CodeCache::drop(uint32_t address, uint32_t length)
{
    if (length == 0)
        return;
    // An instruction of up to 4 bytes starting up to 3 bytes below `address` overlaps it.
    uint64_t first = address >= 3 ? (address - 2) & ~1u : 0;
    // 64-bit bounds let the loop end for a range that reaches 0xFFFFFFFF: first then becomes
    // 0x100000000, past last, instead of wrapping to 0.
    const uint64_t last = uint64_t{address} + length - 1;
    while (first <= last) {
        const uint64_t pageEnd = (first | (kPageSize - 1));
        const uint64_t end = pageEnd < last ? pageEnd : last;
        if (Page* p = find(static_cast<uint32_t>(first))) {
            for (uint64_t at = first; at <= end; at += 2)
                slot(p, static_cast<uint32_t>(at)) = Decoded{};
        }
        first = pageEnd + 1;
    }
}

void CodeCache::dropAll()
{
    for (auto& directory : directories_) {
        if (!directory)
            continue;
        for (auto& page : directory->pages) {
            if (page)
                *page = Page{};
        }
    }
}

} // namespace tavcores::rv
