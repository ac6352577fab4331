// The card interface on the device bench: a bus master on `pvbus`, both interrupt outputs recorded and
// a real card over an image file on `mmc_m`.
#include "tests/devices/MciBench.h"

#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mcibench;

TEST(Mci, BusAccessesFollowTheWidthAndAlignmentRules)
{
    Bench bench;
    devbench::BusBench& bus = *bench.rig->bus;
    // The mask register keeps 22 bits, so 0x12345678 reads back as 0x00345678, the value the rows
    // expect after refused writes.
    bench.write(MCI::MCIMask0, 0x12345678);
    struct Row {
        const char* what;
        bool write;
        uint64_t offset;
        int32_t width;
        uint64_t value;
        bool ok;
        uint64_t read;
    };
    // The width is the base-two logarithm of the byte count: 0 is 8 bits, 2 is 32 bits, 3 is 64
    // bits. Writes must be aligned 32-bit ones, while reads may also be narrower and then return
    // their lane: offset 2 of 0x00345678 gives 0x0034 and offset 1 gives 0x56.
    const Row rows[] = {
        {"8-bit write", true, MCI::MCIMask0, 0, 0xFF, false, 0x00345678},
        {"16-bit write", true, MCI::MCIMask0, 1, 0xFFFF, false, 0x00345678},
        {"misaligned write", true, MCI::MCIMask0 + 2, 2, 0, false, 0x00345678},
        {"64-bit read", false, MCI::MCIMask0, 3, 0, false, 0},
        {"misaligned 32-bit read", false, MCI::MCIMask0 + 2, 2, 0, false, 0},
        {"16-bit read of the high half", false, MCI::MCIMask0 + 2, 1, 0, true, 0x0034},
        {"8-bit read of lane 1", false, MCI::MCIMask0 + 1, 0, 0, true, 0x56},
        {"MCIClear reads 0", false, MCI::MCIClear, 2, 0, true, 0},
        {"MCISelect reads 0", false, MCI::MCISelect, 2, 0, true, 0},
        {"0x084 is no FIFO", false, 0x084, 2, 0, true, 0},
        {"0x100 reads 0", false, 0x100, 2, 0, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.write) {
            // Reading the register after each refused write shows that it changed nothing, not
            // even the bytes it addressed.
            EXPECT_EQ(bus.write(row.offset, row.width, row.value), row.ok);
            EXPECT_EQ(bench.read(MCI::MCIMask0), row.read);
        } else {
            const devbench::Outcome outcome = bus.read(row.offset, row.width);
            EXPECT_EQ(outcome.ok, row.ok);
            if (row.ok) {
                EXPECT_EQ(outcome.value, row.read);
            }
        }
    }
    struct Stored {
        uint32_t offset;
        uint32_t written;
        uint32_t read;
    };
    // Registers drop the bits they do not implement: the data length keeps 16 bits, so 0x12345
    // becomes 0x2345. Writing bit 1 of the power register also reads back bit 0, so 0x02 becomes
    // 0x03, and 0x142 becomes 0x43 with bit 8 lost.
    for (const Stored& row : {Stored{MCI::MCIPower, 0x02, 0x03}, Stored{MCI::MCIPower, 0x01, 0x01},
                              Stored{MCI::MCIPower, 0x142, 0x43}, Stored{MCI::MCIClock, 0xFFF00, 0xF00},
                              Stored{MCI::MCIDataLength, 0x12345, 0x2345}, Stored{MCI::MCIMask1, 0xFFFFFFFF, 0x3FFFFF},
                              Stored{MCI::MCIStatus, 0xFFFFFFFF, 0}, Stored{MCI::MCIRespCmd, 5, 0}}) {
        bench.write(row.offset, row.written);
        EXPECT_EQ(bench.read(row.offset), row.read) << std::hex << row.offset;
    }
    bench.write(MCI::MCIMask1, 0);
    // The identification bytes, one per word.
    const uint32_t ids[] = {0x05, 0x32, 0x18, 0x00, 0x0D, 0xF0, 0x05, 0xB1};
    // The second group of four follows the first without a gap, so one stride of 4 covers both.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(bench.read(MCI::MCIPeriphID0 + 4 * i), ids[i]) << i;
}

