#include "debug/VEXIServerImpl.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXISimulation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

void markZeroVersion(IChannel* channel, bool zero)
{
    std::lock_guard<std::mutex> guard(zeroVersionLock);
    if (zero)
        zeroVersionChannels.insert(channel);
    else
        zeroVersionChannels.erase(channel);
}

} // namespace

uint32_t channelVersion(IChannel* channel)
{
    uint32_t version = channel == nullptr ? 0 : channel->getPeerVersion();
    if (version != 0 || channel == nullptr)
        return version == 0 ? VEXI_PEER_2_0 : version;
    std::lock_guard<std::mutex> guard(zeroVersionLock);
    return zeroVersionChannels.count(channel) != 0 ? 0 : VEXI_PEER_2_0;
}

namespace {

using M = VEXIMarshaller;

constexpr uint32_t kCallbackPacketRoom = 8;

// A callback packet, built behind the room the call sender needs for its sequence prefix.
struct CallbackPacket {
    explicit CallbackPacket(uint32_t id) : bytes(kCallbackPacketRoom, 0)
    {
        M::writeU32(bytes, QPDICallNames::kCallbackPacket);
        M::writeU32(bytes, id);
    }
    Packet packet() { return Packet{static_cast<int32_t>(bytes.size() - kCallbackPacketRoom), bytes.data() + kCallbackPacketRoom}; }
    WireBuffer bytes;
};

// A waiting callback's reply, copied for the caller, read after its header; a reader that fails
// when no reply came.
struct CallbackReply {
    CallbackReply(ICallSender* sender, CallbackPacket& packet, IChannel* channel)
    {
        sender->sendCallAndCopyReply(packet.packet(), channel, bytes);
        in = WireReader(bytes.data(), bytes.size());
        uint32_t word = 0;
        M::readU32(in, word);
        if (word == QPDICallNames::kSequencePrefix) {
            M::readU32(in, word);
            M::readU32(in, word);
        }
        M::readU32(in, word);
    }
    bool ok() const { return !in.failed; }
    WireBuffer bytes;
    WireReader in{nullptr, 0};
};

bool sizeFits(uint64_t count, uint64_t size) { return size == 0 || count <= VEXIServerImpl::kMaxReplyBytes / size; }

// Room for count records, or false when it cannot be had.
template <class T> bool allocate(std::vector<T>& records, uint64_t count)
{
    if (!sizeFits(count, sizeof(T)))
        return false;
    try {
        // Never empty: the target always gets an array to write into.
        records.assign(count == 0 ? 1 : static_cast<size_t>(count), T());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Callback proxies

VEXIServerCallback::VEXIServerCallback(IChannel* channel, ICallSender* sender,
                                       const uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT])
    : channel_(channel), sender_(sender)
{
    for (size_t i = 0; i < VEXI_CALLBACK_ENABLE_COUNT; ++i)
        flags_[i] = flags[i] != 0;
    // Older debuggers take application input only after they said so.
    if (channelVersion(channel) <= VEXI_PEER_7_0)
        flags_[VEXI_CB_AppliInput] = false;
}

void VEXIServerCallback::acceptInput(const std::string& debuggerName)
{
    flags_[VEXI_CB_AppliInput] = true;
    debuggerName_ = debuggerName;
}

uint32_t VEXIServerCallback::appliOpen(const char* sFileName, const char* mode)
{
    if (!flags_[VEXI_CB_AppliOpen])
        return 0;
    CallbackPacket p(VEXI_CB_AppliOpen);
    M::writeCountedText(p.bytes, sFileName == nullptr ? "" : sFileName);
    M::writeCountedText(p.bytes, mode == nullptr ? "" : mode);
    CallbackReply r(sender_, p, channel_);
    uint32_t status = 0;
    M::readU32(r.in, status);
    return r.ok() ? status : 0;
}

void VEXIServerCallback::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (!flags_[VEXI_CB_AppliInput])
        return;
    CallbackPacket p(VEXI_CB_AppliInput);
    M::writeU32(p.bytes, streamId);
    M::writeU32(p.bytes, count);
    CallbackReply r(sender_, p, channel_);
    uint32_t n = 0;
    M::readU32(r.in, n);
    if (!r.ok())
        return;
    const uint32_t stored = std::min<uint32_t>({n, count, static_cast<uint32_t>(r.in.remaining())});
    if (buffer != nullptr)
        M::readRaw(r.in, buffer, stored);
    if (actualCount != nullptr)
        *actualCount = buffer != nullptr ? stored : 0;
}

void VEXIServerCallback::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    if (!flags_[VEXI_CB_AppliOutput])
        return;
    CallbackPacket p(VEXI_CB_AppliOutput);
    M::writeU32(p.bytes, streamId);
    M::writeU32(p.bytes, buffer == nullptr ? 0 : count);
    if (buffer != nullptr)
        M::writeRaw(p.bytes, buffer, count);
    CallbackReply r(sender_, p, channel_);
    uint32_t n = 0;
    M::readU32(r.in, n);
    if (actualCount != nullptr)
        *actualCount = r.ok() ? n : 0;
}

uint32_t VEXIServerCallback::appliClose(uint32_t streamID)
{
    if (!flags_[VEXI_CB_AppliClose])
        return 0;
    CallbackPacket p(VEXI_CB_AppliClose);
    M::writeU32(p.bytes, streamID);
    CallbackReply r(sender_, p, channel_);
    uint32_t status = 0;
    M::readU32(r.in, status);
    return r.ok() ? status : 0;
}

