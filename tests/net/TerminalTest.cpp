/*
 * Exercises a TelnetTerminal from both of its ends at once: a device port writes characters and
 * signal bits as a UART would, while a TCP client on the loopback address plays the remote user. A
 * Line object builds the terminal through its factory, joins the ports and returns once a
 * listening port is known, so a test can connect straight away. Bytes pass through a transmit and
 * a receive ring inside the terminal, and the tests poll for socket progress instead of expecting
 * it at once. Further tests read the port number through the debug interface and check how a
 * launch command is split into words.
 */
#include "net/TelnetTerminal.h"

#include "debug/VEXIBase.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/Params.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using kl::platform::Socket;

// Upper limit in milliseconds for one connect, send or wait on a socket. A passing test returns
// much sooner, so the size matters just when something hangs.
constexpr int kWaitMs = 10000;

kl::Params params(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    kl::Params p;
    for (const auto& e : entries)
        p.setText(e.first, e.second);
    return p;
}

// Polls up to 2000 times with 5 ms between tries, so it gives up after roughly ten seconds. The
// last call after the loop catches a condition that came true during the final sleep.
bool eventually(const std::function<bool()>& condition)
{
    for (int i = 0; i < 2000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A terminal on an OS port, reached through a device port as a UART reaches it.
struct Line {
    explicit Line(const kl::Params& extra = kl::Params())
    {
        // Defaults go in first and the caller's entries are merged over them, so a test can turn
        // one setting around, such as quiet, without repeating the rest.
        kl::Params p = params({{"start_port", "0"}, {"start_telnet", "0"}, {"quiet", "1"}, {"mode", "raw"}});
        p.update(extra);
        kl::ComponentFactory* factory = TelnetTerminal_GetFactory();
        // The unique_ptr takes over the new instance. The factory is needed for this one call and
        // is released right after it.
        terminal.reset(static_cast<TelnetTerminal*>(factory->instantiate("board.css:terminal_0", nullptr, p)));
        factory->release();
        EXPECT_TRUE(device.connect(terminal->findPort("serial")));
        EXPECT_TRUE(control.connect(terminal->findPort("$control")));
        control.init();
        // getPort() stays 0 until the terminal listens. Without this wait connect() could read 0
        // and dial a port that does not exist.
        EXPECT_TRUE(eventually([this] { return terminal->socketIO().getPort() != 0; }));
    }
    Socket connect() { return kl::platform::connectTcp("127.0.0.1", terminal->socketIO().getPort(), kWaitMs); }

    // Declared first so that it is destroyed last: the device and control ports connected to it go
    // away before the terminal does.
    std::unique_ptr<TelnetTerminal> terminal;
    IoT_Halvane_48_NMS::SerialData_1F device;
    kl::KLControlProtocol control;
};

TEST(Terminal, TheDeviceDrivesOnlyTheHighHalfOfTheSignalByte)
{
    Line line;
    EXPECT_EQ(line.device.signalsGet(), 0x0E);
    struct Case {
        uint8_t set;
        uint8_t expected;
    };
    // The result is the high four bits of what was set, joined with the terminal's own low four
    // bits 0x0E. For 0x20 that gives 0x20 | 0x0E = 0x2E, and for 0x01 the set bit is lost and 0x0E
    // remains.
    for (const Case& c : {Case{0xFF, 0xFE}, Case{0x00, 0x0E}, Case{0x20, 0x2E}, Case{0x01, 0x0E}}) {
        line.device.signalsSet(c.set);
        EXPECT_EQ(line.device.signalsGet(), c.expected) << "after signalsSet " << int(c.set);
    }
}

TEST(Terminal, CharactersTravelAsLowBytesAndNothingReceivedIs0x1000)
{
    Line line;
    EXPECT_EQ(line.device.dataReceive(), RawTerminal::kNoCharacter);
    Socket client = line.connect();
    ASSERT_TRUE(client.valid());
    // The length is passed explicitly because the first byte is zero. That byte is a real
    // character and must be told apart from an empty ring.
    ASSERT_TRUE(client.sendAll("\0A", 2, kWaitMs));
    // dataReceive() does not wait, it answers kNoCharacter on an empty ring. Both bytes must
    // therefore have arrived before the reads below.
    ASSERT_TRUE(eventually([&] { return line.terminal->socketIO().rxRing().usedCount() == 2; }));
    EXPECT_EQ(line.device.dataReceive(), 0x0000);
    EXPECT_EQ(line.device.dataReceive(), 0x0041);
    EXPECT_EQ(line.device.dataReceive(), RawTerminal::kNoCharacter);
    // Bits above the low byte are dropped: 0x141 leaves 0x41, which the client sees as 'A'.
    line.device.dataTransmit(0x141);
    char byte = 0;
    ASSERT_TRUE(kl::platform::waitReadable(client.fd(), kWaitMs));
    EXPECT_EQ(client.receive(&byte, 1), 1);
    EXPECT_EQ(byte, 'A');
}

TEST(Terminal, WithoutFlowControlTheLast16383CharactersStayAndTheLossIsToldOnce)
{
    Line line(params({{"quiet", "0"}}));
    std::string text;
    // A period of 23 divides neither 16383 nor the 3617 characters that get lost, so a window kept
    // at the wrong place would not compare equal by chance.
    for (int i = 0; i < 20000; ++i)
        text.push_back(static_cast<char>('a' + i % 23));
    // Captures file descriptor 2 from before the first character, so a warning printed at any
    // point up to stop() is counted.
    testsupport::OutputCapture err(2);
    for (char c : text) {
        line.device.dataTransmit(static_cast<uint8_t>(c));
        // The device is told to keep sending even after the ring has overflowed, which is why
        // characters can be lost here at all.
        ASSERT_EQ(line.device.signalsGet() & RawTerminal::kClearToSend, RawTerminal::kClearToSend);
    }
    EXPECT_TRUE(line.terminal->dataLost());
    line.terminal->setClearToSend(true);
    // The second call must print nothing more; the exact comparison below would fail on a repeated
    // warning.
    line.terminal->setClearToSend(true);
    EXPECT_EQ(err.stop(),
              "terminal_0: warning: lost data because CTS flow control was disabled (now enabling CTS flow control)\n");
    std::string queued(16383, '\0');
    EXPECT_EQ(line.terminal->socketIO().txRing().peek(reinterpret_cast<uint8_t*>(&queued[0]), 20000), 16383u);
    // Of 20000 characters the first 3617 are gone, so the queue has to start at text[3617].
    EXPECT_EQ(queued, text.substr(20000 - 16383));
}

TEST(Terminal, FlowControlClearsCtsWhileTheRingIsFullAndDropsNothing)
{
    // start_telnet switches flow control on from the start; the launch goes to a program that is not there.
    Line line(params({{"start_telnet", "1"}, {"terminal_command", "/nonexistent/terminal %port"}}));
    for (int i = 0; i < 16383; ++i)
        line.device.dataTransmit(static_cast<uint16_t>('0' + i % 10));
    // 0x0E without bit 0x02 is 0x0C: exactly 16383 queued characters are enough to withdraw
    // clear-to-send.
    EXPECT_EQ(line.device.signalsGet(), 0x0C);
    EXPECT_FALSE(line.terminal->dataLost());
    Socket client = line.connect();
    char byte = 0;
    ASSERT_TRUE(kl::platform::waitReadable(client.fd(), kWaitMs));
    ASSERT_GT(client.receive(&byte, 1), 0);
    // The oldest character arrives first, which shows that nothing was overwritten while the ring
    // was full.
    EXPECT_EQ(byte, '0');
    EXPECT_TRUE(eventually([&] { return line.device.signalsGet() == 0x0E; }));
}

// What a debugger sees: the terminal's debug object under its name, with the one register "Port".
TEST(Terminal, ADebuggerReadsTheListeningPortAndCannotWriteIt)
{
    Line line;
    kl::CAInterfaceMap map;
    line.control.populateVEXIMap(map, "top.css.");
    // The key is the given prefix plus the last part of the instance name: "board.css:terminal_0"
    // becomes "top.css.terminal_0".
    ASSERT_EQ(map.count("top.css.terminal_0"), 1u);
    auto* vexi = static_cast<eslapi::VEXI*>(
        map["top.css.terminal_0"]->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    ASSERT_NE(vexi, nullptr);
    auto* base = dynamic_cast<kl::VEXIBase*>(vexi);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->registerTable().size(), 1u);
    const kl::VEXIRegisterEntry& entry = base->registerTable()[0];
    EXPECT_STREQ(entry.name, "Port");
    EXPECT_EQ(entry.bitsWide, 16u);
    EXPECT_STREQ(entry.description, "Telnet TCP Port Number");

    auto readPort = [&] {
        eslapi::VEXIRegValue_t value{};
        value.regNumber = entry.id;
        uint32_t count = 0;
        EXPECT_EQ(vexi->VEXIRegRead(1, &value, &count, false), eslapi::VEXI_STATUS_OK);
        // Register bytes come lowest first. Port 5002 is 0x138A and reads as 0x8A, 0x13; the third
        // byte is included so that a stray value above 16 bits would show.
        return value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16;
    };
    const uint16_t port = line.terminal->socketIO().getPort();
    EXPECT_EQ(readPort(), port);
    eslapi::VEXIRegValue_t other{};
    other.regNumber = entry.id;
    // One more than the current port, so a write that took effect could not go unnoticed. The
    // status of the write is not examined, just the value afterwards.
    other.bytes[0] = static_cast<uint8_t>(port + 1);
    other.bytes[1] = static_cast<uint8_t>((port + 1) >> 8);
    uint32_t count = 0;
    vexi->VEXIRegWrite(1, &other, &count, false);
    EXPECT_EQ(readPort(), port);
    EXPECT_EQ(line.terminal->socketIO().getPort(), port);
}

TEST(Terminal, LaunchWords)
{
    struct Case {
        const char* command;
        std::vector<std::string> words;
    };
    const std::vector<std::string> fallback = {"xterm", "-T", "terminal_0", "-e", "telnet", "localhost", "5002"};
    // An empty command, or one without %port, gives the fallback. Just the first %port and the
    // first %title are replaced, also inside a longer word, so "%title%port" becomes
    // "terminal_05002". Quotes keep blanks together and can make an empty word, and a quote left
    // open runs to the end of the text.
    const Case cases[] = {
        {"", fallback},
        {"rec %title", fallback},
        {"rec --port=%port;x %title", {"rec", "--port=5002;x", "terminal_0"}},
        {"rec %port %port %title %title", {"rec", "5002", "%port", "terminal_0", "%title"}},
        {"rec \"a b %port\"  c\t\"\"", {"rec", "a b 5002", "c", ""}},
        {"  rec   %port  ", {"rec", "5002"}},
        {"rec \"open %port", {"rec", "open 5002"}},
        {"%title%port", {"terminal_05002"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminalLaunchWords(c.command, "5002", "terminal_0"), c.words) << c.command;
}

} // namespace
