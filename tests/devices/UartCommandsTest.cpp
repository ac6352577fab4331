/*
 * Feeds text commands to a UartCommands interpreter and compares what reaches its sinks: serial
 * characters, INFO messages, two temporary files and a halt counter. The fixture owns the
 * recorders and passes hooks that write into them, then calls init and reset, so a fixture test
 * starts in output mode 9 with its time base at 1000 s. A test fills the caller double with
 * instances, moves the clock with at(), calls run() and takes the text with lines(). The pattern
 * matcher is tested at the end as a plain function, without the fixture.
 */
#include "devices/uart/UartCommands.h"

#include "runtime/platform/HostClock.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkValue.h"
#include "tests/devices/DeviceBench.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using devbench::SelkCallerDouble;
using devbench::SelkInstanceDouble;
using selk::r0master::SelkValue;

// The host clock counts in nanoseconds, so one second is 1000000000 of its units.
constexpr uint64_t kSecond = 1000000000ull;

// An interpreter wired to recorders: serial characters, INFO messages, halts, two temporary files for
// the standard streams, a JSON-RPC double and a host clock under the test's hand.
class UartCommandsTest : public ::testing::Test {
protected:
    // The clock looks at now on each call, so a test moves time by assigning to that member.
    // clock_ is declared last and is therefore destroyed first, before the now that its function
    // reads.
    UartCommandsTest() : clock_([this] { return now; })
    {
        dev::UartCommands::Hooks hooks;
        hooks.message = [this](const std::string& text, int level) { infos.emplace_back(text, level); };
        hooks.transmit = [this](uint8_t c) { serial += static_cast<char>(c); };
        hooks.halt = [this] { ++halts; };
        // Evaluated when the interpreter needs the instance, not once at construction: a test that
        // clears withSelk after the fixture is built gets a null instance from then on.
        hooks.selk = [this] { return withSelk ? &instance : nullptr; };
        hooks.out = out;
        hooks.err = err;
        commands = std::make_unique<dev::UartCommands>(hooks);
        // init sets the output mode to 9 and reset takes the time base from the clock. Elapsed
        // times in the tests count from this reset unless they call reset again.
        commands->init();
        commands->reset();
    }
    ~UartCommandsTest() override
    {
        // Closing a file made by tmpfile also deletes it, so nothing is left on disk.
        std::fclose(out);
        std::fclose(err);
    }

    void run(const std::string& command) { commands->execute(command); }
    // Sets an absolute time, not a step: at(1002.5) makes now 1002500000000, which is 2.5 s after
    // the fixture's reset at 1000 s.
    void at(double seconds) { now = static_cast<uint64_t>(seconds * kSecond); }

    // The serial text with every CR LF turned back into LF; a bare LF or a stray CR fails the test.
    std::string lines()
    {
        std::string text;
        for (size_t i = 0; i < serial.size(); ++i) {
            // The CR is dropped and the LF after it is kept, so "\r\nhi\r\n" comes back as
            // "\nhi\n".
            if (serial[i] == '\r') {
                EXPECT_TRUE(i + 1 < serial.size() && serial[i + 1] == '\n') << "CR without LF at " << i;
                continue;
            }
            if (serial[i] == '\n') {
                EXPECT_TRUE(i > 0 && serial[i - 1] == '\r') << "LF without CR at " << i;
            }
            text += serial[i];
        }
        // Emptied so that the next call returns just what was written after this one.
        serial.clear();
        return text;
    }
    static std::string contents(std::FILE* file)
    {
        // The interpreter writes through the same FILE, so its buffered text is pushed out before
        // reading from the start. The result is everything written since the fixture was built,
        // not just the newest text.
        std::fflush(file);
        std::string text;
        std::rewind(file);
        char buffer[512];
        size_t n;
        // Reading up to the end also leaves the file ready for more output: C allows a write
        // directly after a read only if that read met the end of the file.
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        return text;
    }

