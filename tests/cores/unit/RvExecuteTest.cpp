// One instruction at a time: results of the integer, multiply/divide, memory, jump and atomic classes.
#include "RvHartFixture.h"

namespace tavcores::rv::test {
namespace {

// One instruction with its two operands and the value it must leave in a0.
struct ValueCase {
    const char* name;
    uint32_t instruction; // rd = a0, rs1 = a1, rs2 = a2
    uint32_t rs1;
    uint32_t rs2;
    uint32_t expected;
};

// Fixes the registers to the ones the test loads and checks, so a table row needs just the two
// function codes.
constexpr uint32_t opR(uint32_t funct7, uint32_t funct3)
{
    return encR(funct7, a2, a1, funct3, a0, 0x33);
}
// Shift-immediates use this too: in srai, 0x404 is a shift by 4 with the bit that selects the
// arithmetic shift.
constexpr uint32_t opI(uint32_t funct3, int32_t imm)
{
    return encI(imm, a1, funct3, a0, 0x13);
}

// The most negative signed value. Dividing it by -1 has no 32-bit result, so the table expects the
// dividend back as quotient and 0 as remainder.
constexpr uint32_t kMin = 0x80000000u;
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

// The expected auipc result holds because the instruction sits at kBase. The compressed rows fit
// in the low half of their word. In the mulhsu row, -1 times 0xFFFFFFFF is -0xFFFFFFFF, whose high
// word is all ones.
const ValueCase kValueCases[] = {
    {"add wraps", opR(0, 0), 0xFFFFFFFF, 2, 1},
    {"sub", opR(0x20, 0), 3, 5, 0xFFFFFFFE},
    {"sll uses the low five bits", opR(0, 1), 1, 33, 2},
    {"slt signed", opR(0, 2), kMinusOne, 1, 1},
    {"sltu unsigned", opR(0, 3), kMinusOne, 1, 0},
    {"xor", opR(0, 4), 0xF0F0, 0xFF00, 0x0FF0},
    {"srl", opR(0, 5), kMin, 31, 1},
    {"sra", opR(0x20, 5), kMin, 31, kMinusOne},
    {"or", opR(0, 6), 0xF0, 0x0F, 0xFF},
    {"and", opR(0, 7), 0xF0, 0x3C, 0x30},
    {"addi negative", opI(0, -2048), 0, 0, 0xFFFFF800},
    {"slti", opI(2, -1), 0xFFFFFFFE, 0, 1},
    {"sltiu compares with the sign-extended immediate", opI(3, -1), 0xFFFFFFFE, 0, 1},
    {"xori -1 is not", opI(4, -1), 0x12345678, 0, 0xEDCBA987},
    {"ori", opI(6, 0x7FF), 0x1000, 0, 0x17FF},
    {"andi", opI(7, -16), 0x12345678, 0, 0x12345670},
    {"slli", opI(1, 31), 3, 0, kMin},
    {"srli", opI(5, 4), kMin, 0, 0x08000000},
    {"srai", opI(5, 0x404), kMin, 0, 0xF8000000},
    {"lui", lui(a0, 0xABCDE), 0, 0, 0xABCDE000},
    {"auipc", (0x00001u << 12) | (a0 << 7) | 0x17, 0, 0, 0x80001000},
    {"mul low word", opR(1, 0), 0x12345678, 0x9ABCDEF0, 0x242D2080},
    {"mulh -1 * -1", opR(1, 1), kMinusOne, kMinusOne, 0},
    {"mulh min * min", opR(1, 1), kMin, kMin, 0x40000000},
    {"mulhsu -1 * 0xFFFFFFFF", opR(1, 2), kMinusOne, kMinusOne, kMinusOne},
    {"mulhu", opR(1, 3), kMinusOne, kMinusOne, 0xFFFFFFFE},
    {"div rounds toward zero", opR(1, 4), static_cast<uint32_t>(-7), 2, static_cast<uint32_t>(-3)},
    {"div by zero", opR(1, 4), 7, 0, kMinusOne},
    {"div overflow", opR(1, 4), kMin, kMinusOne, kMin},
    {"divu", opR(1, 5), kMinusOne, 16, 0x0FFFFFFF},
    {"divu by zero", opR(1, 5), 7, 0, kMinusOne},
    {"rem takes the dividend's sign", opR(1, 6), static_cast<uint32_t>(-7), 2, kMinusOne},
    {"rem by zero", opR(1, 6), static_cast<uint32_t>(-7), 0, static_cast<uint32_t>(-7)},
    {"rem overflow", opR(1, 6), kMin, kMinusOne, 0},
    {"remu", opR(1, 7), 100, 7, 2},
    {"remu by zero", opR(1, 7), 100, 0, 100},
    {"c.mv a0, a1", 0x852E, 0x55, 0, 0x55},
    {"c.add a0, a1 adds to a0 (0)", 0x952E, 0x55, 0, 0x55},
    {"c.li a0, -1", 0x557D, 0, 0, kMinusOne},
    {"c.lui a0, 0xfffe1", 0x7505, 0, 0, 0xFFFE1000},
};

using RvValue = RvHart;

TEST_F(RvValue, EachOperationGivesItsResult)
{
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.name);
        // Clears a0 as well as moving the pc back; the c.add row adds to a0 and counts on it being
        // 0.
        hart.reset(kBase);
        // Every case puts its instruction at the same address through the bus, which the hart does
        // not notice. Without this it could run the previous case's decoded instruction.
        hart.invalidateCode();
        load({c.instruction, kNop});
        hart.setReg(a1, c.rs1);
        hart.setReg(a2, c.rs2);
        const auto result = hart.run(1);
        EXPECT_EQ(result.retired, 1u);
        EXPECT_EQ(hart.reg(a0), c.expected);
        // Low bits 11 mark a 32-bit instruction, other values a 16-bit one: 0x852E ends in 10, so
        // the pc moves by 2.
        EXPECT_EQ(hart.pc(), kBase + ((c.instruction & 3) == 3 ? 4 : 2));
    }
}

