// The engine outside a run: construction, registries, registration, the work queue and
// the start-up settings. One engine per process: ctest runs every case in a process of
// its own, and cases that need several engines make each in a child process.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "debug/AnalyticsPort.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/AsyncEvent.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/NullPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// Answers no scheduler: the engine's construction ends early.
class ControllerWithoutScheduler : public scx::scx_simcontrol_if {
public:
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override { return nullptr; }
    scx::scx_report_handler_if* get_report_handler() override { return &reports(); }
    void run() override {}
    void stop() override {}
    bool status() override { return false; }
    void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    void process_idle() override {}
    void shutdown() override { ++shutdowns; }
    void add_callback(scx::scx_simcallback_if*) override { ++callbacks; }
    void remove_callback(scx::scx_simcallback_if*) override {}

    // These counts let a test see whether construction got as far as adding its callback and
    // whether the life cycle shut the controller down.
    int shutdowns = 0;
    int callbacks = 0;
};

TEST(SimulationEngine, PublishesItsServicesThroughTheContext)
{
    scx::SimulationEngine* engine = makeEngine();
    eslapi::CAInterface* registry = engine->simulationContext().getInterfaceRegistry();
    // ObtainInterface returns the common base pointer, so this downcast rests entirely on the
    // requested name matching the type; nothing checks it at run time.
    auto* components =
        static_cast<kl::ComponentRegistry*>(registry->ObtainInterface("kl.ComponentRegistry", 0, nullptr));
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->ObtainInterface("kl.ComponentRegistry", 0, nullptr), components);
    EXPECT_EQ(components->ObtainInterface("eslapi.CAInterface", 0, nullptr), registry);
    EXPECT_EQ(engine->simulationContext().getSimulationEngine(), engine);

    eslapi::CAInterface* scheduler = components->findComponent("scheduler");
    ASSERT_NE(scheduler, nullptr);
    // Starts at 0 so that the 1 expected afterwards can only have been written by the call. The
    // scheduler component serves revision 1 and refuses revision 2.
    eslapi::if_rev_t revision = 0;
    EXPECT_EQ(scheduler->ObtainInterface("kl.SchedulerInterfaceForComponents", 1, &revision), engine->scheduler());
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(scheduler->ObtainInterface("kl.SchedulerInterfaceForComponents", 2, nullptr), nullptr);

    const char* error = nullptr;
    // The engine has more than one interface base, and each base can sit at its own address. The
    // cast selects the base the lookup must return; other comparisons in this test cast for the
    // same reason.
    EXPECT_EQ(kl::obtainComponentInterface(registry, "vexiSimulation", "eslapi.VEXISimulation2", 0, nullptr, &error),
              static_cast<eslapi::VEXISimulation*>(engine));
    // The component is registered but does not offer this interface, hence "interface not found"
    // and not the text for a missing component. The findComponent check below confirms which of
    // the two lookups failed.
    EXPECT_EQ(kl::obtainComponentInterface(registry, "qtvRegistry", "SystemTraceInterface1", 0, nullptr, &error),
              nullptr);
    EXPECT_STREQ(error, "interface not found");
    EXPECT_NE(components->findComponent("qtvRegistry"), nullptr);

    // Every interface part answers from the debug-interface registry.
    auto* broker = static_cast<eslapi::VEXIBroker*>(engine);
    EXPECT_EQ(broker->ObtainInterface("eslapi.VEXIBroker2", 0, nullptr), broker);
    EXPECT_EQ(broker->ObtainInterface("eslapi.VEXISimulation2", 0, nullptr),
              static_cast<eslapi::VEXISimulation*>(engine));
    EXPECT_EQ(broker->ObtainInterface("eslapi.VEXIBroker2", 1, nullptr), nullptr);
    EXPECT_EQ(broker->ObtainInterface("no.such.Interface", 0, nullptr), nullptr);
    // The helper yields null although the registry does answer to kl.CASelkInterface, so finding
    // that entry does not mean that a Selk interface can be had from it.
    EXPECT_EQ(kl::obtainSelkInterface(registry), nullptr);
    EXPECT_NE(registry->ObtainInterface("kl.CASelkInterface", 0, nullptr), nullptr);

    Strings ports;
    for (const auto& [name, port] : engine->publishedPorts())
        ports.push_back(name);
    // The comparison depends on order: the names are expected in byte order, where '$' comes
    // before the letters.
    EXPECT_EQ(ports, (Strings{"$analytics", "simExec", "vexiExec"}));
    EXPECT_EQ(reports().count("Using stop_mode=SCX_STOP_ALL_DEBUGGABLE."), 1);
    // The thread that constructs the engine is recorded as a simulation thread at once, before any
    // connect.
    EXPECT_EQ(engine->simulationThreadIds(), (std::vector<uint32_t>{kl::platform::currentThreadId()}));
}

