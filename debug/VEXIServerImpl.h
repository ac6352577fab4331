#pragma once

#include "debug/VEXIDisassembler.h"
#include "debug/VEXIMarshaller.h"
#include "debug/VEXIProfiling.h"
#include "debug/VEXIServerInterfaces.h"
#include "runtime/core/CAInterfaceRegistry.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {

class VEXISimulation;
class VEXISimulationFactory;

// Fills a breakpoint request from its parts; the server makes its default requests with zeros.
void initVexiDescriptorRecord(VEXIBptRequest_t& request, const VEXIAddrComplete_t& address, uint64_t size,
                              VEXIBptType_t type, const char* conditions, uint32_t enabled, uint32_t temporary,
                              uint32_t regNumber, uint8_t triggerType, uint32_t continueExecution);

// The wire version a channel talks at: 2.0 until its handshake.
uint32_t channelVersion(IChannel* channel);

// The fan-outs using a proxy now, counted under the server's lock: the proxy's channel is not let
// go while one sends on it. Gone once the proxy has left its list: a fan-out that still holds it
// sends nothing more through it, and a wait for its debugger's reply ends.
struct VEXIServerProxyUse {
    int users = 0;
    std::atomic<bool> gone{false};
};

// Sends one debugger's target and profiling callbacks on its channel, at the channel's version.
class VEXIServerCallback : public VEXICallbackObj, public VEXIProfilingCallbacks, public VEXIServerProxyUse {
public:
    VEXIServerCallback(IChannel* channel, ICallSender* sender, const uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT]);

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;
    void profileResourceAccess(const char* resourceName, uint32_t value) override;
    void profileRegisterHazard(const VEXIProfileRegisterHazard_t* record) override;

    IChannel* channel() const { return channel_; }
    bool enabled(uint32_t id) const { return id < VEXI_CALLBACK_ENABLE_COUNT && flags_[id].load(); }
    void acceptInput(const std::string& debuggerName);
    const std::string& debuggerName() const { return debuggerName_; }

private:
    IChannel* channel_;
    ICallSender* sender_;
    // Set by the channel's own calls while a callback may be on its way.
    std::atomic<bool> flags_[VEXI_CALLBACK_ENABLE_COUNT];
    std::string debuggerName_;
};

// Sends the simulation's errors to one debugger.
class VEXIServerErrorCallback : public VEXIErrorCallback, public VEXIServerProxyUse {
public:
    VEXIServerErrorCallback(IChannel* channel, ICallSender* sender, uint64_t handle);
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text) override;
    IChannel* channel() const { return channel_; }

private:
    IChannel* channel_;
    ICallSender* sender_;
    uint64_t handle_;
};

// Sends the simulation's messages and end to one debugger.
class VEXIServerSimulationCallback : public VEXISimulationCallback, public VEXIServerProxyUse {
public:
    VEXIServerSimulationCallback(IChannel* channel, ICallSender* sender, uint64_t handle, const uint8_t flags[3]);
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;
    IChannel* channel() const { return channel_; }

private:
    void sendHandleOnly(uint32_t id);
    IChannel* channel_;
    ICallSender* sender_;
    uint64_t handle_;
    bool flags_[3];
};

// Collects the results a disassembler delivers by callback during one call.
class VEXIServerDisassemblerCB : public VEXIDisassemblerCB {
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(const VEXILocation_t& addr, const char* sourceFile, uint32_t sourceLine) override;
    void ReceiveDisassembly(const VEXILocation_t& addr, const char* opcodes, const char* disassembly) override;

    uint32_t callbacks = 0;
    std::vector<uint32_t> modeNumbers;
    std::vector<std::string> modeNames;
    VEXILocation_t sourceLocation;
    std::string sourceFile;
    uint32_t sourceLine = 0;
    std::vector<VEXILocation_t> locations;
    std::vector<std::string> opcodes;
    std::vector<std::string> disassembly;
};

// The far end of one remoted target (or of the broker channel): decodes each call of a bound
// channel, calls the target, broker or simulation, answers on the same channel, and fans the
// target's and simulation's callbacks out to the debuggers that asked for them. Every channel is
// read, answered and called back at its own version.
class VEXIServerImpl : public VEXIServer, public VEXIProfilingCallbacks, public VEXIErrorCallback {
public:
    // Largest reply the server builds; a larger one is answered with status 6.
    static constexpr size_t kMaxReplyBytes = 64u << 20;
    static constexpr size_t kBypassCommandBytes = 100000;

    // host null: the registry's host interface.
    VEXIServerImpl(IResponseReceiver* responses, ICallSender* sender, VEXIHostInterface* host = nullptr);
    ~VEXIServerImpl() override;

