// The NOR flash: array reads served by its bus slave without the component, the command state machine
// through the real bus path (master -> decoder -> flash port -> mapper -> slaves), the query table per
// size, the size check, write trapping and reset.
#include "tests/devices/DeviceBench.h"

#include "bus/RemapRequest.h"
#include "bus/slave/BusSlave.h"
#include "devices/flash/FlashLoader.h"
#include "devices/flash/IntelStrataFlashJ3.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Flash = IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3;

// One erase block, and the unit in which modes and locks are kept. It spans two chips side by
// side, each giving 0x20000 bytes, which is why the query table reports half of this value.
constexpr uint64_t kBlock = 0x40000;

// "$control" of the flash, with its messages kept.
struct Driver {
    kl::KLControlProtocol port;
    std::vector<std::pair<int, std::string>> seen;

    // Bound to this address, so the Driver must not move afterwards; here it is a direct member of
    // Rig.
    Driver() { kl::bindMemberBehaviour<&Driver::message>(port.message, this); }
    void message(const std::string& text, int level) { seen.emplace_back(level, text); }
    // Counts messages that contain `part`; a message with several occurrences still counts once.
    size_t count(const std::string& part) const
    {
        size_t n = 0;
        for (const auto& entry : seen)
            n += entry.second.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

// The flash parameters a test may vary. The default size of 0x200000 gives eight blocks, enough
// for the blocks 1, 3 and 4 that the scripts use.
struct Options {
    uint64_t size = 0x200000;
    // Higher values report more: reset is seen at 1, init from 3 up, and reads served by the
    // component at 4.
    uint32_t diagnostics = 0;
    // When set, a status, identifier or query mode in one block makes reads of the other blocks go
    // to the component too; otherwise those blocks keep answering from the array.
    bool readStatusLogic = false;
    // When set, blocks start out locked and refuse program and erase until 0x60 followed by 0xD0
    // unlocks them.
    bool blockLock = false;
    // When true a program stores its data as given, even where a 0 bit becomes 1. When false it
    // can only clear bits, as in a real NOR cell: 0x00FF followed by 0x0F0F leaves 0x000F.
    bool unphysical = true;
    bool trapwrite = false;
};

// One flash on the bench, initialised.
struct Rig {
    // Members are built in the order flash, bench; the bench is attached to the flash's bus port
    // before "$control" is connected and init runs. As the driver is connected before init, the
    // size check and the init message end up in `driver.seen`.
    explicit Rig(const Options& options = Options()) : flash("top.board:flash0", nullptr, paramsOf(options))
    {
        bench = std::make_unique<devbench::BusBench>(*flash.findPort("pvbus"), options.size, 0);
        EXPECT_TRUE(driver.port.connect(flash.findPort("$control")));
        driver.port.init();
    }
    // Static because it runs in the initialiser list, while the Rig is still being built.
    // Parameters travel as text, so numbers and flags are turned into strings.
    static kl::Params paramsOf(const Options& options)
    {
        kl::Params params;
        params["size"] = std::to_string(options.size);
        params["diagnostics"] = std::to_string(options.diagnostics);
        params["enable_read_status_logic"] = options.readStatusLogic ? "true" : "false";
        params["model_blocklock"] = options.blockLock ? "true" : "false";
        params["unphysical_writes"] = options.unphysical ? "true" : "false";
        params["trapwrite"] = options.trapwrite ? "true" : "false";
        return params;
    }
    uint32_t read32(uint64_t offset) { return bench->read32(offset); }

    // Declared before the flash, so it is destroyed after it. The bench comes last and is
    // therefore taken down before the flash whose port it uses.
    Driver driver;
    Flash flash;
    std::unique_ptr<devbench::BusBench> bench;
};

TEST(Flash, ArrayReadsNeverReachTheComponentOnlyTheCommandedBlockDoes)
{
    Options options;
    options.diagnostics = 4; // every read the component serves reports "READ:"
    Rig rig(options);
    for (uint64_t offset = 0; offset < 0x1000; offset += 8) {
        ASSERT_EQ(rig.read32(offset), 0xE7FF0010u);
        ASSERT_EQ(rig.read32(offset + 4), 0xE800E800u);
    }
    // The second argument is the base-2 logarithm of the access size, so 3 means eight bytes. The
    // word at the lower offset forms the low half of the value.
    EXPECT_EQ(rig.bench->read(3 * kBlock + 8, 3).value, 0xE800E800E7FF0010ull);
    EXPECT_EQ(rig.driver.count(": READ:"), 0u);

    // Read status on block 3: that block's reads reach the component, the others stay in memory.
    ASSERT_TRUE(rig.bench->write32(3 * kBlock, 0x70));
    // The status byte 0x80 appears in both halves because a 32-bit word spans two 16-bit chips.
    EXPECT_EQ(rig.read32(3 * kBlock + 0x100), 0x00800080u);
    // The count proves where the read was served: one message for the block in status mode, and
    // none for the read of block 2 that follows.
    EXPECT_EQ(rig.driver.count(": READ:"), 1u);
    EXPECT_EQ(rig.read32(2 * kBlock), 0xE7FF0010u);
    EXPECT_EQ(rig.driver.count(": READ:"), 1u);

    // Back to read array: the first read of the block restores memory mode, later ones bypass.
    ASSERT_TRUE(rig.bench->write32(3 * kBlock, 0xFF));
    EXPECT_EQ(rig.read32(3 * kBlock + 0x100), 0xE7FF0010u);
    EXPECT_EQ(rig.driver.count(": READ:"), 2u);
    for (uint64_t offset = 0; offset < 0x100; offset += 4)
        rig.read32(3 * kBlock + offset);
    EXPECT_EQ(rig.driver.count(": READ:"), 2u);
    // With block 3 back in memory mode the flash has no block left whose reads it must serve
    // itself.
    EXPECT_FALSE(rig.flash.deviceReadBlock());
}

// One bus step of a script: a write, a read with its expected value, or a check of the edit state or
// the status register.
struct Step {
    // Steps 'E' and 'S' look at the flash object and not at the bus, so their width and offset are
    // unused and written as 0.
    char op; // 'W' write, 'R' read, 'E' edit state, 'S' status
    // Base-2 logarithm of the access size: 0 is a byte, 1 a halfword, 2 a word.
    int32_t width;
    uint64_t offset;
    uint64_t value;
};

// A name for failure output, the flash's parameters and the steps, which run in order on a flash
// of its own.
struct Script {
    const char* name;
    Options options;
    std::vector<Step> steps;
};

// Shorthand for the script table; size, diagnostics and trapwrite keep their defaults.
Options with(bool readStatusLogic, bool blockLock = false, bool unphysical = true)
{
    Options options;
    options.readStatusLogic = readStatusLogic;
    options.blockLock = blockLock;
    options.unphysical = unphysical;
    return options;
}

// Start offsets of blocks 1, 3 and 4: 0x40000, 0xC0000 and 0x100000. Using blocks other than 0
// shows that a command acts on the block it is addressed to.
constexpr uint64_t B1 = kBlock;
constexpr uint64_t B3 = 3 * kBlock;
constexpr uint64_t B4 = 4 * kBlock;

// A buffered program takes a count of words less one: 0xE8, then 3, then four data words. The edit
// state is still 0xE8 after the third and 0x00D000D0 after the fourth. In the overrun script the
// write at 0x180 lies outside the run begun at 0x100; it ends the program and is not stored. Erase
// acts already on 0x20 at offset 0 of a block, which is why the bit-clearing script can program
// straight afterwards, and at offset 4 it changes nothing.
const std::vector<Script>& scripts()
{
    // Identifier and query offsets are a chip's word index times 4, as each bus word holds one
    // 16-bit cell of either chip. Index 0x10 lies at byte 0x40 and reads 0x00510051, the letter Q
    // twice; a byte read there gives 0x51. Index 2, at byte 8, is the lock state: 0 unlocked, 1
    // locked, 2 locked down. In the status register 0x80 means ready, and 0x82 that a locked block
    // refused the operation.
    static const std::vector<Script> table = {
        {"identifier words",
         with(false),
         {{'W', 2, B1, 0x90},
          {'R', 2, B1 + 0, 0x00890089},
          {'R', 2, B1 + 4, 0x00180018},
          {'R', 2, B1 + 8, 0x00000000},
          {'R', 2, B1 + 0x40, 0x00510051},
          {'R', 2, B1 + 0xFC, 0x00000000},
          {'R', 2, B1 + 0x100, 0x00000000},
          {'E', 0, 0, 0x90}}},
        {"identifier lock byte of a locked block",
         with(false, true),
         {{'W', 2, B1, 0x90}, {'R', 2, B1 + 8, 0x00010001}}},
        {"query words",
         with(false),
         {{'W', 2, 0, 0x98},
          {'R', 2, 0x10 * 4, 0x00510051},
          {'R', 2, 0x11 * 4, 0x00520052},
          {'R', 2, 0x12 * 4, 0x00590059},
          {'R', 2, 0x2A * 4, 0x00050005},
          {'R', 2, 0x31 * 4, 0x00500050},
          {'R', 0, 0x10 * 4, 0x51},
          {'R', 1, 0x10 * 4, 0x0051}}},
        {"read status on block 3, block 4 reads the array",
         with(false),
         {{'W', 2, B3, 0x70},
          {'R', 2, B3 + 0x20, 0x00800080},
          {'R', 0, B3, 0x80},
          {'R', 1, B3, 0x0080},
          {'R', 2, B4, 0xE7FF0010},
          {'R', 2, B4 + 4, 0xE800E800}}},
        {"read status on block 3 with read-status logic, block 4 reads status",
         with(true),
         {{'W', 2, B3, 0x70},
          {'R', 2, B3, 0x00800080},
          {'R', 2, B4, 0x00800080},
          {'R', 2, 0, 0x00800080},
          {'W', 2, B3, 0xFF},
          {'R', 2, B4, 0xE7FF0010},
          {'R', 2, B3, 0xE7FF0010}}},
        {"word program",
         with(false),
         {{'W', 2, B1 + 0x10, 0x40},
          {'W', 2, B1 + 0x10, 0x12345678},
          {'E', 0, 0, 0x00D000D0},
          {'R', 2, B1 + 0x10, 0x00800080},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x10, 0x12345678},
          {'R', 2, B1 + 0x14, 0xE800E800}}},
        {"word program with writes that only clear bits",
         with(false, false, false),
         {{'W', 1, B1, 0x20},
          {'W', 1, B1, 0x10},
          {'W', 1, B1, 0x00FF},
          {'W', 1, B1, 0x10},
          {'W', 1, B1, 0x0F0F},
          {'W', 1, B1, 0xFF},
          {'R', 1, B1, 0x000F}}},
        {"a programmed word is seen by later array reads of a page read before",
         with(false),
         {{'R', 2, B1 + 0x200, 0xE7FF0010},
          {'W', 2, B1, 0x40},
          {'W', 2, B1 + 0x200, 0x5A5A5A5A},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x204, 0xE800E800},
          {'R', 2, B1 + 0x200, 0x5A5A5A5A}}},
        {"program data to another block is a command",
         with(false),
         {{'W', 2, B1, 0x40}, {'W', 2, B3, 0x70}, {'E', 0, 0, 0x70}, {'R', 2, B3, 0x00800080}}},
        {"buffered program",
         with(false),
         {{'W', 2, B1 + 0x100, 0xE8},
          {'R', 2, B1 + 0x100, 0x00800080},
          {'W', 2, B1 + 0x100, 3},
          {'W', 2, B1 + 0x100, 0x11111111},
          {'W', 2, B1 + 0x104, 0x22222222},
          {'W', 2, B1 + 0x108, 0x33333333},
          {'E', 0, 0, 0xE8},
          {'W', 2, B1 + 0x10C, 0x44444444},
          {'E', 0, 0, 0x00D000D0},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x100, 0x11111111},
          {'R', 2, B1 + 0x104, 0x22222222},
          {'R', 2, B1 + 0x108, 0x33333333},
          {'R', 2, B1 + 0x10C, 0x44444444},
          {'R', 2, B1 + 0x110, 0xE7FF0010}}},
        {"buffered program overrun",
         with(false),
         {{'W', 2, B1 + 0x100, 0xE8},
          {'W', 2, B1 + 0x100, 3},
          {'W', 2, B1 + 0x100, 0x11111111},
          {'W', 2, B1 + 0x180, 0x55555555},
          {'E', 0, 0, 0x00D000D0},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x100, 0x11111111},
          {'R', 2, B1 + 0x180, 0xE7FF0010}}},
        {"erase at block offset 0 and not at 4",
         with(false),
         {{'W', 2, B1 + 0x20, 0x40},
          {'W', 2, B1 + 0x20, 0x01020304},
          {'W', 2, B1 + 4, 0x20},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x20, 0x01020304},
          {'R', 2, B1 + 0, 0xE7FF0010},
          {'W', 2, B1, 0x20},
          {'W', 2, B1, 0xD0},
          {'R', 2, B1, 0x00800080},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1 + 0x20, 0xFFFFFFFF},
          {'R', 2, B1 + 0, 0xFFFFFFFF},
          {'R', 2, 2 * kBlock - 4, 0xFFFFFFFF},
          {'R', 2, 2 * kBlock, 0xE7FF0010}}},
        {"locked block refuses word and buffered program and erase with status 0x02",
         with(false, true),
         {{'W', 2, B1, 0x40},
          {'W', 2, B1, 0xAAAA5555},
          {'S', 0, 0, 0x82},
          {'W', 2, B1, 0x50},
          {'S', 0, 0, 0x80},
          {'W', 2, B1, 0xE8},
          {'W', 2, B1, 0},
          {'W', 2, B1, 0xAAAA5555},
          {'S', 0, 0, 0x82},
          {'W', 2, B1, 0x50},
          {'W', 2, B1, 0x20},
          {'S', 0, 0, 0x82},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1, 0xE7FF0010}}},
        {"unlock, then program",
         with(false, true),
         {{'W', 2, B1, 0x60},
          {'W', 2, B1, 0xD0},
          {'E', 0, 0, 0x70707070},
          {'W', 2, B1, 0x90},
          {'R', 2, B1 + 8, 0},
          {'W', 2, B1, 0x40},
          {'W', 2, B1, 0xAAAA5555},
          {'S', 0, 0, 0x80},
          {'W', 2, B1, 0xFF},
          {'R', 2, B1, 0xAAAA5555}}},
        {"lock down holds until reset",
         with(false, true),
         {{'W', 2, B1, 0x60},
          {'W', 2, B1, 0x2F},
          {'W', 2, B1, 0x90},
          {'R', 2, B1 + 8, 0x00020002},
          {'W', 2, B1, 0x60},
          {'W', 2, B1, 0xD0},
          {'S', 0, 0, 0x90},
          {'W', 2, B1, 0x90},
          {'R', 2, B1 + 8, 0x00020002}}},
        {"lock commands without block-lock modelling change nothing",
         with(false),
         {{'W', 2, B1, 0x60}, {'W', 2, B1, 0x01}, {'W', 2, B1, 0x90}, {'R', 2, B1 + 8, 0}}},
        {"unknown lock value",
         with(false),
         {{'W', 2, B1, 0x60}, {'W', 2, B1, 0x05}, {'E', 0, 0, 0x70707070}, {'R', 2, B1, 0x00800080}}},
        {"clear status reads 0xDEADDEAD",
         with(false),
         {{'W', 2, B1, 0x50}, {'R', 2, B1, 0xDEADDEAD}, {'R', 0, B1, 0xAD}}},
        {"unknown command", with(false), {{'W', 2, B1, 0x1234}, {'E', 0, 0, 0x1234}, {'R', 2, B1, 0xDEADDEAD}}},
    };
    // The table is a function-local static, built on the first call, so the reference remains
    // usable after the return.
    return table;
}

