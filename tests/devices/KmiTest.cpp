// The keyboard/mouse interface through its real bus-slave child, its debug register table and both ends
// of its PS/2 link: a device double records every line state and delivers or fetches bytes.
#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"

#include "devices/kmi/Kmi.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IoT_Halvane_48_NMS::Component__KX203_KMI;

// Byte offsets from the base of the interface. The same numbers serve as register ids in the debug
// table, so one constant works for the bus and for number().
constexpr uint32_t KMICR = 0x00;
constexpr uint32_t KMISTAT = 0x04;
constexpr uint32_t KMIDATA = 0x08;
constexpr uint32_t KMICLKDIV = 0x0C;
constexpr uint32_t KMIIR = 0x10;

// These match the numeric values of the line states the interface drives. The device double stores
// them as int, so expectations compare plain numbers and -1 stays free for a line that was not
// driven yet.
constexpr int kInhibit = 0;
constexpr int kRequestToSend = 1;
constexpr int kIdle = 2;

// The device end of the link: records the line states the interface drives.
struct Ps2DeviceDouble {
    // The binding refers to this object, so the double has to stay at one address while it is
    // connected. The states vector is already constructed when the constructor body runs.
    Ps2DeviceDouble() { kl::bindMemberBehaviour<&Ps2DeviceDouble::setClockData>(port.setClockData, this); }
    void setClockData(ps2clockdata_state state) { states.push_back(state); }
    // -1 means that no state has arrived yet; 0 would read as inhibit.
    int last() const { return states.empty() ? -1 : states.back(); }

    IoT_Halvane_48_NMS::PS2Data_1F port;
    std::vector<int> states;
};

// Puts one interface between a bus master, a device double and an interrupt recorder and takes it
// through the control protocol up to reset, where each test starts. Members are built in
// declaration order: the component needs the clock's context and the bus wrapper needs the
// component's bus slave, so clock, kmi and bus must keep their order.
class KmiFixture : public ::testing::Test {
protected:
    KmiFixture()
        : kmi("board.kmi0", clock.context(), kl::Params()), bus(*dynamic_cast<pv::BusSlave*>(kmi.busSlave("busslave")))
    {
        // The recorder and the device are attached before reset, so that what the interface drives
        // during reset is recorded. With a later connection the idle state the first test expects
        // would be missed.
        EXPECT_TRUE(intr.attach(*kmi.findPort("intr")));
        EXPECT_TRUE(device.port.connect(kmi.findPort("ps2device")));
        EXPECT_TRUE(control.connect(kmi.findPort("$control")));
        control.configure(kl::Params());
        control.init();
        control.reset(0);
    }
    // terminate runs while the clock, the component and the recorders still exist, because members
    // are destroyed after the destructor body.
    ~KmiFixture() override { control.terminate(); }

    // The debugger's register number of a register id.
    uint32_t number(uint32_t id)
    {
        // The register number is the position in the table, not the bus offset: KMICLKDIV has id
        // 0x0C and number 3. An unknown id fails the test and falls back to number 0, which is
        // KMICR.
        const std::vector<kl::VEXIRegisterEntry>& table = kmi.debugObject()->registerTable();
        for (uint32_t i = 0; i < table.size(); ++i)
            if (table[i].id == id)
                return i;
        ADD_FAILURE() << "no register " << id;
        return 0;
    }
    // The debugger's register access; whether it asks for side effects makes no difference.
    uint32_t debugRead(uint32_t id)
    {
        // The value comes back as bytes, lowest first. Byte 3 is cast to unsigned before its
        // shift, since a byte of 0x80 or more moved up by 24 would not fit a signed int.
        eslapi::VEXIRegValue_t value{};
        value.regNumber = number(id);
        uint32_t count = 0;
        EXPECT_EQ(kmi.debugObject()->VEXIRegRead(1, &value, &count, 0), eslapi::VEXI_STATUS_OK);
        return value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16 | uint32_t(value.bytes[3]) << 24;
    }
    void debugWrite(uint32_t id, uint32_t value)
    {
        eslapi::VEXIRegValue_t entry{};
        entry.regNumber = number(id);
        // The mirror image of debugRead: 0xF4 is passed as the bytes F4 00 00 00.
        for (int i = 0; i < 4; ++i)
            entry.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        uint32_t count = 0;
        EXPECT_EQ(kmi.debugObject()->VEXIRegWrite(1, &entry, &count, 0), eslapi::VEXI_STATUS_OK);
    }

