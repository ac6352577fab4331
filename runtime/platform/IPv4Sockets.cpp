/*
 * Thin calls over IPv4 stream and datagram sockets, opened non-blocking and close-on-exec. A
 * client goes from openStreamSocket through startConnect to pendingError; a server goes from
 * openListenerSocket through bindIPv4 and listenOn to acceptIPv4. Transfers return a byte count,
 * or -1 with errno set. Addresses are in network order for connecting, accepting and datagrams,
 * but in host order for binding and the dotted text functions; port parameters are in host order.
 */
#include "runtime/platform/IPv4Sockets.h"

#include "runtime/platform/DescriptorReserve.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kl::platform {

namespace {

sockaddr_in ipv4Address(uint32_t networkOrderAddress, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = networkOrderAddress;
    return address;
}

int errorOf(int result)
{
    return result == 0 ? 0 : errno;
}

} // namespace

Socket openStreamSocket()
{
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

Socket openDatagramSocket()
{
    return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

Socket openListenerSocket()
{
    Socket socket = openStreamSocket();
    const int one = 1;
    // Lets the port be bound while connections of an earlier listener are still in TIME_WAIT; it
    // must be set before the bind.
    if (socket.valid())
        setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    return socket;
}

// Best effort: the results are ignored, and Linux doubles the value and caps it at its own limits.
void setBufferSizes(const Socket& socket, int size)
{
    setsockopt(socket.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// On a non-blocking socket EINPROGRESS is the usual answer, not a failure: wait until the socket
// is writable, then read the outcome with pendingError.
int startConnect(const Socket& socket, uint32_t address, uint16_t port)
{
    const sockaddr_in target = ipv4Address(address, port);
    int result;
    do
        result = ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&target), sizeof target);
    while (result != 0 && errno == EINTR);
    return errorOf(result);
}

int pendingError(const Socket& socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so an outcome can be fetched once.
    if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

int bindIPv4(const Socket& socket, uint32_t hostOrderAddress, uint16_t port)
{
    const sockaddr_in address = ipv4Address(htonl(hostOrderAddress), port);
    return errorOf(::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int listenOn(const Socket& socket, int backlog)
{
    return errorOf(::listen(socket.fd(), backlog));
}

Socket acceptIPv4(const Socket& listener, uint32_t& address, uint16_t& port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = acceptGuarded(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &length);
    // Both stay 0 when the accept fails or the peer is not IPv4.
    address = 0;
    port = 0;
    if (fd >= 0 && peer.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
        address = in->sin_addr.s_addr;
        port = ntohs(in->sin_port);
    }
    return Socket(fd);
}

uint16_t boundPort(const Socket& socket)
{
    return socket.localPort();
}

ssize_t sendWith(const Socket& socket, const void* data, size_t size, bool outOfBand)
{
    ssize_t sent;
    // MSG_NOSIGNAL makes a send on a broken connection fail with EPIPE instead of raising SIGPIPE.
    // A stream may take fewer bytes than asked, so callers go on from the returned count.
    do
        sent = ::send(socket.fd(), data, size, MSG_NOSIGNAL | (outOfBand ? MSG_OOB : 0));
    while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t receiveWith(const Socket& socket, void* data, size_t size, bool outOfBand)
{
    ssize_t received;
    do
        received = ::recv(socket.fd(), data, size, outOfBand ? MSG_OOB : 0);
    while (received < 0 && errno == EINTR);
    return received;
}

int shutdownSending(const Socket& socket)
{
    return errorOf(::shutdown(socket.fd(), SHUT_WR));
}

void closeWithReset(Socket& socket)
{
    // Linger on with a time of 0 makes the close drop unsent data and reset the connection in
    // place of the normal ending.
    const linger abort{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    socket.close();
}

ssize_t sendToIPv4(const Socket& socket, uint32_t address, uint16_t port, const void* data, size_t size)
{
    const sockaddr_in target = ipv4Address(address, port);
    ssize_t sent;
    do
        sent = ::sendto(socket.fd(), data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                        sizeof target);
    while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t receiveFromIPv4(const Socket& socket, uint32_t& address, uint16_t& port, bool& ipv4, void* data,
                        size_t size)
{
    sockaddr_storage source{};
    socklen_t length = sizeof source;
    ssize_t received;
    do
        received = ::recvfrom(socket.fd(), data, size, 0, reinterpret_cast<sockaddr*>(&source), &length);
    while (received < 0 && errno == EINTR);
    // Address and port are written only when this is true. A received count of 0 is an empty
    // datagram, not an end.
    ipv4 = received >= 0 && source.ss_family == AF_INET;
    if (ipv4) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&source);
        address = in->sin_addr.s_addr;
        port = ntohs(in->sin_port);
    }
    return received;
}

bool dottedIPv4(uint32_t hostOrderAddress, char* text, size_t size)
{
    in_addr address{};
    address.s_addr = htonl(hostOrderAddress);
    // The longest text has 15 characters and a terminator, so 16 bytes always suffice; false when
    // the text does not fit.
    return inet_ntop(AF_INET, &address, text, static_cast<socklen_t>(size)) != nullptr;
}

bool parseDottedIPv4(const char* text, uint32_t& hostOrderAddress)
{
    in_addr address{};
    // inet_pton takes exactly four decimal parts, so shorter forms are refused; on failure the
    // output stays untouched.
    if (text == nullptr || inet_pton(AF_INET, text, &address) != 1)
        return false;
    hostOrderAddress = ntohl(address.s_addr);
    return true;
}

} // namespace kl::platform