TEST(SimulationEngine, ASecondCreateTracesButKeepsTheFirstEngine)
{
    scx::SimulationEngine* engine = makeEngine("first");
    scx::SimulationEngine::create("second", nullptr);
    EXPECT_EQ(scx::getSimulationEngine(), engine);
    EXPECT_EQ(engine->getName(), "first");
    // The trace of create() appears while the constructor's does not, which shows that no second
    // object was built. "(nil)" is how glibc prints a null pointer with %p.
    EXPECT_EQ(reports().count("create('second', (nil))"), 1);
    EXPECT_EQ(reports().count("SimulationEngine('second', (nil))"), 0);
}

TEST(SimulationEngine, GettersWithoutInitialisationEndTheProcess)
{
    const std::string text = "Fatal: simulation not properly initialized: did you forget to call scx_initialize()?\n";
    // A getter called too early ends its whole process with status 1, so each getter gets its own
    // child; in a shared one the second call would never be reached.
    testsupport::ChildResult engine = testsupport::runInChild([] { scx::getSimulationEngine(); });
    EXPECT_TRUE(engine.exited);
    EXPECT_EQ(engine.exitStatus, 1);
    EXPECT_EQ(engine.err, text);
    testsupport::ChildResult handler = testsupport::runInChild([] { scx::getReportHandler(); });
    EXPECT_EQ(handler.exitStatus, 1);
    EXPECT_EQ(handler.err, text);
}

// Prints the engine's traces as they come, so that those written at exit are seen.
class PrintingReports : public RecordingReports {
public:
    void message(int level, const char* type, const char*, int, const char* format, ...) override
    {
        // Letting one message type through keeps the output down to the engine's own traces, one
        // per line, so that a test can match several consecutive lines as a single string.
        if (std::string(type) != "SimulationEngine")
            return;
        va_list args;
        va_start(args, format);
        std::vprintf(format, args);
        va_end(args);
        std::printf("\n");
        std::fflush(stdout);
    }
};

std::string traceAtExit(bool destroyFirst)
{
    return testsupport::runInChild([&] {
               // Exit handlers and static destructors run in reverse order of registration.
               // Constructed before create(), these two statics outlive whatever create() itself
               // registers for exit, so an engine that ends that late can still call its report
               // handler and controller.
               static PrintingReports printing;
               static ControllerWithoutScheduler controller;
               scx::setReportHandler(&printing);
               scx::SimulationEngine::create("IoT_Halvane_48", &controller);
               if (destroyFirst) {
                   scx::SimulationEngine::destroy();
                   std::printf("engine %s\n", scx::SimulationEngine::instance() == nullptr ? "gone" : "kept");
               }
               // std::exit runs the static destructors and exit handlers, which the case without
               // destroy() depends on to see the engine end.
               std::exit(0);
           })
        .out;
}

