#pragma once

#include "selk/SelkException.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"
#include "selk/SelkRequestGate.h"
#include "selk/transport/SelkTcpSocket.h"
#include "selk/transport/SelkWebSocket.h"
#include "runtime/platform/ConnectionPlace.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace selk::impl {

// One TCP connection of the JSON-RPC transport in either role: the handshake that agrees on a
// format, the framing of messages both ways, and the requests still awaiting the peer's answer.
// Registered with the global instance as a channel; the socket belongs to the owner.
class SelkRpcAdapterTcp : public r0master::SelkInterface {
public:
    enum State { AwaitingHandshake = 0, Connected = 1, Disconnected = 2 };
    enum Role { RoleNone = 0, Client = 1, Server = 2 };
    enum SendingFormat {
        SelkU64Json = 0,
        SelkCbor = 1,
        SelkJson = 2,
        JsonRpcOverHttp = 3,
        WebSocketSelkU64Json = 4,
        WebSocketSelkJson = 5
    };
    // Payloads and bodies above this are refused on receipt.
    static constexpr uint64_t kMaxPayload = 0x10400000;
    // Header blocks (handshake or HTTP) above this close the connection.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    // A SelkJson length field longer than this closes the connection: the largest payload needs 9 digits,
    // and a field that never ends would otherwise be buffered without bound.
    static constexpr size_t kMaxLengthDigits = 20;
    static constexpr int kRefusalFlushMs = 1000;
    // Unsent bytes past the send limit at which the peer is taken as gone: only messages that can wait
    // for nothing (events sent while another wait goes on) pile up this far; answers never do.
    static constexpr uint64_t kGoneBacklog = 256ull << 20;
    // The unsent bytes of all connections of one owner together, or the send limit where it is larger:
    // past it, the requests of every connection that holds unsent bytes wait.
    static constexpr uint64_t kAllPeersBound = 64ull << 20;
    // Received bytes kept for the events thread while a sender waits for the peer; past them it is not read.
    static constexpr uint64_t kHeldReceiveBound = 16ull << 20;

    explicit SelkRpcAdapterTcp(const r0master::SelkLogChannel& log);
    ~SelkRpcAdapterTcp() override;
    SelkRpcAdapterTcp(const SelkRpcAdapterTcp&) = delete;
    SelkRpcAdapterTcp& operator=(const SelkRpcAdapterTcp&) = delete;

    void selkHandleMessage(const uint64_t* message) override;
    // Whether an instance id is registered at all; without it every id counts as registered.
    void setRegisteredQuery(const std::function<bool(uint64_t)>& query) { registered_ = query; }
    // What a throttled sender's thread does while it waits for the peer: deliver the work of the
    // other peers (the proxy's deliverWhileWaiting). Without it, or where it answers false, it sleeps.
    using WaitingDelivery =
        std::function<bool(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                           const std::function<bool(r0master::SelkInterface*, const uint64_t*)>& heldBack)>;
    void setWaitingDelivery(const WaitingDelivery& delivery) { waitingDelivery_ = delivery; }
    // Where the unsent bytes of all the owner's connections are counted (the sockets' tally).
    void setAllPeersTally(const std::atomic<uint64_t>* tally) { allPeersTally_ = tally; }

    int32_t attachClient(int verboseLevel, SelkTcpSocket* socket, SelkTcpSocketSet* socketSet,
                         r0master::SelkConnectionInterface* connection);
    int32_t attachServer(int verboseLevel, SelkTcpSocket* socket, SelkTcpSocketSet* socketSet,
                         r0master::SelkConnectionInterface* connection);
    bool isClient() const { return role_ == Client; }
    bool isServer() const { return role_ == Server; }
    bool isConnected() const { return state_ == Connected; }
    State getState() const { return static_cast<State>(state_.load()); }
    void setState(State state) { state_ = state; }
    int getEffectiveSendingFormat() const { return effectiveSendingFormat_; }
    uint64_t getFormatsSupportedByPeer() const { return formatsSupportedByPeer_; }
    uint64_t getChannelId() const { return channelId_; }
    SelkTcpSocket* getSocket() const { return socket_; }
    // Whether the peer has registered nothing through this connection, nor asked to.
    bool registeredNothing();
    // When the connection came and when its peer last sent a message that was served (the handshake
    // and stray bytes are none). Read by other threads that look for a connection to close.
    const kl::platform::ConnectionPlace& place() const { return place_; }

