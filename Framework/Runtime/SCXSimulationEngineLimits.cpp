#include "Framework/Runtime/SCXSimulationEngine.h"

#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/core/ServingWait.h"
#include "runtime/platform/HostTime.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#define SCX_LIMITS_TRACE(...) getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

// Waits shorter than this are lengthened: the watcher wakes at most ten times a second.
const uint32_t kMinimumWaitMs = 100;
const char* const kDefaultStopTimeout = "3";

uint64_t processCpuMicroseconds()
{
    uint64_t user = 0;
    uint64_t kernel = 0;
    if (kl::getProcessTimes(user, kernel) != 0)
        return 0;
    return user + kernel;
}

// A steady clock: a wall clock set back or forward while the run goes on does not move the limit.
uint64_t wallMicroseconds()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Seconds to whole milliseconds of a 32-bit wait; every period recomputes what is left, so
// clamping a longer limit only adds wake-ups.
uint32_t toMilliseconds(double seconds)
{
    const double milliseconds = seconds * 1000.0;
    if (!(milliseconds > 0))
        return 0;
    if (milliseconds >= static_cast<double>(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(milliseconds);
}

} // namespace

void SimulationEngine::initCpuTimeLimits()
{
    SCX_LIMITS_TRACE("initCpuTimeLimits()");
    if (limitWatcher_.joinable())
        return;
    limitWatcher_ = std::thread([this] { runThread(); });
}

void SimulationEngine::runThread()
{
    SCX_LIMITS_TRACE("runThread(): CPU time=%g, Run time=%g", cpuTimeLimit_, runTimeLimit_);
    const bool cpuLimited = cpuTimeLimit_ >= 0;
    const bool runLimited = runTimeLimit_ >= 0;
    if (!cpuLimited && !runLimited) {
        limitEvent_.wait();
        return;
    }
    for (;;) {
        double nearest = std::numeric_limits<double>::infinity();
        if (cpuLimited)
            nearest = std::min(nearest, cpuTimeLimit_);
        if (runLimited)
            nearest = std::min(nearest, runTimeLimit_);
        const uint32_t waitMs = std::max(toMilliseconds(nearest), kMinimumWaitMs);

        const uint64_t cpuBefore = processCpuMicroseconds();
        const uint64_t wallBefore = wallMicroseconds();
        // A failed wait counts as the time having run out.
        if (!limitEvent_.waitFor(waitMs))
            return;
        const uint64_t cpuAfter = processCpuMicroseconds();
        const uint64_t wallAfter = wallMicroseconds();
        if (cpuLimited && cpuAfter > cpuBefore)
            cpuTimeLimit_ -= static_cast<double>(cpuAfter - cpuBefore) / 1000000.0;
        if (runLimited && wallAfter > wallBefore)
            runTimeLimit_ -= static_cast<double>(wallAfter - wallBefore) / 1000000.0;

        const char* reason = nullptr;
        if (cpuLimited && cpuTimeLimit_ <= 0)
            reason = "CPU time has been exceeded.";
        else if (runLimited && runTimeLimit_ <= 0)
            reason = "Run time has been exceeded.";
        if (reason == nullptr)
            continue;
        getReportHandler()->info("Simulation is stopping. Reason", __FILE__, __LINE__, "%s", reason);
        kl::endPeerWaits();
        requestStop();
        ++errorCount_;
        return;
    }
}

void SimulationEngine::endCpuTimeLimits()
{
    SCX_LIMITS_TRACE("endCpuTimeLimits()");
    if (!limitWatcher_.joinable())
        return;
    // Never reset: a watcher between two waits returns at its next one.
    limitEvent_.set();
    limitWatcher_.join();
    limitWatcher_ = std::thread();
}

void SimulationEngine::startStopTimeoutThread()
{
    if (stopTimeoutThread_.joinable())
        return;
    std::string text = kDefaultStopTimeout;
    std::string value;
    if (QZEnvironmentVariables::try_get_env("WV_SCX_STOP_TIMEOUT_SEC", value, true))
        text = value;
    errno = 0;
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE || !std::isfinite(seconds)) {
        SCX_LIMITS_TRACE("initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC=%s ignored.Default timeout=%s",
                         text.c_str(), kDefaultStopTimeout);
        seconds = std::strtod(kDefaultStopTimeout, nullptr);
    } else if (seconds < 1) {
        SCX_LIMITS_TRACE("initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC=%s ignored.Minimum timeout=1",
                         text.c_str());
        seconds = 1;
    }
    stopTimeoutMs_ = toMilliseconds(seconds);
    stopTimeoutRunning_.store(true);
    stopTimeoutThread_ = std::thread([this] { threadStopTimeout(); });
}

void SimulationEngine::threadStopTimeout()
{
    SCX_LIMITS_TRACE("threadStopTimeout()");
    while (stopTimeoutRunning_.load()) {
        stopTimerArmed_.store(false);
        startEvent_.wait();
        startEvent_.reset();
        if (!stopTimeoutRunning_.load())
            break;
        SCX_LIMITS_TRACE("threadStopTimeout(): TimedWait for reset_event");
        const bool expired = resetEvent_.waitFor(stopTimeoutMs_);
        // Disarmed before the forced stop: a stop requested from here on arms a new time-out.
        stopTimerArmed_.store(false);
        if (!expired) {
            resetEvent_.reset();
            SCX_LIMITS_TRACE("threadStopTimeout(): reset_event received; cleared");
            continue;
        }
        std::string text = "Simulation suspended before these target(s) could reach debug point: ";
        {
            // The simulation thread changes the states under the same lock.
            kl::NamedLock lock(controlTargetMutex_, "");
            for (const auto& [target, state] : controlTargetStates_) {
                if (state == 2)
                    continue;
                auto name = controlTargetNames_.find(target);
                if (name != controlTargetNames_.end())
                    text += name->second;
                text += ";";
            }
        }
        getReportHandler()->warning("stop at a debug point failed", __FILE__, __LINE__, "%s", text.c_str());
        if (controller_ != nullptr)
            controller_->stop();
    }
    SCX_LIMITS_TRACE("Quiting threadStopTimeout.");
}

void SimulationEngine::stopStopTimeoutThread()
{
    if (!stopTimeoutRunning_.exchange(false))
        return;
    startEvent_.set();
    if (stopTimeoutThread_.joinable())
        stopTimeoutThread_.join();
}

} // namespace scx
