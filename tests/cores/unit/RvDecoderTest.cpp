#include "cores/rv/Decoder.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tavcores::rv::decode;
using tavcores::rv::Op;

struct Expansion {
    const char* text;
    uint16_t compressed;
    uint32_t expanded; // the same instruction as the assembler encodes it without compression
};

// Encodings from riscv64-unknown-elf-as (-march=rv32imac and -march=rv32ima).
constexpr Expansion kExpansions[] = {
    {"c.addi4spn s0, sp, 1020", 0x1fe0, 0x3fc10413},
    {"c.addi4spn a5, sp, 4", 0x005c, 0x00410793},
    {"c.lw a0, 124(a5)", 0x5fe8, 0x07c7a503},
    {"c.lw s1, 0(s0)", 0x4004, 0x00042483},
    {"c.sw a2, 64(a3)", 0xc2b0, 0x04c6a023},
    {"c.sw s0, 4(a5)", 0xc3c0, 0x0087a223},
    {"c.nop", 0x0001, 0x00000013},
    {"c.addi a0, -32", 0x1501, 0xfe050513},
    {"c.addi t6, 31", 0x0ffd, 0x01ff8f93},
    {"c.li a5, -1", 0x57fd, 0xfff00793},
    {"c.li ra, 17", 0x40c5, 0x01100093},
    {"c.addi16sp sp, -512", 0x7101, 0xe0010113},
    {"c.addi16sp sp, 496", 0x617d, 0x1f010113},
    {"c.addi16sp sp, 16", 0x6141, 0x01010113},
    {"c.lui a4, 0xfffe0", 0x7701, 0xfffe0737},
    {"c.lui t0, 1", 0x6285, 0x000012b7},
    {"c.lui s11, 31", 0x6dfd, 0x0001fdb7},
    {"c.srli a0, 31", 0x817d, 0x01f55513},
    {"c.srai s1, 1", 0x8485, 0x4014d493},
    {"c.andi a3, -7", 0x9ae5, 0xff96f693},
    {"c.sub a0, a1", 0x8d0d, 0x40b50533},
    {"c.xor s0, s1", 0x8c25, 0x00944433},
    {"c.or a4, a5", 0x8f5d, 0x00f76733},
    {"c.and a2, a3", 0x8e75, 0x00d67633},
    {"c.slli t2, 31", 0x03fe, 0x01f39393},
    {"c.slli a0, 1", 0x0506, 0x00151513},
    {"c.lwsp ra, 252(sp)", 0x50fe, 0x0fc12083},
    {"c.lwsp t3, 0(sp)", 0x4e02, 0x00012e03},
    {"c.swsp s2, 252(sp)", 0xdfca, 0x0f212e23},
    {"c.swsp zero, 4(sp)", 0xc202, 0x00012223},
    {"c.jr ra", 0x8082, 0x00008067},
    {"c.jr t5", 0x8f02, 0x000f0067},
    {"c.mv a0, s11", 0x856e, 0x01b00533},
    {"c.add sp, a5", 0x913e, 0x00f10133},
    {"c.jalr a2", 0x9602, 0x000600e7},
    {"c.ebreak", 0x9002, 0x00100073},
    {"c.j . + 2046", 0xaffd, 0x7fe0006f},
    {"c.j . - 2048", 0xb001, 0x801ff06f},
    {"c.j . - 2", 0xbffd, 0xfffff06f},
    {"c.jal . + 1000", 0x26e5, 0x3e8000ef},
    {"c.jal . - 338", 0x357d, 0xeafff0ef},
    {"c.beqz a0, . + 254", 0xcd7d, 0x0e050f63},
    {"c.beqz s1, . - 256", 0xd081, 0xf00480e3},
    {"c.bnez a5, . - 6", 0xffed, 0xfe079de3},
    {"c.bnez s0, . + 170", 0xe44d, 0x0a041563},
};

TEST(RvDecoder, CompressedInstructionsExpandToTheir32BitForms)
{
    for (const Expansion& e : kExpansions) {
        SCOPED_TRACE(e.text);
        const auto c = decode(e.compressed);
        const auto full = decode(e.expanded);
        ASSERT_NE(full.op, Op::Illegal);
        EXPECT_EQ(c.op, full.op);
        EXPECT_EQ(c.rd, full.rd);
        EXPECT_EQ(c.rs1, full.rs1);
        EXPECT_EQ(c.rs2, full.rs2);
        EXPECT_EQ(c.imm, full.imm);
        EXPECT_EQ(c.length, 2u);
        EXPECT_EQ(full.length, 4u);
        EXPECT_EQ(c.bits, e.compressed);
    }
}

struct Reserved {
    const char* text;
    uint32_t bits;
};

constexpr Reserved kReserved[] = {
    {"all-zero halfword", 0x0000},
    {"c.addi4spn with a zero immediate", 0x0004},
    {"c.fld", 0x2000},
    {"c.flw", 0x6000},
    {"quadrant 0 funct3 100", 0x8000},
    {"c.fsw", 0xE000},
    {"c.addi16sp with a zero immediate", 0x6101},
    {"c.lui with a zero immediate", 0x6081},
    {"c.srli with shamt[5] set", 0x9001},
    {"c.srai with shamt[5] set", 0x9401},
    {"c.subw", 0x9C01},
    {"c.slli with shamt[5] set", 0x1006},
    {"c.fldsp", 0x2002},
    {"c.lwsp into x0", 0x4002},
    {"c.jr x0", 0x8002},
    {"c.fswsp", 0xE002},
    {"all-ones word", 0xFFFFFFFF},
    {"slli with funct7 set", 0x02001013},
    {"srai with the wrong funct7", 0x60005013},
    {"add with funct7 0x04", 0x08000033},
    {"sub with funct3 1", 0x40001033},
    {"load funct3 3 (ld)", 0x00003003},
    {"store funct3 3 (sd)", 0x00003023},
    {"branch funct3 2", 0x00002063},
    {"jalr funct3 1", 0x00001067},
    {"fence funct3 2", 0x0000200F},
    {"system funct3 4", 0x00004073},
    {"sret", 0x10200073},
    {"lr.w with rs2 set", 0x1015202F},
    {"amo funct3 3 (64-bit)", 0x0000302F},
    {"amo funct5 0x1F", 0xF800202F},
    {"floating-point load", 0x00002007},
};

TEST(RvDecoder, ReservedEncodingsAreIllegal)
{
    for (const Reserved& r : kReserved) {
        SCOPED_TRACE(r.text);
        const auto d = decode(r.bits);
        EXPECT_EQ(d.op, Op::Illegal);
        EXPECT_EQ(d.length, (r.bits & 3) == 3 ? 4u : 2u);
        EXPECT_EQ(d.bits, (r.bits & 3) == 3 ? r.bits : (r.bits & 0xFFFF));
    }
}

TEST(RvDecoder, HintsAreNotIllegal)
{
    EXPECT_EQ(decode(0x0001).op, Op::Addi); // c.nop
    EXPECT_EQ(decode(0x4001).op, Op::Addi); // c.li x0, 0
    EXPECT_EQ(decode(0x6005).op, Op::Lui);  // c.lui x0, 1
    EXPECT_EQ(decode(0x002A).op, Op::Slli); // c.slli x0, 10
    EXPECT_EQ(decode(0x8006).op, Op::Add);  // c.mv x0, ra
    EXPECT_EQ(decode(0x0000100F).op, Op::FenceI);
}

} // namespace
