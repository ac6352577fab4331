// The UART's registers as software and a debugger see them: reset values, access widths and lanes,
// FIFOs, overrun, interrupts, flow control with a terminal, revisions.
#include "tests/devices/DebugRegisters.h"
#include "tests/devices/UartBench.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace uartbench;

// Reads each register over the bus straight after construction, then compares the debugger's
// table, in order, with the same set of registers.
TEST(UartRegisters, ResetValuesThroughTheBusAndTheDebugTable)
{
    UartRig rig;
    struct Row {
        uint32_t offset;
        uint32_t value;
    };
    // CR holds 0x300; bit 11 reads as set while the UART is ready to receive.
    const Row rows[] = {{DR, 0},       {RSR, 0},      {FR, 0x091},   {IBRD, 0},  {FBRD, 0},
                        {LCR_H, 0},    {CR, 0xB00},   {IFLS, 0x12},  {IMSC, 0},  {RIS, 0},
                        {MIS, 0},      {ICR, 0},      {0xFE8, 0x2C}, {0xFEC, 0}, {0xFF0, 0x0D},
                        {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1}, {0x020, 0}, {0x048, 0}};
    // The data register is read first and on purpose while nothing has been received, so it gives
    // 0 and the later flag and status rows still show their reset values. The last two offsets
    // read as 0 without a bus error.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(rig.read(row.offset), row.value);
    }
    rig.uart.registerDebug();
    std::vector<std::string> names;
    std::map<std::string, uint32_t> widths;
    for (const kl::VEXIRegisterEntry& entry : rig.uart.debugObject()->registerTable()) {
        names.emplace_back(entry.name);
        widths[entry.name] = entry.bitsWide;
    }
    // Compared as a sequence, so a reordered or added debug register fails as well as a missing
    // one.
    const std::vector<std::string> expected = {"UARTDR",          "UARTRSR",         "UARTFR",
                                               "UARTIBRD",        "UARTFBRD",        "UARTLCR_H",
                                               "UARTCR",          "UARTIFLS",        "UARTIMSC",
                                               "UARTRIS",         "UARTMIS",         "UARTICR",
                                               "UARTPeriphID[0]", "UARTPeriphID[1]", "UARTPeriphID[2]",
                                               "UARTPeriphID[3]", "UARTCellID[0]",   "UARTCellID[1]",
                                               "UARTCellID[2]",   "UARTCellID[3]",   "ETFR"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(widths["UARTFR"], 32u);
    EXPECT_EQ(widths["UARTCellID[0]"], 8u);
    dev::RegisterBank& bank = rig.uart.registers();
    uint8_t bytes[4] = {};
    ASSERT_EQ(bank.debugRegisterRead(FR, bytes, true), 0u);
    EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x091);
    // The stored reset value lacks the computed ready bit: 0x300 here, but 0x300 | 0x800 = 0xB00
    // through the bus.
    EXPECT_EQ(bank.row(CR)->resetValue, 0x300u);
    rig.uart.releaseDebug();
}

TEST(UartRegisters, ReadWidthsAlignmentsAndLanes)
{
    UartRig rig;
    struct Case {
        uint64_t offset;
        int32_t width;
        bool ok;
        uint64_t value;
    };
    // Width is the power of two of the byte count: 0 is one byte, 2 is four. A narrow read picks
    // its lane, so CR + 1 gives bits 15:8 of 0xB00, which is 0x0B. Misaligned reads such as FR + 1
    // with two bytes fail, and so does an eight-byte read, even at an aligned offset.
    const Case cases[] = {
        {FR, 2, true, 0x091},  {FR, 1, true, 0x091},    {FR + 2, 1, true, 0},   {FR, 0, true, 0x91},
        {FR + 1, 0, true, 0},  {CR + 1, 0, true, 0x0B}, {CR, 1, true, 0xB00},   {FR + 1, 1, false, 0},
        {FR + 2, 2, false, 0}, {FR, 3, false, 0},       {IFLS + 3, 0, true, 0}, {0xFF0, 0, true, 0x0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset << " width " << c.width);
        const devbench::Outcome outcome = rig.bus.read(c.offset, c.width);
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(outcome.value, c.value);
        }
    }
}

