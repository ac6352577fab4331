// The core's disassembler behind the debug interface, over a small memory: modes, listings with their
// next address, the limits of a listing, and which instructions are calls.
#include "cores/CoreDisassembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tavcores::CoreDisassembler;

constexpr uint64_t kBase = 0x80000000;

// Memory readable from kBase for `code.size()` bytes; nothing else.
struct Memory {
    // Replacing or resizing these bytes after make() changes what later reads return, because the
    // callback looks at the vector each time.
    std::vector<uint8_t> code;
    uint32_t gp = 0;
    int reads = 0;

    // The two callbacks capture this Memory by pointer, so it must stay in place and outlive the
    // disassembler made from it. The tests therefore keep it in a local declared before the
    // disassembler.
    CoreDisassembler make()
    {
        return CoreDisassembler(
            [this](uint32_t spaceId, uint64_t address, uint8_t* data, uint32_t length) -> uint32_t {
                ++reads;
                // Spaces 0 and 1 show the same bytes. The address checks also keep the
                // subtractions below from wrapping, since past this point the address lies within
                // the vector.
                if (spaceId > 1 || address < kBase || address >= kBase + code.size())
                    return 0;
                // A read that runs over the end is shortened, not refused. With the 20-byte
                // program, 4 bytes asked for at kBase + 18 give 2.
                const uint64_t n = std::min<uint64_t>(length, kBase + code.size() - address);
                std::memcpy(data, code.data() + (address - kBase), n);
                return static_cast<uint32_t>(n);
            },
            [this] { return gp; });
    }
};

// Each listed line adds one entry to addresses, opcodes and texts, so equal indexes belong to the
// same instruction. Strings are copied, so the pointers passed in need to last only for the call.
struct Collector : eslapi::VEXIDisassemblerCB {
    std::vector<std::pair<uint32_t, std::string>> modes;
    std::vector<eslapi::VEXILocation_t> addresses;
    std::vector<std::string> opcodes;
    std::vector<std::string> texts;
    CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t mode, const char* name) override { modes.emplace_back(mode, name); }
    void ReceiveSourceReference(const eslapi::VEXILocation_t&, const char*, uint32_t) override {}
    void ReceiveDisassembly(const eslapi::VEXILocation_t& addr, const char* opcode, const char* text) override
    {
        addresses.push_back(addr);
        opcodes.emplace_back(opcode);
        texts.emplace_back(text);
    }
};

