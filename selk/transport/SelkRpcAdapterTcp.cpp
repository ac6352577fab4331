/*
 * Carries messages made of 64-bit words between one TCP peer and the local connection interface.
 * Incoming bytes go from the socket through handleIncomingMessages, a parser for the format agreed
 * in the handshake, and dispatchIncoming to receiver_. Messages from the local side enter at
 * selkHandleMessage, are framed and queued, and throttleSending pushes them out.
 * processServerConnection and processClientConnection step the connection through its states.
 * Lists under pendingMutex_ tie answers to requests and instances to this peer. When unsent
 * answers pile up, the gate and the read pause hold back further requests until there is room.
 */
#include "selk/transport/SelkRpcAdapterTcp.h"

#include "runtime/core/ServingWait.h"
#include "runtime/platform/Socket.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkStrings.h"
#include "selk/SelkU64Json.h"
#include "selk/transport/SelkWebSocket.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

namespace selk::impl {

using namespace r0master;

namespace {

const char kConnectRequest[] = "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json, SelkJson\r\n\r\n";
const char kAccepted[] = "SelkRpc/1.0 200 OK\r\nSupported-Formats: SelkU64Json, SelkJson, JsonRpcOverHttp\r\n\r\n";
const char kMissingStartLine[] = "SelkRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n";
const char kInvalidStartLine[] = "SelkRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n";
const char kNotFound[] = "SelkRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n";
const char kOnlySelkRpc[] = "SelkRpc/1.0 505 Only supporting SelkRpc protocol\r\n\r\n";
const char kVersionNotSupported[] = "SelkRpc/1.0 505 SelkRpc version not supported\r\n\r\n";
const char kHttpVersion[] = "SelkRpc/1.0 400 HTTP version not supported\r\n\r\n";
const char kMethodNotAllowed[] = "SelkRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n";
const char kNoCommonFormat[] =
    "SelkRpc/1.0 501 Not implemented (server does not support any of the formats supported by the client)\r\n\r\n";

const char kNotConnectedText[] = "Selk TCP client/server is not connected to a server/client.";
const char kConnectionLostText[] = "Connection lost while waiting for a response";
const char kNotOverTcpText[] = "This function is not available over TCP connections.";
const char kNotOwnInstanceText[] = "instance with this id is not registered through this connection";
const char kToJsonFailedText[] = "Error converting from U64JSON to JSON.";
const char kTransferEncodingText[] = "Transfer-Encoding is not supported; send the body with a Content-Length.\n";

const char kPrefix[] = "SelkTcpServer::handleIncomingMessagesFromClient(): ";
const char kSelkJson[] = "SelkJson:";
const char kSelkU64Json[] = "SelkU64Json:";
// The native and HTTP parsers look at no fewer bytes than this. They rely on it: the binary length
// field ends at byte 16, and the garbage skips subtract 3 or 8 from the size.
constexpr size_t kMinimumFrameData = 20;

constexpr SelkU64JsonEncodedName kInstIdName("instId");
constexpr SelkU64JsonEncodedName kChannelIdName("channelId");
constexpr SelkU64JsonEncodedName kAInstIdName("aInstId");

bool startsWith(const char* data, size_t size, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// Returns the first position at or after from, or npos. A needle cut off by the end of the data
// does not match, so callers keep its possible first bytes for the next pass.
size_t find(const char* data, size_t size, const char* needle, size_t from)
{
    const size_t length = std::strlen(needle);
    for (size_t i = from; i + length <= size; ++i)
        if (std::memcmp(data + i, needle, length) == 0)
            return i;
    return std::string::npos;
}

// Type byte 0xE2 on top, 0x20 below it and the length in words in the low 48 bits: six words give
// 0xE220000000000006.
uint64_t responseHeader(size_t words)
{
    return (uint64_t(0xE2) << 56) | (uint64_t(0x20) << 48) | static_cast<uint64_t>(words);
}

// Builds header, request id, the id's upper half, the error code widened with its sign, then the
// text. The header is 0 at first because the length is known only after the text is encoded.
std::vector<uint64_t> errorResponse(uint64_t id, int32_t code, const char* text)
{
    SelkU64JsonEncoder encoder;
    encoder.writeWord(0);
    encoder.writeWord(id);
    encoder.writeWord(id >> 32);
    encoder.writeWord(static_cast<uint64_t>(static_cast<int64_t>(code)));
    encoder.writeCString(text);
    encoder.words()[0] = responseHeader(encoder.size());
    return encoder.words();
}

// Functions that hand out in-process pointers, load code or open and close servers.
bool refusedOverTcp(const std::string& method)
{
    return method == "plugin_load" || method.compare(0, 8, "service_") == 0 || method == "tcpServer_start" ||
           method == "tcpServer_stop" || method.compare(0, 24, "instance_getCppInterface") == 0;
}

void splitStartLine(const std::string& line, std::vector<std::string>& words)
{
    splitString(line, ' ', 2, true, words);
}

constexpr auto kThrottlePoll = std::chrono::milliseconds(20);

// The adapters whose peers the current thread waits for, innermost first: each link lives on the waiting
// frame's stack. A plain pointer, not an object with a destructor: an engine ended by an exit handler
// still sends on the thread that called exit(), whose thread-local objects are destroyed first.
struct ThrottlingLink {
    SelkRpcAdapterTcp* adapter;
    const ThrottlingLink* outer;
};
thread_local const ThrottlingLink* tThrottling = nullptr;
// The socket set whose events thread the current thread is, if any.
thread_local const SelkTcpSocketSet* tEventsThreadSet = nullptr;

} // namespace

SelkRpcAdapterTcp::SelkRpcAdapterTcp(const SelkLogChannel& log)
    : sendBufferLimit_(getEnvU64("SELK_TCP_SEND_BUFFER_LIMIT", 0xA00000)), log_(log)
{
}

// The gate is detached first, since its callbacks capture this object. The channel is unregistered
// only when one was registered, and a failure there is logged because an exception must not leave
// a destructor.
SelkRpcAdapterTcp::~SelkRpcAdapterTcp()
{
    if (gate_ != nullptr)
        gate_->detach();
    if (connection_ != nullptr && channelId_ != ~uint64_t(0)) {
        try {
            connection_->unregisterChannel(channelId_);
        } catch (const std::exception& e) {
            selkLogError(log_, "SelkRpcAdapterTcp: releasing the channel failed: %s\n", e.what());
        }
    }
}

// Refuses a missing or closed socket before it changes anything but the verbose level. The role
// and the gate are set here but state_ is not: handshakeClient requires Disconnected and moves to
// Connected itself.
int32_t SelkRpcAdapterTcp::attachClient(int verboseLevel, SelkTcpSocket* socket, SelkTcpSocketSet* socketSet,
                                        SelkConnectionInterface* connection)
{
    verboseLevel_ = verboseLevel;
    if (socket == nullptr || !socket->isConnected())
        return E_socket_error;
    socket_ = socket;
    socketSet_ = socketSet;
    connection_ = connection;
    receiver_ = connection->getRemoteInterface();
    channelId_ = connection->registerChannel(this);
    role_ = Client;
    openGate();
    return E_ok;
}

// Same wiring as attachClient, but the state starts at AwaitingHandshake, which makes
// processServerConnection read the peer's header before it takes messages.
int32_t SelkRpcAdapterTcp::attachServer(int verboseLevel, SelkTcpSocket* socket, SelkTcpSocketSet* socketSet,
                                        SelkConnectionInterface* connection)
{
    verboseLevel_ = verboseLevel;
    if (socket == nullptr || !socket->isConnected())
        return E_socket_error;
    socket_ = socket;
    socketSet_ = socketSet;
    connection_ = connection;
    receiver_ = connection->getRemoteInterface();
    channelId_ = connection->registerChannel(this);
    role_ = Server;
    openGate();
    state_ = AwaitingHandshake;
    return E_ok;
}

// Sets Disconnected even when the socket is already closed, since the process loops fail the
// pending requests on that state. A call on a closed socket returns E_ok.
int32_t SelkRpcAdapterTcp::closeConnection()
{
    int32_t result = E_ok;
    if (socket_ != nullptr && socket_->isConnected())
        result = socket_->close();
    state_ = Disconnected;
    return result;
}

// Bit n of formatsSupportedByPeer_ stands for format n. The preferred format wins if offered, then
// SelkU64Json, then the lowest bit set: 0xC without the preferred one gives format 2. No bits at
// all means no common format.
int32_t SelkRpcAdapterTcp::selectSendingFormat()
{
    int chosen = -1;
    if ((formatsSupportedByPeer_ >> preferredFormat_) & 1)
        chosen = preferredFormat_;
    else if (formatsSupportedByPeer_ == 0)
        return E_not_compatible;
    else if (formatsSupportedByPeer_ & 1)
        chosen = SelkU64Json;
    else
        for (int format = 0; format < 64 && chosen < 0; ++format)
            if ((formatsSupportedByPeer_ >> format) & 1)
                chosen = format;
    effectiveSendingFormat_ = chosen;
    if ((chosen == WebSocketSelkU64Json || chosen == WebSocketSelkJson) && !sha1Available()) {
        selkLogWarning(log_, "WebSockets connection requested but SHA-1 algorithm is not available");
        return E_not_compatible;
    }
    return E_ok;
}

// Gives the gate the test for holding requests back and a way to wake the events thread.
// takingPaused relies on the gate, so an attach call has to come before the process calls.
void SelkRpcAdapterTcp::openGate()
{
    gate_ = std::make_shared<SelkRequestGate>([this] { return answersMustWait(); },
                                              [this] {
                                                  if (socketSet_ != nullptr)
                                                      socketSet_->stopWaitForEvent();
                                              });
}

// Tells whether requests should wait because their answers would pile up unsent. With a limit of
// 10 MiB and 4 MiB queued, half the rest is 3 MiB: a largest answer of 3 MiB still lets requests
// go on, a larger one makes them wait.
bool SelkRpcAdapterTcp::answersMustWait() const
{
    // An empty queue takes the next answer whatever its size.
    const uint64_t queued = socket_->pendingSendDataSize();
    if (queued == 0)
        return false;
    // Room within the limit for an answer as large as the largest yet and for its encoding, which is
    // held while the answer is framed.
    if (queued > sendBufferLimit_ || largestAnswer_.load() > (sendBufferLimit_ - queued) / 2)
        return true;
    // Reached only with bytes queued here, so a peer that has read everything is not stopped for
    // what the others leave unread.
    return allPeersTally_ != nullptr && allPeersTally_->load() > std::max(kAllPeersBound, sendBufferLimit_);
}

// Sends what the socket takes and, unless the message is an answer, waits until the queue is back
// within the limit. The tests before the wait pick out the cases that must not block: the events
// thread, work served inside another wait, a run that is ending, and a peer this thread already
// waits for.
void SelkRpcAdapterTcp::throttleSending(bool answer)
{
    if (socket_->sendPendingData() != E_ok)
        return;
    // The events thread watches the rest go; requests it holds back, or the peer's it leaves unread, may
    // go on once this answer is out, which it hears of from nothing else when this thread sent it all.
    // Paired with the check after the pause is set (readingPaused): one of the two sees the other.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (socketSet_ != nullptr && (socket_->hasPendingSendData() || socket_->readPaused() ||
                                  (gate_ != nullptr && gate_->holding())))
        socketSet_->stopWaitForEvent();
    const uint64_t queued = socket_->pendingSendDataSize();
    // Answers wait in the queue while the sender goes on: the requests behind them wait instead, unread
    // or held back by the gate, so that a peer holds at most one answer past the limit.
    if (queued <= sendBufferLimit_ || answer)
        return;
    // Senders that return below without waiting could grow the queue without end, so past this
    // bound the connection is given up.
    if (queued > goneBound()) {
        takeAsGone();
        return;
    }
    // The events thread serves every connection and never waits for one.
    if (socketSet_ != nullptr && socketSet_ == tEventsThreadSet)
        return;
    // Work served while another wait goes on queues too: a wait inside it would run the others'
    // work again, and so on without bound. Once the run is being ended no wait begins.
    if (kl::ServingWaitScope::active() || kl::peerWaitsEnded())
        return;
    // A wait for this peer is already under way further out on this stack; it drains the same
    // queue, and a second one inside would only hold it up.
    for (const ThrottlingLink* link = tThrottling; link != nullptr; link = link->outer)
        if (link->adapter == this)
            return;
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkRpcAdapterTcp: pendingSendDataSize (%llu) exceeds limit %llu, throttling\n",
                    static_cast<unsigned long long>(queued), static_cast<unsigned long long>(sendBufferLimit_));
    // The link makes this wait visible to calls made inside it: the loop above then finds this
    // adapter, and heldBackWhileWaiting, called after it, counts it in. Leave unlinks it on an
    // exception too, before the stack frame is gone.
    const ThrottlingLink link{this, tThrottling};
    tThrottling = &link;
    struct Leave {
        const ThrottlingLink& link;
        ~Leave() { tThrottling = link.outer; }
    } leave{link};
    const auto heldBack = heldBackWhileWaiting();
    // A socket closed meanwhile (by the peer or the events thread) ends the wait at once, and so does
    // the end of the run.
    const auto over = [this] { return !socket_->isConnected() || kl::peerWaitsEnded(); };
    // Each round lasts up to 20 ms. waitingDelivery_ may use that time; without one, or when it
    // returns false, the thread sleeps until the deadline. Then the socket is tried again.
    while (socket_->pendingSendDataSize() > sendBufferLimit_) {
        const auto deadline = std::chrono::steady_clock::now() + kThrottlePoll;
        if (!waitingDelivery_ || !waitingDelivery_(over, deadline, heldBack))
            std::this_thread::sleep_until(deadline);
        // What the peer sends meanwhile is kept for the events thread up to the incoming bound; past
        // it the socket is only written.
        const int32_t result = socket_->pendingReceivedDataSize() < kHeldReceiveBound ? socket_->sendReceive()
                                                                                      : socket_->sendPendingData();
        if (result != E_ok || over())
            break;
    }
}

