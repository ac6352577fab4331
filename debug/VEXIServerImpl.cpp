// The server's life cycle: target and broker binding, its channels and their callback proxies, and
// the routing of each request to the part that serves it.
#include "debug/VEXIServerImpl.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXISimulation.h"
#include "debug/VEXIServerImplDetail.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace eslapi {

void initVexiDescriptorRecord(VEXIBptRequest_t& request, const VEXIAddrComplete_t& address, uint64_t size,
                              VEXIBptType_t type, const char* conditions, uint32_t enabled, uint32_t temporary,
                              uint32_t regNumber, uint8_t triggerType, uint32_t continueExecution)
{
    request = VEXIBptRequest_t(address, size, enabled, conditions, false, VEXIBptCondition_t(), type, regNumber,
                               temporary, triggerType, continueExecution);
}

namespace {

// Channels whose handshake gave version 0 ("QPDI_VERSION abc"): a version of its own, not the 2.0
// of a channel that has not shaken hands yet.
std::mutex zeroVersionLock;
std::set<IChannel*> zeroVersionChannels;

} // namespace

void markZeroVersion(IChannel* channel, bool zero)
{
    std::lock_guard<std::mutex> guard(zeroVersionLock);
    if (zero)
        zeroVersionChannels.insert(channel);
    else
        zeroVersionChannels.erase(channel);
}

uint32_t channelVersion(IChannel* channel)
{
    uint32_t version = channel == nullptr ? 0 : channel->getPeerVersion();
    if (version != 0 || channel == nullptr)
        return version == 0 ? VEXI_PEER_2_0 : version;
    std::lock_guard<std::mutex> guard(zeroVersionLock);
    return zeroVersionChannels.count(channel) != 0 ? 0u : uint32_t(VEXI_PEER_2_0);
}

// ---------------------------------------------------------------------------------------------
// The server

VEXIServerImpl::VEXIServerImpl(IResponseReceiver* responses, ICallSender* sender, VEXIHostInterface* host)
    : responses_(responses), sender_(sender), host_(host)
{
    if (host_ == nullptr) {
        if (DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance())
            host_ = registry->getHostInterface();
    }
    registerInterface<VEXICallbackObj>(&interfaces_, this);
    registerInterface<VEXIProfilingCallbacks>(&interfaces_, this);
    registerInterface<VEXIErrorCallback>(&interfaces_, this);
    registerInterface<VEXISimulationCallback>(&interfaces_, this);
}

VEXIServerImpl::~VEXIServerImpl()
{
    releaseSimulationCallback();
}

void VEXIServerImpl::releaseSimulationCallback()
{
    if (simulation_ != nullptr) {
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        simulation_.load()->RemoveCallbackObject(static_cast<VEXISimulationCallback*>(this));
    }
}

CAInterface* VEXIServerImpl::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return interfaces_.ObtainInterface(ifName, minRev, actualRev);
}

void VEXIServerImpl::setBroker(VEXIBroker* broker)
{
    broker_ = broker;
    target_ = nullptr;
}

void VEXIServerImpl::bindTarget(VEXI* target, VEXIWrapperHostInterface* wrapper)
{
    target_ = target;
    wrapper_ = wrapper;
    if (target_ == nullptr)
        return;
    char enable[VEXI_CALLBACK_ENABLE_COUNT];
    std::memset(enable, 1, sizeof enable);
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    targetRegistered_ = target_->VEXIXfaceAddCallback(static_cast<VEXICallbackObj*>(this), enable) == 0;
    profiling_ = static_cast<VEXIProfiling*>(target_->ObtainInterface(VEXIProfiling::IFNAME(), 0, nullptr));
}

void VEXIServerImpl::unbindTarget()
{
    // A debugger's profiling registration names this server: it must not outlive it.
    if (profiling_ != nullptr && profilingRegistered_.exchange(false)) {
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        profiling_->VEXIProfileUnregisterCallBack(static_cast<VEXIProfilingCallbacks*>(this));
    }
    if (target_ != nullptr && targetRegistered_) {
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        target_->VEXIXfaceRemoveCallback(static_cast<VEXICallbackObj*>(this));
    }
    targetRegistered_ = false;
}

