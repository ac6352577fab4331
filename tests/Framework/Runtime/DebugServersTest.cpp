#include "SelkDoubles.h"

#include "Framework/Runtime/scx.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using enginetest::reports;
using selktest::CallbackTarget;
using selktest::events;
using selktest::server;
using Strings = std::vector<std::string>;

std::string envText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

size_t indexOf(const Strings& list, const std::string& item)
{
    return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

std::vector<testsupport::Report> errors()
{
    return reports().of("error");
}

TEST(DebugServers, InitEquipsTargetsInNameOrderBehindTheirLoggersAndEndRemovesThemInReverse)
{
    setenv("KL_ENABLE_VEXI_LOG", "", 1);
    VEXI2Logger::installVEXILoggerMaker(&selktest::makeRecordingLogger);
    scx::SimulationEngine* engine = selktest::makeEngine();
    ASSERT_TRUE(engine->callLoggingEnabled());
    // The targets outlive the engine, which ends at exit.
    static CallbackTarget* uartTarget = new CallbackTarget("uart");
    CallbackTarget& uart = *uartTarget;
    static CallbackTarget* cpuTarget = new CallbackTarget("cpu");
    CallbackTarget& cpu = *cpuTarget;
    static CallbackTarget* topTarget = new CallbackTarget("top");
    CallbackTarget& top = *topTarget;
    selktest::registerTarget(engine, "b.uart", &uart);
    selktest::registerTarget(engine, "a.cpu", &cpu);
    selktest::registerTarget(engine, "c.top", &top);
    top.addStatus = eslapi::VEXI_STATUS_CmdNotSupported;

    engine->init();

    const Strings setUp = events().all();
    const Strings expected{"logger VEXIlog-a.cpu file=''",  "through VEXIlog-a.cpu",  "add cpu",
                           "logger VEXIlog-b.uart file=''", "through VEXIlog-b.uart", "add uart",
                           "logger VEXIlog-c.top file=''",  "through VEXIlog-c.top",  "add top"};
    const size_t first = indexOf(setUp, expected.front());
    ASSERT_LT(first + expected.size(), setUp.size() + 1);
    EXPECT_EQ(Strings(setUp.begin() + first, setUp.begin() + first + expected.size()), expected);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(engine->callbackObjectCount(), 3u);
    EXPECT_EQ(engine->callLoggerCount(), 3u);
    // Only the message-string callback is enabled.
    std::string enable(eslapi::VEXI_CALLBACK_ENABLE_COUNT, '\0');
    enable[4] = 1;
    for (const CallbackTarget* target : {&cpu, &uart, &top}) {
        EXPECT_EQ(target->enable(), enable);
        ASSERT_NE(target->callback(), nullptr);
    }
    // What the target says through its callback object reaches the standard output.
    testsupport::OutputCapture output;
    cpu.callback()->doString("text from the core");
    EXPECT_EQ(output.stop(), "text from the core");
    // Equipped, the targets are asked to stop at a debug point.
    EXPECT_TRUE(reports().hasText("initDebug(): m_debugEnabled=false"));
    EXPECT_TRUE(reports().hasText("vexiExecPortStop()"));

    engine->end();
    const Strings all = events().all();
    const Strings teardown(all.begin() + static_cast<long>(setUp.size()), all.end());
    EXPECT_EQ(teardown, (Strings{"setProxyInterface(none)", "remove top", "remove uart", "remove cpu",
                                 "delete VEXIlog-c.top", "delete VEXIlog-b.uart", "delete VEXIlog-a.cpu"}));
    EXPECT_EQ(engine->callbackObjectCount(), 0u);
    EXPECT_EQ(engine->callLoggerCount(), 0u);
    EXPECT_TRUE(reports().hasText("endDebug(): m_debugEnabled=false"));
}

// One faulty target among three: the one before it stays equipped, the set-up ends there.
struct FaultyTarget {
    const char* name;
    bool hasVEXI;
    eslapi::VEXIReturn_t addStatus;
    bool logging;
    bool loggerRefused;
    bool fails;
};

std::ostream& operator<<(std::ostream& out, const FaultyTarget& row)
{
    return out << row.name;
}

class DebugSetUp : public testing::TestWithParam<FaultyTarget> {};

TEST_P(DebugSetUp, AFaultyTargetEndsTheSetUpThere)
{
    const FaultyTarget& row = GetParam();
    if (row.logging)
        setenv("KL_ENABLE_VEXI_LOG", "1", 1);
    else
        unsetenv("KL_ENABLE_VEXI_LOG");
    VEXI2Logger::installVEXILoggerMaker(&selktest::makeRecordingLogger);
    if (row.loggerRefused)
        selktest::refusedLoggerName() = "VEXIlog-b";
    scx::SimulationEngine* engine = selktest::makeEngine();
    // The targets outlive the engine, which ends at exit.
    static CallbackTarget* aTarget = new CallbackTarget("a");
    CallbackTarget& a = *aTarget;
    static CallbackTarget* bTarget = new CallbackTarget("b", row.hasVEXI);
    CallbackTarget& b = *bTarget;
    static CallbackTarget* cTarget = new CallbackTarget("c");
    CallbackTarget& c = *cTarget;
    b.addStatus = row.addStatus;
    selktest::registerTarget(engine, "a", &a);
    selktest::registerTarget(engine, "b", &b);
    selktest::registerTarget(engine, "c", &c);

    engine->init();

    EXPECT_NE(a.callback(), nullptr);
    EXPECT_EQ(c.callback() != nullptr, !row.fails);
    EXPECT_EQ(reports().hasText("vexiExecPortStop()"), !row.fails);
    if (row.fails) {
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].type, "add callback failed");
        EXPECT_EQ(errors()[0].text, "'b'");
    } else {
        EXPECT_TRUE(errors().empty());
    }
    EXPECT_EQ(engine->callLoggerCount(), !row.logging ? 0u : row.loggerRefused ? 1u : row.fails ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DebugSetUp,
    testing::Values(FaultyTarget{"Accepted", true, eslapi::VEXI_STATUS_OK, false, false, false},
                    FaultyTarget{"NotSupportedIsAccepted", true, eslapi::VEXI_STATUS_CmdNotSupported, false, false,
                                 false},
                    FaultyTarget{"Refused", true, eslapi::VEXI_STATUS_GeneralError, false, false, true},
                    FaultyTarget{"RefusedBehindALogger", true, eslapi::VEXI_STATUS_IllegalArgument, true, false, true},
                    FaultyTarget{"WithoutDebugInterface", false, eslapi::VEXI_STATUS_OK, false, false, true},
                    FaultyTarget{"LoggerNotMade", true, eslapi::VEXI_STATUS_OK, true, true, true}),
    [](const testing::TestParamInfo<FaultyTarget>& info) { return std::string(info.param.name); });

