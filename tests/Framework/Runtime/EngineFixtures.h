#pragma once

#include "selk/SelkEngine.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXIAllUnsupported.h"
#include "gen/scx_report_handler_if.h"
#include "gen/scx_simcontroller.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/platform/Process.h"
#include "gen/stub/BodyRunnable.h"
#include "tests/support/RecordingReports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Doubles shared by the engine's tests. They live for the whole process (the engine
// reports through them until exit), and each test case runs in a process of its own.
namespace enginetest {

using stubboard::BodyRunnable;
using testsupport::Report;

// The engine's tests see its traces: the verbosity answered is 500.
class RecordingReports : public testsupport::RecordingReports {
public:
    RecordingReports() : testsupport::RecordingReports(500) {}
};

// What the stub top component and the JSON-RPC double saw, in order.
struct Log {
    std::mutex mutex;
    std::vector<std::string> operations;
    std::vector<uint32_t> phases;
    // Reasons of the simulation-time events, one per run and stop notice.
    std::vector<uint32_t> timeEvents;
    std::vector<uint32_t> interruptThreads;
    int instantiatedNotices = 0;
    int proxyWithdrawals = 0;

    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        operations.push_back(text);
    }
    std::vector<std::string> ops()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return operations;
    }
};

inline Log& log()
{
    static Log* instance = new Log;
    return *instance;
}

inline RecordingReports& reports()
{
    static RecordingReports* instance = new RecordingReports;
    return *instance;
}

class RecordingSelkInstance : public selk::SelkEngineInstance {
public:
    void notifySimulationPhase(uint64_t, uint32_t phase) override
    {
        std::lock_guard<std::mutex> lock(log().mutex);
        log().phases.push_back(phase);
    }
    void notifySimulationTimeEvent(uint32_t reason) override
    {
        std::lock_guard<std::mutex> lock(log().mutex);
        log().timeEvents.push_back(reason);
    }
    void unregisterFunctions() override { ++log().instantiatedNotices; }
    void withdrawProxy() override { ++log().proxyWithdrawals; }
};

class RecordingSelkFactory : public selk::SelkEngineFactory {
public:
    selk::r0master::SelkConnectionInterface* createGlobalInstance() override
    {
        ++globalInstances;
        return nullptr;
    }
    selk::SelkEngineInstance* createEngineInstance(selk::SelkEngine&,
                                                   selk::r0master::SelkConnectionInterface*) override
    {
        return &instance;
    }

    int globalInstances = 0;
    RecordingSelkInstance instance;
};

inline RecordingSelkFactory& selkDouble()
{
    static RecordingSelkFactory* instance = new RecordingSelkFactory;
    return *instance;
}

// A debug interface that only has to be found in a map.
class FakeDebugInterface : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

// A target's debug interface that supports nothing but answers its "eslapi.VEXI2".
class NeutralDebugInterface : public VEXIAllUnsupported {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return ifName != nullptr && std::string(ifName) == eslapi::VEXI::IFNAME() ? this : nullptr;
    }
};

// What the stub top does beyond recording; set by a test before the kernel runs.
struct Scenario {
    std::function<void(kl::KLControlProtocol&)> onInit;
    std::function<void(kl::KLControlProtocol&, kl::SimulationContext*)> onReset;
    std::function<void()> onInterrupt;
    // Sub-paths whose debug interfaces the top enters in the map (the top's own always).
    std::vector<std::string> debugPaths;
};

inline Scenario& scenario()
{
    static Scenario* instance = new Scenario;
    return *instance;
}

// The top component: a "$control" port that records every host operation.
class StubTop : public kl::ComponentWithPorts {
public:
    StubTop(const std::string& name, kl::SimulationContext* context) : ComponentWithPorts(name), context_(context)
    {
        kl::bindMemberBehaviour<&StubTop::configure>(control.configure, this);
        kl::bindMemberBehaviour<&StubTop::init>(control.init, this);
        kl::bindMemberBehaviour<&StubTop::interconnect>(control.interconnect, this);
        kl::bindMemberBehaviour<&StubTop::reset>(control.reset, this);
        kl::bindMemberBehaviour<&StubTop::interrupt>(control.interrupt, this);
        kl::bindMemberBehaviour<&StubTop::disconnect>(control.disconnect, this);
        kl::bindMemberBehaviour<&StubTop::terminate>(control.terminate, this);
        kl::bindMemberBehaviour<&StubTop::populateVEXIMap>(control.populateVEXIMap, this);
        publishPeerPort("$control", &control);
    }
    ~StubTop() override { log().add("deleted"); }

