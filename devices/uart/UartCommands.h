#pragma once

// The UART's in-band command interpreter: target software writes a command text followed by DC4 (0x14)
// to the data register, and the UART hands its line buffer to execute(). Commands print host time and
// instruction rates, halt the simulation, print text, list the system's instances and dump the
// resources of every instance through the UART's own JSON-RPC instance.
//
// The UART owns one interpreter and wires it with Hooks:
//   init()    from the UART's init (the output mode becomes 9);
//   reset()   last in the UART's reset (times, instruction total and increment map restart);
//   execute() from the data-write bookkeeping when a DC4 arrives with `enable_dc4` true and a non-empty
//             line buffer. `enable_dc4` is a run-time parameter: clearing it switches the commands off.
//
// Guest text is only ever data: it is printed through "%s" and never used as a format.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace selk::r0master {
class SelkInstance;
class SelkValue;
} // namespace selk::r0master

namespace dev {

class UartCommands {
public:
    // Bits of the output mode: where command output goes, in this order.
    enum Sink : uint32_t {
        SinkInfo = 1,   // a component message at level 1 (INFO)
        SinkStdout = 2, // the standard output stream
        SinkStderr = 4, // the standard error stream
        SinkSerial = 8, // the serial line, a CR before every LF, past the FIFO, the output file and trace
    };
    static constexpr uint32_t kDefaultOutputMode = SinkInfo | SinkSerial;

    // What the interpreter needs of its UART. Hooks left empty do nothing (a missing Selk instance makes
    // every service call fail, which shows as empty lists).
    struct Hooks {
        // The component's message channel: (text, level). The INFO sink calls it with level 1.
        std::function<void(const std::string& text, int level)> message;
        // One character on `serial_out` (`dataTransmit`); the UART drives it only while connected.
        std::function<void(uint8_t character)> transmit;
        // The stop request of the UART's debug-interface base; without a debugger the run ends.
        std::function<void()> halt;
        // The UART's own JSON-RPC instance (created at configure, so asked for at each command).
        std::function<selk::r0master::SelkInstance*()> selk;
        // The standard streams of sinks 2 and 4.
        std::FILE* out = stdout;
        std::FILE* err = stderr;
    };

    explicit UartCommands(Hooks hooks);

    // Output mode 9 (INFO and serial).
    void init();
    // Reset time and last time = now; last instruction total = 0; increment map emptied.
    void reset();
    // Runs one command (the line buffer without the DC4). An empty command does nothing at all.
    void execute(const std::string& command);

    uint32_t outputMode() const { return outputMode_; }

    // Substring search or wildcard match ("*", "?", "\" escapes); "=PATTERN" only the wildcard match on
    // the whole text; an empty pattern matches everything.
    static bool matches(const std::string& pattern, const std::string& text);
    // A JSON-RPC value as the instance list prints it ("componentName").
    static std::string valueText(const selk::r0master::SelkValue& value);

private:
    struct Increment {
        uint64_t value;
        double time;
    };

    void output(const std::string& text);
    void timeReport(const std::string& command);
    void help();
    void listInstances(const std::string& pattern);
    void dumpRegisters(const std::string& argument);

    Hooks hooks_;
    uint32_t outputMode_ = kDefaultOutputMode;
    double resetTime_ = 0.0;
    double lastTime_ = 0.0;
    uint64_t lastInstructionTotal_ = 0;
    std::map<std::string, Increment> increments_;
};

} // namespace dev
