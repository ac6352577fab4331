// Packet memory, transmission, reception, the PHY and the frame dump, driven through the registers.
#include "tests/net/SmscBench.h"

#include "net/MMU.h"

#include <cstdlib>

namespace {

using namespace smscbench;

TEST(SmscPackets, FourAllocationsFillTheDefaultMemoryAndTheFifthFails)
{
    SmscRig rig;
    // The low byte of MIR is the memory size and the byte after it the free memory, both in units
    // of 2048 bytes. The default 8192 bytes give 4.
    EXPECT_EQ(rig.read8(0, MIR), 4u);
    // Packet numbers are handed out from 0 upwards, and 0x80 is the answer when no memory is left.
    const uint8_t expected[] = {0, 1, 2, 3, 0x80};
    for (uint8_t packet : expected) {
        SCOPED_TRACE(packet);
        EXPECT_EQ(rig.allocate(), packet);
        // The bit is also set after the failed fifth allocation: it says that an answer is ready,
        // not that it is a packet.
        EXPECT_EQ(rig.read8(2, INT) & 0x08, 0x08) << "allocation done";
    }
    EXPECT_EQ(rig.read8(0, MIR + 1), 0u);
    rig.write8(2, PNR, 2);
    // The first release frees packet 2 and the second finds it free already. A double release must
    // not raise the free count to 2.
    rig.command(kRelease);
    rig.command(kRelease);
    EXPECT_EQ(rig.read8(0, MIR + 1), 1u) << "releasing a free packet changes nothing";
    // Packet 2 is the only free one, so its number comes back.
    EXPECT_EQ(rig.allocate(), 2u);
    EXPECT_TRUE(rig.smsc.core().mmu().selfCheck());
}

TEST(SmscPackets, CacheSizeIsRaisedToWholeTwoKilobyteUnits)
{
    struct Case {
        const char* cacheSize;
        uint8_t units;
        uint32_t pages;
    };
    // A size between units is rounded up: 5000 / 2048 is 2.4, which makes 3 units. A page is 256
    // bytes, so a unit has 8 pages and 3 units have 24. The hexadecimal form is accepted too:
    // 0x10000 is 65536 bytes, or 32 units.
    const Case cases[] = {{"5000", 3, 24}, {"8192", 4, 32}, {"0x10000", 32, 256}, {"131072", 64, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cacheSize);
        SmscRig rig(params({{"enabled", "1"}, {"cache_size", c.cacheSize}}));
        EXPECT_EQ(rig.read8(0, MIR), c.units);
        EXPECT_EQ(rig.read8(0, MIR + 1), c.units);
        EXPECT_EQ(rig.smsc.core().mmu().pageCount(), c.pages);
    }
}

TEST(SmscPackets, ReceivedFramesAreLaidOutWithCountPadAndControlByte)
{
    struct Case {
        uint32_t length;
        uint16_t status;
        std::vector<uint8_t> tail; // the bytes after the frame
    };
    // Both lengths give a count of 66. An even frame takes 4 header bytes, 60 data bytes, a pad
    // byte and the control byte; an odd one has its 61st byte where the pad would be. The odd case
    // is marked twice, by 0x1000 in the status word and by 0x20 in the control byte.
    const Case cases[] = {{60, 0x0000, {0x00, 0x40}}, {61, 0x1000, {0x60}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SmscRig rig;
        const std::vector<uint8_t> frame = frameOf(c.length, 9);
        rig.bridge.deliver(frame);
        EXPECT_EQ(rig.read8(2, FIFO + 1), 0u) << "packet 0 heads the receive FIFO";
        const std::vector<uint8_t> bytes = rig.readReceivePacket(66);
        // The header is two little-endian words, the status and then the byte count.
        std::vector<uint8_t> expected = {uint8_t(c.status), uint8_t(c.status >> 8), 66, 0};
        expected.insert(expected.end(), frame.begin(), frame.end());
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(bytes, expected);
    }
}

TEST(SmscPackets, ThePacketPipeChannelWordBecomesTheStatusWord)
{
    SmscRig rig;
    // The recorder takes the place of the virtual Ethernet interface, so the test can choose the
    // channel word that comes with a frame.
    InterfaceRecorder& recorder = rig.useRecorder();
    recorder.channel = 0x0234;
    recorder.queue.push_back(frameOf(61));
    rig.smsc.receivePendingPackets();
    const std::vector<uint8_t> header = rig.readReceivePacket(2);
    // 0x0234 with 0x1000 added is 0x1234, which is stored low byte first.
    EXPECT_EQ(header, (std::vector<uint8_t>{0x34, 0x12})) << "odd length adds 0x1000";
}

TEST(SmscPackets, TransmitCompletionAndAutoRelease)
{
    for (bool autoRelease : {false, true}) {
        SCOPED_TRACE(autoRelease);
        SmscRig rig;
        if (autoRelease)
            rig.write16(1, CONTROL, 0x0800);
        // Bit 0 of TCR turns transmission on. It is set before the enqueue, so the frame leaves
        // during that command.
        rig.write16(0, TCR, 0x0001);
        const uint8_t packet = rig.allocate();
        const std::vector<uint8_t> frame = frameOf(61, 3);
        rig.writeTransmitPacket(packet, frame);
        rig.command(kEnqueue);
        ASSERT_EQ(rig.bridge.sent.size(), 1u);
        EXPECT_EQ(rig.bridge.sent[0], frame);
        if (autoRelease) {
            // 0x80 in a FIFO port byte means that the FIFO is empty.
            EXPECT_EQ(rig.read8(2, FIFO), 0x80u) << "no completion entry";
            // Within the mask 0x06, bit 0x02 reports a completion waiting in the FIFO and bit 0x04
            // an empty transmit FIFO. A packet released automatically leaves only the second.
            EXPECT_EQ(rig.read8(2, INT) & 0x06, 0x04);
            EXPECT_EQ(rig.read8(0, MIR + 1), 4u) << "the packet was freed";
        } else {
            EXPECT_EQ(rig.read8(2, FIFO), packet);
            EXPECT_EQ(rig.read8(2, INT) & 0x06, 0x02);
            // Acknowledging the interrupt also takes the completed packet off the FIFO. It does
            // not free the packet, so the free count stays at 3.
            rig.write8(2, INT, 0x02);
            EXPECT_EQ(rig.read8(2, FIFO), 0x80u);
            EXPECT_EQ(rig.read8(2, INT) & 0x06, 0x04);
            EXPECT_EQ(rig.read8(0, MIR + 1), 3u);
        }
        EXPECT_TRUE(rig.smsc.core().mmu().selfCheck());
    }
}

TEST(SmscPackets, PacketsEnqueuedWhileTransmitIsOffLeaveInOrderWhenItComesOn)
{
    SmscRig rig;
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t i = 0; i < 3; ++i) {
        // Each frame has its own length and contents, so the comparison below also catches a wrong
        // order.
        frames.push_back(frameOf(60 + i, i));
        rig.writeTransmitPacket(rig.allocate(), frames.back());
        rig.command(kEnqueue);
    }
    EXPECT_TRUE(rig.bridge.sent.empty());
    // Turning transmission on sends the whole backlog during this write, with no further command.
    rig.write16(0, TCR, 0x0001);
    EXPECT_EQ(rig.bridge.sent, frames);
    rig.write16(0, TCR, 0x0001);
    EXPECT_EQ(rig.bridge.sent.size(), 3u) << "writing the bit again sends nothing";
}

TEST(SmscPackets, TransmitByteCountsTooSmallForAFrameAreInvalid)
{
    // A count of 6 is the smallest that is sent: its control byte at offset 5 lies behind the
    // 4-byte header.
    struct Case {
        uint16_t count;
        uint8_t control;
        bool sent;
    };
    // The control byte of a count of 5 or less would lie in the header, or before the packet.
    const Case cases[] = {{0, 0x20, false}, {4, 0x20, false}, {5, 0x20, false}, {6, 0x00, true}, {7, 0x20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SmscRig rig;
        rig.write16(0, TCR, 0x0001);
        const uint8_t packet = rig.allocate();
        rig.write8(2, PNR, packet);
        // Offset 2 of the packet is the byte count word, behind the status word.
        rig.write16(2, POINTER, kPointerAutoIncrement | 2);
        rig.write16(2, DATA, c.count);
        // The control byte is the last byte counted, at offset count - 1. A count of 0 has no such
        // place.
        if (c.count > 0) {
            rig.write16(2, POINTER, c.count - 1);
            rig.write8(2, DATA, c.control);
        }
        rig.command(kEnqueue);
        EXPECT_EQ(rig.bridge.sent.size(), c.sent ? 1u : 0u);
        // A packet refused for its count must still reach the completion FIFO, or the driver would
        // wait for it without end.
        EXPECT_EQ(rig.read8(2, FIFO), packet) << "the packet completes either way";
    }
}

TEST(SmscPackets, FramesLargerThanEightPagesAreRefused)
{
    // The large memory makes sure that the size of the frame is the limit here, not the free
    // space.
    SmscRig rig(params({{"enabled", "1"}, {"cache_size", "131072"}}));
    struct Case {
        uint32_t length;
        bool accepted;
    };
    // Eight pages are 2048 bytes. An even frame needs 6 more than its length and an odd one 5, so
    // 2042 and 2043 both fill exactly 2048, while 2044 would need 2050.
    const Case cases[] = {{2042, true}, {2043, true}, {2044, false}, {2045, false}, {4000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(rig.smsc.core().canReceive(c.length), c.accepted);
    }
    rig.bridge.deliver(frameOf(2044));
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u) << "dropped";
    rig.bridge.deliver(frameOf(2043));
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0u);
    EXPECT_TRUE(rig.smsc.core().mmu().selfCheck());
}

TEST(SmscPackets, TheVirtualEthernetDropsWhatDoesNotFitWhileOtherInterfacesKeepIt)
{
    // 1514 bytes need 6 pages plus 8 free: with three packets held (24 pages) only 8 are left.
    SmscRig rig;
    for (int i = 0; i < 3; ++i)
        rig.allocate();
    rig.bridge.deliver(frameOf(1514));
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u);
    rig.write8(2, PNR, 0);
    rig.command(kRelease);
    // The release has raised the free memory to 16 pages, enough for the 14 wanted. A frame that
    // had been kept would arrive now.
    rig.smsc.receivePendingPackets();
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u) << "the vep frame is gone";

    SmscRig kept;
    InterfaceRecorder& recorder = kept.useRecorder();
    for (int i = 0; i < 3; ++i)
        kept.allocate();
    recorder.queue.push_back(frameOf(1514));
    kept.smsc.receivePendingPackets();
    // The frame stays with the interface while there is no room, and the same call delivers it
    // after the release.
    EXPECT_EQ(recorder.queue.size(), 1u);
    kept.write8(2, PNR, 0);
    kept.command(kRelease);
    kept.smsc.receivePendingPackets();
    EXPECT_TRUE(recorder.queue.empty());
    EXPECT_NE(kept.read8(2, FIFO + 1), 0x80u);
}