void VEXIServerCallback::doString(const char* stringArg)
{
    if (!flags_[VEXI_CB_String])
        return;
    CallbackPacket p(VEXI_CB_String);
    M::writeWholeText(p.bytes, stringArg);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    if (!flags_[VEXI_CB_ModeChange])
        return;
    CallbackPacket p(VEXI_CB_ModeChange);
    M::writeU32(p.bytes, newMode);
    M::writeU32(p.bytes, bptNumber);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::reset(uint32_t resetLevel)
{
    if (!flags_[VEXI_CB_Reset])
        return;
    CallbackPacket p(VEXI_CB_Reset);
    M::writeU32(p.bytes, resetLevel);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::cycleTick()
{
    if (!flags_[VEXI_CB_CycleTick])
        return;
    CallbackPacket p(VEXI_CB_CycleTick);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::killInterface()
{
    CallbackPacket p(VEXI_CB_KillInterface);
    sender_->sendPacket(p.packet(), channel_);
    channel_->disconnect();
}

uint32_t VEXIServerCallback::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                    char* response)
{
    if (channelVersion(channel_) <= VEXI_PEER_2_0 || !flags_[VEXI_CB_Bypass])
        return 0;
    CallbackPacket p(VEXI_CB_Bypass);
    M::writeU32(p.bytes, command == nullptr ? 0 : commandLength);
    if (command != nullptr)
        M::writeRaw(p.bytes, command, commandLength);
    M::writeU32(p.bytes, maxResponseLength);
    CallbackReply r(sender_, p, channel_);
    // The text is consumed whole; the response keeps what fits with its NUL.
    if (r.ok() && response != nullptr && maxResponseLength > 0)
        M::readWholeText(r.in, response, maxResponseLength);
    return 0;
}

uint32_t VEXIServerCallback::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                          char* response)
{
    if (channelVersion(channel_) <= VEXI_PEER_2_0 || !flags_[VEXI_CB_LookupSymbol])
        return 0;
    CallbackPacket p(VEXI_CB_LookupSymbol);
    M::writeU32(p.bytes, symbolLength);
    M::writeBoundedText(p.bytes, symbol, symbolLength);
    M::writeU32(p.bytes, maxResponseLength);
    CallbackReply r(sender_, p, channel_);
    if (!r.ok())
        return 0;
    if (response != nullptr && maxResponseLength > 0) {
        M::readWholeText(r.in, response, maxResponseLength);
    } else {
        char scratch[1];
        M::readWholeText(r.in, scratch, sizeof scratch);
    }
    uint32_t status = 0;
    M::readU32(r.in, status);
    return r.ok() ? status : 0;
}

void VEXIServerCallback::refresh(uint32_t refreshReason)
{
    if (channelVersion(channel_) < VEXI_PEER_7_0) {
        modeChange(0, 0);
        return;
    }
    if (!flags_[VEXI_CB_Refresh])
        return;
    CallbackPacket p(VEXI_CB_Refresh);
    M::writeU32(p.bytes, refreshReason);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::profileResourceAccess(const char* resourceName, uint32_t value)
{
    const uint32_t version = channelVersion(channel_);
    if (version < VEXI_PEER_7_0)
        return;
    CallbackPacket p(QPDICallNames::kProfileResourceAccess);
    M::writeCountedText(p.bytes, resourceName == nullptr ? "" : resourceName);
    VEXIMarshaller(version).writeU32From(p.bytes, VEXI_PEER_6_0, value);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerCallback::profileRegisterHazard(const VEXIProfileRegisterHazard_t* record)
{
    if (channelVersion(channel_) < VEXI_PEER_7_0)
        return;
    static const VEXIProfileRegisterHazard_t empty;
    CallbackPacket p(QPDICallNames::kProfileRegisterHazard);
    M::writeRaw(p.bytes, (record == nullptr ? &empty : record)->bytes, VEXIProfileRegisterHazard_t::kSize);
    sender_->sendPacket(p.packet(), channel_);
}

VEXIServerErrorCallback::VEXIServerErrorCallback(IChannel* channel, ICallSender* sender, uint64_t handle)
    : channel_(channel), sender_(sender), handle_(handle)
{
}

void VEXIServerErrorCallback::Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text)
{
    VEXIMarshaller m(channelVersion(channel_));
    CallbackPacket p(166);
    m.writeAddressWord(p.bytes, handle_);
    m.writeU32From(p.bytes, VEXI_PEER_6_0, severity);
    m.writeU32From(p.bytes, VEXI_PEER_6_0, errorCode);
    M::writeU32(p.bytes, parameterId);
    M::writeCountedText(p.bytes, text == nullptr ? "" : text);
    sender_->sendPacket(p.packet(), channel_);
}

VEXIServerSimulationCallback::VEXIServerSimulationCallback(IChannel* channel, ICallSender* sender, uint64_t handle,
                                                           const uint8_t flags[3])
    : channel_(channel), sender_(sender), handle_(handle)
{
    for (int i = 0; i < 3; ++i)
        flags_[i] = flags[i] != 0;
}

void VEXIServerSimulationCallback::simMessage(const char* message)
{
    if (!flags_[0])
        return;
    VEXIMarshaller m(channelVersion(channel_));
    CallbackPacket p(167);
    m.writeAddressWord(p.bytes, handle_);
    M::writeCountedText(p.bytes, message == nullptr ? "" : message);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerSimulationCallback::sendHandleOnly(uint32_t id)
{
    VEXIMarshaller m(channelVersion(channel_));
    CallbackPacket p(id);
    m.writeAddressWord(p.bytes, handle_);
    sender_->sendPacket(p.packet(), channel_);
}

void VEXIServerSimulationCallback::simShutdown()
{
    if (flags_[1])
        sendHandleOnly(168);
}

void VEXIServerSimulationCallback::simKilled()
{
    if (flags_[2])
        sendHandleOnly(169);
}

void VEXIServerDisassemblerCB::ReceiveModeName(uint32_t mode, const char* modename)
{
    ++callbacks;
    modeNumbers.push_back(mode);
    modeNames.emplace_back(modename == nullptr ? "" : modename);
}

void VEXIServerDisassemblerCB::ReceiveSourceReference(const VEXILocation_t& addr, const char* file, uint32_t line)
{
    ++callbacks;
    sourceLocation = addr;
    sourceFile = file == nullptr ? "" : file;
    sourceLine = line;
}

void VEXIServerDisassemblerCB::ReceiveDisassembly(const VEXILocation_t& addr, const char* opcodeText,
                                                  const char* disassemblyText)
{
    ++callbacks;
    locations.push_back(addr);
    opcodes.emplace_back(opcodeText == nullptr ? "" : opcodeText);
    disassembly.emplace_back(disassemblyText == nullptr ? "" : disassemblyText);
}

// ---------------------------------------------------------------------------------------------
// The server

struct VEXIServerImpl::Call {
    Call(ChannelPacket request)
        : channel(request.channel), m(channelVersion(request.channel)), in(request.data, request.length)
    {
    }
    bool failed() const { return in.failed; }
    void header(uint32_t callId, bool prefixed, uint32_t sequence)
    {
        id = callId;
        out.reserve(256);
        if (prefixed) {
            M::writeU32(out, QPDICallNames::kSequencePrefix);
            M::writeU32(out, sequence);
        }
        M::writeU32(out, QPDICallNames::kCallPacket);
        M::writeU32(out, id);
        headerSize = out.size();
    }
    void status(uint32_t value) { M::writeU32(out, value); }

    IChannel* channel;
    VEXIMarshaller m;
    WireReader in;
    WireBuffer out;
    size_t headerSize = 0;
    uint32_t id = 0;
    bool reply = true;
    std::string badInput;
    // The target this call reaches; a refused call reaches one that answers 8 to everything.
    VEXI* target = nullptr;
    bool refused = false;
};

VEXIServerImpl::VEXIServerImpl(IResponseReceiver* responses, ICallSender* sender, VEXIHostInterface* host)
    : responses_(responses), sender_(sender), host_(host)
{
    if (host_ == nullptr) {
        if (DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance())
            host_ = registry->getHostInterface();
    }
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
    if (ifName == nullptr || minRev > 0)
        return nullptr;
    CAInterface* found = nullptr;
    if (std::strcmp(ifName, CAInterface::IFNAME()) == 0 || std::strcmp(ifName, VEXICallbackObj::IFNAME()) == 0)
        found = static_cast<VEXICallbackObj*>(this);
    else if (std::strcmp(ifName, VEXIProfilingCallbacks::IFNAME()) == 0)
        found = static_cast<VEXIProfilingCallbacks*>(this);
    else if (std::strcmp(ifName, VEXIErrorCallback::IFNAME()) == 0)
        found = static_cast<VEXIErrorCallback*>(this);
    else if (std::strcmp(ifName, VEXISimulationCallback::IFNAME()) == 0)
        found = static_cast<VEXISimulationCallback*>(this);
    if (found != nullptr && actualRev != nullptr)
        *actualRev = 0;
    return found;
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
    // holds one the server's notices stop counting as an attached debugger. An end the simulation
    // announced while it was held is carried out now.
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    if (last)
        simulation->RemoveCallbackObject(static_cast<VEXISimulationCallback*>(this));
    for (uint32_t i = 0; i < held; ++i)
        simulation->Release(last && i + 1 == held && shutdownAnnounced_);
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
        list.erase(std::remove_if(list.begin(), list.end(), [channel](auto& p) { return p->channel() == channel; }),
                   list.end());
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

int& VEXIServerImpl::fanOutDepth()
{
    thread_local int depth = 0;
    return depth;
}

template <class Proxy>
VEXIServerImpl::Using<Proxy>::Using(VEXIServerImpl& server, std::shared_ptr<Proxy> held)
    : owner(&server), proxy(std::move(held))
{
    ++proxy->users;
    ++fanOutDepth();
}

template <class Proxy> VEXIServerImpl::Using<Proxy>::~Using()
{
    --fanOutDepth();
    {
        std::lock_guard<std::mutex> guard(owner->lock_);
        --proxy->users;
    }
    owner->idle_.notify_all();
}

template <class Proxy>
std::vector<std::unique_ptr<VEXIServerImpl::Using<Proxy>>>
VEXIServerImpl::holdAll(const std::vector<std::shared_ptr<Proxy>>& list)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::unique_ptr<Using<Proxy>>> held;
    for (auto& proxy : list)
        held.push_back(std::make_unique<Using<Proxy>>(*this, proxy));
    return held;
}

std::vector<std::unique_ptr<VEXIServerImpl::Held>> VEXIServerImpl::holdProxies(uint32_t callbackId)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::unique_ptr<Held>> held;
    for (auto& proxy : callbacks_)
        if (callbackId >= VEXI_CALLBACK_ENABLE_COUNT || proxy->enabled(callbackId))
            held.push_back(std::make_unique<Held>(*this, proxy));
    return held;
}

// --- fan-out ---
// Callbacks run without the server's lock: a debugger that answers late holds back neither the
// other debuggers' calls nor their bind and unbind, and the sender's lock, held across a waiting
// callback while the simulation thread serves calls that take the server's lock, is never taken
// under it.

uint32_t VEXIServerImpl::appliOpen(const char* sFileName, const char* mode)
{
    uint32_t result = 0xFFFFFFFF;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        result = held->proxy->appliOpen(sFileName, mode);
    return result;
}

uint32_t VEXIServerImpl::appliClose(uint32_t streamID)
{
    uint32_t result = 0xFFFFFFFF;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        result = held->proxy->appliClose(streamID);
    return result;
}

void VEXIServerImpl::doString(const char* stringArg)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->doString(stringArg);
}

void VEXIServerImpl::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->modeChange(newMode, bptNumber);
}

