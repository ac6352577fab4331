/*
 * Puts a debug server in front of targets registered by name and takes it down again. startServer
 * has the factory make the call objects and the connection server, then a server for the broker
 * and one per target, registers their channel names and starts listening. createTargetServers
 * fills two parallel lists that sendMessage uses to get from a server to its wrapper. shutdown
 * stops the connection server before freeing anything, and also cleans up after a failed start.
 * The factory, debug level and port are file-level state that outlives a registry instance.
 */
#include "debug/DefaultVXIRegistry.h"

#include "debug/VEXIFrontEndCallReceiver.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace eslapi {

namespace {

DefaultVXIRegistry* instance = nullptr;
// Must stay set until shutdown has run, which goes through it to give the connection server back.
VXIServerFactory* serverFactory = nullptr;
IVEXIConnServer* processConnServer = nullptr;
int32_t debugLevel = 0;
int32_t listenPort = -1;

// The host's `long` is 32 bits wide: out-of-range values saturate there.
int32_t parseLong32(const std::string& text, int base)
{
    // Base 0 reads "0x10" as 16 and "010" as 8, while base 10 reads "0x10" as 0. Text without
    // leading digits gives 0, and "3000000000" ends up as 2147483647.
    const long long value = std::strtoll(text.c_str(), nullptr, base);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Takes the pointer by reference so the member itself becomes null; deleting null does nothing,
// which is what lets shutdown run twice or over a half-made start.
template <class T>
void deleteAndClear(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

DefaultVXIRegistry* DefaultVXIRegistry::getInstance()
{
    if (instance == nullptr)
        instance = new DefaultVXIRegistry();
    return instance;
}

DefaultVXIRegistry* DefaultVXIRegistry::existingInstance()
{
    return instance;
}

void DefaultVXIRegistry::destroyInstance()
{
    delete instance;
    instance = nullptr;
}

void DefaultVXIRegistry::setServerFactory(VXIServerFactory* factory)
{
    serverFactory = factory;
}

VXIServerFactory* DefaultVXIRegistry::getServerFactory()
{
    return serverFactory;
}

IVEXIConnServer* DefaultVXIRegistry::getVEXIConnServer()
{
    return processConnServer;
}

void DefaultVXIRegistry::setVEXIConnServer(IVEXIConnServer* connServer)
{
    processConnServer = connServer;
}

int32_t DefaultVXIRegistry::getDebugLevel()
{
    return debugLevel;
}

int32_t DefaultVXIRegistry::getListenPort()
{
    return listenPort;
}

DefaultVXIRegistry::DefaultVXIRegistry() : releaseSemaphore_(0, kReleaseSignalsMax)
{
    std::string value;
    // With the variable unset, the level left by an earlier registry stays.
    if (QZEnvironmentVariables::try_get_env("VXISERVER_DEBUG", value, true)) {
        debugLevel = parseLong32(value, 0);
        if (debugLevel != 0)
            std::printf("VEXIServer: TCP-only-version p0\n");
    }
}

DefaultVXIRegistry::~DefaultVXIRegistry()
{
    shutdown();
}

// Not owned. startServer reads it once to decide on a broker server, so a broker set later does
// not reach a running server.
void DefaultVXIRegistry::setBroker(VEXIBroker* broker)
{
    broker_ = broker;
}

VEXIBroker* DefaultVXIRegistry::getBroker()
{
    return broker_;
}

// Only records the target: one added after startServer has no server until createTargetServers
// runs.
void DefaultVXIRegistry::registerTarget(const std::string& name, VEXIWrapperHostInterface* wrapper,
                                        const std::string& description)
{
    targets_[name] = wrapper;
    descriptions_[name] = description;
}

void DefaultVXIRegistry::unregisterTarget(const std::string& name)
{
    targets_.erase(name);
    descriptions_.erase(name);
}

VEXI* DefaultVXIRegistry::getTarget(const std::string& name)
{
    auto found = targets_.find(name);
    if (found == targets_.end() || found->second == nullptr)
        return nullptr;
    return found->second->getWrappedInterface();
}

std::string DefaultVXIRegistry::getTargetDescription(const std::string& name)
{
    return descriptions_[name];
}

void DefaultVXIRegistry::createTargetServers()
{
    if (serverFactory == nullptr || callReceiver_ == nullptr)
        return;
    // A null wrapper is skipped before either list grows, so targetServers_[i] and wrappers_[i]
    // keep belonging to the same target.
    for (const auto& [name, wrapper] : targets_) {
        if (wrapper == nullptr)
            continue;
        const std::string description = getTargetDescription(name);
        VEXIServer* server = serverFactory->createServer(callReceiver_, callSender_);
        targetServers_.push_back(server);
        wrapper->setServer(server);
        server->bindTarget(wrapper->getWrappedInterface(), wrapper);
        wrappers_.push_back(wrapper);
        if (connServer_ != nullptr)
            connServer_->registerChannel(name, server);
        if (processConnServer != nullptr && processConnServer->getPortMapRecord() != nullptr)
            processConnServer->getPortMapRecord()->addEntry(PortMapEntry{description, name, kPortMapPort});
    }
}

int32_t DefaultVXIRegistry::startServer(const std::string& host, int32_t firstPort, int32_t lastPort)
{
    started_ = true;
    // A server is started once; asking again must not leak or re-listen.
    if (connServer_ != nullptr)
        return listenPort;
    if (serverFactory == nullptr)
        return -1;

    portMapRecord_ = serverFactory->createPortMapRecord(registryFile_);
    vexiConnServer_ = serverFactory->createVEXIConnServer(portMapRecord_);
    setVEXIConnServer(vexiConnServer_);
    callNames_ = serverFactory->createCallNames();

    // The default holds only while the variable is unset; text that is not a number gives 0, not
    // 5000.
    int32_t timeout = kDefaultTimeoutMs;
    std::string value;
    if (QZEnvironmentVariables::try_get_env("SERVER_VEXI_TIMEOUT", value, true))
        timeout = parseLong32(value, 10);

    callSender_ = serverFactory->createCallSender(timeout, callNames_, kResponseBufferBytes);
    callReceiver_ = serverFactory->createCallReceiver();
    frontEndReceiver_ = new VEXIFrontEndCallReceiver(callReceiver_);
    connectionCallback_ = serverFactory->createConnectionCallback(callNames_, callSender_, frontEndReceiver_, 1);

    listenHost_ = host;
    connServer_ = serverFactory->getConnServer();
    bool ready = connServer_ != nullptr && connServer_->init(listenHost_, firstPort, lastPort, connectionCallback_);

    // Channels are registered before start because ConnServer looks names up on its receive and
    // call threads without locking that table.
    if (ready && broker_ != nullptr) {
        brokerServer_ = serverFactory->createServer(callReceiver_, callSender_);
        connServer_->registerChannel(kBrokerChannel, brokerServer_);
        brokerServer_->setBroker(broker_);
    }
    if (ready)
        createTargetServers();

    // Either failure leaves some objects made and others null; shutdown copes with both and clears
    // connServer_, so a later startServer can try again.
    if (!ready || !connServer_->start()) {
        shutdown();
        return -1;
    }

    listenPort = connServer_->getListenPort();
    if (QZEnvironmentVariables::is_env_present("SERVER_VEXI_PRINT_PORT") || debugLevel != 0) {
        std::fflush(stdout);
        std::printf("VEXI server started listening to port %d\n", listenPort);
        // Pushes the line out at once even when stdout is a pipe, where it could otherwise sit in
        // the buffer.
        std::fflush(stdout);
    }
    return listenPort;
}

void DefaultVXIRegistry::shutdown()
{
    // Comes first because ConnServer's stop joins the channel call threads, so no call is still
    // running in the servers deleted below.
    if (connServer_ != nullptr)
        connServer_->stop();
    deleteAndClear(brokerServer_);
    for (VEXIServer*& server : targetServers_) {
        server->unbindTarget();
        deleteAndClear(server);
    }
    wrappers_.clear();
    targetServers_.clear();
    if (connServer_ != nullptr) {
        // Dropped rather than deleted: the factory hands this object out and destroys it.
        connServer_ = nullptr;
        if (serverFactory != nullptr)
            serverFactory->destroyConnServer();
    }
    if (callNames_ != nullptr)
        callNames_->clear();
    deleteAndClear(callNames_);
    deleteAndClear(callSender_);
    deleteAndClear(callReceiver_);
    deleteAndClear(frontEndReceiver_);
    deleteAndClear(connectionCallback_);

    // Only a port-map file this process wrote goes; a user's own file of that name stays.
    if (portMapRecord_ != nullptr)
        portMapRecord_->removeFile();
    // A handler that someone else installed through setVEXIConnServer in the meantime is left in
    // place.
    if (processConnServer == vexiConnServer_)
        setVEXIConnServer(nullptr);
    deleteAndClear(vexiConnServer_);
    deleteAndClear(portMapRecord_);
}

void DefaultVXIRegistry::resumeCalls()
{
    if (connServer_ != nullptr)
        connServer_->enableAccepting();
}

void DefaultVXIRegistry::waitForRelease()
{
    releaseSemaphore_.wait();
}

void DefaultVXIRegistry::release()
{
    // Null spares no target server. Interfaces are killed and accepting is turned off before the
    // waiter is woken, since it may go straight on to tear down.
    killOtherServers(nullptr);
    if (connServer_ != nullptr)
        connServer_->disableAccepting();
    releaseSemaphore_.release();
}

void DefaultVXIRegistry::killOtherServers(VEXIServer* except)
{
    for (VEXIServer* server : targetServers_)
        if (server != except)
            server->killInterface();
}

void DefaultVXIRegistry::notifySimulationShutdown()
{
    if (brokerServer_ != nullptr)
        brokerServer_->simShutdown();
}

// Works by unbinding the servers, which stay in the list; shutdown unbinds them again, so
// unbindTarget has to bear a second call.
void DefaultVXIRegistry::removeAllProfilingCallbacks()
{
    for (VEXIServer* server : targetServers_)
        server->unbindTarget();
}

void DefaultVXIRegistry::setHostInterface(VEXIHostInterface* host)
{
    hostInterface_ = host;
}

VEXIHostInterface* DefaultVXIRegistry::getHostInterface()
{
    return hostInterface_;
}

const std::vector<VEXIWrapperHostInterface*>& DefaultVXIRegistry::getWrappers()
{
    return wrappers_;
}

void DefaultVXIRegistry::sendMessage(const char* text, VEXIServer* server)
{
    if (text == nullptr)
        return;
    if (server == nullptr) {
        // The terminating NUL is not counted: "done" is sent with length 4.
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        for (VEXIServer* target : targetServers_) {
            if (target == nullptr)
                continue;
            uint32_t written = 0;
            target->appliOutput(1, length, &written, text);
        }
        return;
    }
    // Position in targetServers_ picks the wrapper: for the second server index is 1, giving
    // wrappers_[1]. An unknown server leaves 0.
    size_t index = 0;
    auto found = std::find(targetServers_.begin(), targetServers_.end(), server);
    if (found == targetServers_.end())
        std::printf("VEXIServer: wrapper not found\n");
    else
        index = static_cast<size_t>(found - targetServers_.begin());
    // With no targets the lists are empty, so even the fallback index 0 is out of range and the
    // text is dropped.
    if (index < wrappers_.size())
        wrappers_[index]->sendMessage(text);
}

} // namespace eslapi
