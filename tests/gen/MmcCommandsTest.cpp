// The memory card's commands, registers and block transfers, driven through its `mmc` port by a
// recording card interface over real image files.
#include "tests/gen/CardUnitRig.h"

#include "gen/scx_report_handler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using cardtest::Events;
using Card = cardtest::Unit<G::Component__MMC>;
using MMC = G::Component__MMC;
// Fills the answer words before a command is sent, so a word the card left alone can be told from
// one it set to zero.
constexpr uint32_t kUnwritten = 0xAAAAAAAA;

// A temporary directory for one test's images. Declare it before the Bench or Card that uses it,
// so that the card is gone before the files are removed.
struct Scratch {
    Scratch()
    {
        // mkdtemp() writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/mmc_cmd_XXXXXX";
        dir = mkdtemp(pattern);
    }
    // Write permission is given back first because one test makes its image read-only.
    ~Scratch() { std::system(("chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'").c_str()); }
    // Block b of 512 bytes holds b in its first two bytes, then i mod 253 at byte i of the file.
    std::string image(const std::string& name, uint64_t bytes) const
    {
        const std::string path = dir + "/" + name;
        std::string data(bytes, '\0');
        for (uint64_t i = 0; i < bytes; ++i)
            data[i] = static_cast<char>(i % 253);
        // The bound makes sure both bytes of the block number fit into the image. Since 512 mod
        // 253 is 6, the pattern also shifts by 6 from one block to the next, so a block read from
        // the wrong offset does not compare equal.
        for (uint64_t block = 0; block * 512 + 1 < bytes; ++block) {
            data[block * 512] = static_cast<char>(block & 0xff);
            data[block * 512 + 1] = static_cast<char>(block >> 8);
        }
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    // Extending an empty file with truncate() gives zero bytes without writing them, so images of
    // 2 GiB stay cheap. Opening the stream empties an existing file of that name first, which lets
    // a test reuse one name for several sizes.
    std::string sparse(const std::string& name, uint64_t bytes) const
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary).close();
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
        return path;
    }
    std::string dir;
};

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The card interface's side of `mmc`: records each block handed over and fills write blocks.
class Host {
public:
    Host()
    {
        kl::bindMemberBehaviour<&Host::Rx>(port.Rx, this);
        kl::bindMemberBehaviour<&Host::Tx>(port.Tx, this);
    }
    // The bytes are copied at once, so a test can compare them after the card has moved on to
    // other blocks.
    bool Rx(const uint8_t* data, uint32_t length)
    {
        reads.emplace_back(reinterpret_cast<const char*>(data), length);
        return true;
    }
    // Blocks come from `writes` in order, then from a filler of 'W' once the list is used up. A
    // listed block must be exactly as long as the request: the size check does not stop the copy,
    // and a longer block would run past the card's buffer.
    bool Tx(uint8_t* data, uint32_t length)
    {
        const std::string fill = nextWrite < writes.size() ? writes[nextWrite++] : std::string(length, 'W');
        EXPECT_EQ(fill.size(), length);
        std::copy(fill.begin(), fill.end(), data);
        ++txCalls;
        return true;
    }
    G::MMC_Protocol_1F port;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
    // The position is kept across commands and is not reset when a test clears `writes`. With
    // three blocks used and the list emptied, 3 is not below 0, so the next request gets the
    // filler.
    size_t nextWrite = 0;
    int txCalls = 0;
};

// What a command returned and what it wrote. In the tests here 255 means refused, with the words
// untouched; 128 comes with four words filled; 32 comes with the first word filled or, for some
// commands, with none; 0 is a command without an answer.
struct Answer {
    int result;
    std::vector<uint32_t> words;
};

