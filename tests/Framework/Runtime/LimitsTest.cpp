// Run-time, CPU-time and simulated-time limits, the stop time-out and the scx_ functions.
// One engine per process: ctest runs every case in a process of its own, and a table of
// engine set-ups runs each row in a forked child.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/scx.h"
#include "tests/support/ChildProcess.h"

#include <systemc>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

const char* const kStopping = "Simulation is stopping. Reason";

// Polls until the condition holds; the deadline only keeps a broken engine from hanging the test.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Strings stopReasons()
{
    Strings reasons;
    for (const Report& r : reports().of("info"))
        if (r.type == kStopping)
            reasons.push_back(r.text);
    return reasons;
}

size_t countOf(const Strings& texts, const std::string& text)
{
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// A scheduler that records what the scx_ functions hand it; its tick period is set by the test.
class RecordingScheduler : public kl::v1_scheduler::SchedulerInterfaceForComponents {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::string(name) == IFNAME() ? this : nullptr;
    }
    kl::v1_scheduler::Timer* createTimer(const char*, kl::v1_scheduler::TimerCallback*) override { return nullptr; }
    kl::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(kl::v1_scheduler::ThreadSignal*) override {}
    void addCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    kl::v1_scheduler::SchedulerThread* createThread(const char* name, kl::v1_scheduler::SchedulerRunnable*) override
    {
        threadNames.push_back(name);
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    double getTickPeriodSeconds() override { return tickPeriod; }
    void setMinSyncLatency(uint64_t ticks) override { minSyncLatency = ticks; }
    uint64_t getMinSyncLatency() override { return minSyncLatency; }
    void addSynchronisationPoint(uint64_t ticks) override { syncPoints.push_back(ticks); }

    double tickPeriod = 1e-9;
    uint64_t minSyncLatency = 0;
    std::vector<uint64_t> syncPoints;
    Strings threadNames;
};

// A controller that counts stop and shutdown requests, from any thread.
class RecordingController : public scx::scx_simcontrol_if {
public:
    explicit RecordingController(kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr)
        : scheduler_(scheduler != nullptr ? scheduler : &ownScheduler_)
    {
    }
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override { return scheduler_; }
    scx::scx_report_handler_if* get_report_handler() override { return &reports(); }
    void run() override {}
    void stop() override { ++stops; }
    bool status() override { return false; }
    void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    void process_idle() override {}
    void shutdown() override { ++shutdowns; }
    void add_callback(scx::scx_simcallback_if*) override {}
    void remove_callback(scx::scx_simcallback_if*) override {}

    std::atomic<int> stops{0};
    std::atomic<int> shutdowns{0};

private:
    RecordingScheduler ownScheduler_;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
};

scx::SimulationEngine* makeEngineOn(scx::scx_simcontrol_if* controller)
{
    scx::setReportHandler(&reports());
    scx::SimulationEngine::create("IoT_Halvane_48", controller);
    return scx::getSimulationEngine();
}

// The first reset starts a thread that keeps simulated time moving until the run ends; busy
// threads also burn host CPU time between their waits.
void keepRunning(uint64_t ticksPerLoop, bool busy)
{
    scenario().onReset = [ticksPerLoop, busy](kl::KLControlProtocol&, kl::SimulationContext* context) {
        startThread(context, [context, ticksPerLoop, busy] {
            for (;;) {
                if (busy) {
                    volatile uint64_t sink = 0;
                    for (uint64_t i = 0; i < 200000; ++i)
                        sink = sink + i;
                }
                schedulerOf(context)->wait(ticksPerLoop);
            }
        });
    };
}

TEST(Limits, TheSimulatedTimeLimitEndsTheRunAtItsTick)
{
    scx::SimulationEngine* engine = makeEngine();
    // Limits of 0 or below create nothing, so the later positive limit still applies.
    scx::scx_simulated_time_limit(0);
    scx::scx_simulated_time_limit(-2.5);
    scx::scx_simulated_time_limit(0.001);
    // Only the first positive limit applies, even a larger or a smaller one after it.
    scx::scx_simulated_time_limit(0.0005);
    scx::scx_simulated_time_limit(5);
    keepRunning(1000000, false);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    EXPECT_EQ(engine->scheduler()->getTickPeriodSeconds(), 1e-12);
    EXPECT_EQ(sc_core::sc_time_stamp().value(), 1000000000u);
    EXPECT_EQ(stopReasons(), (Strings{"Simulated time has been exceeded."}));
    const Strings ops = log().ops();
    EXPECT_EQ(countOf(ops, "interrupt"), 1u);
    EXPECT_EQ(ops.back(), "terminate");
    // No run-time or CPU-time limit: the watcher waited without waking until the end.
    const Strings traces = reports().traces("SimulationEngine");
    EXPECT_EQ(countOf(traces, "runThread(): CPU time=-1, Run time=-1"), 1u);
    EXPECT_EQ(countOf(traces, "endCpuTimeLimits()"), 1u);
    EXPECT_EQ(engine->errorCount(), 0u);
}

TEST(Limits, ARunTimeLimitEndsTheRunWithItsReason)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setRunTimeLimit(0.05);
    keepRunning(1000, false);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    EXPECT_EQ(stopReasons(), (Strings{"Run time has been exceeded."}));
    EXPECT_EQ(engine->errorCount(), 1u);
    EXPECT_LE(engine->runTimeLimit(), 0.0);
    EXPECT_EQ(engine->cpuTimeLimit(), -1.0);
    EXPECT_EQ(reports().count("runThread(): CPU time=-1, Run time=0.05"), 1);
    const Strings ops = log().ops();
    EXPECT_EQ(countOf(ops, "interrupt"), 1u);
    EXPECT_EQ(ops.back(), "terminate");
}

