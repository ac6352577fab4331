// Instruction rates of the processor cluster on the whole board: a tight loop and the CRC program run
// by tolvex_system in child processes, next to the same loop under qemu-riscv32 (user mode) for
// reference, and the engine's per-quantum overhead: the loop also runs at a quantum a hundred times
// smaller and one a hundred times larger than the default; their difference gives the cost of one
// quantum, and so its share of the run time at the default quantum.
//
// The board's figures come from tolvex_system's --stat block: instructions per core and the wall
// time of the run phase (after the program is loaded), so start-up and shutdown do not count.
// QEMU has no such figure: its run is timed from outside, less the time of a one-iteration run.
// Every figure is the best of several runs (the machine may be shared); the quanta take turns.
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

constexpr double kTargetMips = 100;
constexpr double kTargetOverheadPercent = 5;
constexpr uint64_t kDefaultQuantum = 10000; // tolvex_system's default, in ticks
constexpr double kTickSeconds = 10e-9;      // of tolvex_system's -Q
// The loop also runs at these quanta: the difference to the large one is the quanta's cost, and the
// small one's many quanta make that cost stand out of the noise.
constexpr uint64_t kSmallQuantum = kDefaultQuantum / 100;
constexpr uint64_t kLargeQuantum = kDefaultQuantum * 100;
constexpr uint64_t kQemuIterations = QEMU_LOOP_ITERATIONS; // built into the Linux loop
constexpr int kChildTimeoutSeconds = 600;

const char* const kTerminals[] = {"css.terminal_0", "css.terminal_1", "soc.terminal_2",
                                  "soc.terminal_3", "soc.terminal_4", "soc.terminal_5"};

struct Settings {
    std::string system = TOLVEX_SYSTEM;
    std::string guestDir = GUEST_DIR;
    std::string qemu = QEMU_RISCV32;
    std::string qemuLongLoop = QEMU_LONG_LOOP;
    std::string qemuShortLoop = QEMU_SHORT_LOOP;
    uint64_t iterations = 100000000;
    int repeat = 3;
};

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

struct BoardRun {
    bool ok = false;
    std::string error;
    uint64_t instructions = 0; // all cores
    double runSeconds = 0;     // the run phase, from --stat
    double simulatedSeconds = 0;
    double processSeconds = 0; // the whole process
    double mips() const { return runSeconds > 0 ? double(instructions) / runSeconds / 1e6 : 0; }
};