VEXIDisassembler* VEXIServerImpl::getDisassembler()
{
    if (target_ == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    return target_->VEXIGetDisassembler();
}

void VEXIServerImpl::onDisconnect(IChannel* channel)
{
    markZeroVersion(channel, false);
    removeChannel(channel);
    releaseAttachments(channel);
}

void VEXIServerImpl::releaseAttachments(IChannel* channel)
{
    uint32_t held = 0;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = selections_.find(channel);
        if (found == selections_.end())
            return;
        held = found->second;
        selections_.erase(found);
        last = std::all_of(selections_.begin(), selections_.end(), [](auto& entry) { return entry.second == 0; });
    }
    VEXISimulation* simulation = simulation_;
    if (simulation == nullptr)
        return;
    // A debugger that is gone keeps no run going: its selections are released, and once no channel
    // holds one the server's notices stop counting as an attached debugger (a simulation that left
    // its end to the attached debuggers then ends). Only its own hold goes: a shutdown would end the
    // simulation under the debuggers that still hold it.
    auto release = [this, simulation, held, last] {
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        if (last)
            simulation->RemoveCallbackObject(static_cast<VEXISimulationCallback*>(this));
        for (uint32_t i = 0; i < held; ++i)
            simulation->Release(false);
    };
    if (host_ == nullptr) {
        release();
        return;
    }
    // The last release may take the simulation and this server down with it: it runs where a
    // debugger's own release call runs, never on the channel's call or receiving thread.
    struct ReleaseCall : IRequestServer {
        explicit ReleaseCall(std::function<void()> run) : run_(std::move(run)) {}
        int handleRequest(ChannelPacket) override
        {
            run_();
            return 0;
        }
        void onDisconnect(IChannel*) override {}
        std::function<void()> run_;
    } call(release);
    host_->runRequest(ChannelPacket{0, nullptr, channel}, &call);
}

size_t VEXIServerImpl::callbackProxyCount()
{
    std::lock_guard<std::mutex> guard(lock_);
    return callbacks_.size();
}

VEXICallbackObj* VEXIServerImpl::addCallbackProxy(IChannel* channel, const uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT])
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto& proxy : callbacks_)
        if (proxy->channel() == channel && !channel->isValid())
            return proxy.get();
    callbacks_.push_back(std::make_shared<VEXIServerCallback>(channel, sender_, flags));
    auto pending = pendingNames_.find(channel);
    if (pending != pendingNames_.end()) {
        callbacks_.back()->acceptInput(pending->second);
        pendingNames_.erase(pending);
    }
    return callbacks_.back().get();
}

void VEXIServerImpl::addErrorProxy(IChannel* channel, uint64_t handle)
{
    std::lock_guard<std::mutex> guard(lock_);
    errorProxies_.push_back(std::make_shared<VEXIServerErrorCallback>(channel, sender_, handle));
}

void VEXIServerImpl::addSimulationProxy(IChannel* channel, uint64_t handle, const uint8_t flags[3])
{
    std::lock_guard<std::mutex> guard(lock_);
    simulationProxies_.push_back(std::make_shared<VEXIServerSimulationCallback>(channel, sender_, handle, flags));
}

void VEXIServerImpl::removeChannelLocked(IChannel* channel, bool callbacks)
{
    auto drop = [channel](auto& list) {
        auto leaving = [channel](auto& proxy) {
            if (proxy->channel() != channel)
                return false;
            proxy->gone.store(true);
            return true;
        };
        list.erase(std::remove_if(list.begin(), list.end(), leaving), list.end());
    };
    if (callbacks) {
        drop(callbacks_);
        pendingNames_.erase(channel);
    }
    drop(errorProxies_);
    drop(simulationProxies_);
}

void VEXIServerImpl::removeChannel(IChannel* channel)
{
    std::unique_lock<std::mutex> guard(lock_);
    std::vector<std::shared_ptr<VEXIServerProxyUse>> gone;
    auto collect = [&](auto& list) {
        for (auto& proxy : list)
            if (proxy->channel() == channel)
                gone.push_back(proxy);
    };
    collect(callbacks_);
    // Only the target's callbacks wait for answers.
    const bool waitingCallbacks = !gone.empty();
    collect(errorProxies_);
    collect(simulationProxies_);
    removeChannelLocked(channel, true);
    guard.unlock();
    // A callback waiting for this channel's answer ends now; the channel may go once no fan-out
    // uses its proxy (a fan-out on this very thread is the caller's own and still returns first).
    if (waitingCallbacks)
        sender_->abandonChannel(channel);
    consoleInput_.notify_all();
    if (host_ != nullptr)
        host_->wakeWaiting();
    if (fanOutDepth() > 0)
        return;
    guard.lock();
    idle_.wait(guard, [&gone]() {
        return std::all_of(gone.begin(), gone.end(), [](auto& proxy) { return proxy->users == 0; });
    });
}