void VEXIServerImpl::reset(uint32_t resetLevel)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->reset(resetLevel);
}

void VEXIServerImpl::cycleTick()
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->cycleTick();
}

void VEXIServerImpl::refresh(uint32_t refreshReason)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->refresh(refreshReason);
}

void VEXIServerImpl::profileResourceAccess(const char* resourceName, uint32_t value)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->profileResourceAccess(resourceName, value);
}

void VEXIServerImpl::profileRegisterHazard(const VEXIProfileRegisterHazard_t* record)
{
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        held->proxy->profileRegisterHazard(record);
}

uint32_t VEXIServerImpl::bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                char* response)
{
    uint32_t result = 0;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        result = held->proxy->bypass(commandLength, command, maxResponseLength, response);
    return result;
}

uint32_t VEXIServerImpl::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                      char* response)
{
    uint32_t result = 0;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        result = held->proxy->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
    return result;
}

void VEXIServerImpl::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    {
        auto outputs = holdProxies(VEXI_CB_AppliOutput);
        for (auto& held : outputs)
            held->proxy->appliOutput(streamId, count, actualCount, buffer);
        if (!outputs.empty())
            return;
    }
    bool anyString = false;
    {
        std::string text(buffer == nullptr ? "" : std::string(buffer, count));
        for (auto& held : holdProxies(VEXI_CB_String)) {
            anyString = true;
            held->proxy->doString(text.c_str());
        }
    }
    if (!anyString && buffer != nullptr) {
        // Every byte, a NUL among them included.
        std::fwrite(buffer, 1, count, stdout);
        std::fflush(stdout);
    }
    if (actualCount != nullptr)
        *actualCount = count;
}

void VEXIServerImpl::appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer)
{
    if (streamId != 0) {
        for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
            held->proxy->appliInput(streamId, count, actualCount, buffer);
        return;
    }
    auto readConsole = [&]() {
        if (wrapper_ != nullptr)
            wrapper_->readConsoleLine(0, count, actualCount, buffer);
    };
    std::unique_ptr<Held> first;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& proxy : callbacks_) {
            if (proxy->enabled(VEXI_CB_AppliInput)) {
                first = std::make_unique<Held>(*this, proxy);
                break;
            }
        }
        consoleInputFlag_ = false;
    }
    if (first == nullptr)
        return readConsole();
    IChannel* channel = first->proxy->channel();
    // Under the lock.
    auto channelProxy = [&]() -> std::shared_ptr<VEXIServerCallback> {
        for (auto& proxy : callbacks_)
            if (proxy->channel() == channel)
                return proxy;
        return nullptr;
    };
    first->proxy->appliInput(streamId, count, actualCount, buffer);
    first.reset();
    // The debugger says when its console has input (QPDI_CONSOLE_NOTIFY_INPUT, answered on the
    // channel's own thread); meanwhile the other debuggers' calls are served.
    auto ready = [&]() { return consoleInputFlag_ || channelProxy() == nullptr; };
    const bool served = host_ != nullptr && host_->serveWhileWaiting(
                                                [&]() {
                                                    std::lock_guard<std::mutex> guard(lock_);
                                                    return ready();
                                                },
                                                std::chrono::steady_clock::time_point::max(), &targetCallMutex());
    std::unique_ptr<Held> answering;
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (!served)
            consoleInput_.wait(guard, ready);
        if (auto proxy = channelProxy())
            answering = std::make_unique<Held>(*this, proxy);
    }
    if (answering != nullptr) {
        answering->proxy->appliInput(streamId, count, actualCount, buffer);
        return;
    }
    readConsole();
}

void VEXIServerImpl::killInterface()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        targetRegistered_ = false;
    }
    // Each channel's first proxy is told, without the server's lock as in the other fan-outs; the
    // channels' entries go after.
    auto held = holdProxies(VEXI_CALLBACK_ENABLE_COUNT);
    std::vector<IChannel*> told;
    for (auto& entry : held) {
        IChannel* channel = entry->proxy->channel();
        if (std::find(told.begin(), told.end(), channel) != told.end())
            continue;
        told.push_back(channel);
        entry->proxy->killInterface();
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (IChannel* channel : told)
            removeChannelLocked(channel, true);
    }
    consoleInput_.notify_all();
}

void VEXIServerImpl::Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text)
{
    for (auto& held : holdAll(errorProxies_))
        held->proxy->Error(severity, errorCode, parameterId, text);
}

void VEXIServerImpl::simMessage(const char* message)
{
    for (auto& held : holdAll(simulationProxies_))
        held->proxy->simMessage(message);
}

void VEXIServerImpl::simShutdown()
{
    shutdownAnnounced_ = true;
    if (target_ != nullptr && targetRegistered_) {
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        target_->VEXIXfaceRemoveCallback(static_cast<VEXICallbackObj*>(this));
        targetRegistered_ = false;
    }
    for (auto& held : holdAll(simulationProxies_))
        held->proxy->simShutdown();
}

