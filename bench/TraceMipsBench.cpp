// What the cores' instruction hook costs: the tight loop on the board (a) with no plug-in, (b) with
// the INSTCOUNT plug-in subscribed to cpu0's "INST" events (every instruction delivered as a record
// to its callback), and (c) on a copy of tolvex_system beside a tavcores.so built without the hook.
// For reference, the same loop under qemu-riscv32 (user mode) plain and with every executed block
// logged (-d exec,nochain -D /dev/null).
//
// Targets: (b) at most 6 times slower than (a); (a) at most 5 % slower than (c). Every figure is the
// best of several runs, the cases taking turns (the machine may be shared).
#include "bench/StandinHarness.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kTargetSubscribedRatio = 6;
constexpr double kTargetHookRatio = 1.05;
constexpr uint64_t kQemuIterations = QEMU_LOOP_ITERATIONS;
constexpr uint64_t kQemuTracedIterations = QEMU_TRACED_ITERATIONS;

struct Settings {
    std::string system = TOLVEX_SYSTEM;
    std::string withoutHooks = WITHOUT_HOOKS_SYSTEM;
    std::string plugin = INSTCOUNT_PLUGIN;
    std::string guestDir = GUEST_DIR;
    std::string qemu = QEMU_RISCV32;
    std::string qemuLongLoop = QEMU_LONG_LOOP;
    std::string qemuShortLoop = QEMU_SHORT_LOOP;
    std::string qemuTracedLoop = QEMU_TRACED_LOOP;
    uint64_t iterations = 100000000;
    int repeat = 3;
};

// The instruction count the plug-in wrote ("instructions": N), or 0.
uint64_t countedInstructions(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch match;
    static const std::regex count(R"("instructions": ([0-9]+))");
    return std::regex_search(text, match, count) ? std::stoull(match[1]) : 0;
}