TEST(SimulationEngine, DestroyEndsTheEngineOnceAndExitLeavesItAlone)
{
    const std::string destroyed = traceAtExit(true);
    // One string holds all three lines, so this checks their order and that no other engine trace
    // comes between them.
    EXPECT_NE(destroyed.find("destroy()\n~SimulationEngine()\nend()\n"), std::string::npos) << destroyed;
    EXPECT_NE(destroyed.find("engine gone\n"), std::string::npos);
    // Equal first and last positions mean that the destructor's trace occurs exactly once. Two
    // misses would also compare equal, but the check on the three lines above has already ruled
    // that out.
    EXPECT_EQ(destroyed.find("~SimulationEngine()"), destroyed.rfind("~SimulationEngine()"));

    // Without destroy the engine ends at exit.
    const std::string atExit = traceAtExit(false);
    EXPECT_NE(atExit.find("~SimulationEngine()\nend()\n"), std::string::npos) << atExit;
}

TEST(SimulationEngine, ProxyingVariable)
{
    struct Case {
        const char* value; // null: not set
        bool proxying;
    };
    // Proxying stays on unless the variable holds a word taken as true; "TRUE" and "true" both
    // count. Unset, empty and unrecognised values all leave it on.
    const Case cases[] = {{nullptr, true}, {"0", true},    {"false", true}, {"garbage", true}, {"", true},
                          {"1", false},    {"yes", false}, {"TRUE", false}, {"true", false}};
    for (const Case& c : cases) {
        testsupport::ChildResult child = testsupport::runInChild([&] {
            if (c.value != nullptr)
                setenv("QZ_SCX_DISABLE_VEXI_PROXYING", c.value, 1);
            scx::SimulationEngine* engine = makeEngine();
            // The fields are the proxying state, the number of warnings, and the processDebug
            // traces before and after one call. With "1" the child prints "off 1 0 1" and the
            // warning's type; with "0" it prints "on 0 0 0", as processDebug leaves this trace
            // only when proxying is off.
            std::cout << (engine->proxyingEnabled() ? "on" : "off") << " " << reports().of("warning").size() << " "
                      << reports().count("processDebug(reject=false)");
            engine->processDebug(false);
            std::cout << " " << reports().count("processDebug(reject=false)");
            if (!reports().of("warning").empty())
                std::cout << " " << reports().of("warning")[0].type;
        });
        const std::string label = c.value != nullptr ? c.value : "(unset)";
        EXPECT_EQ(child.out, c.proxying ? "on 0 0 0" : "off 1 0 1 disabling thread marshalling") << label;
    }
}

TEST(SimulationEngine, WithoutASchedulerTheEngineExistsWithoutItsServices)
{
    static ControllerWithoutScheduler controller;
    // The report handler goes in before create() because the error checked below is raised during
    // construction.
    scx::setReportHandler(&reports());
    selk::installSelkEngineFactory(&selkDouble());
    scx::SimulationEngine::create("IoT_Halvane_48", &controller);
    scx::SimulationEngine* engine = scx::getSimulationEngine();

    ASSERT_EQ(reports().of("error").size(), 1u);
    EXPECT_EQ(reports().of("error")[0].type, "get scheduler failed");
    EXPECT_EQ(reports().of("error")[0].text, "IoT_Halvane_48: null pointer returned");
    // Construction stops before the ports are published and the controller callback is added. The
    // context and its registries exist all the same, so lookups work and simply find no scheduler.
    EXPECT_TRUE(engine->publishedPorts().empty());
    EXPECT_EQ(controller.callbacks, 0);
    eslapi::CAInterface* registry = engine->simulationContext().getInterfaceRegistry();
    auto* components =
        static_cast<kl::ComponentRegistry*>(registry->ObtainInterface("kl.ComponentRegistry", 0, nullptr));
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(components->findComponent("scheduler"), nullptr);

    // The life cycle still runs without a crash and without phase events.
    engine->connect();
    engine->init();
    engine->reset();
    engine->end();
    EXPECT_TRUE(log().phases.empty());
    EXPECT_EQ(controller.shutdowns, 1);
}

