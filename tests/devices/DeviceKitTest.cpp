// The device kit on a dummy device with three registers and an identification block, driven through
// the real bus master, decoder and bus slave, and through its debug register table.
#include "tests/devices/DeviceBench.h"

#include "debug/VEXIBase.h"
#include "devices/kit/DeviceMessages.h"
#include "devices/kit/IdBlock.h"
#include "devices/kit/RegisterTable.h"
#include "runtime/platform/HostClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using dev::Access;
using dev::DebugRow;
using dev::WriteRule;

constexpr dev::IdBlock kDummyId{0x4A5, 0x3B, 2, 4, true};

constexpr dev::RegisterRow kDummyRows[] = {
    {0x000, "DUMMYDATA", 32, 0x12345678, Access::ReadWrite, "Data; a bus read counts", DebugRow::OwnRead},
    {0x004, "DUMMYSTAT", 16, 0x0091, Access::ReadOnly, "Status; bit 15 shows a non-secure read"},
    {0x008, "DUMMYCTRL", 8, 0x05, Access::ReadWrite, "Control", DebugRow::Hidden},
    {0xFD0, "DummyPeriphID4", 8, kDummyId.peripheralByte(4), Access::ReadOnly, "Peripheral ID4"},
    {0xFE0, "DummyPeriphID0", 8, kDummyId.peripheralByte(0), Access::ReadOnly, "Peripheral ID0"},
    {0xFE4, "DummyPeriphID1", 8, kDummyId.peripheralByte(1), Access::ReadOnly, "Peripheral ID1"},
    {0xFE8, "DummyPeriphID2", 8, kDummyId.peripheralByte(2), Access::ReadOnly, "Peripheral ID2"},
    {0xFEC, "DummyPeriphID3", 8, kDummyId.peripheralByte(3), Access::ReadOnly, "Peripheral ID3"},
    {0xFF0, "DummyTeslID0", 8, dev::IdBlock::componentByte(0), Access::ReadOnly, "Tessel ID0"},
    {0xFF4, "DummyTeslID1", 8, dev::IdBlock::componentByte(1), Access::ReadOnly, "Tessel ID1"},
    {0xFF8, "DummyTeslID2", 8, dev::IdBlock::componentByte(2), Access::ReadOnly, "Tessel ID2"},
    {0xFFC, "DummyTeslID3", 8, dev::IdBlock::componentByte(3), Access::ReadOnly, "Tessel ID3"},
};

class Dummy : public dev::RegisterDevice {
public:
    explicit Dummy(WriteRule rule) : registers(kDummyRows, rule, *this) { registers.bindDevicePort(port); }

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override
    {
        if (offset == 0x000)
            ++dataReads;
        const uint32_t value = RegisterDevice::readRegister(offset, row);
        return offset == 0x004 && registers.accessNonSecure() ? value | 0x8000 : value;
    }
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override
    {
        writes.emplace_back(offset, value);
        RegisterDevice::writeRegister(offset, row, value);
    }

    pv::Device port;
    dev::RegisterBank registers;
    uint32_t dataReads = 0;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

constexpr bool kAbort = false;
constexpr bool kOk = true;

struct ReadCase {
    uint32_t offset;
    int32_t width;
    bool nonSecure;
    bool debug;
    bool ok;
    uint64_t value;
    uint32_t dataReads;
};

TEST(DeviceKitBus, ReadsTakeAlignedWidthsUpToFourBytesAndReturnTheLanesOfTheWord)
{
    const ReadCase cases[] = {
        {0x000, 2, false, false, kOk, 0x12345678, 1},
        {0x001, 0, false, false, kOk, 0x56, 1},
        {0x003, 0, false, false, kOk, 0x12, 1},
        {0x002, 1, false, false, kOk, 0x1234, 1},
        {0x001, 1, false, false, kAbort, 0, 0},
        {0x002, 2, false, false, kAbort, 0, 0},
        {0x000, 3, false, false, kAbort, 0, 0},
        {0x004, 2, false, false, kOk, 0x0091, 0},
        {0x004, 0, false, false, kOk, 0x91, 0},
        {0x005, 0, false, false, kOk, 0x00, 0},
        // The non-secure bit reaches the device.
        {0x004, 2, true, false, kOk, 0x8091, 0},
        {0x005, 0, true, false, kOk, 0x80, 0},
        // No register: 0, OK.
        {0x010, 2, false, false, kOk, 0, 0},
        {0xFFE, 1, false, false, kOk, 0, 0},
        // A debugger's bus access: same rule; a row with its own debug read is served by it.
        {0x000, 2, false, true, kOk, 0x12345678, 0},
        {0x003, 0, false, true, kOk, 0x12, 0},
        {0x001, 1, false, true, kAbort, 0, 0},
        {0x000, 3, false, true, kAbort, 0, 0},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " width " + std::to_string(c.width) +
                     (c.nonSecure ? " NS" : "") + (c.debug ? " debug" : ""));
        Dummy dummy(WriteRule::AlignedWord);
        devbench::BusBench bench(dummy.port);
        const devbench::Outcome outcome = bench.read(c.offset, c.width, c.nonSecure, c.debug);
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(outcome.value, c.value);
        }
        EXPECT_EQ(dummy.dataReads, c.dataReads);
    }
}

