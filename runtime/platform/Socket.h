#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kl::platform {

// One owned TCP socket descriptor, closed with its owner. Every socket made here is non-blocking and
// close-on-exec, so no spawned program inherits it.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // Never raises SIGPIPE. The count sent, 0 when the socket cannot take more now, -1 on an error
    // (errno set; EPIPE or ECONNRESET once the peer has gone).
    ssize_t send(const void* data, size_t size) const;
    // The same for two pieces sent as one (a frame's length and its payload): one call, one segment.
    ssize_t send(const void* first, size_t firstSize, const void* second, size_t secondSize) const;
    // The count received, 0 when the peer has closed its end, -1 with errno EAGAIN when nothing is
    // there yet or another error.
    ssize_t receive(void* data, size_t size) const;
    // Sends every byte, waiting for room at most timeoutMs in all (-1: no limit); false on an error or
    // when the time ran out.
    bool sendAll(const void* data, size_t size, int timeoutMs) const;
    void shutdownBoth() const;
    // The local port, 0 when the socket has none.
    uint16_t localPort() const;

private:
    int fd_ = -1;
};

// A listening socket on 127.0.0.1 and `port` (0: the system chooses), with SO_REUSEADDR so that a
// port whose last connection lingers in TIME_WAIT can be taken again. Invalid, errno set, when the
// port is in use or the socket cannot be made.
Socket listenLoopback(uint16_t port, int backlog);
// A new unconnected IPv4 stream socket; invalid, errno set, when the system refuses one.
Socket openTcp();
// Binds an open socket to `port` on 127.0.0.1, or on every address when anyAddress is set, with
// SO_REUSEADDR, and listens. 0, or the errno of the failed call (EADDRINUSE for a taken port).
int bindAndListen(const Socket& socket, uint16_t port, bool anyAddress, int backlog);
// Connects an open socket to an IPv4 address in dotted form, waiting at most timeoutMs. 0, or the
// errno of the failure (ETIMEDOUT when the time ran out).
int connectOpenSocket(const Socket& socket, const std::string& address, uint16_t port, int timeoutMs);
// The call of listenIPv4 that failed.
enum class ListenStep { Address, Socket, Bind, Listen };
// A listening socket on an IPv4 address in dotted form and a port, without address reuse, so that a
// port another socket holds is refused. Invalid, errno set (EADDRINUSE, EADDRNOTAVAIL, ...), and the
// failed step in failedAt when given, on failure.
Socket listenIPv4(const std::string& address, uint16_t port, int backlog, ListenStep* failedAt = nullptr);
// The next pending connection of a listener; invalid (errno EAGAIN) when none is pending.
Socket acceptConnection(const Socket& listener);
// The same, with the peer's IPv4 address (network byte order) and port (host order).
Socket acceptConnection(const Socket& listener, uint32_t& peerAddress, uint16_t& peerPort);
// The IPv4 address (network byte order) and port (host order) of a connected socket's peer; false when
// it has none.
bool peerOf(const Socket& socket, uint32_t& peerAddress, uint16_t& peerPort);
// A connection to an IPv4 address in dotted form and a port, waiting at most timeoutMs for it to be
// established. Invalid, errno set, on failure (ETIMEDOUT when the time ran out).
Socket connectTcp(const std::string& address, uint16_t port, int timeoutMs);

// The first IPv4 address of a host name or dotted address, in dotted form; false with a resolver or
// system error number in `error` when there is none.
bool resolveIPv4(const std::string& host, std::string& dotted, int& error);
// Sends every segment at once (TCP_NODELAY); false with errno set when refused.
bool setNoDelay(const Socket& socket);

// Waits until the descriptor is readable (or has an error or end of input); false on time-out.
bool waitReadable(int fd, int timeoutMs);
// Bytes received on a socket and not yet read; 0 when none or on error.
size_t pendingInputBytes(int fd);
bool waitWritable(int fd, int timeoutMs);

} // namespace kl::platform