TEST(SimulationEngine, ASubsystemNameIsRegisteredOnce)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::ExportedVirtualSubsystem first("board", stubFactory());
    scx::ExportedVirtualSubsystem second("board", stubFactory());
    ASSERT_EQ(reports().of("error").size(), 1u);
    EXPECT_EQ(reports().of("error")[0].type, "EVS already exists");
    EXPECT_EQ(reports().of("error")[0].text, "'board'");
    ASSERT_EQ(engine->subsystems().size(), 1u);
    EXPECT_EQ(engine->subsystems()[0], &first);
    // Three targets are the first subsystem's own: itself, its cpu and its uart. Had the refused
    // one added its targets too, there would be six.
    EXPECT_EQ(engine->targets().size(), 3u);
}

TEST(SimulationEngine, SingleSubsystemModeRefusesASecondSubsystem)
{
    scx::SimulationEngine* engine = makeEngine();
    engine->setSingleSubsystemMode(true);
    scx::ExportedVirtualSubsystem first("board", stubFactory());
    // The name differs from the first on purpose: the refusal comes from the single-subsystem mode
    // and not from the check for duplicate names.
    scx::ExportedVirtualSubsystem second("other", stubFactory());
    ASSERT_EQ(reports().of("error").size(), 1u);
    EXPECT_EQ(reports().of("error")[0].text,
              "scx::scx_set_single_evs() called but multiple EVSes are attempting to be registered.(other)");
    EXPECT_EQ(engine->subsystems().size(), 1u);
}

TEST(SimulationEngine, TargetNamesCarryTheSubsystemPrefix)
{
    scx::SimulationEngine* engine = makeEngine("platform");
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    Strings names;
    std::vector<uint32_t> ids;
    for (const eslapi::VEXITargetInfo_t* target : engine->targets()) {
        names.push_back(target->instanceName);
        ids.push_back(target->id);
        EXPECT_STREQ(target->systemName, "Kiln Maker:platform");
    }
    // The subsystem is a target under its bare name, and its components follow as "board.cpu" and
    // "board.uart". Ids count up from 0 in the same order, while the engine's name shows up only
    // in systemName.
    EXPECT_EQ(names, (Strings{"board", "board.cpu", "board.uart"}));
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(engine->targets().front()->executesSoftware == false);
    EXPECT_TRUE((*std::next(engine->targets().begin()))->executesSoftware);
}

