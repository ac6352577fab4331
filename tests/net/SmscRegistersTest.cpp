// The controller's register file as a driver sees it through the bus: banks, widths, reset values and the
// settings the registers hand to the packet interface.
#include "tests/net/SmscBench.h"

namespace {

using namespace smscbench;

TEST(SmscRegisters, BankSelectReadsThirtyThreeAboveTheBankInEveryBank)
{
    // A select register reads back as 0x33 in the high byte and the select in the low byte. The
    // inner loop repeats the read to show that reading leaves the selection alone.
    SmscRig rig;
    for (uint32_t bank = 0; bank < 4; ++bank) {
        rig.bank(bank);
        for (uint32_t shown = 0; shown < 4; ++shown) {
            SCOPED_TRACE(bank);
            // The second argument is a width code: 0 is one byte, 1 is two bytes, 2 is four bytes.
            EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3300u | bank);
        }
    }
    // Writing the high byte changes nothing; a select above 3 is kept as written and uses bank & 3.
    ASSERT_TRUE(rig.bus.write(BANK, 1, 0xAA07));
    EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3307u);
    EXPECT_EQ(rig.bus.read(REVISION, 1).value, 0x3391u) << "bank 7 is bank 3";
    ASSERT_TRUE(rig.bus.write(BANK, 0, 0xFD));
    EXPECT_EQ(rig.bus.read(CONFIG, 1).value, 0xA0B1u) << "bank 0xFD is bank 1";
}

TEST(SmscRegisters, ResetValuesOfEveryBank)
{
    SmscRig rig(params({{"enabled", "1"}, {"mac_address", "12:34:56:78:9a:bc"}}));
    struct Row {
        uint32_t bank;
        uint32_t offset;
        uint16_t value;
    };
    // The address registers hold the first byte of each pair in their low half, so 12:34 reads as
    // 0x3412 in IA0.
    const Row rows[] = {
        {0, TCR, 0},       {0, EPH, 0},           {0, RCR, 0},       {0, COUNTER, 0},
        {0, MIR, 0x0404},  {0, RPCR, 0},          {0, 12, 0},        {1, CONFIG, 0xA0B1},
        {1, BASE, 0x1800}, {1, IA0, 0x3412},      {1, IA2, 0x7856},  {1, IA4, 0xBC9A},
        {1, GP, 0},        {1, CONTROL, 0x1210},  {2, MMU_CMD, 0},   {2, PNR, 0x8000},
        {2, FIFO, 0x8080}, {2, POINTER, 0},       {2, INT, 0x0004},  {3, MT0, 0},
        {3, MGMT, 0x3300}, {3, REVISION, 0x3391}, {3, ERCV, 0x001F},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.bank) + ":" + std::to_string(row.offset));
        EXPECT_EQ(rig.read16(row.bank, row.offset), row.value);
    }
    // INT already shows status 0x04 here, but its mask byte is 0, so the line stays clear.
    EXPECT_EQ(rig.irq.last(), kl::Signal::Clear);
}

TEST(SmscRegisters, ThirtyTwoBitWriteAtTwelveOnlySelectsTheBank)
{
    SmscRig rig;
    // Offset 13 is the mask, the high byte of the 16-bit register at INT. It is made nonzero so
    // that a stray write to offsets 12-13 would show.
    rig.write8(2, 13, 0x0F);
    rig.bank(2);
    // The upper half, 0xFF03, lands on the bank select and picks bank 3. The lower half, 0xFFFF,
    // would otherwise hit the interrupt registers of bank 2.
    ASSERT_TRUE(rig.bus.write(12, 2, 0xFF03FFFF));
    EXPECT_EQ(rig.bus.read(BANK, 1).value, 0x3303u);
    EXPECT_EQ(rig.read16(2, INT), 0x0F04u) << "interrupt status and mask untouched";
    // Elsewhere a 32-bit write is two 16-bit writes.
    rig.bank(1);
    // The low half goes to the lower offset: 0x5678 to offset 8 and 0x1234 to offset 10.
    ASSERT_TRUE(rig.bus.write(8, 2, 0x12345678));
    EXPECT_EQ(rig.read16(1, IA4), 0x5678u);
    EXPECT_EQ(rig.read16(1, GP), 0x1234u);
}