// A card over an image, initialised and reset, with a host on `mmc`.
struct Bench {
    Bench(const std::string& image, int diagnostics = 1, const char* type = "SD",
          std::vector<std::pair<std::string, std::string>> extra = {})
        : card(&G::MMC_GetFactory, "board.soc:msd_mmc", params(image, diagnostics, type, extra))
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // connection is recorded and the set-up goes on.
        EXPECT_TRUE(host.port.connect(card.component->findPort("mmc")));
        card.parent.port.init();
        card.parent.port.reset(0);
        // Drops the events of init and reset. Tests that examine those build a Card themselves and
        // do without Bench.
        card.take();
    }
    static kl::Params params(const std::string& image, int diagnostics, const char* type,
                             const std::vector<std::pair<std::string, std::string>>& extra)
    {
        kl::Params params;
        params.setText("p_mmc_file", image);
        params.setText("diagnostics", std::to_string(diagnostics));
        params.setText("card_type", type);
        for (const auto& [name, value] : extra)
            params.setText(name, value);
        return params;
    }
    // The index is a plain number cast to the command type, so tables can also send reserved
    // commands such as 61. Four words are supplied because commands 2, 9 and 10 fill that many.
    Answer send(int index, uint32_t argument)
    {
        Answer answer{0, {kUnwritten, kUnwritten, kUnwritten, kUnwritten}};
        answer.result = host.port.cmd(static_cast<mmc_cmd_t>(index), argument, answer.words.data());
        return answer;
    }
    // Selected with RCA 0x1234: in TRANSFER.
    void select()
    {
        // The card address sits in the upper 16 bits of the argument. Command 3 sets it and moves
        // the card to STANDBY straight from the state after reset, and command 7 selects the card
        // when its address matches.
        send(3, 0x12340000);
        send(7, 0x12340000);
        EXPECT_EQ(card.component->state(), MMC::TRANSFER);
    }
    // Needs the card address to be 0x1234, because command 13 writes no word on a mismatch and
    // this would then return the fill value. Reading has a side effect: the error bits reported
    // here are cleared for the next call.
    uint32_t status() { return send(13, 0x12340000).words[0]; }
    // Empties the whole event list and keeps just the messages, so other events such as those of
    // the timer are lost. Tests also call it for that effect, to drop the messages of their set-up
    // steps.
    Events messages()
    {
        Events found;
        for (const std::string& event : card.take())
            if (event.rfind("message", 0) == 0)
                found.push_back(event);
        return found;
    }

    Card card;
    Host host;
};

// The expected words of a one-word answer. The other three must still hold the fill, so a card
// that writes too much is noticed.
std::vector<uint32_t> shortWord(uint32_t word)
{
    return {word, kUnwritten, kUnwritten, kUnwritten};
}
const std::vector<uint32_t> kNothing{kUnwritten, kUnwritten, kUnwritten, kUnwritten};

