#include "bus/AtomicRequest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace far_atomic;

// The result of one operation on memory value m with operand o, computed by the
// compiler's atomic builtins on a host cell. `c` is the compare value of
// compare-and-swap (o is then its swap value).
template <class U>
U builtinResult(unsigned operation, U m, U o, U c)
{
    using S = std::make_signed_t<U>;
    U cell = m;
    auto exchangeWith = [&cell](auto choose) {
        U seen = __atomic_load_n(&cell, __ATOMIC_SEQ_CST);
        while (!__atomic_compare_exchange_n(&cell, &seen, choose(seen), false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
        }
    };
    switch (operation) {
    case atomic_add: __atomic_fetch_add(&cell, o, __ATOMIC_SEQ_CST); break;
    case atomic_bit_clear: __atomic_fetch_and(&cell, U(~o), __ATOMIC_SEQ_CST); break;
    case atomic_exclusive_or: __atomic_fetch_xor(&cell, o, __ATOMIC_SEQ_CST); break;
    case atomic_bit_set: __atomic_fetch_or(&cell, o, __ATOMIC_SEQ_CST); break;
    case atomic_signed_max: exchangeWith([o](U seen) { return S(seen) < S(o) ? o : seen; }); break;
    case atomic_signed_min: exchangeWith([o](U seen) { return S(seen) > S(o) ? o : seen; }); break;
    case atomic_unsigned_max: exchangeWith([o](U seen) { return seen < o ? o : seen; }); break;
    case atomic_unsigned_min: exchangeWith([o](U seen) { return seen > o ? o : seen; }); break;
    case atomic_swap: __atomic_exchange_n(&cell, o, __ATOMIC_SEQ_CST); break;
    case atomic_compare_and_swap:
        __atomic_compare_exchange_n(&cell, &c, o, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        break;
    default: ADD_FAILURE() << "no builtin for operation " << operation;
    }
    return cell;
}

template <class U>
U swapped(U value)
{
    U out = 0;
    for (size_t i = 0; i < sizeof(U); ++i)
        out = U((out << 8) | ((value >> (8 * i)) & 0xFF));
    return out;
}

// Edge values of each width plus two mixed patterns.
template <class U>
std::vector<U> interestingValues()
{
    using S = std::make_signed_t<U>;
    const U signedMax = U(std::numeric_limits<S>::max());
    const U signedMin = U(std::numeric_limits<S>::min());
    return {U(0),
            U(1),
            U(~U(0)),
            signedMax,
            signedMin,
            U(signedMin + 1),
            U(signedMax - 1),
            U(0x0123456789ABCDEFull),
            U(0xF0E1D2C3B4A59687ull)};
}

template <class U>
void checkEveryOperationAgainstBuiltins()
{
    const unsigned operations[] = {atomic_add,        atomic_bit_clear,       atomic_exclusive_or, atomic_bit_set,
                                   atomic_signed_max, atomic_signed_min,      atomic_unsigned_max, atomic_unsigned_min,
                                   atomic_swap,       atomic_compare_and_swap};
    const auto values = interestingValues<U>();
    for (unsigned operation : operations) {
        for (bool bigEndian : {false, true}) {
            // Byte order is kept only by add and the comparisons; bit operations,
            // swap and compare-and-swap work on the bytes as stored.
            const bool reordered = bigEndian && (operation == 0 || (operation >= 4 && operation <= 7));
            auto asMemory = [reordered](U value) { return reordered ? swapped(value) : value; };
            for (U m : values) {
                for (U o : values) {
                    // For compare-and-swap o is the compare value: one table pass
                    // matches (o == m), the others miss.
                    const U compare = o;
                    const U swapValue = U(~o ^ 0x5A);
                    const U operandValue = operation == atomic_compare_and_swap ? swapValue : o;
                    const U expected = asMemory(builtinResult<U>(operation, m, operandValue, compare));

                    // Guard bytes on both sides of an unaligned cell.
                    uint8_t memory[sizeof(U) + 3];
                    std::memset(memory, 0xC3, sizeof memory);
                    const U stored = asMemory(m);
                    std::memcpy(memory + 1, &stored, sizeof(U));

                    uint8_t operand[2 * sizeof(U)];
                    if (operation == atomic_compare_and_swap) {
                        std::memcpy(operand, &compare, sizeof(U));
                        std::memcpy(operand + sizeof(U), &swapValue, sizeof(U));
                    } else {
                        const U bytes = asMemory(o);
                        std::memcpy(operand, &bytes, sizeof(U));
                    }
                    AtomicRequest request;
                    setAtomicOperands(request, operation, bigEndian, true, operand, sizeof(U));
                    executeOnMemory(request, memory + 1);

                    SCOPED_TRACE(::testing::Message()
                                 << "operation " << operation << " size " << sizeof(U) << (bigEndian ? " be" : " le")
                                 << " m " << uint64_t(m) << " o " << uint64_t(o));
                    U result;
                    std::memcpy(&result, memory + 1, sizeof(U));
                    ASSERT_EQ(result, expected);
                    ASSERT_EQ(request.status, 1);
                    ASSERT_TRUE(request.priorValueValid);
                    ASSERT_EQ(std::memcmp(request.priorValue, &stored, sizeof(U)), 0);
                    ASSERT_EQ(memory[0], 0xC3);
                    ASSERT_EQ(memory[sizeof(U) + 1], 0xC3);
                    ASSERT_EQ(memory[sizeof(U) + 2], 0xC3);
                }
            }
        }
    }
}

TEST(AtomicRequest, EveryOperationSizeAndByteOrderMatchesTheBuiltins)
{
    checkEveryOperationAgainstBuiltins<uint8_t>();
    checkEveryOperationAgainstBuiltins<uint16_t>();
    checkEveryOperationAgainstBuiltins<uint32_t>();
    checkEveryOperationAgainstBuiltins<uint64_t>();
}

struct EdgeCase {
    const char* what;
    unsigned operation;
    bool bigEndian;
    std::vector<uint8_t> memory;
    std::vector<uint8_t> operand;
    std::vector<uint8_t> memoryAfter;
    int32_t status;
};

TEST(AtomicRequest, EdgeCasesOfSmallWidths)
{
    const EdgeCase cases[] = {
        {"add wraps", atomic_add, false, {0xFF}, {0x01}, {0x00}, 1},
        {"signed max", atomic_signed_max, false, {0x80}, {0x7F}, {0x7F}, 1},
        {"unsigned max", atomic_unsigned_max, false, {0x80}, {0x7F}, {0x80}, 1},
        {"big-endian add carries", atomic_add, true, {0x00, 0xFF}, {0x00, 0x01}, {0x01, 0x00}, 1},
        {"little-endian add", atomic_add, false, {0x00, 0xFF}, {0x01, 0x00}, {0x01, 0xFF}, 1},
        {"cas miss", atomic_compare_and_swap, false, {0x12, 0x34}, {0x12, 0x35, 0xAA, 0xBB}, {0x12, 0x34}, 1},
        {"metadata keeps data", atomic_metadata_op, false, {1, 2, 3, 4}, {9, 9, 9, 9}, {1, 2, 3, 4}, 1},
        {"metadata of 16 bytes",
         atomic_metadata_op,
         false,
         std::vector<uint8_t>(16, 7),
         {},
         std::vector<uint8_t>(16, 7),
         2},
        {"add of 3 bytes", atomic_add, false, {1, 2, 3}, {1, 1, 1}, {1, 2, 3}, 2},
        {"16-byte swap", atomic_swap, false, std::vector<uint8_t>(16, 0x11), std::vector<uint8_t>(16, 0x22),
         std::vector<uint8_t>(16, 0x11), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AtomicRequest request;
        std::vector<uint8_t> operand = c.operand;
        operand.resize(32);
        setAtomicOperands(request, c.operation, c.bigEndian, false, operand.data(), c.memory.size());
        std::vector<uint8_t> memory = c.memory;
        executeOnMemory(request, memory.data());
        EXPECT_EQ(memory, c.memoryAfter);
        EXPECT_EQ(request.status, c.status);
        // The prior value is taken before the operation is tried, handled or not.
        EXPECT_EQ(request.priorValueValid, request.returnsPriorValue);
        if (request.priorValueValid) {
            EXPECT_EQ(std::memcmp(request.priorValue, c.memory.data(), c.memory.size()), 0);
        }
    }
}

TEST(AtomicRequest, SixteenByteCompareAndSwapNeedsBothHalvesToMatch)
{
    std::array<uint8_t, 16> memory;
    for (size_t i = 0; i < memory.size(); ++i)
        memory[i] = uint8_t(i);
    std::array<uint8_t, 16> replacement;
    replacement.fill(0xEE);

    struct Case {
        const char* what;
        size_t differingByte; // 16: none
        bool swaps;
    } const cases[] = {
        {"both halves equal", 16, true}, {"low half differs", 3, false}, {"high half differs", 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t operand[32];
        std::memcpy(operand, memory.data(), 16);
        if (c.differingByte < 16)
            operand[c.differingByte] ^= 0x80;
        std::memcpy(operand + 16, replacement.data(), 16);
        AtomicRequest request;
        setAtomicOperands(request, atomic_compare_and_swap, false, false, operand, 16);
        auto target = memory;
        executeOnMemory(request, target.data());
        EXPECT_EQ(request.status, 1);
        EXPECT_EQ(target, c.swaps ? replacement : memory);
        EXPECT_TRUE(request.priorValueValid);
        EXPECT_EQ(std::memcmp(request.priorValue, memory.data(), 16), 0);
    }
}

TEST(AtomicRequest, OversizedOrOverhangingDescriptorsAreRefusedBeforeAnythingIsTouched)
{
    struct Case {
        const char* what;
        unsigned size;
        size_t bytesInBlock;
    } const cases[] = {{"size above 16", 17, 64}, {"size 255", 255, 512}, {"leaves the block", 8, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AtomicRequest request;
        const uint8_t one[1] = {1};
        setAtomicOperands(request, atomic_add, false, true, one, 1);
        request.size = uint8_t(c.size);
        std::memset(request.priorValue, 0xAA, sizeof request.priorValue);
        std::vector<uint8_t> memory(512, 0x5C);
        executeOnMemory(request, memory.data(), c.bytesInBlock);
        EXPECT_EQ(request.status, 2);
        EXPECT_FALSE(request.priorValueValid);
        EXPECT_EQ(std::vector<uint8_t>(request.priorValue, request.priorValue + 16), std::vector<uint8_t>(16, 0xAA));
        EXPECT_EQ(memory, std::vector<uint8_t>(512, 0x5C));
    }
}

TEST(AtomicRequest, SetOperandsFixesFlagsByOperation)
{
    uint8_t operand[32];
    for (size_t i = 0; i < sizeof operand; ++i)
        operand[i] = uint8_t(0x40 + i);
    for (unsigned operation = 0; operation < 20; ++operation) {
        SCOPED_TRACE(operation);
        AtomicRequest request;
        request.status = 7;
        request.priorValueValid = true;
        request.serviced = true;
        setAtomicOperands(request, operation, true, false, operand, 4);
        EXPECT_EQ(request.operation, operation);
        EXPECT_EQ(request.size, 4);
        EXPECT_EQ(request.status, 0);
        EXPECT_FALSE(request.priorValueValid);
        EXPECT_FALSE(request.serviced);
        const bool keepsOrder = operation == 0 || (operation >= 4 && operation <= 7);
        EXPECT_EQ(request.bigEndian, keepsOrder);
        EXPECT_EQ(request.returnsPriorValue, operation >= 8 && operation <= 15);
        // Compare-and-swap carries compare and swap values; the rest one operand.
        const size_t copied = operation == atomic_compare_and_swap ? 8 : 4;
        EXPECT_EQ(std::memcmp(request.operand, operand, copied), 0);
        EXPECT_EQ(request.operand[copied], 0);
    }

    AtomicRequest asked;
    setAtomicOperands(asked, atomic_add, false, true, operand, 4);
    EXPECT_TRUE(asked.returnsPriorValue);

    // A size above 16 copies nothing and stays recognisably too large.
    AtomicRequest large;
    setAtomicOperands(large, atomic_metadata_op, false, false, operand, 17);
    EXPECT_EQ(large.size, 17);
    EXPECT_EQ(std::vector<uint8_t>(large.operand, large.operand + 32), std::vector<uint8_t>(32, 0));
    setAtomicOperands(large, atomic_metadata_op, false, false, operand, 256);
    EXPECT_EQ(large.size, 255);
    EXPECT_FALSE(isWellFormed(large));
}

TEST(AtomicRequest, WellFormedPairsOfOperationAndSize)
{
    for (unsigned operation = 0; operation < 256; ++operation) {
        for (unsigned size = 0; size <= 32; ++size) {
            AtomicRequest request;
            request.operation = uint8_t(operation);
            request.size = uint8_t(size);
            const bool power = size == 1 || size == 2 || size == 4 || size == 8;
            bool expected = false;
            if (operation <= 8)
                expected = power;
            else if (operation == 9)
                expected = power || size == 16;
            else if (operation == 16)
                expected = size <= 16;
            EXPECT_EQ(isWellFormed(request), expected) << "operation " << operation << " size " << size;
        }
    }
}

TEST(AtomicRequest, ResultAndCompletionForEndPointsWithoutMemory)
{
    AtomicRequest request;
    EXPECT_EQ(resultOf(request), 2);
    setStatus(request, 5);
    EXPECT_EQ(resultOf(request), 5);

    const uint8_t value[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                               0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
    struct Case {
        unsigned size;
        bool asked;
        size_t copied;
    } const cases[] = {{1, true, 1},   {2, true, 2}, {4, true, 4}, {8, true, 8},
                       {16, true, 16}, {3, true, 0}, {0, true, 0}, {4, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        AtomicRequest r;
        setAtomicOperands(r, atomic_add, false, c.asked, value, c.size);
        completeWithValue(r, value);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.priorValueValid, c.asked);
        std::vector<uint8_t> prior(r.priorValue, r.priorValue + 16);
        std::vector<uint8_t> expected(16, 0);
        std::copy(value, value + c.copied, expected.begin());
        EXPECT_EQ(prior, expected);
    }
}

std::string textOf(const AtomicRequest& request)
{
    std::ostringstream out;
    printAtomicRequest(out, request);
    return out.str();
}

TEST(AtomicRequest, OperationNames)
{
    const std::pair<unsigned, const char*> names[] = {
        {0, "atomic_add"},          {1, "atomic_bit_clear"},
        {2, "atomic_exclusive_or"}, {3, "atomic_bit_set"},
        {4, "atomic_signed_max"},   {5, "atomic_signed_min"},
        {6, "atomic_unsigned_max"}, {7, "atomic_unsigned_min"},
        {8, "atomic_swap"},         {9, "atomic_compare_and_swap"},
        {10, "<unknown>"},          {15, "<unknown>"},
        {16, "atomic_metadata_op"}, {17, "<unknown>"},
        {255, "<unknown>"},
    };
    for (const auto& [code, name] : names) {
        std::ostringstream out;
        describeAtomicOp(out, code);
        EXPECT_EQ(out.str(), name) << code;
    }
}

TEST(AtomicRequest, TextForms)
{
    const uint8_t bytes[32] = {0x01, 0x00, 0x00, 0x00, 0xAB, 0xCD, 0x0F, 0xF0, 9,    10,   11,
                               12,   13,   14,   15,   16,   0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
                               0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    auto make = [&](unsigned operation, bool bigEndian, bool returnsPrior, unsigned size) {
        AtomicRequest r;
        setAtomicOperands(r, operation, bigEndian, returnsPrior, bytes, size);
        return r;
    };
    auto serviced = [](AtomicRequest r, int32_t status) {
        r.serviced = true;
        r.status = status;
        return r;
    };
    auto executed = [](AtomicRequest r, std::vector<uint8_t> memory) {
        executeOnMemory(r, memory.data());
        r.serviced = true;
        return r;
    };
    AtomicRequest sixteenByteSwap = make(atomic_compare_and_swap, false, false, 16);

    const std::pair<AtomicRequest, std::string> cases[] = {
        {serviced(make(atomic_add, false, false, 4), 1), "atomic_add-le- 01 00 00 00-OK"},
        {make(12, false, false, 4), "<unknown>-NOT-WELL-FORMED-byte_size:4"},
        {make(atomic_add, true, false, 3), "atomic_add-be-NOT-WELL-FORMED-byte_size:3"},
        {make(atomic_signed_min, true, true, 2), "atomic_signed_min-be- 01 00-returns-prior-value-service-not-found"},
        {make(atomic_swap, true, false, 1), "atomic_swap- 01-service-not-found"},
        {executed(make(atomic_compare_and_swap, false, false, 2), {0xBE, 0xEF}),
         "atomic_compare_and_swap-[cmp: 01 00 repl: 00 00]- be ef-OK"},
        {executed(make(atomic_exclusive_or, false, true, 8), {1, 2, 3, 4, 5, 6, 7, 8}),
         "atomic_exclusive_or- 01 00 00 00 ab cd 0f f0- 01 02 03 04 05 06 07 08-OK"},
        {executed(make(atomic_swap, false, false, 16), std::vector<uint8_t>(16, 0x33)),
         "atomic_swap-NOT-WELL-FORMED-byte_size:16"},
        {executed(sixteenByteSwap, std::vector<uint8_t>(16, 0x33)),
         "atomic_compare_and_swap-[cmp: 01 00 00 00 ab cd 0f f0 09 0a 0b 0c 0d 0e 0f 10 repl: a0 a1 a2 a3 a4 a5 a6 a7 "
         "a8 a9 aa ab ac ad ae af]- 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33-OK"},
        {serviced(make(atomic_metadata_op, false, false, 0), 5), "atomic_metadata_op-WONT_PREFETCH"},
        {serviced(make(atomic_bit_set, false, false, 1), 0), "atomic_bit_set- 01"},
        {serviced(make(atomic_bit_set, false, false, 1), 2), "atomic_bit_set- 01-SLVERR"},
        {serviced(make(atomic_bit_set, false, false, 1), 6), "atomic_bit_set- 01-DECERR"},
        {serviced(make(atomic_bit_set, false, false, 1), 7), "atomic_bit_set- 01-EXABORT"},
        {serviced(make(atomic_bit_set, false, false, 1), 10), "atomic_bit_set- 01-RESET_OCCURRED"},
        {serviced(make(atomic_bit_set, false, false, 1), 3), "atomic_bit_set- 01-UNKNOWN-RESPONSE"},
        {serviced(make(atomic_bit_set, false, false, 1), -1), "atomic_bit_set- 01-UNKNOWN-RESPONSE"},
    };
    for (const auto& [request, text] : cases)
        EXPECT_EQ(textOf(request), text);
}

TEST(AtomicRequest, PrintingLeavesTheStreamFormatAsItWas)
{
    AtomicRequest request;
    const uint8_t operand[4] = {0xAB, 0, 0, 0};
    setAtomicOperands(request, atomic_add, false, false, operand, 4);
    const std::pair<unsigned, const char*> cases[] = {
        {4, "atomic_add-le- ab 00 00 00-service-not-found|0XFF**"},
        {3, "atomic_add-le-NOT-WELL-FORMED-byte_size:3|0XFF**"},
    };
    for (const auto& [size, text] : cases) {
        request.size = uint8_t(size);
        std::ostringstream out;
        out << std::uppercase << std::showbase << std::hex << std::setfill('*') << std::left;
        printAtomicRequest(out, request);
        out << "|" << std::setw(6) << 255;
        EXPECT_EQ(out.str(), text);
    }
}

} // namespace
