// Exceptions, interrupts, WFI and the CSRs.
#include "RvHartFixture.h"

namespace tavcores::rv::test {
namespace {

// CSR numbers as the instructions and readCsr take them.
constexpr uint16_t kMstatus = 0x300;
constexpr uint16_t kMisa = 0x301;
constexpr uint16_t kMie = 0x304;
constexpr uint16_t kMtvec = 0x305;
constexpr uint16_t kMscratch = 0x340;
constexpr uint16_t kMepc = 0x341;
constexpr uint16_t kMcause = 0x342;
constexpr uint16_t kMtval = 0x343;
constexpr uint16_t kMip = 0x344;
constexpr uint16_t kMcycle = 0xB00;
constexpr uint16_t kMinstret = 0xB02;
constexpr uint16_t kMcycleh = 0xB80;
constexpr uint16_t kMinstreth = 0xB82;
// Numbers from 0xC00 up are read-only by the RISC-V numbering, which is why the table below
// expects writes to cycle, instreth and mhartid to trap.
constexpr uint16_t kCycle = 0xC00;
constexpr uint16_t kCycleh = 0xC80;
constexpr uint16_t kInstret = 0xC02;
constexpr uint16_t kInstreth = 0xC82;
constexpr uint16_t kMhartid = 0xF14;

// The global interrupt enable bit in mstatus; the trailing underscore keeps it apart from kMie,
// the number of the mie CSR.
constexpr uint32_t kMie_ = 1u << 3;
// Holds the previous interrupt enable while a trap is being handled.
constexpr uint32_t kMpie = 1u << 7;
// The previous privilege field; both bits set means machine mode.
constexpr uint32_t kMpp = 3u << 11;
constexpr uint32_t kHole = 0x1000; // no memory there

// Gives each test an installed trap handler made of nops, so a test can run into it and read the
// trap CSRs undisturbed.
class RvTrap : public RvHart {
protected:
    RvTrap()
    {
        hart.writeCsr(kMtvec, kHandler);
        // Sixteen nops cover 64 bytes, enough for the vectored entries used below: the highest,
        // code 11, starts at byte 44.
        bus.put(kHandler, std::vector<uint32_t>(16, kNop));
    }
    // Must be called before the handler has run an instruction, since it expects the pc to be
    // exactly at its start.
    void expectTrap(uint32_t cause, uint32_t mepc, uint32_t mtval)
    {
        EXPECT_EQ(hart.pc(), kHandler);
        EXPECT_EQ(csr(kMcause), cause);
        EXPECT_EQ(csr(kMepc), mepc);
        EXPECT_EQ(csr(kMtval), mtval);
    }
};

// An instruction placed at kBase, the cause it must raise and the mtval that goes with it.
struct ExceptionCase {
    const char* name;
    uint32_t instruction; // a1 = kData + 1 (misaligned) unless `a1` is given
    uint32_t cause;
    uint32_t mtval; // 0xFFFFFFFF: the instruction itself
    uint32_t a1 = RvHart::kData + 1;
};

// Stands for the row's own instruction word in mtval, so illegal instruction rows need not repeat
// their encoding.
constexpr uint32_t kItself = 0xFFFFFFFF;
// An odd address, so it is misaligned for halfwords as well as words.
constexpr uint32_t kMisaligned = RvHart::kData + 1;

// A misaligned lr.w counts as a load (4), while sc.w and the atomic operations count as stores
// (6). The rows for the hole replace a1, and their offsets show that mtval is the full address:
// 0x1000 + 8 for the sw. Writing 0 with csrrwi is still a write, so it traps on cycle.
const ExceptionCase kExceptions[] = {
    {"undefined word", 0xFFFFFFFF, 2, kItself},
    {"reserved compressed", 0x4002, 2, 0x4002},
    {"all-zero halfword", 0x0000, 2, 0},
    {"unknown CSR", csrrs(a0, 0x7C0, zero), 2, kItself},
    {"write to mhartid", csrrw(a0, kMhartid, a1), 2, kItself},
    {"write to cycle", csrrwi(a0, kCycle, 0), 2, kItself},
    {"set bits of instreth", csrrs(a0, kInstreth, a1), 2, kItself},
    {"lw misaligned", lw(a0, a1, 0), 4, kMisaligned},
    {"lh misaligned", lh(a0, a1, 0), 4, kMisaligned},
    {"sw misaligned", sw(a0, a1, 0), 6, kMisaligned},
    {"sh misaligned", sh(a0, a1, 0), 6, kMisaligned},
    {"lr.w misaligned", lrw(a0, a1), 4, kMisaligned},
    {"sc.w misaligned", scw(a0, a1, a2), 6, kMisaligned},
    {"amoadd misaligned", amo(0, a0, a1, a2), 6, kMisaligned},
    {"lw from a hole", lw(a0, a1, 4), 5, kHole + 4, kHole},
    {"lb from a hole", encI(0, a1, 0, a0, 0x03), 5, kHole, kHole},
    {"sw to a hole", sw(a0, a1, 8), 7, kHole + 8, kHole},
    {"lr.w from a hole", lrw(a0, a1), 5, kHole, kHole},
    {"sc.w to a hole", scw(a0, a1, a2), 7, kHole, kHole},
    {"amoswap to a hole", amo(1, a0, a1, a2), 7, kHole, kHole},
    {"ecall", kEcall, 11, 0},
    {"ebreak", kEbreak, 3, RvHart::kBase},
    {"c.ebreak", 0x9002, 3, RvHart::kBase},
};

TEST_F(RvTrap, ExceptionsEnterTheHandlerWithCauseAndValue)
{
    for (const ExceptionCase& c : kExceptions) {
        SCOPED_TRACE(c.name);
        // Every case expects mepc to be kBase, so the value left by the previous case has to be
        // wiped for the check to mean anything.
        hart.writeCsr(kMepc, 0);
        // Moves the pc without a reset, so the handler address set by the constructor stays in
        // place.
        hart.setPc(kBase);
        // The instruction at kBase is replaced behind the hart's back, so its decoded copy must
        // go.
        hart.invalidateCode();
        bus.write(kData, 4, 0);
        bus.put(kBase, {c.instruction});
        // A marker value: a0 is the destination of the loads and the source of the plain stores,
        // so a change in it or in the data word would show that a trapping instruction had an
        // effect.
        hart.setReg(a0, 0x5A5A5A5A);
        hart.setReg(a1, c.a1);
        // The trap uses up the budget of one, so the hart stops at the handler before its first
        // nop.
        hart.run(1);
        expectTrap(c.cause, kBase, c.mtval == kItself ? c.instruction : c.mtval);
        EXPECT_EQ(hart.reg(a0), 0x5A5A5A5Au); // nothing written
        EXPECT_EQ(bus.read(kData, 4), 0u);
    }
}

TEST_F(RvTrap, FetchFromAHoleIsAnInstructionAccessFault)
{
    // A budget of 0 only loads the program, leaving a1 to be set before the jump runs.
    runProgram({jalr(zero, a1, 0)}, 0);
    hart.setReg(a1, kHole);
    // The jump itself completes; the fault belongs to the fetch at its target. That is why mepc
    // and mtval both name the hole and not the jalr.
    hart.run(2);
    expectTrap(1, kHole, kHole);
}

TEST_F(RvTrap, FetchFaultInTheSecondHalfOfAnInstructionNamesThatHalf)
{
    // The last halfword of the RAM. The low bits of 0x0513 announce a 32-bit instruction, so its
    // upper half would come from the first address past the end.
    const uint32_t last = kBase + kSize - 2;
    bus.putHalf(last, 0x0513); // the low half of a 32-bit addi
    hart.setPc(last);
    hart.run(1);
    // mepc names the start of the instruction, mtval the half that could not be fetched.
    expectTrap(1, last, kBase + kSize);
}

TEST_F(RvTrap, TrapEntryAndMretSaveAndRestoreTheInterruptEnable)
{
    hart.writeCsr(kMstatus, kMie_);
    // The handler moves mepc past the 4-byte ecall before returning; without that, mret would go
    // back to the ecall and trap again.
    bus.put(kHandler, {csrrs(t0, kMepc, zero), addi(t0, t0, 4), csrrw(zero, kMepc, t0), kMret});
    runProgram({kEcall, addi(a0, zero, 7)}, 1);
    // Entry moved the enable bit to its saved place and cleared it, so the handler runs with
    // interrupts off.
    EXPECT_EQ(csr(kMstatus), kMpie | kMpp);
    // Four handler instructions and the addi after the ecall.
    hart.run(5);
    EXPECT_EQ(hart.reg(a0), 7u);
    EXPECT_EQ(hart.pc(), kBase + 8);
    // mret copied the saved enable back and left the saved bit set.
    EXPECT_EQ(csr(kMstatus), kMie_ | kMpie | kMpp);
}

TEST_F(RvTrap, ExceptionsGoToTheBaseEvenWhenVectored)
{
    // Bit 0 of mtvec selects vectored mode. If it applied to exceptions, the ecall, cause 11,
    // would land at kHandler + 44.
    hart.writeCsr(kMtvec, kHandler | 1);
    runProgram({kEcall}, 1);
    EXPECT_EQ(hart.pc(), kHandler);
}

// A set of pending lines and the code of the interrupt that must win.
struct InterruptCase {
    const char* name;
    uint32_t pending;
    uint32_t code;
};

// Priority does not follow the code numbers: 3 goes before 7, but 11 goes before both.
const InterruptCase kInterrupts[] = {
    {"timer", Hart::kTimerInterrupt, 7},
    {"software before timer", Hart::kTimerInterrupt | Hart::kSoftwareInterrupt, 3},
    {"external before both", Hart::kTimerInterrupt | Hart::kSoftwareInterrupt | Hart::kExternalInterrupt, 11},
};

TEST_F(RvTrap, InterruptsTakeTheHighestPriorityAndVector)
{
    for (bool vectored : {false, true}) {
        for (const InterruptCase& c : kInterrupts) {
            SCOPED_TRACE(std::string(c.name) + (vectored ? " vectored" : " direct"));
            // The previous case ended inside the handler with interrupts off, so each one starts
            // from a fresh hart.
            hart.reset(kBase);
            load({kNop, kNop});
            // Sets every line high or low, so none stays raised from an earlier case.
            for (uint32_t bit : {Hart::kTimerInterrupt, Hart::kSoftwareInterrupt, Hart::kExternalInterrupt})
                hart.setInterruptPending(bit, (c.pending & bit) != 0);
            hart.writeCsr(kMtvec, kHandler | (vectored ? 1 : 0));
            hart.writeCsr(kMie, 0xFFFFFFFF);
            hart.writeCsr(kMstatus, kMie_);
            // Unlike an exception, entering an interrupt uses none of the budget: the single
            // instruction retired is the first one of the handler, not the nop at kBase.
            const auto result = hart.run(1);
            EXPECT_EQ(result.retired, 1u); // the handler's first instruction
            // The top bit of mcause tells an interrupt from an exception.
            EXPECT_EQ(csr(kMcause), 0x80000000u | c.code);
            EXPECT_EQ(csr(kMepc), kBase);
            EXPECT_EQ(csr(kMtval), 0u);
            // For a vectored external interrupt this is 4 * 11 + 4, so kHandler + 48.
            EXPECT_EQ(hart.pc(), kHandler + (vectored ? 4 * c.code : 0) + 4);
            // Taking an interrupt does not clear its line; it stays pending until the outside
            // lowers it.
            EXPECT_EQ(csr(kMip), c.pending);
            EXPECT_EQ(csr(kMstatus), kMpie | kMpp);
        }
    }
}

TEST_F(RvTrap, InterruptsWaitForMieAndTheGlobalEnable)
{
    hart.setInterruptPending(Hart::kTimerInterrupt, true);
    hart.writeCsr(kMstatus, kMie_);
    load({kNop});
    // mie = 0: no interrupt.
    hart.run(1);
    EXPECT_EQ(hart.pc(), kBase + 4);
    // mie.MTIE set but mstatus.MIE clear: still none; setting MIE from software takes it after that instruction.
    hart.writeCsr(kMie, Hart::kTimerInterrupt);
    hart.writeCsr(kMstatus, 0);
    hart.setPc(kBase + 0x10);
    // The immediate 8 is bit 3, the global enable.
    load({kNop, csrrsi(zero, kMstatus, 8), kNop}, kBase + 0x10);
    // The budget ends right after the enable is set, with the interrupt pending but not yet
    // entered, so the pc still points at the last nop.
    hart.run(2);
    EXPECT_EQ(hart.pc(), kBase + 0x18);
    // This run enters the handler first and then executes one nop there.
    hart.run(1);
    EXPECT_EQ(csr(kMepc), kBase + 0x18);
    EXPECT_EQ(csr(kMcause), 0x80000007u);
    EXPECT_EQ(hart.pc(), kHandler + 4);
}

TEST_F(RvTrap, LoweredInterruptLineIsNotTaken)
{
    hart.writeCsr(kMie, Hart::kExternalInterrupt);
    hart.writeCsr(kMstatus, kMie_);
    hart.setInterruptPending(Hart::kExternalInterrupt, true);
    // The line is lowered before the hart runs; a pending interrupt follows its line and is not
    // remembered.
    hart.setInterruptPending(Hart::kExternalInterrupt, false);
    runProgram({kNop, kNop}, 2);
    EXPECT_EQ(hart.pc(), kBase + 8);
}

TEST_F(RvTrap, WfiSleepsUntilAnEnabledInterruptIsPending)
{
    hart.writeCsr(kMie, Hart::kTimerInterrupt);
    // mstatus.MIE stays clear throughout this test, so waking continues the program and does not
    // enter the handler.
    auto result = runProgram({kWfi, addi(a0, a0, 1), kNop}, 10);
    EXPECT_EQ(result.stop, Hart::Stop::Sleeping);
    // The WFI itself retires and the pc is already past it when the hart falls asleep.
    EXPECT_EQ(result.retired, 1u);
    EXPECT_TRUE(hart.sleeping());
    EXPECT_EQ(hart.pc(), kBase + 4);

    result = hart.run(10);
    EXPECT_EQ(result.stop, Hart::Stop::Sleeping);
    // Running a sleeping hart returns at once without using the budget.
    EXPECT_EQ(result.retired, 0u);

    // Pending but not enabled in mie: still asleep.
    hart.setInterruptPending(Hart::kSoftwareInterrupt, true);
    EXPECT_TRUE(hart.sleeping());
    // Enabled in mie with mstatus.MIE clear: wakes and goes on after the WFI.
    hart.setInterruptPending(Hart::kTimerInterrupt, true);
    EXPECT_FALSE(hart.sleeping());
    result = hart.run(1);
    EXPECT_EQ(result.retired, 1u);
    EXPECT_EQ(hart.reg(a0), 1u);
}

TEST_F(RvTrap, WfiWakeWithMieSetTakesTheInterruptAfterTheWfi)
{
    hart.writeCsr(kMie, Hart::kExternalInterrupt);
    hart.writeCsr(kMstatus, kMie_);
    EXPECT_EQ(runProgram({kWfi, kNop}, 10).stop, Hart::Stop::Sleeping);
    // Time that passes while asleep counts as cycles but not as instructions.
    hart.addIdleCycles(100);
    hart.setInterruptPending(Hart::kExternalInterrupt, true);
    hart.run(1);
    // mepc is past the WFI, so returning from the handler would not put the hart back to sleep.
    EXPECT_EQ(csr(kMepc), kBase + 4);
    EXPECT_EQ(csr(kMcause), 0x8000000Bu);
    // The 100 idle cycles plus one each for the WFI and the first handler nop.
    EXPECT_EQ(hart.cycles(), 102u);
    EXPECT_EQ(hart.instructionsRetired(), 2u);
}

TEST_F(RvTrap, WfiWithAnEnabledInterruptPendingDoesNotSleep)
{
    hart.writeCsr(kMie, Hart::kTimerInterrupt);
    hart.setInterruptPending(Hart::kTimerInterrupt, true);
    const auto result = runProgram({kWfi, kNop}, 2);
    // With a wake-up condition already met the WFI acts as a nop, and the following instruction
    // uses the rest of the budget.
    EXPECT_EQ(result.stop, Hart::Stop::Budget);
    EXPECT_EQ(hart.pc(), kBase + 8);
}

TEST_F(RvTrap, AHartPutToSleepWakesOnItsSoftwareInterrupt)
{
    // Put to sleep from outside before running anything, so the pc is still kBase and the nop
    // there is the first instruction after waking.
    hart.sleep();
    hart.writeCsr(kMie, Hart::kSoftwareInterrupt);
    EXPECT_EQ(runProgram({kNop}, 5).stop, Hart::Stop::Sleeping);
    hart.setInterruptPending(Hart::kSoftwareInterrupt, true);
    EXPECT_EQ(hart.run(1).retired, 1u);
    EXPECT_EQ(hart.pc(), kBase + 4);
}

TEST_F(RvTrap, ResetValuesAndFixedCsrs)
{
    // This hart is read and written but not run, so it does not matter that its pc of 0 lies
    // outside this small memory.
    FlatMemoryBus other(kBase, 16);
    Hart third(3, other);
    third.reset(0);
    uint32_t value = 0;
    ASSERT_TRUE(third.readCsr(kMhartid, value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(third.readCsr(kMisa, value));
    EXPECT_EQ(value, 0x40001105u);
    EXPECT_TRUE(third.readCsr(kMstatus, value));
    EXPECT_EQ(value, kMpp);
    for (uint16_t id : {0xF11, 0xF12, 0xF13}) {
        EXPECT_TRUE(third.readCsr(id, value));
        EXPECT_EQ(value, 0u);
    }
    EXPECT_FALSE(third.readCsr(0x7C0, value));
    EXPECT_FALSE(third.writeCsr(kMhartid, 1));

    // Writable fields only.
    third.writeCsr(kMisa, 0);
    third.writeCsr(kMstatus, 0xFFFFFFFF);
    third.writeCsr(kMie, 0xFFFFFFFF);
    third.writeCsr(kMip, 0xFFFFFFFF);
    third.writeCsr(kMepc, 0x80000003);
    third.writeCsr(kMtvec, 0x80000103);
    // The comma runs the read first and then yields the value it filled in.
    EXPECT_EQ((third.readCsr(kMisa, value), value), 0x40001105u);
    EXPECT_EQ((third.readCsr(kMstatus, value), value), kMie_ | kMpie | kMpp);
    // Bits 3, 7 and 11: the software, timer and external enables.
    EXPECT_EQ((third.readCsr(kMie, value), value), 0x888u);
    // Software cannot raise these bits; they follow setInterruptPending.
    EXPECT_EQ((third.readCsr(kMip, value), value), 0u);
    // Bit 0 is dropped but bit 1 is kept, since compressed instructions may start at any even
    // address.
    EXPECT_EQ((third.readCsr(kMepc, value), value), 0x80000002u);
    // Bit 1 is dropped, bit 0 keeps the vectored mode.
    EXPECT_EQ((third.readCsr(kMtvec, value), value), 0x80000101u);
}

TEST_F(RvTrap, CsrInstructionsSwapSetAndClear)
{
    hart.writeCsr(kMscratch, 0xF0);
    hart.setReg(a1, 0x0F);
    // mscratch goes from 0xF0 to 0xFF, back to 0xF0, then to 0x0F and 31, and each instruction
    // returns the value from before its own change. The csrrsi with 0 reads without changing
    // anything.
    runProgram({csrrs(a0, kMscratch, a1), csrrc(a2, kMscratch, a1), csrrw(a3, kMscratch, a1), csrrwi(a4, kMscratch, 31),
                csrrsi(a5, kMscratch, 0), csrrs(a6, kMisa, zero)},
               6);
    EXPECT_EQ(hart.reg(a0), 0xF0u);
    EXPECT_EQ(hart.reg(a2), 0xFFu);
    EXPECT_EQ(hart.reg(a3), 0xF0u);
    EXPECT_EQ(hart.reg(a4), 0x0Fu);
    EXPECT_EQ(hart.reg(a5), 31u);
    EXPECT_EQ(hart.reg(a6), 0x40001105u);
    EXPECT_EQ(csr(kMscratch), 31u);
    EXPECT_EQ(hart.pc(), kBase + 24); // read-only CSRs read with rs1 = x0 do not trap
}

TEST_F(RvTrap, CountersCountRetiredInstructionsAndTakeWrites)
{
    hart.setReg(a1, 1000);
    runProgram({kNop, kNop, csrrs(a0, kInstret, zero), csrrs(a2, kMcycle, zero), csrrw(zero, kMinstret, a1),
                csrrs(a3, kMinstret, zero), csrrw(zero, kMcycleh, a1), csrrs(a4, kMcycleh, zero),
                csrrs(a5, kMinstreth, zero)},
               9);
    // A counter read does not include the reading instruction, so this sees just the two nops.
    EXPECT_EQ(hart.reg(a0), 2u);
    EXPECT_EQ(hart.reg(a2), 3u);
    EXPECT_EQ(hart.reg(a3), 1000u);
    EXPECT_EQ(hart.reg(a4), 1000u);
    EXPECT_EQ(hart.reg(a5), 0u);
    // The written 1000 plus the four instructions after the write; the write itself was not
    // counted.
    EXPECT_EQ(csr(kMinstret), 1004u);
    EXPECT_EQ(csr(kCycle), 8u); // the mcycleh write kept the low word without its own cycle
    EXPECT_EQ(csr(kMcycleh), 1000u);
    // The cluster's own count is not moved by software.
    EXPECT_EQ(hart.instructionsRetired(), 9u);
    EXPECT_EQ(hart.cycles(), 9u);
}

// One instruction run against a 64-bit counter that is split over two CSRs.
struct CounterWriteCase {
    const char* name;
    uint16_t low;      // the counter's low CSR
    uint16_t high;     // its high CSR
    uint16_t written;  // the CSR the instruction writes (0: the instruction is a nop)
    uint32_t value;    // written by the instruction
    uint64_t expected; // the counter once the instruction has retired
};

// The counter starts at 0x00000000FFFFFFFF; one instruction runs.
TEST_F(RvTrap, CounterWritesReplaceTheWritingInstructionsIncrement)
{
    // The low word is one step from overflowing, so a missing or extra increment shows in the high
    // word. A nop carries to 0x100000000; writing 5 to the low half must leave the high half 0;
    // writing 7 to the high half must leave the low half at all ones.
    const CounterWriteCase cases[] = {
        {"minstret counts on", kMinstret, kMinstreth, 0, 0, 0x100000000ull},
        {"mcycle counts on", kMcycle, kMcycleh, 0, 0, 0x100000000ull},
        {"minstret write does not carry", kMinstret, kMinstreth, kMinstret, 5, 5},
        {"mcycle write does not carry", kMcycle, kMcycleh, kMcycle, 5, 5},
        {"minstreth write keeps the low word", kMinstret, kMinstreth, kMinstreth, 7, 0x7FFFFFFFFull},
        {"mcycleh write keeps the low word", kMcycle, kMcycleh, kMcycleh, 7, 0x7FFFFFFFFull},
    };
    for (const CounterWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        hart.reset(kBase);
        hart.invalidateCode(); // each case has its own instruction at kBase
        ASSERT_TRUE(hart.writeCsr(c.high, 0));
        // A write from outside does not swallow the next increment: the nop rows still count on
        // from here.
        ASSERT_TRUE(hart.writeCsr(c.low, 0xFFFFFFFF));
        hart.setReg(a1, c.value);
        const uint32_t instruction = c.written == 0 ? kNop : csrrw(zero, c.written, a1);
        ASSERT_EQ(runProgram({instruction}, 1).retired, 1u);
        // Widened before the shift, since shifting a 32-bit value by 32 would be undefined.
        const uint64_t counter = uint64_t{csr(c.high)} << 32 | csr(c.low);
        EXPECT_EQ(counter, c.expected);
        // The user-level copies read the same.
        const bool cycles = c.low == kMcycle;
        EXPECT_EQ(csr(cycles ? kCycle : kInstret), uint32_t(c.expected));
        EXPECT_EQ(csr(cycles ? kCycleh : kInstreth), uint32_t(c.expected >> 32));
    }
}

} // namespace
} // namespace tavcores::rv::test