TEST_F(RvValue, WritesToX0AreDropped)
{
    // The add reads x0 back through an instruction; had the 5 been kept, a0 would be 10.
    runProgram({addi(zero, zero, 5), add(a0, zero, zero)}, 2);
    EXPECT_EQ(hart.reg(zero), 0u);
    EXPECT_EQ(hart.reg(a0), 0u);
}

// A branch comparing a1 with a2, and whether it must jump.
struct BranchCase {
    const char* name;
    uint32_t funct3;
    uint32_t rs1;
    uint32_t rs2;
    bool taken;
};

const BranchCase kBranchCases[] = {
    {"beq equal", 0, 5, 5, true},
    {"beq different", 0, 5, 6, false},
    {"bne different", 1, 5, 6, true},
    {"bne equal", 1, 5, 5, false},
    {"blt signed", 4, kMinusOne, 0, true},
    {"blt equal", 4, 3, 3, false},
    {"bge equal", 5, 3, 3, true},
    {"bge signed", 5, kMinusOne, 0, false},
    {"bltu unsigned", 6, 0, kMinusOne, true},
    {"bltu greater", 6, kMinusOne, 0, false},
    {"bgeu unsigned", 7, kMinusOne, 0, true},
    {"bgeu less", 7, 0, kMinusOne, false},
};

TEST_F(RvValue, BranchesFollowTheirCondition)
{
    for (const BranchCase& c : kBranchCases) {
        SCOPED_TRACE(c.name);
        // Starts 0x100 bytes into the RAM so that the backward branch lands on kBase, still inside
        // it. A negative offset also fills the sign and high offset bits of the encoding.
        hart.reset(kBase + 0x100);
        hart.invalidateCode();
        load({encB(-0x100, a2, a1, c.funct3)}, kBase + 0x100);
        hart.setReg(a1, c.rs1);
        hart.setReg(a2, c.rs2);
        hart.run(1);
        EXPECT_EQ(hart.pc(), c.taken ? kBase : kBase + 0x104);
    }
}

TEST_F(RvValue, CompressedBranchesCompareWithZero)
{
    // c.beqz a0, .+8 ; c.bnez a0, .+8
    load({0xC501, 0}, kBase);
    hart.setReg(a0, 0);
    hart.run(1);
    EXPECT_EQ(hart.pc(), kBase + 8);
    // The second branch goes where the first one landed, an address the hart has not run yet, so
    // no invalidation is needed. It jumps 8 further, to kBase + 16.
    bus.putHalf(kBase + 8, 0xE501);
    hart.setReg(a0, 1);
    hart.run(1);
    EXPECT_EQ(hart.pc(), kBase + 16);
}