// The queue is discarded before the close, so the unread bytes are dropped at once. The events
// thread is woken to find the state Disconnected and fail the pending requests.
void SelkRpcAdapterTcp::takeAsGone()
{
    selkLogError(log_, "SelkRpcAdapterTcp: the peer leaves more than %llu bytes unread; the connection is closed\n",
                 static_cast<unsigned long long>(goneBound()));
    socket_->discardSendQueue();
    closeConnection();
    if (socketSet_ != nullptr)
        socketSet_->stopWaitForEvent();
}

// The limit plus the allowed backlog, held at the largest 64-bit value if the sum would wrap round
// to a small one.
uint64_t SelkRpcAdapterTcp::goneBound() const
{
    return sendBufferLimit_ > ~kGoneBacklog ? ~uint64_t(0) : sendBufferLimit_ + kGoneBacklog;
}

// Builds the test for work that must not run during a wait. It walks the links from the innermost
// wait outward and copies the sets, so the returned function needs no lock and works on the state
// at the time of this call.
std::function<bool(SelkInterface*, const uint64_t*)> SelkRpcAdapterTcp::heldBackWhileWaiting()
{
    std::set<const SelkInterface*> peers;
    std::set<uint64_t> requesters;
    std::set<uint64_t> registrations;
    for (const ThrottlingLink* link = tThrottling; link != nullptr; link = link->outer) {
        SelkRpcAdapterTcp* adapter = link->adapter;
        peers.insert(adapter);
        std::lock_guard<std::mutex> lock(adapter->pendingMutex_);
        requesters.insert(adapter->ownInstances_.begin(), adapter->ownInstances_.end());
        registrations.insert(adapter->registrationIds_.begin(), adapter->registrationIds_.end());
    }
    return [peers, requesters, registrations](SelkInterface* target, const uint64_t* message) {
        if (peers.count(target) != 0)
            return true;
        if ((message[0] >> 56) != 0xE0)
            return false;
        // The upper half of a request id is the instance that asks. A request from an instance of
        // a waiting peer, or one of its registrations, would be answered into the queue that the
        // wait is draining.
        return requesters.count(message[1] >> 32) != 0 || registrations.count(message[1]) != 0;
    };
}

void SelkRpcAdapterTcp::queueFrame(std::string frame)
{
    socket_->appendToSendQueue(std::move(frame));
}

