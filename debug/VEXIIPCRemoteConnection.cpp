#include "debug/VEXIIPCRemoteConnection.h"
#include "debug/VXIServerFactoryImpl.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXILogger.h"
#include "debug/VEXISimulation.h"
#include "debug/VEXIBroker.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/platform/Socket.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace VEXIIPCRemoteConnection {

namespace {

constexpr uint32_t kTargetBatch = 100;
constexpr eslapi::VEXIReturn_t kIllegalArgument = eslapi::VEXI_STATUS_IllegalArgument;
constexpr eslapi::VEXIReturn_t kCmdNotSupported = eslapi::VEXI_STATUS_CmdNotSupported;

bool sameName(eslapi::if_name_t a, const char* b)
{
    return a != nullptr && std::strcmp(a, b) == 0;
}

class PluginFactory : public QTV::v1::PluginFactory {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (sameName(ifName, "PluginFactory0") && minRev <= 1) {
            if (actualRev != nullptr)
                *actualRev = 1;
            return this;
        }
        if (sameName(ifName, "eslapi.CAInterface") && minRev == 0) {
            if (actualRev != nullptr)
                *actualRev = 0;
            return this;
        }
        return nullptr;
    }
    uint32_t GetNumberOfParameters() override { return kParameterCount; }
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override
    {
        if (infos == nullptr)
            return kIllegalArgument;
        for (uint32_t i = 0; i < kParameterCount; ++i)
            infos[i] = parameterInfos[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     const eslapi::VEXIParameterValue_t* values) override
    {
        Plugin* plugin = new (std::nothrow) Plugin(instanceName != nullptr ? instanceName : "");
        if (plugin == nullptr)
            return nullptr;
        for (uint32_t i = 0; values != nullptr && i < count; ++i)
            plugin->setParameter(values[i]);
        return plugin;
    }
    void Release() override {}
    const char* GetType() override { return "REMOTE_CONNECTION"; }
};

bool isLoopback(const std::string& host)
{
    std::string dotted;
    int error = 0;
    return kl::platform::resolveIPv4(host, dotted, error) && dotted.compare(0, 4, "127.") == 0;
}

} // namespace

eslapi::CAInterface* getPluginFactory()
{
    static PluginFactory factory;
    return &factory;
}

namespace {

// One request handled as a debugger call.
class RequestCall : public kl::Runnable {
public:
    RequestCall(eslapi::IRequestServer* server, const eslapi::ChannelPacket& request)
        : server_(server), request_(request)
    {
    }
    eslapi::VEXIReturn_t run() override
    {
        result = server_->handleRequest(request_);
        return eslapi::VEXI_STATUS_OK;
    }
    int result = 0;

private:
    eslapi::IRequestServer* server_;
    eslapi::ChannelPacket request_;
};

} // namespace

int HostInterface::runRequest(eslapi::ChannelPacket request, eslapi::IRequestServer* requestServer)
{
    const eslapi::ChannelPacket copy = request;
    if (requestServer == nullptr)
        return 0;
    if (runner_ == nullptr || requestServer->answersItself(copy))
        return requestServer->handleRequest(copy);
    // The models are only touched where the engine allows it.
    RequestCall call(requestServer, copy);
    if (runner_->runDebuggerCall(call) != eslapi::VEXI_STATUS_OK)
        return requestServer->refuseRequest(copy);
    return call.result;
}

bool HostInterface::serveWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                                      std::recursive_mutex* gate)
{
    return runner_ != nullptr && runner_->serveWhileWaiting(done, deadline, gate);
}

void HostInterface::wakeWaiting()
{
    if (runner_ != nullptr)
        runner_->wakeWaiting();
}

void HostInterface::getTargetInfo(const char* targetName, const char* instanceName, eslapi::VEXITargetInfo_t& out)
{
    auto found = targets_.find(instanceName != nullptr ? instanceName : "");
    if (found != targets_.end()) {
        out = found->second;
        return;
    }
    eslapi::copyTextField(out.targetName, targetName != nullptr ? targetName : "");
    eslapi::copyTextField(out.instanceName, instanceName != nullptr ? instanceName : "");
}

