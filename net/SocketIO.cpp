#include "net/SocketIO.h"

#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/IPv4Sockets.h"
#include "runtime/platform/StandardOutput.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kListenBacklog = 2;
// Waits of one pass: for a client, with a client, and before a range is tried again.
constexpr int64_t kAcceptWaitMicroseconds = 1000000;
constexpr int64_t kClientWaitMicroseconds = 500;
constexpr int64_t kRetryWaitMicroseconds = 1000000;
// Out of descriptors without the reserve: how long the listener rests before the reserve is tried again.
constexpr int64_t kRestWaitMicroseconds = 250000;

const char* const kListening = "%s: Listening for serial connection on port %d\n";

} // namespace

SocketIO::EventHandler::~EventHandler() = default;

void SocketIO::EventHandler::connected(const kl::platform::Socket&)
{
}

void SocketIO::EventHandler::disconnected()
{
}

uint32_t SocketIO::EventHandler::filterReceived(uint8_t*, uint32_t count)
{
    return count;
}

uint32_t SocketIO::EventHandler::filterTransmit(uint8_t*, uint32_t count)
{
    return count;
}

SocketIO::SocketIO(const std::string& name, uint32_t ringSize)
    : name_(name), rxStorage_(ringSize), txStorage_(ringSize), rxRing_(rxStorage_.data(), ringSize),
      txRing_(txStorage_.data(), ringSize)
{
}

SocketIO::~SocketIO() = default;

void SocketIO::setHandler(EventHandler* handler)
{
    handler_.store(handler != nullptr ? handler : &builtIn_, std::memory_order_release);
}

void SocketIO::stop()
{
    stop_.store(true, std::memory_order_release);
    poll_.wake();
}

void SocketIO::threadMain()
{
    while (!stopping()) {
        if (client_.valid()) {
            serviceClient();
        } else if (listener_.valid()) {
            acceptStep();
        } else {
            openListenerRange();
            if (!listener_.valid() && !stopping()) {
                poll_.clear();
                poll_.wait(kRetryWaitMicroseconds);
            }
        }
    }
    close();
}

int SocketIO::openListener(uint16_t port)
{
    listener_ = kl::platform::listenLoopback(port, kListenBacklog);
    if (!listener_.valid())
        return 1;
    // Taken while descriptors are free, for the moment they run out.
    kl::platform::descriptorReserve::renew();
    port_.store(listener_.localPort(), std::memory_order_release);
    if (!quiet_) {
        std::lock_guard<std::mutex> guard(kl::platform::standardOutputLock());
        std::printf(kListening, name_.c_str(), static_cast<int>(getPort()));
        std::fflush(stdout);
    }
    return 0;
}

void SocketIO::openListenerRange()
{
    for (uint32_t p = startPort_; p < startPort_ + kPortRange && !stopping(); ++p) {
        if (openListener(static_cast<uint16_t>(p)) == 0)
            return;
    }
}

void SocketIO::acceptStep(bool replacing)
{
    kl::platform::Socket newcomer = acceptPending(replacing);
    // The replaced client goes only now: a number freed before the accept could go to another server's,
    // which would leave the newcomer on the reserve with no close to give it back.
    if (replacing)
        closeClient();
    if (!newcomer.valid())
        return;
    client_ = std::move(newcomer);
    connected_.store(true, std::memory_order_release);
    handler()->connected(client_);
}

kl::platform::Socket SocketIO::acceptPending(bool replacing)
{
    namespace reserve = kl::platform::descriptorReserve;
    if (!listener_.valid())
        return {};
    poll_.clear();
    if (listenerResting_ && !reserve::renew()) {
        if (replacing)
            return placeAfterClosing();
        poll_.wait(stopping() ? 0 : kRestWaitMicroseconds);
        return {};
    }
    listenerResting_ = false;
    const size_t index = poll_.add(listener_.fd(), kl::platform::PollSet::kReadable);
    if (poll_.wait(stopping() ? 0 : kAcceptWaitMicroseconds) <= 0 ||
        (poll_.ready(index) & kl::platform::PollSet::kReadable) == 0)
        return {};
    kl::platform::Socket newcomer = kl::platform::acceptConnection(listener_);
    if (newcomer.valid() || !kl::platform::isOutOfDescriptors(errno))
        return newcomer;
    // The pending client would keep the listener ready without end. Kept on the reserve, it is owed a
    // close: the replaced client's, which comes after it, or one that another server makes for it.
    newcomer = reserve::acceptOnReserve(listener_);
    if (newcomer.valid()) {
        if (!replacing && !reserve::makeRoom())
            kl::platform::closeWithReset(newcomer);
        return newcomer;
    }
    if (!kl::platform::isOutOfDescriptors(errno))
        return {};
    if (replacing)
        return placeAfterClosing();
    listenerResting_ = true;
    return {};
}

kl::platform::Socket SocketIO::placeAfterClosing()
{
    // Another server holds the reserve for the moment: the replaced client's close gives it back, and
    // the newcomer is then placed as when there was no client.
    closeClient();
    return acceptPending(false);
}

void SocketIO::serviceClient()
{
    using kl::platform::PollSet;
    const uint32_t room = rxRing_.freeCount();
    const uint32_t queued = txRing_.usedCount();
    poll_.clear();
    const size_t client =
        poll_.add(client_.fd(), (room > 0 ? PollSet::kReadable : 0u) | (queued > 0 ? PollSet::kWritable : 0u));
    const size_t listener = listener_.valid() ? poll_.add(listener_.fd(), PollSet::kReadable) : client;
    if (poll_.wait(kClientWaitMicroseconds) <= 0)
        return;
    const unsigned clientReady = poll_.ready(client);
    const bool pending = listener_.valid() && (poll_.ready(listener) & PollSet::kReadable) != 0;
    bool accepted = false;
    if ((clientReady & PollSet::kFailed) != 0) {
        closeClient();
        acceptStep();
        accepted = true;
    }
    if (client_.valid() && !accepted && (clientReady & PollSet::kReadable) != 0 && room > 0) {
        const ssize_t received = client_.receive(pass_, std::min(room, kPassBytes));
        if (received > 0) {
            const uint32_t kept = handler()->filterReceived(pass_, static_cast<uint32_t>(received));
            rxRing_.write(pass_, std::min(kept, static_cast<uint32_t>(received)));
        } else if (received == 0) {
            closeClient();
            acceptStep();
            accepted = true;
        }
    }
    if (client_.valid() && !accepted && (clientReady & PollSet::kWritable) != 0) {
        const uint32_t count = txRing_.peek(pass_, kPassBytes);
        const uint32_t wanted = std::min(handler()->filterTransmit(pass_, count), count);
        const ssize_t sent = wanted > 0 ? client_.send(pass_, wanted) : 0;
        if (sent > 0)
            txRing_.consume(std::min(static_cast<uint32_t>(sent), count));
    }
    // A further connection replaces the current client.
    if (pending && !accepted) {
        acceptStep(true);
    } else if (!accepted && room == 0 && (clientReady & PollSet::kReadable) != 0) {
        // A hung-up client stays ready while the terminal has no room to read its end: wait the pass.
        poll_.clear();
        poll_.wait(kClientWaitMicroseconds);
    }
}

void SocketIO::closeClient()
{
    if (!client_.valid())
        return;
    handler()->disconnected();
    client_.close();
    connected_.store(false, std::memory_order_release);
}

void SocketIO::close()
{
    closeClient();
    if (listener_.valid()) {
        listener_.shutdownBoth();
        acceptStep();
        listener_.close();
    }
    closeClient();
}