TEST(Flash, CommandScripts)
{
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.name);
        // A new flash for each script, so data, locks and modes left by one cannot affect the
        // next.
        Rig rig(script.options);
        for (size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            // Together with the script's name this leads a failure back to its line in the table,
            // counting steps from 0.
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.op) {
            // EXPECT lets the script run on after a mismatch, so a later failure may merely follow
            // from an earlier one; look at the first.
            case 'W': EXPECT_TRUE(rig.bench->write(step.offset, step.width, step.value)); break;
            case 'R': {
                const devbench::Outcome outcome = rig.bench->read(step.offset, step.width);
                EXPECT_TRUE(outcome.ok);
                EXPECT_EQ(outcome.value, step.value) << std::hex << outcome.value;
                break;
            }
            case 'E': EXPECT_EQ(rig.flash.editState(), step.value) << std::hex << rig.flash.editState(); break;
            case 'S': EXPECT_EQ(rig.flash.status(), step.value) << std::hex << rig.flash.status(); break;
            // Catches a mistyped step letter, which would otherwise pass unnoticed; FAIL leaves
            // the whole test.
            default: FAIL();
            }
        }
    }
}

TEST(Flash, MessagesOfTheStateMachine)
{
    Options options;
    // Level 3 reports the state changes but not the single reads, so the final read adds just its
    // warning about the unknown mode.
    options.diagnostics = 3;
    options.blockLock = true;
    Rig rig(options);
    rig.bench->write32(B1, 0x60);
    // 0x05 is no known lock value. It gives one text at level 1 and a warning at level 0, and the
    // state machine is then ready for the next command.
    rig.bench->write32(B1, 0x05);
    rig.bench->write32(B1 + 8, 0x40);
    // Block 1 is still locked, so the program is refused at 0x40008, that is B1 + 8. The state
    // still moves on to program verify, and the next write is taken as a command.
    rig.bench->write32(B1 + 8, 0x1);
    rig.bench->write32(B1, 0x1234);
    rig.bench->read32(B1);
    std::vector<std::string> texts;
    for (const auto& entry : rig.driver.seen)
        texts.push_back(std::to_string(entry.first) + " " + entry.second);
    // The list is compared whole, so the order and the levels count too. The instance
    // "top.board:flash0" calls itself board.flash0 in its messages.
    const std::vector<std::string> expected = {
        "1 board.flash0: init\n",
        "1 board.flash0: generic write: setting edit_state to 0x60 (NOR_FLASH_BLOCK_LOCK)\n",
        "1 board.flash0: second cycle of lock command; instruction is unknown (0x5)\n",
        "0 board.flash0: attempt to set unknown state 0x5\n",
        "1 board.flash0: generic write: setting edit_state to 0x40 (NOR_FLASH_BYTE_WORD_PROGRAM)\n",
        "0 board.flash0: attempt to write to locked block at 40008\n",
        "1 board.flash0: single width-4 write of 1 to 40008done; setting edit_state to NOR_FLASH_PROGRAM_VERIFY\n",
        "1 board.flash0: generic write: setting edit_state to 0x1234 (Unknown command 0x00001234)\n",
        "0 board.flash0: write has set state machine to an unknown state 1234\n",
        "0 board.flash0: in unknown read mode 4660(0x1234): returning 0xdeaddead\n",
    };
    EXPECT_EQ(texts, expected);
}

