// The callbacks the server sends: each debugger's proxies, and the fan-out of the target's and the
// simulation's callbacks to them, with the waits those callbacks make.
#include "debug/VEXIServerImpl.h"

#include "debug/VEXICallbackClients.h"
#include "debug/VEXIServerImplDetail.h"
#include "runtime/core/ServingWait.h"

#include <algorithm>

namespace eslapi {

namespace {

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
// when no reply came (or the proxy is gone).
struct CallbackReply {
    CallbackReply(ICallSender* sender, CallbackPacket& packet, IChannel* channel, const VEXIServerProxyUse& use)
    {
        sender->sendCallAndCopyReply(packet.packet(), channel, bytes, &use.gone);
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

// A callback that waits for nothing, unless the proxy is gone.
void post(ICallSender* sender, CallbackPacket& packet, IChannel* channel, const VEXIServerProxyUse& use)
{
    if (!use.gone.load())
        sender->sendPacket(packet.packet(), channel);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    if (!flags_[VEXI_CB_ModeChange])
        return;
    CallbackPacket p(VEXI_CB_ModeChange);
    M::writeU32(p.bytes, newMode);
    M::writeU32(p.bytes, bptNumber);
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::reset(uint32_t resetLevel)
{
    if (!flags_[VEXI_CB_Reset])
        return;
    CallbackPacket p(VEXI_CB_Reset);
    M::writeU32(p.bytes, resetLevel);
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::cycleTick()
{
    if (!flags_[VEXI_CB_CycleTick])
        return;
    CallbackPacket p(VEXI_CB_CycleTick);
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::killInterface()
{
    CallbackPacket p(VEXI_CB_KillInterface);
    post(sender_, p, channel_, *this);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    CallbackReply r(sender_, p, channel_, *this);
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
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::profileResourceAccess(const char* resourceName, uint32_t value)
{
    const uint32_t version = channelVersion(channel_);
    if (version < VEXI_PEER_7_0)
        return;
    CallbackPacket p(QPDICallNames::kProfileResourceAccess);
    M::writeCountedText(p.bytes, resourceName == nullptr ? "" : resourceName);
    VEXIMarshaller(version).writeU32From(p.bytes, VEXI_PEER_6_0, value);
    post(sender_, p, channel_, *this);
}

void VEXIServerCallback::profileRegisterHazard(const VEXIProfileRegisterHazard_t* record)
{
    if (channelVersion(channel_) < VEXI_PEER_7_0)
        return;
    static const VEXIProfileRegisterHazard_t empty;
    CallbackPacket p(QPDICallNames::kProfileRegisterHazard);
    M::writeRaw(p.bytes, (record == nullptr ? &empty : record)->bytes, VEXIProfileRegisterHazard_t::kSize);
    post(sender_, p, channel_, *this);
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
    post(sender_, p, channel_, *this);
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
    post(sender_, p, channel_, *this);
}

void VEXIServerSimulationCallback::sendHandleOnly(uint32_t id)
{
    VEXIMarshaller m(channelVersion(channel_));
    CallbackPacket p(id);
    m.writeAddressWord(p.bytes, handle_);
    post(sender_, p, channel_, *this);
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
// The server's fan-out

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
        if (held->live())
            result = held->proxy->appliOpen(sFileName, mode);
    return result;
}

uint32_t VEXIServerImpl::appliClose(uint32_t streamID)
{
    uint32_t result = 0xFFFFFFFF;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        if (held->live())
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
        if (held->live())
            result = held->proxy->bypass(commandLength, command, maxResponseLength, response);
    return result;
}

uint32_t VEXIServerImpl::lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                      char* response)
{
    uint32_t result = 0;
    for (auto& held : holdProxies(VEXI_CALLBACK_ENABLE_COUNT))
        if (held->live())
            result = held->proxy->lookupSymbol(symbolLength, symbol, maxResponseLength, response);
    return result;
}

void VEXIServerImpl::appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer)
{
    bool anyOutput = false;
    for (auto& held : holdProxies(VEXI_CB_AppliOutput)) {
        if (held->live()) {
            anyOutput = true;
            held->proxy->appliOutput(streamId, count, actualCount, buffer);
        }
    }
    if (anyOutput)
        return;
    bool anyString = false;
    // A text: it ends at the first NUL, for the debuggers and for standard output alike.
    const std::string text(buffer == nullptr ? "" : std::string(buffer, count));
    for (auto& held : holdProxies(VEXI_CB_String)) {
        if (held->live()) {
            anyString = true;
            held->proxy->doString(text.c_str());
        }
    }
    // Printed by the server only where no other client shows it either.
    if (!anyString && buffer != nullptr && !othersTakeOutput()) {
        std::printf("%s", text.c_str());
        std::fflush(stdout);
    }
    if (actualCount != nullptr)
        *actualCount = count;
}

bool VEXIServerImpl::othersTakeOutput()
{
    if (target_ == nullptr)
        return false;
    auto* clients = static_cast<kl::VEXICallbackClients*>(
        target_->ObtainInterface(kl::VEXICallbackClients::IFNAME(), kl::VEXICallbackClients::IFREVISION(), nullptr));
    // The server itself is one of them once registered.
    return clients != nullptr && clients->clientsEnabling(VEXI_CB_AppliOutput) > (targetRegistered_ ? 1u : 0u);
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
        // The end of the run ends this wait too.
        while (!served && !ready() && !kl::peerWaitsEnded())
            consoleInput_.wait_for(guard, std::chrono::milliseconds(kl::kPeerWaitPollMs));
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

} // namespace eslapi