struct WriteCase {
    WriteRule rule;
    uint32_t offset;
    int32_t width;
    uint64_t value;
    bool debug;
    bool ok;
    uint32_t data; // DUMMYDATA afterwards
    std::vector<std::pair<uint32_t, uint32_t>> routineCalls;
};

TEST(DeviceKitBus, EachWriteRuleTakesItsWidthsAndAlignmentsAndAbortsTheRestWithoutWriting)
{
    using W = WriteRule;
    const uint32_t reset = 0x12345678;
    const WriteCase cases[] = {
        // Register devices: aligned 32-bit writes only.
        {W::AlignedWord, 0x000, 2, 0xCAFEF00D, false, kOk, 0xCAFEF00D, {{0x000, 0xCAFEF00D}}},
        {W::AlignedWord, 0x000, 0, 0xAB, false, kAbort, reset, {}},
        {W::AlignedWord, 0x000, 1, 0xABCD, false, kAbort, reset, {}},
        {W::AlignedWord, 0x002, 2, 0xCAFEF00D, false, kAbort, reset, {}},
        {W::AlignedWord, 0x000, 3, 0xCAFEF00D, false, kAbort, reset, {}},
        {W::AlignedWord, 0x000, 2, 0xCAFEF00D, true, kOk, 0xCAFEF00D, {{0x000, 0xCAFEF00D}}},
        {W::AlignedWord, 0x001, 0, 0xAB, true, kAbort, reset, {}},
        // 1, 2 or 4 bytes on a word boundary, zero-extended.
        {W::UpToWordOnWordBoundary, 0x000, 0, 0xAB, false, kOk, 0xAB, {{0x000, 0xAB}}},
        {W::UpToWordOnWordBoundary, 0x000, 1, 0xBEEF, false, kOk, 0xBEEF, {{0x000, 0xBEEF}}},
        {W::UpToWordOnWordBoundary, 0x001, 0, 0xAB, false, kAbort, reset, {}},
        {W::UpToWordOnWordBoundary, 0x002, 1, 0xBEEF, false, kAbort, reset, {}},
        {W::UpToWordOnWordBoundary, 0x000, 3, 0xAB, false, kAbort, reset, {}},
        // Any write: exact offset, first 32 bits; an unaligned offset matches no register.
        {W::Any, 0x000, 0, 0xAB, false, kOk, 0xAB, {{0x000, 0xAB}}},
        {W::Any, 0x001, 0, 0xAB, false, kOk, reset, {{0x001, 0xAB}}},
        {W::Any, 0x002, 2, 0xCAFEF00D, false, kOk, reset, {{0x002, 0xCAFEF00D}}},
        {W::Any, 0x000, 3, 0x1122334455667788, false, kOk, 0x55667788, {{0x000, 0x55667788}}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE("rule " + std::to_string(int(c.rule)) + " offset " + std::to_string(c.offset) + " width " +
                     std::to_string(c.width) + (c.debug ? " debug" : ""));
        Dummy dummy(c.rule);
        devbench::BusBench bench(dummy.port);
        EXPECT_EQ(bench.write(c.offset, c.width, c.value, false, c.debug), c.ok);
        EXPECT_EQ(dummy.registers.value(0x000), c.data);
        EXPECT_EQ(dummy.writes, c.routineCalls);
    }
}

TEST(DeviceKitBus, StoredValuesKeepTheRowWidthReadOnlyRowsIgnoreWritesAndResetRestores)
{
    Dummy dummy(WriteRule::AlignedWord);
    devbench::BusBench bench(dummy.port);
    EXPECT_TRUE(bench.write32(0x008, 0x1FF));
    EXPECT_EQ(bench.read32(0x008), 0xFFu);
    EXPECT_TRUE(bench.write32(0x004, 0xFFFF));
    EXPECT_EQ(bench.read32(0x004), 0x91u);
    EXPECT_TRUE(bench.write32(0xFE0, 0x77));
    EXPECT_TRUE(bench.write32(0x020, 0x77)); // no register: taken, ignored
    EXPECT_EQ(bench.read32(0x020), 0u);
    EXPECT_TRUE(bench.write32(0x000, 0));
    dummy.registers.reset();
    EXPECT_EQ(bench.read32(0x000), 0x12345678u);
    EXPECT_EQ(bench.read32(0x008), 0x05u);
}

// A hand-written component's slave port object hands its accesses to the same bank and rule.
TEST(DeviceKitBus, AHandWrittenSlavePortServesTheBankUnderTheSameRule)
{
    Dummy dummy(WriteRule::AlignedWord);
    dev::BankDeviceInterface device(dummy.registers);
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 0, "regs", 0x1000, &device, nullptr, false, nullptr);
    ASSERT_NE(port.busSlave(), nullptr);
    devbench::BusBench bench(*port.busSlave());
    EXPECT_EQ(bench.read(0x002, 1).value, 0x1234u);
    EXPECT_FALSE(bench.read(0x002, 2).ok);
    EXPECT_FALSE(bench.write(0x000, 1, 0xBEEF));
    EXPECT_TRUE(bench.write(0x000, 2, 0xCAFEF00D, false, true));
    EXPECT_EQ(dummy.registers.value(0x000), 0xCAFEF00Du);
    EXPECT_EQ(bench.read(0x004, 2, true).value, 0x8091u);
    EXPECT_EQ(dummy.dataReads, 1u);
}

