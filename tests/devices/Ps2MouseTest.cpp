// The PS/2 mouse behind a real keyboard/mouse interface at 24 MHz on the kernel: pointer events injected
// on its mouse port, target software polling KMIDATA, host commands written to KMIDATA.
#include "tests/devices/KmiLinkBench.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

using Bytes = devbench::KmiLinkBench::Bytes;

TEST(Ps2Mouse, MovementPacketsWhileReporting)
{
    devbench::KmiLinkBench bench;
    // After reset reporting is off: motion is not sent.
    bench.input.move(3, 5);
    EXPECT_TRUE(bench.mouseBytes().empty());
    ASSERT_EQ(bench.mouseCommand({0xF4}), Bytes{0xFA});
    struct Case {
        int dx, dy;
        Bytes packet;
    };
    const Case cases[] = {
        {3, 5, {0x28, 0x03, 0xFB}},   {300, 0, {0x48, 0xFF, 0x00}}, {-300, 0, {0x58, 0x01, 0x00}},
        {0, 300, {0xA8, 0x00, 0x01}}, {-1, -1, {0x18, 0xFF, 0x01}}, {INT_MIN, INT_MIN, {0xD8, 0x01, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        bench.input.move(c.dx, c.dy);
        EXPECT_EQ(bench.mouseBytes(), c.packet);
    }
}

TEST(Ps2Mouse, ButtonPacketsAndTheStatusReport)
{
    devbench::KmiLinkBench bench;
    // Reporting off: the button state changes without a packet and shows in the status byte.
    bench.input.button(2, true);
    EXPECT_TRUE(bench.mouseBytes().empty());
    EXPECT_EQ(bench.mouseCommand({0xE9}), (Bytes{0x04, 0x00, 0x00}));
    bench.input.button(2, false);
    ASSERT_EQ(bench.mouseCommand({0xF4}), Bytes{0xFA});
    bench.input.button(1, true);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x09, 0x00, 0x00}));
    bench.input.button(3, true);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x0B, 0x00, 0x00}));
    // Motion carries the buttons; an unknown button changes nothing but still reports.
    bench.input.move(1, 0);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x0B, 0x01, 0x00}));
    bench.input.button(4, true);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x0B, 0x00, 0x00}));
    bench.input.button(1, false);
    EXPECT_EQ(bench.mouseBytes(), (Bytes{0x0A, 0x00, 0x00}));
}

TEST(Ps2Mouse, HostCommandTable)
{
    devbench::KmiLinkBench bench;
    struct Case {
        const char* what;
        Bytes commands;
        Bytes answers;
    };
    const Case cases[] = {
        {"status after reset", {0xE9}, {0x00, 0x00, 0x00}},
        {"status after defaults and enable", {0xF6, 0xF4, 0xE9}, {0xFA, 0xFA, 0x60, 0x02, 0x64}},
        {"defaults alone", {0xF6, 0xE9}, {0xFA, 0x40, 0x02, 0x64}},
        {"resolution and sample rate", {0xE8, 0x03, 0xF3, 0x28, 0xE9}, {0xFA, 0xFA, 0xFA, 0xFA, 0x00, 0x03, 0x28}},
        {"reset keeps resolution and rate",
         {0xE8, 0x03, 0xF3, 0xC8, 0xF4, 0xFF, 0xE9},
         {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xAA, 0x00, 0x00, 0x03, 0xC8}},
        {"scaling 2:1 and back", {0xE7, 0xE9, 0xE6, 0xE9}, {0xFA, 0x10, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00}},
        {"stream flag set and cleared", {0xEA, 0xE9, 0xF0, 0xE9}, {0xFA, 0x40, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00}},
        {"wrap set and cleared", {0xEE, 0xEC}, {0xFA, 0xFA}},
        {"identify", {0xF2}, {0xFA, 0x00}},
        {"disable reporting", {0xF4, 0xF5, 0xE9}, {0xFA, 0xFA, 0x00, 0x00, 0x00}},
        {"unsupported bytes get no answer", {0xEB, 0xFE, 0xED, 0xEF, 0xF1, 0xF7, 0x00, 0xE5}, {}},
        {"argument of a resolution is not a command", {0xE8, 0xFF, 0xE9}, {0xFA, 0xFA, 0x00, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.reset();
        EXPECT_EQ(bench.mouseCommand(c.commands), c.answers);
    }
    bench.reset();
    ASSERT_EQ(bench.mouseCommand({0xEE}), Bytes{0xFA});
    EXPECT_TRUE(bench.mouse.wrap());
    ASSERT_EQ(bench.mouseCommand({0xFF}), (Bytes{0xFA, 0xAA, 0x00}));
    EXPECT_FALSE(bench.mouse.wrap());
}

// A full output buffer drops whole packets: 42 packets fill 126 places, the 43rd does not fit.
TEST(Ps2Mouse, PacketsThatDoNotFitAreDroppedWhole)
{
    devbench::KmiLinkBench bench;
    ASSERT_EQ(bench.mouseCommand({0xF4}), Bytes{0xFA});
    for (int i = 0; i < 43; ++i)
        bench.input.move(i, 0);
    EXPECT_EQ(bench.mouse.link().queued(), 126u);
    const Bytes received = bench.mouseBytes();
    ASSERT_EQ(received.size(), 126u);
    EXPECT_EQ(received[123], 0x08);
    EXPECT_EQ(received[124], 41);
}

// A test host on the mouse's real clock timer writes 0xF4: the mouse fetches it 64 ticks later and its
// acknowledge leaves in the same call, after which the host inhibits it until it reads.
TEST(Ps2Mouse, ATestHostSendsEnableAndGetsTheAcknowledge)
{
    devbench::ClockBench clock(24000000);
    IoT_Halvane_48_NMS::Component__PS2Mouse mouse("board.ps2mouse", clock.context(), kl::Params());
    devbench::Ps2HostDouble host(clock);
    devbench::InputInjector input;
    kl::KLControlProtocol control;
    ASSERT_TRUE(clock.clkOut().connect(mouse.findPort("clk_in")));
    ASSERT_TRUE(host.port.connect(mouse.findPort("ps2")));
    ASSERT_TRUE(input.attachMouse(*mouse.findPort("mouse")));
    ASSERT_TRUE(control.connect(mouse.findPort("$control")));
    control.init();
    control.reset(0);

    host.drive(devbench::Ps2HostDouble::kIdle);
    clock.advanceTicks(10);
    const uint64_t request = clock.ticks();
    host.send(0xF4);
    clock.advanceTicks(62);
    EXPECT_TRUE(host.fetchTicks.empty());
    clock.advanceTicks(38);
    ASSERT_EQ(host.fetchTicks.size(), 1u);
    EXPECT_TRUE(devbench::ticksAfter(host.fetchTicks[0], request, 64));
    EXPECT_EQ(host.received, Bytes{0xFA});
    EXPECT_EQ(host.receivedTicks, host.fetchTicks);
    EXPECT_TRUE(mouse.reporting());

    // Inhibited: a packet waits for the host's idle.
    input.move(3, 5);
    clock.advanceTicks(100);
    EXPECT_EQ(host.received.size(), 1u);
    EXPECT_EQ(mouse.link().queued(), 3u);
    host.drive(devbench::Ps2HostDouble::kIdle);
    clock.advanceTicks(100);
    EXPECT_EQ(host.received, (Bytes{0xFA, 0x28}));
}

} // namespace
