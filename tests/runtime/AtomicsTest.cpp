#include "runtime/services/Atomics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// xorshift64* written out independently: shifts on a 128-bit product, kept to 64 bits.
uint64_t referenceStep(uint64_t& state)
{
    unsigned __int128 x = state;
    x = (x ^ (x >> 12)) & UINT64_MAX;
    x = (x ^ (x << 25)) & UINT64_MAX;
    x = (x ^ (x >> 27)) & UINT64_MAX;
    state = static_cast<uint64_t>(x);
    return static_cast<uint64_t>((x * 0x2545F4914F6CDD1DULL) & UINT64_MAX);
}

TEST(Atomics, Xorshift64StarFromStateOne)
{
    volatile uint64_t state = 1;
    EXPECT_EQ(kl::xorshift64StarNext(&state), 0x47E4CE4B896CDD1DULL);
    EXPECT_EQ(state, 0x2000001ULL);
}

TEST(Atomics, Xorshift64StarFollowsTheReferenceSequence)
{
    volatile uint64_t state = 0x9E3779B97F4A7C15ULL;
    uint64_t reference = state;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t expected = referenceStep(reference);
        ASSERT_EQ(kl::xorshift64StarNext(&state), expected) << "step " << i;
        ASSERT_EQ(state, reference);
    }
}

TEST(Atomics, ConcurrentCallersDrawDistinctStepsOfOneSequence)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 2000;
    volatile uint64_t state = 12345;
    std::vector<std::vector<uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(kl::xorshift64StarNext(&state));
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<uint64_t> all;
    for (const auto& d : drawn)
        all.insert(d.begin(), d.end());
    std::set<uint64_t> expected;
    uint64_t reference = 12345;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.insert(referenceStep(reference));
    EXPECT_EQ(all, expected);
}

template <class T>
void checkWidth(bool (*exchange)(volatile T*, T, T), bool (*strong)(volatile T*, T&, T),
                T (*value)(volatile T*, T, T))
{
    const T a = static_cast<T>(0xA5A5A5A5A5A5A5A5ULL);
    const T b = static_cast<T>(0x5A5A5A5A5A5A5A5AULL);
    const T c = static_cast<T>(0x0123456789ABCDEFULL);
    volatile T memory = a;
    EXPECT_FALSE(exchange(&memory, b, c));
    EXPECT_EQ(memory, a);
    EXPECT_TRUE(exchange(&memory, a, c));
    EXPECT_EQ(memory, c);

    T expected = a;
    EXPECT_FALSE(strong(&memory, expected, b));
    EXPECT_EQ(expected, c);
    EXPECT_TRUE(strong(&memory, expected, b));
    EXPECT_EQ(memory, b);
    EXPECT_EQ(expected, c);

    EXPECT_EQ(value(&memory, a, c), b);
    EXPECT_EQ(memory, b);
    EXPECT_EQ(value(&memory, b, c), b);
    EXPECT_EQ(memory, c);
}

TEST(Atomics, CompareExchangeFormsOfEveryWidth)
{
    checkWidth<uint8_t>(kl::atomicCompareExchange8, kl::atomicCompareExchangeStrong8,
                        kl::atomicCompareExchangeValue8);
    checkWidth<uint16_t>(kl::atomicCompareExchange16, kl::atomicCompareExchangeStrong16,
                         kl::atomicCompareExchangeValue16);
    checkWidth<uint32_t>(kl::atomicCompareExchange32, kl::atomicCompareExchangeStrong32,
                         kl::atomicCompareExchangeValue32);
    checkWidth<uint64_t>(kl::atomicCompareExchange64, kl::atomicCompareExchangeStrong64,
                         kl::atomicCompareExchangeValue64);
}