TEST(Flash, InitMessageFromDiagnosticsThree)
{
    // The two values on either side of the threshold.
    for (uint32_t diagnostics : {2u, 3u}) {
        Options options;
        options.diagnostics = diagnostics;
        Rig rig(options);
        EXPECT_EQ(rig.driver.count("board.flash0: init\n"), diagnostics >= 3 ? 1u : 0u);
    }
}

TEST(Flash, SizeThatIsNotWholeBlocksIsFatal)
{
    Options options;
    // One block and a quarter: 0x50000 / 0x40000 rounds down, so blockCount() is 1 in the last
    // check.
    options.size = 0x50000;
    Rig rig(options);
    ASSERT_FALSE(rig.driver.seen.empty());
    // Level -2 marks a fatal message. The Driver here only records it, so the test carries on and
    // can look at the flash afterwards.
    EXPECT_EQ(rig.driver.seen.back().first, -2);
    EXPECT_EQ(rig.driver.seen.back().second,
              "board.flash0: size of flash device (0x50000 bytes) must be a whole number of 0x40000-byte blocks\n");
    // Should the run go on, the partial block belongs to no block.
    EXPECT_EQ(rig.flash.blockCount(), 1u);
}

TEST(Flash, TrapwriteAbortsAlignedWritesAndChangesNothing)
{
    Options options;
    options.trapwrite = true;
    Rig rig(options);
    // A false result means that the bus access was aborted.
    EXPECT_FALSE(rig.bench->write32(B1, 0x70));
    // 0x70 would have set the edit state to 0x70; that it still shows read array proves the
    // command logic never saw the write.
    EXPECT_EQ(rig.flash.editState(), Flash::kReadArray);
    EXPECT_EQ(rig.read32(B1), 0xE7FF0010u);
    EXPECT_EQ(rig.driver.count("board.flash0: write to flash-memory-used-as-ROM trapped\n"), 1u);
    // Misaligned writes abort whatever trapwrite says; misaligned reads too.
    EXPECT_FALSE(rig.bench->write(B1 + 1, 1, 0x70));
    EXPECT_EQ(rig.flash.editState(), Flash::kReadArray);
}