TEST(Mci, CommandsStoreTheResponseTheCardGives)
{
    Bench bench;
    struct Row {
        const char* what;
        uint32_t command;
        uint32_t argument;
        uint32_t status;
        uint32_t respCmd;
        std::vector<uint32_t> responses;
    };
    const std::vector<uint32_t> cid{0x02000054, 0x41566d6d, 0x6301ca4d, 0x00011b00};
    // The rows run in order on one bench and build on each other. A long response fills four words
    // and a short one replaces the first alone, so words 1 to 3 of `cid` stay to the end. A
    // command that fails leaves the responses and the response index of the last good one. The
    // status shows just the newest outcome: bit 6 for a stored response, bit 7 for sent without
    // one, bit 2 for no response of the requested kind.
    const Row rows[] = {
        // Enable clear: stored, nothing sent, the status stays.
        {"bit 10 clear", 3 | kShort, 0x12340000, 0, 0, {0, 0, 0, 0}},
        {"long without response", 2 | kNoResponseLong | kEnable, 0, bits({7}), 0, {0, 0, 0, 0}},
        {"long", 2 | kLong | kEnable, 0, bits({6}), 2, cid},
        {"short", 3 | kShort | kEnable, 0x12340000, bits({6}), 3, {0x12340000, cid[1], cid[2], cid[3]}},
        {"short refused", 5 | kShort | kEnable, 0, bits({2}), 3, {0x12340000, cid[1], cid[2], cid[3]}},
        {"long answered short", 55 | kLong | kEnable, 0, bits({2}), 3, {0x12340000, cid[1], cid[2], cid[3]}},
        // The card's status carries the ILLEGAL_COMMAND of command 5 once.
        {"status", 13 | kShort | kEnable, 0x12340000, bits({6}), 13, {0x00400700, cid[1], cid[2], cid[3]}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bench.write(MCI::MCIArgument, row.argument);
        bench.write(MCI::MCICommand, row.command);
        // The enable bit is stored with the rest and still reads back after the command was sent.
        EXPECT_EQ(bench.read(MCI::MCICommand), row.command & 0x7FF);
        EXPECT_EQ(bench.read(MCI::MCIStatus), row.status);
        EXPECT_EQ(bench.read(MCI::MCIRespCmd), row.respCmd);
        std::vector<uint32_t> responses;
        for (uint32_t i = 0; i < 4; ++i)
            responses.push_back(bench.read(MCI::MCIResponse0 + 4 * i));
        EXPECT_EQ(responses, row.responses);
    }
    // Both masks are still 0, so the status changes above must not reach the output.
    EXPECT_TRUE(bench.outputs[0].states.empty());
}

TEST(Mci, A512ByteReadMovesTheImageWordByWord)
{
    Bench bench;
    bench.select();
    bench.write(MCI::MCIDataLength, 512);
    bench.write(MCI::MCIDataCtrl, 3);
    // The interface is enabled for reading but has no block yet: bit 13 says the receive is
    // active, bit 19 that there is nothing to read.
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({13, 19}));
    EXPECT_EQ(bench.read(MCI::MCIFifoCnt), 127u);
    // The second read shows that reading this register does not change it.
    EXPECT_EQ(bench.read(MCI::MCIFifoCnt), 127u);
    EXPECT_EQ(bench.read(MCI::MCIFIFO), MCI::kEmptyFifo) << "no block before the card hands one over";
    bench.command(17, 0x400, kShort);
    // The 128 words of the block are available at once. That is above both FIFO thresholds, so
    // bits 15 and 17 are set beside bit 21.
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 13, 15, 17, 21}));
    EXPECT_EQ(bench.card->state(), MMC::DATA);
    for (uint32_t word = 0; word < 128; ++word) {
        ASSERT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x400 + 4 * word)) << word;
        // This runs after word 126 has been taken, so 127 words are gone. One word is below both
        // thresholds, and bits 15 and 17 have dropped while bit 21 stays.
        if (word == 126) {
            EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 13, 21})) << "one word left";
            EXPECT_EQ(bench.card->state(), MMC::DATA) << "no Rx_rdy before the last word";
        }
    }
    // Taking the last word ends the transfer: the active and available bits go, bits 8 and 10
    // come, and the buffer goes back to the card.
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 8, 10}));
    EXPECT_EQ(bench.card->state(), MMC::TRANSFER) << "one Rx_rdy ended the single-block read";
    EXPECT_EQ(bench.read(MCI::MCIDataCnt), 0u);
    EXPECT_EQ(bench.read(MCI::MCIFIFO), MCI::kEmptyFifo);
    // Clearing acts on the bits written as 1, so the response flag of the command survives.
    bench.write(MCI::MCIClear, bits({8, 10}));
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6}));
}

