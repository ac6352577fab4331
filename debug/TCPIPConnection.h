#pragma once

#include "debug/MessageBuffer.h"
#include "runtime/platform/Socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {

// One IPv4 TCP stream of the debug-interface transport: a listener over a port range, or one
// accepted (or client) connection. Frames are a u32 little-endian length and that many bytes.
// Sockets are non-blocking: the receive thread reassembles frames without blocking; any thread
// may send, one whole frame at a time. A server's channel queues its frames (queueFrame), so no
// sender waits for a peer that does not read; the receive thread writes the rest (flushSends).
class TCPIPConnection {
public:
    // Longer frames are refused before anything is allocated for them.
    static constexpr uint32_t kMaxFrameLength = 64u << 20;
    // Unsent bytes past which a channel takes no more calls until its peer reads.
    static constexpr size_t kSendBacklogBound = 16u << 20;
    // Unsent bytes past which the peer is taken as gone. Calls stop at the backlog bound, so only
    // frames that wait for no reply (callbacks) can pile up this far.
    static constexpr size_t kSendDropBound = 256u << 20;
    // Unsent bytes of all connections of the process together past which a channel that holds some
    // takes no more calls until the total is below it again.
    static constexpr size_t kAllSendsBound = 64u << 20;
    // A receive buffer up to this size stays for the next frames; a larger one goes once its frame
    // has been used.
    static constexpr size_t kKeptReceiveBytes = 1u << 20;
    // A frame that makes no progress for this long ends its connection.
    static constexpr int kReceiveTimeoutMs = 30000;

    enum class ReadState { Incomplete, Frame, Closed, Failed };

    TCPIPConnection() = default;
    TCPIPConnection(const TCPIPConnection&) = delete;
    TCPIPConnection& operator=(const TCPIPConnection&) = delete;
    ~TCPIPConnection();

    // A listener on the first free port from firstPort to lastPort (both included); none, with the
    // reason logged and no socket left open, when none is free or the host does not resolve.
    static std::unique_ptr<TCPIPConnection> createListener(const std::string& host, int32_t firstPort,
                                                           int32_t lastPort);
    // The next pending connection, numbered by the process-wide accept counter; none on failure, with
    // errno set (a want of descriptors is not logged here).
    std::unique_ptr<TCPIPConnection> accept();
    // After accept failed for want of descriptors: the next pending connection on the process's
    // reserved descriptor (kl::platform::descriptorReserve); none, errno set, as accept.
    std::unique_ptr<TCPIPConnection> acceptOnReserve();

    // Blocking: waits until the whole frame is out. Not mixed with queueFrame on one connection.
    bool sendFrame(const MessageBuffer& buffer);
    bool rawSend(const void* bytes, size_t n);
    // Writes what the socket takes now and keeps the rest, in order, for flushSends; started is set
    // when the queue was empty before and is not now. False once shut down or on a socket error.
    bool queueFrame(const MessageBuffer& buffer, bool& started);
    // Writes queued bytes while the socket takes them; false on a socket error, which drops them.
    bool flushSends();
    bool hasQueuedSends() const { return queuedBytes_.load() > 0; }
    bool sendBacklogged() const { return queuedBytes_.load() >= kSendBacklogBound; }
    size_t queuedBytes() const { return queuedBytes_.load(); }
    // The unsent bytes of every connection of the process.
    static size_t allQueuedBytes();
    // Returns once the queue is below kSendBacklogBound and, where it holds bytes, the queues of all
    // connections together are below kAllSendsBound; or once the connection is shut down.
    void waitForSendRoom();
    // Reads what has arrived of the current frame. Frame: the frame is complete and lendFrame gives
    // it. Failed: the reason says why (also for a length above the limit).
    ReadState readAvailable(std::string& reason);
    // Lends the last complete frame; valid until the next read or frameConsumed.
    void lendFrame(MessageBuffer& buffer);
    // The lent frame is used up: a buffer grown past kKeptReceiveBytes for it is released.
    void frameConsumed();
    // Blocking receive of one frame (each wait bounded by the receive time-out); for clients.
    bool receiveFrame(MessageBuffer& buffer);
    bool receiveAll(void* bytes, size_t n);
    // A connection over an already connected stream socket (tests, fuzzing).
    static std::unique_ptr<TCPIPConnection> adopt(kl::platform::Socket socket, int32_t channelId);
    // A connection to host:port; no greeting is read.
    bool connectPlain(const std::string& host, int32_t port);

    // True while a frame is partly received. lastProgress: when the last bytes came (the accept at first).
    bool hasPartialFrame() const { return received_ > 0; }
    std::chrono::steady_clock::time_point lastProgress() const { return lastProgress_; }

    // Once: shuts both directions down.
    void shutdown();
    // Closes the descriptor; no send or read touches the socket afterwards (any thread may still call
    // them, and a read under way ends first).
    void close();

    int fd() const { return socket_.fd(); }
    int32_t getPort() const { return port_; }
    int32_t getChannelId() const { return channelId_; }
    const std::string& getHost() const { return host_; }

    // The first IPv4 address of a host text, in dotted form; false when nothing resolves.
    static bool getInetAddress(const std::string& host, std::string& dotted);

private:
    // An accepted socket numbered and wrapped; none, errno kept, for an invalid one.
    std::unique_ptr<TCPIPConnection> accepted(kl::platform::Socket socket);

    kl::platform::Socket socket_;
    int32_t port_ = 0;
    std::string host_;
    int32_t channelId_ = 0;
    std::mutex sendLock_;
    // Held by a read and by close, which may run on another thread than the reads.
    std::mutex receiveLock_;
    // Queued frames not yet written (whole or the rest of one), the first written from sentOfFirst_.
    std::deque<std::vector<uint8_t>> queued_;
    size_t sentOfFirst_ = 0;
    std::atomic<size_t> queuedBytes_{0};
    bool sendsShut_ = false;
    std::condition_variable sendRoom_;
    // Frame reassembly: the 4 length bytes, then the payload into the receive buffer, which grows
    // with the bytes that arrive (not with the length a peer announces) and shrinks after a large frame.
    bool growReceiveBuffer();
    bool flushLocked();
    void dropQueuedLocked();
    void shutSendsLocked();
    uint8_t lengthBytes_[4] = {};
    uint32_t frameLength_ = 0;
    size_t received_ = 0;
    bool haveLength_ = false;
    std::unique_ptr<uint8_t[]> receiveBuffer_;
    size_t receiveCapacity_ = 0;
    uint32_t completeLength_ = 0;
    std::chrono::steady_clock::time_point lastProgress_{};
};

} // namespace eslapi