    void configure(const kl::Params& params)
    {
        std::string text;
        log().add(params.getText("p", text) ? "configure(p=" + text + ")" : "configure");
    }
    void init()
    {
        log().add("init");
        if (scenario().onInit)
            scenario().onInit(control);
    }
    void interconnect() { log().add("interconnect"); }
    void reset(int level)
    {
        log().add("reset(" + std::to_string(level) + ")");
        if (scenario().onReset)
            scenario().onReset(control, context_);
    }
    void interrupt()
    {
        log().add("interrupt");
        {
            std::lock_guard<std::mutex> lock(log().mutex);
            log().interruptThreads.push_back(kl::platform::currentThreadId());
        }
        if (scenario().onInterrupt)
            scenario().onInterrupt();
    }
    void disconnect() { log().add("disconnect"); }
    void terminate() { log().add("terminate"); }
    void populateVEXIMap(std::map<std::string, eslapi::CAInterface*>& map, const std::string& prefix)
    {
        log().add("populateVEXIMap");
        map[prefix + getName()] = &debug_;
        for (const std::string& path : scenario().debugPaths)
            map[prefix + getName() + "." + path] = &debug_;
    }

    kl::KLControlProtocol control;

private:
    kl::SimulationContext* context_;
    NeutralDebugInterface debug_;
};

// The top's factory: the top and two described children, "cpu" and "uart".
class StubFactory : public kl::BasicComponentFactory {
public:
    StubFactory()
    {
        addComponentInfo({&top_, 0, nullptr, ""}, "");
        addComponentInfo({&cpu_, 0, nullptr, "cpu"}, "cpu");
        addComponentInfo({nullptr, 0, nullptr, "untargeted"}, "untargeted");
        addComponentInfo({&uart_, 0, nullptr, "uart"}, "uart");
    }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context, const kl::Params&) override
    {
        return new StubTop(name, context);
    }

private:
    eslapi::VEXITargetInfo_t top_{0, "Top", "", "1.0", "", "System", 0, false, 0, "", 0, "", false};
    eslapi::VEXITargetInfo_t cpu_{0, "Core", "", "1.0", "", "Core", 0, true, 0, "", 0, "", false};
    eslapi::VEXITargetInfo_t uart_{0, "Uart", "", "1.0", "", "Peripheral", 0, false, 0, "", 0, "", false};
};

inline kl::ComponentFactory* stubFactory()
{
    return new StubFactory;
}


// The scheduler as a component finds it through its simulation context.
inline kl::v1_scheduler::SchedulerInterfaceForComponents* schedulerOf(kl::SimulationContext* context)
{
    return static_cast<kl::v1_scheduler::SchedulerInterfaceForComponents*>(kl::obtainComponentInterface(
        context->getInterfaceRegistry(), "scheduler", "kl.SchedulerInterfaceForComponents", 1, nullptr, nullptr));
}

// Starts a scheduler thread running body; the thread and its body live until exit.
inline void startThread(kl::SimulationContext* context, std::function<void()> body)
{
    struct Kept {
        std::vector<std::unique_ptr<BodyRunnable>> runnables;
        std::vector<kl::v1_scheduler::SchedulerThread*> threads;
    };
    static Kept* kept = new Kept;
    kept->runnables.push_back(std::make_unique<BodyRunnable>(std::move(body)));
    kl::v1_scheduler::SchedulerThread* thread =
        schedulerOf(context)->createThread("test thread", kept->runnables.back().get());
    ASSERT_NE(thread, nullptr);
    kept->threads.push_back(thread);
    thread->start();
}

// Report handler, JSON-RPC double and board factory in place; the engine made on the
// process's controller.
inline scx::SimulationEngine* makeEngine(const std::string& name = "IoT_Halvane_48")
{
    scx::setReportHandler(&reports());
    selk::installSelkEngineFactory(&selkDouble());
    IoT_Halvane_48_NMS::setTopFactoryGetter(&stubFactory);
    scx::SimulationEngine::create(name, scx::default_simcontroller());
    return scx::getSimulationEngine();
}

} // namespace enginetest