// Sends CONNECT and blocks until the peer's whole header is there, the timeout runs out or the
// socket fails. It waits on a socket set of its own, so it needs no events thread. A refused
// header closes the connection and leaves the peer's text in errorResponse; a timeout leaves the
// socket open.
int32_t SelkRpcAdapterTcp::handshakeClient(std::string& errorResponse, uint32_t timeoutMs)
{
    if (socket_ == nullptr || !socket_->isConnected() || role_ == Server || state_ != Disconnected)
        return E_socket_error;
    queueFrame(kConnectRequest);
    throttleSending();
    SelkTcpSocketSet wait(log_, verboseLevel_);
    wait.add(socket_);
    const auto start = std::chrono::steady_clock::now();
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::handshakeClient(): sending CONNECT and waiting for response\n");
    size_t scanned = 0;
    for (;;) {
        const int32_t result = socket_->sendReceive();
        if (result != E_ok)
            return result;
        if (!socket_->hasPendingSendData() && socket_->findInReceivedData("\r\n\r\n", scanned) != std::string::npos)
            break;
        if (!socket_->isConnected())
            return E_not_compatible;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (static_cast<uint64_t>(elapsed) >= timeoutMs) {
            if (verboseLevel_ >= 1)
                selkLogInfo(log_, "SelkTcpClient::handshakeClient(): timeout (no response for %d ms, "
                            "peekPendingReceivedData()='%s')\n",
                            static_cast<int>(timeoutMs), socket_->peekPendingReceivedData().c_str());
            return E_timeout;
        }
        wait.waitForEvent(static_cast<uint32_t>(timeoutMs - elapsed));
    }
    const int32_t result = parseHeader(errorResponse);
    if (result != E_ok) {
        closeConnection();
        return result;
    }
    state_ = Connected;
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::handshakeClient(): connected (effectiveSendingFormat=%d)\n",
                    effectiveSendingFormat_);
    return E_ok;
}

// Reads one header from the front of the received data, checks its start line for the role and
// picks the sending format. On failure errorResponse holds the text for the server to send or, on
// the client, the header the peer sent. A complete header is consumed, except for an accepted
// POST.
int32_t SelkRpcAdapterTcp::parseHeader(std::string& errorResponse)
{
    errorResponse.clear();
    const std::string data = socket_->peekPendingReceivedData();
    const size_t end = data.size() >= 4 ? data.find("\r\n\r\n") : std::string::npos;
    if (end == std::string::npos)
        return E_not_compatible;
    const std::string headerText = data.substr(0, end);
    const size_t headerLength = end + 4;
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::parseHeader(): got headerText='%s'\n",
                    quoteJsonString(headerText, false).c_str());
    std::vector<std::string> lines;
    if (!headerText.empty())
        splitString(headerText, '\n', 0, true, lines);
    if (lines.empty()) {
        socket_->consumeReceivedData(headerLength);
        if (role_ == Server)
            errorResponse = kMissingStartLine;
        else
            errorResponse = headerText;
        return E_not_compatible;
    }
    std::vector<std::string> words;
    splitStartLine(lines[0], words);
    // A POST is already the first message, not just a handshake: its header stays in the socket so
    // that handleHttpMessage can read it again together with the body.
    bool kept = role_ == Server && !words.empty() && words[0] == "POST";
    if (!kept)
        socket_->consumeReceivedData(headerLength);
    auto fail = [&](const char* answer) {
        if (kept)
            socket_->consumeReceivedData(headerLength);
        errorResponse = role_ == Server ? answer : headerText;
        return E_not_compatible;
    };
    if (words.size() < 3 || words[0].empty())
        return fail(kInvalidStartLine);
    if (role_ != Server) {
        if (!((words[0] == "SelkRpc/1.0" && words[1] == "200") || (words[0] == "HTTP/1.1" && words[1] == "101")))
            return fail("");
    } else if (words[0] == "CONNECT") {
        if (words[1] != "/")
            return fail(kNotFound);
        if (words[2].compare(0, 8, "SelkRpc/") != 0)
            return fail(kOnlySelkRpc);
        if (words[2] != "SelkRpc/1.0")
            return fail(kVersionNotSupported);
    } else if (words[0] == "POST" || words[0] == "GET") {
        if (words[1] != "/")
            return fail(kNotFound);
        if (words[2] != "HTTP/1.1")
            return fail(kHttpVersion);
    } else {
        return fail(kMethodNotAllowed);
    }
    parseHeaderLines(lines, words);
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::parseHeader(): formatsSupportedByPeer=0x%llx (bitfield)\n",
                    static_cast<unsigned long long>(formatsSupportedByPeer_));
    if (selectSendingFormat() != E_ok)
        return fail(kNoCommonFormat);
    return E_ok;
}

// Turns the formats named in the header into bits: 0x1, 0x4 and 0x8 for the native handshake, 0x8
// for a POST, 0x10 and 0x20 for a WebSocket upgrade. Unknown names are passed over, and a result
// of 0 makes parseHeader refuse the peer.
void SelkRpcAdapterTcp::parseHeaderLines(const std::vector<std::string>& lines,
                                         const std::vector<std::string>& startWords)
{
    formatsSupportedByPeer_ = 0;
    const std::string& first = startWords.empty() ? std::string() : startWords[0];
    if (first == "CONNECT" || first == "SelkRpc/1.0") {
        for (size_t i = 1; i < lines.size(); ++i) {
            if (lines[i].compare(0, 18, "Supported-Formats:") != 0)
                continue;
            std::vector<std::string> tokens;
            splitString(lines[i].substr(18), ',', 0, true, tokens);
            for (const std::string& token : tokens) {
                if (token == "SelkU64Json" || token == "SelkCbor")
                    formatsSupportedByPeer_ |= 0x1;
                else if (token == "SelkJson")
                    formatsSupportedByPeer_ |= 0x4;
                else if (token == "JsonRpcOverHttp")
                    formatsSupportedByPeer_ |= 0x8;
            }
        }
        return;
    }
    if (first == "POST") {
        formatsSupportedByPeer_ = 0x8;
        return;
    }
    if (first != "GET" && first != "HTTP/1.1")
        return;
    if (lines.size() < 2)
        return;
    bool upgrade = false;
    std::string key;
    uint64_t formats = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (equalsIgnoreCase(line, "Upgrade: websocket"))
            upgrade = true;
        else if (startsWithIgnoreCase(line, "Sec-WebSocket-Key: "))
            key = line.substr(19);
        else if (startsWithIgnoreCase(line, "Sec-WebSocket-Accept: "))
            key = line.substr(22);
        else if (startsWithIgnoreCase(line, "Sec-WebSocket-Protocol:")) {
            std::vector<std::string> tokens;
            splitString(line.substr(23), ',', 0, true, tokens);
            for (const std::string& token : tokens) {
                if (token == "SelkU64Json")
                    formats |= 0x10;
                else if (token == "SelkJson")
                    formats |= 0x20;
            }
        }
    }
    formatsSupportedByPeer_ = formats;
    // An upgrade needs the Upgrade line, a key and a usable format. The bits are set just before
    // because selectSendingFormat reads them; clearing them again makes parseHeader fail.
    if (!upgrade || key.empty() || selectSendingFormat() != E_ok) {
        formatsSupportedByPeer_ = 0;
        return;
    }
    if (role_ == Server) {
        expectedAcceptKey_ = computeWebSocketAcceptKey(key);
    } else if (key != expectedAcceptKey_) {
        selkLogWarning(log_, "SelkRpcAdapterTcp::parseHeaderLines(): unpected accept key; expected %s but got %s\n",
                       expectedAcceptKey_.c_str(), key.c_str());
        closeConnection();
        formatsSupportedByPeer_ = 0;
    }
}

void SelkRpcAdapterTcp::closeForOversizedHeader()
{
    selkLogError(log_, "%sHeader exceeds %zu bytes. Closing connection.\n", kPrefix, kMaxHeaderBytes);
    closeConnection();
}

// Queues a last answer and starts closing without blocking. While closing_ is set,
// processServerConnection calls only continueClosing, which ends at the latest with the first call
// past the deadline.
void SelkRpcAdapterTcp::beginClosing(const std::string& answer, bool drain)
{
    queueFrame(answer);
    closing_ = true;
    draining_ = drain;
    closeDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRefusalFlushMs);
    continueClosing();
}

// One step of the closing. Without draining, it is over when the queue is empty, on an error or at
// the deadline. With draining, input is read and thrown away until the peer closes, a call fails
// or the deadline passes, even when the answer is long out.
void SelkRpcAdapterTcp::continueClosing()
{
    const bool inTime = std::chrono::steady_clock::now() < closeDeadline_;
    if (draining_) {
        // A peer still sending would otherwise have the connection reset under it before it reads the
        // answer; once the answer is out it is told that nothing more comes.
        const int32_t result = socket_->sendReceive();
        socket_->consumeReceivedData(static_cast<size_t>(socket_->pendingReceivedDataSize()));
        if (result == E_ok && socket_->isConnected() && !socket_->hasPendingSendData())
            socket_->shutdownSending();
        if (result == E_ok && socket_->isConnected() && inTime)
            return;
    } else {
        const int32_t result = socket_->sendPendingData();
        if (result == E_ok && socket_->hasPendingSendData() && inTime)
            return;
    }
    closing_ = false;
    closeConnection();
}