TEST(Limits, ACpuTimeLimitEndsABusyRunWithItsReason)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setCpuTimeLimit(0.05);
    keepRunning(1000, true);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    EXPECT_EQ(stopReasons(), (Strings{"CPU time has been exceeded."}));
    EXPECT_EQ(engine->errorCount(), 1u);
    EXPECT_LE(engine->cpuTimeLimit(), 0.0);
    EXPECT_EQ(engine->runTimeLimit(), -1.0);
    EXPECT_EQ(log().ops().back(), "terminate");
}

// The watcher's body run directly, one row after the other on one engine: which limit is
// set and which has run out decides the reason; every limit stop counts as an error.
TEST(Limits, TheReasonNamesTheLimitThatRanOut)
{
    static RecordingController controller;
    scx::SimulationEngine* engine = makeEngineOn(&controller);
    struct Row {
        double cpu;
        double run;
        const char* reason;
    };
    const Row rows[] = {
        {0, -1, "CPU time has been exceeded."},     {-1, 0, "Run time has been exceeded."},
        {0, 0, "CPU time has been exceeded."},      {1000, 0, "Run time has been exceeded."},
        {0, 1000, "CPU time has been exceeded."},
    };
    uint32_t count = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cpu) + "/" + std::to_string(row.run));
        engine->setCpuTimeLimit(row.cpu);
        engine->setRunTimeLimit(row.run);
        engine->runThread();
        ++count;
        const Strings reasons = stopReasons();
        ASSERT_EQ(reasons.size(), count);
        EXPECT_EQ(reasons.back(), row.reason);
        EXPECT_EQ(engine->errorCount(), count);
        // The limit that did not run out keeps what is left of it; one not set stays -1.
        if (row.cpu < 0) {
            EXPECT_EQ(engine->cpuTimeLimit(), -1.0);
        }
        if (row.run < 0) {
            EXPECT_EQ(engine->runTimeLimit(), -1.0);
        }
        if (row.cpu == 1000) {
            EXPECT_GT(engine->cpuTimeLimit(), 999.0);
        }
        if (row.run == 1000) {
            EXPECT_GT(engine->runTimeLimit(), 998.0);
        }
    }
    // Only the first stop reaches the controller.
    EXPECT_EQ(controller.shutdowns.load(), 1);
}

// A control target whose stop answer a test sets; "on its way" never arrives by itself.
class FakeControlTarget : public scx::scx_control_target_if {
public:
    bool debug_run() override { return true; }
    bool debug_step(uint32_t) override { return true; }
    bool debug_stop() override { return onItsWay; }
    bool is_debuggable() override { return false; }

    bool onItsWay = false;
};