    // Because the clock does not start at zero, an interpreter that failed to take its base at
    // reset would report 1002.5 s where 2.5 s is expected.
    uint64_t now = 1000 * kSecond;
    SelkCallerDouble caller;
    // Built on caller, which must therefore be declared, and so constructed, before it.
    SelkInstanceDouble instance{caller};
    bool withSelk = true;
    std::string serial;
    std::vector<std::pair<std::string, int>> infos;
    int halts = 0;
    // Both files are opened by member initialisers, which run before the constructor body copies
    // the pointers into the hooks.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::unique_ptr<dev::UartCommands> commands;

private:
    kl::ScopedHostWallClock clock_;
};

// Each \\024 is four printed characters, a backslash and three digits, not the DC4 character. The
// text has twenty line ends but arrives as nineteen INFO messages after the leading one, as the
// blank line before the examples gets no message of its own.
const char* const kHelpGolden =
    "Available DC4 commands: (\\024 is the DC4 character)\n"
    "time:TAG\\024    Benchmark utility: Print wall-clock (host) time, instructions and MIPS since the last time "
    "command was executed.\n"
    "halt:TAG\\024    Halt simulation. (Can be used to have breakpoints in shell-scripts. (Will terminate the "
    "simulation if no debugger is attached!))\n"
    "print:TAG\\024   Print TAG. Useful to mark spots in the log, to monitor progress in the log or to transport "
    "specific in-simulation information to the outside world without needing to capture all model output.\n"
    "dumpregs:[PATTERN][:[d][i]]\\024    Dump all register values which match PATTERN. PATTERN does a substring "
    "search and wildcard match (supporting ? and *) on INSTANCE_PATH/COMPONENT:RES:RESOURCE_NAME (use =PATTERN to "
    "prevent the substring search). Appending :d switches the format from hex to dec. Appending :i additionally "
    "prints incremental values and rates. Format: ABSOLUTE_VALUE (AVG_RATE_SINCE_START) (+INCREMENT, "
    "RATE_FOR_INCREMENT). Useful for counters.\n"
    "listinsts:[PATTERN]\\024   List all instances in the system (matching PATTERN on the whole line if "
    "specified).\n"
    "output:MODE\\024 Print output of DC4 commands via INFO messages (1), to stdout (2), to stderr (4), to the serial "
    "terminal (8), or any combination of these. Default 9.\n"
    "print:STR\\024   Print string STR. A newline is automatically appended.\n"
    "help\\024        Print this help message.\n"
    "(TAG is just a user-defined string which helps to match the INFO log entries to the corresponding time/halt "
    "command. It has no other semantics.)\n"
    "(All unknown commands are silently ignored.)\n\n"
    "Example: Benchmark uncompressing Linux kernel sources:\n"
    "echo -e \"time:start\\024\"; tar xf linux-4.9.tar.xz; echo -e \"time:tar_xf\\024\"\n"
    "Example: Breakpoint in shell-script: (if no debugger is attached this will terminate the simulation)\n"
    "echo -e \"halt:boot_complete\\024\"\n"
    "Example: Print all increments of all instruction count registers and their rate:\n"
    "echo -e \"dumpregs:icount:di\\024\"\n"
    "Example: Print all registers of all PVBusBridge components and their increments/rates since the last "
    "dumpregs:\n"
    "echo -e \"dumpregs:PVBusBridge:di\\024\"\n";

TEST_F(UartCommandsTest, HelpPrintsNineteenLinesAfterAnEmptyLine)
{
    run("help");
    EXPECT_EQ(lines(), std::string("\n") + kHelpGolden);
    // One INFO message per line, the leading empty line first; all at level 1.
    ASSERT_EQ(infos.size(), 20u);
    EXPECT_EQ(infos[0].first, "\n");
    EXPECT_EQ(infos[19].first, "echo -e \"dumpregs:PVBusBridge:di\\024\"\n");
    for (const auto& info : infos)
        EXPECT_EQ(info.second, 1);

    // lines() empties the serial text but leaves the recorded messages, so these are cleared by
    // hand.
    infos.clear();
    // With a colon the word is no longer the help command but an unknown one, and an unknown
    // command still produces the leading line end.
    run("help:");
    EXPECT_EQ(lines(), "\n");
    EXPECT_EQ(infos.size(), 1u);
}

