// The controller component: its register window on the bus, parameters, station address, choice of host
// interface, reset towards the host bridge and its debug view.
#include "tests/net/SmscBench.h"

#include "net/HostMACAddresses.h"
#include "net/PktVirtualEthernet.h"
#include "net/SMSCEeprom.h"
#include "net/SMSC_91C111Description.h"
#include "net/SMSC_VEXI.h"
#include "runtime/platform/HostClock.h"
#include "runtime/platform/Process.h"
#include "runtime/platform/Socket.h"

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace smscbench;

std::string addressOf(const SMSC& smsc)
{
    return stationAddressText(smsc.macAddress());
}

// The address in the pattern's form, with "xx" where the pattern takes any byte: the bytes of the
// default that differ by host, process and board.
std::string addressLike(const SMSC& smsc, const std::string& pattern)
{
    // The mask lets a plain equality check compare just the fixed bytes. With the pattern
    // "12:34:xx:ef:xx:xx", the address 12:34:61:ef:55:66 becomes 12:34:xx:ef:xx:xx and matches. An
    // address that differs in a fixed byte still shows up readably in the failure text.
    std::string text = addressOf(smsc);
    // The loop stops at the shorter of the two texts, so a difference in length is left for the
    // comparison to find.
    for (size_t i = 0; i < text.size() && i < pattern.size(); ++i)
        if (pattern[i] == 'x')
            text[i] = 'x';
    return text;
}

// Puts a host adapter list in place for its lifetime.
class ScopedAdapters {
public:
    // Installing a source returns the one it replaces, which is kept for the destructor. The
    // callback holds its own copy of the list and reports success even for an empty list: a host
    // without adapters is a valid answer, unlike a failed query.
    explicit ScopedAdapters(std::vector<HostAdapter> adapters)
        : previous_(setHostAdapterSource([adapters](std::vector<HostAdapter>& out) {
              out = adapters;
              return true;
          }))
    {
    }
    // Scopes may be nested in one test. Locals are destroyed in reverse order, so each scope puts
    // back the source it found and the outermost one restores the source from before the test.
    ~ScopedAdapters() { setHostAdapterSource(std::move(previous_)); }

private:
    HostAdapterSource previous_;
};

// Makes one entry for a ScopedAdapters list. The loopback flag matters because a loopback adapter
// is passed over when the default address is built.
HostAdapter adapter(std::array<uint8_t, 6> address, bool loopback = false)
{
    HostAdapter result;
    result.address = address;
    result.loopback = loopback;
    return result;
}

TEST(SmscController, DisabledReadsZeroIgnoresWritesAndChoosesNoInterface)
{
    // "enabled" is not given, and the controller is then disabled. The other two parameters are
    // there to show that they go unread: a cache_size of 5000 would otherwise be raised to 3 units
    // of 2048 bytes, which is 6144 and not the 8192 checked below.
    SmscRig rig(params({{"mac_address", "12:34:56:78:9a:bc"}, {"cache_size", "5000"}}));
    // Offsets 16 and 0x64 fail on an enabled controller with not_lan911x at 0, as the next test
    // shows. A disabled one has to accept them like any other offset.
    for (uint32_t offset : {0u, 14u, 16u, 0x50u, 0x64u, 0xFFCu}) {
        SCOPED_TRACE(offset);
        const devbench::Outcome outcome = rig.bus.read(offset, 2);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, 0u);
        EXPECT_TRUE(rig.bus.write(offset, 2, 0xFFFFFFFF));
    }
    // The loop wrote all ones at offset 14, so the bank select byte would no longer be 0 had that
    // write reached the core.
    EXPECT_EQ(rig.smsc.core().registerByte(SMSCcore::kBankSelect), 0u) << "the write at 14 did not arrive";
    EXPECT_FALSE(rig.smsc.macSpecified()) << "mac_address is not read while disabled";
    EXPECT_EQ(rig.smsc.cacheSize(), 8192u);
    EXPECT_EQ(dynamic_cast<PktNone*>(rig.smsc.hostInterface().packetInterface()) != nullptr, true);
    // The rig is fully set up here, so this also shows that a disabled controller makes no state
    // calls to the bridge on its way through reset.
    EXPECT_TRUE(rig.bridge.stateCalls.empty());
    // A debugger reads 0 from a disabled controller, whatever its buffer held.
    uint8_t buffer[2] = {0xAA, 0xAA};
    // Row 7 is CONFIG, the first row of bank 1. Both bytes start as 0xAA, so a read that stored
    // nothing, or just one byte, would fail the check.
    rig.smsc.vexi().RegisterRead(7, buffer, false);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, 0);
}