// --- dispatch ---

namespace {

// Where a call cannot run, its out-fields stay empty and every status is 8.
VEXI* busyTarget()
{
    static VEXIAllUnsupported busy(VEXI_STATUS_TargetBusy);
    return &busy;
}

bool isProfilingCall(uint32_t id)
{
    return (id >= 32 && id <= 37) || (id >= 119 && id <= 128) || (id >= 146 && id <= 149);
}

bool isTargetCall(uint32_t id)
{
    return id <= 31 || (id >= 98 && id <= 100) || (id >= 102 && id <= 118) || id == 129 ||
           (id >= 138 && id <= 145);
}

bool isBrokerCall(uint32_t id)
{
    return id == 161 || id == 163 || id == 164 || id == 165 || id == 170 || id == 171;
}

bool isDisassemblerCall(uint32_t id)
{
    return id >= 152 && id <= 159;
}

} // namespace

bool VEXIServerImpl::answersItself(ChannelPacket request)
{
    if (request.channel == nullptr)
        return true;
    WireReader in(request.data, request.length);
    uint32_t word = 0, id = 0;
    M::readU32(in, word);
    if (request.channel->getPeerVersion() > VEXI_PEER_7_0 && word == QPDICallNames::kSequencePrefix) {
        M::readU32(in, word);
        M::readU32(in, word);
    }
    M::readU32(in, id);
    // A call that breaks off closes its channel without reaching anything.
    if (in.failed)
        return true;
    switch (id) {
    case 4: case 5: case 104: case 105: case 106: case 107: case 108: case 109: case 112: case 129:
        return true;
    case 6: {
        uint32_t length = 0;
        M::readU32(in, length);
        const size_t n = std::min<size_t>(length, in.remaining());
        const char* text = reinterpret_cast<const char*>(in.take(n));
        const std::string command(text == nullptr ? "" : std::string(text, strnlen(text, n)));
        return command.rfind("QPDI_VERSION ", 0) == 0 || command.rfind("AcceptsAppliInput", 0) == 0;
    }
    default:
        break;
    }
    // Profiling calls reach the target only where it offers profiling; unknown ids are answered 2.
    if (isProfilingCall(id))
        return profiling_ == nullptr;
    return !(isTargetCall(id) || isBrokerCall(id) || isDisassemblerCall(id));
}

int VEXIServerImpl::refuseRequest(ChannelPacket request)
{
    return handle(request, true);
}

int VEXIServerImpl::handleRequest(ChannelPacket request)
{
    return handle(request, false);
}

int VEXIServerImpl::handle(ChannelPacket request, bool refused)
{
    if (request.channel == nullptr)
        return -1;
    Call call(request);
    call.refused = refused;
    call.target = refused ? busyTarget() : target_;
    const uint32_t version = request.channel->getPeerVersion();
    uint32_t word = 0, sequence = 0, id = 0;
    M::readU32(call.in, word);
    bool prefixed = version > VEXI_PEER_7_0 && word == QPDICallNames::kSequencePrefix;
    if (prefixed) {
        M::readU32(call.in, sequence);
        M::readU32(call.in, word);
    }
    M::readU32(call.in, id);
    if (call.failed()) {
        request.channel->closeForBadInput("call shorter than its header");
        return -1;
    }
    call.header(id, prefixed, sequence);
    dispatch(call);
    if (!call.badInput.empty() || call.failed()) {
        request.channel->closeForBadInput(call.badInput.empty()
                                              ? std::string("call ") + std::to_string(id) + " ends inside its fields"
                                              : call.badInput);
        return -1;
    }
    if (call.reply)
        responses_->handleResponse(ChannelPacket{static_cast<uint32_t>(call.out.size()), call.out.data(),
                                                 request.channel});
    if (call.id == 1 && wrapper_ != nullptr && channelVersion(request.channel) < 0x70001)
        wrapper_->releaseLegacy();
    return 0;
}

void VEXIServerImpl::dispatch(Call& call)
{
    const uint32_t id = call.id;
    if (isProfilingCall(id))
        return dispatchProfiling(call);
    if (isTargetCall(id))
        return dispatchTarget(call);
    if (isDisassemblerCall(id))
        return dispatchDisassembler(call);
    if (isBrokerCall(id)) {
        if (call.refused)
            return call.status(VEXI_STATUS_TargetBusy);
        return dispatchBroker(call);
    }
    call.status(VEXI_STATUS_UnknownCommand);
}

} // namespace eslapi
