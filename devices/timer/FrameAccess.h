#pragma once

#include "bus/Transaction.h"

#include <cstdint>

// Bus-access helpers shared by the timer and watchdog frames, which serve 1- to 8-byte accesses.
namespace dev::frame {

inline unsigned long long hex(uint64_t value)
{
    return static_cast<unsigned long long>(value);
}

// Wider than 8 bytes, or not aligned to its size.
inline bool misaligned(uint64_t offset, int32_t width)
{
    return width < 0 || width > 3 || (offset & ((uint64_t(1) << width) - 1)) != 0;
}

// The value at the access's width.
inline pv::Tx_Result deliver(const pv::ReadTransaction& transaction, uint64_t value)
{
    switch (transaction.getWidth()) {
    case 0: return transaction.setData8(static_cast<uint8_t>(value));
    case 1: return transaction.setData16(static_cast<uint16_t>(value));
    case 2: return transaction.setData32(static_cast<uint32_t>(value));
    default: return transaction.setData64(value);
    }
}

// The written value, zero-extended from the access's width.
inline uint64_t writtenData(const pv::WriteTransaction& transaction)
{
    switch (transaction.getWidth()) {
    case 0: return transaction.getData8();
    case 1: return transaction.getData16();
    case 2: return transaction.getData32();
    default: return transaction.getData64();
    }
}

} // namespace dev::frame
