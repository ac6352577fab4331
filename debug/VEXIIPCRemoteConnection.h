#pragma once

#include "debug/Runnable.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIIPCRemoteConnectionParameters.h"
#include "debug/VEXIServerInterfaces.h"
#include "trace/plugins/PluginInterface.h"

#include <map>
#include <string>
#include <vector>

// The built-in plug-in that puts the debug-interface server into a running simulation: it offers
// every target and the broker to the server's registry and starts the server on a TCP port.
namespace VEXIIPCRemoteConnection {

// The process-wide factory ("PluginFactory0" revision 1, type "REMOTE_CONNECTION").
eslapi::CAInterface* getPluginFactory();

// Names the remote-connection plug-in passes for the host: port range without remote access.
constexpr const char* kLocalHost = "localhost";
constexpr int32_t kLocalFirstPort = 7000;
constexpr int32_t kLocalLastPort = 7063;

class HostInterface : public eslapi::VEXIHostInterface {
public:
    void onSimulationSelected() override {}
    void onShutdown(bool) override {}
    // Runs the request through the engine's call runner, on the calling thread without one.
    // Calls the server answers itself run on the calling thread at once; a call the runner refuses
    // is answered 8.
    int runRequest(eslapi::ChannelPacket request, eslapi::IRequestServer* requestServer) override;
    bool serveWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                           std::recursive_mutex* gate) override;
    void wakeWaiting() override;
    void getTargetInfo(const char* targetName, const char* instanceName, eslapi::VEXITargetInfo_t& out) override;

    void addTarget(const eslapi::VEXITargetInfo_t& info) { targets_[info.instanceName] = info; }
    // Not owned; it outlives the server.
    void setCallRunner(kl::DebugCallRunner* runner) { runner_ = runner; }

private:
    kl::DebugCallRunner* runner_ = nullptr;
    std::map<std::string, eslapi::VEXITargetInfo_t> targets_;
};

class VEXIWrapperHostInterface : public eslapi::VEXIWrapperHostInterface {
public:
    explicit VEXIWrapperHostInterface(eslapi::VEXI* target) : target_(target) {}

    void setServer(eslapi::VEXIServer*) override {}
    eslapi::VEXI* getWrappedInterface() override { return target_; }
    uint32_t addReference(uint32_t*) override { return 0; }
    uint32_t release(uint32_t*) override { return 0; }
    void releaseLegacy() override {}
    void setPeerVersion(uint32_t) override {}
    uint32_t setApplication(const char*) override { return 0; }
    void sendMessage(const std::string& text) override;
    // A line of at most maximum - 1 characters from standard input, ending in a line feed.
    void readConsoleLine(uint32_t noRead, uint32_t maximum, uint32_t* count, char* buffer) override;

private:
    eslapi::VEXI* target_;
};

// The callback object the plug-in registers on each target: it answers every callback inertly.
class VEXICallback : public eslapi::VEXICallbackObj {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actualCount, char*) override;
    void appliOutput(uint32_t, uint32_t, uint32_t* actualCount, const char*) override;
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}
};

class Plugin : public QTV::v0::PluginInstance {
public:
    explicit Plugin(const char* name);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    // 0, or 1 after a failure (reported on stderr); what was made so far stays until Release.
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* simulation) override;
    // Stops the server, drops the registry, removes and deletes the callbacks, then the loggers.
    void Release() override;
    const char* GetName() const override { return name_.c_str(); }

    void setParameter(const eslapi::VEXIParameterValue_t& value);
    int32_t getBoundPort() const { return boundPort_; }

private:
    ~Plugin() override = default;
    eslapi::VEXIReturn_t fail(const std::string& message);

    struct Registration {
        eslapi::VEXI* target;
        VEXICallback* callback;
    };

    HostInterface* host_ = nullptr;
    std::vector<Registration> callbacks_;
    std::vector<VEXIWrapperHostInterface*> wrappers_;
    std::vector<eslapi::VEXI*> loggers_;
    std::string name_;
    bool remote_ = false;
    std::string listenAddress_;
    int32_t port_ = static_cast<int32_t>(kDefaultPort);
    int32_t range_ = 0;
    int32_t boundPort_ = -1;
};

} // namespace VEXIIPCRemoteConnection