void put32(std::vector<uint8_t>& code, uint32_t bits)
{
    // The lowest byte goes first, as RISC-V stores instructions: 0x00001517 becomes 17 15 00 00.
    // The listing's opcode column shows the value again, not the byte order.
    for (int i = 0; i < 4; ++i)
        code.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
void put16(std::vector<uint8_t>& code, uint16_t bits)
{
    code.push_back(static_cast<uint8_t>(bits));
    code.push_back(static_cast<uint8_t>(bits >> 8));
}

// auipc a0,0x1; c.addi a0,4 (forms 0x80001004); lw a1,8(gp); c.jr ra; csrr a0,mscratch; csrr a0,0x7c0
Memory program()
{
    // The mix of sizes puts the instructions at offsets 0, 4, 6, 10, 12 and 16, with the end at
    // 20. The other tests rely on these offsets, so a change here moves their expected addresses.
    Memory memory;
    put32(memory.code, 0x00001517);
    put16(memory.code, 0x0511);
    put32(memory.code, 0x0081a583);
    put16(memory.code, 0x8082);
    put32(memory.code, 0x34002573);
    put32(memory.code, 0x7c002573);
    return memory;
}

TEST(CoreDisassembler, OffersItsTwoModesWithRv32imacCurrent)
{
    Memory memory = program();
    CoreDisassembler disassembler = memory.make();
    Collector collector;
    disassembler.GetModeNames(&collector);
    // A fatal check, because the next lines index the vector.
    ASSERT_EQ(collector.modes.size(), 2u);
    EXPECT_EQ(collector.modes[0], std::make_pair(0u, std::string("RV32IMAC")));
    EXPECT_EQ(collector.modes[1], std::make_pair(1u, std::string("RV32IMAC-raw")));
    EXPECT_EQ(disassembler.GetModeCount(), 2u);
    EXPECT_EQ(disassembler.GetCurrentMode(), 0u);
    EXPECT_EQ(disassembler.GetType(), eslapi::VEXI_DISASSEMBLER_TYPE_STANDARD);
    EXPECT_EQ(CoreDisassembler::modeNumber("RV32IMAC-raw"), 1u);
    // Names are matched with their case, and an unknown name gives kModeCount, one past the last
    // valid mode number.
    EXPECT_EQ(CoreDisassembler::modeNumber("rv32imac"), CoreDisassembler::kModeCount);
    // Starts at a value other than 0, so the check below proves that the call wrote the revision.
    eslapi::if_rev_t revision = 7;
    EXPECT_EQ(disassembler.ObtainInterface("eslapi.VEXIDisassembler2", 0, &revision), &disassembler);
    EXPECT_EQ(revision, 0u);
}

TEST(CoreDisassembler, ListsEachInstructionAndTheAddressAfterThem)
{
    Memory memory = program();
    // With gp set, the lw line gains its target: 0x80200800 + 8 = 0x80200808. When gp is left at 0
    // the same instruction is listed without an address, as the test of handed-over bytes expects.
    memory.gp = 0x80200800;
    CoreDisassembler disassembler = memory.make();
    const struct {
        uint32_t mode;
        std::vector<std::string> texts;
    } cases[] = {
        {0,
         {"auipc a0,0x1", "add a0,a0,4 # 80001004", "lw a1,8(gp) # 80200808", "ret", "csrr a0,mscratch",
          "csrr a0,0x7c0"}},
        {1,
         {"auipc a0,0x1", "c.addi a0,4 # 80001004", "lw a1,8(gp) # 80200808", "c.jr ra", "csrrs a0,mscratch,zero",
          "csrrs a0,0x7c0,zero"}},
    };
    // Both modes go through one disassembler, so a mode passed to a call must not carry over to
    // the next. Addresses and opcodes are the same in both; only the texts differ.
    for (const auto& c : cases) {
        Collector collector;
        eslapi::VEXILocation_t next{};
        // The count of 100 is far above the six instructions, so the end of readable memory stops
        // the listing, and that still counts as OK once lines were produced.
        ASSERT_EQ(disassembler.GetDisassembly(&collector, {1, kBase}, next, c.mode, 100),
                  eslapi::VEXI_DISASSEMBLER_STATUS_OK);
        EXPECT_EQ(collector.texts, c.texts) << "mode " << c.mode;
        EXPECT_EQ(collector.opcodes,
                  (std::vector<std::string>{"00001517", "0511", "0081a583", "8082", "34002573", "7c002573"}));
        const std::vector<uint64_t> expected = {kBase, kBase + 4, kBase + 6, kBase + 10, kBase + 12, kBase + 16};
        ASSERT_EQ(collector.addresses.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(collector.addresses[i].addr, expected[i]);
            // Space 1 is used here because a location left at its default would show space 0 and
            // hide a lost space id.
            EXPECT_EQ(collector.addresses[i].spaceId, 1u);
        }
        EXPECT_EQ(next.spaceId, 1u);
        EXPECT_EQ(next.addr, kBase + 20); // the end of what memory holds
    }
}

TEST(CoreDisassembler, ListingStopsAtItsCountItsLimitAndUnreadableBytes)
{
    Memory memory = program();
    CoreDisassembler disassembler = memory.make();
    // The next address is where the last listed instruction ends, so it can pass maxAddr: with a
    // limit of kBase + 5 the two-byte line at kBase + 4 is listed and next is kBase + 6. With no
    // lines, next stays at the start address.
    const struct {
        uint64_t address;
        uint64_t count;
        uint64_t maxAddr;
        size_t lines;
        uint64_t next;
    } cases[] = {
        {kBase, 2, ~uint64_t(0), 2, kBase + 6},
        {kBase, 100, kBase + 5, 2, kBase + 6}, // a line starting below maxAddr is the last
        {kBase, 100, kBase + 4, 1, kBase + 4},
        {kBase, 100, kBase, 0, kBase},
        {kBase + 16, 100, ~uint64_t(0), 1, kBase + 20},
        {0x1000, 5, ~uint64_t(0), 0, 0x1000},
        {0xfffffffe, 5, ~uint64_t(0), 0, 0xfffffffe},
    };
    for (const auto& c : cases) {
        uint64_t next = 0;
        const auto lines = disassembler.disassemble(0, c.address, 0, c.count, c.maxAddr, next);
        EXPECT_EQ(lines.size(), c.lines) << std::hex << c.address << " " << c.maxAddr;
        EXPECT_EQ(next, c.next) << std::hex << c.address << " " << c.maxAddr;
    }
    // Only half of the last 32-bit instruction can be read: the listing ends before it.
    memory.code.resize(memory.code.size() - 2);
    uint64_t next = 0;
    // After the cut 18 bytes remain. The instruction at offset 12 is whole, but the one at 16 has
    // only two of its four bytes, so next stays at its start.
    EXPECT_EQ(disassembler.disassemble(0, kBase + 12, 0, 100, ~uint64_t(0), next).size(), 1u);
    EXPECT_EQ(next, kBase + 16);
}

TEST(CoreDisassembler, BytesHandedOverComeFirstAndTheRestIsRead)
{
    Memory memory = program();
    CoreDisassembler disassembler = memory.make();
    // Only the first five bytes are handed over (the way a one-byte-per-line read leaves it).
    uint64_t next = 0;
    // Counts from here, so only reads made by the listing itself matter.
    memory.reads = 0;
    // Five bytes hold the whole auipc and just the first byte of c.addi, so the second instruction
    // straddles the handed-over bytes and what has to be read.
    const auto lines = disassembler.disassemble(0, memory.code.data(), 5, kBase, 0, 3, ~uint64_t(0), next);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "lw a1,8(gp)");
    EXPECT_EQ(next, kBase + 10);
    // One read serves the rest of the listing; a read for each instruction would give a higher
    // count.
    EXPECT_EQ(memory.reads, 1);
}