TEST(DeviceKitId, IdentificationBytesFollowTheLayoutAndReadOneBytePerWord)
{
    Dummy dummy(WriteRule::AlignedWord);
    devbench::BusBench bench(dummy.port);
    // Part number 0x4A5, designer 0x3B, revision 2, continuation 4.
    const std::pair<uint32_t, uint32_t> expected[] = {
        {0xFE0, 0xA5}, {0xFE4, 0xB4}, {0xFE8, 0x2B}, {0xFEC, 0x00}, {0xFD0, 0x04},
        {0xFF0, 0x0D}, {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1},
    };
    for (const auto& [offset, byte] : expected) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(bench.read32(offset), byte);
        uint32_t direct = 0xFFFF;
        EXPECT_TRUE(kDummyId.read(offset, direct));
        EXPECT_EQ(direct, byte);
    }
    uint32_t none = 0;
    EXPECT_FALSE(kDummyId.read(0xFE2, none));
    EXPECT_FALSE(kDummyId.read(0xFDC, none));
    constexpr dev::IdBlock withoutByte4{0x4A5, 0x3B, 2, 4, false};
    EXPECT_FALSE(withoutByte4.read(0xFD0, none));
}

// The debug register table built from the same rows, served by a real debug interface.
class DeviceKitDebug : public ::testing::Test {
protected:
    DeviceKitDebug()
    {
        rows = dummy.registers.debugRows();
        vexi.initDebugTables(rows.data(), static_cast<uint32_t>(rows.size()), nullptr, 0, nullptr, 0, nullptr, 0);
    }
    // The debugger names a register by its place in the table; the entry's id is its byte offset.
    uint32_t index(uint32_t offset) const
    {
        for (uint32_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == offset)
                return i;
        return ~0u;
    }
    bool readRegister(uint32_t offset, uint64_t& value)
    {
        eslapi::VEXIRegValue_t record;
        record.regNumber = index(offset);
        uint32_t done = 0;
        const bool ok = vexi.VEXIRegRead(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
        value = 0;
        std::memcpy(&value, record.bytes, sizeof(value));
        return ok;
    }
    bool writeRegister(uint32_t offset, uint64_t value)
    {
        eslapi::VEXIRegValue_t record;
        record.regNumber = index(offset);
        std::memcpy(record.bytes, &value, sizeof(value));
        uint32_t done = 0;
        return vexi.VEXIRegWrite(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
    }

    Dummy dummy{WriteRule::AlignedWord};
    std::vector<kl::VEXIRegisterEntry> rows;
    kl::VEXIBase vexi{"Dummy", nullptr};
};

TEST_F(DeviceKitDebug, TheTableListsTheRowsInOrderWithoutHiddenOnes)
{
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_STREQ(rows[0].name, "DUMMYDATA");
    EXPECT_STREQ(rows[1].name, "DUMMYSTAT");
    EXPECT_STREQ(rows[2].name, "DummyPeriphID4");
    EXPECT_EQ(rows[1].id, 0x004u);
    EXPECT_EQ(rows[1].bitsWide, 16u);
    EXPECT_EQ(rows[2].bitsWide, 8u);
    EXPECT_STREQ(rows[1].groups, "Default");
    EXPECT_STREQ(rows[1].description, "Status; bit 15 shows a non-secure read");
    EXPECT_EQ(rows[1].access, uint32_t(eslapi::VEXI_REG_READ_ONLY));
    EXPECT_EQ(rows[0].access, uint32_t(eslapi::VEXI_REG_READ_WRITE));
}

TEST_F(DeviceKitDebug, ReadsAndWritesRunTheRegisterSwitchExceptARowWithItsOwnDebugRead)
{
    uint64_t value = 0;
    ASSERT_TRUE(readRegister(0x000, value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(dummy.dataReads, 0u) << "its own debug read has no side effect";
    ASSERT_TRUE(readRegister(0x004, value));
    EXPECT_EQ(value, 0x0091u);
    ASSERT_TRUE(readRegister(0xFE4, value));
    EXPECT_EQ(value, 0xB4u);

    ASSERT_TRUE(writeRegister(0x000, 0xA5A5A5A5));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0x000, 0xA5A5A5A5}}), dummy.writes);
    EXPECT_EQ(dummy.registers.value(0x000), 0xA5A5A5A5u);
    // A hidden row is not reachable from the debugger.
    EXPECT_NE(dummy.registers.debugRegisterRead(0x008, reinterpret_cast<uint8_t*>(&value), true),
              uint32_t(eslapi::VEXI_STATUS_OK));
}