TEST(Mci, NarrowReadsTakeTheirLaneOfAWholeRegisterRead)
{
    Bench bench;
    bench.select();
    bench.startRead(0x200);
    devbench::BusBench& bus = *bench.rig->bus;
    const devbench::Outcome high = bus.read(MCI::MCIStatus + 2, 1);
    ASSERT_TRUE(high.ok);
    // Bits 17 and 21 land on 1 and 5, giving 0x22. Bits 13 and 15 are shifted out, and so would be
    // the response flag in bit 6, which the expression leaves out.
    EXPECT_EQ(high.value, bits({13, 15, 17, 21}) >> 16);
    // Lane 1 of the first word; the word is consumed whole.
    const devbench::Outcome lane = bus.read(MCI::MCIFIFO + 1, 0);
    ASSERT_TRUE(lane.ok);
    EXPECT_EQ(lane.value, (bench.imageWord(0x200) >> 8) & 0xFF);
    // The 8-bit read used up the first word, so this one returns the second. The counter fell by 4
    // for each of the two reads, whatever their width.
    EXPECT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x204));
    EXPECT_EQ(bench.read(MCI::MCIDataCnt), 512u - 8);
}

TEST(Mci, MultipleBlocksArriveAsTheFifoEmptiesUntilCommandTwelve)
{
    Bench bench;
    bench.select();
    // Command 23 sets the number of blocks, so the card returns to TRANSFER by itself after the
    // third one and needs no command 12.
    bench.command(23, 3, kShort);
    bench.write(MCI::MCIDataLength, 3 * 512);
    bench.write(MCI::MCIDataCtrl, 3);
    bench.command(18, 0, kShort);
    // The loop crosses block borders without waiting: taking the last word of a block gives it
    // back, and the card hands over the next one at once.
    for (uint32_t word = 0; word < 3 * 128; ++word)
        ASSERT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(4 * word)) << word;
    EXPECT_EQ(bench.card->state(), MMC::TRANSFER);
    EXPECT_NE(bench.read(MCI::MCIStatus) & bits({8}), 0u);

    // Stopped by command 12 in the middle of a block: the buffer is dropped, not given back.
    bench.write(MCI::MCIDataCtrl, 3);
    bench.command(18, 0, kShort);
    bench.read(MCI::MCIFIFO);
    bench.command(12, 0, kShort);
    // Bit 6 without bit 2 shows that command 12 was answered even though a block was half read.
    EXPECT_EQ(bench.read(MCI::MCIStatus) & bits({2, 6}), bits({6}));
    EXPECT_EQ(bench.card->state(), MMC::TRANSFER);
    EXPECT_EQ(bench.read(MCI::MCIFIFO), MCI::kEmptyFifo);
}

TEST(Mci, DataCountWrapsAndAnEnableForgetsAnEarlierBuffer)
{
    Bench bench;
    bench.select();
    // The length is 6 bytes but two words take 8, so the 16-bit counter goes from 6 to 2 and then
    // to 0xFFFE. It passes zero without stopping there, and bit 8 is not set.
    bench.startRead(0, 6);
    bench.read(MCI::MCIFIFO);
    bench.read(MCI::MCIFIFO);
    EXPECT_EQ(bench.read(MCI::MCIDataCnt), 0xFFFEu);
    EXPECT_EQ(bench.read(MCI::MCIStatus) & bits({8}), 0u);
    // The card handed over its block; enabling again forgets it.
    bench.write(MCI::MCIDataCtrl, 3);
    EXPECT_EQ(bench.read(MCI::MCIFIFO), MCI::kEmptyFifo);
    // A new read command forgets a held buffer without giving it back, and the new block arrives.
    bench.command(17, 0x200, kShort);
    bench.read(MCI::MCIFIFO);
    bench.command(17, 0x600, kShort);
    // The first word of the new block, not the second word of the one at 0x200, so the read
    // position was reset as well.
    EXPECT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x600));
}