// Seconds of a qemu-riscv32 run of `loop` less those of the one-iteration run; 0 on failure.
double qemuLoopSeconds(const Settings& settings, const std::string& loop, const std::vector<std::string>& options)
{
    double longest = 0;
    double shortest = 0;
    for (int i = 0; i < settings.repeat; ++i) {
        std::vector<std::string> full{settings.qemu};
        full.insert(full.end(), options.begin(), options.end());
        std::vector<std::string> start = full;
        full.push_back(loop);
        start.push_back(settings.qemuShortLoop);
        const ChildResult f = runChild(full);
        const ChildResult s = runChild(start);
        if (!f.started || !s.started || f.status != 0 || s.status != 0)
            return 0;
        longest = i == 0 ? f.seconds : std::min(longest, f.seconds);
        shortest = i == 0 ? s.seconds : std::min(shortest, s.seconds);
    }
    return longest > shortest ? longest - shortest : 0;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    if (!readLoopOptions(argc, argv, settings.iterations, settings.repeat))
        return 2;

    const std::string spin = settings.guestDir + "/spin.elf";
    std::printf("The cores' instruction hook, best of %d runs each; the loop runs %llu iterations (2 instructions "
                "each)\n\n",
                settings.repeat, static_cast<unsigned long long>(settings.iterations));
    std::printf("%-34s %14s %10s %10s\n", "case", "instructions", "seconds", "MIPS");

    char work[] = "/tmp/trace_mips_XXXXXX";
    uint32_t countAddress = 0;
    const char* missing = !exists(settings.system)         ? "no tolvex_system"
                          : !exists(settings.withoutHooks) ? "no tolvex_system beside the library without the hook"
                          : !exists(settings.plugin)       ? "no INSTCOUNT plug-in"
                          : !exists(spin)                  ? "no spin.elf (build the guest_programs target)"
                          : !initialValueAddress(spin, "spin_iterations", countAddress) ? "no spin_iterations in spin.elf"
                          : ::mkdtemp(work) == nullptr                                   ? "no work folder"
                                                                                         : nullptr;
    int failures = 0;
    if (missing != nullptr) {
        printSkipped("loop on the board", missing);
        return 1;
    }
    const std::string countFile = std::string(work) + "/iterations.bin";
    const std::string figures = std::string(work) + "/counts.json";
    const uint32_t count = static_cast<uint32_t>(settings.iterations);
    const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    std::ofstream(countFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), 4);
    char data[64];
    std::snprintf(data, sizeof data, "@0x%08x", countAddress);
    const std::vector<std::string> setCount{"--data", countFile + data};
    std::vector<std::string> subscribed = setCount;
    subscribed.insert(subscribed.end(), {"--plugin", "|out=" + figures + "|" + settings.plugin});

    enum { kPlain, kSubscribed, kWithoutHooks, kCases };
    const char* const names[kCases] = {"(a) loop, no plug-in", "(b) loop, INSTCOUNT subscribed",
                                       "(c) loop, library without the hook"};
    BoardRun runs[kCases];
    uint64_t counted = 0;
    for (int i = 0; i < settings.repeat; ++i) {
        keepBest(runs[kPlain], runBoard(settings.system, spin, setCount));
        keepBest(runs[kSubscribed], runBoard(settings.system, spin, subscribed));
        counted = std::max(counted, countedInstructions(figures));
        keepBest(runs[kWithoutHooks], runBoard(settings.withoutHooks, spin, setCount));
    }
    for (int c = 0; c < kCases; ++c) {
        BoardRun& run = runs[c];
        if (!run.ok) {
            printSkipped(names[c], "failed: " + run.error);
            ++failures;
        } else if (run.instructions < 2 * settings.iterations) {
            printSkipped(names[c], "only " + std::to_string(run.instructions) + " instructions ran");
            run.ok = false;
            ++failures;
        } else {
            char note[96];
            std::snprintf(note, sizeof note, "(process %.3f s)", run.processSeconds);
            printRow(names[c], run.instructions, run.runSeconds, note);
        }
    }
    if (runs[kSubscribed].ok && counted < 2 * settings.iterations) {
        std::printf("(b) the plug-in counted only %llu instructions: it was not subscribed\n",
                    static_cast<unsigned long long>(counted));
        ++failures;
    }

    double qemuPlain = 0;
    double qemuTraced = 0;
    const uint64_t qemuInstructions = 2 * (kQemuIterations - 1);
    const uint64_t qemuTracedInstructions = 2 * (kQemuTracedIterations - 1);
    if (!exists(settings.qemu) || !exists(settings.qemuLongLoop) || !exists(settings.qemuShortLoop) ||
        !exists(settings.qemuTracedLoop)) {
        printSkipped("loop under qemu-riscv32", "no qemu-riscv32 or its loops");
    } else {
        qemuPlain = qemuLoopSeconds(settings, settings.qemuLongLoop, {});
        qemuTraced = qemuLoopSeconds(settings, settings.qemuTracedLoop, {"-d", "exec,nochain", "-D", "/dev/null"});
        if (qemuPlain > 0)
            printRow("loop under qemu-riscv32", qemuInstructions, qemuPlain, "");
        if (qemuTraced > 0)
            printRow("  with -d exec,nochain", qemuTracedInstructions, qemuTraced, "");
        if (qemuPlain <= 0 || qemuTraced <= 0) {
            printSkipped("loop under qemu-riscv32", "qemu-riscv32 failed");
            ++failures;
        }
    }

    std::printf("\n");
    if (runs[kPlain].ok && runs[kSubscribed].ok) {
        const double ratio = runs[kPlain].mips() / runs[kSubscribed].mips();
        std::printf("(b)/(a): %.2fx the time per instruction with every instruction delivered; target <= %.0fx: %s\n",
                    ratio, kTargetSubscribedRatio, ratio <= kTargetSubscribedRatio ? "met" : "NOT met");
    }
    if (runs[kPlain].ok && runs[kWithoutHooks].ok) {
        const double ratio = runs[kWithoutHooks].mips() / runs[kPlain].mips();
        std::printf("(a)/(c): %.3fx the time per instruction with the hook unused; target <= %.2fx: %s\n", ratio,
                    kTargetHookRatio, ratio <= kTargetHookRatio ? "met" : "NOT met");
    }
    if (qemuPlain > 0 && qemuTraced > 0)
        std::printf("qemu-riscv32 for reference: %.2fx the time per instruction with every executed block logged\n",
                    (qemuTraced / double(qemuTracedInstructions)) / (qemuPlain / double(qemuInstructions)));
    std::remove(countFile.c_str());
    std::remove(figures.c_str());
    ::rmdir(work);
    return failures == 0 ? 0 : 1;
}