TEST(DebugServers, ALoggerIsOnlyMadeWithAMakerInstalled)
{
    setenv("KL_ENABLE_VEXI_LOG", "1", 1);
    VEXI2Logger::installVEXILoggerMaker(nullptr);
    scx::SimulationEngine* engine = selktest::makeEngine();
    static CallbackTarget* aTarget = new CallbackTarget("a");
    CallbackTarget& a = *aTarget;
    selktest::registerTarget(engine, "a", &a);
    engine->init();
    EXPECT_EQ(a.callback(), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].type, "add callback failed");
}

struct DebugSwitches {
    const char* name;
    bool vexiServer, runSimulation, debugOnly, allowDebugPlugin;
    bool debugEnabled, serverEnabled;
};

std::ostream& operator<<(std::ostream& out, const DebugSwitches& row)
{
    return out << row.name;
}

class EnableDebug : public testing::TestWithParam<DebugSwitches> {};

TEST_P(EnableDebug, DecidesBeforeInitAndClearsBothSwitchesAfterIt)
{
    const DebugSwitches& row = GetParam();
    if (row.allowDebugPlugin)
        setenv("QZ_ALLOW_DEBUG_PLUGIN", "", 1);
    else
        unsetenv("QZ_ALLOW_DEBUG_PLUGIN");
    scx::SimulationEngine* engine = selktest::makeEngine();
    // A later call replaces an earlier one.
    scx::scx_debug_server(!row.vexiServer, !row.runSimulation, true);
    scx::scx_debug_server(row.vexiServer, row.runSimulation, row.debugOnly);
    EXPECT_EQ(engine->debugEnabled(), row.debugEnabled);
    EXPECT_EQ(engine->vexiServerEnabled(), row.serverEnabled);
    EXPECT_EQ(engine->runSimulationEnabled(), row.runSimulation);
    EXPECT_TRUE(reports().hasText(std::string("enableDebug(vexiServer=") + (row.vexiServer ? "true" : "false") +
                                  ", runSimulation=" + (row.runSimulation ? "true" : "false") +
                                  ", debugOnly=" + (row.debugOnly ? "true" : "false") + ")"));

    engine->init();
    engine->enableDebug(row.vexiServer, row.runSimulation, row.debugOnly);
    EXPECT_FALSE(engine->debugEnabled());
    EXPECT_FALSE(engine->vexiServerEnabled());
    EXPECT_EQ(engine->runSimulationEnabled(), row.runSimulation);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnableDebug,
                         testing::Values(DebugSwitches{"Nothing", false, true, false, false, false, false},
                                         DebugSwitches{"DebugOnly", false, false, true, false, true, false},
                                         DebugSwitches{"AllowedDebugPlugin", false, false, false, true, true, false},
                                         DebugSwitches{"VEXIServerAndRun", true, true, false, false, true, true}),
                         [](const testing::TestParamInfo<DebugSwitches>& info) {
                             return std::string(info.param.name);
                         });