TEST(MmcCommands, EachCommandAnswersChangesStateAndStatusAsItsRowSays)
{
    Scratch scratch;
    const std::string image = scratch.sparse("card.img", 64 << 20);
    const std::string p = "message 0 soc.msd_mmc: ";
    struct Row {
        int index;
        uint32_t argument;
        int result;
        std::vector<uint32_t> words;
        int32_t state;
        Events messages;
        uint32_t nextStatus; // the next command 13's answer
    };
    // From STANDBY with RCA 0x1234 (command 3); status words show the state the command arrived in.
    const uint32_t standby = MMC::STANDBY << 9 | MMC::READY_FOR_DATA;
    // A refused command returns 255 without a status word, so its error bit appears in the answer
    // to the following command 13.
    const uint32_t illegal = standby | MMC::ILLEGAL_COMMAND;
    // An answer shows the state before the command. Command 7 answers with STANDBY although the
    // card is in TRANSFER afterwards, and the next command 13 shows TRANSFER. The block length
    // error is the opposite of an illegal command: it is already in the answer of command 16
    // itself, so the following status is clean again.
    const Row rows[] = {
        {0, 0, 0, kNothing, MMC::IDLE, {}, MMC::IDLE << 9 | 0x100},
        {1, 0, 32, shortWord(0x80ffff80), MMC::READY, {}, MMC::READY << 9 | 0x100},
        {2, 0, 128, {0x02000054, 0x41566d6d, 0x6301ca4d, 0x00011b00}, MMC::ID, {}, MMC::ID << 9 | 0x100},
        {4, 0xabcd0000, 0, kNothing, MMC::STANDBY, {}, standby},
        {5, 0, 255, kNothing, MMC::STANDBY, {p + "sleep/wake not enabled for SD cards\n"}, illegal},
        {6, 7, 32, kNothing, MMC::STANDBY, {}, standby},
        {7, 0x12340000, 32, shortWord(standby), MMC::TRANSFER, {}, MMC::TRANSFER << 9 | 0x100},
        {7, 0x43210000, 0, kNothing, MMC::STANDBY, {}, standby},
        {8, 0x1aa, 255, kNothing, MMC::STANDBY, {p + "SEND_EXT_CSD not supported for SD card\n"}, illegal},
        {9, 0, 128, {0x4c780109, 0x035b03ff, 0xc0008000, 0x0ac00000}, MMC::STANDBY, {}, standby},
        {10, 0, 128, {0x02000054, 0x41566d6d, 0x6301ca4d, 0x00011b00}, MMC::STANDBY, {}, standby},
        {11, 0, 255, kNothing, MMC::STANDBY, {p + "streaming commands not supported\n"}, illegal},
        {12,
         0,
         255,
         kNothing,
         MMC::STANDBY,
         {"message 1 soc.msd_mmc: MMC_STOP_TRANSMISSION called in forbidden state STANDBY with HPI=0 treating as "
          "illegal\n"},
         illegal},
        {13, 0x12340000, 32, shortWord(standby), MMC::STANDBY, {}, standby},
        {13, 0x00050000, 0, kNothing, MMC::STANDBY, {p + "SEND_STATUS(0005)didn't match RCA(1234\n"}, standby},
        {14, 0, 255, kNothing, MMC::STANDBY, {p + "BUSTEST commands unimplemented\n"}, illegal},
        {15, 0, 0, kNothing, MMC::DISABLED, {}, MMC::DISABLED << 9 | 0x100},
        {16, 512, 32, shortWord(standby), MMC::STANDBY, {}, standby},
        {16,
         1024,
         32,
         shortWord(standby | MMC::BLOCK_LEN_ERROR),
         MMC::STANDBY,
         {"message 0 msd_mmc: attempt to change BLOCKLEN from 0x0200 to 0x0400 on SD-card which doesn't support it"},
         standby},
        {20, 0, 255, kNothing, MMC::STANDBY, {p + "streaming commands not supported\n"}, illegal},
        {21,
         0x10,
         255,
         kNothing,
         MMC::STANDBY,
         {p + "reserved command 21 called with argument 00000010.  This is not supported\n"},
         illegal},
        {23, 0x00010008, 32, shortWord(standby), MMC::STANDBY, {}, standby},
        {27,
         0x20,
         255,
         kNothing,
         MMC::STANDBY,
         {p + "WRITE_PROT command 27 sent with argument00000020.  These are not supported\n"},
         illegal},
        {32, 0, 32, kNothing, MMC::STANDBY, {}, standby},
        {34,
         0x1f,
         255,
         kNothing,
         MMC::STANDBY,
         {p + "MMC class 5 command 34 (0x1f) reserved for compatibility\n"},
         illegal},
        {35, 0, 32, shortWord(standby), MMC::STANDBY, {}, standby},
        {38, 0, 32, shortWord(standby), MMC::STANDBY, {}, standby},
        {39,
         0x5,
         255,
         kNothing,
         MMC::STANDBY,
         {p + "MMC_FAST_IO command not supported; was called with argument 00000005\n"},
         illegal},
        {41, 0x40ff8000, 32, shortWord(0x80000000), MMC::STANDBY, {}, standby},
        {42, 0, 32, kNothing, MMC::STANDBY, {}, standby},
        {55, 0x12340000, 32, shortWord(0), MMC::STANDBY, {}, standby},
        {56,
         0xff,
         255,
         kNothing,
         MMC::STANDBY,
         {p + "MMC_GEN_CMD app-specific command called with argument 000000ff.  This is not supported\n"},
         illegal},
        {61, 0xab, 255, kNothing, MMC::STANDBY, {p + "MMC command 61 is reserved for manufacturer (0xab)\n"}, illegal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("command " + std::to_string(row.index) + " argument " + std::to_string(row.argument));
        // Each row gets a new card, so that neither the state nor the error bits of one command
        // reach the next.
        Bench bench(image);
        bench.send(3, 0x12340000);
        bench.messages();
        const Answer answer = bench.send(row.index, row.argument);
        EXPECT_EQ(answer.result, row.result);
        EXPECT_EQ(answer.words, row.words);
        EXPECT_EQ(bench.card.component->state(), row.state);
        EXPECT_EQ(bench.messages(), row.messages);
        // This read uses up the error bits, so it has to come before the check below. The mask
        // 0x1e00 there removes the state field, bits 9 to 12, and leaves the ready bit alone.
        EXPECT_EQ(bench.status(), row.nextStatus);
        // Reported once: the answer after clears the error bits.
        EXPECT_EQ(bench.status() & ~0x1e00u, MMC::READY_FOR_DATA);
    }
}

TEST(MmcCommands, ThirteenAfterThreeAndBlockCounts)
{
    Scratch scratch;
    Bench bench(scratch.sparse("card.img", 64 << 20));
    const Answer rca = bench.send(3, 0x12340000);
    EXPECT_EQ(rca.result, 32);
    EXPECT_EQ(rca.words[0], 0x12340000u);
    EXPECT_EQ(bench.status(), 0x00000700u);
    G::Component__MMC::CardRegisters& registers = bench.card.component->cardRegisters();
    // The register holds the number of blocks that follow the first one: 128 stands for 129 blocks
    // and a count of 8 is stored as 7. Just the low half of command 23's argument counts, so the 1
    // in 0x00010008 is ignored. A count of 0 stays 0 and does not wrap round.
    EXPECT_EQ(registers.blockCount, 128u);
    bench.send(23, 0x00010008);
    EXPECT_EQ(registers.blockCount, 7u);
    bench.send(23, 0);
    EXPECT_EQ(registers.blockCount, 0u);
    bench.send(4, 0x55660000);
    EXPECT_EQ(registers.dsr, 0x5566u);
    // A disabled card still answers.
    bench.send(15, 0);
    EXPECT_EQ(bench.status(), (MMC::DISABLED << 9) | MMC::READY_FOR_DATA);
}

TEST(MmcCommands, AnAbsentCardRefusesEveryCommandWithoutTouchingItsStatus)
{
    Scratch scratch;
    Bench bench(scratch.dir + "/missing.img", 0);
    // The refusal comes before the command number is looked at, so valid and unassigned numbers
    // get the same message. The status stays 0, without the illegal command bit that a present
    // card would set.
    for (int index : {0, 3, 5, 13, 17, 63}) {
        EXPECT_EQ(bench.send(index, 0x12340000).result, 255) << index;
        EXPECT_EQ(bench.messages(),
                  Events{"message 0 soc.msd_mmc: attempting to call command when no MMC connected\n"});
    }
    EXPECT_EQ(bench.card.component->cardRegisters().status, 0u);
    // Opening a missing image must not create it.
    EXPECT_NE(access((scratch.dir + "/missing.img").c_str(), F_OK), 0);
}

TEST(MmcCommands, ResetBuildsTheRegistersFromTheParametersAndTheImage)
{
    Scratch scratch;
    struct Row {
        const char* type;
        uint64_t size;
        std::vector<std::pair<std::string, std::string>> extra;
        uint32_t ocr;
        std::vector<uint32_t> csd;
        std::vector<uint32_t> cid;
        Events messages;
    };
    // The identification words for default parameters. Oversized values are cut to their field:
    // the OEM id 0x12345 keeps 0x2345, the manufacturer id 0x1ff keeps 0xff, and "ABCDEFGH" keeps
    // its first six letters. The serial number crosses a word boundary, so 0x12345678 shows up as
    // 1234 at the end of one word and 5678 at the start of the next.
    const std::vector<uint32_t> cid{0x02000054, 0x41566d6d, 0x6301ca4d, 0x00011b00};
    // Capacity of an SD card is (C_SIZE + 1) * 2^(C_SIZE_MULT + 2) * 2048. For 64 MiB, C_SIZE is
    // 4095 and the multiplier 1, so 4096 * 8 * 2048. An SDHC card counts units of 512 KiB, and
    // 0x7f gives 128 of them. The 3000000-byte image is first cut to 5859 whole blocks, 2999808
    // bytes; C_SIZE 365 then gives 366 * 8192 = 2998272. Forcing sector addressing changes the OCR
    // word and leaves the CSD as it was.
    const Row rows[] = {
        {"SD", 64 << 20, {}, 0x00ffff80, {0x4c780109, 0x035b03ff, 0xc0008000, 0x0ac00000}, cid, {}},
        {"SDHC", 64 << 20, {}, 0x40ffff80, {0x4c78013a, 0x03590000, 0x007f0000, 0x0a400000}, cid, {}},
        // 2 GiB: C_SIZE 4095, C_SIZE_MULT 6, byte addressed.
        {"SD", uint64_t{1} << 31, {}, 0x00ffff80, {0x4c780109, 0x035b03ff, 0xc0030000, 0x0ac00000}, cid, {}},
        // 10001 blocks of 2048: C_SIZE 2500, multiplier 0, capacity above the usable size.
        {"SD",
         10001 * 2048,
         {},
         0x00ffff80,
         {0x4c780109, 0x035b0271, 0x00000000, 0x0ac00000},
         cid,
         {"message 0 msd_mmc: Backing store size (20482048) adjusted to 20488192!\n"}},
        {"SD",
         3000000,
         {},
         0x00ffff80,
         {0x4c780109, 0x035b005b, 0x40000000, 0x0ac00000},
         cid,
         {"message 0 msd_mmc: Backing store size (2999808) adjusted to 2998272!\n"}},
        // Under 512 KiB an SDHC card's C_SIZE has all 22 bits set.
        {"SDHC", 4096, {}, 0x40ffff80, {0x4c78013a, 0x0359003f, 0xffff0000, 0x0a400000}, cid, {}},
        {"SD",
         64 << 20,
         {{"force_sector_addressing", "true"}, {"p_OEMid", "0x12345"}, {"p_prodName", "ABCDEFGH"}},
         0x40ffff80,
         {0x4c780109, 0x035b03ff, 0xc0008000, 0x0ac00000},
         {0x02234541, 0x42434445, 0x4601ca4d, 0x00011b00},
         {}},
        // A short name leaves zero bytes.
        {"SD",
         64 << 20,
         {{"p_prodName", "AB"}, {"p_sernum", "0x12345678"}, {"p_manid", "0x1ff"}},
         0x00ffff80,
         {0x4c780109, 0x035b03ff, 0xc0008000, 0x0ac00000},
         {0xff000041, 0x42000000, 0x00011234, 0x56781b00},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.size));
        const std::string image = scratch.sparse("card.img", row.size);
        kl::Params params = Bench::params(image, 0, row.type, row.extra);
        // Built without Bench, which would throw away the messages of init that are compared here.
        Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", params);
        card.parent.port.init();
        Events init;
        for (const std::string& event : card.take())
            if (event.rfind("message", 0) == 0)
                init.push_back(event);
        EXPECT_EQ(init, row.messages);
        // Every reset rebuilds what was changed.
        G::Component__MMC::CardRegisters& registers = card.component->cardRegisters();
        // Spoils some registers before the reset, so values left over from init cannot pass for
        // rebuilt ones.
        registers.csd[1] = 0;
        registers.cid[0] = 0;
        registers.rca = 7;
        card.parent.port.reset(0);
        EXPECT_EQ(registers.ocr, row.ocr);
        EXPECT_EQ(std::vector<uint32_t>(registers.csd, registers.csd + 4), row.csd);
        EXPECT_EQ(std::vector<uint32_t>(registers.cid, registers.cid + 4), row.cid);
        EXPECT_EQ(registers.rca, 0u);
        EXPECT_EQ(registers.blockLength, 512u);
        EXPECT_EQ(registers.blockCount, 128u);
        EXPECT_EQ(card.component->state(), MMC::IDLE);
    }
}

