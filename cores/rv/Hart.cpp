// The run loop: fetch through the decoded-instruction cache, execute, retire.
#include "cores/rv/Hart.h"

#include "cores/rv/HartState.h"
#include "trace/plugins/cpi/CPIPluginInterface.h"

#include <algorithm>
#include <cstring>

// A build for measuring what the hooks cost leaves them out (TAVCORES_WITHOUT_HOOKS). Elsewhere the
// run loop comes in two forms: one that calls the instruction hooks, while any is set, and one
// without them.
#if defined(TAVCORES_WITHOUT_HOOKS)
constexpr bool kHooksBuilt = false;
// The call sits under if (false), so the compiler still parses and checks it and its arguments
// count as used, but nothing of it runs. The do/while shell makes the macro one statement, usable
// under an if without braces.
#define TAVCORES_HOOK(observer, call) \
    do {                              \
        if (false)                    \
            (observer)->call;         \
    } while (0)
#else
constexpr bool kHooksBuilt = true;
#define TAVCORES_HOOK(observer, call)  \
    do {                               \
        if ((observer) != nullptr)     \
            (observer)->call;          \
    } while (0)
#endif

namespace tavcores::rv {
namespace {

constexpr uint32_t kSemihostEntry = 0x01F01013; // slli x0, x0, 0x1f
constexpr uint32_t kSemihostExit = 0x40705013;  // srai x0, x0, 7

// Copies through memcpy because a guest address need not be aligned for the host type. The bytes
// are taken in the host's own order, so guest and host must agree on it. Any size other than 1 or
// 2 is read as 4 bytes.
uint32_t readHost(const uint8_t* host, unsigned size)
{
    switch (size) {
    case 1: return *host;
    case 2: {
        uint16_t value;
        std::memcpy(&value, host, 2);
        return value;
    }
    default: {
        uint32_t value;
        std::memcpy(&value, host, 4);
        return value;
    }
    }
}

void writeHost(uint8_t* host, unsigned size, uint32_t value)
{
    switch (size) {
    case 1: *host = static_cast<uint8_t>(value); break;
    case 2: {
        const uint16_t half = static_cast<uint16_t>(value);
        std::memcpy(host, &half, 2);
        break;
    }
    default: std::memcpy(host, &value, 4); break;
    }
}

HeldRegion hold(const DirectRegion& region)
{
    return HeldRegion{region.host, region.start, region.end - region.start};
}

// Data and code accesses: the held direct region first, then a region from the bus, then a bus access.
bool loadSlow(Hart::Impl& s, uint32_t address, unsigned size, uint32_t& value)
{
    const DirectRegion region = s.bus->direct(address, false);
    if (region.readable && region.contains(address, size)) {
        // One region is kept for reads, so a run of loads in it no longer asks the bus. Loads that
        // alternate between two regions come back here each time. An access that is not wholly
        // inside a readable region leaves the held one as it was and goes to the bus.
        s.readRegion = hold(region);
        value = readHost(s.readRegion.at(address), size);
        return true;
    }
    return s.bus->load(address, size, value);
}

inline bool load(Hart::Impl& s, uint32_t address, unsigned size, uint32_t& value)
{
    if (s.readRegion.holds(address, size)) {
        value = readHost(s.readRegion.at(address), size);
        return true;
    }
    return loadSlow(s, address, size, value);
}

bool storeSlow(Hart::Impl& s, uint32_t address, unsigned size, uint32_t value)
{
    // Writes are asked for and held apart from reads, since a region may be readable without being
    // writable. A load can therefore never put a region into writeRegion.
    const DirectRegion region = s.bus->direct(address, true);
    if (region.writable && region.contains(address, size)) {
        s.writeRegion = hold(region);
        writeHost(s.writeRegion.at(address), size, value);
        return true;
    }
    return s.bus->store(address, size, value);
}

inline bool store(Hart::Impl& s, uint32_t address, unsigned size, uint32_t value)
{
    bool done = true;
    if (s.writeRegion.holds(address, size))
        writeHost(s.writeRegion.at(address), size, value);
    else
        done = storeSlow(s, address, size, value);
    // The code cache is told on both paths, held region or bus, so that a program that changes its
    // own code does not run stale decodings. A store that failed changed nothing and is not passed
    // on.
    if (done)
        s.code.written(address, size);
    return done;
}

// Fetches go by halfwords since an instruction may start at any even address and be 2 or 4 bytes
// long. The two halves of a long one may lie in different regions, and each gets its own lookup.
bool fetchHalf(Hart::Impl& s, uint32_t address, uint16_t& half)
{
    if (!s.fetchRegion.holds(address, 2)) {
        const DirectRegion region = s.bus->direct(address, false);
        if (!region.readable || !region.contains(address, 2))
            return s.bus->fetch(address, half);
        s.fetchRegion = hold(region);
    }
    half = static_cast<uint16_t>(readHost(s.fetchRegion.at(address), 2));
    return true;
}

bool peekWord(Hart::Impl& s, uint32_t address, uint32_t& word)
{
    uint16_t low = 0;
    uint16_t high = 0;
    if (!fetchHalf(s, address, low) || !fetchHalf(s, address + 2, high))
        return false;
    // The half at the lower address is the low one: 0x1013 followed by 0x01F0 gives 0x01F01013. A
    // failed fetch returns false and raises no trap; the caller decides what it means.
    word = low | (uint32_t{high} << 16);
    return true;
}

// Fills `slot` with the instruction at `pc`; on a fetch fault takes the trap and returns false.
bool decodeInto(Hart::Impl& s, uint32_t pc, Decoded& slot)
{
    // Without this, a hook set from a bus call of this fetch would be told of an older load or
    // store whose record was still there.
    s.lateLength = 0; // the fetch may reach outside before the instruction is known
    uint16_t low = 0;
    if (!fetchHalf(s, pc, low)) {
        s.raise(cause::kInstructionAccessFault, pc);
        return false;
    }
    uint32_t bits = low;
    // The second half is read only when the first one asks for it, so a 2-byte instruction at the
    // very end of memory does not fault on what lies behind it.
    if (instructionLength(low) == 4) {
        uint16_t high = 0;
        if (!fetchHalf(s, pc + 2, high)) {
            // The trap value is the address of the half that failed, not the start of the
            // instruction: with pc 0x1FFE and nothing at 0x2000 it is 0x2000.
            s.raise(cause::kInstructionAccessFault, pc + 2);
            return false;
        }
        bits |= uint32_t{high} << 16;
        // A store into the next page must find this instruction.
        if (((pc + 2) & (CodeCache::kPageSize - 1)) == 0)
            s.code.page(pc + 2);
    }
    // Written only after every needed half has arrived. After a fault the slot stays Undecoded,
    // and the next visit to this pc tries the fetch again.
    slot = decode(bits);
    return true;
}

// A neighbour that cannot be fetched just means "no call", so the ebreak ends as a breakpoint trap
// and not as an access fault. The word after is read only if the word before matched.
bool isSemihostCall(Hart::Impl& s, uint32_t pc)
{
    uint32_t before = 0;
    uint32_t after = 0;
    return peekWord(s, pc - 4, before) && before == kSemihostEntry && peekWord(s, pc + 4, after) &&
           after == kSemihostExit;
}

AmoOp amoOf(Op op)
{
    switch (op) {
    case Op::AmoSwap: return AmoOp::Swap;
    case Op::AmoAdd: return AmoOp::Add;
    case Op::AmoXor: return AmoOp::Xor;
    case Op::AmoAnd: return AmoOp::And;
    case Op::AmoOr: return AmoOp::Or;
    case Op::AmoMin: return AmoOp::Min;
    case Op::AmoMax: return AmoOp::Max;
    case Op::AmoMinU: return AmoOp::MinU;
    default: return AmoOp::MaxU;
    }
}

uint32_t mulh(int32_t a, int32_t b)
{
    // The product is formed in 64 bits and its upper half returned: -1 times 1 is -1, whose upper
    // half is 0xFFFFFFFF, where the unsigned mulhu gives 0 for the same bits.
    return static_cast<uint32_t>((int64_t{a} * int64_t{b}) >> 32);
}
uint32_t mulhsu(int32_t a, uint32_t b)
{
    // b is widened without its sign and stays below 2^32, so the product always fits a signed
    // 64-bit value. For a = -1, b = 0xFFFFFFFF it is 0xFFFFFFFF00000001, upper half 0xFFFFFFFF.
    return static_cast<uint32_t>((int64_t{a} * static_cast<int64_t>(b)) >> 32);
}
uint32_t mulhu(uint32_t a, uint32_t b)
{
    return static_cast<uint32_t>((uint64_t{a} * uint64_t{b}) >> 32);
}
uint32_t div(uint32_t a, uint32_t b)
{
    // RISC-V division does not trap: a zero divisor gives all ones. Both special cases must be
    // caught before the C++ division, which is undefined for a zero divisor and for -2^31 / -1.
    if (b == 0)
        return 0xFFFFFFFFu;
    if (a == 0x80000000u && b == 0xFFFFFFFFu)
        return a;
    return static_cast<uint32_t>(static_cast<int32_t>(a) / static_cast<int32_t>(b));
}
uint32_t rem(uint32_t a, uint32_t b)
{
    // Matches div so that a = quotient * b + remainder holds in 32-bit arithmetic: for b = 0 the
    // remainder is a, for the overflow case it is 0. Otherwise the sign follows the dividend, -7
    // rem 2 being -1.
    if (b == 0)
        return a;
    if (a == 0x80000000u && b == 0xFFFFFFFFu)
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(a) % static_cast<int32_t>(b));
}

} // namespace

