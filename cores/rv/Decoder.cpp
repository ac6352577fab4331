/*
 * Turns RV32 instruction words into Decoded records, and compressed halfwords into their 32-bit
 * equivalents. decode picks decode32 or decode16 by the low two bits; both extract operand fields
 * up front, switch on the opcode bits and build the result through make. A compressed instruction
 * therefore comes out with the same Op values as its full-size counterpart and differs in length
 * and bits. expandCompressed goes one step further and passes decode16's result to
 * encodeExpansion, which assembles a word from it. Encodings that match no case come out as
 * Op::Illegal.
 */
#include "cores/rv/Decoder.h"

namespace tavcores::rv {

const char* abiName(unsigned index)
{
    static const char* const kNames[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                           "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    // The mask keeps the lookup inside the table: index 33 gives "ra".
    return kNames[index & 31];
}

namespace {

// width must stay below 32, as shifting a 32-bit 1 by 32 is undefined. For example,
// field(0xFF010113, 7, 5) is 2.
uint32_t field(uint32_t bits, unsigned low, unsigned width)
{
    return (bits >> low) & ((1u << width) - 1);
}

Decoded make(Op op, unsigned rd, unsigned rs1, unsigned rs2, int32_t imm, uint32_t bits, unsigned length)
{
    Decoded d;
    d.op = op;
    d.rd = static_cast<uint8_t>(rd);
    d.rs1 = static_cast<uint8_t>(rs1);
    d.rs2 = static_cast<uint8_t>(rs2);
    d.imm = imm;
    d.bits = bits;
    d.length = static_cast<uint8_t>(length);
    return d;
}

// The rejected bits and their length are kept, while the operands are zeroed.
Decoded illegal(uint32_t bits, unsigned length)
{
    return make(Op::Illegal, 0, 0, 0, 0, bits, length);
}

Decoded decode32(uint32_t b)
{
    const unsigned rd = field(b, 7, 5);
    const unsigned rs1 = field(b, 15, 5);
    const unsigned rs2 = field(b, 20, 5);
    const unsigned funct3 = field(b, 12, 3);
    const unsigned funct7 = field(b, 25, 7);
    // The signed shift copies bit 31 downwards, which sign-extends the immediate: 0xFF010113 gives
    // -16.
    const int32_t immI = static_cast<int32_t>(b) >> 20;
    // The low five bits sit where other formats have rd. They are moved next to the upper seven so
    // that one signed shift extends both: 0xFE112E23 gives 0xFFC00000 >> 20, which is -4.
    const int32_t immS = static_cast<int32_t>((b & 0xFE000000u) | (field(b, 7, 5) << 20)) >> 20;
    // Bit 0 of a branch offset is not encoded, since targets are even; the 13-bit result spans
    // -4096 to 4094.
    const int32_t immB = signExtend(
        (field(b, 31, 1) << 12) | (field(b, 7, 1) << 11) | (field(b, 25, 6) << 5) | (field(b, 8, 4) << 1), 13);
    const int32_t immU = static_cast<int32_t>(b & 0xFFFFF000u);
    const int32_t immJ = signExtend(
        (field(b, 31, 1) << 20) | (field(b, 12, 8) << 12) | (field(b, 20, 1) << 11) | (field(b, 21, 10) << 1), 21);
    auto r = [&](Op op) { return make(op, rd, rs1, rs2, 0, b, 4); };
    auto i = [&](Op op, int32_t imm) { return make(op, rd, rs1, 0, imm, b, 4); };
    // Branches use this helper too: like stores, they have two sources, an immediate and no
    // destination.
    auto s = [&](Op op, int32_t imm) { return make(op, 0, rs1, rs2, imm, b, 4); };

    // The low two bits are 11 for a word that decode sends here, so bits 6:2 are enough to tell
    // the major opcode: 0x33 lands in case 0x0C.
    switch (field(b, 2, 5)) {
    case 0x0D: return make(Op::Lui, rd, 0, 0, immU, b, 4);
    case 0x05: return make(Op::Auipc, rd, 0, 0, immU, b, 4);
    case 0x1B: return make(Op::Jal, rd, 0, 0, immJ, b, 4);
    case 0x19: return funct3 == 0 ? i(Op::Jalr, immI) : illegal(b, 4);
    case 0x18: {
        static constexpr Op ops[8] = {Op::Beq, Op::Bne, Op::Illegal, Op::Illegal, Op::Blt, Op::Bge, Op::Bltu, Op::Bgeu};
        return ops[funct3] == Op::Illegal ? illegal(b, 4) : s(ops[funct3], immB);
    }
    case 0x00: {
        static constexpr Op ops[8] = {Op::Lb, Op::Lh, Op::Lw, Op::Illegal, Op::Lbu, Op::Lhu, Op::Illegal, Op::Illegal};
        return ops[funct3] == Op::Illegal ? illegal(b, 4) : i(ops[funct3], immI);
    }
    case 0x08: {
        if (funct3 > 2)
            return illegal(b, 4);
        static constexpr Op ops[3] = {Op::Sb, Op::Sh, Op::Sw};
        return s(ops[funct3], immS);
    }
    case 0x04:
        switch (funct3) {
        case 0: return i(Op::Addi, immI);
        case 2: return i(Op::Slti, immI);
        case 3: return i(Op::Sltiu, immI);
        case 4: return i(Op::Xori, immI);
        case 6: return i(Op::Ori, immI);
        case 7: return i(Op::Andi, immI);
        // In immediate shifts the rs2 field is the amount, 0 to 31, and funct7 selects the kind.
        // immI would mix the two: a srai by 4 has immI 0x404.
        case 1: return funct7 == 0 ? i(Op::Slli, static_cast<int32_t>(rs2)) : illegal(b, 4);
        default:
            if (funct7 == 0)
                return i(Op::Srli, static_cast<int32_t>(rs2));
            if (funct7 == 0x20)
                return i(Op::Srai, static_cast<int32_t>(rs2));
            return illegal(b, 4);
        }
    case 0x0C: {
        if (funct7 == 0) {
            static constexpr Op ops[8] = {Op::Add, Op::Sll, Op::Slt, Op::Sltu, Op::Xor, Op::Srl, Op::Or, Op::And};
            return r(ops[funct3]);
        }
        if (funct7 == 1) {
            static constexpr Op ops[8] = {Op::Mul, Op::Mulh, Op::Mulhsu, Op::Mulhu,
                                          Op::Div, Op::Divu, Op::Rem,    Op::Remu};
            return r(ops[funct3]);
        }
        if (funct7 == 0x20 && funct3 == 0)
            return r(Op::Sub);
        if (funct7 == 0x20 && funct3 == 5)
            return r(Op::Sra);
        return illegal(b, 4);
    }
    case 0x03:
        if (funct3 == 0)
            return make(Op::Fence, 0, 0, 0, 0, b, 4);
        if (funct3 == 1)
            return make(Op::FenceI, 0, 0, 0, 0, b, 4);
        return illegal(b, 4);
    case 0x0B: {
        if (funct3 != 2)
            return illegal(b, 4);
        // Bits 31:27 select the operation. The ordering bits 26:25 are not examined, so each
        // combination decodes alike; they remain readable in bits.
        switch (field(b, 27, 5)) {
        case 0x02: return rs2 == 0 ? r(Op::LrW) : illegal(b, 4);
        case 0x03: return r(Op::ScW);
        case 0x01: return r(Op::AmoSwap);
        case 0x00: return r(Op::AmoAdd);
        case 0x04: return r(Op::AmoXor);
        case 0x0C: return r(Op::AmoAnd);
        case 0x08: return r(Op::AmoOr);
        case 0x10: return r(Op::AmoMin);
        case 0x14: return r(Op::AmoMax);
        case 0x18: return r(Op::AmoMinU);
        case 0x1C: return r(Op::AmoMaxU);
        default: return illegal(b, 4);
        }
    }
    case 0x1C: {
        // The CSR number is taken without sign extension: 0xC00 stays 3072, where immI would make
        // it -1024.
        const int32_t csr = static_cast<int32_t>(field(b, 20, 12));
        switch (funct3) {
        case 0:
            // The whole word is compared because these instructions have no variable fields: an
            // ecall pattern with a nonzero rd is illegal.
            switch (b) {
            case 0x00000073: return make(Op::Ecall, 0, 0, 0, 0, b, 4);
            case 0x00100073: return make(Op::Ebreak, 0, 0, 0, 0, b, 4);
            case 0x30200073: return make(Op::Mret, 0, 0, 0, 0, b, 4);
            case 0x10500073: return make(Op::Wfi, 0, 0, 0, 0, b, 4);
            default: return illegal(b, 4);
            }
        case 1: return i(Op::Csrrw, csr);
        case 2: return i(Op::Csrrs, csr);
        case 3: return i(Op::Csrrc, csr);
        // In this form and the next two, rs1 carries the 5-bit immediate itself, not a register
        // number.
        case 5: return i(Op::Csrrwi, csr);
        case 6: return i(Op::Csrrsi, csr);
        case 7: return i(Op::Csrrci, csr);
        default: return illegal(b, 4);
        }
    }
    default: return illegal(b, 4);
    }
}

// Rewrites a compressed form as the base instruction it stands for, filling in the registers that
// the encoding only implies (x0, x1 or x2). For example, 0x1141 has rdFull 2 and a six-bit
// immediate of 48, which sign-extends to -16, so it becomes Addi x2, x2, -16.
Decoded decode16(uint32_t b)
{
    const unsigned funct3 = field(b, 13, 3);
    const unsigned rdFull = field(b, 7, 5);       // rd / rs1 in the full register field
    const unsigned rs2Full = field(b, 2, 5);      // rs2 in the full register field
    // Three-bit register fields reach only x8 to x15, hence the 8 added.
    const unsigned rdShort = field(b, 2, 3) + 8;  // rd' / rs2' in bits 4:2
    const unsigned rs1Short = field(b, 7, 3) + 8; // rs1' / rd' in bits 9:7
    const int32_t imm6 = signExtend((field(b, 12, 1) << 5) | field(b, 2, 5), 6);
    // Word offsets are stored without their two zero bits and in scrambled order; the range is 0
    // to 124 in steps of 4.
    const uint32_t uimmLw = (field(b, 10, 3) << 3) | (field(b, 6, 1) << 2) | (field(b, 5, 1) << 6);
    auto c = [&](Op op, unsigned rd, unsigned rs1, unsigned rs2, int32_t imm) {
        return make(op, rd, rs1, rs2, imm, b, 2);
    };

    switch (field(b, 0, 2)) {
    case 0:
        switch (funct3) {
        case 0: {
            const uint32_t nzuimm =
                (field(b, 11, 2) << 4) | (field(b, 7, 4) << 6) | (field(b, 6, 1) << 2) | (field(b, 5, 1) << 3);
            // A zero immediate is reserved here, which also makes the all-zero halfword illegal.
            return nzuimm == 0 ? illegal(b, 2) : c(Op::Addi, rdShort, 2, 0, static_cast<int32_t>(nzuimm));
        }
        case 2: return c(Op::Lw, rdShort, rs1Short, 0, static_cast<int32_t>(uimmLw));
        case 6: return c(Op::Sw, 0, rs1Short, rdShort, static_cast<int32_t>(uimmLw));
        default: return illegal(b, 2);
        }
    case 1:
        switch (funct3) {
        case 0: return c(Op::Addi, rdFull, rdFull, 0, imm6);
        case 1:
        case 5: {
            const int32_t offset = signExtend((field(b, 12, 1) << 11) | (field(b, 11, 1) << 4) | (field(b, 9, 2) << 8) |
                                                  (field(b, 8, 1) << 10) | (field(b, 7, 1) << 6) |
                                                  (field(b, 6, 1) << 7) | (field(b, 3, 3) << 1) | (field(b, 2, 1) << 5),
                                              12);
            // funct3 1 links through x1; funct3 5 is the plain jump, whose link goes to x0 and is
            // discarded.
            return c(Op::Jal, funct3 == 1 ? 1 : 0, 0, 0, offset);
        }
        case 2: return c(Op::Addi, rdFull, 0, 0, imm6);
        case 3:
            // With x2 as destination this encoding is a stack adjustment, not a Lui: its immediate
            // bits are ordered differently and count in steps of 16, from -512 to 496.
            if (rdFull == 2) {
                const int32_t nzimm =
                    signExtend((field(b, 12, 1) << 9) | (field(b, 6, 1) << 4) | (field(b, 5, 1) << 6) |
                                   (field(b, 3, 2) << 7) | (field(b, 2, 1) << 5),
                               10);
                return nzimm == 0 ? illegal(b, 2) : c(Op::Addi, 2, 2, 0, nzimm);
            }
            // Multiplying by an unsigned value keeps negative immediates well defined: -1 wraps to
            // 0xFFFFF000.
            return imm6 == 0 ? illegal(b, 2) : c(Op::Lui, rdFull, 0, 0, static_cast<int32_t>(imm6 * 4096u));
        case 4:
            switch (field(b, 10, 2)) {
            // Bit 12 would be bit 5 of the shift amount, which RV32 cannot use. Once it is known
            // to be clear, imm6 is 0 to 31.
            case 0: return field(b, 12, 1) ? illegal(b, 2) : c(Op::Srli, rs1Short, rs1Short, 0, imm6 & 31);
            case 1: return field(b, 12, 1) ? illegal(b, 2) : c(Op::Srai, rs1Short, rs1Short, 0, imm6 & 31);
            case 2: return c(Op::Andi, rs1Short, rs1Short, 0, imm6);
            default: {
                if (field(b, 12, 1))
                    return illegal(b, 2);
                static constexpr Op ops[4] = {Op::Sub, Op::Xor, Op::Or, Op::And};
                return c(ops[field(b, 5, 2)], rs1Short, rs1Short, rdShort, 0);
            }
            }
        default: {
            const int32_t offset = signExtend((field(b, 12, 1) << 8) | (field(b, 10, 2) << 3) | (field(b, 5, 2) << 6) |
                                                  (field(b, 3, 2) << 1) | (field(b, 2, 1) << 5),
                                              9);
            return c(funct3 == 6 ? Op::Beq : Op::Bne, 0, rs1Short, 0, offset);
        }
        }
    case 2:
        switch (funct3) {
        case 0: return field(b, 12, 1) ? illegal(b, 2) : c(Op::Slli, rdFull, rdFull, 0, static_cast<int32_t>(rs2Full));
        case 2: {
            const uint32_t uimm = (field(b, 12, 1) << 5) | (field(b, 4, 3) << 2) | (field(b, 2, 2) << 6);
            return rdFull == 0 ? illegal(b, 2) : c(Op::Lw, rdFull, 2, 0, static_cast<int32_t>(uimm));
        }
        case 4:
            if (field(b, 12, 1) == 0) {
                // A zero rs2 field turns the move and add encodings into register jumps or Ebreak,
                // so it has to be tested before either Add is built.
                if (rs2Full == 0)
                    return rdFull == 0 ? illegal(b, 2) : c(Op::Jalr, 0, rdFull, 0, 0);
                // A register move is an Add with x0 as first source.
                return c(Op::Add, rdFull, 0, rs2Full, 0);
            }
            if (rs2Full == 0)
                return rdFull == 0 ? c(Op::Ebreak, 0, 0, 0, 0) : c(Op::Jalr, 1, rdFull, 0, 0);
            return c(Op::Add, rdFull, rdFull, rs2Full, 0);
        case 6: {
            const uint32_t uimm = (field(b, 9, 4) << 2) | (field(b, 7, 2) << 6);
            return c(Op::Sw, 0, 2, rs2Full, static_cast<int32_t>(uimm));
        }
        default: return illegal(b, 2);
        }
    // decode never gets here, but expandCompressed does when its halfword has both low bits set;
    // the result then expands to 0.
    default: return illegal(b, 4);
    }
}

// The 32-bit encoding of what a compressed instruction decoded to; 0 for an illegal one.
uint32_t encodeExpansion(const Decoded& d)
{
    const uint32_t imm = static_cast<uint32_t>(d.imm);
    const uint32_t rd = uint32_t{d.rd} << 7;
    const uint32_t rs1 = uint32_t{d.rs1} << 15;
    const uint32_t rs2 = uint32_t{d.rs2} << 20;
    auto iType = [&](uint32_t funct3, uint32_t opcode, uint32_t immediate) {
        return ((immediate & 0xFFF) << 20) | rs1 | (funct3 << 12) | rd | opcode;
    };
    auto rType = [&](uint32_t funct7, uint32_t funct3) { return (funct7 << 25) | rs2 | rs1 | (funct3 << 12) | rd | 0x33; };
    // rd is left out because a branch keeps offset bits 4:1 and 11 in that position.
    auto bType = [&](uint32_t funct3) {
        return (field(imm, 12, 1) << 31) | (field(imm, 5, 6) << 25) | rs2 | rs1 | (funct3 << 12) |
               (field(imm, 1, 4) << 8) | (field(imm, 11, 1) << 7) | 0x63;
    };
    // Each Op that decode16 produces for a legal halfword needs a case here; without one it would
    // expand to 0, like an illegal instruction.
    switch (d.op) {
    // Continuing with 0x1141: immediate 0xFF0, rs1 2 and rd 2 assemble to 0xFF010113.
    case Op::Addi: return iType(0, 0x13, imm);
    case Op::Slli: return iType(1, 0x13, imm & 31);
    case Op::Srli: return iType(5, 0x13, imm & 31);
    // 0x400 ends up in bit 30 of the word, the bit that tells Srai from Srli.
    case Op::Srai: return iType(5, 0x13, 0x400 | (imm & 31));
    case Op::Andi: return iType(7, 0x13, imm);
    case Op::Lw: return iType(2, 0x03, imm);
    case Op::Jalr: return iType(0, 0x67, imm);
    case Op::Sw: return (field(imm, 5, 7) << 25) | rs2 | rs1 | (2u << 12) | (field(imm, 0, 5) << 7) | 0x23;
    case Op::Lui: return (imm & 0xFFFFF000u) | rd | 0x37;
    case Op::Jal:
        return (field(imm, 20, 1) << 31) | (field(imm, 1, 10) << 21) | (field(imm, 11, 1) << 20) |
               (field(imm, 12, 8) << 12) | rd | 0x6F;
    case Op::Beq: return bType(0);
    case Op::Bne: return bType(1);
    case Op::Add: return rType(0, 0);
    case Op::Sub: return rType(0x20, 0);
    case Op::Xor: return rType(0, 4);
    case Op::Or: return rType(0, 6);
    case Op::And: return rType(0, 7);
    case Op::Ebreak: return 0x00100073;
    default: return 0;
    }
}

} // namespace

Decoded decode(uint32_t bits)
{
    if ((bits & 3) == 3)
        return decode32(bits);
    // The upper half may belong to the next instruction, so it is masked off and does not show in
    // the record's bits.
    return decode16(bits & 0xFFFF);
}

// A result of 0 cannot be mistaken for a legal expansion, since those have both low bits set.
uint32_t expandCompressed(uint32_t halfword)
{
    return encodeExpansion(decode16(halfword & 0xFFFF));
}

} // namespace tavcores::rv
