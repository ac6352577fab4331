// A debugger's read through a core's memory reaches a device as a bus read with the debug attribute: on
// every device whose bus read consumes input (FIFOs, receive bytes) it leaves the input where it was.
#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/MciBench.h"
#include "tests/devices/UartBench.h"

#include "devices/kmi/Kmi.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// How the register is read before software reads the input.
enum class Reads { None, Debug, Bus };

// Three reads of that kind, at the register's word and at a byte lane of it.
template <class Bus>
void readThrice(Bus& bus, uint32_t offset, Reads reads)
{
    if (reads == Reads::None)
        return;
    const bool debug = reads == Reads::Debug;
    bus.read(offset, 2, false, debug);
    bus.read(offset, 2, false, debug);
    bus.read(offset + 1, 0, false, debug);
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x ", value);
    return text;
}

// The UART with 'B' in its receive FIFO and 'C' still at the terminal.
std::string uartData(Reads reads)
{
    using namespace uartbench;
    UartRig rig;
    rig.takeFirstOf("ABC");
    readThrice(rig.bus, DR, reads);
    return rig.receiveAll();
}

// The device end of the PS/2 link, whose line states are not looked at here.
struct LineStatesIgnored {
    LineStatesIgnored() { kl::bindMemberBehaviour<&LineStatesIgnored::setClockData>(port.setClockData, this); }
    void setClockData(ps2clockdata_state) {}
    IoT_Halvane_48_NMS::PS2Data_1F port;
};

// The keyboard interface holding a received byte.
std::string kmiData(Reads reads)
{
    constexpr uint32_t KMICR = 0x00, KMISTAT = 0x04, KMIDATA = 0x08;
    devbench::ClockBench clock(24000000);
    IoT_Halvane_48_NMS::Component__KX203_KMI kmi("board.kmi0", clock.context(), kl::Params());
    devbench::BusBench bus(*dynamic_cast<pv::BusSlave*>(kmi.busSlave("busslave")));
    LineStatesIgnored device;
    kl::KLControlProtocol control;
    EXPECT_TRUE(device.port.connect(kmi.findPort("ps2device")));
    EXPECT_TRUE(control.connect(kmi.findPort("$control")));
    control.configure(kl::Params());
    control.init();
    control.reset(0);
    EXPECT_TRUE(bus.write32(KMICR, 0x10));
    device.port.putData(0x5A);
    readThrice(bus, KMIDATA, reads);
    std::string seen;
    if ((bus.read32(KMISTAT) & 0x10) != 0)
        seen = hex(bus.read32(KMIDATA));
    control.terminate();
    return seen;
}

// The card interface part-way through a block read from the card.
std::string mciFifo(Reads reads)
{
    using namespace mcibench;
    Bench bench;
    bench.select();
    bench.startRead(0x200);
    bench.read(MCI::MCIFIFO);
    readThrice(*bench.rig->bus, MCI::MCIFIFO, reads);
    std::string seen;
    for (int word = 0; word < 4; ++word)
        seen += hex(bench.read(MCI::MCIFIFO));
    seen += hex(bench.read(MCI::MCIDataCnt));
    return seen;
}

TEST(DebugBusReads, ConsumeNoInputOfAnyDevice)
{
    const struct {
        const char* what;
        std::function<std::string(Reads)> input;
    } rows[] = {
        {"UART receive FIFO", uartData},
        {"keyboard interface receive byte", kmiData},
        {"card interface FIFO", mciFifo},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string untouched = row.input(Reads::None);
        ASSERT_FALSE(untouched.empty());
        EXPECT_NE(row.input(Reads::Bus), untouched) << "bus reads consume the input";
        EXPECT_EQ(row.input(Reads::Debug), untouched);
    }
}

} // namespace
