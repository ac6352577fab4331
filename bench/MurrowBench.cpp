// A guest's 4 KiB writes through a side channel next to the same writes to /dev/null through the
// core's own semihosting, in one run of tolvex_system with Murrow and the test interceptor (which
// reads each write with readVAddr and drops it). The guest times each batch with the host clock
// (semihosting elapsed), batches taking turns; the best batch of each kind counts.
//
// Then, in this process, the plug-in's handler on a core double: the debug-interface calls one
// write makes (memory calls per transfer, register calls), for an aligned and an unaligned buffer,
// and the time of one such write there, where every memory call is a plain copy: Murrow's own share.
#include "plugins/murrow/Murrow.h"
#include "plugins/murrow/MurrowFactory.h"
#include "tests/murrow/MurrowDoubles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kTargetRatio = 3.0;
const char* const kTerminals[] = {"css.terminal_0", "css.terminal_1", "soc.terminal_2",
                                  "soc.terminal_3", "soc.terminal_4", "soc.terminal_5"};

// The child's standard output; its status in *status.
std::string runChild(const std::vector<std::string>& args, int* status)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("MURROW_TEST_LOG");
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    close(pipeFds[0]);
    waitpid(pid, status, 0);
    return text;
}

bool boardRun()
{
    std::vector<std::string> args = {TOLVEX_SYSTEM, "-a", MURROW_WRITES_ELF, "--plugin",
                                     std::string("|interceptor=") + MURROW_INTERCEPTOR + "|" + MURROW_MODULE};
    for (const char* terminal : kTerminals) {
        for (const char* setting : {".start_telnet=0", ".quiet=1", ".start_port=0"})
            args.insert(args.end(), {"-C", std::string(terminal) + setting});
    }
    int status = 0;
    const std::string out = runChild(args, &status);
    std::smatch header;
    if (!std::regex_search(out, header, std::regex(R"(writes (\d+) ticks (\d+))")) || status != 0) {
        std::printf("the board run failed (status %d):\n%s\n", status, out.c_str());
        return false;
    }
    const double writes = std::stod(header[1]);
    const double ticksPerSecond = std::stod(header[2]);
    double side = 1e300;
    double core = 1e300;
    const std::regex round(R"(round side (\d+) core (\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), round); it != std::sregex_iterator(); ++it) {
        side = std::min(side, std::stod((*it)[1]));
        core = std::min(core, std::stod((*it)[2]));
    }
    const double sideMicros = side / ticksPerSecond * 1e6 / writes;
    const double coreMicros = core / ticksPerSecond * 1e6 / writes;
    const double ratio = sideMicros / coreMicros;
    std::printf("4 KiB guest write, best batch of %.0f:\n", writes);
    std::printf("  through a side channel (Murrow, interceptor reads it): %8.2f us\n", sideMicros);
    std::printf("  to /dev/null through the core's own semihosting:       %8.2f us\n", coreMicros);
    std::printf("  ratio %.2fx (target <= %.1fx): %s\n", ratio, kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
    return true;
}

// Murrow with its interceptor in this process: a channel that reads each write and drops it.
class DropChannel : public scChannelInterface {
public:
    int32_t read(uint64_t, uint32_t, scModelInterface*) override { return 0; }
    int32_t write(uint64_t address, uint32_t length, scModelInterface* model) override
    {
        buffer_.resize(length);
        model->readVAddr(address, buffer_.data(), length);
        return 0;
    }
    int32_t close() override { return 0; }

private:
    std::vector<uint8_t> buffer_;
};

class DropInterceptor : public scPluginInterface {
public:
    scChannelInterface* createChannel() override { return &channel_; }

private:
    DropChannel channel_;
};

class CountingMurrow : public Murrow {
public:
    CountingMurrow() : Murrow("DEBUG.Murrow") {}
    uint32_t loadInterceptor() override
    {
        interceptor_ = &interceptor;
        return 0;
    }
    DropInterceptor interceptor;
};

void countCalls()
{
    murrowtest::CoreComponent host(murrowtest::CoreDouble::make32());
    murrowtest::SimulationDouble simulation;
    simulation.trace.components.push_back({"cpu", &host.component});
    auto* plugin = new CountingMurrow();
    if (plugin->RegisterSimulation(&simulation) != 0)
        return;
    murrowtest::CoreDouble& core = *host.core;
    core.putString(0x1200, ":plugin:bench");
    core.putWords(0x1100, {0x1200, 4, 13}, 4);
    host.semihost(1, 0x1100);
    const uint64_t handle = core.value("R0");
    std::printf("debug-interface calls of one 4 KiB side-channel write (core double):\n");
    for (uint64_t buffer : {0x2000u, 0x2001u}) {
        core.putWords(0x1100, {handle, buffer, 4096}, 4);
        core.calls.clear();
        core.registerReads = core.registerWrites = 0;
        host.semihost(5, 0x1100);
        const size_t transfer = core.calls.size() - 3; // after the three parameter words
        std::printf("  buffer at 0x%llx: %zu memory calls for the data (at most 3), 3 for the parameter words, "
                    "%u register reads, %u register writes\n",
                    static_cast<unsigned long long>(buffer), transfer, core.registerReads, core.registerWrites);
    }
    // Murrow's own share: the same write on the double, whose memory calls are plain copies.
    constexpr int kWrites = 20000;
    core.putWords(0x1100, {handle, 0x2000, 4096}, 4);
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kWrites; ++i) {
            core.calls.clear();
            host.semihost(5, 0x1100);
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        best = std::min(best, spent.count() / kWrites);
    }
    std::printf("  one such write on the double (memory calls are copies): %.2f us\n", best);
    plugin->Release();
}

} // namespace

int main()
{
    const bool ran = boardRun();
    countCalls();
    return ran ? 0 : 1;
}