TEST(MmcCommands, ABlockReadHandsOverTheImageBytesInPlace)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 1 << 20);
    const std::string bytes = contents(path);
    struct Row {
        const char* type;
        uint32_t argument;
        uint32_t expectedBlock;
    };
    // Byte addresses on SD, block numbers on SDHC.
    for (const Row& row : {Row{"SD", 0x200, 1}, Row{"SDHC", 1, 1}, Row{"SD", 0xffe00, 2047}}) {
        SCOPED_TRACE(std::string(row.type) + " " + std::to_string(row.argument));
        Bench bench(path, 1, row.type);
        bench.select();
        const Answer answer = bench.send(17, row.argument);
        EXPECT_EQ(answer.result, 32);
        // The status was taken on arrival, so it says TRANSFER although the card is in DATA once
        // the command returns. The block is handed over inside the command, and Rx_rdy then ends
        // the transfer without another block.
        EXPECT_EQ(answer.words[0], MMC::TRANSFER << 9 | MMC::READY_FOR_DATA);
        ASSERT_EQ(bench.host.reads.size(), 1u);
        EXPECT_EQ(bench.host.reads[0], bytes.substr(row.expectedBlock * 512, 512));
        EXPECT_EQ(bench.card.component->state(), MMC::DATA);
        bench.host.port.Rx_rdy();
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        EXPECT_EQ(bench.host.reads.size(), 1u);
        EXPECT_TRUE(bench.messages().empty());
    }
}

