#include "debug/TCPIPConnection.h"

#include "debug/VEXICommLog.h"
#include "runtime/platform/DescriptorReserve.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/socket.h>

namespace eslapi {

namespace {

// Channel ids: incremented before each accepted connection takes its value; never reused.
std::atomic<int32_t> acceptCounter{0};

uint32_t littleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::atomic<size_t> allQueued{0};

// How often a channel waiting for the other connections' queues looks again: their drains are not told.
constexpr auto kAllSendsLook = std::chrono::milliseconds(20);

} // namespace

TCPIPConnection::~TCPIPConnection()
{
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        dropQueuedLocked();
    }
    close();
}

size_t TCPIPConnection::allQueuedBytes()
{
    return allQueued.load();
}

bool TCPIPConnection::getInetAddress(const std::string& host, std::string& dotted)
{
    int error = 0;
    return kl::platform::resolveIPv4(host, dotted, error);
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::createListener(const std::string& host, int32_t firstPort,
                                                                 int32_t lastPort)
{
    std::string address;
    if (!getInetAddress(host, address)) {
        commlog::errorLevel1(0, "Could not resolve address of host: %s", host.c_str());
        return nullptr;
    }
    for (int32_t port = firstPort; port <= lastPort; ++port) {
        if (port < 0 || port > 65535) {
            commlog::error(EINVAL, "Binding socket failed");
            return nullptr;
        }
        kl::platform::ListenStep step = kl::platform::ListenStep::Address;
        kl::platform::Socket socket =
            kl::platform::listenIPv4(address, static_cast<uint16_t>(port), SOMAXCONN, &step);
        if (socket.valid()) {
            auto listener = std::make_unique<TCPIPConnection>();
            listener->socket_ = std::move(socket);
            listener->host_ = "localhost";
            listener->port_ = static_cast<int32_t>(listener->socket_.localPort());
            return listener;
        }
        if (step == kl::platform::ListenStep::Socket) {
            commlog::error(errno, "Allocating socket failed!");
            return nullptr;
        }
        if (step == kl::platform::ListenStep::Listen) {
            commlog::error(errno, "listen on socket failed");
            return nullptr;
        }
        if (errno != EADDRINUSE && errno != EADDRNOTAVAIL) {
            commlog::error(errno, "Binding socket failed");
            return nullptr;
        }
    }
    commlog::error(EADDRINUSE, "Failed to connect to any port in range");
    return nullptr;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::accept()
{
    return accepted(kl::platform::acceptConnection(socket_));
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::acceptOnReserve()
{
    return accepted(kl::platform::descriptorReserve::acceptOnReserve(socket_));
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::accepted(kl::platform::Socket socket)
{
    if (!socket.valid()) {
        // Running out of descriptors is the receiver's to say, once; errno tells it.
        const int error = errno;
        if (error != EAGAIN && error != EWOULDBLOCK && !kl::platform::isOutOfDescriptors(error))
            commlog::error(error, "accept on socket failed");
        errno = error;
        return nullptr;
    }
    if (!kl::platform::setNoDelay(socket))
        commlog::error(errno, "Could not setsockopt(NO_DELAY)");
    auto connection = std::make_unique<TCPIPConnection>();
    connection->socket_ = std::move(socket);
    connection->host_ = host_;
    connection->port_ = port_;
    connection->channelId_ = ++acceptCounter;
    connection->lastProgress_ = std::chrono::steady_clock::now();
    return connection;
}

bool TCPIPConnection::rawSend(const void* bytes, size_t n)
{
    if (!socket_.sendAll(bytes, n, -1)) {
        commlog::errorLevel1(errno, "error during send, %d", errno);
        return false;
    }
    return true;
}

bool TCPIPConnection::sendFrame(const MessageBuffer& buffer)
{
    const uint32_t size = static_cast<uint32_t>(buffer.getSize() < 0 ? 0 : buffer.getSize());
    const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    std::lock_guard<std::mutex> guard(sendLock_);
    return rawSend(length, 4) && (size == 0 || rawSend(buffer.getBase(), size));
}

bool TCPIPConnection::queueFrame(const MessageBuffer& buffer, bool& started)
{
    started = false;
    const uint32_t size = static_cast<uint32_t>(buffer.getSize() < 0 ? 0 : buffer.getSize());
    const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    const uint8_t* body = buffer.getBase();
    std::lock_guard<std::mutex> guard(sendLock_);
    if (sendsShut_)
        return false;
    size_t sent = 0;
    if (queued_.empty()) {
        const ssize_t n = socket_.send(length, 4, body, size);
        if (n < 0) {
            commlog::errorLevel1(errno, "error during send, %d", errno);
            return false;
        }
        sent = static_cast<size_t>(n);
        if (sent == 4 + static_cast<size_t>(size))
            return true;
    }
    std::vector<uint8_t> rest;
    rest.reserve(4 + size - sent);
    for (size_t i = sent; i < 4; ++i)
        rest.push_back(length[i]);
    if (size > 0)
        rest.insert(rest.end(), body + (sent > 4 ? sent - 4 : 0), body + size);
    started = queued_.empty();
    queuedBytes_ += rest.size();
    allQueued += rest.size();
    queued_.push_back(std::move(rest));
    return true;
}

bool TCPIPConnection::flushSends()
{
    std::lock_guard<std::mutex> guard(sendLock_);
    return flushLocked();
}

bool TCPIPConnection::flushLocked()
{
    bool ok = true;
    while (!queued_.empty()) {
        const std::vector<uint8_t>& first = queued_.front();
        const ssize_t n = socket_.send(first.data() + sentOfFirst_, first.size() - sentOfFirst_);
        if (n < 0) {
            commlog::errorLevel1(errno, "error during send, %d", errno);
            dropQueuedLocked();
            ok = false;
            break;
        }
        if (n == 0)
            break;
        sentOfFirst_ += static_cast<size_t>(n);
        queuedBytes_ -= static_cast<size_t>(n);
        allQueued -= static_cast<size_t>(n);
        if (sentOfFirst_ == first.size()) {
            queued_.pop_front();
            sentOfFirst_ = 0;
        }
    }
    if (queuedBytes_.load() < kSendBacklogBound)
        sendRoom_.notify_all();
    return ok;
}

void TCPIPConnection::dropQueuedLocked()
{
    queued_.clear();
    sentOfFirst_ = 0;
    allQueued -= queuedBytes_.exchange(0);
}

void TCPIPConnection::waitForSendRoom()
{
    std::unique_lock<std::mutex> guard(sendLock_);
    const auto room = [this] {
        const size_t own = queuedBytes_.load();
        return sendsShut_ || (own < kSendBacklogBound && (own == 0 || allQueued.load() < kAllSendsBound));
    };
    while (!room()) {
        if (queuedBytes_.load() >= kSendBacklogBound)
            sendRoom_.wait(guard);
        else
            sendRoom_.wait_for(guard, kAllSendsLook);
    }
}

bool TCPIPConnection::growReceiveBuffer()
{
    // Twice what the buffer holds (at least one step more), never past the frame: the memory a
    // frame takes follows the bytes that came, whatever length its peer announced.
    constexpr size_t kStep = 64u << 10;
    const size_t capacity =
        std::min<size_t>(frameLength_, std::max(receiveCapacity_ * 2, receiveCapacity_ + kStep));
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[capacity]);
    if (grown == nullptr)
        return false;
    if (received_ > 0)
        std::memcpy(grown.get(), receiveBuffer_.get(), received_);
    receiveBuffer_ = std::move(grown);
    receiveCapacity_ = capacity;
    return true;
}

TCPIPConnection::ReadState TCPIPConnection::readAvailable(std::string& reason)
{
    for (;;) {
        uint8_t* into = nullptr;
        size_t wanted = 0;
        if (!haveLength_) {
            into = lengthBytes_ + received_;
            wanted = 4 - received_;
        } else {
            if (received_ == receiveCapacity_ && received_ < frameLength_ && !growReceiveBuffer()) {
                reason = "no memory for a frame of " + std::to_string(frameLength_) + " bytes";
                return ReadState::Failed;
            }
            into = receiveBuffer_.get() + received_;
            wanted = std::min<size_t>(frameLength_, receiveCapacity_) - received_;
        }
        if (wanted > 0) {
            ssize_t got = -1;
            int error = 0;
            {
                std::lock_guard<std::mutex> reading(receiveLock_);
                if (!socket_.valid()) {
                    reason = "receive failed";
                    return ReadState::Failed;
                }
                got = socket_.receive(into, wanted);
                error = errno;
            }
            errno = error;
            if (got == 0) {
                commlog::trace("recv returned 0 size, client closed gracefully");
                return ReadState::Closed;
            }
            if (got < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    return ReadState::Incomplete;
                commlog::errorLevel1(errno, "recv on connection failed, %d", errno);
                reason = "receive failed";
                return ReadState::Failed;
            }
            received_ += static_cast<size_t>(got);
            lastProgress_ = std::chrono::steady_clock::now();
            if (static_cast<size_t>(got) < wanted)
                return ReadState::Incomplete;
            if (haveLength_ && received_ < frameLength_)
                continue;
        }
        if (!haveLength_) {
            frameLength_ = littleEndian32(lengthBytes_);
            if (frameLength_ > kMaxFrameLength) {
                reason = "frame length " + std::to_string(frameLength_) + " above the limit of " +
                         std::to_string(kMaxFrameLength);
                return ReadState::Failed;
            }
            haveLength_ = true;
            received_ = 0;
            continue;
        }
        completeLength_ = frameLength_;
        haveLength_ = false;
        received_ = 0;
        return ReadState::Frame;
    }
}

void TCPIPConnection::lendFrame(MessageBuffer& buffer)
{
    buffer.assign(receiveBuffer_.get(), static_cast<int32_t>(completeLength_), true, false);
}

void TCPIPConnection::frameConsumed()
{
    // A peer's one large frame does not pin its size for the connection's life.
    if (!haveLength_ && received_ == 0 && receiveCapacity_ > kKeptReceiveBytes) {
        receiveBuffer_.reset();
        receiveCapacity_ = 0;
        completeLength_ = 0;
    }
}

bool TCPIPConnection::receiveFrame(MessageBuffer& buffer)
{
    // The frame lent last time has been used by now.
    frameConsumed();
    for (;;) {
        std::string reason;
        const ReadState state = readAvailable(reason);
        if (state == ReadState::Frame) {
            lendFrame(buffer);
            return true;
        }
        if (state != ReadState::Incomplete)
            return false;
        if (!kl::platform::waitReadable(socket_.fd(), kReceiveTimeoutMs)) {
            commlog::errorLevel1(ETIMEDOUT, "recv on connection failed, %d", ETIMEDOUT);
            return false;
        }
    }
}

bool TCPIPConnection::receiveAll(void* bytes, size_t n)
{
    auto* into = static_cast<uint8_t*>(bytes);
    while (n > 0) {
        const ssize_t got = socket_.receive(into, n);
        if (got == 0) {
            commlog::trace("recv returned 0 size, client closed gracefully");
            return false;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                if (!kl::platform::waitReadable(socket_.fd(), kReceiveTimeoutMs)) {
                    commlog::errorLevel1(ETIMEDOUT, "recv on connection failed, %d", ETIMEDOUT);
                    return false;
                }
                continue;
            }
            commlog::errorLevel1(errno, "recv on connection failed, %d", errno);
            return false;
        }
        into += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

std::unique_ptr<TCPIPConnection> TCPIPConnection::adopt(kl::platform::Socket socket, int32_t channelId)
{
    auto connection = std::make_unique<TCPIPConnection>();
    connection->socket_ = std::move(socket);
    connection->host_ = "localhost";
    connection->port_ = 1;
    connection->channelId_ = channelId;
    return connection;
}

bool TCPIPConnection::connectPlain(const std::string& host, int32_t port)
{
    host_ = host;
    port_ = port;
    std::string address;
    if (!getInetAddress(host, address) || port < 0 || port > 65535)
        return false;
    socket_ = kl::platform::connectTcp(address, static_cast<uint16_t>(port), kReceiveTimeoutMs);
    if (!socket_.valid())
        return false;
    kl::platform::setNoDelay(socket_);
    return true;
}

void TCPIPConnection::shutdown()
{
    // Under the send lock, as close: the descriptor is never shut after it has gone to another socket.
    std::lock_guard<std::mutex> guard(sendLock_);
    if (!sendsShut_) {
        // What the socket takes now still goes out (a layer's last notice before it closes).
        flushLocked();
        shutSendsLocked();
    }
    if (port_ != 0) {
        port_ = 0;
        socket_.shutdownBoth();
    }
}

void TCPIPConnection::close()
{
    std::lock_guard<std::mutex> guard(sendLock_);
    std::lock_guard<std::mutex> reading(receiveLock_);
    if (!sendsShut_)
        shutSendsLocked();
    socket_.close();
}

void TCPIPConnection::shutSendsLocked()
{
    dropQueuedLocked();
    sendsShut_ = true;
    sendRoom_.notify_all();
}

} // namespace eslapi