TEST(SmscRegisters, RevisionIsReadOnlyAtEveryWidth)
{
    SmscRig rig;
    rig.bank(3);
    ASSERT_TRUE(rig.bus.write(REVISION, 1, 0));
    ASSERT_TRUE(rig.bus.write(REVISION, 0, 0));
    ASSERT_TRUE(rig.bus.write(ERCV - 4, 2, 0x0000FFFF)); // offsets 8-11: MGMT and revision
    EXPECT_EQ(rig.bus.read(REVISION, 1).value, 0x3391u);
    EXPECT_EQ(rig.bus.read(8, 2).value >> 16, 0x3391u);
}

TEST(SmscRegisters, ControlBitsReachTheInterfaceOnlyWhenTheyChange)
{
    SmscRig rig;
    rig.useRecorder();
    struct Step {
        uint32_t offset;
        uint16_t value;
        std::vector<std::string> calls;
    };
    // The steps build on each other, since a call depends on which bits differ from the step
    // before: 0x0004 to 0x0104 changes only the receive bit, so "allmulti 1" is not repeated. The
    // last two steps change TCR bit 0x2000, and each passes "receive 0" on again although receive
    // was already off. Reordering rows changes the expected calls.
    const Step steps[] = {
        {RCR, 0x0002, {"filter 0"}},  {RCR, 0x0002, {}},
        {RCR, 0x0000, {"filter 1"}},  {RCR, 0x0004, {"allmulti 1"}},
        {RCR, 0x0104, {"receive 1"}}, {RCR, 0x0100, {"allmulti 0"}},
        {RCR, 0x0000, {"receive 0"}}, {TCR, 0x0800, {}},
        {TCR, 0x2000, {"receive 0"}}, {TCR, 0x0000, {"receive 0"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.offset) + "=" + std::to_string(step.value));
        rig.interfaceLog.clear();
        rig.write16(0, step.offset, step.value);
        EXPECT_EQ(rig.interfaceLog, step.calls);
    }
    rig.interfaceLog.clear();
    rig.write8(3, MT0 + 5, 0x42);
    EXPECT_EQ(rig.interfaceLog, std::vector<std::string>{"table 0"});
    // Station-address writes do not reach the interface; only a reset passes the address on.
    rig.interfaceLog.clear();
    rig.write16(1, IA0, 0x1111);
    EXPECT_TRUE(rig.interfaceLog.empty());
}

TEST(SmscRegisters, SoftResetRunsOnceOnTheRisingBit)
{
    SmscRig rig;
    // The high byte of MIR counts free packets: 4 after reset, 3 once this one is taken.
    EXPECT_EQ(rig.allocate(), 0u);
    EXPECT_EQ(rig.read8(0, MIR + 1), 3u);
    rig.write16(0, RCR, 0x8000);
    EXPECT_EQ(rig.read8(0, MIR + 1), 4u) << "the MMU was reset";
    // Packet 0 is handed out again because the reset took it back. It stays allocated through the
    // next write, so a second reset would show as a count of 4.
    EXPECT_EQ(rig.allocate(), 0u);
    rig.write16(0, RCR, 0x8000);
    EXPECT_EQ(rig.read8(0, MIR + 1), 3u) << "bit 7 still set: no second reset";
    EXPECT_EQ(rig.read16(0, RCR), 0x8000u);
}

// The record of what was reported is shared by all rigs, so a test that sets this TCR bit earlier
// in the same process would use up the message expected here.
TEST(SmscRegisters, EachUnsupportedFeatureIsReportedOncePerProcess)
{
    SmscRig first;
    SmscRig second;
    first.write16(0, TCR, 0x0080);
    // Clearing the bit makes the next write set it afresh, so silence there comes from the record
    // and not from an unchanged value.
    first.write16(0, TCR, 0x0000);
    first.write16(0, TCR, 0x0080);
    second.write16(0, TCR, 0x0080);
    second.write16(1, CONTROL, 0x0001);
    const std::vector<std::string> expected = {"LAN91C111 simulation does not support TCR_LO_PAD_EN"};
    EXPECT_EQ(first.diagnostics, expected);
    EXPECT_EQ(second.diagnostics, std::vector<std::string>{"EEPROM op x1"});
    EXPECT_EQ(second.read16(1, CONTROL), 0x0000u) << "bits 1-0 read 0";
}

