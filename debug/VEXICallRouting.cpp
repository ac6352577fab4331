#include "debug/VEXICallRouting.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXICommLog.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace eslapi {

namespace {

std::atomic<bool> callDebug{false};

uint32_t wordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void putWord(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first words of a packet for debug output; missing words read as 0.
void headerWords(const uint8_t* bytes, uint32_t length, uint32_t (&words)[5])
{
    for (uint32_t i = 0; i < 5; ++i)
        words[i] = (i + 1) * 4 <= length ? wordAt(bytes + i * 4) : 0;
}

const char* nameOf(const QPDICallNames* names, const uint32_t (&words)[5])
{
    return names != nullptr ? names->packetName(words) : "";
}

} // namespace

bool callDebugEnabled()
{
    return callDebug.load();
}

bool readPacketKind(const uint8_t* bytes, uint32_t length, uint32_t peerVersion, uint32_t& kind)
{
    if (length < 4)
        return false;
    kind = wordAt(bytes);
    if (peerVersion >= kSequencedPeerVersion && kind == QPDICallNames::kSequencePrefix) {
        if (length < 12)
            return false;
        kind = wordAt(bytes + 8);
    }
    return true;
}

VEXICallSender::VEXICallSender(int32_t timeoutMs, const QPDICallNames* callNames)
    : timeoutMs_(timeoutMs), callNames_(callNames)
{
}

uint32_t VEXICallSender::getSequenceNumber()
{
    std::lock_guard<std::mutex> guard(waitLock_);
    return sequence_;
}

Packet VEXICallSender::addSequencePrefix(Packet packet, IChannel* channel)
{
    if (channel == nullptr || channel->getPeerVersion() < kSequencedPeerVersion)
        return packet;
    packet.data -= 8;
    putWord(packet.data, QPDICallNames::kSequencePrefix);
    putWord(packet.data + 4, sequence_);
    packet.length += 8;
    return packet;
}

namespace {

VEXIHostInterface* registryHost()
{
    DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
    return registry != nullptr ? registry->getHostInterface() : nullptr;
}

} // namespace

void VEXICallSender::abortWait()
{
    condition_.notify_all();
    if (VEXIHostInterface* host = registryHost())
        host->wakeWaiting();
}

void VEXICallSender::abandonChannel(IChannel* channel)
{
    {
        std::lock_guard<std::mutex> wait(waitLock_);
        if (!waiting_ || waitingChannel_ != channel || channel == nullptr)
            return;
        waitingChannel_ = nullptr;
    }
    abortWait();
}

Packet VEXICallSender::sendCallAndWait(Packet packet, IChannel* channel)
{
    std::lock_guard<std::recursive_mutex> call(callLock_);
    std::unique_lock<std::mutex> wait(waitLock_);
    packet = addSequencePrefix(packet, channel);
    if (callDebugEnabled()) {
        uint32_t words[5];
        headerWords(packet.data, static_cast<uint32_t>(packet.length), words);
        std::printf("sending %d %d %d %d %s\n", static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                    static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]), nameOf(callNames_, words));
    }
    waiting_ = true;
    waitingChannel_ = channel;
    // The lock is not held while the frame goes out, so the receive thread can take a reply that
    // arrives before the send returns.
    wait.unlock();
    if (channel != nullptr)
        channel->send(packet);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_ > 0 ? timeoutMs_ : 0);
    // An abandoned channel ends the wait as a time-out does.
    auto over = [this, channel]() { return !waiting_ || waitingChannel_ != channel; };
    VEXIHostInterface* host = timeoutMs_ > 0 ? registryHost() : nullptr;
    const bool served = host != nullptr && host->serveWhileWaiting(
                                               [this, &over]() {
                                                   std::lock_guard<std::mutex> guard(waitLock_);
                                                   return over();
                                               },
                                               deadline, &targetCallMutex());
    wait.lock();
    Packet reply;
    while (waiting_) {
        if (waitingChannel_ != channel || served || timeoutMs_ <= 0 ||
            !condition_.wait_until(wait, deadline, over)) {
            if (!waiting_)
                break;
            // A channel that went ends the wait at once; only a passed deadline is a time-out.
            const bool abandoned = waitingChannel_ != channel;
            waiting_ = false;
            waitingChannel_ = nullptr;
            if (!abandoned)
                commlog::error(ETIMEDOUT, "cond timeout");
            ++sequence_;
            return reply;
        }
    }
    waitingChannel_ = nullptr;
    {
        std::lock_guard<std::mutex> guard(responseLock_);
        reply.length = static_cast<int32_t>(response_.size());
        reply.data = response_.data();
    }
    ++sequence_;
    return reply;
}

void VEXICallSender::sendCallAndCopyReply(Packet packet, IChannel* channel, std::vector<uint8_t>& reply)
{
    // Held across the copy: a reply is stored only while a call waits, and no other call can
    // start meanwhile.
    std::lock_guard<std::recursive_mutex> call(callLock_);
    ICallSender::sendCallAndCopyReply(packet, channel, reply);
    // Copied: a large reply's bytes are not kept for the sender's life.
    std::lock_guard<std::mutex> guard(responseLock_);
    if (response_.capacity() > kKeptResponseBytes)
        std::vector<uint8_t>().swap(response_);
}