// One is added so that a wait of this length reaches past the deadline: 12.7 ms left is cut to 12
// and returned as 13. Zero when no closing is under way or its time is up.
uint32_t SelkRpcAdapterTcp::closingTimeLeftMs() const
{
    if (!closing_)
        return 0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(closeDeadline_ - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<uint32_t>(left) + 1;
}

// Moves a server connection from waiting to connected once a whole header is there. It may be
// called again and again: while bytes are missing or earlier output is unsent, it returns and
// leaves the state as it is.
void SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide()
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): enter (state=%d)\n",
                    state_.load());
    if (closing_)
        return;
    if (!socket_->isConnected()) {
        state_ = Disconnected;
        if (verboseLevel_ != 0)
            selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", 2);
    } else if (state_ == Disconnected) {
        state_ = AwaitingHandshake;
        if (verboseLevel_ != 0)
            selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", 0);
    }
    if (state_ != AwaitingHandshake || socket_->hasPendingSendData())
        return;
    // The search goes on where the last one stopped: a header arriving slowly is searched once.
    const size_t end = socket_->findInReceivedData("\r\n\r\n", handshakeScanned_);
    if (end == std::string::npos) {
        if (socket_->pendingReceivedDataSize() > kMaxHeaderBytes)
            closeForOversizedHeader();
        return;
    }
    if (end + 4 > kMaxHeaderBytes) {
        closeForOversizedHeader();
        return;
    }
    std::string answer;
    const int32_t result = parseHeader(answer);
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): parseHeader()=%s, "
                    "errorResponse='%s'\n",
                    selkErrorCodeName(result), answer.c_str());
    if (result != E_ok) {
        state_ = Disconnected;
        beginClosing(answer);
        return;
    }
    if (effectiveSendingFormat_ == WebSocketSelkU64Json || effectiveSendingFormat_ == WebSocketSelkJson) {
        std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            expectedAcceptKey_ + "\r\n";
        reply += effectiveSendingFormat_ == WebSocketSelkU64Json ? "Sec-WebSocket-Protocol: SelkU64Json\r\n"
                                                                 : "Sec-WebSocket-Protocol: SelkJson\r\n";
        reply += "\r\n";
        queueFrame(reply);
        throttleSending();
    } else if (effectiveSendingFormat_ != JsonRpcOverHttp) {
        // Sent only for the native formats. An HTTP peer gets no reply here: its POST still lies
        // in the socket, and the answer to that is the first thing it receives.
        queueFrame(kAccepted);
        throttleSending();
    }
    state_ = Connected;
    if (verboseLevel_ != 0) {
        selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", 1);
        selkLogInfo(log_, "SelkRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): leave (state=%d)\n",
                    state_.load());
    }
}

// Returns false when the message has no JSON form and leaves json as it was. The print mode
// follows sendIntegersAsObjects_, which a registering peer can set in dispatchIncoming.
bool SelkRpcAdapterTcp::messageToJson(const uint64_t* message, std::string& json)
{
    std::ostringstream text;
    if (printU64JsonMessage(sendIntegersAsObjects_ ? 1 : 0, message, text) != E_ok)
        return false;
    json = text.str();
    if (verboseLevel_ >= 2)
        selkLogInfo(log_, "SelkRpcAdapterTcp::selkHandleMessage(): sending JSON '%s'\n", json.c_str());
    return true;
}

// Learns from a passing registration answer which instance the peer now owns; dispatchIncoming
// accepts requests only from owned instances. Other answers leave at the first test, since their
// ids are not in registrationIds_.
void SelkRpcAdapterTcp::noteOutgoingResponse(const uint64_t* message)
{
    // The answer to a registration made through this connection names the peer's new instance.
    const uint64_t id = message[1];
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (registrationIds_.erase(id) == 0)
            return;
    }
    if (message[3] != 0)
        return;
    try {
        const size_t length = static_cast<size_t>(message[0] & 0xFFFFFFFFFFFFull);
        // The result starts at word 4, after header, id, instance and error code, so four words
        // come off the length.
        SelkU64JsonReader reader(message + 4, length - 4);
        SelkU64JsonObjectReader info = reader.openObject();
        uint64_t instId = 0;
        info.getMember(kInstIdName, instId);
        std::lock_guard<std::mutex> lock(pendingMutex_);
        ownInstances_.insert(instId);
    } catch (const SelkErrorException& e) {
        selkLogError(log_, "SelkRpcAdapterTcp: unreadable registration answer: %s\n", e.what());
    }
}

// A frame over the limit is one that this class's own parsers discard, which would leave the
// caller waiting. A short error with the same request id takes its place.
std::vector<uint64_t> SelkRpcAdapterTcp::oversizedAnswer(const uint64_t* message, uint64_t size)
{
    const std::string text =
        stringprintf("the answer of %llu bytes exceeds the frame limit of %llu bytes",
                     static_cast<unsigned long long>(size), static_cast<unsigned long long>(kMaxPayload));
    selkLogError(log_, "SelkRpcAdapterTcp::selkHandleMessage(): %s (id=%llu)\n", text.c_str(),
                 static_cast<unsigned long long>(message[1]));
    return errorResponse(message[1], E_data_size_error, text.c_str());
}

// Takes a message for the peer from the local side, turns it into one frame of the agreed format
// and queues it. The top byte tells the kind: 0xE0 request, 0xE1 notification, 0xE2 response. A
// request that finds the socket closed or has no JSON form is answered here with an error, so that
// its caller is not left waiting.
void SelkRpcAdapterTcp::selkHandleMessage(const uint64_t* message)
{
    const unsigned top = static_cast<unsigned>(message[0] >> 56);
    if (top == 0xE0 && (socket_ == nullptr || !socket_->isConnected())) {
        const std::vector<uint64_t> response = errorResponse(message[1], E_not_connected, kNotConnectedText);
        if (receiver_ != nullptr)
            receiver_->selkHandleMessage(response.data());
        return;
    }
    const bool asText = effectiveSendingFormat_ == SelkJson || effectiveSendingFormat_ == JsonRpcOverHttp ||
                        effectiveSendingFormat_ == WebSocketSelkJson;
    std::string json;
    std::vector<uint64_t> substitute;
    if (asText && socket_ != nullptr && !messageToJson(message, json)) {
        // A value JSON has no form for: the call is answered with the conversion error, never left open.
        const SelkInternalError failure(kToJsonFailedText);
        selkLogError(log_, "SelkRpcAdapterTcp::selkHandleMessage(): %s (id=%llu)\n", kToJsonFailedText,
                     static_cast<unsigned long long>(message[1]));
        if (top != 0xE0 && top != 0xE2)
            throw failure;
        substitute = errorResponse(message[1], failure.getErrorCode(), kToJsonFailedText);
        // A request that can't be converted goes back to the local caller as an error; an answer
        // that can't be converted is replaced by an error for the peer.
        if (top == 0xE0) {
            if (receiver_ != nullptr)
                receiver_->selkHandleMessage(substitute.data());
            return;
        }
        // message now points into substitute, which is why that vector is declared outside this
        // block: it has to live until the frame is built.
        message = substitute.data();
        messageToJson(message, json);
    }
    if (top == 0xE2) {
        const uint64_t payload = asText ? json.size() : static_cast<uint64_t>(message[0] & 0xFFFFFFFFFFFFull) * 8;
        if (payload > kMaxPayload) {
            substitute = oversizedAnswer(message, payload);
            message = substitute.data();
            if (asText)
                messageToJson(message, json);
        }
    }
    if (top == 0xE0) {
        // Noted before the frame is queued: the answer can be read by the events thread as soon as
        // the bytes are out, and dispatchIncoming drops answers whose id is not in the list.
        std::lock_guard<std::mutex> lock(pendingMutex_);
        pendingRequestIds_.push_back(message[1]);
    } else if (top == 0xE2) {
        // Also done before queueing: the peer may use its new instance as soon as it has read this
        // answer, and its request is ignored if the instance is not yet known as its own.
        noteOutgoingResponse(message);
    }
    if (socket_ == nullptr)
        return;
    if (verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkRpcAdapterTcp::selkHandleMessage(): sending over TCP (message=%s)\n",
                    u64JsonToString(message).c_str());
    const size_t words = static_cast<size_t>(message[0] & 0xFFFFFFFFFFFFull);
    std::string frame;
    switch (effectiveSendingFormat_) {
    case SelkU64Json: {
        // A name of 12 bytes, the length as 4 bytes with the lowest first, the words as they lie
        // in memory, then a line feed. Five words make 40 payload bytes, a length field of 28 00
        // 00 00 and a frame of 57 bytes.
        const uint32_t length = static_cast<uint32_t>(words * 8);
        frame.reserve(17 + length);
        frame.append(kSelkU64Json);
        for (int i = 0; i < 4; ++i)
            frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
        frame.append(reinterpret_cast<const char*>(message), length);
        frame.push_back('\n');
        break;
    }
    case SelkJson: {
        frame = stringprintf("SelkJson:%lld:", static_cast<long long>(json.size())) + json + "\n";
        break;
    }
    case JsonRpcOverHttp: {
        // Over HTTP a response travels as the 200 answer to a POST, while a request or
        // notification is a POST of its own.
        if (top > 0xE1)
            frame = "HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\n";
        else
            frame = "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\nContent-Type: application/json-rpc\r\n";
        frame += stringprintf("Content-Length: %lld\r\n\r\n", static_cast<long long>(json.size()));
        frame += json;
        break;
    }
    case WebSocketSelkU64Json:
        frame = WebSocketFrame(std::string(reinterpret_cast<const char*>(message), words * 8), kWsBinary).serialize();
        break;
    case WebSocketSelkJson:
        frame = WebSocketFrame(json, kWsText).serialize();
        break;
    default:
        return;
    }
    // A high-water mark that does not go down: answersMustWait keeps room for another answer of
    // this size. It counts the whole frame, not just the content.
    if (top == 0xE2 && frame.size() > largestAnswer_.load())
        largestAnswer_.store(frame.size());
    {
        // Frames from several threads share the queue, and the lock makes them take turns. It is
        // released before throttleSending, which may wait long.
        std::lock_guard<std::mutex> lock(sendFrameMutex_);
        queueFrame(std::move(frame));
    }
    throttleSending(top == 0xE2);
}

