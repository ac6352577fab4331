#pragma once

// Runs of tolvex_system in child processes for the instruction-rate benchmarks: a child with its
// output collected and a time-out, the board's figures from its --stat block, the fastest of
// several runs, and the table rows.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChildTimeoutSeconds = 600;

const char* const kTerminals[] = {"css.terminal_0", "css.terminal_1", "soc.terminal_2",
                                  "soc.terminal_3", "soc.terminal_4", "soc.terminal_5"};

bool exists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int status = -1; // exit status, or -1 when killed by a signal
    double seconds = 0;
    std::string output; // standard output and error together
};

// Runs `command` with standard input from /dev/null, collecting its output; killed after the timeout.
ChildResult runChild(const std::vector<std::string>& command)
{
    ChildResult result;
    int fds[2];
    if (::pipe(fds) != 0)
        return result;
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return result;
    }
    result.started = true;
    const auto deadline = start + std::chrono::seconds(kChildTimeoutSeconds);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd entry{fds[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Where the initial value of the variable `name` of an ELF32 little-endian executable is loaded: its
// symbol's address moved into the physical addresses of the loadable segment holding it (start-up
// code copies initialised data from there into place).
bool initialValueAddress(const std::string& path, const std::string& name, uint32_t& address)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) -> uint32_t { return at + 2 <= file.size() ? file[at] | file[at + 1] << 8 : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return at + 4 <= file.size() ? u16(at) | u16(at + 2) << 16 : 0; };
    if (file.size() < 52 || std::memcmp(file.data(),
                                        "\x7f"
                                        "ELF\x01\x01",
                                        6) != 0)
        return false;
    const uint32_t sections = u32(32);
    const uint32_t entrySize = u16(46);
    const uint32_t count = u16(48);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t header = size_t(sections) + size_t(i) * entrySize;
        if (u32(header + 4) != 2) // SHT_SYMTAB
            continue;
        const uint32_t offset = u32(header + 16);
        const uint32_t size = u32(header + 20);
        const uint32_t link = u32(header + 24);
        const size_t stringHeader = size_t(sections) + size_t(link) * entrySize;
        const uint32_t strings = u32(stringHeader + 16);
        const uint32_t stringsSize = u32(stringHeader + 20);
        for (uint64_t at = offset; at + 16 <= uint64_t(offset) + size && at + 16 <= file.size(); at += 16) {
            const uint32_t nameOffset = u32(size_t(at));
            if (nameOffset >= stringsSize || uint64_t(strings) + nameOffset >= file.size())
                continue;
            const char* text = reinterpret_cast<const char*>(file.data() + strings + nameOffset);
            const size_t room = std::min<size_t>(stringsSize - nameOffset, file.size() - strings - nameOffset);
            if (::strnlen(text, room) != name.size() || name.compare(0, name.size(), text, name.size()) != 0)
                continue;
            const uint32_t value = u32(size_t(at) + 4);
            const uint32_t segments = u32(28);
            const uint32_t segmentSize = u16(42);
            for (uint32_t j = 0; j < u16(44); ++j) {
                const size_t segment = size_t(segments) + size_t(j) * segmentSize;
                const uint32_t virtualAddress = u32(segment + 8);
                if (u32(segment) == 1 && value >= virtualAddress && value - virtualAddress + 4 <= u32(segment + 16)) {
                    address = u32(segment + 12) + (value - virtualAddress);
                    return true;
                }
            }
            return false;
        }
    }
    return false;
}

// Reads the instruction-rate benchmarks' options: "--iterations N" (the board's tight loop) and
// "--repeat N" (runs per figure, the fastest counts). False, after the usage text, on anything else.
[[maybe_unused]] bool readLoopOptions(int argc, char** argv, uint64_t& iterations, int& repeat)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        char* end = nullptr;
        const unsigned long long value = i + 1 < argc ? std::strtoull(argv[i + 1], &end, 10) : 0;
        const bool number = i + 1 < argc && end != argv[i + 1] && *end == '\0' && value != 0;
        ++i;
        if (number && option == "--iterations" && value <= 0xFFFFFFFFull) {
            iterations = value;
        } else if (number && option == "--repeat" && value <= 100) {
            repeat = static_cast<int>(value);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--iterations N] [--repeat N]\n"
                         "  --iterations N  iterations of the board's tight loop (default 100000000)\n"
                         "  --repeat N      runs per figure, the fastest counts (default 3)\n",
                         argv[0]);
            return false;
        }
    }
    return true;
}

struct BoardRun {
    bool ok = false;
    std::string error;
    uint64_t instructions = 0; // all cores
    double runSeconds = 0;     // the run phase, from --stat
    double simulatedSeconds = 0;
    double processSeconds = 0; // the whole process
    double mips() const { return runSeconds > 0 ? double(instructions) / runSeconds / 1e6 : 0; }
};

BoardRun runBoard(const std::string& system, const std::string& elf, const std::vector<std::string>& extra)
{
    // The window stays off: it would poll and draw beside the measured loop.
    std::vector<std::string> command{system, "-a", elf,
                                     "--stat",        "-C", "IoT_Halvane_48.disable_visualisation=1"};
    for (const char* terminal : kTerminals)
        command.insert(command.end(), {"-C", std::string(terminal) + ".start_telnet=0"});
    command.insert(command.end(), extra.begin(), extra.end());
    const ChildResult child = runChild(command);
    BoardRun run;
    run.processSeconds = child.seconds;
    if (!child.started) {
        run.error = "could not start " + system;
        return run;
    }
    if (child.timedOut || child.status != 0) {
        run.error = child.timedOut ? "timed out" : "exit status " + std::to_string(child.status);
        run.error += "; output:\n" + child.output;
        return run;
    }
    std::smatch match;
    static const std::regex wall(R"(Wall time\s*:\s*([0-9.]+)s)");
    if (!std::regex_search(child.output, match, wall)) {
        run.error = "no wall time in the statistics; output:\n" + child.output;
        return run;
    }
    run.runSeconds = std::stod(match[1]);
    static const std::regex simulated(R"(Simulated time\s*:\s*([0-9.]+)s)");
    if (std::regex_search(child.output, match, simulated))
        run.simulatedSeconds = std::stod(match[1]);
    static const std::regex core(R"(:\s*[0-9.]+ [MK]IPS \(\s*([0-9]+) Inst\))");
    for (auto it = std::sregex_iterator(child.output.begin(), child.output.end(), core); it != std::sregex_iterator();
         ++it)
        run.instructions += std::stoull((*it)[1]);
    if (run.instructions == 0) {
        run.error = "no instruction count in the statistics; output:\n" + child.output;
        return run;
    }
    run.ok = true;
    return run;
}

// Keeps the fastest of several runs; the first failure wins.
void keepBest(BoardRun& best, const BoardRun& run)
{
    if (!best.error.empty())
        return;
    if (!run.ok) {
        best = run;
        return;
    }
    if (!best.ok || run.mips() > best.mips())
        best = run;
}

void printRow(const char* name, uint64_t instructions, double seconds, const std::string& note)
{
    const double mips = seconds > 0 ? double(instructions) / seconds / 1e6 : 0;
    std::printf("%-34s %14llu %10.4f %10.1f  %s\n", name, static_cast<unsigned long long>(instructions), seconds, mips,
                note.c_str());
}

void printSkipped(const char* name, const std::string& why)
{
    std::printf("%-34s skipped: %s\n", name, why.c_str());
}

} // namespace