TEST(SmscPackets, LoopbackReturnsSentFramesAtTheNextDrainAndDropsTheNewestWhenFull)
{
    SmscRig rig(params({{"enabled", "1"}, {"cache_size", "131072"}}));
    // 0x2000 in TCR switches loopback on, together with the transmit bit 0x0001.
    rig.write16(0, TCR, 0x2001);
    ASSERT_TRUE(rig.smsc.hostInterface().loopback());
    const std::vector<uint8_t> frame = frameOf(60, 5);
    const uint8_t packet = rig.allocate();
    rig.writeTransmitPacket(packet, frame);
    rig.command(kEnqueue);
    EXPECT_TRUE(rig.bridge.sent.empty());
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u) << "not before the next drain";
    rig.bridge.deliver(frameOf(70)); // an arrival drains, but only the loopback ring
    const std::vector<uint8_t> bytes = rig.readReceivePacket(64);
    // The first four bytes are the status and count words; the frame follows them.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.end()), frame);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0) << "channel 0";
    rig.command(kRemoveRelease);
    rig.command(kRemoveRelease);
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u) << "the frame that arrived meanwhile was lost";

    HSIF& host = rig.smsc.hostInterface();
    // Sending reports success even when the ring is full. It holds 127 frames, so the last 3 of
    // the 130 are dropped.
    for (uint32_t i = 0; i < 130; ++i)
        EXPECT_TRUE(host.send(frameOf(60, uint8_t(i)).data(), 60));
    uint32_t waiting = 0;
    std::vector<uint8_t> first;
    while (host.hasPacket()) {
        // A record taken from the ring has to be given back with freePacket, so the first frame's
        // bytes are copied before that.
        PacketRecord* record = host.takePacket();
        if (waiting++ == 0)
            first.assign(record->data, record->data + record->length);
        host.freePacket(record);
    }
    EXPECT_EQ(waiting, 127u);
    EXPECT_EQ(first, frameOf(60, 0)) << "the oldest frames stay";
}

