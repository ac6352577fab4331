#pragma once

#include "debug/MessageBuffer.h"
#include "debug/TCPIPConnection.h"
#include "debug/VEXIServerInterfaces.h"
#include "runtime/platform/ConnectionPlace.h"
#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/PollSet.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace eslapi {

class IPCReceiver;

// Receives every frame read from a channel, on the receive thread; the buffer lives for the call.
class IReceiveMessageCB {
public:
    virtual ~IReceiveMessageCB() {}
    virtual void onMessage(IChannel* channel, MessageBuffer& message) = 0;
};

// Told of new and lost channels, on the receive thread.
class IUpdateConnectionCB {
public:
    virtual ~IUpdateConnectionCB() {}
    virtual void onConnect(IChannel* channel) = 0;
    virtual void onDisconnect(IChannel* channel) = 0;
};

// One accepted connection. Reference-counted: the receiver holds one reference while the channel is
// in its set, and whoever runs a channel's calls off the receive thread holds another, so a channel
// lost while one of its calls still runs is freed only after that call.
class ChannelInfo : public IChannel {
public:
    ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* owner);

    uint32_t getPeerVersion() override { return peerVersion_.load(); }
    void setPeerVersion(uint32_t version) override { peerVersion_.store(version); }
    IRequestServer* getBoundReceiver() override { return boundReceiver_.load(); }
    bool send(Packet packet) override;
    bool sendResponse(Packet packet) override;
    bool isValid() override { return true; }
    void disconnect() override { disconnectOnce(); }
    // True for the call that disconnected the channel.
    bool disconnectOnce();
    int32_t getChannelId() override { return connection_->getChannelId(); }
    void closeForBadInput(const std::string& reason) override;

    // Set once, by the connection server's bind.
    void setBoundReceiver(IRequestServer* receiver) { boundReceiver_.store(receiver); }
    bool isDisconnected() const { return disconnected_.load(); }
    // Back-pressure: while held, the receive thread reads nothing more from the channel (its peer's
    // sends then wait in the socket), though a close asked for by a layer above still happens.
    void holdReading(bool hold);
    bool readingHeld() const { return readingHeld_.load(); }
    // Replies and callbacks are queued on the connection; a caller about to take the channel's next
    // call waits here while too much of them is unsent (or until the channel is disconnected).
    void waitForSendRoom() { connection_->waitForSendRoom(); }
    // A layer above asked for the channel to end: the receive thread drops it like a lost peer.
    bool isClosing() const { return closing_.load(); }
    TCPIPConnection& connection() { return *connection_; }
    // Its hold on its place while it is unbound: marked when the connection server serves a request.
    kl::platform::ConnectionPlace& place() { return place_; }

    void retain() { references_.fetch_add(1); }
    // Deletes the channel with its last reference.
    void releaseReference();

private:
    ~ChannelInfo() override = default;

    std::unique_ptr<TCPIPConnection> connection_;
    IPCReceiver* owner_;
    std::atomic<IRequestServer*> boundReceiver_{nullptr};
    std::atomic<uint32_t> peerVersion_{0};
    std::atomic<bool> disconnected_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> readingHeld_{false};
    std::atomic<int32_t> references_{1};
    kl::platform::ConnectionPlace place_;
};

// Owns the listener and the receive thread, which waits on the listener and every channel at once
// (poll, woken by an eventfd), accepts and greets (or refuses past kMaxChannels), reads one frame
// at a time per ready channel and hands it to the message callback, and drops lost channels, whose
// descriptors close at once (the layers above may hold the channel objects a while longer).
// Unbound channels hold their places only until they are needed: with every place taken, a new
// connection takes the place of an unbound channel as kl::platform::DisplacementChoice picks it (one
// that has sent no request first, the one that came first; then one past its grace, silent for
// longest), so idle connections cannot lock debuggers out and a debugger that sends its first request
// soon keeps its place; with none to pick the newcomer is refused. Out of descriptors (said once) the
// same holds for a client of any server of the process (descriptorReserve::makeRoom): the pending client
// is taken on the process's reserved descriptor and takes the place of the connection picked among
// those of every server, whose descriptor becomes the reserve again as it closes; with none to pick it
// is refused.
class IPCReceiver {
public:
    static constexpr size_t kMaxChannels = 1023;
    static constexpr uint32_t kGreeting = 123456;
    static constexpr uint32_t kRefusal = 123457;
    // Out of descriptors and without the reserve, the listener rests; the reserve is tried again
    // after this long.
    static constexpr int64_t kReserveRetryUs = 250000;

    IPCReceiver() = default;
    ~IPCReceiver();
    IPCReceiver(const IPCReceiver&) = delete;
    IPCReceiver& operator=(const IPCReceiver&) = delete;

    bool initialize(std::unique_ptr<TCPIPConnection> listener);
    void setMessageCallback(IReceiveMessageCB* callback) { messageCallback_ = callback; }
    void setConnectionCallback(IUpdateConnectionCB* callback) { connectionCallback_ = callback; }
    bool start();
    // The listener is polled only while accepting is on; pending connections wait in its backlog.
    void setAccepting(bool accepting);
    // With a channel: one frame on it. Without: one frame on every bound channel; true. Frames are
    // queued on the channel and written by this receiver's thread as the peer reads: never waits.
    bool send(const MessageBuffer& buffer, ChannelInfo* channel);
    int32_t getListenPort() const { return listener_ != nullptr ? listener_->getPort() : 0; }
    // Joins the thread and drops every channel without telling the connection callback.
    bool stop();
    // Wakes the receive thread (a channel asked to close, accepting changed).
    void wake() { pollSet_.wake(); }
    size_t channelCount();

private:
    void run();
    void acceptOne(std::vector<ChannelInfo*>& displaced);
    // Past kMaxChannels a channel gives its place to the newcomer (closed after this pass), or it is refused.
    void greet(std::unique_ptr<TCPIPConnection> connection, std::vector<ChannelInfo*>& displaced);
    void acceptAtTheLimit(int error, std::vector<ChannelInfo*>& displaced);
    // Under channelsLock_: every unbound channel that may give its place offered to `choice`; the one
    // that is its choice afterwards, or none.
    ChannelInfo* displaceableUnbound(kl::platform::DisplacementChoice& choice);
    // The room maker, on any thread. giveWay: the channel picked leaves the set and its descriptor
    // closes now; the receive thread tells its loss and lets it go.
    bool offerRoom(kl::platform::DisplacementChoice& choice);
    bool giveWay(const kl::platform::DisplacementChoice& choice);
    void withdrawRoomMaker();
    bool queueOn(const MessageBuffer& buffer, ChannelInfo* channel);

    std::set<ChannelInfo*> channels_;
    std::shared_mutex channelsLock_;
    IReceiveMessageCB* messageCallback_ = nullptr;
    IUpdateConnectionCB* connectionCallback_ = nullptr;
    std::thread thread_;
    std::unique_ptr<TCPIPConnection> listener_;
    kl::platform::PollSet pollSet_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepting_{false};
    int roomMaker_ = 0;
    // Channels closed by the room maker, whose loss the receive thread has yet to tell.
    std::mutex yieldedLock_;
    std::vector<ChannelInfo*> yielded_;
    // Receive thread only.
    bool listenerResting_ = false;
    bool descriptorLimitSaid_ = false;
};

} // namespace eslapi
