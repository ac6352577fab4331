// The memory card's lookups and reports: card-state names, command names through the card's `mmc` port,
// the extended register's name, the image file's report at init and the card's presence at reset.
#include "tests/gen/CardUnitRig.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;
using cardtest::Events;
using Card = cardtest::Unit<G::Component__MMC>;

// Checks the 13 known states, then the first number past each end of the list. The extreme
// negative value is included because a conversion that negates the number would overflow on it.
TEST(Mmc, StateNamesAndUnknownStatesEachInTheirOwnText)
{
    const char* const names[] = {"IDLE",    "READY",    "ID",    "STANDBY", "TRANSFER", "DATA",   "RECEIVE",
                                 "PROGRAM", "DISABLED", "BTEST", "SLEEP",   "INACTIVE", "IRQWAIT"};
    // The position in the list is the state number: IDLE is 0 and IRQWAIT is 12, so 13 is the
    // first number without a name.
    for (int32_t state = 0; state < 13; ++state)
        EXPECT_EQ(G::Component__MMC::stateName(state), names[state]);
    // Returned by value: an earlier text stays as it was when a later one is made.
    const std::string thirteen = G::Component__MMC::stateName(13);
    const std::string minusOne = G::Component__MMC::stateName(-1);
    EXPECT_EQ(thirteen, "UNKNOWN (13)");
    EXPECT_EQ(minusOne, "UNKNOWN (-1)");
    EXPECT_EQ(G::Component__MMC::stateName(INT32_MIN), "UNKNOWN (-2147483648)");
}

TEST(Mmc, CommandNamesThroughTheCardPort)
{
    const char* const names[64] = {
        "MMC_GO_IDLE_STATE",
        "MMC_SEND_OP_COND",
        "MMC_ALL_SEND_CID",
        "MMC_SET_RELATIVE_ADDR",
        "MMC_SET_DSR",
        "MMC_SLEEP_AWAKE",
        "MMC_SWITCH",
        "MMC_SELDESL_CARD",
        "MMC_SEND_EXT_CSD",
        "MMC_SEND_CSD",
        "MMC_SEND_CID",
        "MMC_READ_DAT_UNTIL_STOP",
        "MMC_STOP_TRANSMISSION",
        "MMC_SEND_STATUS",
        "MMC_BUSTEST_R",
        "MMC_GO_INACTIVE_STATE",
        "MMC_SET_BLOCKLEN",
        "MMC_READ_SINGLE_BLOCK",
        "MMC_READ_MULTIPLE_BLOCK",
        "MMC_BUSTEST_W",
        "MMC_WRITE_DAT_UNTIL_STOP",
        "MMC_CMD21",
        "MMC_CMD22",
        "MMC_SET_BLOCK_COUNT",
        "MMC_WRITE_BLOCK",
        "MMC_WRITE_MULTIPLE_BLOCK",
        "MMC_PROGRAM_CID",
        "MMC_PROGRAM_CSD",
        "MMC_SET_WRITE_PROT",
        "MMC_CLR_WRITE_PROT",
        "MMC_SEND_WRITE_PROT",
        "MMC_CMD31",
        "MMC_CMD32",
        "MMC_CMD33",
        "MMC_CMD34",
        "MMC_ERASE_GROUP_START",
        "MMC_ERASE_GROUP_END",
        "MMC_CMD37",
        "MMC_ERASE",
        "MMC_FAST_IO",
        "MMC_GO_IRQ_STATE",
        "MMC_CMD41",
        "MMC_LOCK_UNLOCK",
        "MMC_CMD43",
        "MMC_CMD44",
        "MMC_CMD45",
        "MMC_CMD46",
        "MMC_CMD47",
        "MMC_CMD48",
        "MMC_CMD49",
        "MMC_CMD50",
        "MMC_CMD51",
        "MMC_CMD52",
        "MMC_CMD53",
        "MMC_CMD54",
        "MMC_APP_CMD",
        "MMC_GEN_CMD",
        "MMC_CMD57",
        "MMC_CMD58",
        "MMC_CMD59",
        "MMC_CMD60",
        "MMC_CMD61",
        "MMC_CMD62",
        "MMC_CMD63",
    };
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc");
    G::MMC_Protocol_1F host;
    // An assertion rather than an expectation, since the calls below go through this connection
    // and say nothing about the card without it.
    ASSERT_TRUE(host.connect(card.component->findPort("mmc")));
    for (int command = 0; command < 64; ++command)
        EXPECT_STREQ(host.cmd_name(static_cast<mmc_cmd_t>(command)), names[command]) << command;
    // Outside the table: no read past its ends.
    for (int command : {-1, 64, 1000})
        EXPECT_STREQ(host.cmd_name(static_cast<mmc_cmd_t>(command)), "?") << command;
}