TEST(SmscController, WindowOffsetsOutsideTheRegisters)
{
    // The value column counts only in rows where ok is true; the zeros in failing rows are
    // fillers.
    struct Case {
        const char* notLan911x;
        uint32_t offset;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0", 0x50, true, 0},          {"0", 16, false, 0},  {"0", 0x64, false, 0}, {"0", 0x84, false, 0},
        {"1", 0x64, true, 0xFFFFFFFF}, {"1", 0x84, true, 0}, {"1", 0x68, false, 0}, {"1", 0x50, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.notLan911x) + " " + std::to_string(c.offset));
        // not_lan911x is handed over as a construction parameter, so each row needs a controller
        // of its own.
        SmscRig rig(params({{"enabled", "1"}, {"not_lan911x", c.notLan911x}}));
        // The size argument is the power of two of the byte count: 0 is one byte, 1 is two, 2 is
        // four and 3 is eight. This is a four-byte read.
        const devbench::Outcome outcome = rig.bus.read(c.offset, 2);
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(outcome.value, c.value);
        }
    }
    SmscRig rig;
    // The register window covers offsets 0 to 15, so 16 is the first offset behind it.
    EXPECT_FALSE(rig.bus.write(16, 1, 0));
    EXPECT_FALSE(rig.bus.write(0x50, 1, 0)) << "offset 0x50 is only read";
    EXPECT_FALSE(rig.bus.read(0, 3).ok) << "8-byte accesses abort";
}

