// The bench's host-side doubles on real ports of the generated protocols, and clock ticks on the kernel.
#include "tests/devices/DeviceBench.h"
#include "tests/devices/ClockBench.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using IoT_Halvane_48_NMS::KeyboardStatus_1F;
using IoT_Halvane_48_NMS::MouseStatus_1F;
using IoT_Halvane_48_NMS::SerialData_1F;
using IoT_Halvane_48_NMS::Signal_1F;
using IoT_Halvane_48_NMS::Value_1F;

TEST(DeviceBenchClock, TimerExpiriesLandOnWholeTicksOfA24MHzClock)
{
    devbench::ClockBench clock(24000000);
    devbench::BenchTimer timer(clock);
    std::vector<uint32_t> answers = {5, 0};
    timer.next = [&] {
        const uint32_t next = answers.front();
        answers.erase(answers.begin());
        return next;
    };
    timer.control.set(10);
    clock.advanceTicks(9);
    EXPECT_EQ(clock.ticks(), 9u);
    EXPECT_TRUE(timer.expiries.empty());
    EXPECT_TRUE(timer.control.isSet());
    clock.advanceTicks(1);
    EXPECT_EQ(timer.expiries, std::vector<uint64_t>{10});
    clock.advanceTicks(100);
    EXPECT_EQ(timer.expiries, (std::vector<uint64_t>{10, 15}));
    EXPECT_FALSE(timer.control.isSet());
    EXPECT_EQ(clock.ticks(), 110u);
}

TEST(DeviceBenchDoubles, TheTerminalAnswersFromItsScriptLogsTransmitsAndSwitchesClearToSend)
{
    devbench::FakeTerminal terminal;
    SerialData_1F uart;
    ASSERT_TRUE(terminal.attach(uart));
    terminal.script("hi");
    terminal.script(0x0141); // a character with an error bit
    EXPECT_EQ(uart.dataReceive(), 'h');
    EXPECT_EQ(uart.dataReceive(), 'i');
    EXPECT_EQ(uart.dataReceive(), 0x0141);
    EXPECT_EQ(uart.dataReceive(), devbench::FakeTerminal::kNothing);
    EXPECT_EQ(terminal.receivePolls, 4u);

    for (uint16_t c : std::string("ok\n"))
        uart.dataTransmit(c);
    EXPECT_EQ(terminal.transmitted(), "ok\n");

    uart.signalsSet(0x2F); // the device owns bits 7:4 only
    EXPECT_EQ(uart.signalsGet(), 0x22);
    terminal.setClearToSend(false);
    EXPECT_EQ(uart.signalsGet(), 0x20);
}

TEST(DeviceBenchDoubles, RecordersAndInjectorsMeetTheDevicePorts)
{
    devbench::SignalRecorder intr;
    Signal_1F deviceIntr;
    ASSERT_TRUE(intr.attach(deviceIntr));
    EXPECT_EQ(intr.last(), -1);
    deviceIntr.setValue(kl::Signal::Set);
    deviceIntr.setValue(kl::Signal::Clear);
    EXPECT_EQ(intr.states, (std::vector<int32_t>{0, 1}));

    devbench::ValueRecorder out;
    Value_1F deviceOut;
    ASSERT_TRUE(out.attach(deviceOut));
    deviceOut.setValue(0xA5);
    EXPECT_EQ(out.values, std::vector<uint32_t>{0xA5});

    struct Device {
        KeyboardStatus_1F keyboard;
        MouseStatus_1F mouse;
        std::vector<std::string> seen;
        Device()
        {
            kl::bindMemberBehaviour<&Device::down>(keyboard.keyDown, this);
            kl::bindMemberBehaviour<&Device::up>(keyboard.keyUp, this);
            kl::bindMemberBehaviour<&Device::move>(mouse.mouseMove, this);
            kl::bindMemberBehaviour<&Device::button>(mouse.mouseButton, this);
        }
        void down(ATKeyCode key) { seen.push_back("down " + std::to_string(int(key))); }
        void up(ATKeyCode key) { seen.push_back("up " + std::to_string(int(key))); }
        void move(int dx, int dy) { seen.push_back("move " + std::to_string(dx) + "," + std::to_string(dy)); }
        void button(uint8_t b, bool pressed)
        {
            seen.push_back("button " + std::to_string(b) + (pressed ? " down" : " up"));
        }
    } device;
    devbench::InputInjector host;
    ASSERT_TRUE(host.attachKeyboard(device.keyboard));
    ASSERT_TRUE(host.attachMouse(device.mouse));
    host.press(48);
    host.move(-300, 0);
    host.button(1, true);
    EXPECT_EQ(device.seen, (std::vector<std::string>{"down 48", "up 48", "move -300,0", "button 1 down"}));
}

TEST(DeviceBenchDoubles, TheCallerDoubleListsInstancesByPrefixAndReadsTheirResources)
{
    using selk::r0master::E_ok;
    devbench::SelkCallerDouble caller;
    auto& cpu = caller.addInstance("board.cpu0");
    selk::r0master::ResourceInfo counter;
    counter.rscId = 7;
    counter.name = "INST_COUNT";
    cpu.resources.push_back({counter, "Simulation", {1234}, E_ok});
    selk::r0master::ResourceInfo broken;
    broken.rscId = 8;
    broken.name = "BROKEN";
    cpu.resources.push_back({broken, "Core", {}, selk::r0master::E_data_size_error});
    caller.addInstance("board.uart_0");

    std::vector<selk::r0master::InstanceInfo> list;
    EXPECT_EQ(caller.instanceRegistry_getList(list, "board.u"), E_ok);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].instName, "board.uart_0");
    EXPECT_EQ(list[0].instId, 2u);

    std::vector<selk::r0master::ResourceInfo> resources;
    EXPECT_EQ(caller.resource_getList(1, resources, selk::r0master::ResourceInfo::kNone, "Simulation"), E_ok);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].name, "INST_COUNT");

    std::vector<uint64_t> data;
    EXPECT_EQ(caller.resource_read(1, data, {7}), E_ok);
    EXPECT_EQ(data, std::vector<uint64_t>{1234});
    EXPECT_EQ(caller.resource_read(1, data, {8}), selk::r0master::E_data_size_error);
    EXPECT_TRUE(data.empty());
    EXPECT_NE(caller.resource_read(9, data, {7}), E_ok);

    caller.listError = selk::r0master::E_not_connected;
    EXPECT_EQ(caller.instanceRegistry_getList(list, ""), selk::r0master::E_not_connected);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(caller.calls.front(), "instanceRegistry_getList(board.u)");
}

} // namespace