TEST(UartRegisters, WritesOfAnyWidthGoToTheExactOffsetZeroExtended)
{
    UartRig rig;
    EXPECT_TRUE(rig.bus.write(IMSC, 0, 0x1F0)); // one byte: 0xF0
    EXPECT_EQ(rig.read(IMSC), 0xF0u);
    EXPECT_TRUE(rig.bus.write(IMSC, 3, 0xAB00000000ull | 0x7FF)); // eight bytes: the first 32 bits
    EXPECT_EQ(rig.read(IMSC), 0x7FFu);
    // The write succeeds on the bus but is not merged into the register that contains the byte,
    // unlike a read, which does select a lane.
    EXPECT_TRUE(rig.bus.write(IFLS + 1, 0, 0x3F)); // unaligned: no register there
    EXPECT_EQ(rig.read(IFLS), 0x12u);
    // Two bytes of 0x12345 leave 0x2345.
    EXPECT_TRUE(rig.bus.write(IBRD, 1, 0x12345));
    EXPECT_EQ(rig.read(IBRD), 0x2345u);
    // Here the register does the cutting: all four bytes arrive, yet only the low eight bits of
    // 0x1FF are kept.
    EXPECT_TRUE(rig.bus.write(FBRD, 2, 0x1FF));
    EXPECT_EQ(rig.read(FBRD), 0xFFu);
    // A write to the flag register completes and changes nothing; the next write, to an offset
    // with no register, completes as well.
    EXPECT_TRUE(rig.bus.write(FR, 2, 0));
    EXPECT_EQ(rig.read(FR), 0x091u);
    EXPECT_TRUE(rig.bus.write(0x800, 2, 1));
    // A debug write of the data register queues a character like a bus write.
    rig.write(CR, 0x301);
    dev::RegisterBank& bank = rig.uart.registers();
    const uint8_t x[4] = {'x', 0, 0, 0};
    ASSERT_EQ(bank.debugRegisterWrite(DR, x, true), 0u);
    EXPECT_EQ(rig.terminal.transmitted(), "x");
}

// Bus reads consume received words; debug reads repeat the word last taken, so a debugger can look
// without disturbing the guest.
TEST(UartRegisters, ADataReadPopsTheFifoAndTheDebugReadShowsTheLastDataOnly)
{
    UartRig rig;
    rig.takeFirstOf("AB");
    uint8_t bytes[4] = {};
    dev::RegisterBank& bank = rig.uart.registers();
    ASSERT_EQ(bank.debugRegisterRead(DR, bytes, true), 0u);
    EXPECT_EQ(bytes[0], 'A');
    ASSERT_EQ(bank.debugRegisterRead(DR, bytes, true), 0u);
    EXPECT_EQ(bytes[0], 'A');
    // A byte read at offset 1 pops the next word and returns its bits 15:8.
    EXPECT_EQ(rig.bus.read(DR + 1, 0).value, 0u);
    ASSERT_EQ(bank.debugRegisterRead(DR, bytes, true), 0u);
    EXPECT_EQ(bytes[0], 'B');
}

// Writes by register name through the debug object while two words wait. Had the write also
// performed a data read, 'B' would be missing from what is received afterwards.
TEST(UartRegisters, ADebuggerWriteOfTheDataRegisterSendsAndTakesNoReceivedWord)
{
    UartRig rig;
    rig.takeFirstOf("ABC");
    ASSERT_EQ(rig.read(FR) & Uart::kReceiveEmpty, 0u);
    rig.uart.registerDebug();
    devbench::DebugRegisters debug(*rig.uart.debugObject());
    ASSERT_TRUE(debug.write("UARTDR", 'x'));
    EXPECT_EQ(rig.receiveAll(), "BC");
    EXPECT_EQ(rig.terminal.transmitted(), "x");
}

TEST(UartRegisters, SeventeenthWriteIsLostWithTheTransmitFifoFull)
{
    // Pins a revision with 16-word FIFOs, since the depth depends on it.
    UartRig rig(params({{"revision", "r1p4"}}));
    TraceRecorder out(rig.uart.trace().characterOutSource);
    rig.write(LCR_H, 0x70);
    rig.write(CR, 0x201); // transmission off
    // The flag is checked before each write, so it must still be clear with 15 words queued and be
    // set only after the sixteenth.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rig.read(FR) & Uart::kTransmitFull, 0u) << i;
        rig.write(DR, 'a' + i);
    }
    EXPECT_NE(rig.read(FR) & Uart::kTransmitFull, 0u);
    rig.write(DR, 'z');
    // The trace reports lost characters too: 17 events for 16 stored words, with the overflow
    // field set only on the last.
    ASSERT_EQ(out.events.size(), 17u);
    EXPECT_EQ(out.events[15]["fifo_overflow"], 0u);
    EXPECT_EQ(out.events[16]["fifo_overflow"], 1u);
    EXPECT_EQ(out.events[16]["char"], uint64_t('z'));
    rig.write(CR, 0x301);
    // Data reads also step the UART, so this loop drains the transmit FIFO; 20 reads are more than
    // the 16 queued words.
    rig.receiveAll(20);
    EXPECT_EQ(rig.terminal.transmitted(), "abcdefghijklmnop");
    EXPECT_EQ(rig.read(FR) & (Uart::kTransmitEmpty | Uart::kBusy), Uart::kTransmitEmpty);
}

