/*
 * Builds, checks, applies and prints atomic memory operations described by an AtomicRequest.
 * setAtomicOperands fills the descriptor; executeOnMemory applies it to memory, or
 * completeWithValue answers it from given bytes. Both leave the prior value and the status in the
 * same object, where resultOf picks the status up. Status 0 stands for a request that nobody has
 * answered. Operands, memory and prior values stay raw bytes in memory order and become host
 * integers just for the arithmetic.
 */
#include "bus/AtomicRequest.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <type_traits>

namespace far_atomic {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "operands are loaded as little-endian host integers");

namespace {

// Indexed by operation code, so the order must match enumerators 0 to 9.
const char* const operationNames[] = {
    "atomic_add",        "atomic_bit_clear",    "atomic_exclusive_or", "atomic_bit_set", "atomic_signed_max",
    "atomic_signed_min", "atomic_unsigned_max", "atomic_unsigned_min", "atomic_swap",    "atomic_compare_and_swap",
};

template <class U>
U byteSwapped(U value)
{
    // One byte has no order, so the big-endian flag changes nothing at size 1.
    if constexpr (sizeof(U) == 1)
        return value;
    else if constexpr (sizeof(U) == 2)
        return __builtin_bswap16(value);
    else if constexpr (sizeof(U) == 4)
        return __builtin_bswap32(value);
    else
        return __builtin_bswap64(value);
}

template <class U>
U load(const uint8_t* bytes, bool bigEndian)
{
    U value;
    // memcpy lets `bytes` have any alignment, where a cast pointer would need that of U.
    std::memcpy(&value, bytes, sizeof(U));
    return bigEndian ? byteSwapped(value) : value;
}

template <class U>
void store(uint8_t* bytes, U value, bool bigEndian)
{
    if (bigEndian)
        value = byteSwapped(value);
    std::memcpy(bytes, &value, sizeof(U));
}

template <class U>
bool applyAtWidth(const AtomicRequest& request, uint8_t* memory)
{
    using S = std::make_signed_t<U>;
    const uint8_t* operand = request.operand;
    switch (request.operation) {
    case atomic_swap: std::memcpy(memory, operand, sizeof(U)); return true;
    case atomic_compare_and_swap:
        // At size 4 the compare value is operand bytes 0-3 and the new value bytes 4-7. A mismatch
        // leaves memory alone yet still returns true: the request was handled, and the prior value
        // shows the outcome.
        if (std::memcmp(memory, operand, sizeof(U)) == 0)
            std::memcpy(memory, operand + sizeof(U), sizeof(U));
        return true;
    case atomic_metadata_op: return true;
    default: break;
    }
    const bool bigEndian = request.bigEndian && honoursByteOrder(request.operation);
    const U m = load<U>(memory, bigEndian);
    const U o = load<U>(operand, bigEndian);
    U result;
    switch (request.operation) {
    // The cast drops the carry that integer promotion keeps: for uint8_t, 0xFF + 0x02 is 0x101 and
    // stores 0x01.
    case atomic_add: result = U(m + o); break;
    case atomic_bit_clear: result = U(m & ~o); break;
    case atomic_exclusive_or: result = U(m ^ o); break;
    case atomic_bit_set: result = U(m | o); break;
    // Signedness decides the winner: of the bytes 0x80 and 0x01, signed max picks 0x01 because
    // 0x80 is -128, while unsigned max picks 0x80.
    case atomic_signed_max: result = S(m) > S(o) ? m : o; break;
    case atomic_signed_min: result = S(m) < S(o) ? m : o; break;
    case atomic_unsigned_max: result = std::max(m, o); break;
    case atomic_unsigned_min: result = std::min(m, o); break;
    // Returning before the store leaves memory untouched for codes without a case.
    default: return false;
    }
    store<U>(memory, result, bigEndian);
    return true;
}

bool apply(const AtomicRequest& request, uint8_t* memory)
{
    switch (request.size) {
    case 1: return applyAtWidth<uint8_t>(request, memory);
    case 2: return applyAtWidth<uint16_t>(request, memory);
    case 4: return applyAtWidth<uint32_t>(request, memory);
    case 8: return applyAtWidth<uint64_t>(request, memory);
    case 16:
        // Compare-and-swap needs no integer type, just byte compares and copies, so it is the one
        // operation taken at this size.
        if (request.operation != atomic_compare_and_swap)
            return false;
        if (std::memcmp(memory, request.operand, 16) == 0)
            std::memcpy(memory, request.operand + 16, 16);
        return true;
    default: return false;
    }
}

// Blank-separated two-digit bytes; a line break and the prefix before each
// further group of 16.
void printHexBytes(std::ostream& out, const uint8_t* bytes, size_t count, const char* linePrefix)
{
    for (size_t i = 0; i < count; ++i) {
        if (i != 0 && i % 16 == 0)
            out << '\n' << linePrefix;
        out << ' ';
        // The stream drops the width after each output, so it is set again per byte. Hex and the
        // zero fill come from the caller.
        out.width(2);
        out << unsigned(bytes[i]);
    }
}

const char* outcomeText(int32_t status)
{
    switch (status) {
    case 0: return "";
    case 1: return "-OK";
    case 2: return "-SLVERR";
    case 5: return "-WONT_PREFETCH";
    case 6: return "-DECERR";
    case 7: return "-EXABORT";
    case 10: return "-RESET_OCCURRED";
    default: return "-UNKNOWN-RESPONSE";
    }
}

} // namespace