    // VEXIServer
    void setBroker(VEXIBroker* broker) override;
    void bindTarget(VEXI* target, VEXIWrapperHostInterface* wrapper) override;
    void unbindTarget() override;
    int handleRequest(ChannelPacket request) override;
    void onDisconnect(IChannel* channel) override;
    // The version handshake, callback (un)registration, console notices, the calls this server
    // answers with "not supported" (the profiling calls too, for a target without profiling) and
    // unknown ids.
    bool answersItself(ChannelPacket request) override;
    int refuseRequest(ChannelPacket request) override;
    VEXIDisassembler* getDisassembler();

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;

    // Callback fan-out
    uint32_t appliOpen(const char* sFileName, const char* mode) override;
    void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
    void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
    uint32_t appliClose(uint32_t streamID) override;
    void doString(const char* stringArg) override;
    void modeChange(uint32_t newMode, uint32_t bptNumber) override;
    void reset(uint32_t resetLevel) override;
    void cycleTick() override;
    void killInterface() override;
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                    char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;
    void profileResourceAccess(const char* resourceName, uint32_t value) override;
    void profileRegisterHazard(const VEXIProfileRegisterHazard_t* record) override;
    void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text) override;
    void simMessage(const char* message) override;
    void simShutdown() override;
    void simKilled() override;

    VEXICallbackObj* addCallbackProxy(IChannel* channel, const uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT]);
    void addErrorProxy(IChannel* channel, uint64_t handle);
    void addSimulationProxy(IChannel* channel, uint64_t handle, const uint8_t flags[3]);
    void removeChannel(IChannel* channel);

    // The version of the last handshake on any of its channels.
    uint32_t getPeerVersion() const { return peerVersion_; }
    VEXISimulation* selectedSimulation() const { return simulation_; }
    bool targetCallbackRegistered() const { return targetRegistered_; }
    size_t callbackProxyCount();

private:
    struct Call;
    int handle(ChannelPacket request, bool refused);
    void dispatch(Call& call);
    void dispatchTarget(Call& call);
    void dispatchProfiling(Call& call);
    void callProfiling(Call& call);
    void dispatchDisassembler(Call& call);
    void dispatchBroker(Call& call);
    void bypassCall(Call& call);
    void removeChannelLocked(IChannel* channel, bool callbacks);
    // A proxy in use by a fan-out outside the lock: its channel is not let go meanwhile.
    template <class Proxy> struct Using {
        Using(VEXIServerImpl& server, std::shared_ptr<Proxy> held);
        ~Using();
        // Still in its list: a proxy gone meanwhile takes no part in the fan-out.
        bool live() const { return !proxy->gone.load(); }
        VEXIServerImpl* owner;
        std::shared_ptr<Proxy> proxy;
    };
    using Held = Using<VEXIServerCallback>;
    // The proxies with that callback enabled (every one for VEXI_CALLBACK_ENABLE_COUNT).
    std::vector<std::unique_ptr<Held>> holdProxies(uint32_t callbackId);
    // Another client of the bound target takes its application output (the host that loaded the
    // simulation) and shows it.
    bool othersTakeOutput();
    // Every proxy of the list, held; taken under the lock.
    template <class Proxy> std::vector<std::unique_ptr<Using<Proxy>>> holdAll(const std::vector<std::shared_ptr<Proxy>>& list);
    // Fan-outs the calling thread is inside.
    static int& fanOutDepth();
    void releaseSimulationCallback();
    // Releases what a closed channel's simulation selections still hold.
    void releaseAttachments(IChannel* channel);
    VEXISimulationFactory* findFactory(uint64_t handle);

    IResponseReceiver* responses_;
    ICallSender* sender_;
    VEXIHostInterface* host_;
    VEXI* target_ = nullptr;
    VEXIWrapperHostInterface* wrapper_ = nullptr;
    VEXIBroker* broker_ = nullptr;
    // The target's profiling interface, when it offers one; set once when the target is bound.
    VEXIProfiling* profiling_ = nullptr;
    std::atomic<bool> profilingRegistered_{false};
    // Calls of several channels and the simulation's callbacks touch these from their own threads.
    std::atomic<VEXISimulation*> simulation_{nullptr};
    std::atomic<bool> targetRegistered_{false};
    std::atomic<uint32_t> peerVersion_{VEXI_PEER_2_0};

    std::mutex lock_;
    std::condition_variable consoleInput_;
    std::condition_variable idle_;
    bool consoleInputFlag_ = false;
    std::vector<std::shared_ptr<VEXIServerCallback>> callbacks_;
    std::vector<std::shared_ptr<VEXIServerErrorCallback>> errorProxies_;
    std::vector<std::shared_ptr<VEXIServerSimulationCallback>> simulationProxies_;
    std::map<IChannel*, std::string> pendingNames_;
    // Per channel that selected the simulation, its selections not released yet.
    std::map<IChannel*, uint32_t> selections_;
    // Answers ObtainInterface for every part of the server; filled at construction only.
    CAInterfaceRegistry interfaces_{"eslapi::VEXIServer", true};
};

} // namespace eslapi