// A register whose device notes how each read reached it.
constexpr dev::RegisterRow kWatchedRows[] = {{0x000, "WATCHED", 32, 7, Access::ReadWrite, "Notes its reads"}};

class Watched : public dev::RegisterDevice {
public:
    Watched() : registers(kWatchedRows, WriteRule::AlignedWord, *this)
    {
        registers.bindDevicePort(port);
        rows = registers.debugRows();
        vexi.initDebugTables(rows.data(), static_cast<uint32_t>(rows.size()), nullptr, 0, nullptr, 0, nullptr, 0);
    }
    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override
    {
        seen += std::string(registers.debuggerAccess() ? "debugger " : "bus ") +
                (registers.quietRead() ? "quiet" : "with effects") + "; ";
        return RegisterDevice::readRegister(offset, row);
    }
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override
    {
        seen += "peek; ";
        return RegisterDevice::peekRegister(offset, row);
    }
    bool registerRead(uint8_t doSideEffects)
    {
        eslapi::VEXIRegValue_t record{};
        uint32_t done = 0;
        return vexi.VEXIRegRead(1, &record, &done, doSideEffects) == eslapi::VEXI_STATUS_OK && done == 1;
    }

    pv::Device port;
    dev::RegisterBank registers;
    std::vector<kl::VEXIRegisterEntry> rows;
    kl::VEXIBase vexi{"Watched", nullptr};
    std::string seen;
};

