#include "runtime/platform/Socket.h"

#include "runtime/platform/DescriptorReserve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kl::platform {

namespace {

int waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    for (;;) {
        const int result = poll(&entry, 1, timeoutMs);
        if (result >= 0)
            return result;
        if (errno != EINTR)
            return -1;
    }
}

sockaddr_in loopbackAddress(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket&& other) noexcept : fd_(other.fd_)
{
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void Socket::close()
{
    closeSocketDescriptor(fd_);
    fd_ = -1;
}

ssize_t Socket::send(const void* data, size_t size) const
{
    return send(data, size, nullptr, 0);
}

ssize_t Socket::send(const void* first, size_t firstSize, const void* second, size_t secondSize) const
{
    iovec pieces[2] = {{const_cast<void*>(first), firstSize}, {const_cast<void*>(second), secondSize}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = secondSize > 0 ? 2 : 1;
    for (;;) {
        const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (sent >= 0)
            return sent;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

ssize_t Socket::receive(void* data, size_t size) const
{
    for (;;) {
        const ssize_t received = ::recv(fd_, data, size, 0);
        if (received >= 0 || errno != EINTR)
            return received;
    }
}

bool Socket::sendAll(const void* data, size_t size, int timeoutMs) const
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (size > 0) {
        const ssize_t sent = send(bytes, size);
        if (sent < 0)
            return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
        if (size == 0)
            break;
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        if (waitFor(fd_, POLLOUT, wait) <= 0)
            return false;
    }
    return true;
}

void Socket::shutdownBoth() const
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

uint16_t Socket::localPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

Socket listenLoopback(uint16_t port, int backlog)
{
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return socket;
    const int on = 1;
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const linger off{0, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    const sockaddr_in address = loopbackAddress(port);
    if (bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket.fd(), backlog) != 0) {
        const int error = errno;
        socket.close();
        errno = error;
    }
    return socket;
}

Socket openTcp()
{
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

int bindAndListen(const Socket& socket, uint16_t port, bool anyAddress, int backlog)
{
    const int on = 1;
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopbackAddress(port);
    if (anyAddress)
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno;
    if (listen(socket.fd(), backlog) != 0)
        return errno;
    return 0;
}

Socket acceptConnection(const Socket& listener, uint32_t& peerAddress, uint16_t& peerPort)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = acceptGuarded(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &length);
    if (fd >= 0) {
        peerAddress = peer.sin_addr.s_addr;
        peerPort = ntohs(peer.sin_port);
    }
    return Socket(fd);
}

size_t pendingInputBytes(int fd)
{
    int count = 0;
    if (fd < 0 || ::ioctl(fd, FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<size_t>(count);
}

bool peerOf(const Socket& socket, uint32_t& peerAddress, uint16_t& peerPort)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    peerAddress = peer.sin_addr.s_addr;
    peerPort = ntohs(peer.sin_port);
    return true;
}

Socket listenIPv4(const std::string& address, uint16_t port, int backlog, ListenStep* failedAt)
{
    ListenStep ignored = ListenStep::Address;
    ListenStep& step = failedAt != nullptr ? *failedAt : ignored;
    step = ListenStep::Address;
    sockaddr_in local = loopbackAddress(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        errno = EINVAL;
        return Socket();
    }
    step = ListenStep::Socket;
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return socket;
    step = ListenStep::Bind;
    bool ok = bind(socket.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    if (ok) {
        step = ListenStep::Listen;
        ok = listen(socket.fd(), backlog) == 0;
    }
    if (!ok) {
        const int error = errno;
        socket.close();
        errno = error;
    }
    return socket;
}

Socket acceptConnection(const Socket& listener)
{
    return Socket(acceptGuarded(listener.fd(), nullptr, nullptr));
}

int connectOpenSocket(const Socket& socket, const std::string& address, uint16_t port, int timeoutMs)
{
    sockaddr_in peer = loopbackAddress(port);
    if (inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1)
        return EINVAL;
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return ETIMEDOUT;
            wait = static_cast<int>(left.count());
        }
        const int ready = waitFor(socket.fd(), POLLOUT, wait);
        if (ready < 0)
            return errno;
        if (ready == 0)
            continue;
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

Socket connectTcp(const std::string& address, uint16_t port, int timeoutMs)
{
    sockaddr_in probe{};
    if (inet_pton(AF_INET, address.c_str(), &probe.sin_addr) != 1) {
        errno = EINVAL;
        return Socket();
    }
    Socket socket = openTcp();
    if (!socket.valid())
        return socket;
    const int error = connectOpenSocket(socket, address, port, timeoutMs);
    if (error != 0) {
        socket.close();
        errno = error;
    }
    return socket;
}

bool resolveIPv4(const std::string& host, std::string& dotted, int& error)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        error = result == EAI_SYSTEM ? errno : result;
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    dotted = text;
    error = 0;
    return true;
}

bool setNoDelay(const Socket& socket)
{
    const int on = 1;
    return setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool waitReadable(int fd, int timeoutMs)
{
    return waitFor(fd, POLLIN, timeoutMs) > 0;
}

bool waitWritable(int fd, int timeoutMs)
{
    return waitFor(fd, POLLOUT, timeoutMs) > 0;
}

} // namespace kl::platform