    devbench::ClockBench clock{24000000};
    Component__KX203_KMI kmi;
    devbench::BusBench bus;
    devbench::SignalRecorder intr;
    Ps2DeviceDouble device;
    kl::KLControlProtocol control;
};

TEST_F(KmiFixture, ResetValuesAndIdleLineAfterReset)
{
    // Connecting, configuring, init and reset together drive exactly one state.
    EXPECT_EQ(device.states, std::vector<int>{kIdle});
    EXPECT_EQ(bus.read32(KMICR), 0x00u);
    // Transmit empty, both lines high, and the parity bit of the receive byte 0x00.
    EXPECT_EQ(bus.read32(KMISTAT), 0x47u);
    EXPECT_EQ(bus.read32(KMIDATA), 0x00u);
    EXPECT_EQ(bus.read32(KMICLKDIV), 0x00u);
    // The transmit interrupt is pending but masked.
    EXPECT_EQ(bus.read32(KMIIR), 0x00u);
    // The recorder has no entry at all, not even a level of 1: an inactive interrupt is not driven
    // by reset or by reading the registers.
    EXPECT_TRUE(intr.states.empty());
    // 0xFF0 and 0xFFC are the first and the last of the four KMITeslID registers. 0x014 follows
    // KMIIR and 0xFDC precedes KMIPeriphID0, so both edges of the gap between the register groups
    // read as zero.
    EXPECT_EQ(bus.read32(0xFF0), 0x0Du);
    EXPECT_EQ(bus.read32(0xFFC), 0xB1u);
    EXPECT_EQ(bus.read32(0x014), 0u);
    EXPECT_EQ(bus.read32(0xFDC), 0u);
}

// width is the power of two of the access size: 0 is a byte, 1 a halfword, 2 a word and 3 a
// doubleword. For a refused read the value is not compared.
struct AccessCase {
    const char* what;
    bool write;
    uint32_t offset;
    int32_t width;
    uint64_t value; // written, or read back on success
    bool ok;
};

// Reads: 1, 2 or 4 bytes aligned to their size, the lanes of the word. Writes: 1, 2 or 4 bytes on a
// word boundary, taking only the access's bytes. Wider accesses abort.
TEST_F(KmiFixture, WidthAndAlignmentTable)
{
    // The rows share one interface, so a write leaves its value for the next row. KMICLKDIV goes
    // from 0 to 0xF, 0x5 and 0xE (0x1F, 0xAB05 and 0x0E cut to four bits). The refused writes then
    // run against 0xE, which differs from the 0x3 and 0x4 they would store.
    const AccessCase cases[] = {
        {"word read", false, KMISTAT, 2, 0x47, true},
        {"byte read lane 0", false, KMISTAT, 0, 0x47, true},
        {"byte read lane 3", false, KMISTAT + 3, 0, 0x00, true},
        {"halfword read upper half", false, KMISTAT + 2, 1, 0x00, true},
        {"misaligned halfword read", false, KMISTAT + 1, 1, 0, false},
        {"misaligned word read", false, KMISTAT + 2, 2, 0, false},
        {"doubleword read", false, KMICR, 3, 0, false},
        {"byte write", true, KMICLKDIV, 0, 0x1F, true},
        {"halfword write", true, KMICLKDIV, 1, 0xAB05, true},
        {"word write", true, KMICLKDIV, 2, 0x0000000E, true},
        {"byte write off the word boundary", true, KMICLKDIV + 1, 0, 0x03, false},
        {"halfword write at offset 2", true, KMICLKDIV + 2, 1, 0x0003, false},
        {"doubleword write", true, KMICLKDIV, 3, 0x0000000100000004, false},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each row, as the value a refused write has to leave in place.
        const uint32_t before = bus.read32(KMICLKDIV);
        if (c.write) {
            EXPECT_EQ(bus.write(c.offset, c.width, c.value), c.ok);
            const uint32_t after = bus.read32(KMICLKDIV);
            EXPECT_EQ(after, c.ok ? uint32_t(c.value & 0xF) : before);
        } else {
            const devbench::Outcome outcome = bus.read(c.offset, c.width);
            EXPECT_EQ(outcome.ok, c.ok);
            if (c.ok) {
                EXPECT_EQ(outcome.value, c.value);
            }
        }
    }
}

