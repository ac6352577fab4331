#include "selk/SelkEngine.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/SCXVEXIUtils.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXI.h"
#include "debug/VEXILogger.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/adapter/VEXISelkAdapterManager.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#define SCX_DEBUG_TRACE(...) getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kAddCallbackFailed = "add callback failed";
const char* const kStartSelkServerFailed = "start Selk TCP server failed";
const char* const kGetPortFailed = "Selk tcpServer_getPort() failed";
const char* const kStopSelkServerFailed = "stop Selk TCP server failed";
const char* const kDebugServerStarted = "VEXI Debug Server started for TAV Models...";
const char* const kLoggerPrefix = "VEXIlog-";

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// Set and not 0 when read as an unsigned number in any base.
bool printPortNumberRequested()
{
    std::string value;
    if (!QZEnvironmentVariables::try_get_env("SELK_PRINT_PORT_NUMBER", value, true))
        return false;
    return std::strtoull(value.c_str(), nullptr, 0) != 0;
}

void printSelkPort(uint16_t port)
{
    std::cout << std::flush;
    std::fflush(stdout);
    std::printf("Selk server started listening to port %d\n", static_cast<int>(port));
    std::fflush(stdout);
}

// The function caller of the engine's instance, or null without one.
selk::r0master::SelkFunctionCaller* functionCaller(selk::SelkEngineInstance* instance)
{
    if (instance == nullptr)
        return nullptr;
    selk::r0master::SelkInstance* selkInstance = instance->getInstance();
    return selkInstance != nullptr ? &selkInstance->getFunctionCaller() : nullptr;
}

} // namespace

void SimulationEngine::enableDebug(bool vexiServer, bool runSimulation, bool debugOnly)
{
    SCX_DEBUG_TRACE("enableDebug(vexiServer=%s, runSimulation=%s, debugOnly=%s)", boolText(vexiServer),
                    boolText(runSimulation), boolText(debugOnly));
    debugEnabled_ =
        (debugOnly || QZEnvironmentVariables::is_env_present("QZ_ALLOW_DEBUG_PLUGIN") || vexiServer) && !initialised_;
    runSimulation_ = runSimulation;
    vexiServer_ = vexiServer && !initialised_;
}

void SimulationEngine::enableLogging(bool on)
{
    SCX_DEBUG_TRACE("enableLogging(%s)", boolText(on));
    if (on) {
        QZEnvironmentVariables::set_env_nonempty("KL_ENABLE_VEXI_LOG", "1");
        vexiLogging_ = true;
    } else {
        // A variable set by the user keeps logging on.
        vexiLogging_ = QZEnvironmentVariables::is_env_present("KL_ENABLE_VEXI_LOG");
    }
}

void SimulationEngine::enableSelkLog(uint32_t level)
{
    SCX_DEBUG_TRACE("enableSelkLog(%u)", level);
    if (selkInstance_ != nullptr)
        selkInstance_->setLogMessages(level);
    const std::string verbosity = std::to_string(level == 0 ? 0u : level - 1);
    QZEnvironmentVariables::set_env_nonempty("SELK_TCP_SERVER_VERBOSE", verbosity);
    QZEnvironmentVariables::set_env_nonempty("SELK_TCP_CLIENT_VERBOSE", verbosity);
}

void SimulationEngine::setSelkPortRange(uint16_t minimum, uint16_t maximum)
{
    selkMinPort_ = minimum;
    selkMaxPort_ = maximum;
}

