/*
 * Forwards a host application's configuration calls to the process's one simulation engine. Many
 * functions pass their arguments on unchanged; the others convert units, refuse input or warn
 * first. Times in seconds for the scheduler become ticks through secondsToTicks, and numeric
 * parameter reads share one text parser before the result is narrowed. What is kept here between
 * calls is the simulated-time limit with its once-only guard, and the flag for a one-time warning.
 */
#include "Framework/Runtime/scx.h"

#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/services/ConversionHelpers.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace scx {

namespace {

const char* const kDeprecated = "/TAV/Tessaline/deprecated";

// Rounds to the nearest tick by adding one half before the cast drops the fraction. With a period
// of 0.25 s, 0.6 s gives 2.4 + 0.5 = 2.9, so 2 ticks, and 0.7 s gives 3.3, so 3. A short positive
// time can become 0 ticks: 0.1 s gives 0.9.
uint64_t secondsToTicks(kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler, double seconds)
{
    const double period = scheduler->getTickPeriodSeconds();
    if (period == 0)
        return 0;
    // A NaN input carries through this sum; the test below is written negated so that it catches
    // NaN as well as negative sums.
    const double ticks = seconds / period + 0.5;
    // Negative or out-of-range results would be undefined as an integer.
    if (!(ticks >= 0))
        return 0;
    // As a double this literal becomes 2^64, so the branch takes just the values that no longer
    // fit; the next smaller double still converts.
    if (ticks >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<uint64_t>(ticks);
}

// Null when the engine has no scheduler; scx_get_scheduler passes that null on to its caller.
kl::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler()
{
    return getSimulationEngine()->scheduler();
}

// The scheduler thread "$simlimit": it waits for the limit, then ends the run.
class SimLimit : public kl::v1_scheduler::SchedulerRunnable {
public:
    explicit SimLimit(uint64_t limit) : limit_(limit) {}
    ~SimLimit() override { delete thread_; }

    // Stores the scheduler before creating the thread, since threadProc reads scheduler_ once it
    // runs. Without a scheduler or a thread the limit stays inactive, and nothing is reported.
    void start(kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler)
    {
        scheduler_ = scheduler;
        if (scheduler_ == nullptr)
            return;
        thread_ = scheduler_->createThread("$simlimit", this);
        if (thread_ != nullptr)
            thread_->start();
    }

    const char* getName() override { return "scx::SimLimit"; }
    // Logs the reason before asking for the shutdown, so it precedes anything the shutdown itself
    // reports. With no controller the message is the only effect.
    void threadProc() override
    {
        scheduler_->wait(limit_);
        getReportHandler()->info("Simulation is stopping. Reason", __FILE__, __LINE__, "%s",
                                 "Simulated time has been exceeded.");
        if (scx_simcontrol_if* controller = getSimulationEngine()->controller())
            controller->shutdown();
    }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(ThreadProperty, uint64_t) override { return false; }
    bool getThreadProperty(ThreadProperty, uint64_t*) override { return false; }

private:
    uint64_t limit_;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    kl::v1_scheduler::SchedulerThread* thread_ = nullptr;
};

// Kept until exit without being destroyed: its thread belongs to a kernel that may be gone by then.
std::atomic<SimLimit*> g_simLimit{nullptr};

} // namespace

void scx_simulated_time_limit(double seconds)
{
    if (!(seconds > 0))
        return;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engineScheduler();
    // The initialiser of a function-local static runs once, and concurrent first callers wait for
    // it, so the process gets one limit object. After a call with 2.0, a call with 5.0 skips the
    // lambda and the limit stays 2.0.
    static const bool created = [&] {
        auto* limit = new SimLimit(scheduler != nullptr ? secondsToTicks(scheduler, seconds) : 0);
        g_simLimit.store(limit);
        limit->start(scheduler);
        return true;
    }();
    (void)created;
}

void scx_cycle_limit(uint64_t cycles)
{
    getSimulationEngine()->setCycleLimit(cycles);
}

void scx_min_sync_latency_seconds(double seconds)
{
    if (auto* scheduler = engineScheduler())
        scheduler->setMinSyncLatency(secondsToTicks(scheduler, seconds));
}

void scx_min_sync_latency(uint64_t ticks)
{
    if (auto* scheduler = engineScheduler())
        scheduler->setMinSyncLatency(ticks);
}

uint64_t scx_get_min_sync_latency()
{
    auto* scheduler = engineScheduler();
    return scheduler != nullptr ? scheduler->getMinSyncLatency() : 0;
}

double scx_get_min_sync_latency_seconds()
{
    auto* scheduler = engineScheduler();
    // Reads back the rounded value: 2 ticks at a period of 0.25 s give 0.5 s, even if 0.6 s was
    // asked for.
    return scheduler != nullptr ? static_cast<double>(scheduler->getMinSyncLatency()) * scheduler->getTickPeriodSeconds()
                                : 0.0;
}

kl::v1_scheduler::SchedulerInterfaceForComponents* scx_get_scheduler()
{
    return engineScheduler();
}

void scx_sync(double seconds)
{
    auto* scheduler = engineScheduler();
    getReportHandler()->warning(kDeprecated, __FILE__, __LINE__, "%s",
                                "scx::scx_sync(): deprecated, use sc_core::sc_prim_channel::async_request_update() "
                                "instead.");
    if (scheduler != nullptr)
        scheduler->addSynchronisationPoint(secondsToTicks(scheduler, seconds));
}

void scx_register_target(eslapi::VEXITargetInfo_t* targetInfo, eslapi::CAInterface* debugInterface)
{
    SimulationEngine* engine = getSimulationEngine();
    if (targetInfo == nullptr)
        return;
    engine->registerTarget(targetInfo, debugInterface, true);
}

void scx_unregister_target(const std::string& instanceName)
{
    getSimulationEngine()->unregisterTarget(instanceName);
}

eslapi::CAInterface* scx_get_interface_registry()
{
    return getSimulationEngine()->simulationContext().getInterfaceRegistry();
}

selk::r0master::SelkConnectionInterface* scx_get_selk_interface()
{
    return getSimulationEngine()->getSelkInterface();
}

// Plug-ins and parameters.
void scx_load_plugin(std::string spec)
{
    getSimulationEngine()->loadPlugin(spec);
}

void scx_load_trace_plugin(std::string spec)
{
    SimulationEngine* engine = getSimulationEngine();
    // exchange sets the flag and returns its old value in one step, so of several threads calling
    // at once exactly one sees false and warns.
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        getReportHandler()->warning(kDeprecated, __FILE__, __LINE__, "%s",
                                    "scx_load_trace_plugin() is deprecated. Use scx_load_plugin() instead.");
    engine->loadPlugin(spec);
}

void scx_load_parameters_file(std::string file)
{
    getSimulationEngine()->loadConfigurationFile(file);
}

bool scx_set_parameter(std::string name, std::string value)
{
    return getSimulationEngine()->setParameter(name, value);
}

bool scx_get_parameter(std::string name, std::string& value)
{
    return getSimulationEngine()->getParameter(name, value);
}

namespace {

// The value text as an unsigned 64-bit number in C notation, wholly used, without overflow.
bool parameterNumber(const std::string& name, uint64_t& number)
{
    std::string text;
    // Empty text needs its own test: strtoull would consume nothing, yet end would equal the start
    // plus a length of 0, and the text would pass as the number 0.
    if (!getSimulationEngine()->getParameter(name, text) || text.empty())
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an ERANGE left by an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the notation from the prefix: "0x10" is 16, "010" is 8, "10" is 10. A minus
    // sign negates in unsigned arithmetic, so "-1" comes out as 2^64 - 1, which the signed readers
    // rely on.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Parsing must reach the end of the text: "12abc" stops after "12" and is refused.
    if (errno == ERANGE || end != text.c_str() + text.size())
        return false;
    number = parsed;
    return true;
}

// Narrow types test the 64-bit result: signed ones after moving their range to start at 0.
template <class T>
bool getParameterAs(const std::string& name, T& value, uint64_t offset, uint64_t span)
{
    uint64_t number = 0;
    // Unsigned wrap-around handles the negatives. For short, "-5" is 2^64 - 5, and adding 0x8000
    // wraps it to 32763, within the span of 65535; "40000" becomes 72768 and is refused. With
    // offset 0, "-1" stays far above the span and is refused too.
    if (!parameterNumber(name, number) || number + offset > span)
        return false;
    value = static_cast<T>(number);
    return true;
}

// The number already has 64 bits, so the cast keeps its bit pattern: "-1" arrives as 2^64 - 1 and
// becomes -1 for long long.
template <class T>
bool getParameterAs64(const std::string& name, T& value)
{
    uint64_t number = 0;
    if (!parameterNumber(name, number))
        return false;
    value = static_cast<T>(number);
    return true;
}

} // namespace

bool scx_get_parameter(std::string name, short& value)
{
    return getParameterAs(name, value, 0x8000, 0xFFFF);
}

bool scx_get_parameter(std::string name, unsigned short& value)
{
    return getParameterAs(name, value, 0, 0xFFFF);
}

bool scx_get_parameter(std::string name, int& value)
{
    return getParameterAs(name, value, 0x80000000u, 0xFFFFFFFFu);
}

bool scx_get_parameter(std::string name, unsigned int& value)
{
    return getParameterAs(name, value, 0, 0xFFFFFFFFu);
}

bool scx_get_parameter(std::string name, long& value)
{
    // Keeps to 32 bits even where long has 64, so the accepted range is the same on each platform:
    // "3000000000" moves to 5147483648, above 4294967295, and is refused.
    return getParameterAs(name, value, 0x80000000u, 0xFFFFFFFFu);
}

bool scx_get_parameter(std::string name, unsigned long& value)
{
    return getParameterAs(name, value, 0, 0xFFFFFFFFu);
}

bool scx_get_parameter(std::string name, long long& value)
{
    return getParameterAs64(name, value);
}

bool scx_get_parameter(std::string name, unsigned long long& value)
{
    return getParameterAs64(name, value);
}

bool scx_get_parameter(std::string name, bool& value)
{
    std::string text;
    if (!getSimulationEngine()->getParameter(name, text))
        return false;
    bool error = false;
    const bool converted = kl::stringToBool(text, &error);
    // Returning before the assignment leaves the caller's default in place when the text does not
    // convert.
    if (error)
        return false;
    value = converted;
    return true;
}

void scx_get_parameter_infos(std::vector<eslapi::VEXIParameterInfo_t>& infos)
{
    infos = getSimulationEngine()->getParameterInfos();
}

std::map<std::string, std::string> scx_get_parameter_descriptions()
{
    std::map<std::string, std::string> descriptions;
    for (const eslapi::VEXIParameterInfo_t& info : getSimulationEngine()->getParameterInfos())
        descriptions.emplace(info.name, info.description);
    return descriptions;
}

std::map<std::string, std::string> scx_get_parameter_list()
{
    return getSimulationEngine()->getParameterValues();
}

// Applications, data, breakpoints and start addresses.
void scx_add_breakpoint(std::string instance, uint64_t address, bool threadGiven, int thread)
{
    // A negative thread wraps in the cast, -1 arriving as 4294967295; threadGiven travels as a
    // separate argument.
    getSimulationEngine()->addBreakpoint(instance, address, threadGiven, static_cast<uint32_t>(thread));
}

void scx_set_start_address(std::string instance, uint64_t address)
{
    getSimulationEngine()->addStartAddress(instance, address);
}

void scx_load_application(std::string instance, std::string file)
{
    getSimulationEngine()->loadApplicationToTarget(instance, file);
}

void scx_load_application_all(std::string file)
{
    getSimulationEngine()->loadApplication(file);
}

void scx_load_data(std::string instance, std::string file, std::string address)
{
    getSimulationEngine()->loadDataToTarget(instance, file, address);
}

void scx_load_data_all(std::string file, std::string address)
{
    getSimulationEngine()->loadData(file, address);
}

// Checkpoints, limits and threads.
void scx_restore_checkpoint(std::string directory)
{
    getSimulationEngine()->setRestoreDirectory(directory);
}

void scx_save_checkpoint(std::string directory)
{
    getSimulationEngine()->setSaveDirectory(directory);
}

void scx_cpu_limit(double seconds)
{
    // Unlike the simulated-time limit, a zero or negative value is not filtered here but handed to
    // the engine.
    getSimulationEngine()->setCpuTimeLimit(seconds);
}

void scx_time_limit(double seconds)
{
    getSimulationEngine()->setRunTimeLimit(seconds);
}

uint32_t scx_get_limit_stop_count()
{
    return getSimulationEngine()->getLimitStopCount();
}

void scx_register_synchronous_thread(int threadId)
{
    getSimulationEngine()->addSimulationThreadId(static_cast<uint32_t>(threadId));
}

void scx_load_cpi_file(std::string file)
{
    SimulationEngine* engine = getSimulationEngine();
    // The separators would split the plug-in list or add parameters of the file's choosing.
    if (file.find_first_of(";|") != std::string::npos) {
        getReportHandler()->error("/TAV/Tessaline/cpi_file", __FILE__, __LINE__,
                                  "'%s': a CPI file name must not contain ';' or '|'", file.c_str());
        return;
    }
    // For "a.txt" the engine receives "|cpi_file=a.txt|CPIPerClass=<<internal><CPIPerClass>>". The
    // name lands between two separators, so one inside it would change how the rest is split.
    engine->loadPlugin("|cpi_file=" + file + "|CPIPerClass=<<internal><CPIPerClass>>");
}

void scx_set_single_evs()
{
    getSimulationEngine()->setSingleSubsystemMode(true);
}

// Debug servers and call logging.
void scx_vexi_log(bool on)
{
    getSimulationEngine()->enableLogging(on);
}

void scx_debug_server(bool vexiServer, bool runSimulation, bool debugOnly)
{
    getSimulationEngine()->enableDebug(vexiServer, runSimulation, debugOnly);
}

void scx_selk_log_level(uint32_t level)
{
    getSimulationEngine()->enableSelkLog(level);
}

void scx_selk_server(bool on)
{
    if (on)
        getSimulationEngine()->startSelkServer();
    else
        getSimulationEngine()->stopSelkServer();
}

void scx_selk_port_range(uint16_t minimum, uint16_t maximum)
{
    getSimulationEngine()->setSelkPortRange(minimum, maximum);
}

void scx_selk_port(int port)
{
    // A single port is a range whose ends are equal. The cast keeps the low 16 bits, so callers
    // must pass 0 to 65535.
    scx_selk_port_range(static_cast<uint16_t>(port), static_cast<uint16_t>(port));
}

// Listings, dumps and statistics.
void scx_list_instances(std::string file)
{
    getSimulationEngine()->setListInstances(file);
}

void scx_list_registers(std::string file)
{
    getSimulationEngine()->setListRegisters(file);
}

void scx_check_registers(std::string file)
{
    getSimulationEngine()->setCheckRegisters(file);
}

void scx_list_memory(std::string file)
{
    getSimulationEngine()->setListMemory(file);
}

void scx_dump_memory(std::string instance, std::string file, std::string memorySpace, uint64_t address, uint64_t size)
{
    // The memory space, address and size are not checked here; they reach the engine as given.
    getSimulationEngine()->addDumpRequest(instance, file, memorySpace, address, size);
}

void scx_port_number_printing(bool on)
{
    getSimulationEngine()->printPortNumber(on);
}

void scx_statistics_printing(bool on)
{
    getSimulationEngine()->setStatisticsEnabled(on);
}

} // namespace scx