TEST_F(KmiFixture, ClockDivisorKeepsFourBitsAndItsReadSetsTheDividerRatio)
{
    // The cast relies on the divider being the first child. A changed child order is caught by the
    // assertion before the pointer is used.
    auto* divider = dynamic_cast<kl::ClockDivider*>(kmi.children()[0]);
    ASSERT_NE(divider, nullptr);
    EXPECT_DOUBLE_EQ(divider->multiplier().ratio(), 1.0);
    ASSERT_TRUE(bus.write32(KMICLKDIV, 0x1F));
    // The ratio follows at the next read, not at the write.
    EXPECT_DOUBLE_EQ(divider->multiplier().ratio(), 1.0);
    EXPECT_EQ(bus.read32(KMICLKDIV), 0xFu);
    // A stored value n gives the ratio 1/(n + 1): 0xF gives 1/16, 0x3 gives 1/4 and the reset
    // value 0 gives 1.
    EXPECT_DOUBLE_EQ(divider->multiplier().ratio(), 1.0 / 16);
    ASSERT_TRUE(bus.write32(KMICLKDIV, 0x3));
    // A debugger's read applies the ratio just as the bus read above does.
    EXPECT_EQ(debugRead(KMICLKDIV), 0x3u);
    EXPECT_DOUBLE_EQ(divider->multiplier().ratio(), 1.0 / 4);
    // Reset puts the ratio back by itself, with no read of KMICLKDIV in between.
    control.reset(0);
    EXPECT_DOUBLE_EQ(divider->multiplier().ratio(), 1.0);
}

TEST_F(KmiFixture, DebugTableListsThirteenRegistersThenEtfr)
{
    std::vector<std::string> names;
    std::vector<uint32_t> ids;
    for (const kl::VEXIRegisterEntry& entry : kmi.debugObject()->registerTable()) {
        names.emplace_back(entry.name);
        ids.push_back(entry.id);
        // ETFR has id 1, which is not a word offset, so it cannot be confused with a bus register.
        // Its width is left unchecked.
        if (entry.id != 1) {
            EXPECT_EQ(entry.bitsWide, 32u) << entry.name;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"KMICR", "KMISTAT", "KMIDATA", "KMICLKDIV", "KMIIR", "KMIPeriphID0",
                                               "KMIPeriphID1", "KMIPeriphID2", "KMIPeriphID3", "KMITeslID0",
                                               "KMITeslID1", "KMITeslID2", "KMITeslID3", "ETFR"}));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x0, 0x4, 0x8, 0xC, 0x10, 0xFE0, 0xFE4, 0xFE8, 0xFEC, 0xFF0, 0xFF4, 0xFF8,
                                          0xFFC, 1}));
}

// A debugger's read of KMIDATA shows the byte without taking it; everything else goes through the
// register switch as a bus access would.
TEST_F(KmiFixture, DebugReadOfDataKeepsTheByteAndDebugWritesActLikeBusWrites)
{
    // Bit 4 of KMICR enables the receive interrupt. The line is active low: the arriving byte
    // drives 0, and the read that takes the byte drives 1.
    ASSERT_TRUE(bus.write32(KMICR, 0x10));
    device.port.putData(0x5A);
    EXPECT_EQ(intr.states, std::vector<int32_t>{0});
    // Taking the byte would signal idle to the device, so an unchanged number of states shows that
    // the debugger's reads left the link alone.
    const size_t statesBefore = device.states.size();
    EXPECT_EQ(debugRead(KMIDATA), 0x5Au);
    EXPECT_EQ(debugRead(KMIDATA), 0x5Au);
    EXPECT_EQ(debugRead(KMISTAT) & 0x10, 0x10u);
    EXPECT_EQ(debugRead(KMIIR), 0x01u);
    EXPECT_EQ(device.states.size(), statesBefore);
    EXPECT_EQ(intr.states, std::vector<int32_t>{0});
    // The bus read consumes it.
    EXPECT_EQ(bus.read32(KMIDATA), 0x5Au);
    EXPECT_EQ(bus.read32(KMISTAT) & 0x10, 0u);
    EXPECT_EQ(device.last(), kIdle);
    EXPECT_EQ(intr.states, (std::vector<int32_t>{0, 1}));

    // A debug bus read (a debugger's, through a core's memory) sees the byte without consuming it.
    device.port.putData(0x66);
    EXPECT_EQ(bus.read(KMIDATA, 2, false, true).value, 0x66u);
    EXPECT_EQ(bus.read32(KMISTAT) & 0x10, 0x10u);
    EXPECT_EQ(bus.read32(KMIDATA), 0x66u);
    EXPECT_EQ(bus.read32(KMISTAT) & 0x10, 0u);

    // In KMISTAT 0x40 stands for an empty transmitter and 0x20 for a byte waiting to be sent, so
    // the mask 0x60 leaves 0x20 until the device fetches the byte.
    debugWrite(KMIDATA, 0xF4);
    EXPECT_EQ(bus.read32(KMISTAT) & 0x60, 0x20u);
    EXPECT_EQ(device.last(), kRequestToSend);
    EXPECT_EQ(device.port.getData(), 0xF4);
    debugWrite(KMICR, 0x01);
    EXPECT_EQ(bus.read32(KMICR), 0x01u);
    EXPECT_EQ(device.last(), kInhibit);
    // Writes to the status and interrupt registers change nothing. 0x45 is the reset status 0x47
    // without bit 1, which drops because KMICR bit 0 holds the clock low; the parity bit 0x04
    // stays, as 0x66 has four one bits.
    debugWrite(KMISTAT, 0);
    debugWrite(KMIIR, 0xFF);
    EXPECT_EQ(debugRead(KMISTAT), 0x45u);
}