TEST(Mci, WritesFillTheCardBlockInPlace)
{
    Bench bench;
    bench.select();
    std::string expected = contents(bench.image);
    bench.write(MCI::MCIDataLength, 512);
    bench.write(MCI::MCIDataCtrl, 1);
    bench.command(24, 0x800, kShort);
    // These are the transmit flags, each one bit below the receive flag seen after a read command:
    // 12 for 13, 14 for 15, 16 for 17 and 20 for 21.
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 12, 14, 16, 20}));
    for (uint32_t word = 0; word < 128; ++word) {
        // The low byte goes to the lowest address: the first word, 0xA0B0C000, is stored as 00 C0
        // B0 A0. Comparing the whole image afterwards also shows that nothing outside the block
        // changed.
        bench.write(MCI::MCIFIFO, 0xA0B0C000 + word);
        for (int i = 0; i < 4; ++i)
            expected[0x800 + 4 * word + i] = static_cast<char>((0xA0B0C000 + word) >> (8 * i));
    }
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 8, 10}));
    EXPECT_EQ(bench.card->state(), MMC::TRANSFER);
    EXPECT_EQ(contents(bench.image), expected);
    // Without a buffer the FIFO takes nothing.
    bench.write(MCI::MCIFIFO, 0);
    EXPECT_EQ(contents(bench.image), expected);
}

TEST(Mci, InterruptOutputsChangeOnlyWithTheirMaskedStatus)
{
    Bench bench;
    EXPECT_TRUE(bench.outputs[0].states.empty());
    EXPECT_TRUE(bench.outputs[1].states.empty());
    // The answered command sets status bit 6, but with the mask at 0 the output stays silent.
    bench.command(55, 0, kShort);
    EXPECT_TRUE(bench.outputs[0].states.empty());
    // Opening the mask on a flag that is already set raises output 0 at once. Bit 7 is not set
    // yet, so the second mask raises nothing.
    bench.write(MCI::MCIMask0, bits({6}));
    bench.write(MCI::MCIMask1, bits({7}));
    EXPECT_EQ(bench.outputs[0].states, std::vector<int32_t>{kl::Signal::Set});
    EXPECT_TRUE(bench.outputs[1].states.empty());
    bench.write(MCI::MCIMask0, bits({6}));
    EXPECT_EQ(bench.outputs[0].states.size(), 1u) << "the same mask again sends nothing";
    bench.write(MCI::MCIClear, bits({6}));
    EXPECT_EQ(bench.outputs[0].states, (std::vector<int32_t>{kl::Signal::Set, kl::Signal::Clear}));
    // Command 0 without a response sets bit 7, which the second mask lets through. Output 0
    // listens to bit 6 alone and does not move.
    bench.command(0, 0, 0);
    EXPECT_EQ(bench.outputs[1].states, std::vector<int32_t>{kl::Signal::Set});
    // Reset clears the status and the masks without driving the outputs, so the last recorded
    // state stays Set although nothing is pending.
    bench.rig->reset();
    EXPECT_EQ(bench.outputs[1].states, std::vector<int32_t>{kl::Signal::Set}) << "reset sends nothing";
    EXPECT_EQ(bench.read(MCI::MCIStatus), 0u);
}

TEST(Mci, TheDebuggerSeesWhatTheBusSees)
{
    Bench bench;
    const std::vector<std::string> names = bench.rig->debugRegisterNames();
    const std::vector<std::string> expected{
        "MCIPower",     "MCIClock",     "MCIArgument",  "MCICommand",   "MCIRespCmd",    "MCIResponse0",
        "MCIResponse1", "MCIResponse2", "MCIResponse3", "MCIDataTimer", "MCIDataLength", "MCIDataCtrl",
        "MCIDataCnt",   "MCIStatus",    "MCIClear",     "MCIMask0",     "MCIMask1",      "MCISelect",
        "MCIFifoCnt",   "MCIFIFO",      "MCIPeriphID0", "MCIPeriphID1", "MCIPeriphID2",  "MCIPeriphID3",
        "MCITeslID0",   "MCITeslID1",   "MCITeslID2",   "MCITeslID3",   "ETFR"};
    // The comparison covers the order of the registers as well as their names.
    EXPECT_EQ(names, expected);
    bench.select();
    bench.startRead(0x200);
    uint32_t value = 0;
    // By default a debugger read has the same side effects as a bus read, which the next bus read
    // shows by returning the second word.
    ASSERT_TRUE(bench.rig->debugRead("MCIFIFO", value));
    EXPECT_EQ(value, bench.imageWord(0x200));
    EXPECT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x204)) << "the debugger's read consumed a word";
    ASSERT_TRUE(bench.rig->debugRead("MCIClear", value));
    EXPECT_EQ(value, 0u);
    // A debugger write goes through the same masking, keeping 22 bits, and updates the output: the
    // read command left flags set, so opening the mask raises it.
    ASSERT_TRUE(bench.rig->debugWrite("MCIMask0", 0xFFFFFFFF));
    EXPECT_EQ(bench.read(MCI::MCIMask0), 0x3FFFFFu);
    EXPECT_EQ(bench.outputs[0].states, std::vector<int32_t>{kl::Signal::Set});
}