void SimulationEngine::initDebug()
{
    SCX_DEBUG_TRACE("initDebug(): m_debugEnabled=%s", boolText(debugEnabled_));
    // Only the message-string callback is enabled.
    char enable[eslapi::VEXI_CALLBACK_ENABLE_COUNT] = {};
    enable[eslapi::VEXI_CB_String] = 1;

    for (const auto& [name, iface] : nameToInterface_) {
        auto* vexi = iface != nullptr ? static_cast<eslapi::VEXI*>(iface->ObtainInterface(
                                            eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr))
                                      : nullptr;
        if (vexi == nullptr) {
            getReportHandler()->error(kAddCallbackFailed, __FILE__, __LINE__, "'%s'", name.c_str());
            return;
        }
        if (vexiLogging_) {
            // The name the debuggers' target list gives, so that the server's logger is this one.
            eslapi::VEXI* logger = VEXI2Logger::makeVEXILogger(vexi, kLoggerPrefix + listedName(name), "");
            if (logger == nullptr) {
                getReportHandler()->error(kAddCallbackFailed, __FILE__, __LINE__, "'%s'", name.c_str());
                return;
            }
            callLoggers_.push_back(logger);
            vexi = logger;
        }
        auto* callback = new (std::nothrow) VEXICallbackObj(this, vexi, name);
        if (callback == nullptr) {
            getReportHandler()->error(kAddCallbackFailed, __FILE__, __LINE__, "'%s'", name.c_str());
            return;
        }
        callbackObjects_.push_back(callback);
        const eslapi::VEXIReturn_t status = vexi->VEXIXfaceAddCallback(callback, enable);
        if (status != eslapi::VEXI_STATUS_OK && status != eslapi::VEXI_STATUS_CmdNotSupported) {
            getReportHandler()->error(kAddCallbackFailed, __FILE__, __LINE__, "'%s'", name.c_str());
            return;
        }
    }
    vexiExecPortStop();
}

void SimulationEngine::startDebug()
{
    SCX_DEBUG_TRACE("startDebug(): m_debugEnabled=%s", boolText(debugEnabled_));
    {
        kl::NamedLock lock(workMutex_, "work queue mutex for startDebug");
        debugStarted_ = true;
    }
    if (!proxyingEnabled_)
        processDebug(false);
    if (vexiServer_) {
        getReportHandler()->info(getName().c_str(), __FILE__, __LINE__, "%s", kDebugServerStarted);
        recordDebugServer("DebugServer", "VEXI");
    }
}

void SimulationEngine::endDebug()
{
    SCX_DEBUG_TRACE("endDebug(): m_debugEnabled=%s", boolText(debugEnabled_));
    if (scheduler_ != nullptr)
        scheduler_->removeCallback(&workCallback_);
    // Work nobody will run any more is cancelled, which releases waiting debuggers.
    processDebug(true);
    // A callback object may be registered with a logger: the objects go first.
    while (!callbackObjects_.empty()) {
        delete callbackObjects_.back();
        callbackObjects_.pop_back();
    }
    while (!callLoggers_.empty()) {
        delete callLoggers_.back();
        callLoggers_.pop_back();
    }
    adapterManager_.reset();
}

void SimulationEngine::startSelkServer()
{
    SCX_DEBUG_TRACE("startSelkServer(%u, %u)", static_cast<unsigned>(selkMinPort_),
                    static_cast<unsigned>(selkMaxPort_));
    const bool print = printPortNumberRequested();
    selk::r0master::SelkFunctionCaller* caller = functionCaller(selkInstance_);
    uint16_t port = 0;
    const int32_t result =
        caller != nullptr ? caller->tcpServer_start(selkMinPort_, selkMaxPort_, port) : selk::r0master::E_not_connected;
    if (result == selk::r0master::E_ok) {
        if (print)
            printSelkPort(port);
    } else if (result == selk::r0master::E_server_already_running) {
        if (print) {
            const int32_t portResult = caller->tcpServer_getPort(port);
            if (portResult == selk::r0master::E_ok)
                printSelkPort(port);
            else
                getReportHandler()->error(kGetPortFailed, __FILE__, __LINE__, "%s",
                                          selk::r0master::selkErrorCodeToString(portResult).c_str());
        }
    } else {
        getReportHandler()->error(kStartSelkServerFailed, __FILE__, __LINE__, "%s",
                                  selk::r0master::selkErrorCodeToString(result).c_str());
        return;
    }
    debugEnabled_ = !initialised_;
    recordDebugServer("DebugServer", "Selk");
}

void SimulationEngine::stopSelkServer()
{
    SCX_DEBUG_TRACE("stopSelkServer()");
    selk::r0master::SelkFunctionCaller* caller = functionCaller(selkInstance_);
    const int32_t result = caller != nullptr ? caller->tcpServer_stop() : selk::r0master::E_not_connected;
    // Without a TCP server in the build (E_not_implemented) none can be running either.
    if (result != selk::r0master::E_ok && result != selk::r0master::E_server_not_running &&
        result != selk::r0master::E_not_implemented)
        getReportHandler()->error(kStopSelkServerFailed, __FILE__, __LINE__, "%s",
                                  selk::r0master::selkErrorCodeToString(result).c_str());
}

} // namespace scx
