#pragma once

#include <cstdint>

namespace kl::platform {

struct alignas(16) Uint128 {
    uint64_t low;
    uint64_t high;
};

// One locked cmpxchg16b. On failure `expected` receives the current value.
inline bool compareAndSwap128(volatile Uint128* target, Uint128& expected, const Uint128& desired)
{
    bool swapped;
    __asm__ __volatile__("lock cmpxchg16b %1\n\t"
                         "sete %0"
                         : "=q"(swapped), "+m"(*target), "+a"(expected.low), "+d"(expected.high)
                         : "b"(desired.low), "c"(desired.high)
                         : "cc", "memory");
    return swapped;
}

// One locked cmpxchg on 1, 2, 4 or 8 bytes. On failure `expected` receives the current value.
template <class T>
inline bool compareAndSwap(volatile T* target, T& expected, T desired)
{
    static_assert(sizeof(T) <= 8, "use compareAndSwap128");
    return __atomic_compare_exchange_n(target, &expected, desired, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}

// A plain aligned load, made visible as atomic to the compiler and the race
// checker; on x86-64 it is the same mov as a volatile read.
template <class T>
inline T loadRelaxed(const volatile T* source)
{
    static_assert(sizeof(T) <= 8, "no 128-bit plain load");
    return __atomic_load_n(source, __ATOMIC_RELAXED);
}

inline bool compareAndSwap64(volatile uint64_t* target, uint64_t& expected, uint64_t desired)
{
    return compareAndSwap(target, expected, desired);
}

} // namespace kl::platform