TEST(MmcCommands, BadReadAddressesAreRefusedWithTheirStatusBits)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 1 << 20);
    struct Row {
        uint32_t argument;
        uint32_t bit;
        std::string message;
    };
    // A bad address is not an illegal command: the result is still 32 and the error bit is in that
    // same answer. The card stays in TRANSFER and hands over nothing. 0x100000 is the size of the
    // image, so it is the first address past the end.
    const Row rows[] = {
        {0x100, MMC::ADDRESS_ERROR,
         "message 0 soc.msd_mmc: requested device address 0000000000000100 is not aligned to a 512-byte boundary\n"},
        {0x100000, MMC::OUT_OF_RANGE,
         "message 0 soc.msd_mmc: 0x200 (512)-byte block read starting at 0x0000000000100000 will end beyond the end "
         "of the card at 0x100000\n"},
    };
    for (const Row& row : rows) {
        Bench bench(path);
        bench.select();
        const Answer answer = bench.send(17, row.argument);
        EXPECT_EQ(answer.result, 32);
        EXPECT_EQ(answer.words[0], MMC::TRANSFER << 9 | MMC::READY_FOR_DATA | row.bit);
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        EXPECT_TRUE(bench.host.reads.empty());
        EXPECT_EQ(bench.messages(), Events{row.message});
    }
}

