#pragma once

#include "runtime/platform/Socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

class SocketNotOpenError : public std::runtime_error {
public:
    SocketNotOpenError() : std::runtime_error("packet pipe started without a socket") {}
};

// A TCP connection of the packet pipe: whole messages out from one thread while another thread waits
// for bytes in. A close request makes the waiting side give up within about a second.
class Sock {
public:
    static constexpr int kWaitMs = 1000;

    Sock(const std::string& host, uint16_t port) : host_(host), port_(port) {}
    // An already connected socket.
    explicit Sock(kl::platform::Socket connected);
    virtual ~Sock() = default;
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    // Prints "Failed to turn off NAGLE: Error=" on standard error when refused.
    void setNoDelay();
    // All bytes, waiting for room; a failure is not reported.
    void send(const void* data, size_t size);
    // Waits for bytes and reads at most `size`: the count, 0 when the peer closed, -1 on an error or
    // once a close was requested.
    long receive(void* data, size_t size);
    void requestClose() { closing_.store(true, std::memory_order_release); }
    // Ends both directions; safe while another thread sends or receives.
    void shutdown() { socket_.shutdownBoth(); }
    // Only once no thread waits in receive.
    void close();

    bool connected() const { return connected_; }
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

protected:
    std::string host_;
    uint16_t port_ = 0;
    bool connected_ = false;
    std::atomic<bool> closing_{false};
    kl::platform::Socket socket_;
};

class ClientSock : public Sock {
public:
    using Sock::Sock;
    // Nothing to set up on this host.
    bool startup() { return true; }
    // Resolves the host and connects; on failure prints why on standard error and answers false.
    bool open();
};