// The bus and the environment are kept as plain pointers, so both must outlive the hart. `self`
// lets the free functions of the run loop hand the Hart itself to the semihosting handler.
Hart::Hart(uint32_t hartId, HartBus& bus, HartEnvironment* environment) : impl_(std::make_unique<Impl>())
{
    impl_->self = this;
    impl_->hartId = hartId;
    impl_->bus = &bus;
    impl_->environment = environment;
}

// Defined here, where Impl is a complete type; unique_ptr needs that to delete it.
Hart::~Hart() = default;

// Leaves alone what belongs to the surroundings and not to the program: the mip levels, the hooks,
// the breakpoints, the decoded code and the held regions. updateEvents comes last because it has
// to see the cleared fields.
void Hart::Impl::restart(uint32_t startPc)
{
    std::memset(x, 0, sizeof x);
    pc = startPc & ~1u;
    mstatus = csr::kStatusMpp;
    mie = 0;
    mtvec = mepc = mcause = mtval = mscratch = 0;
    retired = idleCycles = instretOffset = cycleOffset = 0;
    cpiSum = 0;
    asleep = false;
    stopRequested = false;
    updateEvents();
}

void Hart::reset(uint32_t pc)
{
    Impl& s = *impl_;
    if (s.running) {
        // From a bus call of the running instruction: done once that instruction is over.
        s.pendingReset = true;
        // A second reset within the same instruction overwrites this, so the last one counts. The
        // restart itself happens in run, once the loop has returned.
        s.resetPc = pc;
        s.stopRequested = true;
        s.updateEvents();
        return;
    }
    s.restart(pc);
}

