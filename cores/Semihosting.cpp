#include "cores/Semihosting.h"

#include "debug/Runnable.h"
#include "runtime/services/ConsoleInputWake.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavcores {

namespace {

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_READC = 0x07,
    SYS_ISERROR = 0x08,
    SYS_ISTTY = 0x09,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_REMOVE = 0x0E,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_HEAPINFO = 0x16,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
    SYS_ELAPSED = 0x30,
    SYS_TICKFREQ = 0x31,
};

constexpr uint32_t ApplicationExit = 0x20026; // ADP_Stopped_ApplicationExit
constexpr uint32_t Failure = uint32_t(-1);
constexpr uint32_t Chunk = 64 * 1024; // host buffer of one transfer step
constexpr uint32_t NameLimit = 4096;  // longest file name taken from the target
constexpr uint32_t TicksPerSecond = 1000000;
constexpr uint32_t MaxHandles = 0x10000; // the side-channel plug-in numbers its own from here

// "SHFB" then one byte: exit_extended served, ":tt" in append mode is stderr.
const uint8_t featureBytes[] = {'S', 'H', 'F', 'B', 0x03};

// Host modes of the twelve open modes r, rb, r+, r+b, w, wb, w+, w+b, a, ab, a+, a+b.
const int openFlags[12] = {
    O_RDONLY,
    O_RDONLY,
    O_RDWR,
    O_RDWR,
    O_WRONLY | O_CREAT | O_TRUNC,
    O_WRONLY | O_CREAT | O_TRUNC,
    O_RDWR | O_CREAT | O_TRUNC,
    O_RDWR | O_CREAT | O_TRUNC,
    O_WRONLY | O_CREAT | O_APPEND,
    O_WRONLY | O_CREAT | O_APPEND,
    O_RDWR | O_CREAT | O_APPEND,
    O_RDWR | O_CREAT | O_APPEND,
};

bool inSpace(uint32_t address, uint32_t length)
{
    return uint64_t(address) + length <= (uint64_t(1) << 32);
}

// `count` little-endian words of a parameter block.
bool readWords(SemihostMemory& memory, uint32_t address, uint32_t* words, uint32_t count)
{
    uint8_t bytes[16];
    if (count * 4 > sizeof bytes || !inSpace(address, count * 4) || !memory.read(address, bytes, count * 4)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
    }
    return true;
}

bool writeWords(SemihostMemory& memory, uint32_t address, const uint32_t* words, uint32_t count)
{
    uint8_t bytes[16];
    if (count * 4 > sizeof bytes || !inSpace(address, count * 4)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t b = 0; b < 4; ++b) {
            bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
        }
    }
    return memory.write(address, bytes, count * 4);
}

