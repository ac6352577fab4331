// Builds the whole board through its exported top factory (with the stand-in processor cluster), then
// configures, initialises, resets, terminates and deletes it; the same for the stand-in test board that
// tolvex_system's front-end tests run. Each run is a fresh child process: its wall time (measured inside
// it) and its peak resident set (ru_maxrss) are reported, best of several runs, with the ratios of the
// two cases and the board's targets (0.5 s, 150 MB).
#include "gen/GeneratedComponentTypes.h"
#include "gen/scx_simcontroller.h"
#include "gen/stub/StubBoard.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "tests/runtime/ClockFixtures.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr double kTargetSeconds = 0.5;
constexpr double kTargetMegabytes = 150;

using Getter = kl::ComponentFactory* (*)();

struct Case {
    const char* name;
    Getter getter;
    bool isBoard;
};

const Case kCases[] = {
    {"whole board", &IoT_Halvane_48_NMS::IoT_Halvane_48_GetFactory, true},
    {"stand-in test board", &stubboard::StubBoard_GetFactory, false},
};

// One life of the tree, timed; an error text on failure.
std::string lifeCycle(const Case& c, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    scx::scx_simcontroller controller;
    clocktest::SchedulerContext context{controller.get_scheduler()};
    kl::Params params;
    if (c.isBoard)
        params.setText("disable_visualisation", "1");
    try {
        kl::ComponentFactory* factory = c.getter();
        std::unique_ptr<kl::ComponentBase> top(factory->instantiate("IoT_Halvane_48", &context, params));
        factory->release();
        kl::KLControlProtocol control;
        if (!control.connect(top->findPort("$control")))
            return "no control port";
        // The stand-in board binds only some behaviours; the engine skips unbound ones alike.
        if (control.configure.isBound())
            control.configure(params);
        if (control.init.isBound())
            control.init();
        if (control.reset.isBound())
            control.reset(0);
        if (control.terminate.isBound())
            control.terminate();
        control.kl::Port::disconnect(top->findPort("$control"));
        top.reset();
    } catch (const std::exception& error) {
        return error.what();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::string();
}

struct Sample {
    bool ok = false;
    double seconds = 0;
    double megabytes = 0;
    std::string error;
};

// Runs the case in a child process: the child reports its time (or its error) through a pipe.
Sample runInChild(const Case& c)
{
    Sample sample;
    int fds[2];
    if (::pipe(fds) != 0) {
        sample.error = "pipe failed";
        return sample;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        double seconds = 0;
        const std::string error = lifeCycle(c, seconds);
        const std::string line = error.empty() ? "ok " + std::to_string(seconds) : "error " + error;
        (void)!::write(fds[1], line.data(), line.size());
        ::close(fds[1]);
        ::_exit(error.empty() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string reply;
    char buffer[512];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        sample.error = "fork or wait failed";
        return sample;
    }
    if (reply.rfind("ok ", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        sample.ok = true;
        sample.seconds = std::stod(reply.substr(3));
        sample.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
    } else {
        sample.error =
            reply.rfind("error ", 0) == 0 ? reply.substr(6) : "child ended with status " + std::to_string(status);
    }
    return sample;
}

// The best of the runs: least time, least peak resident set.
Sample best(const Case& c)
{
    Sample result;
    for (int run = 0; run < kRuns; ++run) {
        const Sample sample = runInChild(c);
        if (!sample.ok)
            return sample;
        if (!result.ok || sample.seconds < result.seconds)
            result.seconds = sample.seconds;
        if (!result.ok || sample.megabytes < result.megabytes)
            result.megabytes = sample.megabytes;
        result.ok = true;
    }
    return result;
}

} // namespace

// SystemC's library calls sc_main from its own main; the kernel is driven from the cases directly.
extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    std::printf("Build, configure, init, reset, terminate and delete; best of %d runs, each in a fresh process\n",
                kRuns);
    Sample samples[2];
    for (int i = 0; i < 2; ++i) {
        samples[i] = best(kCases[i]);
        if (samples[i].ok)
            std::printf("%-22s wall %8.4f s   peak RSS %8.1f MB\n", kCases[i].name, samples[i].seconds,
                        samples[i].megabytes);
        else
            std::printf("%-22s could not be built: %s\n", kCases[i].name, samples[i].error.c_str());
    }
    if (!samples[0].ok || !samples[1].ok)
        return 1;
    std::printf("ratio whole board / stand-in: wall %.1f, peak RSS %.1f\n", samples[0].seconds / samples[1].seconds,
                samples[0].megabytes / samples[1].megabytes);
    const bool met = samples[0].seconds <= kTargetSeconds && samples[0].megabytes <= kTargetMegabytes;
    std::printf("target for the whole board (<= %.1f s, <= %.0f MB): %s\n", kTargetSeconds, kTargetMegabytes,
                met ? "met" : "NOT met");
    return 0;
}