namespace {

// An instruction is over: the observer hears of it, then the CPI handler gives its cycles.
inline void instructionDone(Hart::Impl& s, uint32_t pc, uint32_t bits, uint8_t size, uint32_t next)
{
    if (s.observer != nullptr)
        s.observer->instructionExecuted(pc, bits, size, next);
    // Size 0 marks a faulted fetch: there is no opcode to ask about, and one cycle is counted.
    if (s.cpiHandler != nullptr)
        s.cpiSum += size == 0 ? 1.0 : s.cpiHandler->ComputeCpi(cpiOpcode(bits, size), s.cpiCodeType);
}

// The same for the loop without hooks when one came during the instruction.
[[gnu::noinline, gnu::cold]] void instructionDoneLate(Hart::Impl& s, uint32_t pc, uint32_t bits, uint8_t size, uint32_t next)
{
    instructionDone(s, pc, bits, size, next);
}

// The loop without hooks keeps an instruction that reaches outside the hart, where a hook can come,
// in memory before it does: it is heard of after it, once the loop sees that hooks came.
template <bool kHooked>
inline void noteOutside(Hart::Impl& s, uint32_t pc, uint32_t bits, uint8_t length)
{
    if (kHooksBuilt && !kHooked) {
        // The pc goes in the low half, the instruction bits in the high half: pc 0x100 with bits
        // 0x13 is kept as 0x0000001300000100. keptInstructionDone takes it apart the same way.
        s.lateInstruction = pc | uint64_t{bits} << 32;
        s.lateLength = length;
    }
}

// Hooks came during the last instruction of the loop without hooks: they hear of it, once, if it was
// kept; the hart's pc is where it went on.
[[gnu::noinline, gnu::cold]] void keptInstructionDone(Hart::Impl& s)
{
    const uint8_t length = s.lateLength;
    if (length == 0)
        return;
    // Cleared before the report, because the loop may call this twice: with a stop and a hook
    // change both waiting, once at its top and again after it has left.
    s.lateLength = 0;
    instructionDone(s, static_cast<uint32_t>(s.lateInstruction), static_cast<uint32_t>(s.lateInstruction >> 32),
                    length, s.pc);
}

// A load or store of the run loop into x[rd] / from `value`; false after it took the trap. Functions
// rather than closures over the loop's state: those were built anew for every instruction.
bool loadInto(Hart::Impl& s, uint32_t address, unsigned size, unsigned rd)
{
    uint32_t value = 0;
    // size is a power of two, so size - 1 masks the bits that must be zero: 0x1002 & 3 is 2 and
    // traps as a word access, while 0x1002 & 1 is 0 and passes as a halfword. The check comes
    // before any access, so a misaligned address never reaches the bus.
    if ((address & (size - 1)) != 0) {
        s.raise(cause::kLoadMisaligned, address);
        return false;
    }
    if (!load(s, address, size, value)) {
        s.raise(cause::kLoadAccessFault, address);
        return false;
    }
    TAVCORES_HOOK(s.dataObserver, dataAccessed(address, static_cast<uint8_t>(size), false));
    // The value is zero-extended here; the loop widens the sign of Lb and Lh afterwards, turning
    // 0x80 into 0xFFFFFF80. On the fault paths above, the register keeps its old value.
    s.x[rd] = value;
    return true;
}

bool storeFrom(Hart::Impl& s, uint32_t address, unsigned size, uint32_t value)
{
    if ((address & (size - 1)) != 0) {
        s.raise(cause::kStoreMisaligned, address);
        return false;
    }
    if (!store(s, address, size, value)) {
        s.raise(cause::kStoreAccessFault, address);
        return false;
    }
    TAVCORES_HOOK(s.dataObserver, dataAccessed(address, static_cast<uint8_t>(size), true));
    return true;
}

// A breakpoint at `pc`, the first instruction of the run excepted. Out of the loop and by value: a key
// passed by reference kept the loop's pc in memory.
[[gnu::noinline]] bool atBreakpoint(const Hart::Impl& s, uint32_t pc, bool first, uint32_t startPc)
{
    // Both conditions are needed: if an interrupt moves the pc before the first instruction,
    // `first` still holds but pc differs from startPc, so a breakpoint on the trap vector is
    // honoured.
    return !(first && pc == startPc) && s.breakpoints.count(pc) != 0;
}

// The run loop proper, in the form with hooks or without; `again` when it left because hooks came or
// went, to go on in the other form. Each form is a function of its own, so that neither form's
// registers are given up to the other's.
template <bool kHooked>
[[gnu::noinline]] Hart::Stop runLoop(Hart::Impl& s, uint64_t& leftInOut, bool& firstInOut, uint32_t startPc, bool& again)
{
    using Stop = Hart::Stop;
    Stop stop = Stop::Budget;
    uint64_t left = leftInOut;
    bool first = firstInOut;
    CodeCache::Page* page = nullptr;
    uint32_t pageBase = 1; // no page (page bases are even)
    uint32_t* const x = s.x;

    uint32_t pc = s.pc; // kept in step with s.pc; reloaded where a trap moves it
    while (left != 0) {
        // This one test per instruction stands for stop requests, hook changes and interrupts.
        // Code that changes one of them must call updateEvents, or the loop will not notice. The
        // relaxed load orders no other memory.
        if (__builtin_expect(s.events.load(std::memory_order_relaxed) != 0, false)) {
            // Done before the stop test, so that an instruction which both set a hook and
            // requested a stop is still reported.
            if (kHooksBuilt && !kHooked && s.hooksChanged)
                keptInstructionDone(s);
            if (s.stopRequested) {
                stop = Stop::Requested;
                break;
            }
            if (s.hooksChanged) {
                // Go on in the loop's other form (interrupts are taken there).
                s.hooksChanged = false;
                // hooksChanged must be cleared first, or the other form would find the event still
                // raised and leave again.
                s.updateEvents();
                again = true;
                break;
            }
            // Taking an interrupt uses up no budget and retires nothing. The breakpoint test
            // follows it, so it sees the handler's first address.
            s.takeInterrupt();
            pc = s.pc;
        }
        if (__builtin_expect(!s.breakpoints.empty(), false) && atBreakpoint(s, pc, first, startPc)) {
            stop = Stop::Breakpoint;
            break;
        }
        first = false;
        // The page is looked up only when the pc enters another one. The pointer is then kept
        // across stores and FENCE.I, so the cache must not free a page while the loop is running.
        if (__builtin_expect((pc & ~(CodeCache::kPageSize - 1)) != pageBase, false)) {
            page = s.code.page(pc);
            pageBase = pc & ~(CodeCache::kPageSize - 1);
        }
        Decoded& slot = CodeCache::slot(page, pc);
        if (__builtin_expect(slot.op == Op::Undecoded, false) && !decodeInto(s, pc, slot)) {
            const uint32_t faulting = pc;
            pc = s.pc;
            // A faulted fetch counts as a step. If the trap vector cannot be fetched either, the
            // loop traps again and again, and only the falling budget ends it.
            ++s.retired;
            --left;
            // The form without hooks reports a fault here itself when a hook came during the
            // fetch. decodeInto has cleared lateLength, so keptInstructionDone does not report it
            // a second time.
            if (kHooksBuilt && kHooked)
                instructionDone(s, faulting, 0, 0, pc);
            else if (kHooksBuilt && __builtin_expect(s.hooksChanged, false))
                instructionDoneLate(s, faulting, 0, 0, pc);
            continue;
        }
        // Field by field into scalars: a copy of the whole slot went through a vector register to the
        // stack, and each byte read after it waited for that store (it does not forward).
        const Op op = slot.op;
        // The scalars also outlive the slot's contents: a store that overwrites its own
        // instruction may drop the slot, yet length and bits are still needed below.
        const unsigned rd = slot.rd;
        const unsigned rs1 = slot.rs1;
        const unsigned rs2 = slot.rs2;
        const uint8_t length = slot.length;
        const int32_t simm = slot.imm;
        const uint32_t bits = slot.bits;
        uint32_t next = pc + length;
        bool leave = false;
        // s.pc still holds this instruction's address while it executes; raise moves it to the
        // handler, and `next` has to follow or the end of the loop body would overwrite it.
        auto trap = [&](uint32_t cause, uint32_t tval) {
            s.raise(cause, tval);
            next = s.pc;
        };
        // Both sources are read before any result is written, so rd may equal rs1. A 4-byte Jalr
        // at 0x100 with rd = rs1 = x1 holding 0x200 and immediate 4 sets x1 to 0x104 and still
        // jumps to 0x204.
        const uint32_t a = x[rs1];
        const uint32_t b = x[rs2];
        // Negative offsets work by unsigned wrap-around: -8 is 0xFFFFFFF8, and 0x100 plus that is
        // 0xF8.
        const uint32_t imm = static_cast<uint32_t>(simm);

        switch (op) {
        case Op::Lui: x[rd] = imm; break;
        case Op::Auipc: x[rd] = pc + imm; break;
        case Op::Jal:
            x[rd] = next;
            next = pc + imm;
            break;
        case Op::Jalr:
            x[rd] = next;
            next = (a + imm) & ~1u;
            break;
        case Op::Beq: next = a == b ? pc + imm : next; break;
        case Op::Bne: next = a != b ? pc + imm : next; break;
        case Op::Blt: next = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? pc + imm : next; break;
        case Op::Bge: next = static_cast<int32_t>(a) >= static_cast<int32_t>(b) ? pc + imm : next; break;
        case Op::Bltu: next = a < b ? pc + imm : next; break;
        case Op::Bgeu: next = a >= b ? pc + imm : next; break;
        case Op::Lb:
        case Op::Lh:
        case Op::Lw:
        case Op::Lbu:
        case Op::Lhu: {
            noteOutside<kHooked>(s, pc, bits, length);
            const unsigned size = op == Op::Lw ? 4 : op == Op::Lh || op == Op::Lhu ? 2 : 1;
            if (!loadInto(s, a + imm, size, rd))
                next = s.pc;
            else if (op == Op::Lb)
                x[rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(x[rd])));
            else if (op == Op::Lh)
                x[rd] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x[rd])));
            break;
        }
        case Op::Sb:
        case Op::Sh:
        case Op::Sw:
            noteOutside<kHooked>(s, pc, bits, length);
            if (!storeFrom(s, a + imm, op == Op::Sw ? 4 : op == Op::Sh ? 2 : 1, b))
                next = s.pc;
            break;
        case Op::Addi: x[rd] = a + imm; break;
        case Op::Slti: x[rd] = static_cast<int32_t>(a) < simm ? 1 : 0; break;
        // The immediate is compared as unsigned after its sign was extended: 1 tests a for zero,
        // and -1 becomes 0xFFFFFFFF, which is above every other value.
        case Op::Sltiu: x[rd] = a < imm ? 1 : 0; break;
        case Op::Xori: x[rd] = a ^ imm; break;
        case Op::Ori: x[rd] = a | imm; break;
        case Op::Andi: x[rd] = a & imm; break;
        // The immediate shifts are not masked, so the decoder has to deliver 0 to 31; a larger
        // count is undefined in C++. Register shifts mask theirs, so 33 shifts by 1.
        case Op::Slli: x[rd] = a << imm; break;
        case Op::Srli: x[rd] = a >> imm; break;
        case Op::Srai: x[rd] = static_cast<uint32_t>(static_cast<int32_t>(a) >> imm); break;
        case Op::Add: x[rd] = a + b; break;
        case Op::Sub: x[rd] = a - b; break;
        case Op::Sll: x[rd] = a << (b & 31); break;
        case Op::Slt: x[rd] = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1 : 0; break;
        case Op::Sltu: x[rd] = a < b ? 1 : 0; break;
        case Op::Xor: x[rd] = a ^ b; break;
        case Op::Srl: x[rd] = a >> (b & 31); break;
        case Op::Sra: x[rd] = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31)); break;
        case Op::Or: x[rd] = a | b; break;
        case Op::And: x[rd] = a & b; break;
        case Op::Mul: x[rd] = a * b; break;
        case Op::Mulh: x[rd] = mulh(static_cast<int32_t>(a), static_cast<int32_t>(b)); break;
        case Op::Mulhsu: x[rd] = mulhsu(static_cast<int32_t>(a), b); break;
        case Op::Mulhu: x[rd] = mulhu(a, b); break;
        case Op::Div: x[rd] = div(a, b); break;
        case Op::Divu: x[rd] = b == 0 ? 0xFFFFFFFFu : a / b; break;
        case Op::Rem: x[rd] = rem(a, b); break;
        case Op::Remu: x[rd] = b == 0 ? a : a % b; break;
        case Op::LrW: {
            noteOutside<kHooked>(s, pc, bits, length);
            uint32_t value = 0;
            if ((a & 3) != 0)
                trap(cause::kLoadMisaligned, a);
            else if (!s.bus->loadReserved(a, value))
                trap(cause::kLoadAccessFault, a);
            else {
                TAVCORES_HOOK(s.dataObserver, dataAccessed(a, 4, false));
                x[rd] = value;
            }
            break;
        }
        case Op::ScW: {
            noteOutside<kHooked>(s, pc, bits, length);
            bool stored = false;
            if ((a & 3) != 0) {
                trap(cause::kStoreMisaligned, a);
            } else if (!s.bus->storeConditional(a, b, stored)) {
                trap(cause::kStoreAccessFault, a);
            } else {
                // A conditional store that did not take place is no fault: rd gets 1, memory is
                // unchanged and decoded code stays. The data observer hears of the attempt as a
                // write either way.
                if (stored)
                    s.code.written(a, 4);
                TAVCORES_HOOK(s.dataObserver, dataAccessed(a, 4, true));
                x[rd] = stored ? 0 : 1;
            }
            break;
        }
        case Op::AmoSwap:
        case Op::AmoAdd:
        case Op::AmoXor:
        case Op::AmoAnd:
        case Op::AmoOr:
        case Op::AmoMin:
        case Op::AmoMax:
        case Op::AmoMinU:
        case Op::AmoMaxU: {
            noteOutside<kHooked>(s, pc, bits, length);
            uint32_t old = 0;
            if ((a & 3) != 0) {
                // An AMO reads as well as writes, but its faults carry the store causes, and the
                // observer hears of one write, not of two accesses.
                trap(cause::kStoreMisaligned, a);
            } else if (!s.bus->atomic(a, amoOf(op), b, old)) {
                trap(cause::kStoreAccessFault, a);
            } else {
                s.code.written(a, 4);
                TAVCORES_HOOK(s.dataObserver, dataAccessed(a, 4, true));
                x[rd] = old;
            }
            break;
        }
        case Op::Fence: break;
        case Op::FenceI: s.code.dropAll(); break;
        case Op::Ecall: trap(cause::kEcallFromM, 0); break;
        case Op::Ebreak:
            noteOutside<kHooked>(s, pc, bits, length);
            // The length test keeps the 2-byte ebreak out: only the 4-byte form can be part of the
            // sequence.
            if (s.environment != nullptr && length == 4 && isSemihostCall(s, pc)) {
                // Skips the ebreak and the marker after it: an ebreak at 0x104 continues at 0x10C.
                // Set before the call, so that the outcome Again can put it back to pc.
                next = pc + 8;
                const HartEnvironment::SemihostOutcome outcome = s.environment->semihostCall(*s.self);
                if (outcome == HartEnvironment::SemihostOutcome::Halt) {
                    stop = Stop::Halted;
                    leave = true;
                } else if (outcome == HartEnvironment::SemihostOutcome::Again) {
                    next = pc;
                    stop = Stop::Pending;
                    leave = true;
                }
            } else {
                trap(cause::kBreakpoint, pc);
            }
            break;
        case Op::Mret:
            s.returnFromTrap();
            next = s.pc;
            break;
        case Op::Wfi:
            // With an enabled interrupt already pending, Wfi is a plain no-op. Otherwise it still
            // retires and the pc moves past it, so a later run continues after the Wfi.
            if (s.enabledPending() == 0) {
                s.asleep = true;
                stop = Stop::Sleeping;
                leave = true;
            }
            break;
        case Op::Csrrw:
        case Op::Csrrs:
        case Op::Csrrc:
        case Op::Csrrwi:
        case Op::Csrrsi:
        case Op::Csrrci: {
            noteOutside<kHooked>(s, pc, bits, length);
            const uint16_t number = static_cast<uint16_t>(simm);
            const bool immediate = op == Op::Csrrwi || op == Op::Csrrsi || op == Op::Csrrci;
            // In the immediate forms the rs1 field is itself the operand, 0 to 31, and names no
            // register.
            const uint32_t operand = immediate ? rs1 : a;
            const bool swap = op == Op::Csrrw || op == Op::Csrrwi;
            const bool set = op == Op::Csrrs || op == Op::Csrrsi;
            uint32_t old = 0;
            if (!s.csrRead(number, old)) {
                trap(cause::kIllegalInstruction, bits);
                break;
            }
            // Set and clear with field rs1 = 0 only read, which lets software read a CSR that
            // refuses writes. The test is on the field, not the value: a nonzero register number
            // holding 0 still writes.
            if (swap || rs1 != 0) {
                // For old = 12 and operand = 4, set gives 12, clear gives 8 and swap gives 4.
                const uint32_t value = swap ? operand : set ? (old | operand) : (old & ~operand);
                if (!s.csrWrite(number, value, true)) {
                    trap(cause::kIllegalInstruction, bits);
                    break;
                }
            }
            // Written last, so an access that trapped above leaves rd as it was.
            x[rd] = old;
            break;
        }
        default: trap(cause::kIllegalInstruction, bits); break;
        }
        // The cases above write x[rd] without testing for rd = 0; this undoes it before an
        // observer or the next instruction can read x0.
        x[0] = 0;
        const uint32_t executed = pc;
        s.pc = pc = next;
        // A pending semihosting call leaves before the counters move: it will be executed again
        // from the same pc and must count only once.
        if (leave && stop == Stop::Pending)
            break;
        ++s.retired;
        --left;
        if (kHooksBuilt && kHooked)
            instructionDone(s, executed, bits, length, next);
        if (leave)
            break;
    }
    // Catches a hook set by the last instruction of the run, when the loop ended before reaching
    // the test at its top, for example with a budget of 1. A pending call is left out, as it is
    // reported when it is made again.
    if (kHooksBuilt && !kHooked && s.hooksChanged && stop != Stop::Pending)
        keptInstructionDone(s);
    leftInOut = left;
    firstInOut = first;
    return stop;
}

} // namespace