TEST(MmcCommands, MultipleBlockReadsFollowTheBlockCountOrStopOnTwelve)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 1 << 20);
    const std::string bytes = contents(path);
    {
        Bench bench(path);
        bench.select();
        // The first block arrives within command 18 and each Rx_rdy brings the next, so there is
        // one block more than acknowledgements until the count of 3 is reached. The third Rx_rdy
        // ends the transfer. Address 0x400 is block 2.
        bench.send(23, 3);
        EXPECT_EQ(bench.send(18, 0x400).result, 32);
        // One block per Rx_rdy.
        for (size_t block = 0; block < 3; ++block) {
            ASSERT_EQ(bench.host.reads.size(), block + 1);
            EXPECT_EQ(bench.host.reads[block], bytes.substr((2 + block) * 512, 512));
            bench.host.port.Rx_rdy();
        }
        EXPECT_EQ(bench.host.reads.size(), 3u);
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
    }
    {
        // Without 23 after reset, 129 blocks; 12 ends it early.
        Bench bench(path);
        bench.select();
        bench.send(18, 0);
        // One block from the command and 128 from the acknowledgements make 129. The last one is
        // not acknowledged yet, so the card is still in DATA and accepts command 12.
        for (int i = 0; i < 128; ++i)
            bench.host.port.Rx_rdy();
        EXPECT_EQ(bench.host.reads.size(), 129u);
        EXPECT_EQ(bench.card.component->state(), MMC::DATA);
        const Answer stop = bench.send(12, 0);
        EXPECT_EQ(stop.result, 32);
        EXPECT_EQ(stop.words[0], MMC::DATA << 9 | MMC::READY_FOR_DATA);
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        // A late acknowledgement after the stop must not restart the transfer.
        bench.host.port.Rx_rdy();
        EXPECT_EQ(bench.host.reads.size(), 129u);
        EXPECT_EQ(bench.send(12, 0).result, 255) << "refused in TRANSFER";
    }
    {
        // A read reaching the card's end stops at its last block.
        Bench bench(path);
        bench.select();
        // 0xffc00 is 1024 bytes before the end, so two blocks fit. The second Rx_rdy acknowledges
        // the last of them and makes the card try the address after it, which gives both messages.
        bench.send(18, 0xffc00);
        bench.host.port.Rx_rdy();
        bench.messages();
        bench.host.port.Rx_rdy();
        EXPECT_EQ(bench.host.reads.size(), 2u);
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        EXPECT_EQ(bench.messages(),
                  (Events{"message 0 soc.msd_mmc: 0x200 (512)-byte block read starting at 0x0000000000100000 will "
                          "end beyond the end of the card at 0x100000\n",
                          "message 1 soc.msd_mmc: block_offset 0x100000 has hit end of buffer; forcing state back "
                          "from DATA -> TRANSFER"}));
    }
}