// Whether the whole of [address, address + length) can be read, without keeping the bytes.
bool readable(SemihostMemory& memory, uint32_t address, uint32_t length, std::vector<uint8_t>& scratch)
{
    if (!inSpace(address, length)) {
        return false;
    }
    for (uint32_t done = 0; done < length;) {
        uint32_t piece = std::min(length - done, Chunk);
        scratch.resize(piece);
        if (!memory.read(address + done, scratch.data(), piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

// A file name of `length` bytes followed by its terminator; 0 or an error number.
int readName(SemihostMemory& memory, uint32_t address, uint32_t length, std::string& name)
{
    if (length >= NameLimit) {
        return ENAMETOOLONG;
    }
    std::vector<uint8_t> bytes(length + 1);
    if (!inSpace(address, length + 1) || !memory.read(address, bytes.data(), length + 1)) {
        return EFAULT;
    }
    if (bytes[length] != 0 || std::memchr(bytes.data(), 0, length) != nullptr) {
        return EINVAL;
    }
    name.assign(reinterpret_cast<const char*>(bytes.data()), length);
    return 0;
}

// Writes all of `data` unless the host refuses; the count written.
size_t writeAll(int fd, const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t put = ::write(fd, data + done, length - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += size_t(put);
    }
    return done;
}

ssize_t readSome(int fd, uint8_t* data, size_t length)
{
    ssize_t got;
    do {
        got = ::read(fd, data, length);
    } while (got < 0 && errno == EINTR);
    return got;
}

} // namespace

Semihosting::Semihosting(SemihostSettings settings)
    : settings_(std::move(settings))
{
}

Semihosting::~Semihosting()
{
    closeAll();
}

void Semihosting::closeAll()
{
    for (auto& [number, handle] : handles_) {
        if (handle.kind == Handle::Kind::File) {
            ::close(handle.fd);
        }
    }
    handles_.clear();
}

void Semihosting::reset()
{
    closeAll();
    lastErrno_ = 0;
}

kl::platform::InputWake& Semihosting::consoleWake() const
{
    return settings_.consoleWake != nullptr ? *settings_.consoleWake : kl::consoleInputWake();
}

bool Semihosting::stopComing() const
{
    return consoleWake().raised();
}

Semihosting::ConsoleWait Semihosting::waitForConsole(int fd)
{
    kl::platform::InputWake& wake = consoleWake();
    kl::DebugCallRunner* peers = settings_.peers;
    kl::platform::InputWake::Outcome now = wake.check(fd);
    if (peers != nullptr && !now.ready && !now.woken) {
        // The simulation thread waits here: the debuggers' and clients' work queued to it is served
        // meanwhile, and a watch on the descriptor has the wait look again as soon as input comes.
        const auto over = [&] {
            const kl::platform::InputWake::Outcome outcome = wake.check(fd);
            return outcome.ready || outcome.woken;
        };
        bool served;
        {
            kl::platform::InputWatch watch(fd, wake, [peers] { peers->wakeWaiting(); });
            served = peers->serveWhileWaiting(over, std::chrono::steady_clock::time_point::max(), nullptr);
        }
        now = wake.check(fd);
        // Neither input nor a stop: the wait was ended with the run.
        if (served && !now.ready && !now.woken)
            return ConsoleWait::Ended;
    }
    if (!now.ready && !now.woken)
        now = wake.wait(fd);
    return now.ready ? ConsoleWait::Ready : ConsoleWait::Stopped;
}

size_t Semihosting::consoleWrite(int fd, const uint8_t* data, size_t length)
{
    SemihostClient* client = length > 0 ? settings_.client : nullptr;
    const uint32_t stream = fd == settings_.stderrFd && fd != settings_.stdoutFd ? 2 : 1;
    // Output a debugger takes counts as written whole, as it would on the host.
    const size_t done = client != nullptr && client->takesOutput(stream, data, length) ? length
                                                                                      : writeAll(fd, data, length);
    if (client != nullptr)
        client->output(stream, data, length);
    return done;
}

Semihosting::Result Semihosting::pendingCall()
{
    Result pending;
    pending.pending = true;
    return pending;
}

Semihosting::Result Semihosting::fail(int error)
{
    lastErrno_ = error;
    return {Failure, false, 0};
}

Semihosting::Handle* Semihosting::find(uint32_t handle)
{
    auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
}

Semihosting::Result Semihosting::call(uint32_t operation, uint32_t parameter, SemihostMemory& memory)
{
    uint32_t served = 0;
    if (settings_.client != nullptr && settings_.client->offer(operation, parameter, served))
        return {served, false, 0};
    switch (operation) {
    case SYS_OPEN: return open(parameter, memory);
    case SYS_CLOSE: return close(parameter, memory);
    case SYS_WRITEC: {
        uint8_t c = 0;
        if (!memory.read(parameter, &c, 1)) {
            return fail(EFAULT);
        }
        if (consoleWrite(settings_.stdoutFd, &c, 1) != 1) {
            return fail(errno);
        }
        return {};
    }
    case SYS_WRITE0: return writeString(parameter, memory);
    case SYS_WRITE: return write(parameter, memory);
    case SYS_READ: return read(parameter, memory);
    case SYS_READC: {
        uint8_t c = 0;
        std::vector<uint8_t> given;
        if (settings_.client != nullptr && settings_.client->input(1, true, given)) {
            if (!given.empty())
                return {given[0], false, 0};
            if (stopComing())
                return pendingCall();
            return {Failure, false, 0};
        }
        switch (waitForConsole(settings_.stdinFd)) {
        case ConsoleWait::Ready: break;
        case ConsoleWait::Stopped: return pendingCall();
        // Nothing came: as at the end of the input.
        case ConsoleWait::Ended: return {Failure, false, 0};
        }
        ssize_t got = readSome(settings_.stdinFd, &c, 1);
        if (got != 1) {
            return got == 0 ? Result{Failure, false, 0} : fail(errno);
        }
        return {c, false, 0};
    }
    case SYS_ISERROR: {
        uint32_t status = 0;
        if (!readWords(memory, parameter, &status, 1)) {
            return fail(EFAULT);
        }
        return {int32_t(status) < 0 ? 1u : 0u, false, 0};
    }
    case SYS_ISTTY: return interactive(parameter, memory);
    case SYS_SEEK: return seek(parameter, memory);
    case SYS_FLEN: return length(parameter, memory);
    case SYS_REMOVE: return remove(parameter, memory);
    case SYS_CLOCK: return {uint32_t(simulatedTime(100)), false, 0};
    case SYS_TIME: return {uint32_t(std::time(nullptr)), false, 0};
    case SYS_ERRNO: return {uint32_t(lastErrno_), false, 0};
    case SYS_GET_CMDLINE: return commandLine(parameter, memory);
    case SYS_HEAPINFO: return heapInfo(parameter, memory);
    case SYS_EXIT:
        // 32-bit form: the parameter is the reason itself.
        return {0, true, parameter == ApplicationExit ? 0 : 1};
    case SYS_EXIT_EXTENDED: {
        uint32_t block[2];
        if (!readWords(memory, parameter, block, 2)) {
            return fail(EFAULT);
        }
        return {0, true, block[0] == ApplicationExit ? int(int32_t(block[1])) : 1};
    }
    case SYS_ELAPSED: return elapsed(parameter, memory);
    case SYS_TICKFREQ: return {TicksPerSecond, false, 0};
    default: return fail(ENOSYS);
    }
}

Semihosting::Result Semihosting::open(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[3]; // name, mode, name length
    if (!readWords(memory, block, words, 3)) {
        return fail(EFAULT);
    }
    const uint32_t mode = words[1];
    if (mode >= 12) {
        return fail(EINVAL);
    }
    std::string name;
    if (int error = readName(memory, words[0], words[2], name)) {
        return fail(error);
    }
    // The lowest free number; handles from 0x10000 up belong to the side-channel plug-in.
    uint32_t number = 1;
    if (!handles_.empty() && handles_.rbegin()->first == handles_.size()) {
        number = uint32_t(handles_.size()) + 1; // no gap
    } else {
        for (const auto& entry : handles_) {
            if (entry.first != number) {
                break;
            }
            ++number;
        }
    }
    if (number >= MaxHandles) {
        return fail(EMFILE);
    }
    Handle handle;
    if (name == ":tt") {
        handle.kind = Handle::Kind::Console;
        handle.fd = mode < 4 ? settings_.stdinFd : mode < 8 ? settings_.stdoutFd : settings_.stderrFd;
    } else if (name == ":semihosting-features") {
        if (mode > 1) {
            return fail(EACCES);
        }
        handle.kind = Handle::Kind::Features;
    } else {
        int fd;
        do {
            fd = ::open(name.c_str(), openFlags[mode] | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return fail(errno);
        }
        handle.fd = fd;
    }
    handles_[number] = handle;
    return {number, false, 0};
}

Semihosting::Result Semihosting::close(uint32_t block, SemihostMemory& memory)
{
    uint32_t number = 0;
    if (!readWords(memory, block, &number, 1)) {
        return fail(EFAULT);
    }
    Handle* handle = find(number);
    if (handle == nullptr) {
        return fail(EBADF);
    }
    int result = 0;
    if (handle->kind == Handle::Kind::File) {
        result = ::close(handle->fd);
    }
    int error = errno;
    handles_.erase(number);
    return result == 0 ? Result{} : fail(error);
}

// Read and write report a failure as "nothing transferred" (the whole length) and keep the
// error number for SYS_ERRNO.
Semihosting::Result Semihosting::write(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[3]; // handle, buffer, length
    if (!readWords(memory, block, words, 3)) {
        return fail(EFAULT);
    }
    const uint32_t address = words[1], count = words[2];
    auto failed = [&](int error) {
        lastErrno_ = error;
        return Result{count, false, 0};
    };
    Handle* handle = find(words[0]);
    if (handle == nullptr || handle->kind == Handle::Kind::Features) {
        return failed(EBADF);
    }
    std::vector<uint8_t> buffer;
    if (!readable(memory, address, count, buffer)) {
        return failed(EFAULT);
    }
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = std::min(count - done, Chunk);
        buffer.resize(piece);
        if (!memory.read(address + done, buffer.data(), piece)) {
            lastErrno_ = EFAULT;
            break;
        }
        size_t put = handle->kind == Handle::Kind::Console ? consoleWrite(handle->fd, buffer.data(), piece)
                                                           : writeAll(handle->fd, buffer.data(), piece);
        done += uint32_t(put);
        if (put < piece) {
            lastErrno_ = errno;
            break;
        }
    }
    return {count - done, false, 0};
}

Semihosting::Result Semihosting::read(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[3]; // handle, buffer, length
    if (!readWords(memory, block, words, 3)) {
        return fail(EFAULT);
    }
    const uint32_t address = words[1], count = words[2];
    auto failed = [&](int error) {
        lastErrno_ = error;
        return Result{count, false, 0};
    };
    Handle* handle = find(words[0]);
    if (handle == nullptr) {
        return failed(EBADF);
    }
    std::vector<uint8_t> buffer;
    // The target's buffer must exist before anything is taken from the host.
    if (!readable(memory, address, count, buffer)) {
        return failed(EFAULT);
    }
    if (handle->kind == Handle::Kind::Features) {
        uint32_t size = uint32_t(sizeof featureBytes);
        uint32_t piece = handle->position >= size ? 0 : std::min(count, size - handle->position);
        if (piece > 0 && !memory.write(address, featureBytes + handle->position, piece)) {
            return failed(EFAULT);
        }
        handle->position += piece;
        return {count - piece, false, 0};
    }
    const bool console = handle->kind == Handle::Kind::Console;
    std::vector<uint8_t> given;
    if (console && handle->fd == settings_.stdinFd && settings_.client != nullptr &&
        settings_.client->input(count, false, given)) {
        // Nothing came before a stop: the call is made again after it.
        if (given.empty() && stopComing())
            return pendingCall();
        given.resize(std::min<size_t>(given.size(), count));
        if (!given.empty() && !memory.write(address, given.data(), uint32_t(given.size())))
            return failed(EFAULT);
        return {count - uint32_t(given.size()), false, 0};
    }
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = std::min(count - done, Chunk);
        // A stop ends the wait: with nothing read yet the call is made again after it. The end of the
        // run ends the read with what it has.
        const ConsoleWait waited = console ? waitForConsole(handle->fd) : ConsoleWait::Ready;
        if (waited == ConsoleWait::Ended)
            break;
        if (waited == ConsoleWait::Stopped) {
            if (done > 0)
                break;
            return pendingCall();
        }
        buffer.resize(piece);
        ssize_t got = readSome(handle->fd, buffer.data(), piece);
        if (got < 0) {
            if (done == 0) {
                return failed(errno);
            }
            lastErrno_ = errno;
            break;
        }
        if (got > 0 && !memory.write(address + done, buffer.data(), uint32_t(got))) {
            lastErrno_ = EFAULT;
            break;
        }
        done += uint32_t(got);
        // A console gives what it has; a file is read until the length or its end.
        if (got == 0 || (console && uint32_t(got) < piece)) {
            break;
        }
    }
    return {count - done, false, 0};
}

Semihosting::Result Semihosting::seek(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[2]; // handle, absolute position
    if (!readWords(memory, block, words, 2)) {
        return fail(EFAULT);
    }
    Handle* handle = find(words[0]);
    if (handle == nullptr) {
        return fail(EBADF);
    }
    if (handle->kind == Handle::Kind::Features) {
        handle->position = words[1];
        return {};
    }
    if (handle->kind == Handle::Kind::Console || ::lseek(handle->fd, off_t(words[1]), SEEK_SET) < 0) {
        return fail(handle->kind == Handle::Kind::Console ? ESPIPE : errno);
    }
    return {};
}

Semihosting::Result Semihosting::length(uint32_t block, SemihostMemory& memory)
{
    uint32_t number = 0;
    if (!readWords(memory, block, &number, 1)) {
        return fail(EFAULT);
    }
    Handle* handle = find(number);
    if (handle == nullptr) {
        return fail(EBADF);
    }
    switch (handle->kind) {
    case Handle::Kind::Features: return {uint32_t(sizeof featureBytes), false, 0};
    case Handle::Kind::Console: return fail(ESPIPE); // a terminal has no length
    case Handle::Kind::File: break;
    }
    struct stat status {};
    if (::fstat(handle->fd, &status) != 0) {
        return fail(errno);
    }
    if (status.st_size > INT32_MAX) {
        return fail(EOVERFLOW);
    }
    return {uint32_t(status.st_size), false, 0};
}

Semihosting::Result Semihosting::interactive(uint32_t block, SemihostMemory& memory)
{
    uint32_t number = 0;
    if (!readWords(memory, block, &number, 1)) {
        return fail(EFAULT);
    }
    Handle* handle = find(number);
    if (handle == nullptr) {
        return fail(EBADF);
    }
    switch (handle->kind) {
    case Handle::Kind::Console: return {1, false, 0};
    case Handle::Kind::Features: return {0, false, 0};
    case Handle::Kind::File: break;
    }
    return {::isatty(handle->fd) ? 1u : 0u, false, 0};
}

Semihosting::Result Semihosting::writeString(uint32_t address, SemihostMemory& memory)
{
    // Byte by byte up to the terminator: nothing past it is touched.
    std::vector<uint8_t> text;
    for (uint32_t at = address;; ++at) {
        uint8_t c = 0;
        if (at < address || !memory.read(at, &c, 1)) {
            consoleWrite(settings_.stdoutFd, text.data(), text.size());
            return fail(EFAULT);
        }
        if (c == 0) {
            break;
        }
        text.push_back(c);
        if (text.size() == Chunk) {
            consoleWrite(settings_.stdoutFd, text.data(), text.size());
            text.clear();
        }
    }
    if (consoleWrite(settings_.stdoutFd, text.data(), text.size()) != text.size()) {
        return fail(errno);
    }
    return {};
}

Semihosting::Result Semihosting::remove(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[2]; // name, name length
    if (!readWords(memory, block, words, 2)) {
        return fail(EFAULT);
    }
    std::string name;
    if (int error = readName(memory, words[0], words[1], name)) {
        return fail(error);
    }
    if (::unlink(name.c_str()) != 0) {
        return fail(errno);
    }
    return {};
}

Semihosting::Result Semihosting::commandLine(uint32_t block, SemihostMemory& memory)
{
    uint32_t words[2]; // buffer, its length (set to the text's length on return)
    if (!readWords(memory, block, words, 2)) {
        return fail(EFAULT);
    }
    const std::string& text = settings_.commandLine;
    if (uint64_t(text.size()) + 1 > words[1]) {
        return fail(EINVAL);
    }
    if (!inSpace(words[0], uint32_t(text.size() + 1)) ||
        !memory.write(words[0], reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size() + 1))) {
        return fail(EFAULT);
    }
    words[1] = uint32_t(text.size());
    if (!writeWords(memory, block + 4, &words[1], 1)) {
        return fail(EFAULT);
    }
    return {};
}

Semihosting::Result Semihosting::heapInfo(uint32_t block, SemihostMemory& memory)
{
    // The four words go to the block the parameter points at, as the C library expects.
    const uint32_t words[4] = {settings_.heapBase, settings_.heapLimit, settings_.stackBase, settings_.stackLimit};
    if (!writeWords(memory, block, words, 4)) {
        return fail(EFAULT);
    }
    return {};
}

Semihosting::Result Semihosting::elapsed(uint32_t block, SemihostMemory& memory)
{
    const uint64_t ticks = simulatedTime(TicksPerSecond);
    const uint32_t words[2] = {uint32_t(ticks), uint32_t(ticks >> 32)};
    if (!writeWords(memory, block, words, 2)) {
        return fail(EFAULT);
    }
    return {};
}

uint64_t Semihosting::simulatedTime(double perSecond) const
{
    const SimulatedTime now = settings_.simulatedTime ? settings_.simulatedTime() : SimulatedTime{};
    if (!(now.tickPeriodSeconds > 0))
        return 0;
    // Whole ticks per unit divide exactly (10 ns ticks, centiseconds or microseconds).
    const double ticksPerUnit = 1.0 / (now.tickPeriodSeconds * perSecond);
    const double whole = std::round(ticksPerUnit);
    if (whole >= 1 && std::fabs(ticksPerUnit - whole) <= 1e-9 * whole)
        return now.ticks / uint64_t(whole);
    const double units = double(now.ticks) / ticksPerUnit;
    return units >= 1.8e19 ? UINT64_MAX : uint64_t(units);
}

} // namespace tavcores