TEST(StopTimeout, TheVariableSetsTheTimeOut)
{
    struct Row {
        const char* value; // null: unset
        uint32_t milliseconds;
        const char* trace; // null: none
    };
    const Row rows[] = {
        {nullptr, 3000, nullptr},
        {"0.5", 1000, "initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC=0.5 ignored.Minimum timeout=1"},
        {"2.5", 2500, nullptr},
        {"abc", 3000, "initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC=abc ignored.Default timeout=3"},
        {"", 3000, "initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC= ignored.Default timeout=3"},
        {"1e400", 3000, "initializeStopTimeoutThread():WV_SCX_STOP_TIMEOUT_SEC=1e400 ignored.Default timeout=3"},
        {"1", 1000, nullptr},
        {" 7s", 7000, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value != nullptr ? row.value : "(unset)");
        const testsupport::ChildResult child = testsupport::runInChild([&] {
            if (row.value != nullptr)
                setenv("WV_SCX_STOP_TIMEOUT_SEC", row.value, 1);
            else
                unsetenv("WV_SCX_STOP_TIMEOUT_SEC");
            static RecordingController controller;
            static FakeControlTarget first, second;
            scx::SimulationEngine* engine = makeEngineOn(&controller);
            engine->registerControlTarget(&first, "first");
            // Only the first registration starts the thread.
            engine->registerControlTarget(&second, "second");
            std::printf("%u\n", engine->stopTimeoutMilliseconds());
            for (const std::string& trace : reports().traces("SimulationEngine"))
                if (trace.rfind("initializeStopTimeoutThread()", 0) == 0 || trace == "threadStopTimeout()")
                    std::printf("%s\n", trace.c_str());
        });
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.exitStatus, 0) << child.err;
        std::string expected = std::to_string(row.milliseconds) + "\n";
        if (row.trace != nullptr)
            expected += std::string(row.trace) + "\n";
        // The thread traces its start by itself; it may not have run yet when the child prints.
        std::string out = child.out;
        const std::string started = "threadStopTimeout()\n";
        if (out.size() >= started.size() && out.compare(out.size() - started.size(), started.size(), started) == 0)
            out.resize(out.size() - started.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(StopTimeout, TargetsThatNeverReachADebugPointAreListedAndTheStopForced)
{
    setenv("WV_SCX_STOP_TIMEOUT_SEC", "1", 1);
    static RecordingController controller;
    scx::SimulationEngine* engine = makeEngineOn(&controller);
    // In one array, so that the engine's map lists them in this order.
    static FakeControlTarget targets[3];
    targets[0].onItsWay = true;
    targets[2].onItsWay = true;
    engine->registerControlTarget(&targets[0], "core0");
    engine->registerControlTarget(&targets[1], "core1");
    engine->registerControlTarget(&targets[2], "dsp");

    EXPECT_FALSE(engine->stopAtDebugPoint(nullptr));
    EXPECT_EQ(controller.stops.load(), 0);
    ASSERT_TRUE(eventually([&] { return controller.stops.load() == 1; }));
    const std::vector<Report> warnings = reports().of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, "stop at a debug point failed");
    EXPECT_EQ(warnings[0].text, "Simulation suspended before these target(s) could reach debug point: core0;dsp;");
    // The forced stop leaves the states as they were.
    EXPECT_FALSE(engine->isControlTargetAtDebugPoint(&targets[0]));
    EXPECT_TRUE(engine->isControlTargetAtDebugPoint(&targets[1]));

    // The thread is ready for the next stop request as soon as the stop is forced; a second
    // time-out lists the same targets.
    EXPECT_FALSE(engine->stopAtDebugPoint(nullptr));
    ASSERT_TRUE(eventually([&] { return controller.stops.load() == 2; }));
    EXPECT_EQ(reports().of("warning").size(), 2u);
    EXPECT_EQ(reports().of("warning").back().text, warnings[0].text);

    scx::SimulationEngine::destroy();
    EXPECT_EQ(reports().count("Quiting threadStopTimeout."), 1);
}

TEST(StopTimeout, AStopCompletedInTimeDisarmsWithoutAWarning)
{
    // Long enough that only a completed stop can end the armed wait.
    setenv("WV_SCX_STOP_TIMEOUT_SEC", "600", 1);
    static RecordingController controller;
    scx::SimulationEngine* engine = makeEngineOn(&controller);
    static FakeControlTarget target;
    target.onItsWay = true;
    engine->registerControlTarget(&target, "core0");

    EXPECT_FALSE(engine->stopAtDebugPoint(nullptr));
    ASSERT_TRUE(eventually([] { return reports().count("threadStopTimeout(): TimedWait for reset_event") == 1; }));
    engine->controlTargetHalted(&target, true);
    EXPECT_TRUE(engine->stopAtDebugPoint(nullptr));
    ASSERT_TRUE(eventually([] { return reports().count("threadStopTimeout(): reset_event received; cleared") == 1; }));
    EXPECT_EQ(controller.stops.load(), 1);
    EXPECT_TRUE(reports().of("warning").empty());

    // Ending the engine ends an idle thread at once.
    scx::SimulationEngine::destroy();
    EXPECT_EQ(reports().count("Quiting threadStopTimeout."), 1);
}

TEST(ScxFunctions, BeforeInitialisationEachEndsTheProcess)
{
    const std::string text = "Fatal: simulation not properly initialized: did you forget to call scx_initialize()?\n";
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"simulated_time_limit", [] { scx::scx_simulated_time_limit(1.0); }},
        {"cycle_limit", [] { scx::scx_cycle_limit(10); }},
        {"min_sync_latency_seconds", [] { scx::scx_min_sync_latency_seconds(1.0); }},
        {"min_sync_latency", [] { scx::scx_min_sync_latency(1); }},
        {"get_min_sync_latency", [] { scx::scx_get_min_sync_latency(); }},
        {"get_min_sync_latency_seconds", [] { scx::scx_get_min_sync_latency_seconds(); }},
        {"get_scheduler", [] { scx::scx_get_scheduler(); }},
        {"sync", [] { scx::scx_sync(1.0); }},
        {"register_target", [] { scx::scx_register_target(nullptr, nullptr); }},
        {"unregister_target", [] { scx::scx_unregister_target("x"); }},
        {"get_interface_registry", [] { scx::scx_get_interface_registry(); }},
        {"get_selk_interface", [] { scx::scx_get_selk_interface(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const testsupport::ChildResult child = testsupport::runInChild([&] {
            call();
            std::printf("returned\n");
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exitStatus, 1);
        EXPECT_EQ(child.err, text);
        EXPECT_EQ(child.out, "");
    }
    // A limit that is not positive does not look for the engine.
    const testsupport::ChildResult zero = testsupport::runInChild([] {
        scx::scx_simulated_time_limit(0);
        scx::scx_simulated_time_limit(-1);
        std::printf("returned\n");
    });
    EXPECT_EQ(zero.exitStatus, 0);
    EXPECT_EQ(zero.out, "returned\n");
    EXPECT_EQ(zero.err, "");
}

TEST(ScxFunctions, SchedulerSettingsConvertSecondsToTheNearestTick)
{
    static RecordingScheduler scheduler;
    static RecordingController controller(&scheduler);
    scx::SimulationEngine* engine = makeEngineOn(&controller);
    EXPECT_EQ(scx::scx_get_scheduler(), &scheduler);
    EXPECT_EQ(engine->scheduler(), &scheduler);

    struct Row {
        double period;
        double seconds;
        uint64_t ticks;
    };
    const Row rows[] = {
        {1e-9, 1.5e-6, 1500}, {1e-9, 2.4e-9, 2}, {1e-9, 2.6e-9, 3}, {1e-12, 0.001, 1000000000},
        {0.5, 1.0, 2},        {0, 1.0, 0},       {1e-9, 0, 0},      {1e-9, -1.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.period) + " " + std::to_string(row.seconds));
        scheduler.tickPeriod = row.period;
        scx::scx_min_sync_latency_seconds(row.seconds);
        EXPECT_EQ(scx::scx_get_min_sync_latency(), row.ticks);
        EXPECT_DOUBLE_EQ(scx::scx_get_min_sync_latency_seconds(), static_cast<double>(row.ticks) * row.period);
    }
    scx::scx_min_sync_latency(1234);
    EXPECT_EQ(scheduler.minSyncLatency, 1234u);

    // Deprecated: a warning on every call, and the synchronisation point still added.
    scheduler.tickPeriod = 1e-9;
    scx::scx_sync(1e-6);
    scx::scx_sync(2e-6);
    EXPECT_EQ(scheduler.syncPoints, (std::vector<uint64_t>{1000, 2000}));
    const std::vector<Report> warnings = reports().of("warning");
    ASSERT_EQ(warnings.size(), 2u);
    for (const Report& warning : warnings) {
        EXPECT_EQ(warning.type, "/TAV/Tessaline/deprecated");
        EXPECT_EQ(warning.text,
                  "scx::scx_sync(): deprecated, use sc_core::sc_prim_channel::async_request_update() instead.");
    }

    // The simulated-time limit asks the scheduler for its thread once.
    scx::scx_simulated_time_limit(1.0);
    scx::scx_simulated_time_limit(2.0);
    EXPECT_EQ(scheduler.threadNames, (Strings{"$simlimit"}));
}

TEST(ScxFunctions, EngineSettingsAndTargetsReachTheEngine)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::scx_cycle_limit(77);
    EXPECT_EQ(engine->cycleLimit(), 77u);
    EXPECT_EQ(scx::scx_get_interface_registry(), engine->simulationContext().getInterfaceRegistry());
    EXPECT_NE(scx::scx_get_interface_registry(), nullptr);
    EXPECT_EQ(scx::scx_get_selk_interface(), engine->getSelkInterface());

    const size_t before = engine->targets().size();
    scx::scx_register_target(nullptr, nullptr);
    EXPECT_EQ(engine->targets().size(), before);

    // A registered target stays its owner's: unregistering does not delete it.
    static eslapi::VEXITargetInfo_t record{0, "Ext", "ext.core", "1.0", "", "Core", 0, true, 0, "", 0, "", false};
    static FakeDebugInterface debug;
    scx::scx_register_target(&record, &debug);
    ASSERT_EQ(engine->targets().size(), before + 1);
    EXPECT_EQ(engine->targets().back(), &record);
    EXPECT_EQ(engine->targetInterfaces().at("ext.core"), &debug);
    scx::scx_unregister_target("ext.core");
    EXPECT_EQ(engine->targets().size(), before);
    EXPECT_EQ(engine->targetInterfaces().count("ext.core"), 0u);
    EXPECT_STREQ(record.instanceName, "ext.core");
}

} // namespace