TEST(MmcCommands, WritesGoIntoTheImageFile)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 1 << 20);
    std::string expected = contents(path);
    {
        Bench bench(path);
        bench.select();
        bench.host.writes = {std::string(512, 'a'), std::string(512, 'b'), std::string(512, 'c')};
        bench.send(23, 2);
        EXPECT_EQ(bench.send(25, 0x800).result, 32);
        EXPECT_EQ(bench.host.txCalls, 1) << "the first block is asked for inside the command";
        EXPECT_EQ(bench.card.component->state(), MMC::RECEIVE);
        // Each Tx_done completes the block just filled and asks for the next one while the count
        // allows it. With a count of 2 the second call finishes the transfer, so the number of
        // requests stays at 2.
        bench.host.port.Tx_done();
        bench.host.port.Tx_done();
        EXPECT_EQ(bench.host.txCalls, 2);
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        expected.replace(0x800, 1024, std::string(512, 'a') + std::string(512, 'b'));
        // The file is read while the card still has it open, so finished blocks must be visible
        // without closing the card.
        EXPECT_EQ(contents(path), expected);
        // Command 24 takes the third listed block, as the host goes on from where the multiple
        // write stopped.
        bench.send(24, 0x200);
        bench.host.port.Tx_done();
        expected.replace(0x200, 512, std::string(512, 'c'));
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        // Past the end: the last two blocks, then the warning.
        bench.host.writes.clear();
        // Four blocks are announced but two fit before the end. The fitting ones must be written,
        // and the transfer is then dropped with a message.
        bench.send(23, 4);
        bench.send(25, 0xffc00);
        bench.host.port.Tx_done();
        bench.messages();
        bench.host.port.Tx_done();
        EXPECT_EQ(bench.card.component->state(), MMC::TRANSFER);
        EXPECT_EQ(bench.messages(),
                  (Events{"message 0 soc.msd_mmc: 0x200 (512)-byte block read starting at 0x0000000000100000 will "
                          "end beyond the end of the card at 0x100000\n",
                          "message 0 advance_writeToCard_state: next block address 0x100000 not valid: forcing state "
                          "back to TRANSFER\n"}));
        expected.replace(0xffc00, 1024, std::string(1024, 'W'));
    }
    // Compared again after the card is destroyed, so the teardown must not change the file either.
    EXPECT_EQ(contents(path), expected);
}

TEST(MmcCommands, AReadOnlyImageIsAWriteProtectedCard)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 64 << 10);
    const std::string original = contents(path);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", Bench::params(path, 0, "SD", {}));
    card.parent.port.init();
    // The list is unfiltered here, so the timer's event appears next to the message.
    EXPECT_EQ(card.take(), (Events{"timer: init", "message 1 msd_mmc: write protected card.\n"}));
    card.parent.port.reset(0);
    // Bit 13 of the last CSD word is the permanent write protection flag, which tells the host
    // about the read-only image.
    EXPECT_EQ(card.component->cardRegisters().csd[3] & 0x2000, 0x2000u);
    Host host;
    ASSERT_TRUE(host.port.connect(card.component->findPort("mmc")));
    uint32_t words[4] = {};
    host.port.cmd(static_cast<mmc_cmd_t>(3), 0x12340000, words);
    host.port.cmd(static_cast<mmc_cmd_t>(7), 0x12340000, words);
    card.take();
    // The write is refused with 0 and no block is requested from the host. The violation stays in
    // the status, so the answer to the erase command carries both bits.
    EXPECT_EQ(host.port.cmd(static_cast<mmc_cmd_t>(24), 0, words), 0);
    EXPECT_EQ(host.txCalls, 0);
    EXPECT_EQ(host.port.cmd(static_cast<mmc_cmd_t>(38), 0, words), 32);
    EXPECT_EQ(card.take(), (Events{"message 0 soc.msd_mmc: attempt to write to write-protected card\n",
                                   "message 0 soc.msd_mmc: attempt to call MMC_ERASE on write-protected card\n"}));
    EXPECT_EQ(words[0] & (MMC::WP_VIOLATION | MMC::WP_ERASE_SKIP), MMC::WP_VIOLATION | MMC::WP_ERASE_SKIP);
    EXPECT_EQ(contents(path), original);
}

