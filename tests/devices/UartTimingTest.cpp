// The UART on the SystemC kernel: divisors from the parameters, the divider's rate, and characters
// leaving one character period (start, data and stop bits) apart.
#include "tests/devices/ClockBench.h"
#include "tests/devices/UartBench.h"

namespace {

using namespace uartbench;

kl::ClockDivider& dividerOf(Uart& uart)
{
    for (uint32_t i = 0; i < uart.childCount(); ++i)
        if (std::string(uart.typeTable().children[i].name) == "clk_divider")
            return dynamic_cast<kl::ClockDivider&>(*uart.children()[i]);
    throw std::runtime_error("no divider");
}

TEST(UartTiming, DivisorsFromClockAndBaudRate)
{
    devbench::ClockBench clock(100000000);
    struct Case {
        const char* clock;
        const char* baud;
        uint32_t ibrd;
        uint32_t fbrd;
    };
    const Case cases[] = {{"14745600", "38400", 24, 0}, {"100000000", "115200", 54, 16}, {"24000000", "0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        UartRig rig(params({{"uart_enable", "true"}, {"clock_rate", c.clock}, {"baud_rate", c.baud}}), clock.context());
        EXPECT_EQ(rig.read(IBRD), c.ibrd);
        EXPECT_EQ(rig.read(FBRD), c.fbrd);
        EXPECT_EQ(rig.read(CR) & 0x3FF, 0x301u);
    }
    UartRig rig(params({{"uart_enable", "true"}, {"clock_rate", "100000000"}, {"baud_rate", "115200"}}),
                clock.context());
    ASSERT_TRUE(clock.clkOut().connect(rig.uart.findPort("clk_in_ref")));
    // mul 64, div 55552: one output tick per bit.
    EXPECT_DOUBLE_EQ(dividerOf(rig.uart).multiplier().ratio(), 64.0 / 55552.0);
}

TEST(UartTiming, HelloLeavesTenBitPeriodsPerCharacterAt38400Baud)
{
    devbench::ClockBench clock(14745600);
    UartRig rig(params({{"uart_enable", "true"}, {"untimed_fifos", "false"}}), clock.context(), false);
    ASSERT_TRUE(clock.clkOut().connect(rig.uart.findPort("clk_in_ref")));
    rig.control.init();
    rig.control.reset(0);
    rig.terminal.clock = [&clock] { return clock.ticks(); };
    rig.write(LCR_H, 0x70); // 8 data bits, 1 stop bit, FIFOs on: the character period restarts now
    rig.send("hello");
    EXPECT_TRUE(rig.terminal.transmitLog.empty());
    clock.advanceTicks(6 * 3840);
    EXPECT_EQ(rig.terminal.transmitted(), "hello");
    // One bit is 14745600 / 38400 = 384 input ticks; a character is 10 bits.
    const std::vector<uint64_t> expected = {3840, 7680, 11520, 15360, 19200};
    ASSERT_EQ(rig.terminal.transmitTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(double(rig.terminal.transmitTimes[i]), double(expected[i]), 1.0) << i;
    EXPECT_EQ(rig.uart.ticks(), 6u);
    EXPECT_EQ(rig.read(FR) & (Uart::kBusy | Uart::kTransmitEmpty), Uart::kTransmitEmpty);
}

TEST(UartTiming, FiveDataBitsAndTwoStopBitsMakeAnEightBitCharacter)
{
    devbench::ClockBench clock(14745600);
    UartRig rig(params({{"uart_enable", "true"}, {"untimed_fifos", "false"}}), clock.context(), false);
    ASSERT_TRUE(clock.clkOut().connect(rig.uart.findPort("clk_in_ref")));
    rig.control.init();
    rig.control.reset(0);
    rig.terminal.clock = [&clock] { return clock.ticks(); };
    rig.write(LCR_H, 0x18); // 5 data bits, 2 stop bits, FIFOs on: 8 bits a character
    rig.send("ab");
    clock.advanceTicks(3 * 3072);
    ASSERT_EQ(rig.terminal.transmitTimes.size(), 2u);
    EXPECT_NEAR(double(rig.terminal.transmitTimes[0]), 3072.0, 1.0);
    EXPECT_NEAR(double(rig.terminal.transmitTimes[1]), 6144.0, 1.0);
    // Disabling stops the character timer.
    rig.write(CR, 0x300);
    const uint64_t ticks = rig.uart.ticks();
    clock.advanceTicks(4 * 3072);
    EXPECT_EQ(rig.uart.ticks(), ticks);
}

// The character timer runs only while the UART is enabled and IBRD is not 0: without a divisor there is
// no baud clock, and enabling arms nothing.
TEST(UartTiming, EnabledWithoutADivisorArmsNoCharacterTimer)
{
    devbench::ClockBench clock(14745600);
    UartRig rig(params({{"untimed_fifos", "false"}}), clock.context(), false);
    ASSERT_TRUE(clock.clkOut().connect(rig.uart.findPort("clk_in_ref")));
    rig.control.init();
    rig.control.reset(0);
    ASSERT_EQ(rig.read(IBRD), 0u);
    rig.write(CR, 0x301);
    clock.advanceTicks(100000);
    EXPECT_EQ(rig.uart.ticks(), 0u);
    // The divisor starts it: 24 at 14745600 Hz is 38400 baud, 3840 input ticks a character, counted
    // from the next edge of the divided clock (one bit, 384 input ticks, at most).
    rig.write(IBRD, 24);
    clock.advanceTicks(2 * 3840 + 384);
    EXPECT_EQ(rig.uart.ticks(), 2u);
}

} // namespace
