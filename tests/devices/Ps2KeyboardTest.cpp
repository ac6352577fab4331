// The PS/2 keyboard behind a real keyboard/mouse interface at 24 MHz on the kernel: key events injected
// on its keyboard port, target software polling KMIDATA, host commands written to KMIDATA.
#include "tests/devices/KmiLinkBench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = devbench::KmiLinkBench::Bytes;

constexpr int kEnter = 60;
constexpr int kHome = 79;

TEST(Ps2Keyboard, EnterAndHomeInThreeSets)
{
    devbench::KmiLinkBench bench;
    struct Case {
        uint8_t set;
        Bytes enter;
        Bytes home;
    };
    const Case cases[] = {
        {1, {0x1C, 0x9C}, {0xE0, 0x47, 0xE0, 0xC7}},
        {2, {0x5A, 0xF0, 0x5A}, {0xE0, 0x6C, 0xE0, 0xF0, 0x6C}},
        {3, {0x5A, 0xF0, 0x5A}, {0x6E, 0xF0, 0x6E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.set));
        ASSERT_EQ(bench.keyboardCommand({0xF0, c.set}), (Bytes{0xFA, 0xFA}));
        bench.input.press(kEnter);
        EXPECT_EQ(bench.keyboardBytes(), c.enter);
        bench.input.press(kHome);
        EXPECT_EQ(bench.keyboardBytes(), c.home);
    }
}