TEST(DebugServers, ResetHoldsTheRunWhenDebuggingWithoutRunAndAnnouncesTheVEXIServer)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    scx::scx_debug_server(true, false, false);
    engine->init();
    engine->reset();

    EXPECT_TRUE(engine->debugStarted());
    EXPECT_TRUE(reports().hasText("startDebug(): m_debugEnabled=true"));
    std::vector<testsupport::Report> infos = reports().of("info");
    const auto announced = std::find_if(infos.begin(), infos.end(), [](const testsupport::Report& r) {
        return r.text == "VEXI Debug Server started for TAV Models...";
    });
    ASSERT_NE(announced, infos.end());
    EXPECT_EQ(announced->type, "IoT_Halvane_48");
    ASSERT_FALSE(engine->pendingAnalytics().empty());
    EXPECT_EQ(engine->pendingAnalytics().back(), std::make_pair(std::string("DebugServer"), std::string("VEXI")));
    // The run is not started.
    EXPECT_FALSE(reports().hasText("vexiExecPortRun()"));
}

TEST(DebugServers, EnableLoggingSetsTheVariableAndOffKeepsASetVariable)
{
    unsetenv("KL_ENABLE_VEXI_LOG");
    scx::SimulationEngine* engine = selktest::makeEngine();
    EXPECT_FALSE(engine->callLoggingEnabled());
    engine->enableLogging(false);
    EXPECT_FALSE(engine->callLoggingEnabled());
    scx::scx_vexi_log(true);
    EXPECT_TRUE(engine->callLoggingEnabled());
    EXPECT_EQ(envText("KL_ENABLE_VEXI_LOG"), "1");
    engine->enableLogging(false);
    EXPECT_TRUE(engine->callLoggingEnabled());
    EXPECT_TRUE(reports().hasText("enableLogging(true)"));
    EXPECT_TRUE(reports().hasText("enableLogging(false)"));
}