TEST(UartRegisters, RevisionR1p5HasThirtyTwoWordFifosAndRevisionThree)
{
    UartRig rig(params({{"revision", "r1p5"}}));
    // The revision is the upper four bits of this ID byte: 3 here, 2 for the older part below,
    // whose 0x2C shifted right by four is 2.
    EXPECT_EQ(rig.read(0xFE8) >> 4, 3u);
    EXPECT_EQ(rig.uart.fifoDepth(), 32u);
    rig.write(LCR_H, 0x70);
    rig.write(CR, 0x201);
    for (int i = 0; i < 32; ++i)
        rig.write(DR, '0' + i);
    EXPECT_NE(rig.read(FR) & Uart::kTransmitFull, 0u);
    rig.write(DR, '!');
    rig.write(CR, 0x301);
    rig.receiveAll(40);
    EXPECT_EQ(rig.terminal.transmitted().size(), 32u);
    // The 33rd word, '!', is dropped and the 32 already queued stay, so the last one sent is '0' +
    // 31.
    EXPECT_EQ(rig.terminal.transmitted().back(), char('0' + 31));

    UartRig old(params({{"revision", "r1p3"}}));
    EXPECT_EQ(old.read(0xFE8) >> 4, 2u);
    EXPECT_EQ(old.uart.fifoDepth(), 16u);
}

// The overrun is attached to the first word stored after the loss, not to the word that was
// already waiting. Data register writes serve here as steps that make the UART poll the terminal.
TEST(UartRegisters, ReceiveOverrunMarksTheNextWordAndTheStatusRegister)
{
    UartRig rig;
    rig.write(IMSC, Uart::kOverrunInterrupt);
    rig.write(CR, 0x301); // FIFOs off: one word
    rig.terminal.script("abc");
    rig.write(DR, '.'); // step: 'a' stored
    rig.write(DR, '.'); // step: 'b' lost
    EXPECT_NE(rig.read(RIS) & Uart::kOverrunInterrupt, 0u);
    EXPECT_EQ(rig.irq.states, (std::vector<int32_t>{kl::Signal::Set}));
    EXPECT_EQ(rig.read(RSR), 0x08u);
    // 'a' was stored before the overrun, so it comes back without an error bit.
    EXPECT_EQ(rig.read(DR), uint32_t('a')); // the step after this read takes 'c'
    // Clearing the interrupt keeps the status bit; a status write clears it.
    rig.write(ICR, Uart::kOverrunInterrupt);
    EXPECT_EQ(rig.irq.last(), kl::Signal::Clear);
    EXPECT_EQ(rig.read(RSR), 0x08u);
    // 'c' carries the overrun in bit 11, which is the status register's 0x08 shifted left by
    // eight. Reading it does not clear the status.
    EXPECT_EQ(rig.read(DR), 0x800u | 'c');
    EXPECT_EQ(rig.read(RSR), 0x08u);
    rig.write(RSR, 0);
    EXPECT_EQ(rig.read(RSR), 0u);
}

// The line follows raw status AND mask. The recorder keeps each call made on the output, so the
// expected list also proves that no repeated level is sent.
TEST(UartRegisters, InterruptSequenceFollowsMaskAndRawStatus)
{
    UartRig rig;
    rig.write(CR, 0x301);
    rig.write(IMSC, Uart::kReceiveInterrupt | Uart::kTransmitInterrupt);
    // Unmasking with nothing pending must not touch the line.
    EXPECT_TRUE(rig.irq.states.empty());
    rig.write(DR, 'h'); // queued and sent at once: transmit interrupt
    EXPECT_EQ(rig.irq.states, (std::vector<int32_t>{kl::Signal::Set}));
    EXPECT_EQ(rig.read(MIS), Uart::kTransmitInterrupt);
    rig.write(ICR, Uart::kTransmitInterrupt);
    rig.terminal.script("k");
    rig.read(DR); // step: 'k' arrives, FIFOs off: receive interrupt
    EXPECT_EQ(rig.read(MIS), Uart::kReceiveInterrupt);
    // Taking the only word drops the receive interrupt without a write to the clear register.
    EXPECT_EQ(rig.read(DR), uint32_t('k'));
    EXPECT_EQ(rig.read(MIS), 0u);
    // Masking alone drives the line too; the output changes only on a change.
    rig.write(DR, 'i');
    rig.write(IMSC, 0);
    rig.write(IMSC, Uart::kTransmitInterrupt);
    // The same mask again adds no entry. The seven levels are Set and Clear for 'h', Set and Clear
    // for 'k', Set for 'i', Clear for the zero mask and Set for the restored one.
    rig.write(IMSC, Uart::kTransmitInterrupt);
    const std::vector<int32_t> beforeReset = {kl::Signal::Set, kl::Signal::Clear, kl::Signal::Set, kl::Signal::Clear,
                                              kl::Signal::Set, kl::Signal::Clear, kl::Signal::Set};
    EXPECT_EQ(rig.irq.states, beforeReset);
    // Reset releases the line this UART had asserted.
    rig.control.reset(0);
    std::vector<int32_t> afterReset = beforeReset;
    afterReset.push_back(kl::Signal::Clear);
    EXPECT_EQ(rig.irq.states, afterReset);
    EXPECT_EQ(rig.read(RIS), 0u);
}