void VEXIWrapperHostInterface::sendMessage(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void VEXIWrapperHostInterface::readConsoleLine(uint32_t noRead, uint32_t maximum, uint32_t* count, char* buffer)
{
    if (count == nullptr)
        return;
    *count = 0;
    if (noRead != 0 || buffer == nullptr || maximum == 0)
        return;
    buffer[0] = 0;
    if (maximum < 2 || std::fgets(buffer, static_cast<int>(maximum), stdin) == nullptr)
        return;
    size_t length = std::strlen(buffer);
    *count = static_cast<uint32_t>(length);
    // The line end, however it came, becomes one line feed.
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
        --length;
    if (length < *count) {
        buffer[length] = '\n';
        buffer[length + 1] = 0;
    }
}

eslapi::CAInterface* VEXICallback::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                   eslapi::if_rev_t* actualRev)
{
    if (sameName(ifName, "eslapi.VEXICallbackObj2") && minRev == 0) {
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    return nullptr;
}

void VEXICallback::appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*)
{
    if (actualCount != nullptr)
        *actualCount = 0;
}

void VEXICallback::appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*)
{
    if (actualCount != nullptr)
        *actualCount = 0;
}

Plugin::Plugin(const char* name) : name_(name)
{
}

eslapi::CAInterface* Plugin::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev)
{
    if ((sameName(ifName, "PluginInstance0") || sameName(ifName, "eslapi.CAInterface")) && minRev == 0) {
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    return nullptr;
}

void Plugin::setParameter(const eslapi::VEXIParameterValue_t& value)
{
    switch (value.parameterID) {
    case 0:
        remote_ = value.intValue != 0;
        break;
    case 1:
        listenAddress_.assign(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
        break;
    case 2:
        port_ = static_cast<int32_t>(static_cast<uint32_t>(value.intValue));
        break;
    case 3:
        range_ = static_cast<int32_t>(static_cast<uint32_t>(value.intValue));
        break;
    default:
        break;
    }
}

eslapi::VEXIReturn_t Plugin::fail(const std::string& message)
{
    std::fprintf(stderr, "Error: %s: %s\n", name_.c_str(), message.c_str());
    return eslapi::VEXI_STATUS_GeneralError;
}

eslapi::VEXIReturn_t Plugin::RegisterSimulation(eslapi::CAInterface* simulation)
{
    auto* components = simulation != nullptr ? static_cast<kl::ComponentRegistry*>(simulation->ObtainInterface(
                                                    kl::ComponentRegistry::IFNAME(), 0, nullptr))
                                              : nullptr;
    if (components == nullptr)
        return fail("cannot get ComponentRegistry interface");
    eslapi::CAInterface* component = components->findComponent("vexiSimulation");
    if (component == nullptr)
        return fail("cannot get vexiSimulation component");
    auto* vexiSimulation =
        static_cast<eslapi::VEXISimulation*>(component->ObtainInterface(eslapi::VEXISimulation::IFNAME(), 0, nullptr));
    if (vexiSimulation == nullptr)
        return fail("cannot get VEXISimulation interface");

    eslapi::DefaultVXIRegistry* registry = eslapi::DefaultVXIRegistry::getInstance();
    eslapi::VXIServerFactoryImpl::installDefault();
    if (host_ == nullptr)
        host_ = new HostInterface();
    host_->setCallRunner(static_cast<kl::DebugCallRunner*>(
        component->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr)));
    registry->setHostInterface(host_);

    std::vector<eslapi::VEXITargetInfo_t> infos(kTargetBatch);
    const bool logCalls = QZEnvironmentVariables::is_env_present("KL_ENABLE_VEXI_LOG");
    for (uint32_t seen = 0;;) {
        uint32_t actual = 0;
        const eslapi::VEXIReturn_t status = vexiSimulation->GetTargetInfos(seen, kTargetBatch, infos.data(), &actual);
        if (status == kIllegalArgument && seen > 0)
            break;
        if (status != 0)
            return fail("error: cannot GetTargetInfos");
        if (actual > kTargetBatch)
            actual = kTargetBatch;
        seen += actual;
        for (uint32_t i = 0; i < actual; ++i) {
            eslapi::VEXITargetInfo_t& info = infos[i];
            info.targetName[eslapi::VEXI_TEXT_SIZE - 1] = info.instanceName[eslapi::VEXI_TEXT_SIZE - 1] = 0;
            host_->addTarget(info);
            eslapi::CAInterface* targetInterface = vexiSimulation->GetTarget(info.id);
            auto* target = targetInterface != nullptr ? static_cast<eslapi::VEXI*>(targetInterface->ObtainInterface(
                                                            eslapi::VEXI::IFNAME(), 0, nullptr))
                                                      : nullptr;
            if (target == nullptr)
                return fail("error: failed to get VEXI interface for target " + std::to_string(info.id));
            if (logCalls) {
                eslapi::VEXI* logger = VEXI2Logger::makeVEXILogger(target, std::string("VEXIlog-") + info.instanceName, "");
                if (logger != nullptr) {
                    loggers_.push_back(logger);
                    target = logger;
                }
            }
            auto* callback = new VEXICallback();
            callbacks_.push_back({target, callback});
            const char enable[16] = {};
            const eslapi::VEXIReturn_t added = target->VEXIXfaceAddCallback(callback, enable);
            if (added != 0 && added != kCmdNotSupported)
                return fail("error: failed to set VEXI callback for target " + std::to_string(info.id));
            auto* wrapper = new VEXIWrapperHostInterface(target);
            wrappers_.push_back(wrapper);
            registry->registerTarget(info.instanceName, wrapper, info.targetName);
        }
        if (actual < kTargetBatch)
            break;
    }

    component = components->findComponent("vexiSimulation");
    if (component == nullptr)
        return fail("cannot get vexiBroker component");
    auto* broker = static_cast<eslapi::VEXIBroker*>(component->ObtainInterface(eslapi::VEXIBroker::IFNAME(), 0, nullptr));
    if (broker == nullptr)
        return fail("cannot get VEXIBroker interface");
    registry->setBroker(broker);

    std::string host = kLocalHost;
    int32_t first = kLocalFirstPort;
    int32_t last = kLocalLastPort;
    if (remote_) {
        host = listenAddress_;
        first = port_;
        last = port_ + range_;
        if (!isLoopback(host))
            std::fprintf(stderr,
                         "Warning: %s: the debug server listens on %s, open to other hosts: any peer that connects "
                         "controls the simulation and can load host files\n",
                         name_.c_str(), host.c_str());
    }
    boundPort_ = registry->startServer(host, first, last);
    if (boundPort_ == -1) {
        if (remote_)
            return fail("failed to bind to specified port (" + std::to_string(port_) + ")");
        return fail("failed to bind to any port in range");
    }
    registry->resumeCalls();
    return eslapi::VEXI_STATUS_OK;
}

void Plugin::Release()
{
    if (boundPort_ != -1) {
        if (eslapi::DefaultVXIRegistry* registry = eslapi::DefaultVXIRegistry::existingInstance()) {
            registry->notifySimulationShutdown();
            registry->killOtherServers(nullptr);
            registry->release();
            registry->shutdown();
        }
    }
    eslapi::DefaultVXIRegistry::destroyInstance();
    // The engine terminates the targets before it releases the plug-ins: their callback lists went
    // with them, so the callbacks are only deleted here.
    for (Registration& registration : callbacks_)
        delete registration.callback;
    for (VEXIWrapperHostInterface* wrapper : wrappers_)
        delete wrapper;
    delete host_;
    for (eslapi::VEXI* logger : loggers_)
        delete logger;
    delete this;
}

} // namespace VEXIIPCRemoteConnection