// During a read a debugger writes every register whose read has an effect and every register software
// can only read: each write reports success, and software then sees the transfer as it was.
TEST(Mci, DebuggerWritesDuringAReadLoseNoWordAndChangeNoReadOnlyRegister)
{
    Bench bench;
    bench.select();
    bench.startRead(0x200);
    // One word is taken first so that the transfer is under way, and a write that restarted it
    // would be noticed.
    ASSERT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x200));
    // MCIFIFO is left out because reading it would use up a word on each pass; the loop at the end
    // checks the FIFO instead.
    const uint32_t watched[] = {MCI::MCIStatus,    MCI::MCIDataCnt, MCI::MCIFifoCnt, MCI::MCIRespCmd, 0x014, 0x018,
                                0x01C,             0x020,           0xFE0,           0xFE4,           0xFE8, 0xFEC,
                                MCI::MCITeslID0,   0xFF4,           0xFF8,           0xFFC};
    const auto seen = [&] {
        std::vector<uint32_t> values;
        for (uint32_t offset : watched)
            values.push_back(bench.read(offset));
        return values;
    };
    const std::vector<uint32_t> before = seen();
    // The write itself has to report success although it changes nothing. The comparison after
    // each name tells which register was at fault.
    for (const char* name : {"MCIFIFO", "MCIFifoCnt", "MCIRespCmd", "MCIResponse0", "MCIResponse1", "MCIResponse2",
                             "MCIResponse3", "MCIDataCnt", "MCIStatus", "MCIPeriphID0", "MCIPeriphID1",
                             "MCIPeriphID2", "MCIPeriphID3", "MCITeslID0", "MCITeslID1", "MCITeslID2", "MCITeslID3"}) {
        EXPECT_TRUE(bench.rig->debugWrite(name, 0x5A)) << name;
        EXPECT_EQ(seen(), before) << name;
    }
    uint32_t peeked = 0;
    // The third argument turns side effects off. The loop that follows starts at word 1, so a word
    // lost to this read or to one of the writes would shift the comparison.
    ASSERT_TRUE(bench.rig->debugRead("MCIFIFO", peeked, false));
    EXPECT_EQ(peeked, bench.imageWord(0x204)) << "a read without side effects shows the next word";
    for (uint32_t word = 1; word < 128; ++word)
        ASSERT_EQ(bench.read(MCI::MCIFIFO), bench.imageWord(0x200 + 4 * word)) << word;
    EXPECT_EQ(bench.read(MCI::MCIDataCnt), 0u);
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 8, 10}));
    EXPECT_EQ(bench.card->state(), MMC::TRANSFER);
}

// A reset clears the registers, identification words included, before the child's reset, and gives them
// their reset values after it. The child's control port is led to a stand-in that looks at the registers.
TEST(Mci, TheChildIsResetBetweenTheClearAndTheResetValues)
{
    Bench bench;
    // Non-zero values, so that the zeros the child sees prove a clear.
    bench.write(MCI::MCIMask1, 0x155);
    bench.write(MCI::MCIArgument, 0x1234);
    struct Child {
        Bench* bench;
        kl::KLControlProtocol control;
        std::vector<uint32_t> seen;
        void reset(int)
        {
            // Called from inside the device's reset, so these bus reads catch the registers
            // halfway through it.
            for (uint32_t offset : {MCI::MCIMask1, MCI::MCIArgument, MCI::MCIPeriphID0, MCI::MCITeslID0})
                seen.push_back(bench->read(offset));
        }
    } child{&bench, {}, {}};
    // Bound before the port is connected, so the device cannot reach it without a handler.
    kl::bindMemberBehaviour<&Child::reset>(child.control.reset, &child);
    MCI& mci = *bench.rig->device;
    kl::Port* slaveControl = mci.busSlave("busslave")->findPort("$control");
    ASSERT_NE(slaveControl, nullptr);
    ASSERT_TRUE(mci.childControl(0).kl::Port::disconnect(slaveControl));
    ASSERT_TRUE(mci.childControl(0).connect(&child.control));
    bench.rig->reset();
    EXPECT_EQ(child.seen, (std::vector<uint32_t>{0, 0, 0, 0}));
    // The child saw 0 here; the identification values were put back after its reset. The mask's
    // reset value is 0, so that register stays clear.
    EXPECT_EQ(bench.read(MCI::MCIPeriphID0), 0x05u);
    EXPECT_EQ(bench.read(MCI::MCITeslID0), 0x0Du);
    EXPECT_EQ(bench.read(MCI::MCIMask1), 0u);
    // The wiring is restored before the test ends. `child` is destroyed before `bench`, so the
    // device must not keep a connection to it during teardown.
    EXPECT_TRUE(mci.childControl(0).kl::Port::disconnect(&child.control));
    EXPECT_TRUE(mci.childControl(0).connect(slaveControl));
}