// Tries the direct neighbours 178 and 180 as well as 0 and 511, so a range check or an index that
// is off by one would show.
TEST(Mmc, OnlyIndex179NamesAnExtendedRegister)
{
    EXPECT_STREQ(G::Component__MMC::extendedRegisterName(179), "PARTITION_CONFIG");
    for (uint32_t index : {0u, 178u, 180u, 511u})
        EXPECT_STREQ(G::Component__MMC::extendedRegisterName(index), "?") << index;
}

// A directory of scratch files, removed with what it holds.
struct Scratch {
    Scratch()
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a string literal. The member takes a copy before the array goes out of
        // scope.
        char pattern[] = "/tmp/mmc_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    // The tests declare their Scratch before the card, so the card is destroyed first and its
    // image file still exists until then. The command removes the FIFO and the socket entry along
    // with the plain files.
    ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string file(const std::string& name, size_t bytes) const
    {
        const std::string path = dir + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the file has its full
        // length on disk before the path is returned. A count of 0 still creates the file, empty.
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }
    std::string dir;
};

kl::Params cardParams(const std::string& image, int diagnostics)
{
    kl::Params params;
    params.setText("p_mmc_file", image);
    // Parameters are handed over as text, so the number is converted here and the card has to read
    // it back.
    params.setText("diagnostics", std::to_string(diagnostics));
    return params;
}

