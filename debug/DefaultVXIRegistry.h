#pragma once

#include "debug/VEXIServerInterfaces.h"
#include "runtime/platform/HostSemaphore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace eslapi {

class VEXIFrontEndCallReceiver;

// The registry through which the debug-interface server is put into a running simulation.
class VXIRegistry {
public:
    virtual ~VXIRegistry() {}
    virtual void setBroker(VEXIBroker* broker) = 0;
    virtual VEXIBroker* getBroker() = 0;
    virtual void registerTarget(const std::string& name, VEXIWrapperHostInterface* wrapper,
                                const std::string& description) = 0;
    virtual void unregisterTarget(const std::string& name) = 0;
    virtual VEXI* getTarget(const std::string& name) = 0;
    virtual std::string getTargetDescription(const std::string& name) = 0;
    virtual void createTargetServers() = 0;
    virtual int32_t startServer(const std::string& host, int32_t firstPort, int32_t lastPort) = 0;
    virtual void shutdown() = 0;
    virtual void resumeCalls() = 0;
    virtual void waitForRelease() = 0;
    virtual void release() = 0;
    virtual void killOtherServers(VEXIServer* except) = 0;
    virtual void notifySimulationShutdown() = 0;
    virtual void removeAllProfilingCallbacks() = 0;
    virtual void setHostInterface(VEXIHostInterface* host) = 0;
    virtual VEXIHostInterface* getHostInterface() = 0;
    virtual const std::vector<VEXIWrapperHostInterface*>& getWrappers() = 0;
    virtual void sendMessage(const char* text, VEXIServer* server) = 0;
};

// The process-wide registry: the targets, the broker and the host interface, and the server objects
// it starts over them. It runs on the thread that sets the simulation up and tears it down; the
// server's receive thread reads it only between resumeCalls and release.
class DefaultVXIRegistry : public VXIRegistry {
public:
    static constexpr uint32_t kReleaseSignalsMax = 10;
    static constexpr int32_t kDefaultTimeoutMs = 5000;
    static constexpr uint32_t kResponseBufferBytes = 131080;
    static constexpr const char* kBrokerChannel = "_BROKER_CHANNEL_";
    // Every port-map entry carries this port, whatever the server listens on.
    static constexpr const char* kPortMapPort = "6666";

    // Created on first use; not thread-safe (first called on the setup path).
    static DefaultVXIRegistry* getInstance();
    // Null when none was created.
    static DefaultVXIRegistry* existingInstance();
    static void destroyInstance();

    // Where startServer gets the server's objects (not owned); without one startServer fails.
    static void setServerFactory(VXIServerFactory* factory);
    static VXIServerFactory* getServerFactory();
    // The connection-level handler made by the last startServer; null when none is running.
    static IVEXIConnServer* getVEXIConnServer();
    static void setVEXIConnServer(IVEXIConnServer* connServer);
    // From VXISERVER_DEBUG, read when a registry is constructed.
    static int32_t getDebugLevel();
    // The port of the last successful startServer, else -1.
    static int32_t getListenPort();

    DefaultVXIRegistry();
    // Frees whatever a missing shutdown left behind.
    ~DefaultVXIRegistry() override;
    DefaultVXIRegistry(const DefaultVXIRegistry&) = delete;
    DefaultVXIRegistry& operator=(const DefaultVXIRegistry&) = delete;

    void setBroker(VEXIBroker* broker) override;
    VEXIBroker* getBroker() override;
    // Replaces an earlier entry of that name.
    void registerTarget(const std::string& name, VEXIWrapperHostInterface* wrapper,
                        const std::string& description) override;
    // Servers already created stay.
    void unregisterTarget(const std::string& name) override;
    // Null for a name never registered; the maps stay as they were.
    VEXI* getTarget(const std::string& name) override;
    // Empty for a name without description, which then gains an empty entry.
    std::string getTargetDescription(const std::string& name) override;
    // One server per target, in name order; nothing before startServer made the call objects.
    void createTargetServers() override;
    // The listening port, or -1 when the connection server cannot listen (what the start made is
    // freed again). The host is passed to the connection server as given.
    int32_t startServer(const std::string& host, int32_t firstPort, int32_t lastPort) override;
    // Stops and frees the server objects; a second call does nothing more.
    void shutdown() override;
    void resumeCalls() override;
    // Blocks without time limit until release signals.
    void waitForRelease() override;
    void release() override;
    void killOtherServers(VEXIServer* except) override;
    void notifySimulationShutdown() override;
    void removeAllProfilingCallbacks() override;
    void setHostInterface(VEXIHostInterface* host) override;
    VEXIHostInterface* getHostInterface() override;
    const std::vector<VEXIWrapperHostInterface*>& getWrappers() override;
    // Null server: application output on stream 1 of every target server. Otherwise the text goes
    // to the wrapper of that server (the first wrapper when the server is unknown).
    void sendMessage(const char* text, VEXIServer* server) override;

    const std::vector<VEXIServer*>& getTargetServers() const { return targetServers_; }
    VEXIServer* getBrokerServer() const { return brokerServer_; }
    bool isStarted() const { return started_; }
    const std::string& getRegistryFile() const { return registryFile_; }
    kl::HostSemaphore& releaseSemaphore() { return releaseSemaphore_; }

private:
    VEXIBroker* broker_ = nullptr;
    VEXIServer* brokerServer_ = nullptr;
    std::map<std::string, VEXIWrapperHostInterface*> targets_;
    std::map<std::string, std::string> descriptions_;
    std::vector<VEXIWrapperHostInterface*> wrappers_;
    std::vector<VEXIServer*> targetServers_;
    std::string registryFile_ = "target.xml";
    bool started_ = false;
    VEXIHostInterface* hostInterface_ = nullptr;
    QPDICallNames* callNames_ = nullptr;
    ICallSender* callSender_ = nullptr;
    ICallReceiver* callReceiver_ = nullptr;
    VEXIFrontEndCallReceiver* frontEndReceiver_ = nullptr;
    IConnectionCB* connectionCallback_ = nullptr;
    IConnServer* connServer_ = nullptr;
    kl::HostSemaphore releaseSemaphore_;
    // The connection server keeps a reference to the host text; it lives here while serving.
    std::string listenHost_;
    IPortMapRecord* portMapRecord_ = nullptr;
    IVEXIConnServer* vexiConnServer_ = nullptr;
};

} // namespace eslapi