// Records whether it ran or was cancelled.
class CountingEvent : public kl::AsyncEvent {
public:
    // Events share one log by reference, so the order across them can be checked. The log must
    // outlive the events, which the test ensures by declaring it first.
    explicit CountingEvent(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    bool run() override
    {
        log_.push_back("run " + name_);
        return true;
    }
    void cancel() override { log_.push_back("cancel " + name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(SimulationEngine, ProcessDebugRunsOrCancelsEverythingQueued)
{
    scx::SimulationEngine* engine = makeEngine();
    Strings events;
    CountingEvent a(events, "a"), b(events, "b"), c(events, "c");
    engine->queueDebugEvent(&a);
    // A null event is ignored: it leaves no entry and does not disturb the work queued around it.
    engine->queueDebugEvent(nullptr);
    engine->processDebug(false);
    engine->queueDebugEvent(&b);
    engine->processDebug(true);
    // Passing false runs the queue and true cancels it. Each event appears once although
    // processDebug is called twice, so handled work does not stay queued.
    EXPECT_EQ(events, (Strings{"run a", "cancel b"}));

    // Work queued after the end is cancelled, never run.
    engine->end();
    engine->queueDebugEvent(&c);
    // The argument false would normally run the event; after end() it is cancelled regardless. The
    // check does not tell whether that happens on queueing or here.
    engine->processDebug(false);
    EXPECT_EQ(events, (Strings{"run a", "cancel b", "cancel c"}));
}

TEST(SimulationEngine, AResetWithAStopRequestedResetsNoSubsystem)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::ExportedVirtualSubsystem subsystem("board", stubFactory());
    subsystem.instantiate();
    engine->resetSimulation();
    EXPECT_EQ(log().phases, (std::vector<uint32_t>{13, 14, 15}));
    EXPECT_EQ(log().ops(), (Strings{"reset(0)"}));
    EXPECT_TRUE(engine->debugStarted());

    engine->requestStop();
    engine->resetSimulation();
    // The second reset emits its three phases again, but the operations gain only "interrupt" and
    // no second "reset(0)". Phase listeners therefore cannot take these phases as proof that a
    // subsystem was reset.
    EXPECT_EQ(log().phases, (std::vector<uint32_t>{13, 14, 15, 13, 14, 15}));
    EXPECT_EQ(log().ops(), (Strings{"reset(0)", "interrupt"}));
}

TEST(SimulationEngine, ConnectOnAnotherThreadMakesItTheSimulationThread)
{
    scx::SimulationEngine* engine = makeEngine();
    const uint32_t constructing = kl::platform::currentThreadId();
    uint32_t connecting = 0;
    std::thread other([&] {
        connecting = kl::platform::currentThreadId();
        engine->connect();
    });
    // The join makes the other thread's write to the plain variable connecting visible here, so it
    // needs no atomic.
    other.join();
    EXPECT_EQ(engine->simulationThreadId(), connecting);
    // The new thread becomes the current simulation thread, and the constructing one stays in the
    // list ahead of it.
    EXPECT_EQ(engine->simulationThreadIds(), (std::vector<uint32_t>{constructing, connecting}));
    EXPECT_EQ(
        reports().count("connect(): simulation started in a thread different from where scx_initialize() was called"),
        1);
    EXPECT_EQ(log().phases, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(SimulationEngine, AnalyticsEventsWaitForTheClient)
{
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_TRUE(kl::trackAnalytics(*engine, "TavIP", "Uart"));
    EXPECT_TRUE(kl::trackAnalytics(*engine, "DebugServer", "VEXI"));
    using Pairs = std::deque<std::pair<std::string, std::string>>;
    // With no client attached, tracking still returns true; the events are kept as pairs in the
    // order they were sent.
    EXPECT_EQ(engine->pendingAnalytics(), (Pairs{{"TavIP", "Uart"}, {"DebugServer", "VEXI"}}));
}

TEST(SimulationEngine, BadDebuggerCallsAnswerWithoutTargets)
{
    scx::SimulationEngine* engine = makeEngine();
    auto* simulation = static_cast<eslapi::VEXISimulation*>(engine);
    auto* broker = static_cast<eslapi::VEXIBroker*>(engine);
    // The value 99 is a marker: finding it unchanged shows that a refused call does not write the
    // count.
    uint32_t count = 99;
    EXPECT_NE(simulation->GetTargetInfos(0, 1, nullptr, &count), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 99u);
    EXPECT_NE(simulation->GetTargetInfos(0, 1, nullptr, nullptr), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(simulation->GetTarget(12345), nullptr);
    EXPECT_NE(broker->GetSimulationInfos(0, 1, nullptr, nullptr), eslapi::VEXI_STATUS_OK);
    EXPECT_NE(broker->GetSimulationFactories(0, 1, nullptr, nullptr), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(broker->SelectSimulation(7, nullptr, nullptr, nullptr), nullptr);
    // Null subsystems and targets are accepted without a crash and add nothing, so the target list
    // stays empty.
    engine->registerSubsystem(nullptr);
    engine->unregisterSubsystem(nullptr);
    engine->registerTarget(nullptr, nullptr, false);
    EXPECT_TRUE(engine->targets().empty());
}

} // namespace