TEST(CoreDisassembler, RefusesUnknownModesAndAddressesOutsideTheSpace)
{
    Memory memory = program();
    CoreDisassembler disassembler = memory.make();
    Collector collector;
    eslapi::VEXILocation_t next{};
    // Mode 2 is the first number past the two valid ones.
    EXPECT_EQ(disassembler.GetDisassembly(&collector, {0, kBase}, next, 2, 1), eslapi::VEXI_DISASSEMBLER_STATUS_ERROR);
    // Instructions start on even addresses because compressed ones are two bytes long, so an odd
    // start is refused even though memory there is readable.
    EXPECT_EQ(disassembler.GetDisassembly(&collector, {0, kBase + 1}, next, 0, 1),
              eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS);
    // 1 << 32 is the first address a 32-bit space cannot hold. It must be refused, not cut down to
    // 0.
    EXPECT_EQ(disassembler.GetDisassembly(&collector, {0, uint64_t(1) << 32}, next, 0, 1),
              eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS);
    EXPECT_EQ(disassembler.GetDisassembly(&collector, {0, 0x1000}, next, 0, 1),
              eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS);
    // A count of zero is no error: nothing is delivered and next is the start address.
    EXPECT_EQ(disassembler.GetDisassembly(&collector, {0, kBase}, next, 0, 0), eslapi::VEXI_DISASSEMBLER_STATUS_OK);
    EXPECT_EQ(next.addr, kBase);
    // The collector is shared by the calls above, so this also shows that the refused ones
    // delivered no line.
    EXPECT_TRUE(collector.texts.empty());
    EXPECT_EQ(disassembler.GetSourceReferenceForAddress(&collector, {0, kBase}),
              eslapi::VEXI_DISASSEMBLER_STATUS_ERROR);
}

TEST(CoreDisassembler, CallsAreTheJumpsThatLink)
{
    // What decides is whether a return address is written. 0xef and 0x6f are both jal, with ra and
    // zero as destination. In the compressed forms bit 12 separates c.jalr a0 (0x9502) from c.jr
    // a0 (0x8502), and c.ebreak (0x9002) is the c.jalr pattern with register 0, so the register
    // field has to be looked at too.
    const struct {
        std::vector<uint8_t> bytes;
        eslapi::VEXIDisassemblerInstructionType_t type;
    } cases[] = {
        {{0xef, 0x00, 0x00, 0x00}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL},   // jal ra
        {{0x6f, 0x00, 0x00, 0x00}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL}, // j
        {{0xe7, 0x00, 0x05, 0x00}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL},   // jalr a0
        {{0x67, 0x80, 0x00, 0x00}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL}, // ret
        {{0x01, 0x20}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL},               // c.jal
        {{0x02, 0x95}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL},               // c.jalr a0
        {{0x02, 0x85}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL},             // c.jr a0
        {{0x02, 0x90}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL},             // c.ebreak
        {{0x13, 0x00, 0x00, 0x00}, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL}, // nop
    };
    for (const auto& c : cases) {
        Memory memory;
        // Memory ends right after the instruction, so a compressed one must be classified from two
        // bytes without needing four.
        memory.code = c.bytes;
        CoreDisassembler disassembler = memory.make();
        // Starts as CALL, so the NOCALL rows fail if the result is never written.
        auto type = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
        EXPECT_EQ(disassembler.GetInstructionType({0, kBase}, type), eslapi::VEXI_DISASSEMBLER_STATUS_OK);
        EXPECT_EQ(type, c.type) << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]);
    }
    Memory half;
    // The low two bits of 0xef are both set, which marks a 32-bit instruction, yet only two bytes
    // can be read.
    half.code = {0xef, 0x00}; // a 32-bit instruction cut short
    CoreDisassembler disassembler = half.make();
    auto type = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
    EXPECT_EQ(disassembler.GetInstructionType({0, kBase}, type), eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS);
}

} // namespace