TEST_F(UartCommandsTest, PrintAppendsANewline)
{
    run("print:hello world");
    // The raw serial text is compared here to show that the terminal gets CR LF, while the INFO
    // message below holds a bare LF. Mode 9 is 1 for INFO messages plus 8 for the serial terminal.
    EXPECT_EQ(serial, "\r\nhello world\r\n");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[1].first, "hello world\n");
    EXPECT_EQ(commands->outputMode(), 9u);
}

TEST_F(UartCommandsTest, GuestTextIsNeverAFormat)
{
    // Were the text used as a printf format, %s and %n would ask for arguments that nobody passed
    // and %% would shrink to a single percent sign. It has to come back character for character.
    run("print:%s%n%x%%");
    run("halt:%n%s");
    EXPECT_EQ(lines(), "\n%s%n%x%%\n\nhalt:%n%s:\tsimulation halted\n");
}

TEST_F(UartCommandsTest, OutputModeTakesEffectAfterItsOwnLine)
{
    run("output:2");
    EXPECT_EQ(serial, "\r\n"); // the leading LF still went through mode 9
    EXPECT_EQ(infos.size(), 1u);
    EXPECT_EQ(commands->outputMode(), 2u);
    serial.clear();
    run("print:hello");
    EXPECT_EQ(serial, "");
    EXPECT_EQ(infos.size(), 1u);
    // The file lacks the line end of output:2 itself, which was sent before the mode changed; it
    // starts with the one that print emits.
    EXPECT_EQ(contents(out), "\nhello\n");

    // By the same rule this command's leading line end still goes to standard output, the extra
    // "\n" expected at the end of the file. After it no sink is selected, and both print and help
    // vanish.
    run("output:0");
    run("print:lost");
    run("help");
    EXPECT_EQ(contents(out), "\nhello\n\n");
    EXPECT_EQ(contents(err), "");
    EXPECT_EQ(serial, "");

    // Its own line end is lost because mode 0 is still in force, so the error file begins with the
    // output of the next command.
    run("output:0x4");
    run("print:e");
    EXPECT_EQ(contents(err), "\ne\n");
}

TEST_F(UartCommandsTest, OutputModeNumberInCNotation)
{
    // 0x selects hexadecimal, but a leading zero does not select octal: 012 is ten, not 8 + 2
    // written in base eight. Digits are read up to the first character that does not fit, so 3x is
    // 3, and text with no digits gives 0.
    const std::pair<const char*, uint32_t> cases[] = {
        {"output:9", 9}, {"output:0x0c", 12}, {"output:012", 10}, {"output:", 0}, {"output:abc", 0}, {"output:3x", 3},
    };
    for (const auto& [command, mode] : cases) {
        // Back to mode 9 before each case, so that a command which left the mode alone could not
        // pass on the value of the case before it.
        commands->init();
        run(command);
        EXPECT_EQ(commands->outputMode(), mode) << command;
    }
    // The last case left mode 3; reset keeps it and only init returns to 9.
    commands->reset();
    EXPECT_EQ(commands->outputMode(), 3u) << "a reset keeps the mode";
    commands->init();
    EXPECT_EQ(commands->outputMode(), 9u);
}

TEST_F(UartCommandsTest, HaltPrintsThenStops)
{
    run("halt:boot_complete");
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(lines(), "\nhalt:boot_complete:\tsimulation halted\n");
    // Without the colon it is not the halt command: the counter stays at 1 and just the leading
    // line end appears.
    run("halt");
    EXPECT_EQ(halts, 1);
    EXPECT_EQ(lines(), "\n");
}

TEST_F(UartCommandsTest, EmptyBufferDoesNothing)
{
    // An empty command returns before the leading line end, unlike an unknown word, and asks the
    // instance nothing.
    run("");
    EXPECT_EQ(serial, "");
    EXPECT_TRUE(infos.empty());
    EXPECT_TRUE(caller.calls.empty());
    run("unknown");
    run("time");
    EXPECT_EQ(serial, "\r\n\r\n");
    EXPECT_EQ(halts, 0);
}

