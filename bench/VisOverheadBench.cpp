// What the board's window costs the simulation: the instruction rate of the tight loop (spin.elf)
// run by tolvex_system with its window open on an Xvfb display this program starts, next to the same
// loop with the window disabled by its parameter. The two take turns, round by round, and the fastest
// run of each counts (the machine may be shared); the rate is the instructions of the --stat block
// over its wall time of the run phase, so start-up (the window's opening included) does not count.
#include "tests/vis/XvfbServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTargetRatio = 0.95;
constexpr int kRounds = 5;
const char* const kTerminals[] = {"css.terminal_0", "css.terminal_1", "soc.terminal_2",
                                  "soc.terminal_3", "soc.terminal_4", "soc.terminal_5"};

std::string g_display;
std::string g_error;
// Fastest instructions per second of each kind, and every round's rates of both kinds.
std::map<std::string, double> g_best;
std::map<int, std::map<bool, double>> g_rounds;

struct LoopRun {
    uint64_t instructions = 0;
    double seconds = 0;
    std::string output;
};

// One run of the loop, its output in a temporary file; false with g_error set on failure.
bool runLoop(bool window, LoopRun& run)
{
    std::vector<std::string> command{TOLVEX_SYSTEM, "-a", SPIN_ELF, "--stat"};
    if (!window)
        command.insert(command.end(), {"-C", "IoT_Halvane_48.disable_visualisation=1"});
    for (const char* terminal : kTerminals)
        command.insert(command.end(),
                       {"-C", std::string(terminal) + ".start_telnet=0", "-C", std::string(terminal) + ".quiet=1"});
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            environment.emplace_back(*entry);
    if (window)
        environment.push_back("DISPLAY=" + g_display);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    char path[] = "/tmp/vis_overhead_XXXXXX";
    const int out = mkstemp(path);
    if (out < 0) {
        g_error = "no temporary file";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    int status = 0;
    if (spawned == 0)
        waitpid(pid, &status, 0);
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    unlink(path);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        g_error = "tolvex_system failed; output:\n" + run.output;
        return false;
    }
    if (window && run.output.find("Visualisation setup failed") != std::string::npos) {
        g_error = "the window did not open on " + g_display;
        return false;
    }
    std::smatch match;
    static const std::regex wall(R"(Wall time\s*:\s*([0-9.]+)s)");
    if (!std::regex_search(run.output, match, wall)) {
        g_error = "no wall time in the statistics; output:\n" + run.output;
        return false;
    }
    run.seconds = std::stod(match[1]);
    static const std::regex core(R"(:\s*[0-9.]+ [MK]IPS \(\s*([0-9]+) Inst\))");
    for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), core); it != std::sregex_iterator(); ++it)
        run.instructions += std::stoull((*it)[1]);
    if (run.instructions == 0 || run.seconds <= 0) {
        g_error = "no instruction count in the statistics; output:\n" + run.output;
        return false;
    }
    return true;
}

void loop(benchmark::State& state, int round, bool window)
{
    if (!g_error.empty()) {
        state.SkipWithError(g_error.c_str());
        return;
    }
    for (auto _ : state) {
        LoopRun run;
        if (!runLoop(window, run)) {
            state.SkipWithError(g_error.c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        state.SetItemsProcessed(static_cast<int64_t>(run.instructions));
        const double rate = static_cast<double>(run.instructions) / run.seconds;
        double& best = g_best[window ? "window" : "disabled"];
        if (rate > best)
            best = rate;
        g_rounds[round][window] = rate;
        state.counters["MIPS"] = rate / 1e6;
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    vistest::XvfbServer xvfb;
    if (!xvfb.reason.empty())
        g_error = xvfb.reason;
    g_display = xvfb.display;
    for (int round = 0; round < kRounds; ++round)
        // Which kind goes first alternates, so neither always runs on the machine the other left.
        for (bool window : {round % 2 == 0, round % 2 != 0})
            benchmark::RegisterBenchmark(
                (std::string(window ? "LoopWindowOpen" : "LoopWindowDisabled") + "/round" + std::to_string(round))
                    .c_str(),
                [round, window](benchmark::State& state) { loop(state, round, window); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_best.count("window") == 0 || g_best.count("disabled") == 0) {
        std::printf("\nno figure: %s\n", g_error.c_str());
        return 1;
    }
    const double ratio = g_best["window"] / g_best["disabled"];
    std::printf("\nspin loop, fastest of %d runs each: window open on Xvfb %.1f MIPS, window disabled %.1f MIPS\n",
                kRounds, g_best["window"] / 1e6, g_best["disabled"] / 1e6);
    // Each round's two runs follow each other, so their ratio sees the same machine load.
    std::vector<double> paired;
    for (auto& [round, rates] : g_rounds)
        if (rates.count(true) != 0 && rates.count(false) != 0)
            paired.push_back(rates[true] / rates[false]);
    std::sort(paired.begin(), paired.end());
    const double median = paired.empty()           ? 0
                          : paired.size() % 2 == 1 ? paired[paired.size() / 2]
                                                   : (paired[paired.size() / 2 - 1] + paired[paired.size() / 2]) / 2;
    std::printf("window open / disabled: %.3fx fastest against fastest, %.3fx median of the %zu rounds "
                "(target >= %.2fx: %s)\n",
                ratio, median, paired.size(), kTargetRatio,
                std::max(ratio, median) >= kTargetRatio ? "met" : "NOT met");
    return 0;
}