TEST(DebugServers, SelkLogLevelGoesToTheGlobalInstanceAndOneLessToTheTcpVerbosity)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    const struct {
        uint32_t level;
        const char* verbosity;
    } rows[] = {{0, "0"}, {1, "0"}, {3, "2"}, {0xFFFFFFFFu, "4294967294"}};
    for (const auto& row : rows) {
        scx::scx_selk_log_level(row.level);
        EXPECT_EQ(envText("SELK_TCP_SERVER_VERBOSE"), row.verbosity) << row.level;
        EXPECT_EQ(envText("SELK_TCP_CLIENT_VERBOSE"), row.verbosity) << row.level;
        EXPECT_EQ(events().all().back(), "setLogMessages(" + std::to_string(row.level) + ")");
        EXPECT_TRUE(reports().hasText("enableSelkLog(" + std::to_string(row.level) + ")"));
    }
    (void)engine;
}

// One start of the server: what it answers, and what the engine prints, reports and records.
struct ServerStart {
    const char* name;
    const char* printVariable; // null: unset
    int32_t startResult;
    int32_t getPortResult;
    const char* printed;
    const char* errorType; // null: no error
    const char* errorText;
    bool recorded;
    bool asksPort;
};

std::ostream& operator<<(std::ostream& out, const ServerStart& row)
{
    return out << row.name;
}

class SelkServerStart : public testing::TestWithParam<ServerStart> {};

TEST_P(SelkServerStart, AnswersAreReportedByName)
{
    const ServerStart& row = GetParam();
    unsetenv("SELK_START_SERVER");
    unsetenv("SELK_ALLOW_REMOTE_CONNECTION");
    scx::SimulationEngine* engine = selktest::makeEngine();
    if (row.printVariable != nullptr)
        setenv("SELK_PRINT_PORT_NUMBER", row.printVariable, 1);
    else
        unsetenv("SELK_PRINT_PORT_NUMBER");
    selktest::ScriptedCaller& caller = server().engineInstance.instance.caller;
    caller.startResult = row.startResult;
    caller.getPortResult = row.getPortResult;
    caller.serverPort = 7105;
    scx::scx_selk_port_range(7104, 7110);
    const size_t recordedBefore = engine->pendingAnalytics().size();

    testsupport::OutputCapture output;
    scx::scx_selk_server(true);
    EXPECT_EQ(output.stop(), row.printed);

    const Strings calls = events().all();
    EXPECT_NE(indexOf(calls, "tcpServer_start(7104, 7110)"), calls.size());
    EXPECT_EQ(indexOf(calls, "tcpServer_getPort()") != calls.size(), row.asksPort);
    EXPECT_TRUE(reports().hasText("startSelkServer(7104, 7110)"));
    if (row.errorType != nullptr) {
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_EQ(errors()[0].type, row.errorType);
        EXPECT_EQ(errors()[0].text, row.errorText);
    } else {
        EXPECT_TRUE(errors().empty());
    }
    EXPECT_EQ(engine->pendingAnalytics().size(), recordedBefore + (row.recorded ? 1 : 0));
    if (row.recorded) {
        EXPECT_EQ(engine->pendingAnalytics().back(), std::make_pair(std::string("DebugServer"), std::string("Selk")));
    }
    // A server that started (or already ran) asks for debugging; before init that holds.
    EXPECT_EQ(engine->debugEnabled(), row.recorded);
}

constexpr int32_t kOk = selk::r0master::E_ok;
constexpr int32_t kRunning = selk::r0master::E_server_already_running;
constexpr int32_t kNotConnected = selk::r0master::E_not_connected;

