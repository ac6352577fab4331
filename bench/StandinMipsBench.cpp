// Instruction rates of the processor cluster on the whole board: a tight loop and the CRC program run
// by tolvex_system in child processes, next to the same loop under qemu-riscv32 (user mode) for
// reference, and the engine's per-quantum overhead: the loop also runs at a quantum a hundred times
// smaller and one a hundred times larger than the default; their difference gives the cost of one
// quantum, and so its share of the run time at the default quantum. The loop also runs with UART0
// enabled and no baud divisor programmed, which arms no character timer: the same rate as the loop.
//
// The board's figures come from tolvex_system's --stat block: instructions per core and the wall
// time of the run phase (after the program is loaded), so start-up and shutdown do not count.
// QEMU has no such figure: its run is timed from outside, less the time of a one-iteration run.
// Every figure is the best of several runs (the machine may be shared); the quanta take turns.
#include "bench/StandinHarness.h"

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

struct Settings {
    std::string system = TOLVEX_SYSTEM;
    std::string guestDir = GUEST_DIR;
    std::string qemu = QEMU_RISCV32;
    std::string qemuLongLoop = QEMU_LONG_LOOP;
    std::string qemuShortLoop = QEMU_SHORT_LOOP;
    uint64_t iterations = 100000000;
    int repeat = 3;
};

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!readLoopOptions(argc, argv, settings.iterations, settings.repeat))
        return 2;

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
                keepBest(loops[q], runBoard(settings.system, spin, options));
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

    // (5) The loop with UART0 enabled and no baud divisor: without a baud clock no character timer
    // runs, so the rate is the plain loop's.
    const std::string spinUart = settings.guestDir + "/spin_uart.elf";
    BoardRun uartLoop;
    uint32_t uartCountAddress = 0;
    if (!loops[0].ok) {
        printSkipped("loop, UART0 enabled, divisor 0", "no loop on the board to compare with");
    } else if (!exists(spinUart) || !initialValueAddress(spinUart, "spin_iterations", uartCountAddress)) {
        printSkipped("loop, UART0 enabled, divisor 0", "no initialised spin_iterations in " + spinUart);
    } else {
        char data[64];
        std::snprintf(data, sizeof data, "@0x%08x", uartCountAddress);
        for (int i = 0; i < settings.repeat; ++i)
            keepBest(uartLoop, runBoard(settings.system, spinUart, {"--data", countFile + data}));
        if (uartLoop.ok) {
            char note[96];
            std::snprintf(note, sizeof note, "(%.1f %% of the loop's MIPS)", uartLoop.mips() / loop.mips() * 100);
            printRow("loop, UART0 enabled, divisor 0", uartLoop.instructions, uartLoop.runSeconds, note);
        } else {
            printSkipped("loop, UART0 enabled, divisor 0", "failed: " + uartLoop.error);
            ++failures;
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
            keepBest(best, runBoard(settings.system, crc, {}));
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
