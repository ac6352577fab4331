#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace scx {

namespace {

const char* const kSourceUnit = "Framework/Runtime/scx_simconfig";
const char* const kNullController = "simulation control pointer must not be NULL";
const char* const kNoReportHandler = "get report handler failed";
const char* const kInstPrefetchPlugin = "InstPrefetch=<<internal><InstPrefetch>>";
const int kTraceLevel = 500;

// Reported at start-up so that a trace log shows the switches the run saw.
const char* const kRunTimeSwitches[] = {
    "KORROW_DISABLE_TA",
    "KORROW_AUTO_SYNC",
    "KORROW_DISABLE_NON_DMI_AUTO_SYNC",
    "KORROW_DISABLE_GENERIC_TIMERS_AUTO_SYNC",
    "KORROW_DISABLE_BARRIER_AUTO_SYNC",
    "KORROW_ICACHE_PREFETCH_ENABLED",
    "KORROW_ICACHE_PREFETCH_LEVEL",
    "KORROW_ICACHE_NPREFETCH",
    "KORROW_ENABLE_DCACHE_PREFETCH",
    "QZ_SCX_ENABLE_TIMER_LOCAL_TIME",
    "KL_ENABLE_VEXI_LOG",
    "QZ_ALLOW_DEBUG_PLUGIN",
    "QZ_PLUGINS",
    "QZ_PLUGINS_VERBOSE",
    "QZ_TRACE_PLUGINS_VERBOSE",
    "QZ_SCX_DEPRECATION_WARNINGS",
    "QZ_SCX_VERBOSITY_LEVEL",
    "QZ_SCX_ENABLE_ASYNC_REPORT",
    "QZ_SCX_ASYNC_REPORT_MAX_SIZE",
    "SCX_EVS_VERBOSE",
    "QZ_SCX_DISABLE_IDLE",
    "QZ_SCX_STOP_PERIOD",
    "QZ_SCX_DISABLE_VEXI_PROXYING",
    "QZ_SCX_DISABLE_NON_DEFAULT_SYSC_ACTIONS",
    "TAV_DISABLE_ANALYTICS",
};

[[noreturn]] void initializeFailed(const char* reason, const std::string& name)
{
    std::fprintf(stderr, "\nFatal: %s: scx_initialize(%s)\n", reason, name.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// An unset or empty variable gets the value; answers the value the variable then has.
std::string defaultWhenEmpty(const char* variable, const char* value)
{
    std::string current;
    if (!QZEnvironmentVariables::try_get_env(variable, current, true) || current.empty()) {
        QZEnvironmentVariables::set_env_nonempty(variable, value);
        current = value;
    }
    return current;
}

void print_env_setting(scx_report_handler_if* handler, const std::string& category, const char* variable)
{
    std::string value;
    const std::string text = std::string(variable) + "=" +
                             (QZEnvironmentVariables::try_get_env(variable, value, true) ? value : "<not set>");
    handler->message(kTraceLevel, category.c_str(), kSourceUnit, __LINE__, "%s", text.c_str());
}

} // namespace

void scx_initialize(const std::string& name, scx_simcontrol_if* controller)
{
    if (controller == nullptr)
        initializeFailed(kNullController, name);
    scx_report_handler_if* handler = controller->get_report_handler();
    if (handler == nullptr)
        initializeFailed(kNoReportHandler, name);
    setReportHandler(handler);

    defaultWhenEmpty("QZ_SCX_DISABLE_VEXI_PROXYING", "0");
    const std::string disableTa = defaultWhenEmpty("KORROW_DISABLE_TA", "0");

    for (const char* variable : kRunTimeSwitches)
        print_env_setting(handler, name, variable);

    SimulationEngine::create(name, controller);
    if (disableTa != "1")
        scx_load_plugin(kInstPrefetchPlugin);
}

} // namespace scx