// Every debugger read runs the register read as a debugger's (its traces and events are the device's),
// without side effects unless the debugger asks for them; a debug bus read never has them. Only the read
// a debugger's write makes of the bits it keeps is the quiet peek.
TEST(DeviceKitDebugReads, EachReadTellsTheDeviceWhoReadsAndWhetherItMayChangeAnything)
{
    const struct {
        const char* what;
        std::function<bool(Watched&)> access;
        const char* seen;
    } rows[] = {
        {"bus read", [](Watched& w) { return devbench::BusBench(w.port).read(0, 2).ok; }, "bus with effects; "},
        {"debug bus read", [](Watched& w) { return devbench::BusBench(w.port).read(0, 2, false, true).ok; },
         "debugger quiet; "},
        {"debug bus write", [](Watched& w) { return devbench::BusBench(w.port).write(0, 2, 1, false, true); }, ""},
        {"register read without side effects", [](Watched& w) { return w.registerRead(0); }, "debugger quiet; "},
        {"register read with side effects", [](Watched& w) { return w.registerRead(1); }, "debugger with effects; "},
        {"register write",
         [](Watched& w) {
             eslapi::VEXIRegValue_t record{};
             record.bytes[0] = 9;
             uint32_t done = 0;
             return w.vexi.VEXIRegWrite(1, &record, &done, 1) == eslapi::VEXI_STATUS_OK && done == 1;
         },
         "peek; "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Watched watched;
        ASSERT_TRUE(row.access(watched));
        EXPECT_EQ(watched.seen, row.seen);
        EXPECT_FALSE(watched.registers.debuggerAccess()) << "nothing is being served afterwards";
        EXPECT_FALSE(watched.registers.quietRead());
    }
}

// Messages from one table, gated by diagnostics, prefixed with the instance path or name.
TEST(DeviceKitMessages, DiagnosticsLetsOutEachMessageFromItsThresholdUp)
{
    static constexpr dev::MessageText kTexts[] = {
        {dev::Warning, 0, "%s: always %d\n"},
        {dev::Warning, 1, "%s: unaligned read - aborting\n"},
        {dev::Info, 3, "%s: detail 0x%x\n"},
        {dev::Debug, 4, "no prefix %s\n"},
    };
    for (uint32_t diagnostics = 0; diagnostics <= 4; ++diagnostics) {
        SCOPED_TRACE(diagnostics);
        std::vector<std::pair<std::string, int>> sent;
        dev::DeviceMessages messages([&](const std::string& text, int level) { sent.emplace_back(text, level); },
                                     "board.uart_0");
        messages.setDiagnostics(diagnostics);
        EXPECT_TRUE(messages.say(kTexts[0], 7));
        EXPECT_EQ(messages.say(kTexts[1]), diagnostics >= 1);
        EXPECT_EQ(messages.say(kTexts[2], 0xABCu), diagnostics >= 3);
        // Guest text is an argument, never a format.
        EXPECT_EQ(messages.say(kTexts[3], "%s%n"), diagnostics >= 4);
        std::vector<std::pair<std::string, int>> expected = {{"board.uart_0: always 7\n", 0}};
        if (diagnostics >= 1)
            expected.emplace_back("board.uart_0: unaligned read - aborting\n", 0);
        if (diagnostics >= 3)
            expected.emplace_back("board.uart_0: detail 0xabc\n", 1);
        if (diagnostics >= 4)
            expected.emplace_back("no prefix %s%n\n", 2);
        EXPECT_EQ(sent, expected);
    }
}

TEST(DeviceKitHostClock, InjectedSourcesReplaceTheHostAndRestoreOnScopeExit)
{
    const uint64_t host = kl::hostWallClockSeconds();
    EXPECT_GT(host, 1700000000u); // a real clock, past 2023
    {
        kl::ScopedHostWallClock fixed([] { return uint64_t(1234567890) * 1000000000u + 987654321u; });
        EXPECT_EQ(kl::hostWallClockSeconds(), 1234567890u);
        EXPECT_EQ(kl::hostWallClockMicroseconds(), 1234567890987654u);
        kl::ScopedHostSeed seed([] { return uint64_t(42); });
        EXPECT_EQ(kl::hostSeed(), 42u);
    }
    EXPECT_GE(kl::hostWallClockSeconds(), host);
    EXPECT_NE(kl::hostSeed(), kl::hostSeed()) << "the default seed differs between calls";
}

} // namespace