// One step of target software or the device, then what software and the device see.
struct LinkStep {
    const char* what;
    enum Action { WriteControl, WriteData, ReadData, DeviceSends, DeviceFetches } action;
    uint8_t value;
    uint32_t status;  // KMISTAT afterwards
    uint32_t irq;     // KMIIR afterwards
    int line;         // last line state the device saw
    int32_t intr;     // last level on intr (-1: never driven)
    int fetched = -1; // byte getData returned, or the byte a KMIDATA read returned
};

TEST_F(KmiFixture, GetDataAndPutDataStatusTable)
{
    // The steps form one history on a single interface, so rows cannot be reordered. A byte
    // waiting to be sent turns 0x40 into 0x20, a received byte adds 0x10, and holding the clock or
    // the data line low clears bit 1 or bit 0: KMICR 0x02 with a byte waiting gives 0x26. The
    // bytes accepted from the device have an even number of one bits, so the parity bit 0x04 stays
    // set.
    const LinkStep steps[] = {
        {"transmit interrupt enabled", LinkStep::WriteControl, 0x08, 0x47, 0x02, kIdle, 0},
        {"both interrupts enabled", LinkStep::WriteControl, 0x18, 0x47, 0x02, kIdle, 0},
        {"software writes a byte", LinkStep::WriteData, 0xF4, 0x27, 0x00, kRequestToSend, 1},
        {"a second write overwrites it", LinkStep::WriteData, 0xED, 0x27, 0x00, kRequestToSend, 1},
        {"device fetches it", LinkStep::DeviceFetches, 0, 0x47, 0x02, kIdle, 0, 0xED},
        {"a fetch with nothing pending", LinkStep::DeviceFetches, 0, 0x47, 0x02, kIdle, 0, 0xED},
        {"device sends 0xFA", LinkStep::DeviceSends, 0xFA, 0x57, 0x03, kInhibit, 0},
        {"a second byte is dropped", LinkStep::DeviceSends, 0x01, 0x57, 0x03, kInhibit, 0},
        {"software reads the byte", LinkStep::ReadData, 0, 0x47, 0x02, kIdle, 0, 0xFA},
        {"a second read returns it again", LinkStep::ReadData, 0, 0x47, 0x02, kIdle, 0, 0xFA},
        {"byte 0x00 has even parity", LinkStep::DeviceSends, 0x00, 0x57, 0x03, kInhibit, 0},
        {"a byte to send while one is received", LinkStep::WriteData, 0x11, 0x37, 0x01, kRequestToSend, 0},
        {"the read signals idle", LinkStep::ReadData, 0, 0x27, 0x00, kIdle, 1, 0x00},
        {"control write brings request to send back", LinkStep::WriteControl, 0x00, 0x27, 0x00, kRequestToSend, 1},
        {"clock held low inhibits", LinkStep::WriteControl, 0x01, 0x25, 0x00, kInhibit, 1},
        {"data held low requests to send", LinkStep::WriteControl, 0x02, 0x26, 0x00, kRequestToSend, 1},
        {"both held low request to send", LinkStep::WriteControl, 0x03, 0x24, 0x00, kRequestToSend, 1},
    };
    for (const LinkStep& step : steps) {
        SCOPED_TRACE(step.what);
        int fetched = -1;
        switch (step.action) {
        case LinkStep::WriteControl: ASSERT_TRUE(bus.write32(KMICR, step.value)); break;
        case LinkStep::WriteData: ASSERT_TRUE(bus.write32(KMIDATA, step.value)); break;
        case LinkStep::ReadData: fetched = static_cast<int>(bus.read32(KMIDATA)); break;
        case LinkStep::DeviceSends: device.port.putData(step.value); break;
        case LinkStep::DeviceFetches: fetched = device.port.getData(); break;
        }
        // These two reads must not act on the link themselves, since the line state and interrupt
        // level compared next are meant to belong to the step.
        EXPECT_EQ(bus.read32(KMISTAT), step.status);
        EXPECT_EQ(bus.read32(KMIIR), step.irq);
        EXPECT_EQ(device.last(), step.line);
        EXPECT_EQ(intr.last(), step.intr);
        EXPECT_EQ(fetched, step.fetched);
    }
}