TEST(Mci, WithoutACardACommandGetsThePortsDefaultAnswerAndTimesOut)
{
    testsupport::PeriodSchedulerContext context;
    devbench::GeneratedDeviceRig<MCI> rig(G::KX205_MCI_GetFactory(), kl::Params(), "pvbus", 0x1000, &context,
                                          "board.soc:msd_config");
    rig.init();
    rig.reset();
    // The capture of descriptor 2 starts just before the command, so the text holds what the
    // command itself caused.
    testsupport::OutputCapture err(2);
    EXPECT_TRUE(rig.bus->write32(MCI::MCICommand, 13 | kShort | kEnable));
    const std::string text = err.stop();
    // `rfind` from position 0 returns 0 when the text starts with this line; what follows it is
    // left open.
    EXPECT_EQ(text.rfind("*** Call to undefined behaviour:\n", 0), 0u) << text;
    EXPECT_EQ(rig.bus->read32(MCI::MCIStatus), bits({2}));
    EXPECT_EQ(rig.bus->read32(MCI::MCIRespCmd), 0u);
}

TEST(Mci, TheFifoDepthSetsTheThresholds)
{
    // The block holds 128 words. Bit 15 goes with half the depth and bit 17 with the full depth.
    // Depth 8 is passed on both counts; for 512 even the half, 256, is out of reach; for 200 the
    // half, 100, is reached and the full depth is not.
    for (const auto& [depth, status] : {std::pair<const char*, uint32_t>{"8", bits({6, 13, 15, 17, 21})},
                                        std::pair<const char*, uint32_t>{"512", bits({6, 13, 21})},
                                        std::pair<const char*, uint32_t>{"200", bits({6, 13, 15, 21})}}) {
        SCOPED_TRACE(depth);
        Bench bench(depth);
        bench.select();
        bench.startRead(0);
        EXPECT_EQ(bench.read(MCI::MCIStatus), status);
    }
}

