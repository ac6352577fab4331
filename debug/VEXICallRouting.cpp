/*
 * Sends calls to a debugger over its channel, blocks the calling thread until the matching reply
 * arrives, and sorts incoming packets by kind. A call registers a wait on its own stack, sends its
 * packet, then sleeps or lets the registry's host serve other work. Incoming callback replies
 * reach the sender, which copies the bytes into the wait they answer and wakes it, while call
 * packets go to the request server bound to the channel. One lock keeps calls in turn and is taken
 * before a second, shorter-held one that guards the waits and the sequence number.
 */
#include "debug/VEXICallRouting.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXICommLog.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace eslapi {

namespace {

// One flag for all senders and connections; once a connection's constructor sets it, nothing here
// clears it.
std::atomic<bool> callDebug{false};

// Reads low byte first whatever the machine's own order or the pointer's alignment: bytes 1, 2, 0,
// 0 give 0x0201, which is 513. The caller must have checked that four bytes are there.
uint32_t wordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The inverse of wordAt, low byte first, so both ends agree on the layout.
void putWord(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The first words of a packet for debug output; missing words read as 0.
void headerWords(const uint8_t* bytes, uint32_t length, uint32_t (&words)[5])
{
    // A word counts only if all four of its bytes are present: with length 10, words 0 and 1 are
    // read and words 2 to 4 become 0.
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

// Finds the kind in the first word, or in the third when a sequence prefix precedes it. On false,
// kind may be untouched or hold the prefix word, so test the result before using it.
bool readPacketKind(const uint8_t* bytes, uint32_t length, uint32_t peerVersion, uint32_t& kind)
{
    if (length < 4)
        return false;
    kind = wordAt(bytes);
    // The peer version is tested too, because for an older peer the first word is the kind
    // whatever its value.
    if (peerVersion >= kSequencedPeerVersion && kind == QPDICallNames::kSequencePrefix) {
        // Prefix, number and kind take four bytes each, so a prefixed packet of 8 bytes has no
        // kind to read.
        if (length < 12)
            return false;
        kind = wordAt(bytes + 8);
    }
    return true;
}

VEXICallSender::VEXICallSender(int32_t timeoutMs, const QPDICallNames* callNames)
    : timeoutMs_(timeoutMs), callNames_(callNames), endWake_([this] {
          // Under the wait's lock, so that a waiter between its test and its sleep hears it.
          { std::lock_guard<std::mutex> wait(waitLock_); }
          condition_.notify_all();
      })
{
}

uint32_t VEXICallSender::getSequenceNumber()
{
    std::lock_guard<std::mutex> guard(waitLock_);
    return sequence_;
}

// Writes the prefix in front of the packet without copying it, so the caller's buffer must have 8
// writable bytes before packet.data. A packet of 20 bytes goes out as 28. Older peers get the
// packet unchanged.
Packet VEXICallSender::addSequencePrefix(Packet packet, IChannel* channel, uint32_t number)
{
    if (channel == nullptr || channel->getPeerVersion() < kSequencedPeerVersion)
        return packet;
    packet.data -= 8;
    putWord(packet.data, QPDICallNames::kSequencePrefix);
    putWord(packet.data + 4, number);
    packet.length += 8;
    return packet;
}

namespace {

// Null when there is no registry; waits then sleep on the condition variable alone.
VEXIHostInterface* registryHost()
{
    DefaultVXIRegistry* registry = DefaultVXIRegistry::existingInstance();
    return registry != nullptr ? registry->getHostInterface() : nullptr;
}

} // namespace

// Wakes sleepers of both sorts but ends no wait by itself: a woken wait tests its own state again
// and sleeps on if nothing has changed.
void VEXICallSender::abortWait()
{
    condition_.notify_all();
    if (VEXIHostInterface* host = registryHost())
        host->wakeWaiting();
}

// Ends the waits for replies from this channel, nested ones included, and leaves those of other
// channels alone.
void VEXICallSender::abandonChannel(IChannel* channel)
{
    if (channel == nullptr)
        return;
    bool waited = false;
    {
        std::lock_guard<std::mutex> guard(waitLock_);
        for (Wait* wait : waits_) {
            if (wait->channel == channel) {
                wait->abandoned = true;
                waited = true;
            }
        }
    }
    // Called after the lock is released, because a wait served by the host takes that lock to test
    // its state.
    if (waited)
        abortWait();
}

// True only when an answer arrived, with its bytes in reply. A debugger that left, an abandoned
// channel, the end of the run and a time-out all give false and an empty reply.
bool VEXICallSender::waitForReply(Packet packet, IChannel* channel, const std::atomic<bool>* gone,
                                  std::vector<uint8_t>& reply)
{
    // Recursive, so that work served during a wait can make a call of its own on the same thread;
    // calls from other threads queue until the whole round trip is over.
    std::lock_guard<std::recursive_mutex> call(callLock_);
    std::unique_lock<std::mutex> lock(waitLock_);
    reply.clear();
    // Every call takes the next number, answered or not; one sent inside another's wait has its own.
    Wait wait{channel, sequence_++, gone, false, false, {}};
    auto left = [gone]() { return gone != nullptr && gone->load(); };
    // A debugger that has left gets nothing more.
    if (left())
        return false;
    packet = addSequencePrefix(packet, channel, wait.number);
    if (callDebugEnabled()) {
        uint32_t words[5];
        // Read after the prefix is added, so for a numbered peer words 0 and 1 are prefix and
        // number, and the kind is word 2.
        headerWords(packet.data, static_cast<uint32_t>(packet.length), words);
        std::printf("sending %d %d %d %d %s\n", static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                    static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]), nameOf(callNames_, words));
    }
    // Registered before the send, since a reply that finds no wait is discarded.
    waits_.push_back(&wait);
    // The lock is not held while the frame goes out, so the receive thread can take a reply that
    // arrives before the send returns.
    lock.unlock();
    if (channel != nullptr)
        channel->send(packet);
    // Counted from the end of the send. With a time-out of zero or less neither wait below is
    // entered, so only a reply that is already in counts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_ > 0 ? timeoutMs_ : 0);
    // A debugger that left ends the wait as a time-out does, and so does the end of the run.
    auto over = [&wait, &left]() { return wait.answered || wait.abandoned || left() || kl::peerWaitsEnded(); };
    VEXIHostInterface* host = timeoutMs_ > 0 ? registryHost() : nullptr;
    // The host calls the test without waitLock_ held, so the test takes it itself; holding it
    // across this call would deadlock.
    const bool served = host != nullptr && host->serveWhileWaiting(
                                               [this, &over]() {
                                                   std::lock_guard<std::mutex> guard(waitLock_);
                                                   return over();
                                               },
                                               deadline, &targetCallMutex());
    lock.lock();
    // Used when there is no host or the host declined to serve; the deadline is the same one, so
    // the time is not counted twice.
    if (!served && timeoutMs_ > 0)
        condition_.wait_until(lock, deadline, over);
    // The list holds a pointer to a local, so it must go before any return from here on. It is
    // searched by address because the list may hold other waits.
    waits_.erase(std::find(waits_.begin(), waits_.end(), &wait));
    // Tested first, so a reply that came in just before the debugger left is still delivered.
    if (wait.answered) {
        reply.swap(wait.reply);
        return true;
    }
    // Only a passed deadline is a time-out.
    if (!wait.abandoned && !left() && !kl::peerWaitsEnded())
        commlog::error(ETIMEDOUT, "cond timeout");
    return false;
}

// The returned packet points into response_ and is good only until the next successful call here
// replaces it; a failed call returns an empty packet. Use sendCallAndCopyReply to keep the bytes.
Packet VEXICallSender::sendCallAndWait(Packet packet, IChannel* channel)
{
    std::lock_guard<std::recursive_mutex> call(callLock_);
    std::vector<uint8_t> reply;
    if (!waitForReply(packet, channel, nullptr, reply))
        return Packet{};
    std::lock_guard<std::mutex> guard(responseLock_);
    response_.swap(reply);
    return Packet{static_cast<int32_t>(response_.size()), response_.data()};
}

// The caller owns the copy. No result is returned, so an empty reply is the only sign of failure.
void VEXICallSender::sendCallAndCopyReply(Packet packet, IChannel* channel, std::vector<uint8_t>& reply,
                                          const std::atomic<bool>* gone)
{
    waitForReply(packet, channel, gone, reply);
}

// Sends without waiting. The packet carries the current number but does not use it up: if that is
// 8, the next call is also numbered 8.
void VEXICallSender::sendPacket(Packet packet, IChannel* channel)
{
    std::lock_guard<std::recursive_mutex> call(callLock_);
    {
        std::lock_guard<std::mutex> wait(waitLock_);
        packet = addSequencePrefix(packet, channel, sequence_);
    }
    if (channel != nullptr)
        channel->send(packet);
}

// Hands a reply to its wait. With waits 7 and 8 open on a channel, a reply numbered 7 goes to the
// outer call although 8 is newer, and an unnumbered one also goes to 7.
void VEXICallSender::onResponse(ChannelPacket response)
{
    std::unique_lock<std::mutex> lock(waitLock_);
    const uint32_t peerVersion = response.channel != nullptr ? response.channel->getPeerVersion() : 0;
    const bool numbered = peerVersion >= kSequencedPeerVersion && response.length >= 8 &&
                          wordAt(response.data) == QPDICallNames::kSequencePrefix;
    const uint32_t number = numbered ? wordAt(response.data + 4) : 0;
    // A reply answers a wait of its own channel: the one of its number, or else the oldest.
    Wait* newest = nullptr;
    Wait* answered = nullptr;
    for (Wait* wait : waits_) {
        // Skipping answered waits keeps a repeated reply from overwriting the first before its
        // caller has collected it.
        if (wait->channel != response.channel || wait->answered)
            continue;
        newest = wait;
        if (answered == nullptr && (!numbered || wait->number == number))
            answered = wait;
    }
    if (newest == nullptr) {
        std::printf("VEXICallSender: Received unexpected response; discarding\n");
        std::fflush(stdout);
        return;
    }
    if (numbered) {
        if (callDebugEnabled()) {
            uint32_t words[5];
            headerWords(response.data, response.length, words);
            std::printf("response x[0]:%d x[1]:%d x[2]:%d x[3]:%d %s x[4]:%d / seq:%d\n",
                        static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]), static_cast<int32_t>(words[2]),
                        static_cast<int32_t>(words[3]), nameOf(callNames_, words), static_cast<int32_t>(words[4]),
                        static_cast<int32_t>(newest->number));
        }
        // A number that matches no open wait, such as a reply to a call that has timed out, is
        // dropped and the waits go on.
        if (answered == nullptr) {
            commlog::errorLevel1(0, "VEXIServer error:  Discard out-of-sequence response message %d %d",
                                 static_cast<int32_t>(number), static_cast<int32_t>(newest->number));
            return;
        }
    }
    // An unnumbered reply always has a wait by now, since the oldest was taken. The copy includes
    // the 8 prefix bytes, if any, so readers of the reply must skip them.
    answered->reply.assign(response.data, response.data + response.length);
    answered->answered = true;
    condition_.notify_all();
    // Not under the wait's lock: a serving wait asks its question under the engine's.
    lock.unlock();
    if (VEXIHostInterface* host = registryHost())
        host->wakeWaiting();
}

// Passes the request to the server bound to its channel; 0 if there is no channel or nothing is
// bound.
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
    // The cast is needed because Packet holds a pointer to mutable bytes.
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

// A packet too short to have a kind is simply not a reply here; onPacket is what closes the
// channel for it.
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
        // A packet without a kind closes the channel, while one of an unknown kind is only dropped
        // below.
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
        // Printed whether or not call debugging is on, unlike the message for unknown kinds.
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