bool alwaysReturnsPriorValue(unsigned operation)
{
    // Includes codes 10-15, which have no enumerator, but not atomic_metadata_op at 16.
    return operation >= 8 && operation <= 15;
}

bool honoursByteOrder(unsigned operation)
{
    // 0xF1 is binary 11110001: bit 0 for add, bits 4-7 for the minima and maxima. Testing for < 8
    // first also keeps the shift in range.
    return operation < 8 && ((0xF1u >> operation) & 1) != 0;
}

void setAtomicOperands(AtomicRequest& request, unsigned operation, bool bigEndian, bool returnsPriorValue,
                       const void* operand, size_t size)
{
    // Saturating matters because plain narrowing would turn size 257 into 1, which looks well
    // formed.
    request.size = uint8_t(std::min<size_t>(size, 0xFF));
    request.operation = uint8_t(operation);
    request.status = 0;
    // priorValue keeps its old bytes; this flag tells whether they count.
    request.priorValueValid = false;
    request.serviced = false;
    request.returnsPriorValue = returnsPriorValue || alwaysReturnsPriorValue(operation);
    request.bigEndian = bigEndian && honoursByteOrder(operation);
    std::memset(request.operand, 0, sizeof request.operand);
    // Compare-and-swap reads two values from the caller, at size 16 filling all 32 operand bytes.
    // A null operand leaves zeros.
    if (size <= maxAtomicSize && operand != nullptr)
        std::memcpy(request.operand, operand, operation == atomic_compare_and_swap ? 2 * size : size);
}

bool isWellFormed(const AtomicRequest& request)
{
    const unsigned size = request.size;
    const bool powerOfTwoUpTo8 = size == 1 || size == 2 || size == 4 || size == 8;
    if (request.operation <= atomic_swap)
        return powerOfTwoUpTo8;
    if (request.operation == atomic_compare_and_swap)
        return powerOfTwoUpTo8 || size == 16;
    if (request.operation == atomic_metadata_op)
        return size <= maxAtomicSize;
    return false;
}

void executeOnMemory(AtomicRequest& request, void* memory, size_t bytesInBlock)
{
    // Must come before the copy below, since priorValue holds just 16 bytes.
    if (request.size > maxAtomicSize || request.size > bytesInBlock) {
        request.status = 2;
        return;
    }
    auto* bytes = static_cast<uint8_t*>(memory);
    // Captured first, because apply overwrites the memory.
    if (request.returnsPriorValue) {
        std::memcpy(request.priorValue, bytes, request.size);
        request.priorValueValid = true;
    }
    request.status = apply(request, bytes) ? 1 : 2;
}

int32_t resultOf(const AtomicRequest& request)
{
    // An unanswered request reads as 2, the code outcomeText prints as SLVERR.
    return request.status == 0 ? 2 : request.status;
}

void completeWithValue(AtomicRequest& request, const void* bytes)
{
    if (request.returnsPriorValue) {
        const unsigned size = request.size;
        // The listed sizes keep the copy inside the 16 bytes of priorValue.
        if (size == 1 || size == 2 || size == 4 || size == 8 || size == 16)
            std::memcpy(request.priorValue, bytes, size);
        request.priorValueValid = true;
    }
    request.status = 1;
}

void setStatus(AtomicRequest& request, int32_t status)
{
    request.status = status;
}

void describeAtomicOp(std::ostream& out, unsigned operation)
{
    if (operation <= atomic_compare_and_swap)
        out << operationNames[operation];
    else if (operation == atomic_metadata_op)
        out << "atomic_metadata_op";
    else
        out << "<unknown>";
}

void printAtomicRequest(std::ostream& out, const AtomicRequest& request)
{
    const std::ios_base::fmtflags savedFlags = out.flags();
    const char savedFill = out.fill();
    describeAtomicOp(out, request.operation);
    if (honoursByteOrder(request.operation))
        out << (request.bigEndian ? "-be" : "-le");
    if (!isWellFormed(request)) {
        out << "-NOT-WELL-FORMED-byte_size:" << std::dec << unsigned(request.size);
        // The fill has not been changed yet on this path, so restoring the flags is enough.
        out.flags(savedFlags);
        return;
    }
    out << std::hex << std::nouppercase << std::noshowbase << std::right;
    out.fill('0');
    // With size 2 and operand bytes 01 02 03 04 this prints "-[cmp: 01 02 repl: 03 04]".
    if (request.operation == atomic_compare_and_swap) {
        out << "-[cmp:";
        printHexBytes(out, request.operand, request.size, "");
        out << " repl:";
        printHexBytes(out, request.operand + request.size, request.size, "");
        out << "]";
    } else if (request.operation != atomic_metadata_op) {
        out << "-";
        printHexBytes(out, request.operand, request.size, "");
    }
    // A captured value is printed; otherwise a wish for one is noted, except for operations that
    // return it anyway.
    if (request.priorValueValid) {
        out << "-";
        printHexBytes(out, request.priorValue, request.size, "");
    } else if (request.returnsPriorValue && !alwaysReturnsPriorValue(request.operation)) {
        out << "-returns-prior-value";
    }
    out << (request.serviced ? outcomeText(request.status) : "-service-not-found");
    out.flags(savedFlags);
    out.fill(savedFill);
}

} // namespace far_atomic