TEST(Flash, MisalignedAccessesToTheDeviceAbort)
{
    Rig rig;
    // Four bytes at an offset that is only a multiple of two.
    EXPECT_FALSE(rig.bench->write(B1 + 2, 2, 0x70));
    // Reads in array mode are served from memory, so the block is first put into status mode to
    // make the reads below reach the component.
    rig.bench->write32(B1, 0x70);
    EXPECT_FALSE(rig.bench->read(B1 + 1, 1).ok);
    // The same offset that failed for four bytes is aligned for two.
    EXPECT_TRUE(rig.bench->read(B1 + 2, 1).ok);
}

// Query bytes 0x27 and 0x2D-0x30 for each size: one chip's size exponent, blocks - 1, one chip's block
// size in 256-byte units.
TEST(Flash, QueryTableSizeFields)
{
    struct Row {
        uint64_t size;
        // Expected values for the indices 0x27, 0x2D, 0x2E, 0x2F and 0x30, in that order.
        uint8_t bytes[5];
    };
    // For 0x2800000 (40 MiB) one chip holds 20 MiB; the exponent is rounded down to 24, or 0x18.
    // There are 160 blocks, so the count field holds 159, or 0x9F. For 4 GiB there are 0x4000
    // blocks and the field 0x3FFF is split low byte first into 0xFF and 0x3F. The last two bytes
    // form 0x0200, and 0x200 * 256 = 0x20000 bytes per chip.
    const Row rows[] = {
        {0x40000, {0x11, 0x00, 0x00, 0x00, 0x02}},
        {0xC0000, {0x12, 0x02, 0x00, 0x00, 0x02}},
        {0x2800000, {0x18, 0x9F, 0x00, 0x00, 0x02}},
        {0x100000000, {0x1F, 0xFF, 0x3F, 0x00, 0x02}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        Options options;
        options.size = row.size;
        Rig rig(options);
        rig.bench->write32(0, 0x98);
        const uint32_t indices[5] = {0x27, 0x2D, 0x2E, 0x2F, 0x30};
        for (int i = 0; i < 5; ++i) {
            // Both chips answer alike, so a byte of 0x9F reads as 0x009F009F.
            const uint32_t expected = row.bytes[i] | (uint32_t(row.bytes[i]) << 16);
            EXPECT_EQ(rig.read32(indices[i] * 4), expected) << std::hex << indices[i];
        }
    }
}

TEST(Flash, ResetKeepsTheArrayAndReturnsToReadArray)
{
    Options options;
    options.blockLock = true;
    Rig rig(options);
    // Blocks start locked in this configuration; without the unlock the program below would be
    // refused and the data check would prove nothing.
    rig.bench->write32(B1, 0x60);
    rig.bench->write32(B1, 0xD0);
    rig.bench->write32(B1, 0x40);
    rig.bench->write32(B1, 0xCAFEF00D);
    // Leaves the block in status mode, so that the return to read array can be put down to the
    // reset.
    rig.bench->write32(B1, 0x70);
    rig.driver.port.reset(0);
    EXPECT_EQ(rig.flash.editState(), Flash::kReadArray);
    EXPECT_EQ(rig.flash.status(), 0x80u);
    // The unlock does not survive: block 1 is locked again, although the data programmed into it
    // stays.
    EXPECT_EQ(rig.flash.blockLockState(1), 1u);
    EXPECT_EQ(rig.read32(B1), 0xCAFEF00Du);
}

TEST(Flash, DebugWriteGoesStraightToStorageAndDebugReadRunsTheStateMachine)
{
    Rig rig;
    // The last argument marks a debug access. The edit state stays at read array, so the data was
    // not taken for a command.
    EXPECT_TRUE(rig.bench->write(B1 + 8, 3, 0x1122334455667788ull, false, true));
    EXPECT_EQ(rig.flash.editState(), Flash::kReadArray);
    EXPECT_EQ(rig.bench->read(B1 + 8, 3).value, 0x1122334455667788ull);
    rig.bench->write32(B1, 0x90);
    // Unlike a debug write, a debug read follows the current mode: it returns the identifier word
    // and not the stored data.
    EXPECT_EQ(rig.bench->read(B1, 2, false, true).value, 0x00890089u);
}

TEST(Flash, RamContentsMemorySpaceWrapsAtTheSize)
{
    Options options;
    options.size = kBlock;
    Rig rig(options);
    // registerDebug() comes before the debug object is asked for, and releaseDebug() closes the
    // pair at the end of the test.
    rig.flash.registerDebug();
    kl::VEXIBase* debug = rig.flash.debugObject();
    ASSERT_NE(debug, nullptr);
    ASSERT_EQ(debug->memorySpaces().size(), 1u);
    EXPECT_EQ(debug->memorySpaces()[0].name, "ram_contents");

    eslapi::VEXIAddrComplete_t address{};
    address.location.spaceId = 0;
    // Four bytes from here fall on 0x3FFFE and 0x3FFFF, then on 0 and 1.
    address.location.addr = kBlock - 2;
    const uint8_t bytes[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    uint32_t done = 0;
    // Byte units only.
    EXPECT_EQ(debug->VEXIMemWrite(address, 1, 4, bytes, &done, 0), eslapi::VEXI_STATUS_ArgNotSupported);
    // Four units of one byte each. The refused call before it asked for the same four bytes as a
    // single unit.
    ASSERT_EQ(debug->VEXIMemWrite(address, 4, 1, bytes, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 4u);
    // Little-endian: 0xA1 lies at the lower address and so in the low byte. The other two bytes
    // turn up at offset 0.
    EXPECT_EQ(rig.bench->read(kBlock - 2, 1).value, 0xB2A1u);
    EXPECT_EQ(rig.bench->read(0, 1).value, 0xD4C3u);
    uint8_t back[4] = {};
    address.location.addr = 2 * kBlock - 2; // modulo the size
    ASSERT_EQ(debug->VEXIMemRead(address, 4, 1, back, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
    rig.flash.releaseDebug();
}

} // namespace

namespace {

TEST(Flash, FactoryRecordsAndChildrenSizedLikeTheFlash)
{
    kl::ComponentFactory* factory = IoT_Halvane_48_NMS::IntelStrataFlashJ3_GetFactory();
    const kl::ComponentInfoRecord* record = factory->findComponentInfo("");
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->targetInfo->targetName, "IntelStrataFlashJ3");
    EXPECT_EQ(record->parameterCount, 6u);
    factory->release();

    kl::Params params;
    // The size is given in hexadecimal here and in decimal by Rig::paramsOf; the parameter accepts
    // both.
    params["size"] = "0xC0000";
    Flash flash("top.board:flash0", nullptr, params);
    // The order counts as well: the two bus slaves come first, and DebugAccessAtBlockEdges takes
    // child 0 for its storage.
    ASSERT_EQ(flash.childCount(), 3u);
    for (uint32_t i = 0; i < 2; ++i) {
        auto* slave = dynamic_cast<pv::BusSlave*>(flash.children()[i]);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->size(), 0xC0000u);
    }
    EXPECT_NE(flash.children()[2], nullptr);
}

} // namespace

namespace {

// `size` written at run time is only stored; the next reset latches it (within the slaves' window).
TEST(Flash, ResetReportsAndLatchesTheSizeAgain)
{
    Options options;
    options.diagnostics = 1;
    Rig rig(options);
    EXPECT_EQ(rig.flash.latchedSize(), 0x200000u);
    const uint64_t smaller = 0x80000;
    // The value is handed over by address. Only the stored parameter changes; the flash works with
    // the old size until a reset.
    ASSERT_EQ(rig.flash.parameter_write_func(gen::param::size.id, &smaller), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(rig.flash.latchedSize(), 0x200000u);
    rig.driver.port.reset(0);
    EXPECT_EQ(rig.flash.latchedSize(), smaller);
    EXPECT_EQ(rig.flash.blockCount(), 2u);
    EXPECT_EQ(rig.driver.count("board.flash0: reset\n"), 1u);
    rig.bench->write32(0, 0x98);
    // Two blocks are left, so the field holds 2 - 1 = 1 for each chip: the query table is rebuilt
    // for the new size too.
    EXPECT_EQ(rig.read32(0x2D * 4), 0x00010001u);
}

} // namespace

namespace {

TEST(Flash, SizeCheckTable)
{
    struct Row {
        uint64_t size;
        const char* fatal; // null: none
    };
    // 0x60000 is one and a half blocks, and 0x40001 is a single byte too many; the whole multiples
    // beside them must pass without a fatal message.
    const Row rows[] = {
        {0x40000, nullptr},
        {0x60000, "board.flash0: size of flash device (0x60000 bytes) must be a whole number of 0x40000-byte blocks\n"},
        {0x80000, nullptr},
        {0x40001, "board.flash0: size of flash device (0x40001 bytes) must be a whole number of 0x40000-byte blocks\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        Options options;
        options.size = row.size;
        Rig rig(options);
        size_t fatals = 0;
        for (const auto& [level, text] : rig.driver.seen) {
            if (level != -2)
                continue;
            ++fatals;
            // For a row without a fatal text any such message differs from the empty string, so
            // the failure output shows what was reported, in addition to the count check below.
            EXPECT_EQ(text, row.fatal != nullptr ? row.fatal : "");
        }
        EXPECT_EQ(fatals, row.fatal != nullptr ? 1u : 0u);
    }
}

TEST(Flash, InitMessageFromDiagnosticsThreeUp)
{
    // Covers the values on both sides of 3 and shows that the message does not vanish again at 4.
    for (uint32_t diagnostics = 0; diagnostics <= 4; ++diagnostics) {
        Options options;
        options.diagnostics = diagnostics;
        Rig rig(options);
        EXPECT_EQ(rig.driver.count("board.flash0: init\n"), diagnostics >= 3 ? 1u : 0u) << diagnostics;
    }
}

// The mapper's question asked directly.
class Request : public pv::RemapRequest {
public:
    // The base class receives the address of attributes_ before that member is constructed, so its
    // constructor may keep the pointer but must not read through it.
    explicit Request(bool isRead) : pv::RemapRequest(0, &attributes_, 0, false, isRead) {}
    // The test wants only the port decision; no transaction stands behind the request, so there is
    // nothing to deliver or end.
    const pv::DeliveredTransaction* deliverTransaction() override { return nullptr; }
    void terminateTransaction(pv::Tx_Result) override {}

private:
    pv::TransactionAttributes attributes_;
};

TEST(Flash, RemapSendsReadsToPortOneOnlyInStatusModesWithReadStatusLogic)
{
    struct Row {
        const char* what;
        std::vector<uint32_t> commands; // written to block 1 after init
        // The expected answer for reads with read-status logic on. Without that logic the answer
        // is port 0 in all rows.
        bool statusMode;
    };
    // A buffered program also answers reads with status, yet stays on port 0. A lock command
    // changes port only with its second write: 0x60 alone does not, 0x60 followed by 0x01 does.
    const Row rows[] = {
        {"read array after init", {}, false},
        {"read status", {0x70}, true},
        {"identifier", {0x90}, true},
        {"query", {0x98}, true},
        {"program verify after a word program", {0x40, 0x12345678}, true},
        {"buffered program reports status", {0xE8}, false},
        {"erase setup", {0x20}, false},
        {"clear status", {0x50}, false},
        {"back to read array", {0x70, 0xFF}, false},
        {"lock setup", {0x60}, false},
        {"lock confirmed reads status", {0x60, 0x01}, true},
    };
    for (bool logic : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (logic ? " with read-status logic" : " without"));
            // A new flash for each row and setting, as the commands leave a mode behind that would
            // colour the next row.
            Rig rig(with(logic));
            for (uint32_t command : row.commands)
                ASSERT_TRUE(rig.bench->write32(B1, command));
            Request read(true);
            Request write(false);
            EXPECT_EQ(rig.flash.remap(read), logic && row.statusMode ? 1u : 0u);
            // Writes go to port 0 whatever the mode, so a command such as 0xFF can still reach the
            // state machine and leave it.
            EXPECT_EQ(rig.flash.remap(write), 0u);
            // Each answer is remembered by the flash's group, so a mode change revokes it.
            ASSERT_EQ(read.decisionGroups.size(), 1u);
            EXPECT_EQ(read.decisionGroups[0].group, &rig.flash.remapDecisionGroup());
            EXPECT_EQ(write.decisionGroups.size(), 1u);
        }
    }
}

TEST(Flash, DebugAccessAtBlockEdges)
{
    Options options;
    // Two blocks, so the test has both an edge between blocks and the end of the device.
    options.size = 2 * kBlock;
    Rig rig(options);
    // Bus debug writes of the last bytes of block 0 and the first of block 1 go to storage.
    EXPECT_TRUE(rig.bench->write(kBlock - 8, 3, 0x0807060504030201ull, false, true));
    EXPECT_TRUE(rig.bench->write(kBlock, 3, 0x100F0E0D0C0B0A09ull, false, true));
    EXPECT_TRUE(rig.bench->write(2 * kBlock - 4, 2, 0xAABBCCDD, false, true));
    // The upper half of the eight bytes written at kBlock - 8, whose lowest byte went to the
    // lowest address.
    EXPECT_EQ(rig.bench->read(kBlock - 4, 2).value, 0x08070605u);
    EXPECT_EQ(rig.bench->read(kBlock, 2).value, 0x0C0B0A09u);
    EXPECT_EQ(rig.bench->read(2 * kBlock - 4, 2).value, 0xAABBCCDDu);
    // Narrow debug writes store their own bytes.
    EXPECT_TRUE(rig.bench->write(kBlock - 1, 0, 0x5A, false, true));
    EXPECT_TRUE(rig.bench->write(kBlock + 2, 1, 0xC3D4, false, true));
    // Only the top byte changes, from 0x08 to 0x5A; the three neighbours keep their values.
    EXPECT_EQ(rig.bench->read(kBlock - 4, 2).value, 0x5A070605u);
    EXPECT_EQ(rig.bench->read(kBlock, 2).value, 0xC3D40A09u);

    // A debug write may not run past the contiguous storage behind its address.
    uint64_t limit = 0;
    auto* mbs = dynamic_cast<pv::BusSlave*>(rig.flash.children()[0]);
    ASSERT_NE(mbs, nullptr);
    // On return `limit` holds the offset at which the contiguous storage behind offset 0 ends.
    ASSERT_NE(mbs->getWriteStorage(0, &limit), nullptr);
    const uint64_t storageEnd = limit;
    // That storage ends inside block 0, so the limit tested next is one of storage and not of the
    // erase block.
    ASSERT_LT(storageEnd, kBlock);
    EXPECT_FALSE(rig.bench->write(storageEnd - 1, 1, 0xFFFF, false, true));
    EXPECT_TRUE(rig.bench->write(storageEnd - 8, 3, 0x1122334455667788ull, false, true));
    // The accepted write ended exactly at the limit: its last byte lies at storageEnd - 1, and
    // this is its upper half.
    EXPECT_EQ(rig.bench->read(storageEnd - 4, 2).value, 0x11223344u);
    EXPECT_EQ(rig.bench->read(storageEnd, 2).value, 0xE7FF0010u) << "nothing written past it";

    // The memory view reads across the edge as storage, even while block 1 answers status.
    rig.flash.registerDebug();
    kl::VEXIBase& debug = *rig.flash.debugObject();
    ASSERT_TRUE(rig.bench->write32(B1, 0x70));
    eslapi::VEXIAddrComplete_t address{};
    address.location.spaceId = 0;
    address.location.addr = kBlock - 2;
    uint8_t across[4] = {};
    uint32_t done = 0;
    ASSERT_EQ(debug.VEXIMemRead(address, 4, 1, across, &done, 0), eslapi::VEXI_STATUS_OK);
    // 0x07 and 0x5A end block 0, 0x09 and 0x0A begin block 1. Had the view followed the mode of
    // block 1, the last two would come from the status word 0x00800080.
    EXPECT_EQ(std::vector<uint8_t>(across, across + 4), (std::vector<uint8_t>{0x07, 0x5A, 0x09, 0x0A}));
    // The last bytes of the device and the first, as one run through the wrap.
    address.location.addr = 2 * kBlock - 2;
    const uint8_t wrapped[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(debug.VEXIMemWrite(address, 4, 1, wrapped, &done, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(rig.flash.editState(), 0x70u) << "the command logic is bypassed";
    // The view left block 1 in status mode, so the bus reads below need the array restored first.
    ASSERT_TRUE(rig.bench->write32(B1, 0xFF));
    // The low half is still the 0xCCDD of the earlier debug write; the bytes 0x11 and 0x22
    // replaced the upper half, and 0x33 and 0x44 went to offset 0.
    EXPECT_EQ(rig.bench->read(2 * kBlock - 4, 2).value, 0x2211CCDDu);
    EXPECT_EQ(rig.bench->read(0, 2).value, 0xE7FF4433u);
    // The block's top address in the view is the flash's size, wrapped.
    address.location.addr = 0xFFFFFFFF;
    uint8_t last = 0;
    ASSERT_EQ(debug.VEXIMemRead(address, 1, 1, &last, &done, 0), eslapi::VEXI_STATUS_OK);
    // 0xFFFFFFFF modulo 0x80000 is 0x7FFFF, the last byte of the device, where the wrapped write
    // put 0x22.
    EXPECT_EQ(last, 0x22u);
    rig.flash.releaseDebug();
}

// An image file on each side of a transfer, moved in chunks of at most `chunk` bytes.
class FileLoader : public FlashLoader {
public:
    // `limit` caps the bytes accepted over the loader's whole life and so imitates a disk that
    // fills up; by default there is no cap.
    FileLoader(const std::string& path, const char* mode, uint64_t chunk, uint64_t limit = UINT64_MAX)
        : file_(std::fopen(path.c_str(), mode)), chunk_(chunk), limit_(limit)
    {
    }
    ~FileLoader() override
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    uint64_t readImageData(uint8_t* buffer, uint64_t n) override
    {
        uint64_t total = 0;
        // Small reads are repeated until the request is met, so the caller sees fewer than `n`
        // bytes only when the file has ended or failed.
        while (total < n) {
            const size_t got = std::fread(buffer + total, 1, static_cast<size_t>(std::min(n - total, chunk_)), file_);
            total += got;
            // Without this exit a file shorter than the request would keep the loop going forever.
            if (got == 0)
                break;
        }
        return total;
    }
    uint64_t writeImageData(const uint8_t* buffer, uint64_t n) override
    {
        // Cannot wrap below zero: a write never takes more than the room left, so written_ stays
        // at or below limit_.
        const uint64_t room = limit_ - written_;
        const uint64_t take = std::min(n, room);
        const size_t put = std::fwrite(buffer, 1, static_cast<size_t>(take), file_);
        written_ += put;
        // The count really written, which the flash uses to notice a short write and stop.
        return put;
    }

private:
    std::FILE* file_;
    // Applies to reads; a write goes out in a single call.
    uint64_t chunk_;
    uint64_t limit_;
    uint64_t written_ = 0;
};

int run(const std::string& command)
{
    const int status = std::system(command.c_str());
    // Turns the wait status into the command's exit code. A shell ended by a signal gives -1 and
    // so cannot pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Flash, LoadAndSaveThroughALoaderCheckedWithCmp)
{
    const std::string dir = ::testing::TempDir();
    const std::string image = dir + "flash_rows_image.bin";
    const std::string saved = dir + "flash_rows_saved.bin";
    const std::string head = dir + "flash_rows_head.bin";
    // Ends in the middle of block 1 and on no 8-byte boundary, so the load crosses a block edge
    // and finishes with an odd remainder. The fill is then read from 0x41238, the next multiple of
    // 8 after that remainder, where the pattern starts with its first byte.
    const uint64_t imageSize = kBlock + 0x1234;
    {
        std::FILE* file = std::fopen(image.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        uint32_t state = 12345;
        for (uint64_t i = 0; i < imageSize; ++i) {
            // A fixed start value makes the image the same in each run; the top byte of the state
            // is its most varied part.
            state = state * 1103515245u + 12345u;
            std::fputc(static_cast<int>(state >> 24), file);
        }
        std::fclose(file);
    }

    Options options;
    options.size = 2 * kBlock;
    Rig rig(options);
    {
        // The inner scopes close each file before the next step, so that cmp and wc see buffered
        // data already written out.
        FileLoader loader(image, "rb", 0x1000);
        EXPECT_EQ(rig.flash.loadFlashFile(&loader), imageSize);
    }
    // Past the image the flash keeps its fill.
    EXPECT_EQ(rig.bench->read((imageSize + 8) & ~uint64_t(7), 3).value, 0xE800E800E7FF0010ull);
    {
        FileLoader loader(saved, "wb", 0x1000);
        // A save covers the whole device and not just the part that was loaded.
        EXPECT_EQ(rig.flash.saveFlashFile(&loader), 2 * kBlock);
    }
    // The comparison is cut at the image's length, because the saved file goes on with the flash's
    // fill.
    EXPECT_EQ(run("cmp -s -n " + std::to_string(imageSize) + " '" + image + "' '" + saved + "'"), 0);
    EXPECT_EQ(run("test $(wc -c < '" + saved + "') -eq " + std::to_string(2 * kBlock)), 0);

    // A short write ends the save: the count is what the image took.
    {
        // The limit of 0x300 bytes, or 768, lets the image accept only the start of the device.
        FileLoader loader(head, "wb", 0x1000, 0x300);
        EXPECT_EQ(rig.flash.saveFlashFile(&loader), 0x300u);
    }
    EXPECT_EQ(run("cmp -s -n 768 '" + image + "' '" + head + "'"), 0);
    EXPECT_EQ(run("test $(wc -c < '" + head + "') -eq 768"), 0);
    // A null loader is accepted and counts as nothing loaded.
    EXPECT_EQ(rig.flash.loadFlashFile(nullptr), 0u);
    // An empty image loads nothing and leaves the storage as it was.
    {
        // Opening with "wb" cuts the file left by the short save to length zero.
        std::FILE* file = std::fopen(head.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        const uint64_t before = rig.bench->read(0, 3).value;
        FileLoader loader(head, "rb", 0x1000);
        EXPECT_EQ(rig.flash.loadFlashFile(&loader), 0u);
        EXPECT_EQ(rig.bench->read(0, 3).value, before);
    }
    std::remove(image.c_str());
    std::remove(saved.c_str());
    std::remove(head.c_str());
}

} // namespace
