#pragma once

// Two keyboard/mouse interfaces with the PS/2 keyboard and mouse behind them on a 24 MHz clock, as the
// board wires them, and target software that polls KMISTAT and reads KMIDATA through the real bus.

#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"

#include "devices/kmi/Kmi.h"
#include "devices/kmi/Ps2Keyboard.h"
#include "devices/kmi/Ps2Mouse.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace devbench {

// The host end of a PS/2 link as a test double: it answers a fetch with idle and a delivered byte with
// inhibit, as the interface does, and logs each delivered byte with the tick it arrived at.
class Ps2HostDouble {
public:
    static constexpr int kInhibit = 0;
    static constexpr int kRequestToSend = 1;
    static constexpr int kIdle = 2;

    explicit Ps2HostDouble(ClockBench& clock) : clock_(clock)
    {
        kl::bindMemberBehaviour<&Ps2HostDouble::getData>(port.getData, this);
        kl::bindMemberBehaviour<&Ps2HostDouble::putData>(port.putData, this);
    }

    void drive(int state) { port.setClockData(static_cast<ps2clockdata_state>(state)); }
    void send(uint8_t byte)
    {
        pending = byte;
        drive(kRequestToSend);
    }

    IoT_Halvane_48_NMS::PS2Data_1F port;
    uint8_t pending = 0;
    std::vector<uint64_t> fetchTicks;
    std::vector<uint8_t> received;
    std::vector<uint64_t> receivedTicks;

private:
    uint8_t getData()
    {
        fetchTicks.push_back(clock_.ticks());
        drive(kIdle);
        return pending;
    }
    void putData(uint8_t byte)
    {
        received.push_back(byte);
        receivedTicks.push_back(clock_.ticks());
        drive(kInhibit);
    }

    ClockBench& clock_;
};

// A 24 MHz tick is not a whole number of picoseconds, so an expiry n ticks after an action in tick t
// lands in tick t + n or, by rounding, t + n + 1.
inline ::testing::AssertionResult ticksAfter(uint64_t at, uint64_t from, uint64_t n)
{
    if (at == from + n || at == from + n + 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "tick " << at << " is not " << n << " ticks after tick " << from;
}

class KmiLinkBench {
public:
    static constexpr uint32_t KMICR = 0x00;
    static constexpr uint32_t KMISTAT = 0x04;
    static constexpr uint32_t KMIDATA = 0x08;
    static constexpr uint32_t kRxFull = 0x10;
    // Longer than a host-byte fetch (64 ticks) and a device byte (8 ticks) together.
    static constexpr uint64_t kQuietTicks = 200;

    using Bytes = std::vector<uint8_t>;

    KmiLinkBench()
    {
        EXPECT_TRUE(kmi0.findPort("ps2device")->connect(keyboard.findPort("ps2")));
        EXPECT_TRUE(kmi1.findPort("ps2device")->connect(mouse.findPort("ps2")));
        for (kl::ComponentBase* component :
             {static_cast<kl::ComponentBase*>(&kmi0), static_cast<kl::ComponentBase*>(&kmi1)})
            EXPECT_TRUE(clock.clkOut().connect(component->findPort("clock")));
        for (kl::ComponentBase* component :
             {static_cast<kl::ComponentBase*>(&keyboard), static_cast<kl::ComponentBase*>(&mouse)})
            EXPECT_TRUE(clock.clkOut().connect(component->findPort("clk_in")));
        EXPECT_TRUE(input.attachKeyboard(*keyboard.findPort("keyboard")));
        EXPECT_TRUE(input.attachMouse(*mouse.findPort("mouse")));
        kl::ComponentBase* components[] = {&kmi0, &kmi1, &keyboard, &mouse};
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(controls[i].connect(components[i]->findPort("$control")));
        for (kl::KLControlProtocol& control : controls) {
            control.configure(kl::Params());
            control.init();
        }
        reset();
    }
    ~KmiLinkBench()
    {
        for (kl::KLControlProtocol& control : controls)
            control.terminate();
    }
    KmiLinkBench(const KmiLinkBench&) = delete;
    KmiLinkBench& operator=(const KmiLinkBench&) = delete;

    // A debugger's read of KMIDATA on an interface.
    static uint32_t debugReadData(IoT_Halvane_48_NMS::Component__KX203_KMI& kmi)
    {
        const std::vector<kl::VEXIRegisterEntry>& table = kmi.debugObject()->registerTable();
        for (uint32_t i = 0; i < table.size(); ++i) {
            if (table[i].id != KMIDATA)
                continue;
            eslapi::VEXIRegValue_t value{};
            value.regNumber = i;
            uint32_t count = 0;
            EXPECT_EQ(kmi.debugObject()->VEXIRegRead(1, &value, &count, 1), eslapi::VEXI_STATUS_OK);
            return value.bytes[0];
        }
        ADD_FAILURE() << "no KMIDATA in the debug table";
        return 0;
    }

    // The board's reset: the interfaces first, then the devices.
    void reset()
    {
        for (kl::KLControlProtocol& control : controls)
            control.reset(0);
    }

    // Target software: polls KMISTAT every tick and reads each byte that arrives, until the link has
    // been quiet for that many ticks.
    static Bytes drain(BusBench& bus, ClockBench& clock, uint64_t quietTicks = kQuietTicks)
    {
        Bytes received;
        uint64_t quiet = 0;
        while (quiet < quietTicks) {
            clock.advanceTicks(1);
            ++quiet;
            if ((bus.read32(KMISTAT) & kRxFull) != 0) {
                received.push_back(static_cast<uint8_t>(bus.read32(KMIDATA)));
                quiet = 0;
            }
        }
        return received;
    }
    // Key codes need no host fetch: a byte follows 8 ticks after the read of the one before.
    Bytes keyboardBytes() { return drain(bus0, clock, 20); }
    Bytes mouseBytes() { return drain(bus1, clock); }

    // Target software sends each byte to the device and collects the answers.
    static Bytes command(BusBench& bus, ClockBench& clock, const Bytes& bytes)
    {
        Bytes answers;
        for (uint8_t byte : bytes) {
            EXPECT_TRUE(bus.write32(KMIDATA, byte));
            const Bytes more = drain(bus, clock);
            answers.insert(answers.end(), more.begin(), more.end());
        }
        return answers;
    }
    Bytes keyboardCommand(const Bytes& bytes) { return command(bus0, clock, bytes); }
    Bytes mouseCommand(const Bytes& bytes) { return command(bus1, clock, bytes); }

    ClockBench clock{24000000};
    IoT_Halvane_48_NMS::Component__KX203_KMI kmi0{"board.kmi0", clock.context(), kl::Params()};
    IoT_Halvane_48_NMS::Component__KX203_KMI kmi1{"board.kmi1", clock.context(), kl::Params()};
    IoT_Halvane_48_NMS::Component__PS2Keyboard keyboard{"board.ps2keyboard", clock.context(), kl::Params()};
    IoT_Halvane_48_NMS::Component__PS2Mouse mouse{"board.ps2mouse", clock.context(), kl::Params()};
    BusBench bus0{*dynamic_cast<pv::BusSlave*>(kmi0.busSlave("busslave"))};
    BusBench bus1{*dynamic_cast<pv::BusSlave*>(kmi1.busSlave("busslave"))};
    InputInjector input;
    kl::KLControlProtocol controls[4];
};

} // namespace devbench
