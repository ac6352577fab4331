/*
 * Checks and fills target memory for the ELF loader through two routes. At each address it asks
 * the bus for a direct region; with a writable one it works on host memory up to the region's end,
 * otherwise it uses debug accesses up to the end of the page and asks again. Addresses are counted
 * in 64 bits so that a range ending at 2^32 terminates.
 */
#include "cores/ImageMemory.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace tavcores {

namespace {

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

uint64_t nextPage(uint64_t address)
{
    // Gives the start of the following page even for an aligned address: 0x1234 becomes 0x2000,
    // and 0x2000 becomes 0x3000.
    return (address | (ImageMemory::kPageSize - 1)) + 1;
}

} // namespace

ImageMemory::ImageMemory(rv::HartBus& bus, uint32_t privateBlock, uint32_t privateBlockSize, DebugAccess debug)
    : bus_(bus), blockStart_(privateBlock), blockEnd_(uint64_t(privateBlock) + privateBlockSize),
      debug_(std::move(debug))
{
}

bool ImageMemory::writableAt(const rv::DirectRegion& region, uint64_t address) const
{
    return region.writable && region.contains(uint32_t(address), 1);
}

bool ImageMemory::check(uint32_t address, uint32_t length, std::string& why)
{
    const uint64_t end = uint64_t(address) + length;
    if (length == 0)
        return true;
    if (end > (uint64_t(1) << 32)) {
        why = "it runs past the end of the address space";
        return false;
    }
    // Overlap of two half-open ranges: an image may end exactly where the block starts, or start
    // where it ends.
    if (address < blockEnd_ && end > blockStart_) {
        why = "the private block at " + hex(blockStart_) + " takes no image";
        return false;
    }
    for (uint64_t at = address; at < end;) {
        const rv::DirectRegion region = bus_.direct(uint32_t(at), true);
        if (writableAt(region, at)) {
            // region.end is the last address inside the region, hence the 1; widening first keeps
            // an end of 0xFFFFFFFF from wrapping to 0.
            at = uint64_t(region.end) + 1;
            continue;
        }
        uint8_t byte = 0;
        ++debugAccesses_;
        // A one-byte debug read answers for the rest of the page without changing memory.
        if (!debug_(uint32_t(at), 1, &byte, false)) {
            why = "no memory at " + hex(at);
            return false;
        }
        at = nextPage(at);
    }
    return true;
}

bool ImageMemory::write(uint32_t address, const uint8_t* data, uint32_t length)
{
    return transfer(address, data, length);
}

bool ImageMemory::zero(uint32_t address, uint32_t length)
{
    return transfer(address, nullptr, length);
}

bool ImageMemory::transfer(uint32_t address, const uint8_t* data, uint32_t length)
{
    uint64_t done = 0;
    while (done < length) {
        const uint64_t at = address + done;
        const rv::DirectRegion region = bus_.direct(uint32_t(at), true);
        if (writableAt(region, at)) {
            const uint64_t run = std::min<uint64_t>(length - done, uint64_t(region.end) - at + 1);
            uint8_t* host = region.host + (at - region.start);
            if (data != nullptr)
                std::memcpy(host, data + done, run);
            else
                std::memset(host, 0, run);
            directBytes_ += run;
            done += run;
            continue;
        }
        // No grant here: the widest aligned debug accesses up to the end of the page, where one may begin.
        const uint64_t stop = std::min<uint64_t>(length, nextPage(at) - address);
        while (done < stop) {
            const uint64_t now = address + done;
            // Halves the size until the address is aligned and the rest is long enough. For 13
            // bytes at 0x1003 this makes accesses of 1, 4 and 8 bytes, at 0x1003, 0x1004 and
            // 0x1008.
            uint32_t size = 8;
            while (size > 1 && (now % size != 0 || stop - done < size))
                size /= 2;
            uint8_t buffer[8] = {};
            if (data != nullptr)
                std::memcpy(buffer, data + done, size);
            ++debugAccesses_;
            if (!debug_(uint32_t(now), size, buffer, true))
                return false;
            done += size;
        }
    }
    return true;
}

} // namespace tavcores