TEST(SmscController, StationAddressTexts)
{
    // The rows follow one parsing rule: a byte ends after two hexadecimal digits, at the next
    // other character or at the end of the text, and a byte that got no digits is 0. "12345"
    // splits into 12, 34 and 5. In "zz:11" the two letters and the colon each end an empty byte,
    // so 11 lands in the fourth byte and replaces the default's ef. Bytes after the sixth are
    // ignored.
    struct Case {
        const char* text;
        const char* address;
    };
    // Bytes a text does not reach keep the default xx:xx:xx:ef:xx:xx (no host adapter here).
    const Case cases[] = {
        {"12:34:56:78:9a:bc", "12:34:56:78:9a:bc"},
        {"12-34-56-78-9A-BC", "12:34:56:78:9a:bc"},
        {"123456789abc", "12:34:56:78:9a:bc"},
        {"12:34", "12:34:xx:ef:xx:xx"},
        {"1:2:3", "01:02:03:ef:xx:xx"},
        {"", "00:xx:xx:ef:xx:xx"},
        {"a::b", "0a:00:0b:ef:xx:xx"},
        {"12345", "12:34:05:ef:xx:xx"},
        {"zz:11", "00:00:00:11:xx:xx"},
        {"1:2:3:4:5:6:7:8", "01:02:03:04:05:06"},
    };
    // An empty list keeps the adapters of the machine that runs the test out of the default bytes.
    ScopedAdapters none({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SmscRig rig(params({{"enabled", "1"}, {"mac_address", c.text}}), false);
        // The expected text serves as the mask as well, so rows without "xx" are compared in full.
        EXPECT_EQ(addressLike(rig.smsc, c.address), c.address);
        // A text that fills just some of the bytes still counts as an address given by the user.
        EXPECT_TRUE(rig.smsc.macSpecified());
    }
    SmscRig second(params({{"enabled", "1"}, {"ethernet_mac", "0a:0b:0c:0d:0e:0f"}}), false);
    EXPECT_EQ(addressOf(second.smsc), "0a:0b:0c:0d:0e:0f") << "the second name";
}

TEST(SmscController, AutomaticAddressesAreLocalUnicastFromTheHostSeed)
{
    // With the seed fixed, two controllers must arrive at the same automatic address, which makes
    // the comparison below repeatable.
    kl::ScopedHostSeed seed([] { return 12345; });
    ScopedAdapters none({});
    for (const char* text : {"auto", "automatic"}) {
        SCOPED_TRACE(text);
        SmscRig first(params({{"enabled", "1"}, {"mac_address", text}}), false);
        SmscRig second(params({{"enabled", "1"}, {"mac_address", text}}), false);
        // Bit 0 of the first byte marks a group address and bit 1 a locally administered one.
        // Masked with 0x03, a local unicast address therefore gives 0x02.
        EXPECT_EQ(first.smsc.macAddress()[0] & 0x03, 0x02);
        EXPECT_EQ(addressOf(first.smsc), addressOf(second.smsc));
        // This is the default for process 0 and board 0 on a host without adapters; the automatic
        // address must not be that one.
        EXPECT_NE(addressOf(first.smsc), "02:00:00:ef:00:02");
    }
    // Only lower-case "auto" is the keyword. Parsed as an address, A is a digit and gives 0a when
    // U ends the byte; T, O and the end of the text each close an empty byte. That makes four
    // bytes, 0a:00:00:00, and leaves the last two to the default.
    SmscRig upper(params({{"enabled", "1"}, {"mac_address", "AUTO"}}), false);
    EXPECT_EQ(addressLike(upper.smsc, "0a:00:00:00:xx:xx"), "0a:00:00:00:xx:xx")
        << "compared with case: read as hexadecimal";
}

TEST(SmscController, ResetAsksTheBridgeForItsAddress)
{
    // An answer of 0 means the bridge has no address to give, and the parameter's address stays.
    // Otherwise the low six bytes are the address, lowest byte first: 0xFFFF0605040302A1 gives
    // a1:02:03:04:05:06 and the top 16 bits are ignored. ia0 is the first register of the address,
    // with the first byte in its low half, so 12:34 reads as 0x3412.
    struct Case {
        uint64_t answer;
        const char* address;
        uint16_t ia0;
    };
    const Case cases[] = {{0, "12:34:56:78:9a:bc", 0x3412}, {0xFFFF0605040302A1ull, "a1:02:03:04:05:06", 0x02A1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SmscRig rig(params({{"enabled", "1"}, {"mac_address", "12:34:56:78:9a:bc"}}), false);
        // The answer has to be in place before the reset, because the controller asks for it
        // during interconnect and reset.
        rig.bridge.answer = c.answer;
        rig.control.interconnect();
        rig.control.reset(0);
        // The whole list is compared, so both the order and the number of calls count. The rig was
        // built with false and must not have called the bridge before these steps.
        EXPECT_EQ(rig.bridge.stateCalls, (std::vector<std::string>{"set 4", "get", "set 1", "set 2"}));
        EXPECT_EQ(addressOf(rig.smsc), c.address);
        EXPECT_EQ(rig.read16(1, IA0), c.ia0);
        const bool overridden = c.answer != 0;
        // Replacing the configured address is reported with exactly one diagnostic; keeping it is
        // silent.
        EXPECT_EQ(rig.diagnostics.size(), overridden ? 1u : 0u);
    }
    // Another interface kind leaves the bridge alone.
    SmscRig none(params({{"enabled", "0"}}));
    EXPECT_TRUE(none.bridge.stateCalls.empty());
}

TEST(SmscController, InterfaceKindFromTheEnvironment)
{
    // A port the system has just handed out and nobody listens on any more: the pipe cannot connect.
    kl::platform::Socket probe = kl::platform::listenLoopback(0, 1);
    // The port number has to be read while the socket is still open.
    const std::string freePort = std::to_string(probe.localPort());
    probe.close();
    // The kind is matched with case and without trimming, so "VEP" and "vep " are both unknown.
    // Text after a colon is accepted for "vep". A complaint always goes with the fallback to
    // PktNone, while "none" reaches the same interface silently.
    struct Case {
        std::string value;
        bool virtualEthernet;
        std::string complaint;
    };
    const Case cases[] = {
        {"vep", true, ""},
        {"vep:anything", true, ""},
        {"none", false, ""},
        {"pipe:" + freePort, false, "Failed to connect to port " + freePort + ". Error=111\n"},
        {"VEP", false, "Unknown Ethernet interface kind 'VEP', using 'none'\n"},
        {"vep ", false, "Unknown Ethernet interface kind 'vep ', using 'none'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The interface is chosen while the rig is built, so the variable has to be set before
        // that and standard error captured around it.
        ASSERT_EQ(setenv("KORROW_SMSC_INTERFACE", c.value.c_str(), 1), 0);
        testing::internal::CaptureStderr();
        // The environment's choice applies even to a disabled controller, which would have PktNone
        // without the variable.
        SmscRig rig(params({{"enabled", "0"}}));
        const std::string err = testing::internal::GetCapturedStderr();
        PktInterface* chosen = rig.smsc.hostInterface().packetInterface();
        EXPECT_EQ(dynamic_cast<PktVirtualEthernet*>(chosen) != nullptr, c.virtualEthernet);
        EXPECT_EQ(dynamic_cast<PktNone*>(chosen) != nullptr, !c.virtualEthernet);
        EXPECT_EQ(err, c.complaint);
    }
    // The variable belongs to the whole process and would otherwise steer the controllers of later
    // tests.
    unsetenv("KORROW_SMSC_INTERFACE");
}

// An interface that fails to open or to start.
class FailingInterface : public InterfaceRecorder {
public:
    // The flag picks the step that fails: false makes open fail, true lets open pass so that start
    // fails.
    FailingInterface(Listener* listener, std::vector<std::string>& log, bool opens)
        : InterfaceRecorder(listener, log), opens_(opens)
    {
    }
    bool open(const std::string&, bool) override { return opens_; }
    bool start() override { return false; }

private:
    bool opens_;
};

TEST(SmscController, AnInterfaceThatFailsLeavesNoneInItsPlace)
{
    for (bool opens : {false, true}) {
        SCOPED_TRACE(opens);
        SmscRig rig;
        // Drops what building the rig reported, so that the list compared below holds just the
        // message of the failed installation.
        rig.diagnostics.clear();
        HSIF& host = rig.smsc.hostInterface();
        // The call takes over the interface and returns true although the interface is unusable:
        // the failure shows in the diagnostic and in the PktNone put in its place.
        EXPECT_TRUE(host.installPacketInterface(std::make_unique<FailingInterface>(&rig.smsc, rig.interfaceLog, opens),
                                                "", true, true));
        EXPECT_NE(dynamic_cast<PktNone*>(host.packetInterface()), nullptr);
        EXPECT_TRUE(host.dropWhenFull()) << "kept from the choice";
        EXPECT_EQ(rig.diagnostics, std::vector<std::string>{opens ? "Unable to start packet interface"
                                                                   : "Unable to initialise packet interface"});
        // Sends a frame through the substitute. The transmit path must still work with PktNone
        // installed, and the frame must not reach the bridge.
        rig.writeTransmitPacket(rig.allocate(), frameOf(60));
        rig.write16(0, TCR, 0x0001);
        rig.command(kEnqueue);
        EXPECT_TRUE(rig.bridge.sent.empty());
    }
}

TEST(SmscController, ViewListsFourBanksEachEndingWithTheBankSelect)
{
    SmscRig rig;
    std::vector<std::string> rows;
    // Flattens each row to group, name and width, with a suffix only for the exceptions: ":ro" for
    // read-only rows and ":quiet" for rows without side effects. REVISION, which is both, becomes
    // "Bank3:REVISION:16:ro:quiet".
    for (const kl::VEXIRegisterEntry& entry : rig.smsc.vexi().registerTable())
        rows.push_back(std::string(entry.groups) + ":" + entry.name + ":" + std::to_string(entry.bitsWide) +
                       (entry.access == eslapi::VEXI_REG_READ_ONLY ? ":ro" : "") +
                       (entry.hasSideEffects ? "" : ":quiet"));
    // The order is part of the contract, since a row's position is the number given to
    // RegisterRead and RegisterWrite. Bank 0 has rows 0 to 6, bank 1 rows 7 to 14, bank 2 rows 15
    // to 23 and bank 3 rows 24 to 31. Inserting a row shifts the numbers used in the tests below.
    const std::vector<std::string> expected = {
        "Bank0:TCR:16",
        "Bank0:EPH:16:ro",
        "Bank0:RCR:16",
        "Bank0:COUNTER:16",
        "Bank0:MIR:16",
        "Bank0:RPCR:16",
        "Bank0:BANK:16",
        "Bank1:CONFIG:16",
        "Bank1:BASE:16",
        "Bank1:IA0_1:16",
        "Bank1:IA2_3:16",
        "Bank1:IA4_5:16",
        "Bank1:GP:16",
        "Bank1:CONTROL:16",
        "Bank1:BANK:16",
        "Bank2:MMU_COMMAND:16",
        "Bank2:PNR:8",
        "Bank2:ALLOCATED:8",
        "Bank2:FIFO_PORTS:16",
        "Bank2:POINTER:16",
        "Bank2:DATA:16",
        "Bank2:INTERRUPT:8",
        "Bank2:INTERRUPT_MASK:8",
        "Bank2:BANK:16",
        "Bank3:MT0_1:16",
        "Bank3:MT2_3:16",
        "Bank3:MT4_5:16",
        "Bank3:MT6_7:16",
        "Bank3:MGMT:16",
        "Bank3:REVISION:16:ro:quiet",
        "Bank3:ERCV:16",
        "Bank3:BANK:16",
    };
    EXPECT_EQ(rows, expected);
    // Row 4 is MIR, counted from 0.
    EXPECT_STREQ(rig.smsc.vexi().registerTable()[4].description, "Memory information");
}

TEST(SmscController, ViewReadsWithAndWithoutSideEffects)
{
    SmscRig rig;
    SMSC_VEXI& view = rig.smsc.vexi();
    // Two allocations make the latest result 1, and PNR is then set to 1 as well. The 16-bit read
    // gives 0x0101, with PNR in the low byte and the allocation result in the high byte.
    rig.allocate();
    rig.allocate();
    rig.write8(2, PNR, 0x01);
    // Without side effects a 16-bit read at PNR takes the allocation result as its high byte; the view
    // hands on only the row's own byte.
    EXPECT_EQ(rig.smsc.core().debugRead(SMSCcore::kPacketNumber, 2), 0x0101u);
    // The fill value 0xEE is the guard: PNR is an 8-bit row, so the second byte must come back
    // untouched.
    uint8_t bytes[2] = {0xEE, 0xEE};
    view.RegisterRead(16, bytes, false);
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0xEE);

    // The data register: the last delivered byte without side effects, the next byte with them.
    rig.write16(2, POINTER, kPointerAutoIncrement);
    // Four bytes go into packet 1, lowest first: 11, 22, 33 and 44 at offsets 0 to 3. The pointer
    // moves along with them and has to be set back to 0 before reading.
    ASSERT_TRUE(rig.bus.write(DATA, 2, 0x44332211));
    rig.write16(2, POINTER, kPointerAutoIncrement);
    // A one-byte read delivers 0x11 and moves the pointer to 1. This is the byte that the read
    // without side effects finds.
    EXPECT_EQ(rig.bus.read(DATA, 0).value, 0x11u);
    // Selects a bank other than the data register's, so that the view has to reach bank 2 by
    // itself and return to bank 0.
    rig.bank(0);
    view.RegisterRead(20, bytes, false);
    // The quiet read repeats the last delivered byte in both halves and leaves the pointer at 1.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x1111);
    view.RegisterRead(20, bytes, true);
    // The read with side effects takes offsets 1 and 2, which are 22 and 33, and moves the pointer
    // to 3, as the last check confirms.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x3322);
    // The bank register reads 0x33 in its high byte and the selected bank in its low byte, so
    // 0x3300 is bank 0.
    EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3300u) << "the bank is restored";
    EXPECT_EQ(rig.read16(2, POINTER), kPointerAutoIncrement | 3);
}

TEST(SmscController, ViewWritesWithSideEffectsGoTheBusWayAndKeepTheBank)
{
    SmscRig rig;
    SMSC_VEXI& view = rig.smsc.vexi();
    // The mask register lies in bank 2; starting from bank 1 makes a bank left switched visible.
    rig.bank(1);
    // Only signal changes caused by the view's write are to be counted.
    rig.irq.states.clear();
    const uint8_t mask = 0x04;
    view.RegisterWrite(22, &mask, true); // INTERRUPT_MASK
    EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3301u);
    // Status bit 0x04 is already set, as the read of INT below shows, so unmasking it raises the
    // interrupt line at once, and just once.
    EXPECT_EQ(rig.irq.states, std::vector<int32_t>{kl::Signal::Set});
    // Offset 13 of bank 2 is the mask byte, next to the status byte at INT.
    EXPECT_EQ(rig.read8(2, 13), 0x04u);
    EXPECT_EQ(rig.read8(2, INT), 0x04u);

    // Without side effects: one 8-bit row is one byte too, and the revision keeps its value.
    const uint8_t clear = 0;
    view.RegisterWrite(22, &clear, false);
    // The write without side effects still updates the interrupt line: with the mask at 0 nothing
    // holds it up.
    EXPECT_EQ(rig.irq.last(), kl::Signal::Clear);
    const uint8_t revision[2] = {0, 0};
    // Row 29 is REVISION, which is read-only. The zeros written must not show in the read that
    // follows.
    view.RegisterWrite(29, revision, false);
    uint8_t bytes[2] = {};
    view.RegisterRead(29, bytes, false);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x3391);

    // The bank select row sets the bank, with or without side effects.
    const uint8_t bank[2] = {3, 0};
    view.RegisterWrite(6, bank, true);
    // Row 6 is listed under bank 0, yet bank 3 stays selected: the bank saved for an access
    // through the view must not be put back over the value just written.
    EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3303u);
}