TEST(SmscPackets, ResetCommandsEmptyTheTransmitFifosOrTheWholeMemory)
{
    SmscRig rig;
    rig.write16(0, TCR, 0x0001);
    rig.writeTransmitPacket(rig.allocate(), frameOf(60));
    rig.command(kEnqueue);
    // With transmission off again, the second packet stays pending while the first waits as a
    // completion. The FIFO reset thus has an entry of both kinds to remove.
    rig.write16(0, TCR, 0x0000);
    rig.writeTransmitPacket(rig.allocate(), frameOf(62));
    rig.command(kEnqueue);
    EXPECT_EQ(rig.read8(2, FIFO), 0u);
    rig.command(kResetTxFifos);
    EXPECT_EQ(rig.read8(2, FIFO), 0x80u);
    EXPECT_EQ(rig.read8(2, INT) & 0x06, 0x04);
    rig.write16(0, TCR, 0x0001);
    EXPECT_EQ(rig.bridge.sent.size(), 1u) << "the pending packet was forgotten";
    EXPECT_EQ(rig.read8(0, MIR + 1), 2u) << "its pages stay held";
    // Unlike the FIFO reset, this command also frees the packets, so all 4 units are back and
    // numbering starts at 0.
    rig.command(kResetMmu);
    EXPECT_EQ(rig.read8(0, MIR + 1), 4u);
    EXPECT_EQ(rig.allocate(), 0u);
    EXPECT_TRUE(rig.smsc.core().mmu().selfCheck());
}