// Moves the bytes from the socket into received_, cuts whole frames off the front and repeats
// while more comes in. receivedPos_ marks where the unread part begins, and an incomplete frame
// stays there for the next call.
void SelkRpcAdapterTcp::handleIncomingMessages()
{
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::handleIncomingMessages(): enter\n");
    // A handler that comes back here through a send of its own leaves the bytes to the pass under way,
    // which takes what arrived meanwhile before it ends.
    if (readingIncoming_)
        return;
    readingIncoming_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{readingIncoming_};
    leftForPause_ = false;
    socket_->takeReceivedData(received_);
    if (received_.size() - receivedPos_ < kMinimumFrameData && effectiveSendingFormat_ != WebSocketSelkU64Json &&
        effectiveSendingFormat_ != WebSocketSelkJson) {
        if (verboseLevel_ >= 1)
            selkLogInfo(log_, "SelkRpcAdapterTcp::handleIncomingMessages(): leave (because less than 20 bytes of "
                        "received data available)\n");
        return;
    }
    for (;;) {
        receivedPos_ += cutReceivedFrames();
        if (!socket_->isConnected() || state_ != Connected)
            break;
        if (takingPaused()) {
            // Tells the process loops to come round once more and set the pause before they wait.
            leftForPause_ = true;
            break;
        }
        if (socket_->takeReceivedData(received_) == 0)
            break;
    }
    if (receivedPos_ == received_.size()) {
        // The memory of a large message goes with it.
        if (received_.capacity() > kMaxHeaderBytes)
            std::string().swap(received_);
        received_.clear();
        receivedPos_ = 0;
    } else if (receivedPos_ > received_.size() / 2) {
        // Used bytes are cut off only when they are more than half: with 1000 bytes and 600 used,
        // 400 are moved. Cutting after each frame would copy a long rest again and again.
        received_.erase(0, receivedPos_);
        receivedPos_ = 0;
    }
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkRpcAdapterTcp::handleIncomingMessages(): leave\n");
}

// Returns how many bytes the handled frames took. The parsers report frame by frame: a count to
// skip, zero to stop, or waiting set to end the pass with the frame left in place.
size_t SelkRpcAdapterTcp::cutReceivedFrames()
{
    // The pointer stays valid while handlers run because only handleIncomingMessages changes
    // received_, and its readingIncoming_ guard turns a nested call away.
    const char* data = received_.data() + receivedPos_;
    const size_t size = received_.size() - receivedPos_;
    size_t offset = 0;
    const bool webSocket = effectiveSendingFormat_ == WebSocketSelkU64Json || effectiveSendingFormat_ == WebSocketSelkJson;
    while (socket_->isConnected() && state_ == Connected) {
        const size_t left = size - offset;
        // The frame in front is not looked at again before the bytes it waits for are there.
        if (left < frameWanted_ || (webSocket ? left < 2 : left < kMinimumFrameData))
            break;
        // Past the bound the peer's messages wait where they are, in order.
        if (takingPaused()) {
            leftForPause_ = true;
            traceTakingPaused();
            break;
        }
        if (verboseLevel_ >= 3)
            selkLogInfo(log_, "SelkRpcAdapterTcp::handleIncomingMessages(): data='%s'\n",
                        quoteJsonString(std::string(data + offset, left), false).c_str());
        bool waiting = false;
        size_t count = 0;
        if (webSocket)
            count = handleWebSocketMessage(data + offset, left, waiting);
        else if (effectiveSendingFormat_ == JsonRpcOverHttp)
            count = handleHttpMessage(data + offset, left, waiting);
        else
            count = handleNativeFrame(data + offset, left);
        if (waiting || count == 0)
            break;
        offset += count;
        // These belong to the frame just done: the bytes wanted, the place the scan reached and
        // the length read so far. A leftover value would make the next frame wait for the wrong
        // number of bytes.
        frameWanted_ = 0;
        frameScanned_ = 0;
        frameLength_ = 0;
    }
    return offset;
}

void SelkRpcAdapterTcp::handleJsonText(const std::string& text, const char* errorFormat)
{
    SelkU64JsonEncoder words;
    try {
        parseJsonToU64Json(text, words);
    } catch (const SelkErrorException& e) {
        selkLogError(log_, errorFormat, e.what());
        answerUnconverted(text, e);
        return;
    } catch (const std::exception& e) {
        selkLogError(log_, errorFormat, e.what());
        return;
    }
    if (words.size() != 0)
        handleIncomingMessage(words.data(), words.size());
}

void SelkRpcAdapterTcp::answerUnconverted(const std::string& text, const SelkErrorException& failure)
{
    bool isResponse = false;
    uint64_t id = 0;
    if (!readJsonRpcEnvelope(text, isResponse, id))
        return;
    // A response stands in for the peer's answer to the caller waiting for it; a request is answered to the peer.
    const std::vector<uint64_t> response = errorResponse(id, failure.getErrorCode(), failure.getMessage().c_str());
    if (isResponse)
        handleIncomingMessage(response.data(), response.size());
    else
        selkHandleMessage(response.data());
}

// Copies the bytes into words of their own, since the payload may lie at any address. Accepted are
// whole words, at least four, with a header length from 4 up to the words present: 48 bytes are
// six words, so a header saying 5 passes with the sixth word left out, and one saying 7 is
// refused.
void SelkRpcAdapterTcp::handleU64Payload(const char* bytes, size_t size)
{
    const size_t words = size / 8;
    std::vector<uint64_t> message(words);
    if (words != 0)
        std::memcpy(message.data(), bytes, words * 8);
    if (size % 8 != 0 || words < 4 || (message[0] & 0xFFFFFFFFFFFFull) > words ||
        (message[0] & 0xFFFFFFFFFFFFull) < 4) {
        selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return;
    }
    handleIncomingMessage(message.data(), static_cast<size_t>(message[0] & 0xFFFFFFFFFFFFull));
}