// The terminal's clear-to-send holds output back even though CR, at 0x301, has neither of its top
// flow control bits set.
TEST(UartRegisters, ClearToSendHoldsTransmissionAndRaisesTheModemInterrupt)
{
    UartRig rig;
    rig.write(CR, 0x301);
    rig.terminal.setClearToSend(false);
    rig.write(DR, 'q');
    EXPECT_TRUE(rig.terminal.transmitted().empty());
    // Busy stays set while 'q' waits, so software polling it does not take the character for sent.
    EXPECT_EQ(rig.read(FR) & (Uart::kClearToSend | Uart::kBusy), Uart::kBusy);
    EXPECT_EQ(rig.read(RIS) & Uart::kClearToSendChange, Uart::kClearToSendChange);
    // Clears the first change, so the flag found at the end can only come from the signal rising
    // again.
    rig.write(ICR, 0x7FF);
    rig.terminal.setClearToSend(true);
    // Steps the UART so that it acts on the restored signal and sends 'q'.
    rig.read(DR);
    EXPECT_EQ(rig.terminal.transmitted(), "q");
    EXPECT_EQ(rig.read(FR) & (Uart::kClearToSend | Uart::kBusy | Uart::kTransmitEmpty),
              Uart::kClearToSend | Uart::kTransmitEmpty);
    EXPECT_NE(rig.read(RIS) & Uart::kClearToSendChange, 0u);
}

// Bit 0x20 of the terminal's device signals is the UART's readiness to receive; CR bit 11 shows
// the same state, so 0x4301 reads back without it.
TEST(UartRegisters, RequestToSendFollowsTheReceiveLevelWithHardwareFlowControl)
{
    UartRig rig;
    rig.write(LCR_H, 0x70); // FIFOs on: receive level 8 of 16
    rig.write(CR, 0x4301);  // RTS flow control: ready-to-receive dropped
    EXPECT_EQ(rig.terminal.deviceSignals & 0x20, 0);
    EXPECT_EQ(rig.read(CR), 0x4301u);
    rig.terminal.script("0123456789");
    rig.write(DR, '.');
    // While the signal is down the terminal is not even polled, so its ten characters stay there
    // and none is lost.
    EXPECT_EQ(rig.terminal.receivePolls, 0u);
    // A FIFO flush raises it again; at the level it drops.
    rig.write(LCR_H, 0x60);
    rig.write(LCR_H, 0x70);
    EXPECT_EQ(rig.terminal.deviceSignals & 0x20, 0x20);
    // Twelve steps, but characters are taken only up to the level: eight of ten are stored, the
    // signal drops and two remain in the terminal.
    for (int i = 0; i < 12; ++i)
        rig.write(DR, '.');
    EXPECT_EQ(rig.terminal.deviceSignals & 0x20, 0);
    EXPECT_EQ(rig.terminal.receive.size(), 2u);
    // A read that leaves the FIFO below its level raises it: the step after the read takes one more.
    EXPECT_EQ(rig.read(DR), uint32_t('0'));
    EXPECT_EQ(rig.terminal.receive.size(), 1u);
    EXPECT_EQ(rig.terminal.deviceSignals & 0x20, 0);
    EXPECT_EQ(rig.receiveAll(), "123456789");
}

// The mask strips bits 15 and 14 from the written 0xC301, leaving 0x301; with the ready bit it
// reads as 0xB01. Flow control therefore stays off and the signal stays up.
TEST(UartRegisters, FlowControlMaskRemovesTheTopControlBits)
{
    UartRig rig(params({{"flow_ctrl_mask_en", "true"}}));
    rig.write(CR, 0xC301);
    EXPECT_EQ(rig.read(CR), 0xB01u);
    EXPECT_EQ(rig.terminal.deviceSignals & 0x20, 0x20);
}