TEST(MmcCommands, CommandFiftyOneDeliversEightZeroBytesBeforeItAnswers)
{
    Scratch scratch;
    Bench bench(scratch.sparse("card.img", 64 << 10));
    // The card has not been selected and the answer word is 0, without the ready bit. Eight bytes,
    // not a block of 512, tell this register transfer from a read of the image, which is also zero
    // here.
    const Answer answer = bench.send(51, 0);
    EXPECT_EQ(answer.result, 32);
    EXPECT_EQ(answer.words[0], 0u);
    EXPECT_EQ(bench.host.reads, std::vector<std::string>{std::string(8, '\0')});
}

TEST(MmcCommands, DiagnosticsFourDumpsEachBlockRead)
{
    Scratch scratch;
    const std::string path = scratch.image("card.img", 64 << 10);
    Bench bench(path, 4);
    bench.select();
    bench.messages();
    bench.send(17, 0x200);
    std::string dump;
    // The read produces other messages at this level too, so the dump is picked out by its opening
    // words. It is one message with many lines, which are split below.
    for (const std::string& message : bench.messages())
        if (message.rfind("message 1 (dump", 0) == 0)
            dump = message;
    ASSERT_FALSE(dump.empty());
    std::istringstream lines(dump);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    // One heading and 512 / 16 = 32 lines of bytes.
    ASSERT_EQ(all.size(), 33u);
    EXPECT_EQ(all[0], "message 1 (dump at device offset 0000000000000200)");
    // Block 1 begins with its number, then bytes i mod 253 of the file.
    EXPECT_EQ(all[1], "0000000000000200: 01 00 08 09 0a 0b 0c 0d  0e 0f 10 11 12 13 14 15 | ................ |");
    EXPECT_EQ(all[5], "0000000000000240: 46 47 48 49 4a 4b 4c 4d  4e 4f 50 51 52 53 54 55 | FGHIJKLMNOPQRSTU |");
}

} // namespace

namespace {

// A parent that ends the run on a fatal message, as the board's report handler does.
struct FatalReports {
    FatalReports() { kl::bindMemberBehaviour<&FatalReports::message>(port.message, this); }
    kl::KLControlProtocol port;

private:
    void message(const std::string& text, int level)
    {
        // Level -2 is the fatal one, and other levels are ignored here. The text goes through "%s"
        // so that a percent sign in it is not taken as a format.
        if (level == -2)
            scx::create_report_handler()->fatal("board", "(unknown)", 0, "%s", text.c_str());
    }
};

void initCard(const std::string& file, const char* type)
{
    // A death test matches what the dying process writes to standard error, so standard output is
    // sent there too. This runs in the child process that EXPECT_DEATH starts, and the parent's
    // output is not affected.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", Bench::params(file, 0, type, {}), {}, false);
    FatalReports reports;
    reports.port.connect(card.component->findPort("$control"));
    reports.port.init();
}

TEST(MmcCommandsDeathTest, ImagesTheCardCannotHoldEndTheRun)
{
    Scratch scratch;
    const std::string small = scratch.sparse("small.img", 4096);
    // One byte more than 2 GiB, the largest size that the register test above accepts for an SD
    // card.
    const std::string over = scratch.sparse("over.img", 0x80000001);
    // The image is also too small for an SD card, so getting the message about the type shows that
    // the type is checked before the size. It also shows that the name is compared with its case.
    EXPECT_DEATH(initCard(small, "sd"), "Fatal: board: soc.msd_mmc : card type sd not recognised");
    EXPECT_DEATH(initCard(small, "SD"),
                 "Fatal: board: soc.msd_mmc: Backing store is 4096 bytes long; we need it to be at least 8192 bytes");
    EXPECT_DEATH(initCard(over, "SD"), "Fatal: board: soc.msd_mmc: Backing store is too big \\(2 gigabytes\\) for "
                                       "an SD card; can you use \\.card_type=eMMC \\?");
}

} // namespace