TEST(SmscRegisters, PointerAutoIncrementWrapsWithinElevenBits)
{
    SmscRig rig;
    const uint8_t packet = rig.allocate();
    rig.write8(2, PNR, packet);
    // 0x07FF is the last offset. One byte moves it to 0x0800, which wraps to 0 while the flag bits
    // above stay set.
    rig.write16(2, POINTER, kPointerAutoIncrement | 0x1000 | 0x07FF);
    ASSERT_TRUE(rig.bus.write(DATA, 0, 0x5A));
    EXPECT_EQ(rig.read16(2, POINTER), kPointerAutoIncrement | 0x1000);
    // Bit 11 is stored but reads 0.
    rig.write16(2, POINTER, 0x0800);
    EXPECT_EQ(rig.read16(2, POINTER), 0u);
}

// Bytes 0x11 to 0x44 at the start of an allocated packet, the pointer back at them, auto-incrementing.
void fourBytesWritten(SmscRig& rig)
{
    const uint8_t packet = rig.allocate();
    rig.write8(2, PNR, packet);
    rig.write16(2, POINTER, kPointerAutoIncrement);
    ASSERT_TRUE(rig.bus.write(DATA, 2, 0x44332211));
    // The write has moved the pointer to 4, so it must be set back to 0 before the bytes can be
    // read.
    rig.write16(2, POINTER, kPointerAutoIncrement);
}

TEST(SmscRegisters, FourByteDataReadsDeliverFourPacketBytes)
{
    SmscRig rig;
    fourBytesWritten(rig);
    EXPECT_EQ(rig.bus.read(DATA, 2).value, 0x44332211u);
    EXPECT_EQ(rig.read16(2, POINTER), kPointerAutoIncrement | 4);
}

// A debugger's read through a core's memory (a debug bus read) takes no packet byte: the pointer stays, the
// data register shows the last byte delivered, and the next bus read gets the byte it would have got.
TEST(SmscRegisters, DebugReadsOfTheDataRegisterLeaveThePointer)
{
    SmscRig rig;
    fourBytesWritten(rig);
    EXPECT_EQ(rig.bus.read(DATA, 0).value, 0x11u);
    // The last byte delivered, 0x11, fills every byte of the wider reads.
    const uint64_t shown[] = {0x11, 0x1111, 0x11111111};
    for (int32_t width = 0; width <= 2; ++width)
        EXPECT_EQ(rig.bus.read(DATA, width, false, true).value, shown[width]) << width;
    EXPECT_EQ(rig.read16(2, POINTER), kPointerAutoIncrement | 1);
    EXPECT_EQ(rig.bus.read(DATA, 0).value, 0x22u);
}

TEST(SmscRegisters, AcknowledgingTheReceiveBitChangesNothing)
{
    SmscRig rig;
    rig.bridge.deliver(frameOf(60));
    // This acknowledges every status bit at once. Bit 0 survives because a frame is still queued,
    // and goes only when the command below removes it.
    rig.write8(2, INT, 0xFF);
    EXPECT_EQ(rig.read8(2, INT) & 0x01, 0x01) << "bit 0 follows the receive FIFO";
    rig.command(kRemoveRelease);
    EXPECT_EQ(rig.read8(2, INT) & 0x01, 0x00);
}

TEST(SmscRegisters, InterruptLineFollowsStatusAndMask)
{
    SmscRig rig;
    // Drops signals recorded during setup, so the list holds only what the steps below cause.
    rig.irq.states.clear();
    // Only the receive bit is unmasked. Status 0x04 is already set but masked, so no signal is
    // sent.
    rig.write8(2, 13, 0x01);
    EXPECT_TRUE(rig.irq.states.empty());
    rig.bridge.deliver(frameOf(60));
    EXPECT_EQ(rig.irq.states, std::vector<int32_t>{kl::Signal::Set});
    rig.command(kRemoveRelease);
    EXPECT_EQ(rig.irq.states, (std::vector<int32_t>{kl::Signal::Set, kl::Signal::Clear}));
    // Unmasking a status bit that is already set raises the line at once, with no new event.
    rig.write8(2, 13, 0x04);
    EXPECT_EQ(rig.irq.last(), kl::Signal::Set) << "transmit empty is set while nothing waits";
}

} // namespace