// In this mode the listed registers read as 0 and a write of 0 to CR does not disable the UART.
// Raw status still works, but the masked status reads 0 even after the mask is written.
TEST(UartRegisters, VrexModeHidesTheLineRegistersAndRunsThirtyTwoWordFifos)
{
    UartRig rig(params({{"revision", "vrex"}}));
    for (uint32_t offset : {IBRD, FBRD, LCR_H, CR, IFLS, MIS})
        EXPECT_EQ(rig.read(offset), 0u) << offset;
    rig.write(CR, 0);
    rig.write(IMSC, Uart::kTransmitInterrupt);
    rig.write(DR, 'v'); // still enabled: sent at once
    EXPECT_EQ(rig.terminal.transmitted(), "v");
    EXPECT_EQ(rig.read(RIS) & Uart::kTransmitInterrupt, Uart::kTransmitInterrupt);
    EXPECT_EQ(rig.read(MIS), 0u);
    EXPECT_EQ(rig.uart.fifoDepth(), 32u);
}

// Characters are queued with transmission off, so they are still in the FIFO when reset comes.
// Enabling and stepping afterwards would send any that survived.
TEST(UartRegisters, ResetEmptiesFifosLeftFromBefore)
{
    UartRig rig;
    rig.write(LCR_H, 0x70);
    rig.write(CR, 0x201);
    rig.send("abc");
    rig.control.reset(0);
    EXPECT_EQ(rig.read(FR), 0x091u);
    rig.write(CR, 0x301);
    rig.read(DR);
    EXPECT_EQ(rig.terminal.transmitted(), "");
}

// The engine ends the run on a fatal message; the stand-in here prints it and aborts.
struct FatalEnd {
    // The port keeps a pointer to this object, so the object must stay where it is while the port
    // is in use.
    FatalEnd() { kl::bindMemberBehaviour<&FatalEnd::message>(port.message, this); }
    void message(const std::string& text, int level)
    {
        if (level == KilnMakeComponent::Fatal) {
            // Printed before the abort because the death test matches the text on standard error.
            std::fprintf(stderr, "%s", text.c_str());
            std::abort();
        }
    }
    kl::KLControlProtocol port;
};

TEST(UartRevisionDeathTest, AnUnknownRevisionIsFatal)
{
    // The block runs in a child process, so the abort does not end the test run. The rig's own
    // control port is swapped for one that aborts on fatal messages, and this must happen before
    // init, which brings up the message.
    EXPECT_DEATH(
        {
            UartRig rig(params({{"revision", "r2p0"}}), nullptr, false);
            FatalEnd end;
            static_cast<kl::Port&>(rig.control).disconnect(rig.uart.findPort("$control"));
            end.port.connect(rig.uart.findPort("$control"));
            end.port.init();
        },
        "uart_0: revision 'r2p0' not supported. Revision must be one of r1p3, r1p4, r1p5 or vrex");
}

} // namespace

namespace {

// The published "pvbus" port leads to the bus-slave child, as the compute subsystem's decoder maps it.
TEST(UartRegisters, ThePublishedBusPortReachesTheRegisters)
{
    // Goes through a real decoder instead of the rig's own bus helper, to cover the route from the
    // outer port to the registers.
    uartbench::UartRig rig;
    pv::BusMasterImpl master("cpu", nullptr);
    pv::BusDecoder decoder("bus", nullptr);
    pv::AddressMapControl control;
    ASSERT_TRUE(control.connect(&decoder.controlPortRange()));
    ASSERT_TRUE(master.pvbus_m.connect(&decoder.slavePort()));
    // The 64 KB window maps to offsets from 0, so address 0x1C090018 arrives as 0x18, the flag
    // register.
    auto* window = static_cast<pv::Bus*>(control.mapRange(0x1C090000, 0x1C09FFFF, 0, 0xFFFF));
    ASSERT_TRUE(window->connect(rig.uart.findPort("pvbus")));
    std::unique_ptr<pv::TransactionGenerator> generator(master.control.createTransactionGenerator());
    alignas(16) uint8_t data[16] = {};
    ASSERT_TRUE(generator->read(0x1C090018, 2, data, false, nullptr));
    // The reset value 0x091 arrives little-endian: 0x91 first, then 0x00.
    EXPECT_EQ(data[0], 0x91);
    EXPECT_EQ(data[1], 0x00);
}

} // namespace