// Each row gives one path and one diagnostics level to a fresh card, and states which messages
// init may produce and whether a store is left afterwards. A missing file is mentioned only at
// level 1, while a path that exists but has the wrong kind is reported at level 0 too.
TEST(Mmc, InitReportsAnImageFileItCannotUseByItsStatus)
{
    Scratch scratch;
    const std::string missing = scratch.dir + "/missing.img";
    const std::string image = scratch.file("card.img", 8192);
    const std::string empty = scratch.file("empty.img", 0);
    const std::string fifo = scratch.dir + "/card.fifo";
    // Nothing opens the other end of this FIFO, so a plain blocking open for reading would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = scratch.dir + "/card.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket's entry in the directory. Nothing needs to listen on it,
    // because the row only needs a path of that kind. The path has 30 characters, well within
    // sun_path.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Builds the one event expected for a path of the wrong kind. The error is the system's number
    // on Linux: 21 (EISDIR) for the directory, 22 (EINVAL) for the FIFO, the device and the
    // socket.
    const auto failure = [](const std::string& file, int error) {
        return Events{"message 0 soc.msd_mmc backing store (" + file + "): Couldn't open '" + file + "' (" +
                      std::to_string(error) + ")\n"};
    };
    struct Row {
        std::string file;
        int diagnostics;
        Events messages;
        bool present;
    };
    const Row rows[] = {
        {missing, 1, {"message 1 soc.msd_mmc backing store (" + missing + "): no image file connected\n"}, false},
        {missing, 0, {}, false},
        {scratch.dir,
         1,
         {"message 0 soc.msd_mmc backing store (" + scratch.dir + "): Couldn't open '" + scratch.dir + "' (21)\n"},
         false},
        // A file that is there but cannot be the image is reported at any level, and never waited for.
        {scratch.dir, 0, failure(scratch.dir, 21), false},
        {fifo, 0, failure(fifo, 22), false},
        {"/dev/zero", 0, failure("/dev/zero", 22), false},
        {socketPath, 0, failure(socketPath, 22), false},
        // Status 0: nothing to report, whether the image can be used or not.
        {empty, 1, {}, false},
        {image, 1, {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file + " at " + std::to_string(row.diagnostics));
        Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", cardParams(row.file, row.diagnostics));
        card.parent.port.init();
        Events messages;
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // It drops whatever else was recorded during init and keeps the messages in their order.
        for (const std::string& event : card.take())
            if (event.rfind("message", 0) == 0)
                messages.push_back(event);
        EXPECT_EQ(messages, row.messages);
        EXPECT_EQ(card.component->present(), row.present);
        EXPECT_EQ(card.component->backingStore() != nullptr, row.present) << "only a usable store is kept";
        // The report belongs to init alone: a further call adds nothing, neither for the rows that
        // failed nor for the usable image. The loop above has already emptied the event list, so
        // anything found here comes from this call.
        card.component->reportBackingStore();
        EXPECT_TRUE(card.take().empty());
    }
    ::close(listener);
}

// Follows one usable image through its life: the store exists after init, is gone after terminate,
// and a second terminate has to cope with no store being there.
TEST(Mmc, TheKeptImageIsOpenUntilTerminate)
{
    Scratch scratch;
    const std::string image = scratch.file("card.img", 8192);
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", cardParams(image, 0));
    card.parent.port.init();
    ASSERT_NE(card.component->backingStore(), nullptr);
    EXPECT_EQ(card.component->backingStore()->size(), 8192u);
    EXPECT_EQ(card.component->backingStore()->status(), G::MMCBackingStore::kOk);
    EXPECT_FALSE(card.component->backingStore()->readOnly());
    // Throws away the events of init, so that the next comparison sees those of terminate only.
    card.take();
    card.parent.port.terminate();
    EXPECT_EQ(card.take(), Events{"timer: terminate"});
    EXPECT_EQ(card.component->backingStore(), nullptr);
    // The children are told again, although the card itself has nothing left to let go.
    card.parent.port.terminate();
    EXPECT_EQ(card.take(), Events{"timer: terminate"});
}

// The SoC's side of `card_present`: what the card says at reset, and what it answers.
class PresenceWatcher {
public:
    // The port calls back through this pointer, so a watcher has to stay at its address while it
    // is connected. Both members already exist when the body runs, so a call could be recorded
    // from then on.
    PresenceWatcher() { kl::bindMemberBehaviour<&PresenceWatcher::setValue>(port.setValue, this); }
    void setValue(kl::Signal::State state) { states.push_back(state); }
    G::StateSignal_1F port;
    std::vector<kl::Signal::State> states;
};

TEST(Mmc, ResetReportsPresenceAfterTheChildrenAndDrivesCardPresent)
{
    Scratch scratch;
    const std::string image = scratch.file("card.img", 8192);
    struct Row {
        std::string file;
        int diagnostics;
        kl::Signal::State state;
        Events events;
    };
    // The first two rows differ in the image and therefore in state and wording. The third repeats
    // the first at level 0: the text disappears but the signal is still driven. In each row the
    // timer's reset comes ahead of the card's own message.
    const Row rows[] = {
        {image, 1, kl::Signal::Set, {"timer: reset 0", "message 1 soc.msd_mmc: reporting card as present\n"}},
        {scratch.dir + "/none",
         1,
         kl::Signal::Clear,
         {"timer: reset 0", "message 1 soc.msd_mmc: reporting card as absent\n"}},
        {image, 0, kl::Signal::Set, {"timer: reset 0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", cardParams(row.file, row.diagnostics));
        PresenceWatcher soc;
        ASSERT_TRUE(soc.port.connect(card.component->findPort("card_present")));
        card.parent.port.init();
        card.take();
        card.parent.port.reset(0);
        EXPECT_EQ(card.take(), row.events);
        // The list was never cleared after init, so exactly one entry means that init drove
        // nothing and reset drove the signal once.
        EXPECT_EQ(soc.states, std::vector<kl::Signal::State>{row.state});
        // Asks in the other direction: the card answers through the same connection, and the
        // answer has to agree with what it drove.
        EXPECT_EQ(soc.port.getValue(), row.state);
    }
}

TEST(Mmc, InitTakesTheCardTypeAndEndsOnAnImageTheCardCannotHold)
{
    Scratch scratch;
    const std::string small = scratch.file("small.img", 4096);
    const std::string sd = scratch.file("sd.img", 8192);
    // Sparse images at the SD limit and one byte over it.
    const std::string limit = scratch.file("limit.img", 0);
    // Extends the file without writing data, so 2147483648 bytes take up next to no disk space.
    ASSERT_EQ(truncate(limit.c_str(), 0x80000000), 0);
    const std::string over = scratch.file("over.img", 0);
    ASSERT_EQ(truncate(over.c_str(), 0x80000001), 0);
    using Type = G::Component__MMC::CardType;
    // The exponent is the power of two of the read block: 11 means 2048 bytes and 9 means 512
    // bytes.
    struct Row {
        const char* type;
        std::string file;
        Events messages;
        Type cardType;
        uint32_t exponent;
    };
    // Type names are matched with their case: "sd" is not recognised and leaves SD, whereas "eMMC"
    // is known and becomes SDHC. The size limits apply to SD only, so the 4096-byte file and the
    // one of 2147483649 bytes draw a message there and none as SDHC.
    const Row rows[] = {
        {"SD", sd, {}, Type::SD, 11},
        {"SDHC", sd, {}, Type::SDHC, 9},
        {"eMMC", sd, {"message 0 soc.msd_mmc : card type eMMC is not supported, defaulting to SDHC"}, Type::SDHC, 9},
        {"sd", sd, {"message -2 soc.msd_mmc : card type sd not recognised"}, Type::SD, 11},
        {"SD",
         small,
         {"message -2 soc.msd_mmc: Backing store is 4096 bytes long; we need it to be at least 8192 bytes\n"},
         Type::SD,
         11},
        {"SDHC", small, {}, Type::SDHC, 9},
        {"SD", limit, {}, Type::SD, 11},
        {"SD",
         over,
         {"message -2 soc.msd_mmc: Backing store is too big (2 gigabytes) for an SD card; can you use "
          ".card_type=eMMC ?\n"},
         Type::SD,
         11},
        {"SDHC", over, {}, Type::SDHC, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " " + row.file);
        // Diagnostics stay at 0, so messages of level 1 cannot mix with the ones compared here.
        kl::Params params = cardParams(row.file, 0);
        params.setText("card_type", row.type);
        Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", params);
        card.parent.port.init();
        Events messages;
        for (const std::string& event : card.take())
            if (event.rfind("message", 0) == 0)
                messages.push_back(event);
        EXPECT_EQ(messages, row.messages);
        EXPECT_EQ(card.component->cardType(), row.cardType);
        EXPECT_EQ(card.component->readBlockExponent(), row.exponent);
    }
}

// The index is the register's place in the debug table, not the id stored in its entry.
uint64_t readRegister(eslapi::VEXI& debug, uint32_t index)
{
    eslapi::VEXIRegValue_t value;
    value.regNumber = index;
    uint32_t read = 0;
    EXPECT_EQ(debug.VEXIRegRead(1, &value, &read, 0), eslapi::VEXI_STATUS_OK);
    uint64_t result = 0;
    // The lowest byte comes first in the value, so the bytes are joined from the last to the
    // first: 34 12 followed by zeros gives 0x1234. All eight take part, so the bytes above a
    // narrower register must be zero for the comparisons to hold.
    for (int i = 7; i >= 0; --i)
        result = (result << 8) | value.bytes[i];
    return result;
}

TEST(Mmc, DebugRegistersShowTheCardRegistersAndResetRebuildsThem)
{
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc");
    card.parent.port.configure(kl::Params());
    G::GeneratedDebugObject& debug = *card.component->debugObject();
    const std::vector<kl::VEXIRegisterEntry>& table = debug.registerTable();
    const char* const names[] = {"OCR_REG",  "CID_REG0",     "CID_REG1",   "CID_REG2",        "CID_REG3",
                                 "CSD_REG0", "CSD_REG1",     "CSD_REG2",   "CSD_REG3",        "RCA_REG",
                                 "DSR_REG",  "BLOCKLEN_REG", "STATUS_REG", "BLOCK_COUNT_REG", "ETFR"};
    // Ids do not follow the places: CID_REG0 stands at place 1 with id 4, and ETFR stands last
    // with id 1.
    const uint32_t ids[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1};
    ASSERT_EQ(table.size(), 15u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_STREQ(table[i].name, names[i]);
        EXPECT_EQ(table[i].id, ids[i]) << names[i];
        // The width of the last entry, ETFR, is left unchecked. Of the others, only RCA_REG at
        // place 9 and DSR_REG at place 10 are 16 bits wide.
        if (i < 14) {
            EXPECT_EQ(table[i].bitsWide, i == 9 || i == 10 ? 16u : 32u) << names[i];
        }
    }

    // A reference to the card's own registers, so that the reads below show whether the debug side
    // sees changes at once.
    G::Component__MMC::CardRegisters& registers = card.component->cardRegisters();
    registers.ocr = 0x00ffff80;
    registers.cid[3] = 0x00011b00;
    registers.rca = 0x1234;
    registers.blockCount = 128;
    // Read by their place in the table.
    EXPECT_EQ(readRegister(debug, 0), 0x00ffff80u);
    EXPECT_EQ(readRegister(debug, 4), 0x00011b00u);
    EXPECT_EQ(readRegister(debug, 9), 0x1234u);
    EXPECT_EQ(readRegister(debug, 13), 128u);
    // Puts values in place that reset must not leave behind. The address keeps its 0x1234 from
    // above, so the zero read after reset can only come from the reset.
    registers.ocr = 0;
    registers.cid[3] = 0;
    registers.blockCount = 5;
    card.parent.port.reset(0);
    EXPECT_EQ(readRegister(debug, 0), 0x00ffff80u);
    EXPECT_EQ(readRegister(debug, 4), 0x00011b00u);
    EXPECT_EQ(readRegister(debug, 9), 0u) << "the address is cleared";
    EXPECT_EQ(readRegister(debug, 13), 128u);
}

// Presence is announced only to a connected `card_present` port. Level 1 would otherwise give the
// "absent" message here, as the image does not exist.
TEST(Mmc, WithoutAWatcherResetSaysNothingOfPresence)
{
    Card card(&G::MMC_GetFactory, "board.soc:msd_mmc", cardParams("/nonexistent/card.img", 1));
    card.parent.port.init();
    // Removes init's own message about the missing image, which level 1 lets through.
    card.take();
    card.parent.port.reset(0);
    EXPECT_EQ(card.take(), Events{"timer: reset 0"});
}

} // namespace
