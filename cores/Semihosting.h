#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cp {
class SerializationInterface;
}

namespace kl {
class DebugCallRunner;
}

namespace kl::platform {
class InputWake;
}

namespace tavcores {

// What a semihosting call may touch of the core that made it.
class SemihostMemory {
public:
    virtual ~SemihostMemory() = default;
    // All `length` bytes at `address`, or false (nothing or a part transferred) when any of them
    // lies outside the memory space or the access fails.
    virtual bool read(uint32_t address, uint8_t* data, uint32_t length) = 0;
    virtual bool write(uint32_t address, const uint8_t* data, uint32_t length) = 0;
};

// A debugger attached to a core's semihosting: it sees the console traffic, may supply console
// input and may serve a call itself. Called on the simulation thread; never raises.
class SemihostClient {
public:
    virtual ~SemihostClient() = default;
    // True when the client served the call; value then goes to a0.
    virtual bool offer(uint32_t operation, uint32_t parameter, uint32_t& value) = 0;
    // True when console output goes to a debugger's application output instead of the host: the
    // debug interface then shows it (a debug server without a debugger prints it itself).
    virtual bool takesOutput(uint32_t stream, const uint8_t* data, size_t length)
    {
        (void)stream;
        (void)data;
        (void)length;
        return false;
    }
    // Console output after it was shown; stream 1 is stdout, 2 stderr.
    virtual void output(uint32_t stream, const uint8_t* data, size_t length) = 0;
    // True when the client serves this console read instead of the host's stdin: `bytes` holds what
    // came (at most `length`; empty when the read ended without input, or gave way to a stop that is
    // coming: Semihosting::stopComing). raw: one byte wanted at once.
    virtual bool input(uint32_t length, bool raw, std::vector<uint8_t>& bytes) = 0;
};

// The simulation's time: scheduler ticks and the length of one.
struct SimulatedTime {
    uint64_t ticks = 0;
    double tickPeriodSeconds = 0;
};

struct SemihostSettings {
    std::string commandLine;
    uint32_t heapBase = 0;
    uint32_t heapLimit = 0;
    uint32_t stackBase = 0;
    uint32_t stackLimit = 0;
    // Host descriptors behind ":tt" (read, write and append modes). Never closed here.
    int stdinFd = 0;
    int stdoutFd = 1;
    int stderrFd = 2;
    // Ends a wait for console input: a stop is coming. Null: the process's console wake-up.
    kl::platform::InputWake* consoleWake = nullptr;
    // Serves the simulation's debuggers and JSON-RPC clients on this thread while a console read
    // waits, and ends the wait when the run is ended. Null: the read only waits.
    kl::DebugCallRunner* peers = nullptr;
    // Null: the console is the host's alone.
    SemihostClient* client = nullptr;
    // The time that the clock and elapsed calls count (null: it stands at 0), so that a program
    // timed by them measures the simulation, not the host, and runs the same way each time.
    std::function<SimulatedTime()> simulatedTime;
};

// The host side of the semihosting calls a program's C library makes (operation numbers and
// parameter blocks of the RISC-V semihosting convention, 32-bit fields). One instance per
// core; it owns the host files the program opened. A call whose parameter block or buffer lies
// outside the memory returns -1 and the error number EFAULT, and moves nothing.
class Semihosting {
public:
    struct Result {
        uint32_t value = 0;   // goes to a0
        bool exit = false;    // the program ended
        int exitStatus = 0;   // its status when it did
        bool pending = false; // nothing done: a stop came while it waited for input; make it again
    };

    explicit Semihosting(SemihostSettings settings = {});
    ~Semihosting();
    Semihosting(const Semihosting&) = delete;
    Semihosting& operator=(const Semihosting&) = delete;

    // Serves one call: operation from a0, parameter (usually a block address) from a1.
    Result call(uint32_t operation, uint32_t parameter, SemihostMemory& memory);
    // Closes every host file the program left open.
    void closeAll();
    // As for a new program: no handles open, no error number kept.
    void reset();
    SemihostSettings& settings() { return settings_; }
    // A stop of the run is on its way: a console read gives way to it instead of waiting.
    bool stopComing() const;
    // Saves or restores the handle table, the error number and the command line
    // (ClusterCheckpoint.cpp). Console handles come back on this process's console; host files
    // cannot be carried over, so their handles come back closed: calls on them fail with EBADF
    // until the program closes them.
    void serialize(cp::SerializationInterface* s);
    // Closes the host files of this one and takes the other's handles, error number and command line.
    void takeOver(Semihosting& other);

private:
    // What a handle stands for: a host file, one of the ":tt" streams, or the read-only
    // ":semihosting-features" file.
    struct Handle {
        enum class Kind { File, Console, Features } kind = Kind::File;
        int fd = -1;           // File and Console
        uint32_t position = 0; // Features
    };

    Result open(uint32_t block, SemihostMemory& memory);
    Result close(uint32_t block, SemihostMemory& memory);
    Result write(uint32_t block, SemihostMemory& memory);
    Result read(uint32_t block, SemihostMemory& memory);
    Result seek(uint32_t block, SemihostMemory& memory);
    Result length(uint32_t block, SemihostMemory& memory);
    Result interactive(uint32_t block, SemihostMemory& memory);
    Result writeString(uint32_t address, SemihostMemory& memory);
    Result remove(uint32_t block, SemihostMemory& memory);
    Result commandLine(uint32_t block, SemihostMemory& memory);
    Result heapInfo(uint32_t block, SemihostMemory& memory);
    Result elapsed(uint32_t block, SemihostMemory& memory);
    // The simulated time in units of 1 / perSecond.
    uint64_t simulatedTime(double perSecond) const;
    Result fail(int error);
    // Nothing done: the call is made again after the stop that came.
    static Result pendingCall();
    kl::platform::InputWake& consoleWake() const;
    // writeAll to a console descriptor, unless the client's debugger takes it; shown to the client too.
    size_t consoleWrite(int fd, const uint8_t* data, size_t length);
    Handle* find(uint32_t handle);
    // What a wait for input on a console descriptor ended with.
    enum class ConsoleWait {
        Ready,   // a read will not block
        Stopped, // a stop came first: the call is made again after it
        Ended,   // the run is being ended: the read ends with what it has
    };
    ConsoleWait waitForConsole(int fd);

    SemihostSettings settings_;
    std::map<uint32_t, Handle> handles_;
    int lastErrno_ = 0;
};

} // namespace tavcores
