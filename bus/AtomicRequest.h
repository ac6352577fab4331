#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

// Far atomics: an operation that the slave owning the memory applies in place,
// described by an `AtomicRequest` that travels with the access.
namespace far_atomic {

enum far_atomic_op_t : uint8_t {
    atomic_add = 0,
    atomic_bit_clear = 1,
    atomic_exclusive_or = 2,
    atomic_bit_set = 3,
    atomic_signed_max = 4,
    atomic_signed_min = 5,
    atomic_unsigned_max = 6,
    atomic_unsigned_min = 7,
    atomic_swap = 8,
    atomic_compare_and_swap = 9,
    atomic_metadata_op = 16,
};

// Travels as a 64-byte payload; the alignment also keeps the operand and the
// prior value 16-byte aligned.
struct alignas(16) AtomicRequest {
    // The first `size` bytes are the operand; for compare-and-swap the compare
    // value, then `size` bytes of swap value.
    uint8_t operand[32] = {};
    // Memory as it was before the operation, in memory byte order.
    uint8_t priorValue[16] = {};
    int32_t status = 0;
    uint8_t operation = atomic_add;
    uint8_t size = 0;
    bool returnsPriorValue = false;
    bool priorValueValid = false;
    bool bigEndian = false;
    bool serviced = false;
};
static_assert(sizeof(AtomicRequest) == 64, "the atomic payload is 64 bytes");

// Largest operand a descriptor carries, and the largest `size` that is ever
// executed: larger descriptors are refused before anything is touched.
constexpr unsigned maxAtomicSize = 16;

// True for the operations whose prior value always comes back (codes 8-15).
bool alwaysReturnsPriorValue(unsigned operation);

// True for the operations that honour the big-endian flag (add and the four
// comparisons).
bool honoursByteOrder(unsigned operation);

// Fills the descriptor for a new request; status, prior-value-valid and
// serviced are cleared. A size above 16 copies no operand and is kept
// (saturated to 255) so that the descriptor stays not well formed.
void setAtomicOperands(AtomicRequest& request, unsigned operation, bool bigEndian, bool returnsPriorValue,
                       const void* operand, size_t size);

bool isWellFormed(const AtomicRequest& request);

// Applies the operation to `size` bytes at `memory` and sets the status: 1
// when the size/operation pair is handled, 2 when not. A descriptor larger
// than 16 bytes or than `bytesInBlock` gets 2 before memory or the prior value
// is touched.
void executeOnMemory(AtomicRequest& request, void* memory, size_t bytesInBlock = maxAtomicSize);

// The status, or 2 while no slave has set one.
int32_t resultOf(const AtomicRequest& request);

// For end points without writable memory: the prior value comes from `bytes`.
void completeWithValue(AtomicRequest& request, const void* bytes);

void setStatus(AtomicRequest& request, int32_t status);

void describeAtomicOp(std::ostream& out, unsigned operation);

// One-line text form used by traces and logs.
void printAtomicRequest(std::ostream& out, const AtomicRequest& request);

} // namespace far_atomic
