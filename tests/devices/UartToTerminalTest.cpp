// A UART talking to the telnet terminal with no client and no launch: without flow control the terminal
// always has room. Target output reaches the UART's output file and nothing waits on the terminal.
#include "tests/devices/UartBench.h"

#include "net/TelnetTerminal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace uartbench;

// Quiet, on a port the system chooses, launching nothing.
std::unique_ptr<kl::ComponentBase> makeTerminal()
{
    const kl::Params parameters = params({{"start_telnet", "0"}, {"start_port", "0"}, {"quiet", "1"}});
    kl::ComponentFactory* factory = TelnetTerminal_GetFactory();
    std::unique_ptr<kl::ComponentBase> terminal(factory->instantiate("board.css:terminal_0", nullptr, parameters));
    factory->release();
    return terminal;
}

// The UART of the compute subsystem wired to a terminal, both driven through their control ports.
class UartToTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/uart_shell_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
        out_ = dir_ + "/out.txt";
        uart_ = std::make_unique<Uart>("board.css:uart_0", defaultContext(), params({{"out_file", out_.c_str()}}));
        bus_ = std::make_unique<devbench::BusBench>(*dynamic_cast<pv::BusSlave*>(uart_->busSlave("busslave")));
        terminal_ = makeTerminal();
        ASSERT_NE(terminal_, nullptr);
        ASSERT_TRUE(uart_->findPort("serial_out")->connect(terminal_->findPort("serial")));
        ASSERT_TRUE(uartControl_.connect(uart_->findPort("$control")));
        ASSERT_TRUE(terminalControl_.connect(terminal_->findPort("$control")));
    }
    void TearDown() override
    {
        bus_.reset();
        uart_.reset();
        terminal_.reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // As the board starts: every init, then the resets.
    void start()
    {
        uartControl_.init();
        terminalControl_.init();
        uartControl_.reset(0);
    }
    // What a polled driver does: 8 bits with FIFOs, UART and transmitter on, then a data write
    // whenever the transmit FIFO has room.
    void send(const std::string& text)
    {
        bus_->write32(LCR_H, 0x70);
        bus_->write32(CR, 0x301);
        for (unsigned char c : text) {
            for (int guard = 0; (bus_->read32(FR) & Uart::kTransmitFull) != 0; ++guard)
                ASSERT_LT(guard, 1000) << "transmit FIFO never drains";
            bus_->write32(DR, c);
        }
    }
    std::string output()
    {
        uartControl_.terminate();
        std::ifstream in(out_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir_;
    std::string out_;
    std::unique_ptr<Uart> uart_;
    std::unique_ptr<devbench::BusBench> bus_;
    std::unique_ptr<kl::ComponentBase> terminal_;
    kl::KLControlProtocol uartControl_;
    kl::KLControlProtocol terminalControl_;
};

TEST_F(UartToTerminal, EveryCharacterReachesTheOutputFile)
{
    start();
    // Longer than the FIFO: the driver waits on a terminal that must keep taking characters.
    std::string text = "Hello from the terminal shell test\n";
    for (int i = 0; i < 200; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    text.push_back('\n');
    send(text);
    EXPECT_EQ(bus_->read32(FR) & (Uart::kTransmitEmpty | Uart::kBusy), Uart::kTransmitEmpty);
    EXPECT_EQ(output(), text);
}

TEST_F(UartToTerminal, FlagsShowClearToSendDataSetReadyAndCarrierDetect)
{
    start();
    send("x");
    // Bit 0 clear to send; bits 1 and 2 mirror the terminal's data set ready and carrier detect.
    EXPECT_EQ(bus_->read32(FR) & 0x7u, 0x7u);
}

TEST_F(UartToTerminal, BeforeItsInitTheTerminalAnswersNothingAndTheUartHoldsItsCharacter)
{
    uartControl_.init();
    uartControl_.reset(0);
    send("z");
    EXPECT_EQ(bus_->read32(FR) & Uart::kTransmitEmpty, 0u);
    EXPECT_EQ(output(), "");
}

// The terminal's end of the line seen from a device port of its own, with no client.
TEST(TerminalSignals, TheDeviceSetsOnlyTheHighHalfAndNothingIsReceivedWithoutAClient)
{
    std::unique_ptr<kl::ComponentBase> terminal = makeTerminal();
    IoT_Halvane_48_NMS::SerialData_1F device;
    ASSERT_TRUE(device.connect(terminal->findPort("serial")));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(terminal->findPort("$control")));
    EXPECT_TRUE(device.signalsGet.isUnbound());
    control.init();
    control.init();
    ASSERT_TRUE(device.signalsGet.isBound());

    EXPECT_EQ(device.signalsGet(), 0x0E);
    struct Case {
        uint8_t set;
        uint8_t expected;
    };
    for (const Case& c : {Case{0xFF, 0xFE}, Case{0x00, 0x0E}, Case{0x20, 0x2E}, Case{0x01, 0x0E}}) {
        device.signalsSet(c.set);
        EXPECT_EQ(device.signalsGet(), c.expected) << "after signalsSet " << int(c.set);
    }
    for (int i = 0; i < 20000; ++i)
        device.dataTransmit(static_cast<uint16_t>('A' + i % 26));
    EXPECT_EQ(device.signalsGet() & 0x02, 0x02);
    EXPECT_EQ(device.dataReceive(), 0x1000);
}

} // namespace