    int32_t handshakeClient(std::string& errorResponse, uint32_t timeoutMs);
    int32_t closeConnection();
    int32_t selectSendingFormat();
    // Server half of the handshake, one pass after each receive while awaiting it.
    void tryToEstablishConnectionFromServerSide();
    // Applies the header rules of this adapter's role to the first header block received.
    int32_t parseHeader(std::string& errorResponse);
    void parseHeaderLines(const std::vector<std::string>& lines, const std::vector<std::string>& startWords);
    // Sends what the socket takes; past the send limit the sender waits for the peer, except for answers
    // (`answer`: bounded by the taking of requests instead), the events thread and work served while
    // another wait goes on, whose bytes wait in the queue. Past a larger bound the peer is taken as gone.
    void throttleSending(bool answer = false);
    // True while the answers to this peer's requests must wait: its unsent bytes leave no room within the
    // send limit for an answer as large as the largest so far, or all connections' together pass their
    // bound; never while it holds none.
    bool answersMustWait() const;

    void handleIncomingMessages();
    void handleIncomingMessage(const uint64_t* message, size_t words);
    void failPendingRequests();
    void processServerConnection();
    void processClientConnection();
    // Marks the calling thread as the events thread of the socket set, for as long as it lives.
    class EventsThreadScope {
    public:
        explicit EventsThreadScope(const SelkTcpSocketSet* set);
        ~EventsThreadScope();
        EventsThreadScope(const EventsThreadScope&) = delete;
        EventsThreadScope& operator=(const EventsThreadScope&) = delete;

    private:
        const SelkTcpSocketSet* previous_;
    };
    // Sends a close frame (two-byte code, then the reason), closes the socket, Disconnected.
    void sendCloseAndDisconnect(uint16_t code, const std::string& reason);

    // A refused peer's answer still leaving: the owner's loop sends it for at most a second.
    bool isClosing() const { return closing_; }
    // Sends more of the answer; closes once it is gone, the time is up or sending fails.
    void continueClosing();
    // Milliseconds left for the answer, 0 when none.
    uint32_t closingTimeLeftMs() const;

private:
    // The size consumed by one frame at the front of the data, or 0 to wait for more (frameWanted_ then
    // says how much).
    size_t handleNativeFrame(const char* data, size_t size);
    size_t handleHttpMessage(const char* data, size_t size, bool& waiting);
    size_t handleWebSocketMessage(const char* data, size_t size, bool& waiting);
    // Cuts what the received bytes hold from receivedPos_ on; the count consumed.
    size_t cutReceivedFrames();
    void refuseHttpMessage(const std::string& transferEncoding, bool request);
    void handleWebSocketChain(const WebSocketFrame& first);
    void handleJsonText(const std::string& text, const char* errorFormat);
    // Copies the U64-JSON payload into aligned words after checking that it holds a whole message.
    void handleU64Payload(const char* bytes, size_t size);
    void dispatchIncoming(const uint64_t* message, size_t words);
    void answerPeer(const uint64_t* request, size_t words, int32_t code, const std::string& text);
    void noteOutgoingResponse(const uint64_t* message);
    // False when the message holds what JSON text has no form for.
    bool messageToJson(const uint64_t* message, std::string& json);
    // Answers the call behind a JSON message text that did not convert, when the text shows which it is.
    void answerUnconverted(const std::string& text, const r0master::SelkErrorException& failure);
    void queueFrame(std::string frame);
    // With `drain`, what the peer still sends is read and dropped until it closes or the time is up.
    void beginClosing(const std::string& answer, bool drain = false);
    // True while the peer's requests wait (answersMustWait, or some held back by the gate): the queue is
    // sent as the peer takes it and nothing more is read from the peer meanwhile. A failing send closes
    // the connection. Held requests that may go on are handed on again first.
    bool readingPaused();
    bool takingPaused();
    void handOnHeld();
    // Says once per pause that requests wait.
    void traceTakingPaused();
    void handOnRequest(const uint64_t* message);
    void openGate();
    // An answer whose frame the peer would refuse for its size: the error answer that names the size.
    std::vector<uint64_t> oversizedAnswer(const uint64_t* message, uint64_t size);
    // Whether a queued message belongs to one of the peers this thread waits for: sent to it, or a
    // request whose answer goes to it. Taken from copies, so that no lock of theirs is held.
    static std::function<bool(r0master::SelkInterface*, const uint64_t*)> heldBackWhileWaiting();
    void closeForOversizedHeader();
    void takeAsGone();
    uint64_t goneBound() const;