Hart::RunResult Hart::run(uint64_t maxInstructions)
{
    Impl& s = *impl_;
    // A stop requested while no run was going is forgotten here.
    s.stopRequested = false;
    s.hooksChanged = false;
    s.updateEvents();
    if (s.asleep) {
        if (s.enabledPending() == 0)
            return {0, Stop::Sleeping};
        s.asleep = false;
    }
    // Taken before any interrupt can move the pc, as atBreakpoint needs the address the caller
    // started from.
    const uint32_t startPc = s.pc;
    s.running = true;
    bool first = true;
    uint64_t left = maxInstructions;
    Stop stop = Stop::Budget;
    // `left` and `first` carry over between the two forms: if a hook comes after 40 of 100
    // instructions, the form with hooks gets the remaining 60.
    for (bool again = true; again;) {
        again = false;
        s.hookedLoop = kHooksBuilt && s.hooked();
        stop = s.hookedLoop ? runLoop<true>(s, left, first, startPc, again)
                            : runLoop<false>(s, left, first, startPc, again);
    }
    s.running = false;
    // Applied whatever made the loop stop, be it the budget or a halt. The restart sets the
    // retired counter to 0, but the result still tells how many steps this run took, since it is
    // worked out from `left`.
    if (s.pendingReset) {
        s.pendingReset = false;
        s.restart(s.resetPc);
        stop = Stop::Requested;
    }
    if (stop == Stop::Requested) {
        s.stopRequested = false;
        s.updateEvents();
    }
    return {maxInstructions - left, stop};
}