TEST(SmscController, HostAdaptersGiveTheDefaultAddress)
{
    struct Case {
        std::vector<HostAdapter> adapters;
        const char* address;
    };
    // The first adapter that is not a loopback gives the last two bytes, so 77:88 wins over 55:66
    // in the last row. Without such an adapter they are 00:02.
    const Case cases[] = {
        {{}, "02:00:00:ef:00:02"},
        {{adapter({0, 0, 0, 0, 0, 0}, true)}, "02:00:00:ef:00:02"},
        {{adapter({0, 0, 0, 0, 0, 0}, true), adapter({1, 2, 3, 4, 0x55, 0x66})}, "02:00:00:ef:55:66"},
        {{adapter({1, 2, 3, 4, 0x77, 0x88}), adapter({1, 2, 3, 4, 0x55, 0x66})}, "02:00:00:ef:77:88"},
    };
    for (const Case& c : cases) {
        ScopedAdapters adapters(c.adapters);
        uint8_t address[6];
        // With the process and board arguments left out, the prefix is that of process 0 and board
        // 0, which makes the whole address predictable.
        defaultStationAddress(address);
        EXPECT_EQ(stationAddressText(address), c.address);
        SmscRig rig(params({{"enabled", "1"}}), false);
        // The rig's address also carries the id of the running process and a board number, so only
        // the ef byte is compared. Position 8 of the text is the colon in front of it.
        EXPECT_EQ(addressOf(rig.smsc).substr(8, 4), ":ef:") << "the fixed byte";
        EXPECT_EQ(rig.smsc.macAddress()[0] & 0x03, 0x02) << "individual and locally administered";
    }
}