TEST(Mci, ADepthWrittenByTheDebuggerCountsFromTheNextReset)
{
    Bench bench;
    const uint64_t depth = 512;
    // The new value reads back immediately, but the thresholds still come from the depth taken
    // over at the last reset, here the bench's default of 16.
    EXPECT_EQ(bench.rig->device->parameter_write_func(gen::param::kx205_fifo_depth.id, &depth), eslapi::VEXI_STATUS_OK);
    uint64_t readBack = 0;
    EXPECT_EQ(bench.rig->device->parameter_read_func(gen::param::kx205_fifo_depth.id, &readBack),
              eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(readBack, 512u);
    bench.select();
    bench.startRead(0);
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 13, 15, 17, 21})) << "the depth of the last reset";
    // Resetting the rig does not reset the card. Command 12 brings it out of the running transfer,
    // so it can take the next read without being selected again.
    bench.command(12, 0, kShort);
    bench.rig->reset();
    bench.write(MCI::MCIClear, 0x7FF);
    bench.startRead(0);
    EXPECT_EQ(bench.read(MCI::MCIStatus), bits({6, 13, 21}));
    // Written without a range check; the depth is signed.
    const uint64_t minusOne = 0xFFFFFFFF;
    // The low 32 bits are taken as a signed -1, and reading extends the sign to 64 bits, so all
    // bits come back set.
    EXPECT_EQ(bench.rig->device->parameter_write_func(gen::param::kx205_fifo_depth.id, &minusOne),
              eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(bench.rig->device->parameter_read_func(gen::param::kx205_fifo_depth.id, &readBack),
              eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(readBack, ~uint64_t{0});
}

// A card whose block buffers live on the heap and are freed the moment it stops holding them: at the
// commands that restart a transfer (and 12), and when it hands over another. An interface that touched
// a buffer it should have forgotten would read or write freed memory, which the sanitizer reports.
class HeapCard {
public:
    // The handlers are bound to this object's address, so it has to stay where it was built.
    HeapCard()
    {
        kl::bindMemberBehaviour<&HeapCard::cmd>(port.cmd, this);
        kl::bindMemberBehaviour<&HeapCard::Rx_rdy>(port.Rx_rdy, this);
        kl::bindMemberBehaviour<&HeapCard::Tx_done>(port.Tx_done, this);
    }
    mmc_resp_t cmd(mmc_cmd_t index, uint32_t, void* response)
    {
        // Freed before the response is returned, so the interface must let go of its pointer
        // without touching the memory.
        if (index == 0 || index == 12 || index == 17 || index == 18 || index == 24 || index == 25)
            buffer.reset();
        static_cast<uint32_t*>(response)[0] = 0x900;
        return MMC_RESP_SHORT;
    }
    // Hands over `words` words reading 0x1000, 0x1001, ...
    void handRead(uint32_t words)
    {
        // The new array exists before the assignment frees the old one, so the two addresses
        // differ, which the test relies on to see whether the card changed its buffer. `Rx` is
        // called after the old array is gone.
        buffer = std::make_unique<uint32_t[]>(words);
        for (uint32_t i = 0; i < words; ++i)
            buffer[i] = 0x1000 + i;
        port.Rx(reinterpret_cast<const uint8_t*>(buffer.get()), 4 * words);
    }
    void handWrite(uint32_t words)
    {
        // The words start at zero, so a value found in the buffer later came through the FIFO.
        buffer = std::make_unique<uint32_t[]>(words);
        port.Tx(reinterpret_cast<uint8_t*>(buffer.get()), 4 * words);
    }
    // Counts and nothing more: no next block follows, so a test decides when a buffer is handed
    // over.
    void Rx_rdy() { ++readsGivenBack; }
    void Tx_done() { ++writesGivenBack; }

    G::MMC_Protocol_1F port;
    std::unique_ptr<uint32_t[]> buffer;
    int readsGivenBack = 0;
    int writesGivenBack = 0;
};

// The interface with a `HeapCard` in place of the real card. Members are destroyed in reverse
// order, so the rig goes before the card and the context it uses.
struct HeapBench {
    HeapBench()
    {
        rig = std::make_unique<devbench::GeneratedDeviceRig<MCI>>(G::KX205_MCI_GetFactory(), kl::Params(), "pvbus",
                                                                  0x1000, &context, "board.soc:msd_config");
        EXPECT_TRUE(rig->device->findPort("mmc_m")->connect(&card.port));
        rig->init();
        rig->reset();
    }
    uint32_t read(uint32_t offset) { return rig->bus->read32(offset); }
    void write(uint32_t offset, uint32_t value) { EXPECT_TRUE(rig->bus->write32(offset, value)); }
    void command(uint32_t index) { write(MCI::MCICommand, index | kShort | kEnable); }

    testsupport::PeriodSchedulerContext context;
    HeapCard card;
    std::unique_ptr<devbench::GeneratedDeviceRig<MCI>> rig;
};

TEST(Mci, ABufferTheInterfaceWasToldToForgetIsNeverTouchedAgain)
{
    struct Row {
        const char* what;
        bool heldRead;
        std::function<void(HeapBench&)> action;
        // Afterwards: a read still waits for its block (bits 13 and 19).
        bool readWaits;
    };
    // Returns an action for one command number. The number is captured by value because the action
    // runs after this call has returned.
    const auto command = [](uint32_t index) { return [index](HeapBench& bench) { bench.command(index); }; };
    // Commands other than 12 leave an enabled read enabled, so it goes back to waiting for a
    // block; command 12 and a reset end it. In the write rows no read is enabled, so none waits,
    // except where data control starts one.
    const Row rows[] = {
        {"read, command 0", true, command(0), true},
        {"read, command 17", true, command(17), true},
        {"read, command 18", true, command(18), true},
        {"read, command 24", true, command(24), true},
        {"read, command 25", true, command(25), true},
        {"read, command 12", true, command(12), false},
        {"read, write buffer handed over", true, [](HeapBench& bench) { bench.card.handWrite(4); }, false},
        {"read, data control disables the read", true, [](HeapBench& bench) { bench.write(MCI::MCIDataCtrl, 2); },
         false},
        {"read, data control enables a read again", true, [](HeapBench& bench) { bench.write(MCI::MCIDataCtrl, 3); },
         true},
        {"read, reset", true, [](HeapBench& bench) { bench.rig->reset(); }, false},
        {"write, command 0", false, command(0), false},
        {"write, command 17", false, command(17), false},
        {"write, command 18", false, command(18), false},
        {"write, command 24", false, command(24), false},
        {"write, command 25", false, command(25), false},
        {"write, command 12", false, command(12), false},
        {"write, read buffer handed over", false, [](HeapBench& bench) { bench.card.handRead(4); }, false},
        {"write, data control enables a read", false, [](HeapBench& bench) { bench.write(MCI::MCIDataCtrl, 3); }, true},
        {"write, reset", false, [](HeapBench& bench) { bench.rig->reset(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HeapBench bench;
        bench.write(MCI::MCIDataLength, 64);
        // One of the four words is moved first, so the interface stands inside the buffer with a
        // position and a rest that it also has to forget.
        if (row.heldRead) {
            bench.write(MCI::MCIDataCtrl, 3);
            bench.card.handRead(4);
            ASSERT_EQ(bench.read(MCI::MCIFIFO), 0x1000u);
        } else {
            bench.write(MCI::MCIDataCtrl, 1);
            bench.card.handWrite(4);
            bench.write(MCI::MCIFIFO, 0xAAAA0000);
            ASSERT_EQ(bench.card.buffer[0], 0xAAAA0000u);
        }
        // Kept to compare addresses with, not to read through.
        const uint32_t* handedBefore = bench.card.buffer.get();
        row.action(bench);
        // Equal addresses mean that the action did not make the card free or replace its buffer,
        // as with data control and reset. Freeing it here turns a late access in those rows into a
        // use of freed memory as well.
        if (bench.card.buffer.get() == handedBefore)
            bench.card.buffer.reset(); // What the card may do once the interface has let go of it.

        const uint32_t status = bench.read(MCI::MCIStatus);
        EXPECT_EQ((status & bits({13, 19})) == bits({13, 19}), row.readWaits) << std::hex << status;
        // The old buffer is gone: reads find no word of it and writes land nowhere, or in the buffer of the
        // other direction that the card handed over instead.
        const bool newRead = bench.card.buffer != nullptr && !row.heldRead;
        // A buffer still present at this point was handed over by the action, and its direction is
        // the opposite of the one held before.
        const bool newWrite = bench.card.buffer != nullptr && row.heldRead;
        // Where the card handed over a read buffer, its first word must come, which shows that the
        // old write position was not carried over.
        EXPECT_EQ(bench.read(MCI::MCIFIFO), newRead ? 0x1000u : MCI::kEmptyFifo);
        bench.write(MCI::MCIFIFO, 0xBBBB0000);
        if (newWrite) {
            EXPECT_EQ(bench.card.buffer[0], 0xBBBB0000u);
        }
        // Forgetting is not giving back: the card must not be told that a buffer it took away was
        // finished. A replacement has four words and at most one was moved, so it is not finished
        // either.
        EXPECT_EQ(bench.card.readsGivenBack, 0);
        EXPECT_EQ(bench.card.writesGivenBack, 0);

        // A new block still moves from its first word and is given back once.
        bench.write(MCI::MCIDataCtrl, 3);
        // Data control has just made the interface forget whatever was left, so this buffer may
        // replace it. Two words are enough to see the first, the last and the return.
        bench.card.handRead(2);
        EXPECT_EQ(bench.read(MCI::MCIFIFO), 0x1000u);
        EXPECT_EQ(bench.read(MCI::MCIFIFO), 0x1001u);
        EXPECT_EQ(bench.card.readsGivenBack, 1);
        // After the last word the FIFO is empty again and does not run on past the end of the
        // two-word buffer.
        EXPECT_EQ(bench.read(MCI::MCIFIFO), MCI::kEmptyFifo);
    }
}

} // namespace
