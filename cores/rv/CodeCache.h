#pragma once

#include "cores/rv/Decoder.h"

#include <cstdint>
#include <memory>

namespace tavcores::rv {

// Decoded instructions by guest address, one slot per halfword, in pages of 4 KiB decoded lazily.
// Pages stay allocated once made (the run loop holds a page while it executes from it); dropping
// code empties slots.
class CodeCache {
public:
    static constexpr unsigned kPageBits = 12;
    static constexpr uint32_t kPageSize = 1u << kPageBits;
    struct Page {
        Decoded slots[kPageSize / 2];
    };

    CodeCache();
    ~CodeCache();

    // The page that holds `address`, made on first use.
    Page* page(uint32_t address);
    // The page that holds `address`, or nullptr when nothing was decoded there.
    Page* find(uint32_t address) const
    {
        const Directory* directory = directories_[address >> 22].get();
        return directory ? directory->pages[(address >> kPageBits) & 1023].get() : nullptr;
    }
    static Decoded& slot(Page* page, uint32_t address) { return page->slots[(address & (kPageSize - 1)) >> 1]; }

    // Bytes [address, address + size) were written: drops instructions that overlap them.
    void written(uint32_t address, unsigned size)
    {
        if (find(address) != nullptr || find(address + size - 1) != nullptr)
            drop(address, size);
    }
    // Drops the instructions overlapping [address, address + length).
    void drop(uint32_t address, uint32_t length);
    void dropAll();

private:
    struct Directory {
        std::unique_ptr<Page> pages[1024];
    };
    std::unique_ptr<Directory> directories_[1024];
};

} // namespace tavcores::rv