void VEXIServerImpl::simKilled()
{
    for (auto& held : holdAll(simulationProxies_))
        held->proxy->simKilled();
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

namespace {

// Record lists answered [count][records][status] (or with the status before the records).
template <class T, class Invoke>
void answerList(VEXIServerImpl&, WireReader&, WireBuffer& out, const VEXIMarshaller& m, uint32_t desired,
                Invoke invoke, bool statusFirst = false)
{
    std::vector<T> records;
    if (!allocate(records, desired)) {
        M::writeU32(out, 0);
        M::writeU32(out, VEXI_STATUS_InsufficientResources);
        return;
    }
    uint32_t actual = 0;
    uint32_t status = invoke(records.data(), &actual);
    actual = std::min(actual, desired);
    M::writeU32(out, actual);
    if (statusFirst)
        M::writeU32(out, status);
    for (uint32_t i = 0; i < actual; ++i)
        m.write(out, records[i]);
    if (!statusFirst)
        M::writeU32(out, status);
}

template <class Invoke> void answerWords(WireBuffer& out, uint32_t desired, Invoke invoke)
{
    std::vector<uint32_t> words;
    if (!allocate(words, desired)) {
        M::writeU32(out, 0);
        M::writeU32(out, VEXI_STATUS_InsufficientResources);
        return;
    }
    uint32_t actual = 0;
    uint32_t status = invoke(words.data(), &actual);
    actual = std::min(actual, desired);
    M::writeU32(out, actual);
    for (uint32_t i = 0; i < actual; ++i)
        M::writeU32(out, words[i]);
    M::writeU32(out, status);
}

void readTextOf(WireReader& in, std::string& text, uint32_t maxConsume)
{
    text.clear();
    for (uint32_t i = 0; i < maxConsume; ++i) {
        const uint8_t* byte = in.take(1);
        if (byte == nullptr || *byte == 0)
            return;
        text.push_back(static_cast<char>(*byte));
    }
}

} // namespace

void VEXIServerImpl::dispatchTarget(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const uint32_t version = m.getPeerVersion();
    const uint32_t id = call.id;

    // Answered by the server itself.
    switch (id) {
    case 4: {
        uint8_t flags[VEXI_CALLBACK_ENABLE_COUNT] = {};
        M::readRaw(in, flags, version == VEXI_PEER_2_0 ? 14 : 16);
        if (call.failed())
            return;
        addCallbackProxy(call.channel, flags);
        call.status(targetRegistered_ ? VEXI_STATUS_OK : VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 5:
        removeChannel(call.channel);
        call.status(0);
        return;
    case 6:
        return bypassCall(call);
    case 104:
    case 106: {
        uint32_t a = 0, b = 0;
        M::readU32(in, a);
        M::readU32(in, b);
        M::writeU32(out, 0);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 105: {
        uint32_t a = 0, n = 0;
        M::readU32(in, a);
        M::readU32(in, n);
        in.take(size_t(n) * 4);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 107: {
        uint32_t value = 0;
        M::readU32(in, value);
        if (call.failed())
            return;
        if (value == 0xFFFFFFFF) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                consoleInputFlag_ = true;
            }
            consoleInput_.notify_all();
            if (host_ != nullptr)
                host_->wakeWaiting();
            call.status(0);
        } else {
            call.status(VEXI_STATUS_CmdNotSupported);
        }
        return;
    }
    case 108:
    case 109: {
        uint64_t a = 0, b = 0;
        m.readAddressWord(in, a);
        m.readAddressWord(in, b);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 112: {
        uint32_t n = 0;
        std::string text;
        M::readU32(in, n);
        readTextOf(in, text, n);
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }
    case 129:
        M::writeU8(out, 1);
        M::writeU32(out, 0);
        return;
    default:
        break;
    }

    // Wrapper calls.
    if (id == 0 || id == 1 || id == 111) {
        uint32_t flag = 1;
        std::string name;
        if (id == 1) {
            uint16_t wire = 0;
            M::readU16(in, wire);
            flag = wire;
        } else if (id == 111) {
            uint32_t n = 0;
            M::readU32(in, n);
            readTextOf(in, name, n);
        }
        if (call.failed())
            return;
        uint32_t status = call.refused ? VEXI_STATUS_TargetBusy : VEXI_STATUS_CmdNotSupported;
        if (wrapper_ != nullptr && !call.refused) {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            status = id == 0 ? wrapper_->addReference(&flag)
                             : id == 1 ? wrapper_->release(&flag) : wrapper_->setApplication(name.c_str());
        }
        if (id != 111)
            M::writeU16(out, static_cast<uint16_t>(flag));
        call.status(status);
        return;
    }

    // Read every request field first: a call that ends inside them closes the channel untouched.
    uint32_t a = 0, b = 0, c = 0, d = 0;
    uint8_t u8a = 0, u8b = 0;
    VEXIAddrComplete_t address;
    VEXILocation_t location;
    VEXIBptRequest_t bpt;
    std::string text1, text2;
    const uint8_t* data = nullptr;
    std::vector<VEXIRegValue_t> regs;
    std::vector<VEXIParameterValue_t> values;
    bool noRoom = false;
    switch (id) {
    case 3: case 9: case 13: case 16: case 98: case 138: case 144:
        M::readU32(in, a);
        break;
    case 7: case 10: case 11: case 12: case 19: case 20: case 21: case 22: case 26: case 27: case 110: case 142:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 23: case 28: case 29:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        break;
    case 8:
        initVexiDescriptorRecord(bpt, VEXIAddrComplete_t(), 0, VEXI_BPT_PROGRAM, "", 0, 0, 0, 0, 0);
        m.read(in, bpt);
        break;
    case 15:
        M::readU32(in, a);
        M::readU8(in, u8a);
        M::readU8(in, u8b);
        break;
    case 24: {
        m.read(in, address);
        M::readU32(in, a);
        M::readU32(in, b);
        const uint64_t bytes = uint64_t(a) * b;
        if (!call.failed()) {
            if (bytes > in.remaining())
                in.failed = true;
            else
                data = in.take(static_cast<size_t>(bytes));
        }
        if (version >= VEXI_PEER_6_0)
            M::readU8(in, u8a);
        else {
            M::readU32(in, c);
            u8a = c != 0;
        }
        break;
    }
    case 25:
        m.read(in, address);
        M::readU32(in, a);
        M::readU32(in, b);
        if (version >= VEXI_PEER_6_0)
            M::readU8(in, u8a);
        else {
            M::readU32(in, c);
            u8a = c != 0;
        }
        break;
    case 30:
    case 31: {
        M::readU32(in, a);
        // Each value takes at least 20 bytes on the wire.
        if (!call.failed() && a > in.remaining() / 20) {
            in.failed = true;
            break;
        }
        regs.assign(a, VEXIRegValue_t());
        for (auto& reg : regs)
            m.read(in, reg);
        if (id == 30) {
            M::readU32(in, c);
            u8a = static_cast<uint8_t>(c);
        } else {
            M::readU8(in, u8a);
        }
        break;
    }
    case 99:
        m.read(in, location);
        M::readU32(in, a);
        M::readU32(in, c);
        break;
    case 100:
        m.read(in, location);
        M::readU32(in, a);
        break; // the lines follow; read once the line size is known
    case 102:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 103:
        M::readU32(in, a);
        if (call.failed())
            break;
        if (!allocate(values, a)) {
            noRoom = true;
            break;
        }
        for (auto& value : values)
            m.read(in, value);
        break;
    case 114:
        M::readU8(in, u8a);
        break;
    case 117: case 118:
        m.read(in, address);
        break;
    case 139:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        M::readU32(in, d);
        break;
    case 140:
        M::readCountedText(in, text1);
        M::readU8(in, u8a);
        M::readU8(in, u8b);
        M::readCountedText(in, text2);
        break;
    case 141: case 143:
        M::readCountedText(in, text1);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    if (id == 144) {
        if (!allocate(values, a)) {
            noRoom = true;
        } else if (version >= 0x70002) {
            if (a > in.remaining() / 8) {
                in.failed = true;
                return;
            }
            for (auto& value : values) {
                M::readU32(in, value.parameterID);
                uint32_t type = value.dataType;
                m.readU32From(in, VEXI_PEER_6_0, type);
                value.dataType = static_cast<VEXIParameterType_t>(type);
            }
            if (call.failed())
                return;
        }
    }

    if (target_ == nullptr) {
        // A target call on the broker channel: nothing to call.
        call.status(VEXI_STATUS_CmdNotSupported);
        return;
    }

    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    VEXI* t = call.target;
    switch (id) {
    case 2: {
        VEXITargetFeatures_t features;
        uint32_t status = t->VEXIXfaceGetFeatures(&features);
        m.write(out, features);
        call.status(status);
        return;
    }
    case 3: {
        std::vector<char> buffer;
        if (!allocate(buffer, uint64_t(a) + 1)) {
            M::writeU32(out, 0);
            M::writeU8(out, 0);
            call.status(VEXI_STATUS_InsufficientResources);
            return;
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIXfaceGetError(a, &actual, buffer.data());
        uint32_t n = status == 0 ? std::min(actual, a) : 0;
        std::string message(buffer.data(), std::min<size_t>(n, std::strlen(buffer.data())));
        M::writeU32(out, n);
        M::writeBoundedText(out, message.c_str(), n);
        call.status(status);
        return;
    }
    case 7:
        return answerList<VEXIBptDescription_t>(*this, in, out, m, b, [&](VEXIBptDescription_t* r, uint32_t* n) {
            return t->VEXIBptGetList(a, b, n, r);
        });
    case 8: {
        uint32_t bptId = 0;
        uint32_t status = t->VEXIBptSet(&bpt, &bptId);
        M::writeU32(out, bptId);
        call.status(status);
        return;
    }
    case 9:
        return call.status(t->VEXIBptClear(a));
    case 10:
        return call.status(t->VEXIBptConfigure(a, static_cast<VEXIBptConfigure_t>(b)));
    case 11:
        return answerList<VEXIExecMode_t>(*this, in, out, m, b, [&](VEXIExecMode_t* r, uint32_t* n) {
            return t->VEXIExecGetModes(a, b, n, r);
        });
    case 12:
        return answerList<VEXIResetLevel_t>(*this, in, out, m, b, [&](VEXIResetLevel_t* r, uint32_t* n) {
            return t->VEXIExecGetResetLevels(a, b, n, r);
        });
    case 13:
        return call.status(t->VEXIExecSetMode(a));
    case 14: {
        uint32_t mode = 0;
        uint32_t status = t->VEXIExecGetMode(&mode);
        M::writeU32(out, mode);
        return call.status(status);
    }
    case 15:
        return call.status(t->VEXIExecSingleStep(a, u8a != 0, u8b != 0));
    case 16:
        return call.status(t->VEXIExecReset(a));
    case 17:
        return call.status(t->VEXIExecContinue());
    case 18:
        return call.status(t->VEXIExecStop());
    case 19:
        return answerList<VEXIExceptionInfo_t>(*this, in, out, m, b, [&](VEXIExceptionInfo_t* r, uint32_t* n) {
            return t->VEXIExecGetExceptions(a, b, n, r);
        });
    case 20:
        return call.status(t->VEXIExecAssertException(a, static_cast<VEXIExceptionAction_t>(b)));
    case 21:
        return answerList<VEXIPipeStageInfo_t>(*this, in, out, m, b, [&](VEXIPipeStageInfo_t* r, uint32_t* n) {
            return t->VEXIExecGetPipeStages(a, b, n, r);
        });
    case 22:
        return answerList<VEXIMemSpaceInfo_t>(*this, in, out, m, b, [&](VEXIMemSpaceInfo_t* r, uint32_t* n) {
            return t->VEXIMemGetSpaces(a, b, n, r);
        });
    case 23:
        return answerList<VEXIMemBlockInfo_t>(*this, in, out, m, c, [&](VEXIMemBlockInfo_t* r, uint32_t* n) {
            return t->VEXIMemGetBlocks(a, b, c, n, r);
        });
    case 24: {
        uint32_t written = 0;
        uint32_t status = t->VEXIMemWrite(address, a, b, data, &written, u8a);
        M::writeU32(out, written);
        return call.status(status);
    }
    case 25: {
        std::vector<uint8_t> buffer;
        if (!allocate(buffer, uint64_t(a) * b)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIMemRead(address, a, b, buffer.data(), &actual, u8a);
        actual = std::min(actual, a);
        M::writeU32(out, actual);
        M::writeRaw(out, buffer.data(), size_t(actual) * b);
        return call.status(status);
    }
    case 26:
        return answerWords(out, b, [&](uint32_t* w, uint32_t* n) { return t->VEXIMemGetOverlays(a, b, n, w); });
    case 27:
        return answerList<VEXIRegGroup_t>(
            *this, in, out, m, b,
            [&](VEXIRegGroup_t* r, uint32_t* n) { return t->VEXIRegGetGroups(a, b, n, r); }, true);
    case 28:
        return answerList<VEXIRegisterInfo_t>(
            *this, in, out, m, c,
            [&](VEXIRegisterInfo_t* r, uint32_t* n) { return t->VEXIRegGetMap(a, b, c, n, r); }, true);
    case 29:
        return answerWords(out, c,
                           [&](uint32_t* w, uint32_t* n) { return t->VEXIRegGetCompound(a, b, c, n, w); });
    case 30: {
        uint32_t written = 0;
        uint32_t status = t->VEXIRegWrite(a, regs.data(), &written, u8a);
        M::writeU32(out, written);
        return call.status(status);
    }
    case 31: {
        uint32_t got = 0;
        uint32_t status = t->VEXIRegRead(a, regs.data(), &got, u8a);
        got = std::min(got, a);
        M::writeU32(out, got);
        for (uint32_t i = 0; i < got; ++i)
            m.write(out, regs[i]);
        return call.status(status);
    }
    case 98: {
        VEXICacheInfo_t info;
        uint32_t status = t->VEXIGetCacheInfo(a, &info);
        m.write(out, info);
        return call.status(status);
    }
    case 99:
    case 100: {
        VEXICacheInfo_t info;
        uint32_t status = t->VEXIGetCacheInfo(location.spaceId, &info);
        if (status != 0) {
            M::writeU32(out, 0);
            return call.status(status);
        }
        const uint64_t lineSize = info.cacheLineSize;
        std::vector<uint8_t> lines;
        std::vector<uint64_t> tags;
        std::vector<uint8_t> dirty, valid;
        if (!allocate(lines, uint64_t(a) * lineSize) || !allocate(tags, a) || !allocate(dirty, a) ||
            !allocate(valid, a)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        std::vector<bool> unused;
        std::unique_ptr<bool[]> dirtyFlags(new bool[a ? a : 1]()), validFlags(new bool[a ? a : 1]());
        uint32_t done = 0;
        if (id == 99) {
            status = t->VEXICacheRead(location, a, lines.data(), tags.data(), dirtyFlags.get(), validFlags.get(),
                                      &done, c != 0);
            done = std::min(done, a);
            M::writeU32(out, done);
            M::writeRaw(out, lines.data(), size_t(done * lineSize));
            for (uint32_t i = 0; i < done; ++i) {
                M::writeU8(out, static_cast<uint8_t>(tags[i]));
                M::writeBool(out, dirtyFlags[i]);
                M::writeBool(out, validFlags[i]);
            }
            return call.status(status);
        }
        M::readRaw(in, lines.data(), size_t(a * lineSize));
        for (uint32_t i = 0; i < a; ++i) {
            uint8_t tag = 0;
            M::readU8(in, tag);
            tags[i] = tag;
            M::readBool(in, dirtyFlags[i]);
            M::readBool(in, validFlags[i]);
        }
        M::readU32(in, c);
        if (call.failed())
            return;
        status = t->VEXICacheWrite(location, a, lines.data(), tags.data(), dirtyFlags.get(), validFlags.get(), &done,
                                   c != 0);
        M::writeU32(out, done);
        return call.status(status);
    }
    case 102:
        return answerList<VEXIParameterInfo_t>(*this, in, out, m, b, [&](VEXIParameterInfo_t* r, uint32_t* n) {
            return t->VEXIGetParameters(a, b, n, r);
        });
    case 103: {
        VEXIFactoryErrorMessage_t error;
        error.errorCode = 0;
        error.erroneousParameterId = 0xFFFFFFFF;
        error.message[0] = 0;
        uint32_t status = noRoom ? uint32_t(VEXI_STATUS_InsufficientResources)
                                 : uint32_t(t->VEXISetParameters(a, values.data(), &error));
        m.write(out, error);
        return call.status(status);
    }
    case 110:
        return answerList<VEXIPipeStageField_t>(*this, in, out, m, b, [&](VEXIPipeStageField_t* r, uint32_t* n) {
            return t->VEXIExecGetPipeStageFields(a, b, n, r);
        });
    case 113: {
        uint64_t count = 0;
        uint32_t status = t->VEXIGetInstructionCount(count);
        m.writeAddressWord(out, count);
        return call.status(status);
    }
    case 114: {
        uint64_t count = 0;
        uint32_t status = t->VEXIGetCycleCount(count, u8a != 0);
        m.writeAddressWord(out, count);
        return call.status(status);
    }
    case 115:
        m.writeAddressWord(out, t->VEXIGetPC());
        return;
    case 116: {
        bool isVirtual = false;
        uint64_t pc = t->VEXIGetPC(&isVirtual);
        M::writeBool(out, isVirtual);
        m.writeAddressWord(out, pc);
        return;
    }
    case 117:
        m.write(out, t->VEXIVirtualToPhysical(address));
        return;
    case 118:
        m.write(out, t->VEXIPhysicalToVirtual(address));
        return;
    case 138: {
        VEXIBptRequest_t request;
        initVexiDescriptorRecord(request, VEXIAddrComplete_t(), 0, VEXI_BPT_PROGRAM, "", 0, 0, 0, 0, 0);
        uint32_t status = t->VEXIBptRead(a, &request);
        m.write(out, request);
        return call.status(status);
    }
    case 139: {
        std::vector<char> names, params;
        if (!allocate(names, uint64_t(b) * c) || !allocate(params, uint64_t(b) * d) ||
            !sizeFits(uint64_t(b), uint64_t(c) + d)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIExecGetLoadedApplications(a, b, &actual, names.data(), c, params.data(), d);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        M::writeRaw(out, names.data(), size_t(actual) * c);
        M::writeRaw(out, params.data(), size_t(actual) * d);
        return call.status(status);
    }
    case 140:
        // The wire always carries a parameters text: an empty one is no parameters.
        return call.status(
            t->VEXIExecLoadApplication(text1.c_str(), u8a != 0, u8b != 0, text2.empty() ? nullptr : text2.c_str()));
    case 141:
        return call.status(t->VEXIExecUnloadApplication(text1.c_str()));
    case 142: {
        std::vector<uint64_t> pcs;
        if (!allocate(pcs, b)) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIGetCommitedPCs(a, b, &actual, pcs.data());
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, pcs[i]);
        return call.status(status);
    }
    case 143: {
        VEXIParameterInfo_t info;
        uint32_t status = t->VEXIGetParameterInfo(text1.c_str(), &info);
        m.write(out, info);
        return call.status(status);
    }
    case 144: {
        if (noRoom) {
            M::writeU32(out, 0);
            return call.status(VEXI_STATUS_InsufficientResources);
        }
        uint32_t actual = 0;
        uint32_t status = t->VEXIGetParameterValues(a, &actual, values.data());
        actual = std::min(actual, a);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, values[i]);
        return call.status(status);
    }
    case 145: {
        VEXITargetInfo_t info;
        uint32_t status = t->VEXIGetTargetInfo(&info);
        m.write(out, info);
        return call.status(status);
    }
    default:
        call.status(VEXI_STATUS_UnknownCommand);
        return;
    }
}

void VEXIServerImpl::bypassCall(Call& call)
{
    WireReader& in = call.in;
    uint32_t commandLength = 0, maxResponse = 0;
    M::readU32(in, commandLength);
    std::string command;
    {
        // Up to and including the first NUL, at most commandLength bytes; the buffer keeps 99999.
        for (uint32_t i = 0; i < commandLength; ++i) {
            const uint8_t* byte = in.take(1);
            if (byte == nullptr || *byte == 0)
                break;
            if (command.size() < kBypassCommandBytes - 1)
                command.push_back(static_cast<char>(*byte));
        }
    }
    M::readU32(in, maxResponse);
    if (call.failed())
        return;

    static const char kVersion[] = "QPDI_VERSION ";
    if (command.compare(0, sizeof kVersion - 1, kVersion) == 0) {
        const std::string number = command.substr(sizeof kVersion - 1, 1023);
        uint64_t major = 0, minor = 0;
        size_t i = 0;
        auto digits = [&](uint64_t& value) {
            while (i < number.size() && number[i] >= '0' && number[i] <= '9') {
                value = value * 10 + uint64_t(number[i] - '0');
                if (value > 0xFFFF) {
                    value = 0x10000;
                    return;
                }
                ++i;
            }
        };
        while (i < number.size() && (number[i] == ' ' || number[i] == '\t'))
            ++i;
        digits(major);
        if (i < number.size() && number[i] == '.') {
            ++i;
            digits(minor);
        }
        if (major > 0xFFFF || minor > 0xFFFF) {
            call.badInput = "version handshake \"" + number.substr(0, 64) + "\" out of range";
            return;
        }
        const uint32_t version = uint32_t(major << 16 | minor);
        peerVersion_ = version;
        if (wrapper_ != nullptr)
            wrapper_->setPeerVersion(version);
        call.channel->setPeerVersion(version);
        markZeroVersion(call.channel, version == 0);
        call.status(0);
        return;
    }

    if (maxResponse > kMaxReplyBytes) {
        call.status(VEXI_STATUS_InsufficientResources);
        return;
    }
    // One byte more than is sent, so that the target always gets a buffer.
    std::vector<char> response(size_t(maxResponse) + 1, 0);
    if (command.rfind("AcceptsAppliInput", 0) == 0) {
        const size_t colon = command.find(':');
        const std::string name = colon == std::string::npos ? "Debugger" : command.substr(colon + 1);
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                                   [&](auto& p) { return p->channel() == call.channel; });
            if (it != callbacks_.end())
                (*it)->acceptInput(name);
            else
                pendingNames_[call.channel] = name;
        }
        M::writeRaw(call.out, response.data(), maxResponse);
        call.status(0);
        return;
    }
    uint32_t status = VEXI_STATUS_CmdNotSupported;
    if (target_ != nullptr) {
        // The caller's length goes through (a debugger may count the terminating NUL), cut to the
        // buffer; the bytes past the text read as NULs.
        const uint32_t length = std::min<uint32_t>(commandLength, kBypassCommandBytes - 1);
        std::vector<char> passed(size_t(length) + 1, 0);
        command.copy(passed.data(), std::min<size_t>(command.size(), length));
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        status = call.target->VEXIXfaceBypass(length, passed.data(), maxResponse, response.data());
    }
    // The response text ends inside its buffer.
    if (maxResponse > 0)
        response[maxResponse - 1] = 0;
    M::writeRaw(call.out, response.data(), maxResponse);
    call.status(status);
}

namespace {

// The reply of a profiling call that reaches no profiling interface: its counts 0 and the status.
void answerProfilingWithoutCall(WireBuffer& out, uint32_t id, uint32_t version, uint32_t status)
{
    switch (id) {
    case 35:
    case 36:
        M::writeU32(out, 0);
        M::writeU32(out, 0);
        break;
    case 37: case 119: case 120: case 121: case 122: case 123: case 124: case 126: case 127: case 128:
        M::writeU32(out, 0);
        break;
    case 125:
        M::writeU32(out, 0);
        if (version < VEXI_PEER_7_0)
            return;
        break;
    default:
        break;
    }
    M::writeU32(out, status);
}

// Reads count records of a request, each taking at least minWire bytes. False when they cannot
// all be in the payload (the reader fails) or cannot be held (the reader stays good).
template <class T>
bool readRecords(const VEXIMarshaller& m, WireReader& in, uint32_t count, size_t minWire, std::vector<T>& records)
{
    if (in.failed || (minWire > 0 && count > in.remaining() / minWire)) {
        in.failed = true;
        return false;
    }
    if (!allocate(records, count))
        return false;
    for (uint32_t i = 0; i < count && !in.failed; ++i)
        m.read(in, records[i]);
    return !in.failed;
}

} // namespace

void VEXIServerImpl::dispatchProfiling(Call& call)
{
    if (profiling_ != nullptr && !call.refused)
        return callProfiling(call);
    // Without a profiling interface nothing is called; a refused call says busy.
    answerProfilingWithoutCall(call.out, call.id, call.m.getPeerVersion(),
                               call.refused ? VEXI_STATUS_TargetBusy : VEXI_STATUS_CmdNotSupported);
}

void VEXIServerImpl::callProfiling(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const uint32_t version = m.getPeerVersion();
    const size_t addressWord = m.fourByteAddresses() ? 4 : 8;
    const bool numbered = version >= 0x60001;
    uint32_t a = 0, b = 0, c = 0;
    uint64_t address = 0;
    VEXIAddrComplete_t full;
    std::string name;
    bool held = true;
    std::vector<VEXIProfileSetup_t> setups;
    std::vector<VEXIProfileRegAccess_t> regs;
    std::vector<VEXIProfileMemAccess_t> mems;
    std::vector<uint64_t> values;
    std::vector<VEXIInstructionResult_t> results;
    switch (call.id) {
    case 32:
        M::readU32(in, a);
        M::readU32(in, b);
        held = readRecords(m, in, b, 12 + 2 * addressWord, setups);
        break;
    case 33:
        M::readU32(in, a);
        break;
    case 34:
        M::readU32(in, a);
        M::readU32(in, b);
        M::readU32(in, c);
        break;
    case 35: case 36: case 37:
        M::readU32(in, a);
        M::readU32(in, b);
        break;
    case 119: case 120:
        M::readU32(in, a);
        M::readU32(in, b);
        held = readRecords(m, in, b, version >= VEXI_PEER_6_0 ? 4 + 2 * addressWord : 0, regs);
        break;
    case 121:
        m.read(in, full);
        M::readU32(in, b);
        break;
    case 122:
        m.read(in, full);
        M::readU32(in, b);
        held = readRecords(m, in, b, version >= VEXI_PEER_6_0 ? 8 + 2 * addressWord : 0, mems);
        break;
    case 123:
        m.readAddressWord(in, address);
        M::readU32(in, b);
        break;
    case 124:
        m.readAddressWord(in, address);
        M::readU32(in, b);
        if (!in.failed && b > in.remaining() / addressWord)
            in.failed = true;
        else if ((held = allocate(values, b)))
            for (uint32_t i = 0; i < b; ++i)
                m.readAddressWord(in, values[i]);
        break;
    case 126:
        M::readU32(in, b);
        break;
    case 127: case 128: {
        M::readU32(in, b);
        const size_t perRecord = (numbered ? 4 : 0) + (call.id == 128 ? addressWord : 0);
        if (!in.failed && perRecord > 0 && b > in.remaining() / perRecord)
            in.failed = true;
        else if ((held = allocate(results, b)))
            for (uint32_t i = 0; i < b; ++i) {
                if (numbered)
                    M::readU32(in, results[i].instructionNumber);
                if (call.id == 128)
                    m.readAddressWord(in, results[i].frequency);
            }
        break;
    }
    case 146:
        M::readCountedText(in, name);
        m.readU32From(in, VEXI_PEER_6_0, a);
        break;
    case 147:
        M::readCountedText(in, name);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    if (!held)
        return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);

    VEXIProfiling* p = profiling_;
    VEXIProfilingCallbacks* self = static_cast<VEXIProfilingCallbacks*>(this);
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    uint32_t actual = 0, result = 0;
    switch (call.id) {
    case 32:
        return call.status(p->VEXIProfileSetup(a, b, setups.data()));
    case 33:
        return call.status(p->VEXIProfileControl(a));
    case 34:
        return call.status(p->VEXIProfileTraceControl(a, b, c));
    case 35:
    case 36: {
        if (!allocate(values, b))
            return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);
        uint32_t total = 0;
        const uint32_t status = call.id == 35 ? p->VEXIProfileGetExecution(&total, a, b, &actual, values.data())
                                              : p->VEXIProfileGetMemory(&total, a, b, &actual, values.data());
        actual = std::min(actual, b);
        M::writeU32(out, total);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            M::writeU64(out, values[i]);
        return call.status(status);
    }
    case 37:
        return answerList<VEXIProfileTraceEntry_t>(*this, in, out, m, b, [&](VEXIProfileTraceEntry_t* e, uint32_t* n) {
            return p->VEXIProfileGetTrace(a, b, n, e);
        });
    case 119: {
        const uint32_t status = p->VEXIProfileGetRegAccesses(a, b, regs.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, regs[i]);
        return call.status(status);
    }
    case 120: {
        const uint32_t status = p->VEXIProfileSetRegAccesses(a, b, regs.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 121:
        return answerList<VEXIProfileMemAccess_t>(*this, in, out, m, b, [&](VEXIProfileMemAccess_t* r, uint32_t* n) {
            return p->VEXIProfileGetMemAccesses(full, b, r, n);
        });
    case 122: {
        const uint32_t status = p->VEXIProfileSetMemAccesses(full, b, mems.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 123: {
        if (!allocate(values, b))
            return answerProfilingWithoutCall(out, call.id, version, VEXI_STATUS_InsufficientResources);
        const uint32_t status = p->VEXIProfileGetAddrExecutionFrequency(address, b, values.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, values[i]);
        return call.status(status);
    }
    case 124: {
        const uint32_t status = p->VEXIProfileSetAddrExecutionFrequency(address, b, values.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 125: {
        uint32_t count = 0;
        const uint32_t status = p->VEXIGetNumberOfInstructions(&count);
        M::writeU32(out, count);
        if (version >= VEXI_PEER_7_0)
            call.status(status);
        return;
    }
    case 126:
        return answerList<VEXIInstructionResult_t>(*this, in, out, m, b, [&](VEXIInstructionResult_t* r, uint32_t* n) {
            return p->VEXIProfileInitInstructionResultArray(b, r, n);
        });
    case 127: {
        const uint32_t status = p->VEXIProfileGetInstructionExecutionFrequency(b, results.data(), &actual);
        actual = std::min(actual, b);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.writeAddressWord(out, results[i].frequency);
        return call.status(status);
    }
    case 128: {
        const uint32_t status = p->VEXIProfileSetInstructionExecutionFrequency(b, results.data(), &result);
        M::writeU32(out, result);
        return call.status(status);
    }
    case 146:
        return call.status(p->VEXIRegisterProfileResourceAccess(name.c_str(), a));
    case 147:
        return call.status(p->VEXIUnregisterProfileResourceAccess(name.c_str()));
    case 148: {
        const uint32_t status = p->VEXIProfileRegisterCallBack(self);
        if (status == VEXI_STATUS_OK)
            profilingRegistered_ = true;
        return call.status(status);
    }
    case 149: {
        const uint32_t status = p->VEXIProfileUnregisterCallBack(self);
        if (status == VEXI_STATUS_OK)
            profilingRegistered_ = false;
        return call.status(status);
    }
    default:
        return call.status(VEXI_STATUS_UnknownCommand);
    }
}

void VEXIServerImpl::dispatchDisassembler(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    const bool newStatus = m.getPeerVersion() >= VEXI_PEER_7_0;
    VEXILocation_t address;
    uint32_t mode = 0, desired = 0, line = 0;
    std::string file;
    switch (call.id) {
    case 156: case 159:
        m.read(in, address);
        break;
    case 157:
        M::readCountedText(in, file);
        M::readU32(in, line);
        break;
    case 158:
        m.read(in, address);
        M::readU32(in, mode);
        M::readU32(in, desired);
        break;
    default:
        break;
    }
    if (call.failed())
        return;
    VEXIDisassembler* disassembler = call.refused ? nullptr : getDisassembler();
    std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
    VEXIServerDisassemblerCB collector;
    switch (call.id) {
    case 152:
        if (newStatus)
            M::writeU32(out, disassembler ? uint32_t(disassembler->GetType()) : 0);
        return;
    case 153:
        M::writeU32(out, disassembler ? disassembler->GetModeCount() : 0xFFFFFFFF);
        return;
    case 154:
        if (disassembler)
            disassembler->GetModeNames(&collector);
        M::writeU32(out, static_cast<uint32_t>(collector.modeNumbers.size()));
        for (size_t i = 0; i < collector.modeNumbers.size(); ++i) {
            M::writeU32(out, collector.modeNumbers[i]);
            M::writeCountedText(out, collector.modeNames[i]);
        }
        return;
    case 155:
        M::writeU32(out, disassembler ? disassembler->GetCurrentMode() : 0xFFFFFFFF);
        return;
    case 156: {
        uint32_t status = disassembler ? uint32_t(disassembler->GetSourceReferenceForAddress(&collector, address))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        m.write(out, collector.sourceLocation);
        M::writeCountedText(out, collector.sourceFile);
        M::writeU32(out, collector.sourceLine);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 157: {
        VEXILocation_t found;
        uint32_t status = disassembler ? uint32_t(disassembler->GetAddressForSourceReference(file.c_str(), line, found))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        m.write(out, found);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 158: {
        VEXILocation_t next;
        uint32_t status = disassembler
                              ? uint32_t(disassembler->GetDisassembly(&collector, address, next, mode, desired))
                              : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        M::writeU32(out, static_cast<uint32_t>(collector.locations.size()));
        for (size_t i = 0; i < collector.locations.size(); ++i) {
            m.write(out, collector.locations[i]);
            M::writeCountedText(out, collector.opcodes[i]);
            M::writeCountedText(out, collector.disassembly[i]);
        }
        m.write(out, next);
        if (newStatus)
            M::writeU32(out, status);
        return;
    }
    case 159: {
        VEXIDisassemblerInstructionType_t type = VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL;
        uint32_t status = disassembler ? uint32_t(disassembler->GetInstructionType(address, type))
                                       : uint32_t(VEXI_DISASSEMBLER_STATUS_ERROR);
        if (newStatus) {
            M::writeU32(out, type);
            M::writeU32(out, status);
        }
        return;
    }
    default:
        return;
    }
}

VEXISimulationFactory* VEXIServerImpl::findFactory(uint64_t handle)
{
    if (broker_ == nullptr || handle == 0)
        return nullptr;
    uint32_t count = 0;
    std::vector<VEXISimulationFactory*> factories(64, nullptr);
    if (broker_->GetSimulationFactories(0, static_cast<uint32_t>(factories.size()), factories.data(), &count) != 0)
        return nullptr;
    count = std::min<uint32_t>(count, static_cast<uint32_t>(factories.size()));
    for (uint32_t i = 0; i < count; ++i)
        if (reinterpret_cast<uintptr_t>(factories[i]) == handle)
            return factories[i];
    return nullptr;
}

void VEXIServerImpl::dispatchBroker(Call& call)
{
    WireReader& in = call.in;
    WireBuffer& out = call.out;
    const VEXIMarshaller& m = call.m;
    auto handleOf = [](VEXISimulation* s) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(s)); };
    switch (call.id) {
    case 161: {
        uint32_t shutdown = 0;
        M::readU32(in, shutdown);
        if (call.failed())
            return;
        call.reply = false;
        if (simulation_ != nullptr) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                auto found = selections_.find(call.channel);
                if (found != selections_.end() && found->second > 0)
                    --found->second;
            }
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            simulation_.load()->Release(shutdown != 0);
        }
        if (host_ != nullptr)
            host_->onShutdown(shutdown != 0);
        return;
    }
    case 165: {
        uint64_t handle = 0;
        uint8_t shutdown = 0;
        m.readAddressWord(in, handle);
        M::readU8(in, shutdown);
        if (call.failed())
            return;
        call.reply = false;
        std::lock_guard<std::mutex> guard(lock_);
        removeChannelLocked(call.channel, false);
        return;
    }
    case 163: {
        uint32_t index = 0;
        uint64_t errorHandle = 0, simHandle = 0;
        uint8_t enable[3] = {};
        M::readU32(in, index);
        m.readAddressWord(in, errorHandle);
        m.readAddressWord(in, simHandle);
        M::readRaw(in, enable, 3);
        if (call.failed())
            return;
        if (broker_ == nullptr) {
            m.writeAddressWord(out, 0);
            return;
        }
        addErrorProxy(call.channel, errorHandle);
        addSimulationProxy(call.channel, simHandle, enable);
        VEXISimulation* selected = nullptr;
        {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            VEXISimulationInfo_t info(0, "", "");
            uint32_t got = 0;
            broker_->GetSimulationInfos(0, 1, &info, &got);
            const bool all[3] = {true, true, true};
            selected = broker_->SelectSimulation(info.id, static_cast<VEXIErrorCallback*>(this),
                                                 static_cast<VEXISimulationCallback*>(this), all);
        }
        simulation_ = selected;
        if (selected != nullptr) {
            std::lock_guard<std::mutex> guard(lock_);
            ++selections_[call.channel];
        }
        if (selected != nullptr && host_ != nullptr)
            host_->onSimulationSelected();
        m.writeAddressWord(out, handleOf(selected));
        return;
    }
    case 164: {
        uint64_t handle = 0;
        uint32_t start = 0, desired = 0;
        m.readAddressWord(in, handle);
        M::readU32(in, start);
        M::readU32(in, desired);
        if (call.failed())
            return;
        if (simulation_ == nullptr) {
            call.status(VEXI_STATUS_GeneralError);
            M::writeU32(out, 0);
            return;
        }
        std::vector<VEXITargetInfo_t> infos;
        if (!allocate(infos, desired)) {
            call.status(VEXI_STATUS_InsufficientResources);
            M::writeU32(out, 0);
            return;
        }
        uint32_t actual = 0, status = 0;
        {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            status = simulation_.load()->GetTargetInfos(start, desired, infos.data(), &actual);
        }
        actual = std::min(actual, desired);
        call.status(status);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, infos[i]);
        return;
    }
    case 170: {
        uint64_t handle = 0;
        uint32_t start = 0, desired = 0;
        m.readAddressWord(in, handle);
        M::readU32(in, start);
        M::readU32(in, desired);
        if (call.failed())
            return;
        std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
        VEXISimulationFactory* factory = findFactory(handle);
        std::vector<VEXIParameterInfo_t> infos;
        if (factory == nullptr || !allocate(infos, desired)) {
            call.status(factory == nullptr ? VEXI_STATUS_GeneralError : VEXI_STATUS_InsufficientResources);
            M::writeU32(out, 0);
            return;
        }
        uint32_t actual = 0;
        uint32_t status = factory->GetParameterInfos(start, desired, infos.data(), &actual);
        actual = std::min(actual, desired);
        call.status(status);
        M::writeU32(out, actual);
        for (uint32_t i = 0; i < actual; ++i)
            m.write(out, infos[i]);
        return;
    }
    case 171: {
        uint64_t factoryHandle = 0, errorHandle = 0, simHandle = 0;
        m.readAddressWord(in, factoryHandle);
        std::vector<VEXIParameterValue_t> values;
        // Each record takes at least 17 bytes from 6.0 on; older peers send none and never end the list.
        if (m.getPeerVersion() < VEXI_PEER_6_0) {
            call.badInput = "parameter list without records at this version";
            return;
        }
        for (;;) {
            VEXIParameterValue_t value;
            m.read(in, value);
            if (call.failed())
                return;
            values.push_back(value);
            if (value.parameterID == 0xFFFFFFFF)
                break;
        }
        uint8_t enable[3] = {};
        m.readAddressWord(in, errorHandle);
        m.readAddressWord(in, simHandle);
        M::readRaw(in, enable, 3);
        if (call.failed())
            return;
        addErrorProxy(call.channel, errorHandle);
        addSimulationProxy(call.channel, simHandle, enable);
        if (simulation_ == nullptr) {
            std::lock_guard<std::recursive_mutex> calls(targetCallMutex());
            if (VEXISimulationFactory* factory = findFactory(factoryHandle)) {
                const bool all[3] = {true, true, true};
                simulation_ = factory->Instantiate(values.data(), static_cast<VEXIErrorCallback*>(this),
                                                   static_cast<VEXISimulationCallback*>(this), all);
            }
        }
        m.writeAddressWord(out, handleOf(simulation_));
        return;
    }
    default:
        call.status(VEXI_STATUS_UnknownCommand);
        return;
    }
}

} // namespace eslapi