BoardRun runBoard(const Settings& settings, const std::string& elf, const std::vector<std::string>& extra)
{
    // The window stays off: it would poll and draw beside the measured loop.
    std::vector<std::string> command{settings.system, "-a", elf,
                                     "--stat",        "-C", "IoT_Halvane_48.disable_visualisation=1"};
    for (const char* terminal : kTerminals)
        command.insert(command.end(), {"-C", std::string(terminal) + ".start_telnet=0"});
    command.insert(command.end(), extra.begin(), extra.end());
    const ChildResult child = runChild(command);
    BoardRun run;
    run.processSeconds = child.seconds;
    if (!child.started) {
        run.error = "could not start " + settings.system;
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

int usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s [--iterations N] [--repeat N]\n"
                 "  --iterations N  iterations of the board's tight loop (default 100000000)\n"
                 "  --repeat N      runs per figure, the fastest counts (default 3)\n",
                 self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return usage(argv[0]);
        char* end = nullptr;
        const unsigned long long value = std::strtoull(argv[++i], &end, 10);
        if (end == argv[i] || *end != '\0' || value == 0)
            return usage(argv[0]);
        if (option == "--iterations" && value <= 0xFFFFFFFFull)
            settings.iterations = value;
        else if (option == "--repeat" && value <= 100)
            settings.repeat = static_cast<int>(value);
        else
            return usage(argv[0]);
    }

    const std::string spin = settings.guestDir + "/spin.elf";
    const std::string crc = settings.guestDir + "/crc.elf";
    const bool haveSystem = exists(settings.system);

    std::printf("Instruction rates, best of %d runs each; the loop runs %llu iterations (2 instructions each)\n\n",
                settings.repeat, static_cast<unsigned long long>(settings.iterations));
    std::printf("%-34s %14s %10s %10s\n", "case", "instructions", "seconds", "MIPS");

    int failures = 0;
    // The loop at the default, the small and the large quantum.
    BoardRun loops[3];
    const uint64_t quanta[3] = {kDefaultQuantum, kSmallQuantum, kLargeQuantum};
    const char* const loopNames[3] = {"loop on the board", "loop on the board, quantum / 100",
                                      "loop on the board, quantum x 100"};
    BoardRun& loop = loops[0];
    char work[] = "/tmp/standin_mips_XXXXXX";
    const bool haveWork = ::mkdtemp(work) != nullptr;
    const std::string countFile = std::string(work) + "/iterations.bin";

    // (1) and (4): the tight loop at the three quanta, in turn.
    uint32_t countAddress = 0;
    if (!haveSystem) {
        printSkipped("loop on the board", "no tolvex_system at " + settings.system);
    } else if (!exists(spin)) {
        printSkipped("loop on the board", "no " + spin + " (build the guest_programs target)");
    } else if (!haveWork || !initialValueAddress(spin, "spin_iterations", countAddress)) {
        printSkipped("loop on the board", "no initialised spin_iterations in " + spin);
    } else {
        const uint32_t count = static_cast<uint32_t>(settings.iterations);
        const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
        std::ofstream(countFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 4);
        char data[64];
        std::snprintf(data, sizeof data, "@0x%08x", countAddress);
        const std::vector<std::string> setCount{"--data", countFile + data};
        for (int i = 0; i < settings.repeat; ++i) {
            for (int q = 0; q < 3; ++q) {
                std::vector<std::string> options = setCount;
                if (quanta[q] != kDefaultQuantum)
                    options.insert(options.end(), {"-Q", std::to_string(quanta[q])});
                keepBest(loops[q], runBoard(settings, spin, options));
            }
        }
        for (int q = 0; q < 3; ++q) {
            BoardRun* run = &loops[q];
            const char* name = loopNames[q];
            if (!run->ok) {
                printSkipped(name, "failed: " + run->error);
                ++failures;
            } else if (run->instructions < 2 * settings.iterations) {
                printSkipped(name, "only " + std::to_string(run->instructions) + " instructions ran");
                run->ok = false;
                ++failures;
            } else {
                char note[96];
                std::snprintf(note, sizeof note, "(process %.3f s)", run->processSeconds);
                printRow(name, run->instructions, run->runSeconds, note);
            }
        }
    }

    // (2) The CRC program.
    if (!haveSystem) {
        printSkipped("CRC program on the board", "no tolvex_system");
    } else if (!exists(crc)) {
        printSkipped("CRC program on the board", "no " + crc);
    } else {
        BoardRun best;
        for (int i = 0; i < settings.repeat; ++i)
            keepBest(best, runBoard(settings, crc, {}));
        if (best.ok) {
            char note[96];
            std::snprintf(note, sizeof note, "(process %.3f s)", best.processSeconds);
            printRow("CRC program on the board", best.instructions, best.runSeconds, note);
        } else {
            printSkipped("CRC program on the board", "failed: " + best.error);
            ++failures;
        }
    }

    // (3) The same loop under qemu-riscv32, less its start-up (a one-iteration run).
    if (!exists(settings.qemu)) {
        printSkipped("loop under qemu-riscv32", "no qemu-riscv32");
    } else if (!exists(settings.qemuLongLoop) || !exists(settings.qemuShortLoop)) {
        printSkipped("loop under qemu-riscv32", "no " + settings.qemuLongLoop + " or " + settings.qemuShortLoop);
    } else {
        double longest = 0;
        double shortest = 0;
        bool ok = true;
        for (int i = 0; i < settings.repeat && ok; ++i) {
            const ChildResult full = runChild({settings.qemu, settings.qemuLongLoop});
            const ChildResult start = runChild({settings.qemu, settings.qemuShortLoop});
            ok = full.started && start.started && full.status == 0 && start.status == 0;
            if (ok) {
                longest = i == 0 ? full.seconds : std::min(longest, full.seconds);
                shortest = i == 0 ? start.seconds : std::min(shortest, start.seconds);
            }
        }
        if (ok && longest > shortest) {
            char note[96];
            std::snprintf(note, sizeof note, "(process %.3f s, start-up %.3f s)", longest, shortest);
            // The short run does one iteration and the same few instructions around the loop.
            printRow("loop under qemu-riscv32", 2 * (kQemuIterations - 1), longest - shortest, note);
        } else {
            printSkipped("loop under qemu-riscv32", "qemu-riscv32 failed");
            ++failures;
        }
    }

    std::printf("\n");
    if (loops[0].ok && loops[1].ok && loops[2].ok && loop.simulatedSeconds > 0) {
        // The loop never sleeps: one instruction per core clock cycle gives the clock rate.
        const double clockHz = double(loop.instructions) / loop.simulatedSeconds;
        auto quantaOf = [&](int q) {
            return double(loops[q].instructions) / (double(quanta[q]) * kTickSeconds * clockHz);
        };
        const double large = loops[2].runSeconds;
        // Seconds per quantum, from the small quantum against the large one.
        const double perQuantum = (loops[1].runSeconds - large) / (quantaOf(1) - quantaOf(2));
        const double estimate = perQuantum * quantaOf(0) / loop.runSeconds * 100;
        const double direct = (loop.runSeconds - large) / loop.runSeconds * 100;
        std::printf("per-quantum overhead at the default quantum (%llu ticks, %.0f instructions): %.2f %% of the run "
                    "time\n",
                    static_cast<unsigned long long>(kDefaultQuantum), double(kDefaultQuantum) * kTickSeconds * clockHz,
                    estimate);
        std::printf(
            "  %.0f ns per quantum (quantum / 100 against x 100); the default against x 100 directly: %.2f %%\n",
            perQuantum * 1e9, direct);
        std::printf("target: loop >= %.0f MIPS: %s; overhead < %.0f %%: %s\n", kTargetMips,
                    loop.mips() >= kTargetMips ? "met" : "NOT met", kTargetOverheadPercent,
                    estimate < kTargetOverheadPercent ? "met" : "NOT met");
    }
    if (haveWork) {
        std::remove(countFile.c_str());
        ::rmdir(work);
    }
    return failures == 0 ? 0 : 1;
}