TEST_F(UartCommandsTest, TimeReportsHostTimeAndInstructionsSinceTheLastOne)
{
    SelkCallerDouble::Instance& core = caller.addInstance("board.cpu0");
    SelkCallerDouble::Resource counter;
    counter.info.rscId = 4;
    counter.info.name = "icount";
    // This tag marks the resource as an instruction counter. The instance has no executesSoftware
    // property, so the counter is what makes numCores come out as 1; the UART added below has none
    // and is not counted.
    counter.info.tags["isInstructionCounter"] = SelkValue(true);
    counter.group = "Simulation";
    counter.data = {5000000};
    core.resources.push_back(counter);
    caller.addInstance("board.uart_0");

    // 5000000 instructions in the 2.5 s since the reset are 2.000 million per second.
    at(1002.5);
    run("time:start");
    EXPECT_EQ(lines(), "\ntime:start: elapsed time 2.500000 s (0.0 min, instrs=   5000000, MIPS= 2.000, numCores=1)\n");
    // The second command reports differences from the first: 8000000 - 5000000 = 3000000
    // instructions in 1 s, hence 3.000 MIPS.
    caller.instances[0].resources[0].data = {8000000};
    at(1003.5);
    run("time:next");
    EXPECT_EQ(lines(), "\ntime:next: elapsed time 1.000000 s (0.0 min, instrs=   3000000, MIPS= 3.000, numCores=1)\n");

    // A reset measures from itself and counts the whole total again.
    at(1100);
    // From 1100 s to 1220 s is 120 s, or 2.0 min. The count starts again from zero as well, so all
    // 8000000 instructions are reported: 8000000 / 120 s is 0.067 MIPS. The empty tag leaves two
    // colons in a row.
    commands->reset();
    at(1220);
    run("time:");
    EXPECT_EQ(lines(), "\ntime:: elapsed time 120.000000 s (2.0 min, instrs=   8000000, MIPS= 0.067, numCores=1)\n");
}

TEST_F(UartCommandsTest, TimeWithoutAnInstanceCountsNothing)
{
    // With a null instance the command still reports the elapsed time, and the instruction and
    // core counts are zero.
    withSelk = false;
    at(1001);
    run("time:x");
    EXPECT_EQ(lines(), "\ntime:x: elapsed time 1.000000 s (0.0 min, instrs=         0, MIPS= 0.000, numCores=0)\n");
}

// Two instances: a UART with registers, a string and failing and empty reads; a core with an integer,
// floating-point registers and an instruction counter.
void addTwoInstances(SelkCallerDouble& caller)
{
    auto resource = [](uint64_t id, const char* name, const char* group, uint64_t bitWidth,
                       std::vector<uint64_t> data) {
        SelkCallerDouble::Resource r;
        r.info.rscId = id;
        r.info.name = name;
        r.info.bitWidth = bitWidth;
        r.group = group;
        r.data = std::move(data);
        return r;
    };
    SelkCallerDouble::Instance& uart = caller.addInstance("board.uart_0");
    uart.properties["componentName"] = SelkValue("KX201_Uart");
    uart.resources.push_back(resource(1, "UARTFR", "Default", 32, {0x91}));
    uart.resources.push_back(resource(2, "UARTRSR", "Default", 32, {0}));
    // The failing read belongs to this one register, so a dump has to report it and carry on with
    // the next.
    uart.resources.back().readError = selk::r0master::E_unknown_resource_id;
    uart.resources.push_back(resource(3, "ETFR", "Strings", 0, {}));
    uart.resources.back().strings = {"::JORLENSGEN:"};
    // Neither words nor strings: the read succeeds but has nothing to show, which is printed as
    // (no data).
    uart.resources.push_back(resource(4, "EMPTY", "Strings", 0, {}));

    SelkCallerDouble::Instance& core = caller.addInstance("board.cpu0");
    core.properties["componentName"] = SelkValue("Core");
    // The property is the text "true", not a boolean; it also counts as executing software.
    core.properties["executesSoftware"] = SelkValue("true");
    core.resources.push_back(resource(1, "R0", "Core", 64, {0x1234}));
    float single = 1.5f;
    uint32_t singleBits;
    std::memcpy(&singleBits, &single, sizeof singleBits);
    // The upper half is filled with ones on purpose to show that a 32-bit register uses just its
    // low 32 bits: S0 must still print as 1.5.
    core.resources.push_back(resource(2, "S0", "Core", 32, {0xFFFFFFFF00000000ull | singleBits}));
    // The type decides the printed form; with it the bits are shown as a floating-point number,
    // with or without the d flag.
    core.resources.back().info.type = "numericFp";
    double wide = -0.25;
    uint64_t wideBits;
    std::memcpy(&wideBits, &wide, sizeof wideBits);
    core.resources.push_back(resource(3, "D0", "Core", 64, {wideBits}));
    core.resources.back().info.type = "numericFp";
    core.resources.push_back(resource(4, "icount", "Simulation", 64, {1000}));
}