// A reader loads while a writer swaps values in: it sees only stored values, and
// the race checker sees the loads as atomic beside the compare-and-swap writes.
template <class T>
void checkLoadBesideSwaps(T (*load)(const volatile T*), bool (*strong)(volatile T*, T&, T))
{
    const T values[] = {static_cast<T>(0x0123456789ABCDEFULL), static_cast<T>(0xFEDCBA9876543210ULL)};
    volatile T memory = values[0];
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) {
            T expected = load(&memory);
            strong(&memory, expected, values[i % 2]);
        }
        done = true;
    });
    bool onlyStored = true;
    while (!done) {
        const T seen = load(&memory);
        onlyStored = onlyStored && (seen == values[0] || seen == values[1]);
    }
    writer.join();
    EXPECT_TRUE(onlyStored) << sizeof(T) * 8 << " bits";
}

TEST(Atomics, LoadsOfEveryWidthBesideConcurrentSwaps)
{
    checkLoadBesideSwaps<uint8_t>(kl::atomicLoad8, kl::atomicCompareExchangeStrong8);
    checkLoadBesideSwaps<uint16_t>(kl::atomicLoad16, kl::atomicCompareExchangeStrong16);
    checkLoadBesideSwaps<uint32_t>(kl::atomicLoad32, kl::atomicCompareExchangeStrong32);
    checkLoadBesideSwaps<uint64_t>(kl::atomicLoad64, kl::atomicCompareExchangeStrong64);
}

TEST(Atomics, Store64BesideConcurrentStores)
{
    volatile uint64_t word = 0;
    std::thread other([&] {
        for (uint64_t i = 1; i <= 5000; ++i)
            kl::atomicStore64(&word, i);
    });
    for (uint64_t i = 1; i <= 5000; ++i)
        kl::atomicStore64(&word, i << 32);
    other.join();
    const uint64_t last = kl::atomicLoad64(&word);
    EXPECT_TRUE(last == 5000 || last == (5000ULL << 32)) << std::hex << last;
}

bool operator==(const kl::Uint128& x, const kl::Uint128& y)
{
    return x.low == y.low && x.high == y.high;
}

TEST(Atomics, CompareExchange128ComparesBothHalves)
{
    const kl::Uint128 a{1, 2};
    const kl::Uint128 lowOnly{1, 3};
    const kl::Uint128 b{0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL};
    volatile kl::Uint128 memory;
    memory.low = a.low;
    memory.high = a.high;

    EXPECT_FALSE(kl::atomicCompareExchange128(&memory, lowOnly, b));
    EXPECT_TRUE(kl::atomicLoad128(&memory) == a);
    EXPECT_TRUE(kl::atomicCompareExchange128(&memory, a, b));
    EXPECT_TRUE(kl::atomicLoad128(&memory) == b);

    kl::Uint128 expected = a;
    EXPECT_FALSE(kl::atomicCompareExchangeStrong128(&memory, expected, a));
    EXPECT_TRUE(expected == b);
    EXPECT_TRUE(kl::atomicCompareExchangeValue128(&memory, b, a) == b);
    EXPECT_TRUE(kl::atomicLoad128(&memory) == a);
}

TEST(Atomics, Load128OfZeroAndStore64)
{
    volatile kl::Uint128 zero;
    zero.low = 0;
    zero.high = 0;
    EXPECT_TRUE(kl::atomicLoad128(&zero) == (kl::Uint128{0, 0}));

    volatile uint64_t word = 7;
    kl::atomicStore64(&word, 0xDEADBEEFCAFEF00DULL);
    EXPECT_EQ(kl::atomicLoad64(&word), 0xDEADBEEFCAFEF00DULL);
}

TEST(Atomics, Concurrent128BitIncrementsLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kIncrements = 20000;
    volatile kl::Uint128 counter;
    counter.low = 0;
    counter.high = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kIncrements; ++i) {
                kl::Uint128 seen = kl::atomicLoad128(&counter);
                // Both halves move together: a torn update would break the pairing.
                while (!kl::atomicCompareExchangeStrong128(&counter, seen,
                                                           kl::Uint128{seen.low + 1, seen.high + 2})) {
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const kl::Uint128 total = kl::atomicLoad128(&counter);
    EXPECT_EQ(total.low, static_cast<uint64_t>(kThreads * kIncrements));
    EXPECT_EQ(total.high, 2 * total.low);
}

} // namespace