TEST(Ps2Keyboard, HostCommandTable)
{
    devbench::KmiLinkBench bench;
    struct Case {
        const char* what;
        Bytes commands;
        Bytes answers;
    };
    const Case cases[] = {
        {"scan-code set query after reset", {0xF0, 0x00}, {0xFA, 0xFA, 0x02}},
        {"set 1 selected, then queried", {0xF0, 0x01, 0xF0, 0x00}, {0xFA, 0xFA, 0xFA, 0xFA, 0x01}},
        {"set 3 selected, then queried", {0xF0, 0x03, 0xF0, 0x00}, {0xFA, 0xFA, 0xFA, 0xFA, 0x03}},
        {"a set above 3 selects set 1", {0xF0, 0x07, 0xF0, 0x00}, {0xFA, 0xFA, 0xFA, 0xFA, 0x01}},
        {"identify has no acknowledge", {0xF2}, {0xAB, 0x83}},
        {"reset keeps the set", {0xF0, 0x03, 0xFF, 0xF0, 0x00}, {0xFA, 0xFA, 0xFA, 0xAA, 0xFA, 0xFA, 0x03}},
        {"echo", {0xEE}, {0xEE}},
        {"resend right after reset", {0xFE}, {0x00}},
        {"resend repeats the last byte sent", {0xF2, 0xFE}, {0xAB, 0x83, 0x83}},
        {"indicators take an argument", {0xED, 0x07, 0xF0, 0x00}, {0xFA, 0xFA, 0xFA, 0xFA, 0x02}},
        {"0xFF as the indicators' argument is no reset", {0xED, 0xFF}, {0xFA, 0xFA}},
        {"typematic rate takes an argument", {0xF3, 0xF2}, {0xFA, 0xFA}},
        {"other bytes are acknowledged", {0xF4, 0x00, 0xAB}, {0xFA, 0xFA, 0xFA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bench.reset();
        EXPECT_EQ(bench.keyboardCommand(c.commands), c.answers);
        EXPECT_EQ(bench.keyboard.link().queued(), 0u);
    }
}

TEST(Ps2Keyboard, ResendAfterAKeyRepeatsItsLastByte)
{
    devbench::KmiLinkBench bench;
    ASSERT_EQ(bench.keyboardCommand({0xF0, 0x01}), (Bytes{0xFA, 0xFA}));
    bench.input.keyDown(kEnter);
    ASSERT_EQ(bench.keyboardBytes(), Bytes{0x1C});
    EXPECT_EQ(bench.keyboardCommand({0xFE}), Bytes{0x1C});
}

// Of 127 places, 126 are taken: a two-byte code is dropped whole, a one-byte code still fits.
TEST(Ps2Keyboard, FullQueueAt126)
{
    devbench::KmiLinkBench bench;
    for (int i = 0; i < 126; ++i)
        bench.input.keyDown(kEnter);
    ASSERT_EQ(bench.keyboard.link().queued(), 126u);
    bench.input.keyUp(kEnter);
    EXPECT_EQ(bench.keyboard.link().queued(), 126u);
    bench.input.keyDown(kEnter);
    EXPECT_EQ(bench.keyboard.link().queued(), 127u);
    bench.input.keyDown(kEnter);
    EXPECT_EQ(bench.keyboard.link().queued(), 127u);
    EXPECT_EQ(bench.keyboardBytes(), Bytes(127, 0x5A));
}

TEST(Ps2Keyboard, ACommandDiscardsQueuedKeyCodes)
{
    devbench::KmiLinkBench bench;
    // Clock held low: the keyboard may not send.
    ASSERT_TRUE(bench.bus0.write32(devbench::KmiLinkBench::KMICR, 0x01));
    bench.input.press(kEnter);
    bench.input.press(kHome);
    bench.clock.advanceTicks(100);
    EXPECT_EQ(bench.keyboard.link().queued(), 8u);
    EXPECT_EQ(bench.keyboardCommand({0xEE}), Bytes{0xEE});
}

// While software leaves a byte unread the rest wait; each read lets the next follow 8 ticks later.
TEST(Ps2Keyboard, KeyCodesWaitForTheHostToRead)
{
    devbench::KmiLinkBench bench;
    std::vector<uint64_t> arrivals;
    auto waitForByte = [&] {
        for (int i = 0; i < 100 && (bench.bus0.read32(devbench::KmiLinkBench::KMISTAT) & 0x10) == 0; ++i)
            bench.clock.advanceTicks(1);
        arrivals.push_back(bench.clock.ticks());
    };
    uint64_t from = bench.clock.ticks();
    bench.input.keyUp(kHome); // E0 F0 6C
    waitForByte();
    EXPECT_TRUE(devbench::ticksAfter(arrivals.back(), from, 8));
    bench.clock.advanceTicks(100);
    EXPECT_EQ(bench.keyboard.link().queued(), 2u);
    from = bench.clock.ticks();
    EXPECT_EQ(bench.bus0.read32(devbench::KmiLinkBench::KMIDATA), 0xE0u);
    waitForByte();
    EXPECT_TRUE(devbench::ticksAfter(arrivals.back(), from, 8));
    from = bench.clock.ticks();
    EXPECT_EQ(bench.bus0.read32(devbench::KmiLinkBench::KMIDATA), 0xF0u);
    waitForByte();
    EXPECT_TRUE(devbench::ticksAfter(arrivals.back(), from, 8));
    EXPECT_EQ(bench.bus0.read32(devbench::KmiLinkBench::KMIDATA), 0x6Cu);
    EXPECT_EQ(bench.keyboard.link().queued(), 0u);
}

// A debugger looking at KMIDATA takes nothing: the keyboard stays inhibited until software reads.
TEST(Ps2Keyboard, ADebugReadOfDataKeepsTheByte)
{
    devbench::KmiLinkBench bench;
    bench.input.press(kEnter);
    bench.clock.advanceTicks(100);
    EXPECT_EQ(devbench::KmiLinkBench::debugReadData(bench.kmi0), 0x5Au);
    EXPECT_EQ(devbench::KmiLinkBench::debugReadData(bench.kmi0), 0x5Au);
    bench.clock.advanceTicks(100);
    EXPECT_EQ(bench.keyboard.link().queued(), 2u);
    EXPECT_EQ(bench.bus0.read32(devbench::KmiLinkBench::KMISTAT) & 0x10, 0x10u);
    EXPECT_EQ(bench.keyboardBytes(), (Bytes{0x5A, 0xF0, 0x5A}));
}

// Every key code in every set: a key either has no code at all, or its break code is its make code
// with the set's break form. Selected keys are checked byte by byte.
TEST(Ps2Keyboard, KeyCodesTimesThreeSetsGiveMakeAndBreak)
{
    devbench::KmiLinkBench bench;
    struct Selected {
        int key;
        Bytes set1, set2, set3; // make then break
    };
    const Selected selected[] = {
        {1, {0x01, 0x81}, {0x76, 0xF0, 0x76}, {0x08, 0xF0, 0x08}},
        {8, {0x41, 0xC1}, {0x83, 0xF0, 0x83}, {0x37, 0xF0, 0x37}},
        {14, {0xE0, 0x37, 0xE0, 0xB7}, {0xE0, 0x7C, 0xE0, 0xF0, 0x7C}, {0x57, 0xF0, 0x57}},
        {47, {0x2B, 0xAB}, {0x61, 0xF0, 0x61}, {0x5C, 0xF0, 0x5C}},
        {84, {0xE0, 0x48, 0xE0, 0xC8}, {0xE0, 0x75, 0xE0, 0xF0, 0x75}, {0x6E, 0xF0, 0x6E}},
        {91, {}, {0x5D, 0xF0, 0x5D}, {}},
        {95, {0x4A, 0xCA}, {0x7B, 0xF0, 0x7B}, {0x84, 0xF0, 0x84}},
        {118, {0xE0, 0x5E, 0xE0, 0xDE}, {0xE0, 0x37, 0xE0, 0xF0, 0x37}, {}},
        {119, {0xE0, 0x5F, 0xE0, 0xDF}, {0xE0, 0x3F, 0xE0, 0xF0, 0x3F}, {0x54, 0xF0, 0x54}},
        {0, {}, {}, {}},
        {129, {}, {}, {}},
        {130, {}, {}, {}},
        {-1, {}, {}, {}},
    };
    // Keys with a code, and keys with an 0xE0 prefix, per set.
    const unsigned expectedKeys[] = {106, 107, 104};
    const unsigned expectedPrefixed[] = {21, 21, 0};
    for (uint8_t set = 1; set <= 3; ++set) {
        SCOPED_TRACE("set " + std::to_string(set));
        ASSERT_EQ(bench.keyboardCommand({0xF0, set}), (Bytes{0xFA, 0xFA}));
        for (const Selected& s : selected) {
            SCOPED_TRACE(s.key);
            bench.input.press(s.key);
            EXPECT_EQ(bench.keyboardBytes(), set == 1 ? s.set1 : set == 2 ? s.set2 : s.set3);
        }
        unsigned keys = 0;
        unsigned prefixed = 0;
        for (int key = 0; key < 130; ++key) {
            SCOPED_TRACE(key);
            bench.input.keyDown(key);
            const Bytes make = bench.keyboardBytes();
            bench.input.keyUp(key);
            const Bytes brk = bench.keyboardBytes();
            if (make.empty()) {
                EXPECT_TRUE(brk.empty());
                continue;
            }
            ++keys;
            const bool hasPrefix = make.size() == 2;
            prefixed += hasPrefix ? 1 : 0;
            ASSERT_TRUE(make.size() == 1 || (hasPrefix && make[0] == 0xE0));
            ASSERT_NE(make.back(), 0);
            Bytes expected(make.begin(), make.end() - 1);
            if (set == 1) {
                expected.push_back(static_cast<uint8_t>(make.back() + 0x80));
            } else {
                expected.push_back(0xF0);
                expected.push_back(make.back());
            }
            EXPECT_EQ(brk, expected);
        }
        EXPECT_EQ(keys, expectedKeys[set - 1]);
        EXPECT_EQ(prefixed, expectedPrefixed[set - 1]);
    }
}

// The device end's pacing against a host double on the keyboard's real clock timer: the first queued
// byte leaves 8 ticks after the line became idle, a host byte is fetched 64 ticks after the request.
TEST(Ps2Keyboard, LinkTimingOnItsClockTimer)
{
    devbench::ClockBench clock(24000000);
    IoT_Halvane_48_NMS::Component__PS2Keyboard keyboard("board.ps2keyboard", clock.context(), kl::Params());
    devbench::Ps2HostDouble host(clock);
    devbench::InputInjector input;
    kl::KLControlProtocol control;
    ASSERT_TRUE(clock.clkOut().connect(keyboard.findPort("clk_in")));
    ASSERT_TRUE(host.port.connect(keyboard.findPort("ps2")));
    ASSERT_TRUE(input.attachKeyboard(*keyboard.findPort("keyboard")));
    ASSERT_TRUE(control.connect(keyboard.findPort("$control")));
    control.init();
    control.reset(0);

    // Nothing goes out before the host drives the line.
    input.press(kEnter);
    clock.advanceTicks(100);
    EXPECT_TRUE(host.received.empty());
    const uint64_t idle = clock.ticks();
    host.drive(devbench::Ps2HostDouble::kIdle);
    clock.advanceTicks(100);
    EXPECT_EQ(host.received, Bytes{0x5A});
    EXPECT_TRUE(devbench::ticksAfter(host.receivedTicks.at(0), idle, 8));
    const uint64_t request = clock.ticks();
    host.send(0xF2);
    clock.advanceTicks(100);
    ASSERT_EQ(host.fetchTicks.size(), 1u);
    EXPECT_TRUE(devbench::ticksAfter(host.fetchTicks[0], request, 64));
    // The command discarded the break code; its first answer left in the same call.
    EXPECT_EQ(host.received, (Bytes{0x5A, 0xAB}));
    EXPECT_EQ(host.receivedTicks.back(), host.fetchTicks[0]);
    const uint64_t read = clock.ticks();
    host.drive(devbench::Ps2HostDouble::kIdle);
    clock.advanceTicks(100);
    EXPECT_EQ(host.received, (Bytes{0x5A, 0xAB, 0x83}));
    EXPECT_TRUE(devbench::ticksAfter(host.receivedTicks.back(), read, 8));
}

} // namespace
