#pragma once

#include "runtime/platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Non-blocking IPv4 sockets by address number, for code that carries another party's traffic.
// Addresses are in network byte order unless said; ports are host-order numbers. Calls that can
// fail answer 0 or an errno value.
namespace kl::platform {

// A non-blocking, close-on-exec stream or datagram socket; invalid, errno set, on failure.
Socket openStreamSocket();
Socket openDatagramSocket();
// A stream socket for listening: SO_REUSEADDR, so a port that still holds closing connections of an
// earlier listener can be bound again (a live listener still keeps it busy).
Socket openListenerSocket();

// Both the send and the receive buffer size.
void setBufferSizes(const Socket& socket, int size);
// Starts a connect: 0 when it is up at once, EINPROGRESS while it goes on, else the error.
int startConnect(const Socket& socket, uint32_t address, uint16_t port);
// The pending error of a socket (SO_ERROR), 0 for none.
int pendingError(const Socket& socket);
// Any address (0) or one address, host byte order here. 0 or the error.
int bindIPv4(const Socket& socket, uint32_t hostOrderAddress, uint16_t port);
int listenOn(const Socket& socket, int backlog);
// The next pending connection with its peer; invalid when none.
Socket acceptIPv4(const Socket& listener, uint32_t& address, uint16_t& port);
// The port a socket is bound to, 0 for none.
uint16_t boundPort(const Socket& socket);

// Data with flags (out of band: `outOfBand`); never raises SIGPIPE. The count, or -1 with errno.
ssize_t sendWith(const Socket& socket, const void* data, size_t size, bool outOfBand);
ssize_t receiveWith(const Socket& socket, void* data, size_t size, bool outOfBand);
// 0 or the error.
int shutdownSending(const Socket& socket);
// Closes a connected socket so that its peer sees a reset rather than an orderly end.
void closeWithReset(Socket& socket);

ssize_t sendToIPv4(const Socket& socket, uint32_t address, uint16_t port, const void* data, size_t size);
// The length, or -1 with errno; `ipv4` false when the sender was no IPv4 address.
ssize_t receiveFromIPv4(const Socket& socket, uint32_t& address, uint16_t& port, bool& ipv4, void* data,
                        size_t size);

// Dotted text of a host-order address; false when the address cannot be written.
bool dottedIPv4(uint32_t hostOrderAddress, char* text, size_t size);
// A dotted IPv4 address (exactly four decimal numbers 0-255), host byte order.
bool parseDottedIPv4(const char* text, uint32_t& hostOrderAddress);

} // namespace kl::platform