// Parses one frame at the front and returns the bytes to skip. Zero means that the connection was
// closed or that more must arrive, with frameWanted_ telling how many bytes are needed before the
// next look. A damaged frame is skipped whole or just by its first bytes, and the search at the
// end finds the next one.
size_t SelkRpcAdapterTcp::handleNativeFrame(const char* data, size_t size)
{
    if (startsWith(data, size, kSelkJson)) {
        // The digits read in an earlier pass are not read again.
        size_t pos = std::max<size_t>(9, frameScanned_);
        // Starts from the value saved with frameScanned_: if 12 came in one pass and 3 in the
        // next, 12 goes on to 123.
        uint64_t length = frameLength_;
        while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
            // Once above the limit the value stays there.
            if (length <= kMaxPayload)
                length = length * 10 + static_cast<uint64_t>(data[pos] - '0');
            ++pos;
        }
        // Since the value stops growing above the limit, the digits are counted as well; leading
        // zeros could otherwise go on without end.
        if (pos - 9 > kMaxLengthDigits) {
            selkLogError(log_, "%sSelkJson: Length field exceeds %zu characters. Closing connection.\n", kPrefix,
                         kMaxLengthDigits);
            closeConnection();
            return 0;
        }
        // No digit at all, or something other than a colon after the digits. Skipping the nine
        // bytes of the name leaves the rest to the search for the next frame.
        if (pos < size && (pos == 9 || data[pos] != ':')) {
            selkLogError(log_, "%sParse error in parsing length of SelkJson message.\n", kPrefix);
            return 9;
        }
        if (length > kMaxPayload) {
            selkLogError(log_, "%sReceived message of with implausible size (%llu). Ignoring.\n", kPrefix,
                         static_cast<unsigned long long>(length));
            return 9;
        }
        frameScanned_ = pos;
        frameLength_ = length;
        if (pos >= size) {
            frameWanted_ = size + 1;
            return 0;
        }
        // Position of the colon plus one, the text and the line feed: after SelkJson:120 the colon
        // is at 12, so the frame has 12 + 1 + 120 + 1 = 134 bytes.
        const size_t frameLength = pos + 1 + static_cast<size_t>(length) + 1;
        if (size < frameLength) {
            frameWanted_ = frameLength;
            return 0;
        }
        // The line feed confirms the length field. Without it the frame is dropped whole and its
        // text is not parsed.
        if (data[frameLength - 1] != '\n') {
            selkLogError(log_, "%sSelkJson: Missing trailing LF after message.\n", kPrefix);
            return frameLength;
        }
        handleJsonText(std::string(data + pos + 1, static_cast<size_t>(length)),
                       "SelkTcpServer::handleIncomingMessagesFromClient(): SelkJson: Error while parsing JSON:\n%s\n");
        return frameLength;
    }
    if (startsWith(data, size, kSelkU64Json)) {
        const auto* b = reinterpret_cast<const uint8_t*>(data + 12);
        const uint64_t length = uint64_t(b[0]) | (uint64_t(b[1]) << 8) | (uint64_t(b[2]) << 16) | (uint64_t(b[3]) << 24);
        if (length > kMaxPayload) {
            selkLogError(log_, "%sReceived message of with implausible size (%llu). Ignoring.\n", kPrefix,
                         static_cast<unsigned long long>(length));
            return 9;
        }
        const size_t frameLength = static_cast<size_t>(length) + 17;
        if (size < frameLength) {
            frameWanted_ = frameLength;
            return 0;
        }
        if (data[frameLength - 1] != '\n') {
            selkLogError(log_, "%sSelkU64Json: Missing trailing LF after message.\n", kPrefix);
            return frameLength;
        }
        handleU64Payload(data + 16, static_cast<size_t>(length));
        return frameLength;
    }
    // Anything else, "SelkCbor:" included (no decoder), is skipped up to the next possible frame.
    size_t next = find(data, size, "Selk", 1);
    // The search began at 1, so at least one byte is skipped and the loop moves on. With no match
    // the last three bytes stay, since they may be the start of Selk: of 50 bytes, 47 are skipped.
    const size_t skip = next != std::string::npos ? next : size - 3;
    selkLogError(log_, "%sSkipping %d bytes of received garbage. Re-syncing.\n", kPrefix, static_cast<int>(skip));
    return skip;
}

// Parses one HTTP message, a request or a response, and returns the bytes to skip. With waiting
// set, the message in front is incomplete or the connection is ending, and no bytes are skipped.
size_t SelkRpcAdapterTcp::handleHttpMessage(const char* data, size_t size, bool& waiting)
{
    if (!startsWith(data, size, "POST ") && !startsWith(data, size, "HTTP/1.1 ")) {
        const size_t http = find(data, size, "HTTP/1.1 ", 0);
        const size_t post = find(data, size, "POST ", 0);
        size_t skip = std::min(http, post);
        // HTTP/1.1 with its space has nine characters, so up to eight at the end may be its
        // beginning and are kept.
        if (skip == std::string::npos)
            skip = size - 8;
        selkLogError(log_, "%sSkipping %d bytes of received garbage. Re-syncing.\n", kPrefix, static_cast<int>(skip));
        return skip;
    }
    // The search goes on where the last one stopped: a header arriving slowly is searched once.
    const size_t end = find(data, size, "\r\n\r\n", frameScanned_);
    if (end == std::string::npos) {
        if (size > kMaxHeaderBytes)
            closeForOversizedHeader();
        // The end mark has four bytes, so three of them may have come already; the next search
        // starts there.
        frameScanned_ = size - 3;
        frameWanted_ = size + 1;
        waiting = true;
        return 0;
    }
    frameScanned_ = end;
    if (end + 4 > kMaxHeaderBytes) {
        closeForOversizedHeader();
        waiting = true;
        return 0;
    }
    std::vector<std::string> lines;
    splitString(std::string(data, end), '\n', 0, true, lines);
    std::vector<std::string> words;
    if (!lines.empty())
        splitStartLine(lines[0], words);
    if (words.size() < 3) {
        selkLogError(log_, "%sParse error in parsing HTTP header.\n", kPrefix);
        // Five bytes take off "POST " or "HTTP/", so the next pass does not find the same start
        // again.
        return 5;
    }
    uint64_t length = 0;
    bool lengthSeen = false;
    bool transferCoded = false;
    std::string transferEncoding;
    // Header names are read without regard to case (RFC 7230).
    for (size_t i = 1; i < lines.size(); ++i) {
        if (startsWithIgnoreCase(lines[i], "Transfer-Encoding:")) {
            if (!transferCoded)
                transferEncoding = trimWhitespace(lines[i].substr(18));
            transferCoded = true;
            continue;
        }
        if (lengthSeen || !startsWithIgnoreCase(lines[i], "Content-Length:"))
            continue;
        // The first Content-Length counts and later ones are passed over. A list is cut at its
        // comma, so "12, 12" gives 12.
        lengthSeen = true;
        std::string value = lines[i].substr(15);
        const size_t comma = value.find(',');
        if (comma != std::string::npos)
            value.resize(comma);
        value = trimWhitespace(value);
        // Digits are read up to the first other character. Above the limit the value grows no
        // further, so a long number can't wrap round to a small one. With no digit the length
        // stays 0.
        bool overflow = false;
        for (char c : value) {
            if (c < '0' || c > '9')
                break;
            if (length > kMaxPayload)
                overflow = true;
            else
                length = length * 10 + static_cast<uint64_t>(c - '0');
        }
        if (overflow)
            length = kMaxPayload + 1;
    }
    if (transferCoded) {
        refuseHttpMessage(transferEncoding, words[0] == "POST");
        waiting = true;
        return 0;
    }
    if (length > kMaxPayload) {
        selkLogError(log_, "%sReceived message of with implausible size (%llu). Ignoring.\n", kPrefix,
                     static_cast<unsigned long long>(length));
        return 5;
    }
    const size_t total = end + 4 + static_cast<size_t>(length);
    if (size < total) {
        selkLogInfo(log_, "%sWaiting for full content.\n", kPrefix);
        frameWanted_ = total;
        waiting = true;
        return 0;
    }
    const std::string body(data + end + 4, static_cast<size_t>(length));
    if (words[0] == "HTTP/1.1" && words[1] != "200") {
        selkLogError(log_, "%sReceive HTTP error code %s\nMessage: %s", kPrefix, lines[0].substr(9).c_str(),
                     body.c_str());
        return total;
    }
    handleJsonText(body, "SelkTcpServer::handleIncomingMessagesFromClient(): SelkJson: Error while parsing JSON:\n%s\n");
    return total;
}

void SelkRpcAdapterTcp::refuseHttpMessage(const std::string& transferEncoding, bool request)
{
    // The end of a transfer-coded body is unknown here, so nothing after it can be read.
    selkLogError(log_, "%sTransfer-Encoding '%s' is not supported. Closing connection.\n", kPrefix,
                 transferEncoding.c_str());
    // Set first so that the frame loop stops here. A response is not answered, while a request
    // gets a 501; on the server the rest of its body is drained while that goes out.
    state_ = Disconnected;
    if (!request) {
        closeConnection();
        return;
    }
    const std::string answer = stringprintf("HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain\r\n"
                                            "Content-Length: %zu\r\nConnection: close\r\n\r\n%s",
                                            std::strlen(kTransferEncodingText), kTransferEncodingText);
    if (role_ == Server) {
        beginClosing(answer, true);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(sendFrameMutex_);
        queueFrame(answer);
    }
    throttleSending();
    closeConnection();
}