void Hart::requestStop()
{
    impl_->stopRequested = true;
    impl_->updateEvents();
}

void Hart::setInterruptPending(uint32_t mipBit, bool pending)
{
    Impl& s = *impl_;
    const uint32_t bit = mipBit & (kSoftwareInterrupt | kTimerInterrupt | kExternalInterrupt);
    s.mip = pending ? (s.mip | bit) : (s.mip & ~bit);
    // Only an interrupt that is enabled ends the sleep; a masked one just sets its level. Lowering
    // a level never puts the hart back to sleep.
    if (s.enabledPending() != 0)
        s.asleep = false;
    s.updateEvents();
}

bool Hart::sleeping() const
{
    return impl_->asleep;
}

void Hart::wake()
{
    impl_->asleep = false;
}

void Hart::sleep()
{
    impl_->asleep = true;
}

void Hart::addIdleCycles(uint64_t cycles)
{
    impl_->idleCycles += cycles;
}

void Hart::removeIdleCycles(uint64_t cycles)
{
    // Taking back 8 of 5 counted cycles leaves 0 instead of wrapping to a huge count.
    impl_->idleCycles -= std::min(cycles, impl_->idleCycles);
}

uint32_t Hart::hartId() const
{
    return impl_->hartId;
}

uint32_t Hart::reg(unsigned index) const
{
    return index < 32 ? impl_->x[index] : 0;
}