TEST_F(UartCommandsTest, ListInstances)
{
    addTwoInstances(caller);
    const std::string uartLine = "inst   1      KX201_Uart                board.uart_0\n";
    const std::string coreLine = "inst   2 core Core                      board.cpu0\n";
    // The pattern is matched against the finished line, with number, padding and line end. A
    // filtered list therefore keeps the original numbers: board.cpu0 stays instance 2 even when it
    // is the only line, while the total counts the lines printed.
    const std::pair<const char*, std::string> cases[] = {
        {"listinsts:", uartLine + coreLine + "(2 instances)\n"},
        {"listinsts:core", coreLine + "(1 instances)\n"},
        {"listinsts:=inst*uart_0", "(0 instances)\n"}, // the line's LF is part of what is matched
        {"listinsts:=inst*uart_0*", uartLine + "(1 instances)\n"},
        {"listinsts:nothing", "(0 instances)\n"},
    };
    for (const auto& [command, expected] : cases) {
        run(command);
        EXPECT_EQ(lines(), "\n" + expected) << command;
    }
    EXPECT_EQ(caller.calls[0], "instanceRegistry_getList()");
}

TEST_F(UartCommandsTest, ListInstancesReadsCoreAndNameProperties)
{
    // The words true, enable and enabled make a core, other words such as yes do not. A number
    // counts when it is not zero, and a missing value or false leaves the column blank. The
    // question mark in the expected line stands for the absent componentName.
    const std::pair<SelkValue, const char*> cores[] = {
        {SelkValue("enable"), "core"},    {SelkValue("enabled"), "core"},
        {SelkValue("yes"), "    "},       {SelkValue("disabled"), "    "},
        {SelkValue(uint64_t(2)), "core"}, {SelkValue(uint64_t(0)), "    "},
        {SelkValue(false), "    "},       {SelkValue(), "    "},
    };
    for (const auto& [value, word] : cores) {
        caller.instances.clear();
        caller.addInstance("x").properties["executesSoftware"] = value;
        run("listinsts:");
        EXPECT_EQ(lines(), std::string("\ninst   1 ") + word + " ?                         x\n(1 instances)\n");
    }
}

