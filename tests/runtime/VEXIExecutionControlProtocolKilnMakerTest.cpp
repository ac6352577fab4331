#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"

#include "debug/Runnable.h"
#include "runtime/core/ComponentWithPorts.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using eslapi::VEXIReturn_t;

TEST(VEXIExecutionControlProtocolKilnMaker, BehavioursInPortOrderWithTheirDirections)
{
    kl::VEXIExecutionControlProtocolKilnMaker port;
    const std::vector<std::string> expected = {"run",
                                               "stepCycle",
                                               "stop",
                                               "reset",
                                               "getSystemProperty",
                                               "getTargetInfo",
                                               "getExecMode",
                                               "lockSimState",
                                               "releaseSimState",
                                               "runRunnable",
                                               "getProxyingOK",
                                               "callbackModeChangeRun",
                                               "callbackModeChangeStop",
                                               "callbackReset",
                                               "callbackKillInterface",
                                               "callbackMessage"};
    std::vector<std::string> names;
    for (const auto& b : port.behaviours()) {
        names.push_back(b.name);
        const kl::DirectedConnectorBase* directed = b.connector->asDirectedConnector();
        ASSERT_NE(directed, nullptr) << b.name;
        const bool callback = b.name.rfind("callback", 0) == 0;
        EXPECT_EQ(directed->direction(),
                  callback ? kl::DirectedConnectorBase::Master : kl::DirectedConnectorBase::Slave)
            << b.name;
    }
    EXPECT_EQ(names, expected);
}

// The engine's side of the port, recording what the debug interface asks for.
class Engine : public kl::ComponentWithPorts {
public:
    Engine() : ComponentWithPorts("engine")
    {
        kl::bindMemberBehaviour<&Engine::run>(vexiExec.run, this);
        kl::bindMemberBehaviour<&Engine::stepCycle>(vexiExec.stepCycle, this);
        kl::bindMemberBehaviour<&Engine::stop>(vexiExec.stop, this);
        kl::bindMemberBehaviour<&Engine::reset>(vexiExec.reset, this);
        kl::bindMemberBehaviour<&Engine::getSystemProperty>(vexiExec.getSystemProperty, this);
        kl::bindMemberBehaviour<&Engine::getTargetInfo>(vexiExec.getTargetInfo, this);
        kl::bindMemberBehaviour<&Engine::getExecMode>(vexiExec.getExecMode, this);
        kl::bindMemberBehaviour<&Engine::lockSimState>(vexiExec.lockSimState, this);
        kl::bindMemberBehaviour<&Engine::releaseSimState>(vexiExec.releaseSimState, this);
        kl::bindMemberBehaviour<&Engine::runRunnable>(vexiExec.runRunnable, this);
        kl::bindMemberBehaviour<&Engine::getProxyingOK>(vexiExec.getProxyingOK, this);
        publishPeerPort("vexiExec", &vexiExec);
    }

    VEXIReturn_t run() { return note("run", eslapi::VEXI_STATUS_OK); }
    VEXIReturn_t stepCycle(uint64_t cycles)
    {
        return note("stepCycle " + std::to_string(cycles), eslapi::VEXI_STATUS_CmdNotSupported);
    }
    VEXIReturn_t stop() { return note("stop", eslapi::VEXI_STATUS_OK); }
    VEXIReturn_t reset(uint32_t level)
    {
        return note("reset " + std::to_string(level), eslapi::VEXI_STATUS_IllegalArgument);
    }
    std::string getSystemProperty(const std::string& name)
    {
        note("getSystemProperty " + name, eslapi::VEXI_STATUS_OK);
        return "value of " + name;
    }
    VEXIReturn_t getTargetInfo(eslapi::VEXI* vexi, eslapi::VEXITargetInfo_t* info)
    {
        targetInfoVexi = vexi;
        info->id = 42;
        return note("getTargetInfo", eslapi::VEXI_STATUS_OK);
    }
    uint32_t getExecMode()
    {
        note("getExecMode", eslapi::VEXI_STATUS_OK);
        return 1;
    }
    void* lockSimState()
    {
        note("lockSimState", eslapi::VEXI_STATUS_OK);
        return &handle;
    }
    void releaseSimState(void* h)
    {
        note(h == &handle ? "releaseSimState handle" : "releaseSimState other", eslapi::VEXI_STATUS_OK);
    }
    VEXIReturn_t runRunnable(kl::Runnable& runnable)
    {
        note("runRunnable", eslapi::VEXI_STATUS_OK);
        runnable.run();
        return eslapi::VEXI_STATUS_TargetBusy;
    }
    bool getProxyingOK()
    {
        note("getProxyingOK", eslapi::VEXI_STATUS_OK);
        return true;
    }