INSTANTIATE_TEST_SUITE_P(
    Rows, SelkServerStart,
    testing::Values(ServerStart{"Started", nullptr, kOk, kOk, "", nullptr, nullptr, true, false},
                    ServerStart{"StartedAndPrinted", "1", kOk, kOk, "Selk server started listening to port 7105\n",
                                nullptr, nullptr, true, false},
                    ServerStart{"HexadecimalSwitch", "0x10", kOk, kOk, "Selk server started listening to port 7105\n",
                                nullptr, nullptr, true, false},
                    ServerStart{"ZeroSwitch", "0", kOk, kOk, "", nullptr, nullptr, true, false},
                    ServerStart{"AlreadyRunningQuiet", nullptr, kRunning, kOk, "", nullptr, nullptr, true, false},
                    ServerStart{"AlreadyRunningPrintsAgain", "010", kRunning, kOk,
                                "Selk server started listening to port 7105\n", nullptr, nullptr, true, true},
                    ServerStart{"PortNotKnown", "1", kRunning, kNotConnected, "", "Selk tcpServer_getPort() failed",
                                "E_not_connected", true, true},
                    ServerStart{"Failed", "1", kNotConnected, kOk, "", "start Selk TCP server failed",
                                "E_not_connected", false, false},
                    ServerStart{"FailedWithAnUnknownCode", nullptr, 0x1234, kOk, "", "start Selk TCP server failed",
                                "(unknown error code 0x1234)", false, false}),
    [](const testing::TestParamInfo<ServerStart>& info) { return std::string(info.param.name); });

TEST(DebugServers, StopReportsEverythingButNotRunning)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    selktest::ScriptedCaller& caller = server().engineInstance.instance.caller;
    scx::scx_debug_server(true, true, false);
    const struct {
        int32_t result;
        const char* error;
    } rows[] = {{kOk, nullptr},
                {selk::r0master::E_server_not_running, nullptr},
                {kNotConnected, "E_not_connected"},
                {selk::r0master::E_type_mismatch, "E_type_mismatch"}};
    for (const auto& row : rows) {
        const size_t before = errors().size();
        caller.stopResult = row.result;
        scx::scx_selk_server(false);
        EXPECT_EQ(events().all().back(), "tcpServer_stop()");
        if (row.error == nullptr) {
            EXPECT_EQ(errors().size(), before);
        } else {
            ASSERT_EQ(errors().size(), before + 1);
            EXPECT_EQ(errors().back().type, "stop Selk TCP server failed");
            EXPECT_EQ(errors().back().text, row.error);
        }
    }
    // Stopping leaves the debug switches alone.
    EXPECT_TRUE(engine->debugEnabled());
    EXPECT_TRUE(engine->vexiServerEnabled());
    EXPECT_TRUE(reports().hasText("stopSelkServer()"));
}

TEST(DebugServers, AServerStartedAfterInitClearsTheDebugSwitch)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    engine->init();
    scx::scx_debug_server(false, true, true);
    scx::scx_selk_server(true);
    EXPECT_FALSE(engine->debugEnabled());
    EXPECT_TRUE(errors().empty());
}

TEST(DebugServers, WithoutAJsonRpcServerTheStartFails)
{
    scx::setReportHandler(&reports());
    selk::installSelkEngineFactory(nullptr);
    IoT_Halvane_48_NMS::setTopFactoryGetter(&enginetest::stubFactory);
    scx::SimulationEngine::create("IoT_Halvane_48", scx::default_simcontroller());
    scx::scx_selk_server(true);
    scx::scx_selk_server(false);
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[0].type, "start Selk TCP server failed");
    EXPECT_EQ(errors()[1].type, "stop Selk TCP server failed");
    EXPECT_TRUE(scx::getSimulationEngine()->pendingAnalytics().empty());
}

TEST(DebugServers, ErrorCodesAreNamed)
{
    const struct {
        int64_t code;
        const char* name;
    } rows[] = {{0, "E_ok"},
                {0xE102, "E_data_size_error"},
                {0xE145, "E_current_thread_does_not_have_a_message_queue"},
                {0xE146, "E_server_already_running"},
                {0xEF10, "E_type_mismatch"},
                {0xE1FF, "(unknown error code 0xe1ff)"},
                {7, "(unknown error code 0x0007)"}};
    for (const auto& row : rows)
        EXPECT_EQ(selk::r0master::selkErrorCodeToString(row.code), row.name);
}

} // namespace