void Hart::setReg(unsigned index, uint32_t value)
{
    if (index > 0 && index < 32)
        impl_->x[index] = value;
}

uint32_t Hart::pc() const
{
    return impl_->pc;
}

void Hart::setPc(uint32_t pc)
{
    impl_->pc = pc & ~1u;
}

bool Hart::readCsr(uint16_t number, uint32_t& value) const
{
    return impl_->csrRead(number, value);
}

bool Hart::writeCsr(uint16_t number, uint32_t value)
{
    return impl_->csrWrite(number, value, false);
}

uint64_t Hart::instructionsRetired() const
{
    return impl_->retired;
}

uint64_t Hart::cycles() const
{
    return impl_->countedCycles();
}

void Hart::setCpiCycles(bool on)
{
    impl_->cpiCycles = on;
}

double& Hart::cpiSum()
{
    return impl_->cpiSum;
}

uint64_t Hart::Impl::countedCycles() const
{
    uint64_t base = retired;
    if (cpiCycles) {
        constexpr double kLimit = 18446744073709551616.0; // 2^64
        // The range is tested before the cast, because converting a double outside the 64-bit
        // range is undefined. A sum of 3.75 counts as 3, and a negative one as 0. NaN fails both
        // comparisons and so lands in the last branch.
        if (cpiSum < 0)
            base = 0;
        else if (cpiSum < kLimit)
            base = static_cast<uint64_t>(cpiSum);
        else
            base = UINT64_MAX; // too large, infinite or not a number
    }
    // Compared by subtraction, as the sum itself could wrap: base 2^64 - 3 with 5 idle cycles
    // gives 2^64 - 1.
    return base > UINT64_MAX - idleCycles ? UINT64_MAX : base + idleCycles;
}