TEST_F(RvValue, JumpsLinkTheNextInstruction)
{
    // The link is the address after the 4-byte jal, not the jump target.
    runProgram({jal(ra, 12)}, 1);
    EXPECT_EQ(hart.pc(), kBase + 12);
    EXPECT_EQ(hart.reg(ra), kBase + 4);

    // jalr clears bit 0 of the target and reads rs1 before writing rd.
    hart.setPc(kBase + 0x20);
    load({jalr(a1, a1, 3)}, kBase + 0x20);
    hart.setReg(a1, kBase + 0x100);
    hart.run(1);
    // 0x100 + 3 is 0x103, and clearing bit 0 gives 0x102. Had the link been written to a1 first,
    // the jump would have gone to kBase + 0x26.
    EXPECT_EQ(hart.pc(), kBase + 0x102);
    EXPECT_EQ(hart.reg(a1), kBase + 0x24);
}

// Both compressed jumps link to ra without naming it, and the link is 2 bytes past the jump: 1000
// + 2 gives 1002 for the second.
TEST_F(RvValue, CompressedJumpsLinkTwoBytesOn)
{
    // c.jal .+1000 at kBase, then c.jalr a1 (target kBase + 0x40) at kBase + 1000.
    bus.putHalf(kBase, 0x26E5);
    bus.putHalf(kBase + 1000, 0x9582);
    hart.setReg(a1, kBase + 0x40);
    hart.run(1);
    EXPECT_EQ(hart.pc(), kBase + 1000);
    EXPECT_EQ(hart.reg(ra), kBase + 2);
    hart.run(1);
    EXPECT_EQ(hart.pc(), kBase + 0x40);
    EXPECT_EQ(hart.reg(ra), kBase + 1002);
}

// A load from kData plus an offset and the full register value it must give.
struct LoadCase {
    const char* name;
    uint32_t funct3;
    int32_t offset;
    uint32_t expected;
};

const LoadCase kLoadCases[] = {
    {"lb sign-extends", 0, 0, 0xFFFFFFF3},     {"lbu", 4, 0, 0xF3},   {"lb positive", 0, 1, 0x72},
    {"lh sign-extends", 1, 2, 0xFFFF8081},     {"lhu", 5, 2, 0x8081}, {"lw", 2, 0, 0x808172F3},
    {"lw negative offset", 2, -4, 0x11223344},
};

TEST_F(RvValue, LoadsWidenTheirValue)
{
    // The word just below kData serves the negative offset case.
    bus.write(kData - 4, 4, 0x11223344);
    // Little-endian, so the bytes from kData up are F3, 72, 81, 80. The halfword at offset 2 is
    // therefore 0x8081, and the byte at offset 1 is the positive 0x72.
    bus.write(kData, 4, 0x808172F3);
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        hart.reset(kBase);
        hart.invalidateCode();
        load({encI(c.offset, a1, c.funct3, a0, 0x03)});
        hart.setReg(a1, kData);
        hart.run(1);
        EXPECT_EQ(hart.reg(a0), c.expected);
    }
}

TEST_F(RvValue, StoresWriteTheirWidth)
{
    // Clearing both words first lets the check see bytes that a store should have left alone.
    bus.write(kData, 4, 0);
    bus.write(kData + 4, 4, 0);
    load({sb(a2, a1, 0), sh(a2, a1, 2), sw(a2, a1, 4)});
    hart.setReg(a1, kData);
    hart.setReg(a2, 0xAABBCCDD);
    hart.run(3);
    // The byte store leaves DD at offset 0 and the halfword store CCDD at offset 2. The zero at
    // offset 1 shows that sb wrote one byte.
    EXPECT_EQ(bus.read(kData, 4), 0xCCDD00DDu);
    EXPECT_EQ(bus.read(kData + 4, 4), 0xAABBCCDDu);
}

