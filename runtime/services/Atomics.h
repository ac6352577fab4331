#pragma once

#include "runtime/platform/Atomic.h"

#include <cstdint>

// Lock-free operations on naturally aligned memory; every compare-and-swap is
// one locked instruction.
namespace kl {

using Uint128 = platform::Uint128;

namespace detail {
template <class T>
inline bool compareExchange(volatile T* address, T expected, T desired)
{
    return platform::compareAndSwap(address, expected, desired);
}
template <class T>
inline T compareExchangeValue(volatile T* address, T expected, T desired)
{
    platform::compareAndSwap(address, expected, desired);
    return expected;
}
} // namespace detail

inline bool atomicCompareExchange8(volatile uint8_t* a, uint8_t expected, uint8_t desired)
{
    return detail::compareExchange(a, expected, desired);
}
inline bool atomicCompareExchange16(volatile uint16_t* a, uint16_t expected, uint16_t desired)
{
    return detail::compareExchange(a, expected, desired);
}
inline bool atomicCompareExchange32(volatile uint32_t* a, uint32_t expected, uint32_t desired)
{
    return detail::compareExchange(a, expected, desired);
}
inline bool atomicCompareExchange64(volatile uint64_t* a, uint64_t expected, uint64_t desired)
{
    return detail::compareExchange(a, expected, desired);
}
inline bool atomicCompareExchange128(volatile Uint128* a, const Uint128& expected, const Uint128& desired)
{
    Uint128 e = expected;
    return platform::compareAndSwap128(a, e, desired);
}

inline bool atomicCompareExchangeStrong8(volatile uint8_t* a, uint8_t& expected, uint8_t desired)
{
    return platform::compareAndSwap(a, expected, desired);
}
inline bool atomicCompareExchangeStrong16(volatile uint16_t* a, uint16_t& expected, uint16_t desired)
{
    return platform::compareAndSwap(a, expected, desired);
}
inline bool atomicCompareExchangeStrong32(volatile uint32_t* a, uint32_t& expected, uint32_t desired)
{
    return platform::compareAndSwap(a, expected, desired);
}
inline bool atomicCompareExchangeStrong64(volatile uint64_t* a, uint64_t& expected, uint64_t desired)
{
    return platform::compareAndSwap(a, expected, desired);
}
inline bool atomicCompareExchangeStrong128(volatile Uint128* a, Uint128& expected, const Uint128& desired)
{
    return platform::compareAndSwap128(a, expected, desired);
}

inline uint8_t atomicCompareExchangeValue8(volatile uint8_t* a, uint8_t expected, uint8_t desired)
{
    return detail::compareExchangeValue(a, expected, desired);
}
inline uint16_t atomicCompareExchangeValue16(volatile uint16_t* a, uint16_t expected, uint16_t desired)
{
    return detail::compareExchangeValue(a, expected, desired);
}
inline uint32_t atomicCompareExchangeValue32(volatile uint32_t* a, uint32_t expected, uint32_t desired)
{
    return detail::compareExchangeValue(a, expected, desired);
}
inline uint64_t atomicCompareExchangeValue64(volatile uint64_t* a, uint64_t expected, uint64_t desired)
{
    return detail::compareExchangeValue(a, expected, desired);
}
inline Uint128 atomicCompareExchangeValue128(volatile Uint128* a, Uint128 expected, const Uint128& desired)
{
    platform::compareAndSwap128(a, expected, desired);
    return expected;
}

inline uint8_t atomicLoad8(const volatile uint8_t* a)
{
    return platform::loadRelaxed(a);
}
inline uint16_t atomicLoad16(const volatile uint16_t* a)
{
    return platform::loadRelaxed(a);
}
inline uint32_t atomicLoad32(const volatile uint32_t* a)
{
    return platform::loadRelaxed(a);
}
inline uint64_t atomicLoad64(const volatile uint64_t* a)
{
    return platform::loadRelaxed(a);
}

// A compare-and-swap of zero with zero; the memory must be writable.
inline Uint128 atomicLoad128(volatile Uint128* a)
{
    Uint128 value{0, 0};
    platform::compareAndSwap128(a, value, Uint128{0, 0});
    return value;
}

inline void atomicStore64(volatile uint64_t* a, uint64_t value)
{
    uint64_t current = platform::loadRelaxed(a);
    while (!platform::compareAndSwap(a, current, value)) {
    }
}

// Advances the shared state by one xorshift64 step and returns the step times
// 0x2545F4914F6CDD1D. Concurrent callers each draw a distinct step; the state
// must never be 0.
inline uint64_t xorshift64StarNext(volatile uint64_t* state)
{
    uint64_t s = platform::loadRelaxed(state);
    uint64_t x;
    do {
        x = s;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
    } while (!platform::compareAndSwap(state, s, x));
    return x * 0x2545F4914F6CDD1DULL;
}

} // namespace kl