    kl::VEXIExecutionControlProtocolKilnMaker vexiExec;
    std::vector<std::string> calls;
    eslapi::VEXI* targetInfoVexi = nullptr;
    int handle = 0;

private:
    VEXIReturn_t note(const std::string& call, VEXIReturn_t status)
    {
        calls.push_back(call);
        return status;
    }
};

// The debug interface's side: serves the engine's callbacks.
struct DebugSide {
    DebugSide()
    {
        kl::bindMemberBehaviour<&DebugSide::modeRun>(port.callbackModeChangeRun, this);
        kl::bindMemberBehaviour<&DebugSide::modeStop>(port.callbackModeChangeStop, this);
        kl::bindMemberBehaviour<&DebugSide::reset>(port.callbackReset, this);
        kl::bindMemberBehaviour<&DebugSide::kill>(port.callbackKillInterface, this);
        kl::bindMemberBehaviour<&DebugSide::message>(port.callbackMessage, this);
    }
    void modeRun() { calls.push_back("modeRun"); }
    void modeStop() { calls.push_back("modeStop"); }
    void reset(uint32_t level) { calls.push_back("reset " + std::to_string(level)); }
    void kill() { calls.push_back("kill"); }
    void message(const std::string& text) { calls.push_back("message " + text); }

    kl::VEXIExecutionControlProtocolKilnMaker port;
    std::vector<std::string> calls;
};

struct CountingRunnable : kl::Runnable {
    VEXIReturn_t run() override
    {
        ++runs;
        return eslapi::VEXI_STATUS_OK;
    }
    int runs = 0;
};

TEST(VEXIExecutionControlProtocolKilnMaker, DebugInterfaceReachesTheEngineAndTheEngineCallsBack)
{
    Engine engine;
    DebugSide debug;
    ASSERT_TRUE(debug.port.connect(engine.findPort("vexiExec")));

    EXPECT_EQ(debug.port.run(), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(debug.port.stepCycle(0x100000000ULL), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(debug.port.stop(), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(debug.port.reset(7), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(debug.port.getSystemProperty("x"), "value of x");
    eslapi::VEXITargetInfo_t info{};
    auto* vexi = reinterpret_cast<eslapi::VEXI*>(&info);
    EXPECT_EQ(debug.port.getTargetInfo(vexi, &info), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.targetInfoVexi, vexi);
    EXPECT_EQ(info.id, 42u);
    EXPECT_EQ(debug.port.getExecMode(), 1u);
    void* handle = debug.port.lockSimState();
    EXPECT_EQ(handle, &engine.handle);
    debug.port.releaseSimState(handle);
    CountingRunnable runnable;
    EXPECT_EQ(debug.port.runRunnable(runnable), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(runnable.runs, 1);
    EXPECT_TRUE(debug.port.getProxyingOK());
    EXPECT_EQ(engine.calls,
              (std::vector<std::string>{"run", "stepCycle 4294967296", "stop", "reset 7", "getSystemProperty x",
                                        "getTargetInfo", "getExecMode", "lockSimState", "releaseSimState handle",
                                        "runRunnable", "getProxyingOK"}));

    engine.vexiExec.callbackModeChangeRun();
    engine.vexiExec.callbackModeChangeStop();
    engine.vexiExec.callbackReset(0);
    engine.vexiExec.callbackKillInterface();
    engine.vexiExec.callbackMessage("hi");
    EXPECT_EQ(debug.calls, (std::vector<std::string>{"modeRun", "modeStop", "reset 0", "kill", "message hi"}));
}

TEST(VEXIExecutionControlProtocolKilnMaker, UnboundBehavioursAnswerTheUndefinedDefault)
{
    kl::VEXIExecutionControlProtocolKilnMaker engineSide;
    kl::VEXIExecutionControlProtocolKilnMaker debugSide;
    ASSERT_TRUE(debugSide.connect(&engineSide));
    EXPECT_TRUE(debugSide.getProxyingOK.isUnbound());
    EXPECT_TRUE(engineSide.callbackMessage.isUnbound());

    // Each unbound call reports on standard error and dumps the connector to standard output.
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    EXPECT_EQ(debugSide.run(), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(debugSide.getSystemProperty("x"), "");
    EXPECT_EQ(debugSide.getExecMode(), 0u);
    EXPECT_EQ(debugSide.lockSimState(), nullptr);
    EXPECT_FALSE(debugSide.getProxyingOK());
    CountingRunnable runnable;
    EXPECT_EQ(debugSide.runRunnable(runnable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(runnable.runs, 0);
    engineSide.callbackMessage("lost");
    const std::string text = err.stop();
    out.stop();

    size_t reports = 0;
    for (size_t at = text.find("*** Call to undefined behaviour:"); at != std::string::npos;
         at = text.find("*** Call to undefined behaviour:", at + 1))
        ++reports;
    EXPECT_EQ(reports, 7u) << text;
}

} // namespace
