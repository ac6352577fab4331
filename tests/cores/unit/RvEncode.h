/*
 * Builds RISC-V instruction words as constant expressions, so a test can write its program as a
 * list of calls. Five packers, encR, encI, encS, encB and encJ, place registers and immediates
 * where their instruction format wants them, and most of the named functions just supply the
 * opcode and function bits. Register numbers and function codes are shifted into place without a
 * mask, so a value too wide for its field would spill into the neighbouring one. Nothing is
 * range-checked: immediate bits that do not fit are dropped silently.
 */
#pragma once

// Encoders for the 32-bit instructions the hart tests put in memory.
#include <cstdint>

namespace tavcores::rv::test {

// The position of a name is its register number, so the order must stay: zero is 0, a0 is 10, s2
// is 18 and t6 is 31. The enum is unscoped so that the names convert to the unsigned parameters
// below.
enum Reg : unsigned {
    zero,
    ra,
    sp,
    gp,
    tp,
    t0,
    t1,
    t2,
    s0,
    s1,
    a0,
    a1,
    a2,
    a3,
    a4,
    a5,
    a6,
    a7,
    s2,
    s3,
    s4,
    s5,
    s6,
    s7,
    s8,
    s9,
    s10,
    s11,
    t3,
    t4,
    t5,
    t6,
};

constexpr uint32_t encR(uint32_t funct7, unsigned rs2, unsigned rs1, uint32_t funct3, unsigned rd, uint32_t opcode)
{
    return (funct7 << 25) | (rs2 << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | opcode;
}
constexpr uint32_t encI(int32_t imm, unsigned rs1, uint32_t funct3, unsigned rd, uint32_t opcode)
{
    // The shift pushes out all but the low 12 bits of the immediate, so -1 becomes 0xFFF00000 and
    // the sign survives in bit 31.
    return (static_cast<uint32_t>(imm) << 20) | (rs1 << 15) | (funct3 << 12) | (rd << 7) | opcode;
}
constexpr uint32_t encS(int32_t imm, unsigned rs2, unsigned rs1, uint32_t funct3, uint32_t opcode)
{
    const auto u = static_cast<uint32_t>(imm);
    // The immediate is split around the register fields: bits 11 to 5 go to the top, bits 4 to 0
    // go where rd sits in other formats.
    return ((u >> 5) << 25) | (rs2 << 20) | (rs1 << 15) | (funct3 << 12) | ((u & 31) << 7) | opcode;
}
constexpr uint32_t encB(int32_t imm, unsigned rs2, unsigned rs1, uint32_t funct3)
{
    const auto u = static_cast<uint32_t>(imm);
    // Bit 0 of the offset is not stored, so offsets must be even, from -4096 to 4094. An offset of
    // 16 puts 8 in the four-bit field at bit 8.
    return (((u >> 12) & 1) << 31) | (((u >> 5) & 63) << 25) | (rs2 << 20) | (rs1 << 15) | (funct3 << 12) |
           (((u >> 1) & 15) << 8) | (((u >> 11) & 1) << 7) | 0x63;
}
constexpr uint32_t encJ(int32_t imm, unsigned rd)
{
    const auto u = static_cast<uint32_t>(imm);
    // The offset bits are scattered as 20, 10 to 1, 11, 19 to 12, and bit 0 is dropped. An offset
    // of 12 puts 6 at bit 21.
    return (((u >> 20) & 1) << 31) | (((u >> 1) & 1023) << 21) | (((u >> 11) & 1) << 20) | (((u >> 12) & 255) << 12) |
           (rd << 7) | 0x6F;
}

constexpr uint32_t addi(unsigned rd, unsigned rs1, int32_t imm)
{
    return encI(imm, rs1, 0, rd, 0x13);
}
constexpr uint32_t andi(unsigned rd, unsigned rs1, int32_t imm)
{
    return encI(imm, rs1, 7, rd, 0x13);
}
// Takes the upper 20 bits already shifted down: 0xABCDE loads 0xABCDE000.
constexpr uint32_t lui(unsigned rd, uint32_t upper)
{
    return (upper << 12) | (rd << 7) | 0x37;
}
constexpr uint32_t add(unsigned rd, unsigned rs1, unsigned rs2)
{
    return encR(0, rs2, rs1, 0, rd, 0x33);
}
constexpr uint32_t lw(unsigned rd, unsigned rs1, int32_t imm)
{
    return encI(imm, rs1, 2, rd, 0x03);
}
constexpr uint32_t lh(unsigned rd, unsigned rs1, int32_t imm)
{
    return encI(imm, rs1, 1, rd, 0x03);
}
constexpr uint32_t sw(unsigned rs2, unsigned rs1, int32_t imm)
{
    return encS(imm, rs2, rs1, 2, 0x23);
}
constexpr uint32_t sh(unsigned rs2, unsigned rs1, int32_t imm)
{
    return encS(imm, rs2, rs1, 1, 0x23);
}
constexpr uint32_t sb(unsigned rs2, unsigned rs1, int32_t imm)
{
    return encS(imm, rs2, rs1, 0, 0x23);
}
constexpr uint32_t beq(unsigned rs1, unsigned rs2, int32_t offset)
{
    return encB(offset, rs2, rs1, 0);
}
constexpr uint32_t bne(unsigned rs1, unsigned rs2, int32_t offset)
{
    return encB(offset, rs2, rs1, 1);
}
constexpr uint32_t jal(unsigned rd, int32_t offset)
{
    return encJ(offset, rd);
}
constexpr uint32_t jalr(unsigned rd, unsigned rs1, int32_t imm)
{
    return encI(imm, rs1, 0, rd, 0x67);
}
constexpr uint32_t csrrw(unsigned rd, uint32_t csr, unsigned rs1)
{
    // The CSR number takes the immediate field; the round trip through int32_t keeps its bits.
    return encI(static_cast<int32_t>(csr), rs1, 1, rd, 0x73);
}
constexpr uint32_t csrrs(unsigned rd, uint32_t csr, unsigned rs1)
{
    return encI(static_cast<int32_t>(csr), rs1, 2, rd, 0x73);
}
constexpr uint32_t csrrc(unsigned rd, uint32_t csr, unsigned rs1)
{
    return encI(static_cast<int32_t>(csr), rs1, 3, rd, 0x73);
}
constexpr uint32_t csrrwi(unsigned rd, uint32_t csr, unsigned uimm)
{
    // The immediate travels in the rs1 field, so it must be 0 to 31.
    return encI(static_cast<int32_t>(csr), uimm, 5, rd, 0x73);
}
constexpr uint32_t csrrsi(unsigned rd, uint32_t csr, unsigned uimm)
{
    return encI(static_cast<int32_t>(csr), uimm, 6, rd, 0x73);
}
constexpr uint32_t amo(uint32_t funct5, unsigned rd, unsigned rs1, unsigned rs2)
{
    // The shift leaves the two ordering bits, aq and rl, clear.
    return encR(funct5 << 2, rs2, rs1, 2, rd, 0x2F);
}
constexpr uint32_t lrw(unsigned rd, unsigned rs1)
{
    return amo(0x02, rd, rs1, 0);
}
constexpr uint32_t scw(unsigned rd, unsigned rs1, unsigned rs2)
{
    return amo(0x03, rd, rs1, rs2);
}

constexpr uint32_t kEcall = 0x00000073;
constexpr uint32_t kEbreak = 0x00100073;
constexpr uint32_t kMret = 0x30200073;
constexpr uint32_t kWfi = 0x10500073;
constexpr uint32_t kFence = 0x0FF0000F;
constexpr uint32_t kFenceI = 0x0000100F;
constexpr uint32_t kNop = 0x00000013;
constexpr uint32_t kSemihostEntry = 0x01F01013; // slli x0, x0, 0x1f
constexpr uint32_t kSemihostExit = 0x40705013;  // srai x0, x0, 7

} // namespace tavcores::rv::test