// The process id and the board's number each keep bits of their own in the prefix; the host's bytes
// and 0xEF stay as they are.
TEST(SmscController, TheDefaultAddressDiffersByProcessAndBoard)
{
    // One fixed adapter pins the last two bytes to 55:66, so that differences between the rows
    // come from the process and the board alone.
    ScopedAdapters adapters({adapter({1, 2, 3, 4, 0x55, 0x66})});
    struct Case {
        uint32_t process;
        uint32_t board;
        const char* address;
    };
    // The board's low 6 bits sit above the two address type bits of the first byte: board 2 gives
    // 2 * 4 + 2 = 0x0a, board 63 gives 0xfe and board 64 wraps round to 02. The process id's low
    // 16 bits follow, high byte first, so 0x12345 gives 23:45.
    const Case cases[] = {
        {0, 0, "02:00:00:ef:55:66"},        {1, 0, "02:00:01:ef:55:66"},
        {0x1234, 0, "02:12:34:ef:55:66"},   {0x12345, 0, "02:23:45:ef:55:66"},
        {0, 1, "06:00:00:ef:55:66"},        {1, 1, "06:00:01:ef:55:66"},
        {0, 63, "fe:00:00:ef:55:66"},       {0, 64, "02:00:00:ef:55:66"},
        {0xFFFF, 2, "0a:ff:ff:ef:55:66"},   {25033, 0, "02:61:c9:ef:55:66"},
        {25034, 1, "06:61:ca:ef:55:66"},
    };
    for (const Case& c : cases) {
        uint8_t address[6];
        defaultStationAddress(address, c.process, c.board);
        EXPECT_EQ(stationAddressText(address), c.address) << c.process << " " << c.board;
        EXPECT_EQ(address[0] & 0x03, 0x02) << "individual and locally administered";
    }
    // Two processes meet only where their ids agree in the low 16 bits, whatever the boards.
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t q = 0; q < 70000; q += 997)
            for (uint32_t b : {0u, 1u, 5u})
                for (uint32_t c : {0u, 1u, 5u}) {
                    uint8_t first[6];
                    uint8_t second[6];
                    defaultStationAddress(first, p, b);
                    defaultStationAddress(second, q, c);
                    const bool same = std::memcmp(first, second, 6) == 0;
                    // Equality is expected in both directions: equal inputs must give equal
                    // addresses and different ones different addresses. Boards 0, 1 and 5 are all
                    // below 64, so comparing them without a mask is exact here.
                    ASSERT_EQ(same, (p & 0xFFFF) == (q & 0xFFFF) && b == c) << p << " " << b << " " << q << " " << c;
                }
}