void VEXICallSender::sendPacket(Packet packet, IChannel* channel)
{
    std::lock_guard<std::recursive_mutex> call(callLock_);
    {
        std::lock_guard<std::mutex> wait(waitLock_);
        packet = addSequencePrefix(packet, channel);
    }
    if (channel != nullptr)
        channel->send(packet);
}

void VEXICallSender::onResponse(ChannelPacket response)
{
    std::unique_lock<std::mutex> wait(waitLock_);
    if (!waiting_) {
        std::printf("VEXICallSender: Received unexpected response; discarding\n");
        std::fflush(stdout);
        return;
    }
    const uint32_t peerVersion = response.channel != nullptr ? response.channel->getPeerVersion() : 0;
    if (peerVersion >= kSequencedPeerVersion && response.length >= 8 &&
        wordAt(response.data) == QPDICallNames::kSequencePrefix) {
        const uint32_t number = wordAt(response.data + 4);
        if (callDebugEnabled()) {
            uint32_t words[5];
            headerWords(response.data, response.length, words);
            std::printf("response x[0]:%d x[1]:%d x[2]:%d x[3]:%d %s x[4]:%d / seq:%d\n",
                        static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                        static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]), nameOf(callNames_, words),
                        static_cast<int32_t>(words[4]), static_cast<int32_t>(sequence_));
        }
        if (number != sequence_) {
            commlog::errorLevel1(0, "VEXIServer error:  Discard out-of-sequence response message %d %d",
                                 static_cast<int32_t>(number), static_cast<int32_t>(sequence_));
            return;
        }
    }
    {
        std::lock_guard<std::mutex> guard(responseLock_);
        response_.assign(response.data, response.data + response.length);
    }
    waiting_ = false;
    condition_.notify_all();
    // Not under the wait's lock: a serving wait asks its question under the engine's.
    wait.unlock();
    if (VEXIHostInterface* host = registryHost())
        host->wakeWaiting();
}

int VEXICallReceiver::handleRequest(ChannelPacket request)
{
    IRequestServer* server = request.channel != nullptr ? request.channel->getBoundReceiver() : nullptr;
    return server != nullptr ? server->handleRequest(request) : 0;
}

bool VEXICallReceiver::answersItself(ChannelPacket request)
{
    IRequestServer* server = request.channel != nullptr ? request.channel->getBoundReceiver() : nullptr;
    return server != nullptr && server->answersItself(request);
}

int VEXICallReceiver::refuseRequest(ChannelPacket request)
{
    IRequestServer* server = request.channel != nullptr ? request.channel->getBoundReceiver() : nullptr;
    return server != nullptr ? server->refuseRequest(request) : 0;
}

void VEXICallReceiver::onDisconnect(IChannel* channel)
{
    IRequestServer* server = channel != nullptr ? channel->getBoundReceiver() : nullptr;
    if (server != nullptr)
        server->onDisconnect(channel);
}

void VEXICallReceiver::handleResponse(ChannelPacket response)
{
    if (response.channel != nullptr)
        response.channel->sendResponse(
            Packet{static_cast<int32_t>(response.length), const_cast<uint8_t*>(response.data)});
}

VEXIConnectionCB::VEXIConnectionCB(const QPDICallNames* callNames, ICallSender* sender,
                                   IRequestServer* frontEndReceiver, int role)
    : callNames_(callNames), sender_(sender), frontEndReceiver_(frontEndReceiver), role_(role)
{
    if (QZEnvironmentVariables::is_env_present("VEXI_CALL_DEBUG"))
        callDebug.store(true);
}

bool VEXIConnectionCB::isCallbackReply(const ChannelPacket& packet)
{
    uint32_t kind = 0;
    const uint32_t version = packet.channel != nullptr ? packet.channel->getPeerVersion() : 0;
    return readPacketKind(packet.data, packet.length, version, kind) && kind == QPDICallNames::kCallbackReplyPacket;
}

void VEXIConnectionCB::onPacket(ChannelPacket packet)
{
    uint32_t kind = 0;
    const uint32_t version = packet.channel != nullptr ? packet.channel->getPeerVersion() : 0;
    if (!readPacketKind(packet.data, packet.length, version, kind)) {
        if (packet.channel != nullptr)
            packet.channel->closeForBadInput("packet of " + std::to_string(packet.length) +
                                             " bytes ends before its kind");
        return;
    }
    switch (kind) {
    case QPDICallNames::kCallPacket:
        if (frontEndReceiver_ != nullptr)
            frontEndReceiver_->handleRequest(packet);
        break;
    case QPDICallNames::kCallbackReplyPacket:
        if (sender_ != nullptr)
            sender_->onResponse(packet);
        break;
    case QPDICallNames::kCallbackPacket:
        std::printf("VEXIServer: Dropping malformed CALLBACK packet\n");
        std::fflush(stdout);
        break;
    default:
        if (callDebugEnabled()) {
            std::printf("VEXIServer warning: Dropping malformed packet\n");
            std::fflush(stdout);
        }
        break;
    }
}

void VEXIConnectionCB::onDisconnect(IChannel* channel)
{
    if (frontEndReceiver_ != nullptr)
        frontEndReceiver_->onDisconnect(channel);
}

} // namespace eslapi
