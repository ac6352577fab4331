#pragma once

#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/PollSet.h"
#include "runtime/platform/Socket.h"
#include "selk/SelkLog.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace selk::impl {

// One non-blocking IPv4 TCP socket of the transport with its send queue and receive buffer, each
// under its own lock, so that senders on any thread and the events thread can use it at once.
class SelkTcpSocket {
public:
    SelkTcpSocket(const r0master::SelkLogChannel& log, int verboseLevel);
    // An accepted connection, connected from the start.
    SelkTcpSocket(const r0master::SelkLogChannel& log, int verboseLevel, kl::platform::Socket handle,
                  uint32_t remoteAddress, uint16_t remotePort);
    ~SelkTcpSocket();
    SelkTcpSocket(const SelkTcpSocket&) = delete;
    SelkTcpSocket& operator=(const SelkTcpSocket&) = delete;

    int32_t create();
    int32_t connect(const std::string& host, uint16_t port, uint32_t timeoutMs);
    // The first IPv4 address of the host, dotted; a failed look-up maps its error as the sockets do (a name
    // that does not resolve has no code of its own: E_socket_error).
    static int32_t resolveHostName(const std::string& host, std::string& address);
    int32_t bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote);
    // The next pending connection, or null when none is waiting or it could not be taken (the
    // system's error number in `error` where given).
    SelkTcpSocket* accept(int* error = nullptr);
    // After accept failed for want of descriptors: the next pending client refused with the process's
    // reserve.
    bool refusePending() { return kl::platform::descriptorReserve::refusePending(handle_); }
    // The same, the next pending client kept, on the reserve; null when none was taken.
    SelkTcpSocket* acceptOnReserve();
    int32_t close();
    // Sends the peer an end of data (what is queued should have left); the socket goes on receiving.
    void shutdownSending();
    int32_t setNonBlocking();

    int32_t sendPendingData();
    // Sends what is queued, then reads everything that has arrived. A peer's close shows in
    // isConnected(), not in the result.
    int32_t sendReceive();

    // Kept as one piece of the queue, whole and in order.
    void appendToSendQueue(std::string bytes);
    // Drops what is queued for a peer taken as gone, and its memory with it.
    void discardSendQueue();
    // Where the bytes queued on this socket are counted together with those of its owner's other
    // sockets; null counts them nowhere.
    void setSendTally(std::atomic<uint64_t>* tally);
    bool hasPendingSendData() const;
    uint64_t pendingSendDataSize() const;
    uint64_t pendingReceivedDataSize() const;
    std::string peekPendingReceivedData() const;
    void consumeReceivedData(size_t count);
    // Moves the received bytes to the end of `into`, leaving the buffer empty: a reader that keeps its
    // own copy pays for each byte once. Returns the count moved.
    size_t takeReceivedData(std::string& into);
    // Where the needle first starts at or after `from` in the received bytes, or npos; `from` then moves
    // to where a later search must begin, so that a search repeated as bytes arrive looks at each once.
    size_t findInReceivedData(const char* needle, size_t& from) const;

    std::string getAddressText() const;
    bool isConnected() const { return connected_.load(); }
    bool isCreated() const { return fd_.load() >= 0; }
    bool isServerSocket() const { return isServerSocket_; }
    uint16_t getListeningPort() const { return listeningPort_; }
    // Read by the events thread's wait while another thread may close the socket.
    int fd() const { return fd_.load(); }
    void setVerboseLevel(int level) { verboseLevel_ = level; }
    int getVerboseLevel() const { return verboseLevel_; }
    // A socket whose reading waits (its peer leaves too much unread) is watched for writing only.
    void setReadPaused(bool paused) { readPaused_.store(paused); }
    bool readPaused() const { return readPaused_.load(); }
    const r0master::SelkLogChannel& getLog() const { return log_; }

private:
    // A new socket in place of the one held (if any).
    int32_t openHandle();

    // The frames queued, the first sent up to sentOfFirst_; pendingSendBytes_ what is left of them.
    std::deque<std::string> pendingSendData_;
    size_t sentOfFirst_ = 0;
    uint64_t pendingSendBytes_ = 0;
    mutable std::mutex sendMutex_;
    std::atomic<uint64_t>* tally_ = nullptr;
    std::string pendingReceivedData_;
    mutable std::mutex receiveMutex_;
    uint32_t remoteAddress_ = 0;
    uint16_t remotePort_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> readPaused_{false};
    uint16_t listeningPort_ = 0;
    bool isServerSocket_ = false;
    const r0master::SelkLogChannel& log_;
    int verboseLevel_;
    kl::platform::Socket handle_;
    std::atomic<int> fd_{-1};
    // Closing is done once, by whoever clears the flag first, under this lock.
    std::mutex closeMutex_;
};

// The sockets one events thread waits on, with a wake-up any thread can raise.
class SelkTcpSocketSet {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

    SelkTcpSocketSet(const r0master::SelkLogChannel& log, int verboseLevel);
    SelkTcpSocketSet(const SelkTcpSocketSet&) = delete;
    SelkTcpSocketSet& operator=(const SelkTcpSocketSet&) = delete;

    void add(SelkTcpSocket* socket);
    void remove(SelkTcpSocket* socket);
    std::vector<SelkTcpSocket*> getSockets() const;
    void clear();

    // 0 when a socket or a wake-up ended the wait, E_timeout, or E_socket_error.
    int32_t waitForEvent(uint32_t timeoutMs);
    void stopWaitForEvent();
    void setVerboseLevel(int level) { verboseLevel_ = level; }

private:
    mutable std::mutex mutex_;
    std::vector<SelkTcpSocket*> sockets_;
    const r0master::SelkLogChannel& log_;
    int verboseLevel_;
    kl::platform::PollSet poll_;
};

} // namespace selk::impl
