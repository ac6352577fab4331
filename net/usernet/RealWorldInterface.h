#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// What the guest-side stack of user-mode networking needs from the host: host sockets, a
// millisecond clock, frames to the guest and the traffic dump. Everything here runs on the
// network thread. Addresses are 4 bytes in network byte order, ports host-order numbers.
namespace UserNetProxy {

// Implemented by whoever owns a host socket; the world calls it back from its poll. A callback may
// destroy the socket (and the receiver); the world copes with that.
class socket_callback_receiver {
public:
    virtual ~socket_callback_receiver() = default;
    // The connect of a host TCP socket finished, with any result (see host_tcp_socket::state).
    virtual void onConnected() = 0;
    // Data, end of stream or an error to read; `urgent` when out-of-band data is waiting.
    virtual void onReadable(bool urgent) = 0;
    virtual void onWritable() = 0;
    // The deadline from nextDeadline has been reached.
    virtual void onTimer() = 0;
    virtual bool wantsRead() = 0;
    virtual bool wantsWrite() = 0;
    // False when no timer is pending; else the deadline in world milliseconds.
    virtual bool nextDeadline(uint64_t& deadline) = 0;
};

class host_tcp_socket {
public:
    enum State : int32_t {
        kConnecting = 0,
        kConnected = 1,
        kRefused = 2,
        kUnreachable = 3, // network or host
        kTimedOut = 4,
        kFailed = 5, // any other error, also after the connection was up
    };
    // Status of receive and send.
    static constexpr int kStatusMore = 1;   // data moved, or nothing available yet
    static constexpr int kStatusEnd = 0;    // the peer closed its sending direction
    static constexpr int kStatusError = -1; // the state is now kFailed
    // Send flag: the bytes go out of band (urgent).
    static constexpr int kSendUrgent = 1;

    // Leaves the world's list and closes the host socket.
    virtual ~host_tcp_socket() = default;
    virtual int32_t state() = 0;
    // With `urgent` given, one byte of room is kept for an out-of-band byte read behind the data; it
    // is set when one came (and counted in the result).
    virtual size_t receive(uint8_t* buffer, size_t capacity, bool* urgent, int& status) = 0;
    // Bytes accepted; a send that would block answers 0 with kStatusMore and waits for writability.
    virtual size_t send(const uint8_t* bytes, size_t length, int flags, int& status) = 0;
    // 0 on success; on failure the state becomes kFailed.
    virtual int shutdownSend() = 0;
    // Gives the host descriptor back once the connection has nothing more to move; the socket stays
    // with its receiver, whose timers go on running.
    virtual void releaseDescriptor() {}
};

class host_udp_socket {
public:
    // Leaves the world's list and closes the host socket.
    virtual ~host_udp_socket() = default;
    // Errors are not reported; a socket that could not be made sends nothing.
    virtual void sendTo(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) = 0;
    // The datagram's length, 0 when nothing (or nothing from IPv4) was received.
    virtual size_t receiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, size_t capacity) = 0;
};

class real_world_interface {
public:
    // A connecting host TCP socket to address:port, with `bufferSize` as send and receive buffer.
    // Always an object; problems show in its state. The caller owns it.
    virtual std::unique_ptr<host_tcp_socket> openTcpSocket(uint32_t address, uint16_t port,
                                                           socket_callback_receiver* receiver,
                                                           uint32_t bufferSize) = 0;
    // A host UDP socket bound to any address and a port the host picks. Always an object; when the
    // socket could not be made it sends and receives nothing. The caller owns it.
    virtual std::unique_ptr<host_udp_socket> openUdpSocket(socket_callback_receiver* receiver) = 0;
    // World clock in milliseconds.
    virtual uint64_t now() = 0;
    // False when the frame was lost (no room towards the simulation thread).
    virtual bool sendToGuest(const uint8_t* frame, size_t length) = 0;
    // Prints the bytes when `channel` is one of the dump channels asked for.
    virtual void dump(const uint8_t* bytes, size_t length, const char* channel) = 0;
    virtual ~real_world_interface() = default;
};

} // namespace UserNetProxy