    uint64_t sendBufferLimit_;
    std::atomic<int> state_{Disconnected};
    SelkTcpSocket* socket_ = nullptr;
    SelkTcpSocketSet* socketSet_ = nullptr;
    r0master::SelkInterface* receiver_ = nullptr;
    int role_ = RoleNone;
    int preferredFormat_ = SelkU64Json;
    int effectiveSendingFormat_ = SelkU64Json;
    uint64_t formatsSupportedByPeer_ = 0;
    int verboseLevel_ = 0;
    const r0master::SelkLogChannel& log_;
    std::string expectedAcceptKey_;
    bool sendIntegersAsObjects_ = false;
    r0master::SelkConnectionInterface* connection_ = nullptr;
    uint64_t channelId_ = ~uint64_t(0);
    std::vector<uint64_t> pendingRequestIds_;
    // The instances the peer registered through this connection, and its registrations in flight.
    std::set<uint64_t> ownInstances_;
    std::function<bool(uint64_t)> registered_;
    WaitingDelivery waitingDelivery_;
    std::set<uint64_t> registrationIds_;
    std::mutex pendingMutex_;
    // Serialises the framing of senders so that every frame enters the queue whole and in order.
    std::mutex sendFrameMutex_;
    std::atomic<bool> closing_{false};
    bool draining_ = false;
    std::shared_ptr<SelkRequestGate> gate_;
    const std::atomic<uint64_t>* allPeersTally_ = nullptr;
    bool pauseTraced_ = false;
    // The largest answer frame queued so far: the next answer waits until the queue has room for one.
    std::atomic<uint64_t> largestAnswer_{0};
    kl::platform::ConnectionPlace place_;
    std::chrono::steady_clock::time_point closeDeadline_;

    // The received bytes the reader took from the socket, read from receivedPos_ on. The reader keeps its
    // place in the frame at the front: it needs frameWanted_ bytes before it can go on, and resumes its
    // examination (the search for an HTTP header's end, a SelkJson length's digits, whose value so far is
    // frameLength_) at frameScanned_. A frame arriving slowly thus costs the bytes that arrive.
    std::string received_;
    size_t receivedPos_ = 0;
    size_t frameWanted_ = 0;
    size_t frameScanned_ = 0;
    uint64_t frameLength_ = 0;
    WebSocketMessageReader webSocketReader_;
    bool readingIncoming_ = false;
    // The last pass over the received bytes stopped at the pause: the events thread sets it (or finds it
    // over) before it waits.
    bool leftForPause_ = false;
    // Where the search for the end of the handshake's header resumes.
    size_t handshakeScanned_ = 0;
};

} // namespace selk::impl
