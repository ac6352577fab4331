#include "net/Sock.h"

#include <cerrno>
#include <iostream>

Sock::Sock(kl::platform::Socket connected) : connected_(connected.valid()), socket_(std::move(connected))
{
}

void Sock::setNoDelay()
{
    if (!kl::platform::setNoDelay(socket_))
        std::cerr << "Failed to turn off NAGLE: Error=" << errno << std::endl;
}

void Sock::send(const void* data, size_t size)
{
    if (socket_.valid())
        socket_.sendAll(data, size, -1);
}

long Sock::receive(void* data, size_t size)
{
    for (;;) {
        if (closing_.load(std::memory_order_acquire) || !socket_.valid())
            return -1;
        if (!kl::platform::waitReadable(socket_.fd(), kWaitMs))
            continue;
        const ssize_t got = socket_.receive(data, size);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}

void Sock::close()
{
    socket_.close();
    connected_ = false;
}

bool ClientSock::open()
{
    connected_ = false;
    closing_.store(false, std::memory_order_release);
    std::string address;
    int error = 0;
    if (!kl::platform::resolveIPv4(host_, address, error)) {
        std::cerr << "Failed to get address for " << host_ << ". Error=" << error << std::endl;
        return false;
    }
    // No time-out of its own: the connect waits as long as the host's TCP does.
    socket_ = kl::platform::connectTcp(address, port_, -1);
    if (!socket_.valid()) {
        std::cerr << "Failed to connect to port " << port_ << ". Error=" << errno << std::endl;
        return false;
    }
    connected_ = true;
    return true;
}
