// The compute subsystem builds its two serial ports from the UART model and finds its ports by name.
#include "tests/devices/UartBench.h"
#include "tests/gen/GeneratedStandIns.h"

#include "gen/GeneratedComponentTypes.h"

#include <memory>

namespace {

// Builds the whole subsystem through its generated factory on a board of substitute children, then
// looks up each serial port by name and checks that it is a real Uart with its outer ports and its
// bus slave.
TEST(UartInComputeSubsystem, BothSerialPortsAreTheModelWithTheirPorts)
{
    std::map<std::string, std::vector<standin::RecordSpec>> records = standin::computeSubsystemChildren();
    // Must go before the board is built: without this record the board supplies no substitute for
    // the UART, and the casts below need the real model.
    records.erase("KX201_Uart");
    standin::Board board(records);
    kl::ComponentFactory* factory = IoT_Halvane_48_NMS::Halvane_48_CSS_GetFactory();
    std::unique_ptr<kl::ComponentBase> css(factory->instantiate("top:css", uartbench::defaultContext(), kl::Params()));
    factory->release();
    auto* generated = dynamic_cast<gen::GeneratedComponentBase*>(css.get());
    ASSERT_NE(generated, nullptr);
    for (const char* name : {"uart_0", "uart_1"}) {
        SCOPED_TRACE(name);
        uartbench::Uart* uart = nullptr;
        for (kl::ComponentBase* child : generated->children())
            if (child != nullptr && child->getName() == name)
                uart = dynamic_cast<uartbench::Uart*>(child);
        // Null covers both a missing child and one of another type, and stops here before the
        // pointer is used.
        ASSERT_NE(uart, nullptr);
        for (const char* port : {"pvbus", "serial_out", "clk_in_ref", "intr"})
            EXPECT_NE(uart->findPort(port), nullptr) << port;
        EXPECT_NE(uart->busSlave("busslave"), nullptr);
    }
}

} // namespace