TEST(SmscPackets, AResetLeavesLoopbackWithoutEmptyingTheRingAndTheNextSwitchEmptiesIt)
{
    SmscRig rig;
    rig.write16(0, TCR, 0x2001);
    // Leaves one looped frame in the ring, not yet drained, for the reset to meet.
    rig.writeTransmitPacket(rig.allocate(), frameOf(60));
    rig.command(kEnqueue);
    rig.control.reset(0);
    EXPECT_FALSE(rig.smsc.hostInterface().loopback());
    rig.bridge.deliver(frameOf(64, 7));
    // Index 4 is the first byte behind the header. The delivered frame starts with 7, the value it
    // was built from, and the looped one does not.
    EXPECT_EQ(rig.readReceivePacket(6)[4], 7) << "the interface's frame, not the looped one";
    rig.command(kRemoveRelease);
    rig.write16(0, TCR, 0x2000);
    rig.smsc.receivePendingPackets();
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u) << "switching loopback on emptied the ring";
}

TEST(SmscPackets, ReceiveFifoRemovalWithoutReleaseKeepsThePages)
{
    SmscRig rig;
    rig.bridge.deliver(frameOf(100));
    const uint8_t free = rig.read8(0, MIR + 1);
    // Takes the packet off the receive FIFO only. Its memory is held until the release by number
    // below.
    rig.command(kRemove);
    EXPECT_EQ(rig.read8(2, FIFO + 1), 0x80u);
    EXPECT_EQ(rig.read8(0, MIR + 1), free);
    rig.write8(2, PNR, 0);
    rig.command(kRelease);
    EXPECT_EQ(rig.read8(0, MIR + 1), 4u);
    // The FIFO is empty by now, and a further removal must leave the memory lists consistent.
    rig.command(kRemove);
    EXPECT_TRUE(rig.smsc.core().mmu().selfCheck());
}

