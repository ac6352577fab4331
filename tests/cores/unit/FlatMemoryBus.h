#pragma once

// A hart's view of a flat RAM window for tests: the window is offered as direct regions (whole, or
// cut in two at `split` to put a region edge inside it) and is also reachable through
// load/store/fetch; every other address faults. LR/SC keep one reservation that any store to its
// word through the bus ends. Counters show which path each access took.
#include "cores/rv/HartBus.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavcores::rv::test {

class FlatMemoryBus : public HartBus {
public:
    FlatMemoryBus(uint32_t base, uint32_t size) : base_(base), memory_(size) {}

    uint32_t base() const { return base_; }
    uint32_t size() const { return static_cast<uint32_t>(memory_.size()); }
    uint8_t* bytes() { return memory_.data(); }

    // Whether direct regions are granted, and where the window is cut in two (0: not cut).
    bool grantDirect = true;
    uint32_t split = 0;

    struct Counts {
        unsigned loads = 0;
        unsigned stores = 0;
        unsigned fetches = 0;
        unsigned directs = 0;
        unsigned exclusive = 0;
        unsigned atomics = 0;
    } counts;

    bool holds(uint32_t address, unsigned size) const
    {
        return address >= base_ && address - base_ <= memory_.size() - size;
    }
    uint32_t read(uint32_t address, unsigned size) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &memory_[address - base_], size);
        return value;
    }
    void write(uint32_t address, unsigned size, uint32_t value)
    {
        std::memcpy(&memory_[address - base_], &value, size);
    }
    // Puts words (instructions or data) at `address`.
    void put(uint32_t address, const std::vector<uint32_t>& words)
    {
        for (uint32_t word : words) {
            write(address, 4, word);
            address += 4;
        }
    }
    void putHalf(uint32_t address, uint16_t half) { write(address, 2, half); }

    bool load(uint32_t address, unsigned size, uint32_t& value) override
    {
        ++counts.loads;
        if (!holds(address, size))
            return false;
        value = read(address, size);
        return true;
    }
    bool store(uint32_t address, unsigned size, uint32_t value) override
    {
        ++counts.stores;
        if (!holds(address, size))
            return false;
        if (reserved_ && (address & ~3u) == (reservation_ & ~3u))
            reserved_ = false;
        write(address, size, value);
        return true;
    }
    bool fetch(uint32_t address, uint16_t& half) override
    {
        ++counts.fetches;
        if (!holds(address, 2))
            return false;
        half = static_cast<uint16_t>(read(address, 2));
        return true;
    }
    bool loadReserved(uint32_t address, uint32_t& value) override
    {
        ++counts.exclusive;
        if (!holds(address, 4))
            return false;
        reserved_ = true;
        reservation_ = address;
        value = read(address, 4);
        return true;
    }
    bool storeConditional(uint32_t address, uint32_t value, bool& stored) override
    {
        ++counts.exclusive;
        if (!holds(address, 4))
            return false;
        stored = reserved_ && reservation_ == address;
        reserved_ = false;
        if (stored)
            write(address, 4, value);
        return true;
    }
    bool atomic(uint32_t address, AmoOp op, uint32_t operand, uint32_t& old) override
    {
        ++counts.atomics;
        if (!holds(address, 4))
            return false;
        old = read(address, 4);
        write(address, 4, combine(op, old, operand));
        return true;
    }
    DirectRegion direct(uint32_t address, bool) override
    {
        ++counts.directs;
        if (!grantDirect || !holds(address, 1))
            return {};
        const uint32_t last = base_ + static_cast<uint32_t>(memory_.size() - 1);
        uint32_t start = base_;
        uint32_t end = last;
        if (split != 0) {
            if (address < split)
                end = split - 1;
            else
                start = split;
        }
        return DirectRegion{&memory_[start - base_], start, end, true, true};
    }

    // Ends the reservation as another hart's store would.
    void breakReservation() { reserved_ = false; }

    static uint32_t combine(AmoOp op, uint32_t old, uint32_t operand)
    {
        const auto sOld = static_cast<int32_t>(old);
        const auto sOperand = static_cast<int32_t>(operand);
        switch (op) {
        case AmoOp::Swap: return operand;
        case AmoOp::Add: return old + operand;
        case AmoOp::Xor: return old ^ operand;
        case AmoOp::And: return old & operand;
        case AmoOp::Or: return old | operand;
        case AmoOp::Min: return sOld < sOperand ? old : operand;
        case AmoOp::Max: return sOld > sOperand ? old : operand;
        case AmoOp::MinU: return old < operand ? old : operand;
        case AmoOp::MaxU: return old > operand ? old : operand;
        }
        return old;
    }

private:
    uint32_t base_;
    std::vector<uint8_t> memory_;
    bool reserved_ = false;
    uint32_t reservation_ = 0;
};

} // namespace tavcores::rv::test