// Each word holds two compressed instructions, the low half running first, so each run of 2
// executes one store and its matching load.
TEST_F(RvValue, CompressedLoadsAndStoresUseTheirScaledOffsets)
{
    // c.swsp a1, 8(sp) ; c.lwsp a0, 8(sp) ; c.sw a1, 4(a5) ; c.lw a0, 4(a5)
    load({0xC42E | (0x4522u << 16), 0xC3CC | (0x43C8u << 16)});
    hart.setReg(sp, kData);
    hart.setReg(a5, kData + 0x20);
    hart.setReg(a1, 0x12345678);
    hart.run(2);
    EXPECT_EQ(bus.read(kData + 8, 4), 0x12345678u);
    EXPECT_EQ(hart.reg(a0), 0x12345678u);
    // A different value, so the second pair cannot pass on what the first left in a0.
    hart.setReg(a1, 0x9ABCDEF0);
    hart.run(2);
    EXPECT_EQ(bus.read(kData + 0x24, 4), 0x9ABCDEF0u);
    EXPECT_EQ(hart.reg(a0), 0x9ABCDEF0u);
}

// An atomic operation and the word it must leave in memory.
struct AmoCase {
    const char* name;
    uint32_t funct5;
    // The signed and unsigned forms differ here because 0x80000005 is negative when signed: amomin
    // keeps it, while amominu stores 3.
    uint32_t stored;
};

// Memory holds 0x80000005, the operand is 3.
const AmoCase kAmoCases[] = {
    {"amoswap", 0x01, 3}, {"amoadd", 0x00, 0x80000008}, {"amoxor", 0x04, 0x80000006},
    {"amoand", 0x0C, 1},  {"amoor", 0x08, 0x80000007},  {"amomin", 0x10, 0x80000005},
    {"amomax", 0x14, 3},  {"amominu", 0x18, 3},         {"amomaxu", 0x1C, 0x80000005},
};

TEST_F(RvValue, AtomicsReturnTheOldValueAndStoreTheirResult)
{
    for (const AmoCase& c : kAmoCases) {
        SCOPED_TRACE(c.name);
        hart.reset(kBase);
        hart.invalidateCode();
        load({amo(c.funct5, a0, a1, a2)});
        // Written again for each case, since the previous operation replaced it.
        bus.write(kData, 4, 0x80000005);
        hart.setReg(a1, kData);
        hart.setReg(a2, 3);
        hart.run(1);
        EXPECT_EQ(hart.reg(a0), 0x80000005u);
        EXPECT_EQ(bus.read(kData, 4), c.stored);
    }
    // The bus count runs on across hart resets, so it must show one atomic access per case.
    EXPECT_EQ(bus.counts.atomics, std::size(kAmoCases));
}

TEST_F(RvValue, StoreConditionalSucceedsOnlyOnItsReservation)
{
    load({lrw(a0, a1), scw(a3, a1, a2), scw(a4, a1, a2), lrw(a0, a1), scw(a3, a1, a2)});
    bus.write(kData, 4, 7);
    hart.setReg(a1, kData);
    hart.setReg(a2, 9);
    // Runs lr, sc, sc: the first sc succeeds with 0 and the second, with no reservation left,
    // fails with 1.
    hart.run(3);
    EXPECT_EQ(hart.reg(a0), 7u);
    EXPECT_EQ(hart.reg(a3), 0u); // stored
    EXPECT_EQ(hart.reg(a4), 1u); // the reservation was used up
    EXPECT_EQ(bus.read(kData, 4), 9u);

    // Runs just the second lr, so the reservation can be broken from outside before its sc.
    hart.run(1);
    bus.breakReservation();
    // Differs from the 9 in memory, so the last check would notice a store made by the failing sc.
    hart.setReg(a2, 11);
    hart.run(1);
    EXPECT_EQ(hart.reg(a3), 1u);
    EXPECT_EQ(bus.read(kData, 4), 9u);
}

TEST_F(RvValue, FenceIsANop)
{
    runProgram({kFence, addi(a0, zero, 1)}, 2);
    EXPECT_EQ(hart.reg(a0), 1u);
    // Both instructions advanced the pc by 4, so the fence was passed without a trap.
    EXPECT_EQ(hart.pc(), kBase + 8);
}

} // namespace
} // namespace tavcores::rv::test