// webSocketReader_ keeps the fragments of a message between calls and reports how much it took.
// Bytes taken without a whole message are still skipped, because the reader already has them.
size_t SelkRpcAdapterTcp::handleWebSocketMessage(const char* data, size_t size, bool& waiting)
{
    size_t consumed = 0;
    size_t wanted = 0;
    const WebSocketParse result = webSocketReader_.feed(data, size, consumed, wanted);
    if (result == WebSocketParse::TooLarge) {
        selkLogError(log_, "%sWebSocket message too large.\n", kPrefix);
        sendCloseAndDisconnect(1009, "Message too big");
        waiting = true;
        return 0;
    }
    if (result == WebSocketParse::Incomplete) {
        // A fragment taken: the message goes on with the next frame.
        if (consumed != 0)
            return consumed;
        selkLogInfo(log_, "%sWaiting for full WebSockets frame (set).\n", kPrefix);
        frameWanted_ = wanted;
        waiting = true;
        return 0;
    }
    handleWebSocketChain(*webSocketReader_.takeMessage());
    return consumed;
}

// Handles a complete WebSocket message by the kind of its first frame. Control frames are dealt
// with on the spot; text goes the JSON way and binary the way of raw words, whichever format is
// chosen for sending.
void SelkRpcAdapterTcp::handleWebSocketChain(const WebSocketFrame& first)
{
    switch (first.opcode) {
    case kWsClose:
        sendCloseAndDisconnect(1000, "Client close requested");
        return;
    case kWsPing: {
        {
            std::lock_guard<std::mutex> lock(sendFrameMutex_);
            queueFrame(WebSocketFrame(std::string(), kWsPong).serialize());
        }
        throttleSending();
        return;
    }
    case kWsPong:
        return;
    case kWsContinuation:
        selkLogError(log_, "%sUnexpected continuation frame.\n", kPrefix);
        sendCloseAndDisconnect(1002, "Unexpected continuation frame");
        return;
    case kWsText:
    case kWsBinary:
        break;
    default:
        selkLogError(log_, "%sUnexpected frame type %d.\n", kPrefix, first.opcode);
        sendCloseAndDisconnect(1002, "Unexpected frame type");
        return;
    }
    std::string payload = first.payload;
    for (const WebSocketFrame* frame = first.next.get(); frame != nullptr; frame = frame->next.get()) {
        if (frame->opcode != kWsContinuation) {
            selkLogError(log_, "%sMixed binary/text data.\n", kPrefix);
            sendCloseAndDisconnect(1002, "Mixed binary/text data");
            return;
        }
        payload += frame->payload;
    }
    if (first.opcode == kWsText)
        handleJsonText(payload, "SelkTcpServer::handleIncomingMessagesFromClient(): SelkJson: Error while parsing JSON:\n%s\n");
    else
        handleU64Payload(payload.data(), payload.size());
}

void SelkRpcAdapterTcp::sendCloseAndDisconnect(uint16_t code, const std::string& reason)
{
    // The close body starts with the code in network byte order: 1009 is 0x03F1 and goes out as 03
    // F1, followed by the reason.
    std::string body;
    body.push_back(static_cast<char>(code >> 8));
    body.push_back(static_cast<char>(code & 0xFF));
    body += reason;
    if (role_ == Server) {
        // The server's thread does not wait for one peer: the close frame leaves behind what is still
        // queued, for at most the refusal's time, before the socket is closed; closing at once would drop
        // both whenever the socket's buffers were full.
        state_ = Disconnected;
        std::lock_guard<std::mutex> lock(sendFrameMutex_);
        beginClosing(WebSocketFrame(body, kWsClose).serialize());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(sendFrameMutex_);
        queueFrame(WebSocketFrame(body, kWsClose).serialize());
    }
    throttleSending();
    closeConnection();
}

void SelkRpcAdapterTcp::answerPeer(const uint64_t* request, size_t words, int32_t code, const std::string& text)
{
    if ((request[0] >> 56) != 0xE0)
        return;
    SelkIncomingRequest incoming(request, words);
    const std::vector<uint64_t> response = incoming.setError(code, text, std::string());
    selkHandleMessage(response.data());
}

void SelkRpcAdapterTcp::handleIncomingMessage(const uint64_t* message, size_t words)
{
    // One barrier per message: nothing a peer sends ends the events thread.
    try {
        dispatchIncoming(message, words);
    } catch (const std::exception& e) {
        selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message (%s).\n",
                     e.what());
    }
}

// Sorts an incoming message by its type byte. A response must match a pending request; a request
// must come from an instance this peer owns, unless it registers one. A registration is rewritten
// for this connection's channel, an unregistration is checked for ownership, and what is left goes
// to receiver_ unchanged.
void SelkRpcAdapterTcp::dispatchIncoming(const uint64_t* message, size_t words)
{
    const uint64_t length = words != 0 ? (message[0] & 0xFFFFFFFFFFFFull) : 0;
    // The low 48 bits must fit the words received and cover the four fixed ones; the top four bits
    // must be 0xE. This comes first because the code below reads words 0 to 3.
    if (words < 4 || (message[0] >> 60) != 0xE || length > words || length < 4) {
        selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return;
    }
    words = static_cast<size_t>(length);
    if (verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkRpcAdapterTcp::handleIncomingMessage(message=%s)\n", u64JsonToString(message).c_str());
    const unsigned top = static_cast<unsigned>(message[0] >> 56);
    if (top == 0xE2) {
        bool awaited = false;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            for (auto it = pendingRequestIds_.begin(); it != pendingRequestIds_.end(); ++it) {
                if (*it == message[1]) {
                    // Erased on the first match, so a second answer with the same id finds nothing
                    // and is ignored.
                    pendingRequestIds_.erase(it);
                    awaited = true;
                    break;
                }
            }
        }
        if (!awaited) {
            selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
            return;
        }
        place_.markUseful();
        // Called after the lock is released: the receiver may send a new request from here, and
        // that takes pendingMutex_ again.
        receiver_->selkHandleMessage(message);
        return;
    }
    if (top != 0xE0 && top != 0xE1) {
        selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return;
    }
    SelkU64JsonReader reader(message, words);
    SelkRequestView view = reader.readRequest();
    const bool request = top == 0xE0;
    // The registry is addressed with a zero in word 2; the method name alone does not make a
    // registration.
    const bool registration = message[2] == 0 && view.method == "instanceRegistry_registerInstance";
    // A peer owns nothing before it registers, so that call is the one exception. The requester is
    // the upper half of the id: 0x0000000700000002 comes from instance 7.
    if (request && !registration) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        if (ownInstances_.count(message[1] >> 32) == 0) {
            selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
            return;
        }
    }
    // Served from here on: answered, handed on or registered.
    place_.markUseful();
    if (refusedOverTcp(view.method)) {
        if (request)
            answerPeer(message, words, E_function_not_supported_by_instance, kNotOverTcpText);
        else
            selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): %s is not available over TCP.\n",
                         view.method.c_str());
        return;
    }
    if (message[2] == 0 && view.method == "instanceRegistry_unregisterInstance") {
        // A peer removes only what it registered itself.
        uint64_t instId = ~uint64_t(0);
        view.params.getOptionalMember(kAInstIdName, instId);
        bool owned = false;
        {
            std::lock_guard<std::mutex> lock(pendingMutex_);
            // Taken off the list before the call is handed on, so a repeated one for the same
            // instance no longer counts as owned.
            owned = ownInstances_.erase(instId) != 0;
        }
        if (!owned) {
            // An id nobody holds gets the registry's own answer; one another connection holds gets this one.
            if (request)
                answerPeer(message, words, E_unknown_instance_id,
                           !registered_ || registered_(instId) ? kNotOwnInstanceText
                                                               : r0master::SelkGlobalInstance::kUnknownIdText);
            return;
        }
    }
    if (!registration) {
        handOnRequest(message);
        return;
    }
    // The peer registers an instance on its side: the registry routes it to this connection.
    SelkU64JsonEncoder rewritten;
    {
        // The message is written anew because the registration has to carry this connection's
        // channel: instId is left out and channelId is replaced, or added if it was missing. The
        // other members are copied as they came.
        SelkU64JsonRequestWriter writer = rewritten.beginRequest(view.method.c_str(), message[2]);
        writer.setNotification(!request);
        bool channelSeen = false;
        std::string name;
        SelkValue value;
        while (view.params.nextMember(name, value)) {
            if (name == "instId")
                continue;
            if (name == "__sendIntegersAsObjects" && value.getType() == SelkValue::Boolean)
                sendIntegersAsObjects_ = value.getBool();
            if (name == "channelId") {
                channelSeen = true;
                writer.params().addMember(kChannelIdName, channelId_);
                continue;
            }
            writer.params().addMember(name, value);
        }
        if (!channelSeen)
            writer.params().addMember(kChannelIdName, channelId_);
        writer.close();
        // The writer's id gives way to the peer's, because the answer goes back under it and is
        // looked up in registrationIds_.
        rewritten.words()[writer.headerIndex() + 1] = message[1];
    }
    // Noted before the call below, as the answer may come back inside it and noteOutgoingResponse
    // must find the id.
    if (request) {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        registrationIds_.insert(message[1]);
    }
    handOnRequest(rewritten.data());
}