// Clocks MII frames through MGMT: bit 0 carries the data the PHY samples, bit 2 the clock; bit 1 reads
// back what the PHY drives.
class MiiDriver {
public:
    // Selects bank 3 once for all later bits, since bit() writes MGMT without selecting it. After
    // another bank has been used, a new driver is needed.
    explicit MiiDriver(SmscRig& rig) : rig_(rig) { rig_.bank(3); }
    // Puts the data out with the clock low and then raises the clock with the data unchanged, so
    // the PHY sees a steady value at the rising edge.
    void bit(uint32_t value)
    {
        rig_.bus.write(MGMT, 0, value & 1);
        rig_.bus.write(MGMT, 0, 0x04 | (value & 1));
    }
    // The highest bit goes first, as on the MII management bus.
    void bits(uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    uint32_t dataOut() { return (rig_.bus.read(MGMT, 0).value >> 1) & 1; }
    // A whole read frame; answers the 16 bits the PHY drove.
    uint32_t read(uint32_t phy, uint32_t reg)
    {
        // A frame opens with a preamble of 32 ones; without it the PHY does not listen.
        bits(0xFFFFFFFF, 32);
        // Two start bits, 01, and the read operation, 10.
        bits(0b0110, 4);
        bits(phy, 5);
        bits(reg, 5);
        // The two turnaround bits. After the second clock the PHY already drives the highest data
        // bit, so that bit is sampled first and only 15 more clocks are needed for the other bits.
        bit(0);
        bit(0);
        uint32_t value = dataOut();
        for (int i = 0; i < 15; ++i) {
            bit(0);
            value = value << 1 | dataOut();
        }
        bit(0);
        return value;
    }
    void write(uint32_t phy, uint32_t reg, uint16_t value)
    {
        bits(0xFFFFFFFF, 32);
        // Start bits 01 and the write operation 01. A write sends its turnaround bits itself, as
        // 10.
        bits(0b0101, 4);
        bits(phy, 5);
        bits(reg, 5);
        bits(0b10, 2);
        bits(value, 16);
    }

private:
    SmscRig& rig_;
};

TEST(SmscPhy, ManagementReadsAndWritesAtAddressZero)
{
    SmscRig rig;
    MiiDriver mii(rig);
    struct Case {
        uint32_t reg;
        uint16_t value;
    };
    // The values before any write. Register 5 stands for those that read 0.
    const Case cases[] = {{0, 0x3000}, {1, 0x782D}, {2, 0x0016}, {3, 0xF840}, {4, 0x01E1}, {18, 0x0080}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        EXPECT_EQ(mii.read(0, c.reg), c.value);
    }
    mii.write(0, 2, 0xBEEF);
    EXPECT_EQ(mii.read(0, 2), 0xBEEFu) << "any register can be written";
    // 0x3000 is sent along with the reset bit 0x8000, so only that bit can be missing from the
    // value read back.
    mii.write(0, 0, 0x8000 | 0x3000);
    EXPECT_EQ(mii.read(0, 0), 0x3000u) << "the reset bit is not kept";
}

TEST(SmscPhy, AnotherPhyAddressAnswersNothingAndWaitsForAPreamble)
{
    SmscRig rig;
    MiiDriver mii(rig);
    EXPECT_EQ(mii.read(0, 1), 0x782Du);
    // The data-out bit stays as the last frame left it (0).
    EXPECT_EQ(mii.read(1, 2), 0u);
    // Without a new preamble the next frame is not heard.
    mii.bits(0b0110, 4);
    mii.bits(0, 10);
    mii.bits(0, 2);
    EXPECT_EQ(mii.dataOut(), 0u);
    // A complete frame with its preamble is heard again.
    EXPECT_EQ(mii.read(0, 2), 0x0016u);
}

TEST(SmscPhy, LoopbackBitSwitchesTheHostSideUnlessTheTransmitControlHoldsIt)
{
    SmscRig rig;
    MiiDriver mii(rig);
    // 0x7000 is the initial 0x3000 plus the loopback bit 0x4000.
    mii.write(0, 0, 0x7000);
    EXPECT_TRUE(rig.smsc.hostInterface().loopback());
    mii.write(0, 0, 0x3000);
    EXPECT_FALSE(rig.smsc.hostInterface().loopback());
    // Loopback is now requested by the transmit control as well, so clearing the PHY's bit must
    // not end it.
    rig.write16(0, TCR, 0x2000);
    // The write to TCR left bank 0 selected; a new driver selects bank 3 again.
    MiiDriver again(rig);
    again.write(0, 0, 0x7000);
    again.write(0, 0, 0x3000);
    EXPECT_TRUE(rig.smsc.hostInterface().loopback());
}

TEST(SmscDump, FramesArePrintedWithACounterAndSixteenBytesALine)
{
    // The dump stream is chosen when the first MMU is made: this case runs in its own process.
    ASSERT_EQ(setenv("KORROW_SMSC_DUMP", "", 1), 0);
    testing::internal::CaptureStdout();
    {
        SmscRig rig;
        rig.bridge.deliver(frameOf(20, 0));
    }
    // The rig is gone by now, so the captured text also includes anything written while it was
    // taken down.
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("KORROW_SMSC_DUMP");
    // The length is printed in decimal and the offsets at the start of a line in hexadecimal: 20
    // bytes make one full line and 4 more from offset 0x10. The test bytes rise by 7, so the last
    // one is 19 * 7 = 133, or 85.
    EXPECT_EQ(out, "\n#000001 Recv Packet len=0020\n"
                   "0000  00 07 0e 15 1c 23 2a 31 38 3f 46 4d 54 5b 62 69\n"
                   "0010  70 77 7e 85\n");
}

} // namespace