TEST_F(UartCommandsTest, ValueText)
{
    // The four words are the encoded form of an object with one member, which valueText prints as
    // indented JSON in the last case.
    const uint64_t objectWords[] = {0xB000000000000004ull, 1, 0x2000000000006101ull, 7};
    SelkValue object;
    object.setU64JsonDataForObjectOrArray(SelkValue::Object, objectWords, 4);
    // Negative integers are a minus sign and the magnitude in hex. INT64_MIN needs care, since its
    // magnitude 0x8000000000000000 does not fit in an int64_t. Strings come out without quotes.
    const std::pair<SelkValue, const char*> cases[] = {
        {SelkValue(), "null"},
        {SelkValue(true), "true"},
        {SelkValue(uint64_t(0x1F)), "0x1f"},
        {SelkValue(int64_t(-5)), "-0x5"},
        {SelkValue(int64_t(INT64_MIN)), "-0x8000000000000000"},
        {SelkValue(int64_t(26)), "0x1a"},
        {SelkValue(0.5), "0.5"},
        {SelkValue("Core"), "Core"},
        {object, "{\n    \"a\": 7\n}"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(dev::UartCommands::valueText(value), text) << text;
}

TEST_F(UartCommandsTest, DumpRegistersDecimalAndHex)
{
    addTwoInstances(caller);
    // The d flag turns 0x91 into 145. A register that fails or is empty still takes a line and is
    // included in the total of 4.
    run("dumpregs:uart_0:d");
    EXPECT_EQ(lines(), "\n"
                       "board.uart_0/KX201_Uart:RES:Default/UARTFR=145\n"
                       "board.uart_0/KX201_Uart:RES:Default/UARTRSR=(read error: E_unknown_resource_id)\n"
                       "board.uart_0/KX201_Uart:RES:Strings/ETFR=\"::JORLENSGEN:\"\n"
                       "board.uart_0/KX201_Uart:RES:Strings/EMPTY=(no data)\n"
                       "(4 regs total)\n");
    // Hex is padded to the register's width: sixteen digits for 64 bits, and eight for 32 bits as
    // in 0x00000091 further down.
    run("dumpregs:cpu0");
    EXPECT_EQ(lines(), "\n"
                       "board.cpu0/Core:RES:Core/R0=0x0000000000001234\n"
                       "board.cpu0/Core:RES:Core/S0=1.5\n"
                       "board.cpu0/Core:RES:Core/D0=-0.25\n"
                       "board.cpu0/Core:RES:Simulation/icount=0x00000000000003e8\n"
                       "(4 regs total)\n");
}

TEST_F(UartCommandsTest, DumpRegistersBadFlagReportsAndGoesOn)
{
    addTwoInstances(caller);
    // Flags are taken one at a time: x and ? are each reported, and the d between them still
    // selects decimal. With x alone the format stays hex.
    run("dumpregs:UARTFR:xd?");
    EXPECT_EQ(lines(), "\n"
                       "error: dumpregs: invalid flag 'x'\n"
                       "error: dumpregs: invalid flag '?'\n"
                       "board.uart_0/KX201_Uart:RES:Default/UARTFR=145\n"
                       "(1 regs total)\n");
    run("dumpregs:UARTFR:x");
    EXPECT_EQ(lines(), "\n"
                       "error: dumpregs: invalid flag 'x'\n"
                       "board.uart_0/KX201_Uart:RES:Default/UARTFR=0x00000091\n"
                       "(1 regs total)\n");
    run("dumpregs:");
    const std::string all = lines();
    EXPECT_NE(all.find("\n(8 regs total)\n"), std::string::npos) << all;
    // The equals sign turns off the substring search, so the pattern would have to be the complete
    // path of the register.
    run("dumpregs:=UARTFR");
    EXPECT_EQ(lines(), "\n(0 regs total)\n");
}

TEST_F(UartCommandsTest, DumpRegistersIncrementsAndRates)
{
    addTwoInstances(caller);
    SelkCallerDouble::Resource& icount = caller.instances[1].resources[3];
    at(1004);
    // The first dump takes zero as the previous value, so total and increment agree: 1000 in the 4
    // s since the reset is 250 per second.
    run("dumpregs:icount:di");
    EXPECT_EQ(lines(), "\nboard.cpu0/Core:RES:Simulation/icount=1000 (250.000/s) (+1000, 250.000/s)\n(1 regs total)\n");
    icount.data = {3000};
    at(1006);
    // Two rates with two time spans: 3000 over 6 s since the reset gives 500, and the 2000 added
    // over the last 2 s gives 1000. Without d only the absolute value is hex.
    run("dumpregs:icount:i");
    EXPECT_EQ(lines(), "\nboard.cpu0/Core:RES:Simulation/icount=0x0000000000000bb8 (500.000/s) (+2000, 1000.000/s)\n"
                       "(1 regs total)\n");
    at(1010);
    // Reset moves the start to 1010 s and forgets the previous value, so 2 s later both rates are
    // 3000 / 2 = 1500. The order of the flags does not matter.
    commands->reset();
    at(1012);
    run("dumpregs:icount:id");
    EXPECT_EQ(lines(),
              "\nboard.cpu0/Core:RES:Simulation/icount=3000 (1500.000/s) (+3000, 1500.000/s)\n(1 regs total)\n");
}

TEST_F(UartCommandsTest, FailedServicesShowAsEmptyLists)
{
    addTwoInstances(caller);
    // The error comes back as a return value here; the next test raises it instead.
    caller.listError = selk::r0master::E_not_connected;
    run("listinsts:");
    run("dumpregs:");
    EXPECT_EQ(lines(), "\n(0 instances)\n\n(0 regs total)\n");
    withSelk = false;
    run("listinsts:");
    EXPECT_EQ(lines(), "\n(0 instances)\n");
}

// The component's own caller raises its failures (its instance throws on error): each counts as its
// code, so a failed service shows as an empty list or a read-error line and the command goes on.
TEST_F(UartCommandsTest, RaisedFailuresShowAsEmptyListsAndReadErrors)
{
    addTwoInstances(caller);
    caller.setThrowOnError(true);
    // Only the UART's group query fails, so its registers are left out while the other instance is
    // dumped in full.
    caller.instances[0].groupsError = selk::r0master::E_function_not_supported_by_instance;
    run("dumpregs:=*/*");
    EXPECT_EQ(lines(), "\nboard.cpu0/Core:RES:Core/R0=0x0000000000001234\nboard.cpu0/Core:RES:Core/S0=1.5\n"
                       "board.cpu0/Core:RES:Core/D0=-0.25\nboard.cpu0/Core:RES:Simulation/icount=0x00000000000003e8\n"
                       "(4 regs total)\n");
    caller.instances[0].groupsError = selk::r0master::E_ok;
    run("dumpregs:UARTRSR");
    EXPECT_EQ(lines(), "\nboard.uart_0/KX201_Uart:RES:Default/UARTRSR=(read error: E_unknown_resource_id)\n"
                       "(1 regs total)\n");
    caller.listError = selk::r0master::E_not_connected;
    run("listinsts:");
    run("dumpregs:");
    at(1001);
    run("time:t");
    EXPECT_EQ(lines(), "\n(0 instances)\n\n(0 regs total)\n\ntime:t: elapsed time 1.000000 s (0.0 min, "
                       "instrs=         0, MIPS= 0.000, numCores=0)\n");
}

TEST(UartCommandsMatcher, Table)
{
    const std::string name = "board.uart_0/KX201_Uart:RES:Default/UARTFR";
    struct Case {
        const char* pattern;
        std::string text;
        bool match;
    };
    // Without an equals sign a plain substring search comes first, then a wildcard match that must
    // cover the whole text; with it only the latter applies. A star may have to give way and try
    // again: in a*bc on abcbc, the first bc fits but leaves text over, so the star must grow to
    // take it. A backslash makes the next wildcard literal and, at the pattern's end, stands for
    // itself.
    const Case cases[] = {
        {"=*uart_0*", name, true},
        {"uart_0", name, true},
        {"=uart_0", name, false},
        {"=uart_0", "uart_0", true},
        {"=*uart_0*", "board.uart_1/KX201_Uart", false},
        {"uart_0", "board.uart_1/KX201_Uart", false},
        {"", "", true},
        {"", name, true},
        {"=", "", true},
        {"=", "x", false},
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"=a?c", "abc", true},
        {"uart_?", "board.uart_5", false}, // a wildcard pattern must cover the whole text
        {"*uart_?", "board.uart_5", true},
        {"\\*", "a*b", false},
        {"=\\*", "*", true},
        {"=\\*", "x", false},
        {"=a\\*", "a*", true},
        {"=a\\?", "ab", false},
        {"\\*", "\\*", true}, // the substring search takes the pattern as it stands
        {"=a\\", "a\\", true},
        {"=a*b*c", "aXbYbZc", true},
        {"=a*bc", "abcbc", true},
        {"=a*b", "abc", false},
        {"=*", "", true},
        {"*uart*CR", "board.uart_0/KX201_Uart:RES:Default/UARTCR", true},
        {"*uart*cr", "board.uart_0/KX201_Uart:RES:Default/UARTCR", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dev::UartCommands::matches(c.pattern, c.text), c.match) << c.pattern << " on " << c.text;
}

} // namespace