void SelkRpcAdapterTcp::handOnRequest(const uint64_t* message)
{
    const SelkRequestGate::Scope scope(gate_);
    receiver_->selkHandleMessage(message);
}

// Answers open requests with an error after the connection is gone. The list is swapped out under
// the lock and worked through without it, since a receiver may send again and so reach
// pendingMutex_. A receiver that throws does not keep the other requests from their answers.
void SelkRpcAdapterTcp::failPendingRequests()
{
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> lock(pendingMutex_);
        ids.swap(pendingRequestIds_);
    }
    for (uint64_t id : ids) {
        const std::vector<uint64_t> response = errorResponse(id, E_not_connected, kConnectionLostText);
        try {
            receiver_->selkHandleMessage(response.data());
        } catch (const std::exception& e) {
            selkLogError(log_, "SelkRpcAdapterTcp::failPendingRequests(): %s\n", e.what());
        }
    }
}

// Marks the current thread as the events thread of a set, which throttleSending uses to avoid
// waiting on it. The former mark is put back at the end, so scopes can nest.
SelkRpcAdapterTcp::EventsThreadScope::EventsThreadScope(const SelkTcpSocketSet* set) : previous_(tEventsThreadSet)
{
    tEventsThreadSet = set;
}

SelkRpcAdapterTcp::EventsThreadScope::~EventsThreadScope()
{
    tEventsThreadSet = previous_;
}

bool SelkRpcAdapterTcp::takingPaused()
{
    return answersMustWait() || gate_->holding();
}

// Passes on the requests the gate kept, in the order it returns them and under the same kind of
// scope as new ones. A request that throws is logged and the next still runs.
void SelkRpcAdapterTcp::handOnHeld()
{
    std::vector<std::vector<uint64_t>> held = gate_->takeHeld();
    if (held.empty())
        return;
    const SelkRequestGate::Scope scope(gate_);
    for (const std::vector<uint64_t>& message : held) {
        try {
            receiver_->selkHandleMessage(message.data());
        } catch (const std::exception& e) {
            selkLogError(log_, "SelkRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message (%s).\n",
                         e.what());
        }
    }
}

void SelkRpcAdapterTcp::traceTakingPaused()
{
    if (pauseTraced_)
        return;
    // Set even when nothing is logged: readingPaused pauses the socket only once this flag is set.
    pauseTraced_ = true;
    if (verboseLevel_ == 0)
        return;
    // The reason the requests wait: this connection's queue past its limit, no room within it for the next
    // answer, all connections' bytes past their bound, or an earlier request held back for one of these.
    const uint64_t queued = socket_->pendingSendDataSize();
    const uint64_t limit = sendBufferLimit_;
    const uint64_t largest = largestAnswer_.load();
    const uint64_t all = allPeersTally_ != nullptr ? allPeersTally_->load() : 0;
    const uint64_t allBound = std::max(kAllPeersBound, sendBufferLimit_);
    using ull = unsigned long long;
    // The branches follow the tests of answersMustWait in order, so the text names the first that
    // applies. The values are read anew and may have changed since the pause was decided.
    if (queued > limit)
        selkLogInfo(log_, "SelkRpcAdapterTcp: pendingSendDataSize (%llu) exceeds limit %llu, throttling\n",
                    static_cast<ull>(queued), static_cast<ull>(limit));
    else if (queued != 0 && largest > (limit - queued) / 2)
        selkLogInfo(log_,
                    "SelkRpcAdapterTcp: %llu bytes queued leave no room within the limit of %llu for the next "
                    "answer (up to %llu bytes), requests wait\n",
                    static_cast<ull>(queued), static_cast<ull>(limit), static_cast<ull>(largest));
    else if (queued != 0 && all > allBound)
        selkLogInfo(log_,
                    "SelkRpcAdapterTcp: the connections of this server hold %llu bytes unsent, past their bound "
                    "of %llu, requests wait\n",
                    static_cast<ull>(all), static_cast<ull>(allBound));
    else
        selkLogInfo(log_, "SelkRpcAdapterTcp: requests wait behind one held back until its answer has room\n");
}

// Called before reading from a connected peer. It sends what it can, hands on held requests and
// returns true when reading must wait. A send error closes the connection and returns false, so
// the caller has to look at state_ again.
bool SelkRpcAdapterTcp::readingPaused()
{
    if (socket_->hasPendingSendData() && socket_->sendPendingData() != E_ok) {
        socket_->setReadPaused(false);
        closeConnection();
        return false;
    }
    // What the peer has taken may let the held requests go on.
    handOnHeld();
    const bool paused = takingPaused();
    if (!paused) {
        pauseTraced_ = false;
    } else if (!pauseTraced_) {
        // Said once something waits: a request held, or the peer's next bytes, read or not. Readable
        // with nothing to read, the peer has closed: nothing will wait.
        if (verboseLevel_ == 0 || gate_->holding() || received_.size() - receivedPos_ >= kMinimumFrameData ||
            socket_->pendingReceivedDataSize() != 0 || kl::platform::pendingInputBytes(socket_->fd()) != 0)
            traceTakingPaused();
        else if (kl::platform::waitReadable(socket_->fd(), 0))
            pauseTraced_ = true;
    }
    // Until it is said, the socket is watched for the bytes that would make it so.
    socket_->setReadPaused(paused && pauseTraced_);
    if (paused && pauseTraced_) {
        // An answer its own thread sent whole meanwhile may have made the room, after the check above and
        // before the pause was set: that thread saw no pause, so nothing would wake this one for it.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!takingPaused()) {
            socket_->setReadPaused(false);
            pauseTraced_ = false;
            return false;
        }
    }
    return paused;
}

bool SelkRpcAdapterTcp::registeredNothing()
{
    std::lock_guard<std::mutex> lock(pendingMutex_);
    return ownInstances_.empty() && registrationIds_.empty();
}

// Steps a server connection as far as it will go without waiting. Each turn acts on the current
// state: break starts another turn after a change, and return hands control back until the next
// call. A lost connection ends in the default case, which fails the pending requests.
void SelkRpcAdapterTcp::processServerConnection()
{
    for (;;) {
        if (closing_) {
            continueClosing();
            return;
        }
        switch (state_.load()) {
        case AwaitingHandshake: {
            // A failing socket is closed here too, so that its error does not wake the loop again and again.
            const int32_t result = socket_->sendReceive();
            if (result != E_ok && result != E_timeout)
                closeConnection();
            tryToEstablishConnectionFromServerSide();
            if (state_ != Connected)
                return;
            break;
        }
        case Connected: {
            if (readingPaused())
                return;
            // readingPaused may have closed the connection and returned false; the next turn then
            // fails the pending requests.
            if (state_ != Connected)
                break;
            const int32_t result = socket_->sendReceive();
            if (result == E_ok) {
                handleIncomingMessages();
                // Requests left for the pause: an answer sent whole meanwhile by its own thread sees no
                // pause until it is set, so it is set (or found over) before the wait.
                if (socket_->isConnected() && leftForPause_)
                    break;
                if (socket_->isConnected())
                    return;
                state_ = Disconnected;
                break;
            }
            if (result == E_timeout)
                return;
            closeConnection();
            break;
        }
        default:
            failPendingRequests();
            return;
        }
    }
}

// The client's loop has no handshake step, as handshakeClient does that on its own. While the
// state is Connected it reads like the server's loop; in other states it fails the pending
// requests and returns.
void SelkRpcAdapterTcp::processClientConnection()
{
    for (;;) {
        if (state_ == Connected && readingPaused())
            return;
        if (state_ == Connected) {
            const int32_t result = socket_->sendReceive();
            if (result == E_ok) {
                handleIncomingMessages();
                // As for the server's connection: the pause is set (or found over) before the wait.
                if (socket_->isConnected() && leftForPause_)
                    continue;
                if (socket_->isConnected())
                    return;
                state_ = Disconnected;
                continue;
            }
            if (result == E_timeout)
                return;
            closeConnection();
            continue;
        }
        failPendingRequests();
        return;
    }
}

} // namespace selk::impl