void Hart::setInstructionObserver(InstructionObserver* observer)
{
    impl_->observer = observer;
    impl_->hooksSet();
}

void Hart::setCpiHandler(kl::CpiPluginHandlerInterface* handler, int32_t codeType)
{
    impl_->cpiHandler = handler;
    impl_->cpiCodeType = codeType;
    // Comes after both fields are set, so that the loop decides on its form with the new handler
    // in place.
    impl_->hooksSet();
}

void Hart::setDataObserver(DataObserver* observer)
{
    // Needs no hooksSet: both forms of the loop test this pointer after each access, so an
    // observer set by a bus call already hears of that access.
    impl_->dataObserver = observer;
}

void Hart::addBreakpoint(uint32_t address)
{
    impl_->breakpoints.insert(address);
}

void Hart::removeBreakpoint(uint32_t address)
{
    impl_->breakpoints.erase(address);
}

void Hart::clearBreakpoints()
{
    impl_->breakpoints.clear();
}

void Hart::invalidateCode()
{
    impl_->code.dropAll();
}

void Hart::invalidateCode(uint32_t address, uint32_t length)
{
    impl_->code.drop(address, length);
}

void Hart::invalidateDirect()
{
    // The fast paths use the host pointers without asking the bus, so this must be called before
    // the memory behind them goes away. The next access of each kind then asks the bus again.
    impl_->fetchRegion = {};
    impl_->readRegion = {};
    impl_->writeRegion = {};
}

} // namespace tavcores::rv
