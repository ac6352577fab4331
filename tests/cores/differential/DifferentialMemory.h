/*
 * Serves a hart's loads, stores, fetches and atomics from one zero-filled byte vector. The access
 * methods first check the range with inside(), then go through read() or write(), which assemble
 * words byte by byte and do no checking of their own. A test puts its image in with place(), lets
 * the hart run, then looks at the results with word(). When a direct region is granted, its host
 * pointer refers to the same bytes, so both routes see one memory.
 */
#pragma once

#include "cores/rv/HartBus.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace differential {

// Flat memory for one hart: [base, base + size), little-endian, faults outside. With `grantDirect`
// the whole of it is one direct region, else every access goes through the bus calls.
class DifferentialMemory : public tavcores::rv::HartBus {
public:
    DifferentialMemory(uint32_t base, uint32_t size, bool grantDirect)
        : base_(base), bytes_(size, 0), grantDirect_(grantDirect)
    {
    }

    // Copies `image` to `address`; false when it does not fit.
    bool place(uint32_t address, const std::string& image)
    {
        if (!inside(address, static_cast<uint32_t>(image.size())))
            return false;
        std::memcpy(&bytes_[address - base_], image.data(), image.size());
        return true;
    }

    // Word at `address` for the test's own reads (0 outside).
    uint32_t word(uint32_t address) const
    {
        uint32_t value = 0;
        if (inside(address, 4))
            value = read(address, 4);
        return value;
    }

    // False means the access falls outside, and `value` is then left untouched. Narrow loads come
    // back zero-extended: a byte 0x80 gives 0x00000080.
    bool load(uint32_t address, unsigned size, uint32_t& value) override
    {
        if (!inside(address, size))
            return false;
        value = read(address, size);
        return true;
    }

    bool store(uint32_t address, unsigned size, uint32_t value) override
    {
        if (!inside(address, size))
            return false;
        write(address, size, value);
        return true;
    }

    bool fetch(uint32_t address, uint16_t& half) override
    {
        if (!inside(address, 2))
            return false;
        half = static_cast<uint16_t>(read(address, 2));
        return true;
    }

    bool loadReserved(uint32_t address, uint32_t& value) override
    {
        if (!inside(address, 4))
            return false;
        value = read(address, 4);
        reservation_ = address;
        return true;
    }

    bool storeConditional(uint32_t address, uint32_t value, bool& stored) override
    {
        if (!inside(address, 4))
            return false;
        // An empty reservation compares unequal to every address, so a store without a preceding
        // loadReserved fails. Such a failure is reported through `stored`; the return value is
        // false only for an address outside.
        stored = reservation_ == address;
        // Cleared whether or not the address matched, so one reservation serves at most one
        // attempt.
        reservation_.reset();
        if (stored)
            write(address, 4, value);
        return true;
    }

    bool atomic(uint32_t address, tavcores::rv::AmoOp op, uint32_t operand, uint32_t& old) override
    {
        using tavcores::rv::AmoOp;
        if (!inside(address, 4))
            return false;
        old = read(address, 4);
        // Signed views for Min and Max only. With old 0xFFFFFFFF and operand 1, Min keeps
        // 0xFFFFFFFF (-1) while MinU writes 1.
        const auto a = static_cast<int32_t>(old);
        const auto b = static_cast<int32_t>(operand);
        uint32_t result = operand;
        switch (op) {
        case AmoOp::Swap: result = operand; break;
        case AmoOp::Add: result = old + operand; break;
        case AmoOp::Xor: result = old ^ operand; break;
        case AmoOp::And: result = old & operand; break;
        case AmoOp::Or: result = old | operand; break;
        case AmoOp::Min: result = a < b ? old : operand; break;
        case AmoOp::Max: result = a > b ? old : operand; break;
        case AmoOp::MinU: result = old < operand ? old : operand; break;
        case AmoOp::MaxU: result = old > operand ? old : operand; break;
        }
        write(address, 4, result);
        return true;
    }

    tavcores::rv::DirectRegion direct(uint32_t, bool) override
    {
        tavcores::rv::DirectRegion region;
        if (grantDirect_) {
            region.host = bytes_.data();
            region.start = base_;
            // The last byte, inclusive: base 0x10000 with 1 MiB ends at 0x10FFFF.
            region.end = base_ + static_cast<uint32_t>(bytes_.size()) - 1;
            region.readable = true;
            region.writable = true;
        }
        return region;
    }

private:
    bool inside(uint32_t address, uint32_t size) const
    {
        // Compares offsets and remaining bytes rather than address + size, which could wrap past
        // 2^32. With base 0x10000 and 1 MiB, 4 bytes at 0x10FFFE leave only 2 and are refused.
        return address >= base_ && address - base_ <= bytes_.size() && bytes_.size() - (address - base_) >= size;
    }

    uint32_t read(uint32_t address, unsigned size) const
    {
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= static_cast<uint32_t>(bytes_[address - base_ + i]) << (8 * i);
        return value;
    }

    void write(uint32_t address, unsigned size, uint32_t value)
    {
        for (unsigned i = 0; i < size; ++i)
            bytes_[address - base_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    uint32_t base_;
    // Never resized after construction, so the host pointer handed out by direct() stays valid.
    std::vector<uint8_t> bytes_;
    bool grantDirect_;
    std::optional<uint32_t> reservation_;
};

} // namespace differential