// The default of "mac_address" as the factory publishes it (what a simulation passes when the user
// leaves the parameter alone).
std::string publishedDefaultText()
{
    // The text is read from the shared description table, which getting a factory rewrites. The
    // result therefore depends on the latest call of SMSC_91C111_GetFactory.
    for (const eslapi::VEXIParameterInfo_t& info : smsc91C111Description().table())
        if (std::string(info.name) == "mac_address")
            return std::string(info.defaultString);
    return std::string();
}

// The controller's "mac_address" parameter as a debugger reads it.
std::string shownAddress(SMSC& smsc)
{
    eslapi::VEXIParameterValue_t value{};
    // The value is selected by number, and 2 is the id of "mac_address". Renumbering the
    // parameters would make this helper read another one.
    value.parameterID = 2;
    value.dataType = eslapi::VEXI_PARAM_STRING;
    uint32_t actual = 0;
    EXPECT_EQ(smsc.vexi().VEXIGetParameterValues(1, &actual, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    // strnlen keeps the copy inside the field even if the text fills it without a terminating
    // zero.
    return std::string(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
}

// Two boards of one process, each given the factory's published default as its simulation does, and
// the same board of two processes running at once.
TEST(SmscController, TwoSimulationsGetDifferentDefaultAddresses)
{
    ScopedAdapters adapters({adapter({1, 2, 3, 4, 0x55, 0x66})});
    // Getting the factory is what writes this process's address into the published default. The
    // text stays in the description table, so the factory can be released before it is read.
    kl::ComponentFactory* factory = SMSC_91C111_GetFactory();
    factory->release();
    const std::string published = publishedDefaultText();
    // The published text is captured by reference and passed as a pointer, so it has to outlive
    // the calls.
    auto board = [&published] { return params({{"enabled", "1"}, {"mac_address", published.c_str()}}); };
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The child inherits the adapter list but has a process id of its own, so its address should
    // differ from the parent's in the two process bytes.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SmscRig rig(params({{"enabled", "1"}}), false);
        const std::string text = addressOf(rig.smsc);
        // The address text is 17 characters long, six pairs of digits and five colons. It is sent
        // without a terminating zero.
        const bool written = write(pipe[1], text.data(), text.size()) == ssize_t(text.size());
        // _exit ends the child on the spot. It must not return into the test framework, where it
        // would run the rest of the tests and report results a second time.
        _exit(written ? 0 : 1);
    }
    // The parent has to give up its copy of the write end. While it is open, a child that died
    // early would leave the read below waiting for ever instead of seeing the end of the data.
    close(pipe[1]);
    SmscRig first(board(), false);
    SmscRig second(board(), false);
    char text[17] = {};
    ssize_t got = 0;
    // A read from a pipe may deliver fewer bytes than asked for, so the parts are collected until
    // all 17 are there, the pipe ends or an error occurs.
    while (got < 17) {
        const ssize_t n = read(pipe[0], text + got, size_t(17 - got));
        if (n <= 0)
            break;
        got += n;
    }
    close(pipe[0]);
    int status = 0;
    // Collects the child, so that none is left behind, and makes its failure the test's failure.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(got, 17);
    const std::string other(text, 17);
    // Both boards were handed the same published text, so the difference shows that this default
    // is replaced by each board's own address.
    EXPECT_NE(shownAddress(first.smsc), shownAddress(second.smsc)) << "two boards of one process";
    EXPECT_EQ(shownAddress(first.smsc), addressOf(first.smsc));
    EXPECT_EQ(shownAddress(second.smsc), addressOf(second.smsc));
    EXPECT_FALSE(first.smsc.macSpecified()) << "the published default is no address of the user's";
    // Only the low 16 bits of a process id go into the address. When the two ids agree there,
    // equal addresses are legitimate and the comparison is skipped.
    if ((uint32_t(child) & 0xFFFF) != (kl::platform::processId() & 0xFFFF)) {
        EXPECT_NE(addressOf(first.smsc), other) << "a board of each of two processes";
        EXPECT_NE(addressOf(second.smsc), other) << "a board of each of two processes";
    }
    for (const std::string& address : {addressOf(first.smsc), addressOf(second.smsc), other})
        EXPECT_EQ(address.substr(8), ":ef:55:66") << address;
    // An address the user gives is the board's, and it is what the parameter shows.
    SmscRig given(params({{"enabled", "1"}, {"mac_address", "12:34:56:78:9a:bc"}}), false);
    EXPECT_EQ(shownAddress(given.smsc), "12:34:56:78:9a:bc");
    EXPECT_TRUE(given.smsc.macSpecified());
    // From here on the host list itself is tested. Each further scope hides the one before it
    // until the end of the test.
    ScopedAdapters loopbackOnly({adapter({9, 9, 9, 9, 9, 9}, true)});
    // Zeroed first, so that the 0 checked after the failed call shows that nothing was stored.
    uint8_t out[2][6] = {};
    EXPECT_FALSE(getHostMACAddresses(out, 2));
    EXPECT_EQ(out[0][0], 0) << "nothing stored";
    // One adapter more than the array has room for; the limit passed in has to keep the third out.
    ScopedAdapters three({adapter({1, 1, 1, 1, 1, 1}), adapter({2, 2, 2, 2, 2, 2}), adapter({3, 3, 3, 3, 3, 3})});
    EXPECT_TRUE(getHostMACAddresses(out, 2));
    EXPECT_EQ(out[1][0], 2) << "at most two";
    HostAdapterSource previous = setHostAdapterSource([](std::vector<HostAdapter>&) { return false; });
    EXPECT_FALSE(getHostMACAddresses(out, 2)) << "the host list failed";
    // Puts back the source that was active before the failing one.
    setHostAdapterSource(std::move(previous));
}

TEST(SmscController, EveryFactoryRewritesTheDefaultAddressText)
{
    // Each factory's text is this process's address (board 0's) on the host of the moment.
    const uint32_t process = kl::platform::processId();
    std::vector<std::string> texts;
    // The first round has an adapter and the other two have none. The text must therefore follow a
    // change of host, and must come out the same when nothing has changed.
    for (const std::vector<HostAdapter>& adapters : {std::vector<HostAdapter>{adapter({1, 2, 3, 4, 0xAB, 0xCD})},
                                                     std::vector<HostAdapter>{}, std::vector<HostAdapter>{}}) {
        ScopedAdapters host(adapters);
        // This call rewrites the published text, so the round's adapter list must already be in
        // place.
        kl::ComponentFactory* factory = SMSC_91C111_GetFactory();
        texts.push_back(publishedDefaultText());
        factory->release();
        uint8_t address[6];
        defaultStationAddress(address, process, 0);
        EXPECT_EQ(texts.back(), stationAddressText(address));
    }
    EXPECT_EQ(texts[0].substr(8), ":ef:ab:cd");
    EXPECT_EQ(texts[1], texts[2]) << "two factories on one host";
    // A controller given another text takes it.
    SmscRig rig(params({{"enabled", "1"}, {"mac_address", "0e:00:00:ef:00:02"}}), false);
    EXPECT_EQ(addressOf(rig.smsc), "0e:00:00:ef:00:02");
    for (const eslapi::VEXIParameterInfo_t& info : smsc91C111Description().table())
        if (std::string(info.name) == "not_lan911x") {
            EXPECT_EQ(info.id, 5u);
        }
}

TEST(SmscController, EepromImageIsAbsentAndBoundsItsWords)
{
    SmscRig rig;
    // The image's words can be written and read although present() is false; fitting the EEPROM is
    // a separate matter.
    SMSCEeprom& eeprom = rig.smsc.eeprom();
    EXPECT_FALSE(eeprom.present());
    // There are 64 words, so 63 is the last valid index. A write behind the end is dropped, and a
    // read there answers 0x0BAD for every index tried.
    eeprom.writeWord(63, 0x1234);
    eeprom.writeWord(64, 0x5678);
    EXPECT_EQ(eeprom.readWord(63), 0x1234u);
    EXPECT_EQ(eeprom.readWord(64), 0x0BADu);
    EXPECT_EQ(eeprom.readWord(0xFFFFFFFF), 0x0BADu);
}

// The core's EEPROM reload and store: with no EEPROM fitted a command written to CTR gives only its
// diagnostic and leaves the command bits clear; an operation the core starts is ended by the
// controller before the core's call returns.
TEST(SmscController, EepromOperationsEndAtOnce)
{
    // Exactly one of the two lowest bits makes a command; with both or neither set there is no
    // diagnostic. The low two bits read back as 0 and the others are kept: 0x0112 reads back as
    // 0x0110, while its diagnostic shows just the low byte, x12.
    struct Case {
        uint16_t written;
        uint16_t readBack;
        std::vector<std::string> diagnostics;
    };
    const Case cases[] = {
        {0x0001, 0x0000, {"EEPROM op x1"}},
        {0x0002, 0x0000, {"EEPROM op x2"}},
        {0x0003, 0x0000, {}},
        {0x0000, 0x0000, {}},
        {0x0112, 0x0110, {"EEPROM op x12"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        SmscRig rig;
        // Leaves only what the write to CONTROL reports.
        rig.diagnostics.clear();
        rig.write16(1, CONTROL, c.written);
        EXPECT_EQ(rig.read16(1, CONTROL), c.readBack);
        EXPECT_EQ(rig.diagnostics, c.diagnostics);
    }
    SmscRig rig;
    rig.smsc.core().startEepromOperation();
    EXPECT_FALSE(rig.smsc.core().eepromBusy());
}

} // namespace