TEST_F(KmiFixture, InterruptIsDrivenOnlyOnChangesAndResetReleasesIt)
{
    EXPECT_EQ(bus.read32(KMIIR), 0x00u);
    ASSERT_TRUE(bus.write32(KMICR, 0x08));
    EXPECT_EQ(bus.read32(KMIIR), 0x02u);
    ASSERT_TRUE(bus.write32(KMICR, 0x0C)); // bit 2 is stored without effect
    EXPECT_EQ(bus.read32(KMICR), 0x0Cu);
    // The interrupt stayed pending over both writes, so the level was driven once, by the first.
    EXPECT_EQ(intr.states, std::vector<int32_t>{0});
    control.reset(0);
    EXPECT_EQ(intr.states, (std::vector<int32_t>{0, 1}));
    // The line is already released, so a second reset adds no level.
    control.reset(0);
    EXPECT_EQ(intr.states, (std::vector<int32_t>{0, 1}));
}

TEST(Kmi, UnconnectedPortsAreNeverCalled)
{
    devbench::ClockBench clock(24000000);
    Component__KX203_KMI kmi("board.kmi1", clock.context(), kl::Params());
    devbench::BusBench bus(*dynamic_cast<pv::BusSlave*>(kmi.busSlave("busslave")));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(kmi.findPort("$control")));
    control.init();
    control.reset(0);
    // With no device and no interrupt sink attached, enabling the interrupts and then sending a
    // byte makes the interface want to drive both open ports.
    ASSERT_TRUE(bus.write32(KMICR, 0x18));
    ASSERT_TRUE(bus.write32(KMIDATA, 0xF4));
    // Nobody fetches the byte, so it stays pending: the status is 0x27 instead of 0x47 and the
    // transmit interrupt is gone although it is enabled.
    EXPECT_EQ(bus.read32(KMIIR), 0x00u);
    EXPECT_EQ(bus.read32(KMISTAT), 0x27u);
}

} // namespace

namespace {

// The board reaches the registers through the interface's own "pvbus" port.
TEST(Kmi, ThePublishedBusPortLeadsToTheRegisters)
{
    devbench::ClockBench clock(24000000);
    Component__KX203_KMI kmi("board.kmi0", clock.context(), kl::Params());
    // The fixture takes the bus slave child directly; here the access enters through the port.
    // Masking and refusals must be the same either way: 0x1F reads back as 0xF, and a doubleword
    // read fails.
    devbench::BusBench bus(*kmi.findPort("pvbus"));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(kmi.findPort("$control")));
    control.init();
    control.reset(0);
    EXPECT_EQ(bus.read32(KMISTAT), 0x47u);
    EXPECT_TRUE(bus.write(KMICLKDIV, 0, 0x1F));
    EXPECT_EQ(bus.read32(KMICLKDIV), 0xFu);
    EXPECT_FALSE(bus.read(KMICR, 3).ok);
    EXPECT_FALSE(bus.write(KMICLKDIV + 2, 1, 0x1));
}

} // namespace
