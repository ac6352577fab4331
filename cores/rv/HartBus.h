#pragma once

#include <cstdint>

namespace tavcores::rv {

// Host bytes that stand for guest addresses [start, end] (end inclusive); host == nullptr: none.
struct DirectRegion {
    uint8_t* host = nullptr; // host address of guest address `start`
    uint32_t start = 0;
    uint32_t end = 0;
    bool readable = false;
    bool writable = false;

    bool contains(uint32_t address, unsigned size) const
    {
        return host != nullptr && address >= start && address <= end && end - address >= size - 1;
    }
};

enum class AmoOp : uint8_t { Swap, Add, Xor, And, Or, Min, Max, MinU, MaxU };

// What one hart sees of the system. Values are little-endian, sizes 1, 2 or 4 bytes; a false
// return is an access fault (a bus abort). The hart keeps direct regions it was given until
// `Hart::invalidateDirect` and reads and writes their host bytes itself.
class HartBus {
public:
    virtual ~HartBus() = default;

    virtual bool load(uint32_t address, unsigned size, uint32_t& value) = 0;
    virtual bool store(uint32_t address, unsigned size, uint32_t value) = 0;
    // Instruction fetch of 2 bytes where no direct region holds the code.
    virtual bool fetch(uint32_t address, uint16_t& half) = 0;
    // LR.W: an exclusive load that sets this hart's reservation.
    virtual bool loadReserved(uint32_t address, uint32_t& value) = 0;
    // SC.W: an exclusive store; `stored` false when the reservation was lost.
    virtual bool storeConditional(uint32_t address, uint32_t value, bool& stored) = 0;
    // AMO*.W: one atomic read-modify-write; `old` is the value before it.
    virtual bool atomic(uint32_t address, AmoOp op, uint32_t operand, uint32_t& old) = 0;
    // The direct region that holds `address` for reading (write false) or writing, or one with
    // host == nullptr when the access must go through load/store/fetch.
    virtual DirectRegion direct(uint32_t address, bool write) = 0;
};

} // namespace tavcores::rv
