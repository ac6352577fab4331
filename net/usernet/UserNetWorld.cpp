/*
 * Runs the host side of user-mode networking as one event loop over sockets, forward listeners and
 * receiver deadlines. Each poll asks the receivers what they want, waits once, sets the clock and
 * then calls receivers back until no step has work left. The world's linked lists hold sockets by
 * raw pointer without owning them, so a socket unlinks itself when destroyed. Running out of
 * descriptors pauses the listeners when no spare one can be used, and a freed descriptor resumes
 * them.
 */
#include "net/usernet/UserNetWorld.h"

#include "runtime/platform/IPv4Sockets.h"
#include "runtime/platform/StandardOutput.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

using kl::platform::PollSet;
using UserNetProxy::host_tcp_socket;
using UserNetProxy::socket_callback_receiver;

namespace {

// Events recorded for a socket in one cycle.
constexpr unsigned kConnectEvent = 1;
constexpr unsigned kReadEvent = 2;
constexpr unsigned kCloseEvent = 4;
constexpr unsigned kUrgentEvent = 8;
constexpr unsigned kWriteEvent = 16;
constexpr unsigned kFailEvent = 32;

// A failed socket is also marked readable, so that a receiver that wants to read is called and its
// read meets the host's error. Without that the failure would end the wait but reach no such
// receiver.
unsigned recordedEvents(unsigned ready)
{
    unsigned events = 0;
    if ((ready & PollSet::kReadable) != 0)
        events |= kReadEvent;
    if ((ready & PollSet::kHangUp) != 0)
        events |= kCloseEvent;
    if ((ready & PollSet::kUrgent) != 0)
        events |= kUrgentEvent;
    if ((ready & PollSet::kWritable) != 0)
        events |= kWriteEvent;
    if ((ready & PollSet::kFailed) != 0)
        events |= kFailEvent | kReadEvent;
    return events;
}

bool wouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Names are kept exactly as written, blanks and empty ones included: "a,,b" gives "a", "" and "b".
// An empty list would give one empty name, so the constructor doesn't call this for it.
std::vector<std::string> splitChannels(const std::string& list)
{
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        names.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

} // namespace

korrow_tcp_socket::korrow_tcp_socket(UserNetWorld* world, socket_callback_receiver* receiver)
    : world_(world), receiver_(receiver)
{
}

korrow_tcp_socket::~korrow_tcp_socket()
{
    if (linked_ && world_ != nullptr)
        world_->unlink(this);
}

size_t korrow_tcp_socket::receive(uint8_t* buffer, size_t capacity, bool* urgent, int& status)
{
    status = kStatusMore;
    // With urgent data asked for, the buffer must hold one normal and one urgent byte; a smaller
    // one reads nothing, and *urgent stays as the caller set it.
    if (urgent != nullptr && capacity < 2)
        return 0;
    // Linux drops a waiting urgent byte once a normal read passes its mark, so it is taken first;
    // it still goes behind the data read now, where it stands in the stream.
    uint8_t urgentByte = 0;
    bool haveUrgent = false;
    if (urgent != nullptr) {
        *urgent = false;
        const ssize_t extra = kl::platform::receiveWith(socket_, &urgentByte, 1, true);
        if (extra == 1) {
            haveUrgent = true;
        } else if (extra < 0 && !wouldBlock(errno) && errno != EINVAL) {
            // EINVAL: no urgent byte waits (any more).
            status = kStatusError;
            state_ = kFailed;
            return 0;
        }
    }
    size_t count = 0;
    // One place stays free for the urgent byte: with a capacity of 1000 at most 999 normal bytes
    // are read. If 300 arrive and an urgent byte was taken, it lands at index 300 and 301 is
    // returned.
    const size_t room = urgent != nullptr ? capacity - 1 : capacity;
    const ssize_t got = kl::platform::receiveWith(socket_, buffer, room, false);
    if (got < 0) {
        if (!wouldBlock(errno)) {
            status = kStatusError;
            state_ = kFailed;
        }
    } else if (got == 0) {
        status = kStatusEnd;
    } else {
        count = static_cast<size_t>(got);
    }
    if (haveUrgent) {
        buffer[count++] = urgentByte;
        *urgent = true;
    }
    return count;
}

size_t korrow_tcp_socket::send(const uint8_t* bytes, size_t length, int flags, int& status)
{
    const bool outOfBand = (flags & 0xFF & kSendUrgent) != 0;
    const ssize_t sent = kl::platform::sendWith(socket_, bytes, length, outOfBand);
    if (sent < 0) {
        if (wouldBlock(errno)) {
            status = kStatusMore;
            writeBlocked_ = true;
        } else {
            status = kStatusError;
            state_ = kFailed;
        }
        return 0;
    }
    status = kStatusMore;
    return static_cast<size_t>(sent);
}

// Frees the descriptor early while the object lives on. The socket stays in the list, so its
// receiver still gets its timers.
void korrow_tcp_socket::releaseDescriptor()
{
    if (!socket_.valid())
        return;
    socket_.close();
    if (world_ != nullptr)
        world_->descriptorFreed();
}

int korrow_tcp_socket::shutdownSend()
{
    const int result = kl::platform::shutdownSending(socket_);
    if (result != 0)
        state_ = kFailed;
    return result;
}

korrow_udp_socket::korrow_udp_socket(UserNetWorld* world, socket_callback_receiver* receiver)
    : world_(world), receiver_(receiver)
{
}

korrow_udp_socket::~korrow_udp_socket()
{
    if (linked_ && world_ != nullptr)
        world_->unlink(this);
}

void korrow_udp_socket::sendTo(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length)
{
    if (socket_.valid())
        kl::platform::sendToIPv4(socket_, address, port, bytes, length);
}

size_t korrow_udp_socket::receiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, size_t capacity)
{
    if (!socket_.valid())
        return 0;
    bool ipv4 = false;
    const ssize_t got = kl::platform::receiveFromIPv4(socket_, address, port, ipv4, buffer, capacity);
    // Errors, empty datagrams and senders that aren't IPv4 all give 0, so address and port mean
    // nothing to the caller then.
    if (got <= 0 || !ipv4)
        return 0;
    return static_cast<size_t>(got);
}

UserNetWorld::UserNetWorld(Owner& owner, std::string dumpList) : owner_(owner), startTime_(wallClock())
{
    if (!dumpList.empty())
        dumpChannels_ = splitChannels(dumpList);
    setHostCalls({});
}

UserNetWorld::~UserNetWorld()
{
    // Sockets belong to their receivers, which are gone before the world; any left are cut loose.
    while (tcpHead_ != nullptr) {
        korrow_tcp_socket* socket = tcpHead_;
        // Unlinking also moves the head on, which ends the loop. Afterwards the socket's own
        // destructor finds linked_ false and world_ null and leaves this world alone.
        unlink(socket);
        socket->world_ = nullptr;
        socket->socket_.close();
    }
    while (udpHead_ != nullptr) {
        korrow_udp_socket* socket = udpHead_;
        unlink(socket);
        socket->world_ = nullptr;
        socket->socket_.close();
    }
    listeners_.clear();
}

void UserNetWorld::setHostCalls(HostCalls calls)
{
    // Calls left empty get the platform's own, so a test can replace just one, and calls_ never
    // holds an empty function, which would throw when called.
    calls_ = std::move(calls);
    if (!calls_.connect)
        calls_.connect = kl::platform::startConnect;
    if (!calls_.bind)
        calls_.bind = kl::platform::bindIPv4;
}

uint64_t UserNetWorld::wallClock() const
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int32_t UserNetWorld::connectState(int error)
{
    switch (error) {
    case 0: return host_tcp_socket::kConnected;
    case EINPROGRESS: return host_tcp_socket::kConnecting;
    case ENETUNREACH:
    case EHOSTUNREACH: return host_tcp_socket::kUnreachable;
    case ECONNREFUSED: return host_tcp_socket::kRefused;
    case ETIMEDOUT: return host_tcp_socket::kTimedOut;
    default: return host_tcp_socket::kFailed;
    }
}

template <class Socket> void UserNetWorld::linkFirst(Socket*& head, Socket* socket)
{
    socket->previous_ = nullptr;
    socket->next_ = head;
    if (head != nullptr)
        head->previous_ = socket;
    head = socket;
    socket->linked_ = true;
}

template <class Socket> void UserNetWorld::unlinkFrom(Socket*& head, Socket* socket)
{
    // Only a linked socket may come here. An unlinked one has no neighbours, so the head would be
    // set to null and the whole list lost; the destructors' test of linked_ prevents that.
    if (socket->previous_ != nullptr)
        socket->previous_->next_ = socket->next_;
    else
        head = socket->next_;
    if (socket->next_ != nullptr)
        socket->next_->previous_ = socket->previous_;
    socket->previous_ = socket->next_ = nullptr;
    socket->linked_ = false;
}

void UserNetWorld::link(korrow_tcp_socket* socket)
{
    linkFirst(tcpHead_, socket);
}

void UserNetWorld::unlink(korrow_tcp_socket* socket)
{
    unlinkFrom(tcpHead_, socket);
    descriptorFreed();
}

void UserNetWorld::link(korrow_udp_socket* socket)
{
    linkFirst(udpHead_, socket);
}

void UserNetWorld::unlink(korrow_udp_socket* socket)
{
    unlinkFrom(udpHead_, socket);
    descriptorFreed();
}

// Answers a socket in any case; the caller sees a failure in its state. One without a descriptor
// is never linked, while one whose connect failed at once is linked but gets no onConnected call,
// as it isn't in the connecting state.
std::unique_ptr<host_tcp_socket> UserNetWorld::openTcpSocket(uint32_t address, uint16_t port,
                                                             socket_callback_receiver* receiver, uint32_t bufferSize)
{
    auto socket = std::make_unique<korrow_tcp_socket>(this, receiver);
    socket->socket_ = kl::platform::openStreamSocket();
    if (!socket->socket_.valid()) {
        if (kl::platform::isOutOfDescriptors(errno))
            outOfDescriptors();
        socket->state_ = host_tcp_socket::kFailed;
        return socket;
    }
    // The sizes must be set before the connect, because TCP settles its window scale in the
    // handshake.
    kl::platform::setBufferSizes(socket->socket_, static_cast<int>(bufferSize));
    socket->state_ = connectState(calls_.connect(socket->socket_, address, port));
    link(socket.get());
    return socket;
}

std::unique_ptr<UserNetProxy::host_udp_socket> UserNetWorld::openUdpSocket(socket_callback_receiver* receiver)
{
    auto socket = std::make_unique<korrow_udp_socket>(this, receiver);
    socket->socket_ = kl::platform::openDatagramSocket();
    if (!socket->socket_.valid()) {
        if (kl::platform::isOutOfDescriptors(errno))
            outOfDescriptors();
        return socket;
    }
    // Address 0 and port 0 let the host pick a free port on any address. When this fails the
    // caller gets a closed socket, which sends and receives nothing.
    if (kl::platform::bindIPv4(socket->socket_, 0, 0) != 0) {
        socket->socket_.close();
        return socket;
    }
    link(socket.get());
    return socket;
}

bool UserNetWorld::sendToGuest(const uint8_t* frame, size_t length)
{
    return owner_.deliverToGuest(frame, length);
}

void UserNetWorld::dump(const uint8_t* bytes, size_t length, const char* channel)
{
    bool wanted = false;
    for (const std::string& name : dumpChannels_)
        wanted = wanted || name == channel;
    if (!wanted)
        return;
    // The network thread prints; a whole packet keeps together among other threads' lines.
    std::lock_guard<std::mutex> lock(kl::platform::standardOutputLock());
    std::fprintf(dumpOutput_, "#%llu %s:\n", static_cast<unsigned long long>(clock_), channel);
    // Rows hold 16 bytes: 20 bytes print as row 000000 and row 000010, the second with 4 bytes and
    // 12 blank cells of three characters, so that the text column lines up.
    for (size_t offset = 0; offset < length; offset += 16) {
        const size_t count = length - offset < 16 ? length - offset : 16;
        std::fprintf(dumpOutput_, "%06x  ", static_cast<unsigned>(offset));
        for (size_t i = 0; i < count; ++i)
            std::fprintf(dumpOutput_, " %02x", bytes[offset + i]);
        for (size_t i = count; i < 16; ++i)
            std::fputs("   ", dumpOutput_);
        std::fputs(" | ", dumpOutput_);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t c = bytes[offset + i];
            std::fputc(c >= 0x20 && c < 0x7F ? c : '.', dumpOutput_);
        }
        std::fputs(" |\n", dumpOutput_);
    }
    std::fflush(dumpOutput_);
}

void UserNetWorld::noteDeadline(socket_callback_receiver* receiver)
{
    // Only deadlines still ahead count, which also keeps the unsigned subtraction from wrapping.
    // At clock 1000 a deadline of 1250 lowers a timeout of 400 to 250.
    uint64_t deadline = 0;
    if (receiver->nextDeadline(deadline) && deadline > clock_ && deadline - clock_ < nextTimeout_)
        nextTimeout_ = deadline - clock_;
}

bool UserNetWorld::poll(PollSet& wake)
{
    nextTimeout_ = UINT64_MAX;
    waitAtOnce_ = false;
    wake.clear();
    for (korrow_tcp_socket* socket = tcpHead_; socket != nullptr; socket = socket->next_) {
        socket->eventsFetched_ = false;
        socket->events_ = 0;
        socket->pollIndex_ = -1;
        socket_callback_receiver* receiver = socket->receiver_;
        if (receiver == nullptr)
            continue;
        unsigned interest = 0;
        const bool connecting = socket->state_ == host_tcp_socket::kConnecting;
        if (receiver->wantsRead())
            interest |= PollSet::kReadable | PollSet::kUrgent;
        if (connecting)
            interest |= PollSet::kWritable;
        // A socket that isn't blocked can be written right away, so the wait is cut to zero. One
        // whose last send found the host's buffer full waits for room instead; otherwise the loop
        // would spin until room came.
        if (receiver->wantsWrite()) {
            if (socket->writeBlocked_)
                interest |= PollSet::kWritable;
            else
                waitAtOnce_ = true;
        }
        // A socket whose receiver wants nothing stays out of the set, so nothing that happens on
        // it can end the wait.
        if (interest != 0 || connecting)
            socket->pollIndex_ = static_cast<long>(wake.add(socket->socket_.fd(), interest));
        noteDeadline(receiver);
    }
    for (korrow_udp_socket* socket = udpHead_; socket != nullptr; socket = socket->next_) {
        socket->events_ = 0;
        socket->pollIndex_ = -1;
        socket_callback_receiver* receiver = socket->receiver_;
        if (receiver == nullptr)
            continue;
        unsigned interest = 0;
        if (receiver->wantsRead())
            interest |= PollSet::kReadable;
        // UDP has no blocked flag: a receiver that wants to write waits for the host to report
        // room.
        if (receiver->wantsWrite())
            interest |= PollSet::kWritable;
        if (interest != 0)
            socket->pollIndex_ = static_cast<long>(wake.add(socket->socket_.fd(), interest));
        noteDeadline(receiver);
    }
    // The process's reserve may also come back through another part of the process: while the
    // listeners are held it is tried again at least every kHeldRetryMs.
    if (listenersHeld_ && kl::platform::descriptorReserve::renew())
        listenersHeld_ = false;
    if (listenersHeld_ && nextTimeout_ > kHeldRetryMs)
        nextTimeout_ = kHeldRetryMs;
    // Held listeners are left out because a client that can't be accepted keeps them readable and
    // would end every wait at once.
    for (Listener& listener : listeners_)
        listener.pollIndex = listenersHeld_ ? -1 : static_cast<long>(wake.add(listener.socket.fd(), PollSet::kReadable));

    // From 2147483648 ms up, which includes UINT64_MAX for no deadline, the wait is capped at
    // 2147483647 ms, about 24.8 days. Times 1000 this still fits in 64 bits.
    int64_t timeoutMs = nextTimeout_ >= (uint64_t(1) << 31) ? kLongestWaitMs : static_cast<int64_t>(nextTimeout_);
    if (waitAtOnce_)
        timeoutMs = 0;
    const int ready = wake.wait(timeoutMs * 1000);
    // When the wait ran its full time, the clock moves by exactly that time instead of being
    // measured: from 1000 with a timeout of 250 it reaches 1250, so the deadline that set the
    // timeout is due now. A wait ending slightly early could otherwise cost another cycle.
    if (ready == 0 && !wake.woken() && !waitAtOnce_)
        clock_ += nextTimeout_ >= (uint64_t(1) << 31) ? static_cast<uint64_t>(kLongestWaitMs) : nextTimeout_;
    else
        clock_ = wallClock() - startTime_;

    pollSet_ = &wake;
    // After a callback the walk starts again at the head, since the callback may have destroyed
    // this socket or its neighbours; next_ is followed only when nothing was called.
    for (korrow_tcp_socket* socket = tcpHead_; socket != nullptr;)
        socket = tcpStep(socket) ? tcpHead_ : socket->next_;
    for (korrow_udp_socket* socket = udpHead_; socket != nullptr;)
        socket = udpStep(socket) ? udpHead_ : socket->next_;
    for (size_t i = 0; i < listeners_.size(); ++i)
        acceptOne(listeners_[i]);
    pollSet_ = nullptr;
    return true;
}

void UserNetWorld::fetchEvents(korrow_tcp_socket* socket)
{
    // tcpStep can run many times per socket and cycle. Reading the set again would bring back bits
    // already handled, and the walk in poll would never end.
    if (socket->eventsFetched_)
        return;
    socket->eventsFetched_ = true;
    if (socket->pollIndex_ >= 0)
        socket->events_ = recordedEvents(pollSet_->ready(static_cast<size_t>(socket->pollIndex_)));
    if (socket->state_ == host_tcp_socket::kConnecting && (socket->events_ & (kWriteEvent | kFailEvent | kCloseEvent)))
        socket->events_ |= kConnectEvent;
}

// Makes at most one callback, in the order connect, urgent data, data, writing, timer, and answers
// whether it made one. After a callback the socket may be gone, so bits are cleared before it and
// nothing of the socket is touched after it.
bool UserNetWorld::tcpStep(korrow_tcp_socket* socket)
{
    socket_callback_receiver* receiver = socket->receiver_;
    if (receiver == nullptr)
        return false;
    const bool wantsRead = receiver->wantsRead();
    const bool wantsWrite = receiver->wantsWrite();
    uint64_t deadline = 0;
    const bool hasDeadline = receiver->nextDeadline(deadline);
    fetchEvents(socket);
    if (socket->state_ == host_tcp_socket::kConnecting && (socket->events_ & kConnectEvent) != 0) {
        const int error = kl::platform::pendingError(socket->socket_);
        socket->state_ = connectState(error);
        // A failed connect reports nothing else this cycle.
        socket->events_ = socket->state_ == host_tcp_socket::kConnected ? socket->events_ & ~kConnectEvent : 0;
        receiver->onConnected();
        return true;
    }
    if (wantsRead) {
        if ((socket->events_ & kUrgentEvent) != 0) {
            socket->events_ &= ~kUrgentEvent;
            receiver->onReadable(true);
            return true;
        }
        // End and failure go the same way as data: the receiver reads and learns from the status
        // which it was. The bits are cleared together, so there is one such call per cycle.
        if ((socket->events_ & (kReadEvent | kCloseEvent)) != 0) {
            socket->events_ &= ~(kReadEvent | kCloseEvent | kFailEvent);
            receiver->onReadable(false);
            return true;
        }
    }
    if (socket->writeBlocked_ && (socket->events_ & kWriteEvent) != 0)
        socket->writeBlocked_ = false;
    // kWriteEvent isn't needed here: a socket that isn't blocked is called again and again until
    // its receiver has nothing to send or send sets writeBlocked_.
    if (wantsWrite && !socket->writeBlocked_) {
        socket->events_ &= ~kWriteEvent;
        receiver->onWritable();
        return true;
    }
    // onTimer must move or drop the deadline: clock_ stands still during the walk, so a deadline
    // that stays due would be called without end.
    if (hasDeadline && clock_ >= deadline) {
        receiver->onTimer();
        return true;
    }
    return false;
}

bool UserNetWorld::udpStep(korrow_udp_socket* socket)
{
    socket_callback_receiver* receiver = socket->receiver_;
    if (receiver == nullptr)
        return false;
    const bool wantsRead = receiver->wantsRead();
    const bool wantsWrite = receiver->wantsWrite();
    uint64_t deadline = 0;
    const bool hasDeadline = receiver->nextDeadline(deadline);
    // Clearing pollIndex_ does for UDP what eventsFetched_ does for TCP: the set is read once per
    // cycle.
    if (socket->pollIndex_ >= 0) {
        socket->events_ |= recordedEvents(pollSet_->ready(static_cast<size_t>(socket->pollIndex_)));
        socket->pollIndex_ = -1;
    }
    if ((socket->events_ & kReadEvent) != 0 && wantsRead) {
        socket->events_ &= ~(kReadEvent | kFailEvent);
        receiver->onReadable(false);
        return true;
    }
    // The call uses up the bit, so there is one write callback per cycle, unlike TCP.
    if ((socket->events_ & kWriteEvent) != 0 && wantsWrite) {
        socket->events_ &= ~kWriteEvent;
        receiver->onWritable();
        return true;
    }
    if (hasDeadline && clock_ >= deadline) {
        receiver->onTimer();
        return true;
    }
    return false;
}

uint16_t UserNetWorld::openListeners(uint32_t hostAddress, uint16_t hostPort, uint32_t guestAddress, uint16_t guestPort,
                                     bool unspecifiedHost)
{
    kl::platform::Socket socket = kl::platform::openListenerSocket();
    if (!socket.valid()) {
        owner_.warning("Unable to create tcp listener socket");
        return 0;
    }
    char text[23];
    std::string address;
    if (kl::platform::dottedIPv4(hostAddress, text, sizeof text)) {
        address = text;
    } else {
        owner_.warning("couldn't convert ip address to string!");
        address = "BAD ADDRESS";
    }
    const bool any = address == "0.0.0.0";
    const uint32_t bindAddress = unspecifiedHost ? INADDR_LOOPBACK : hostAddress;
    uint32_t port = hostPort;
    bool bound = false;
    // A taken port moves the forward to the next one: 8080 in use gives 8081, and the last try is
    // 8179. Each failed try is warned about, and the return value tells which port it became.
    for (int attempt = 0; attempt < kBindTries && !bound; ++attempt) {
        // port is wider than 16 bits so that counting past 65535 can't wrap to 0, which the host
        // would take as any free port. From 65530 six ports are tried, and the other 94 tries only
        // warn.
        if (port <= 0xFFFF && calls_.bind(socket, bindAddress, static_cast<uint16_t>(port)) == 0) {
            bound = true;
            break;
        }
        owner_.warning(any ? "Unable to bind to port '" + std::to_string(port) + "'"
                           : "Unable to bind to '" + address + ":" + std::to_string(port) + "'");
        ++port;
    }
    if (!bound)
        return 0;
    // A burst of clients beyond the backlog is dropped by the host's stack after their handshake
    // completed: a client that waits for the guest to speak first would hang for good.
    if (kl::platform::listenOn(socket, SOMAXCONN) != 0) {
        owner_.warning(any ? "Failed to launch tcp listener on port '" + std::to_string(port) + "'"
                           : "Failed to launch tcp listener on '" + address + ":" + std::to_string(port) + "'");
        return 0;
    }
    // The acceptor takes network byte order, so the address is turned here once. With index -1 the
    // listener is ignored until poll has added it to a set.
    listeners_.push_back({std::move(socket), htonl(guestAddress), guestPort, -1});
    kl::platform::descriptorReserve::renew();
    return static_cast<uint16_t>(port);
}

void UserNetWorld::outOfDescriptors()
{
    if (limitReported_)
        return;
    // Stays set for the life of the world, so repeated failures at the limit can't flood standard
    // error.
    limitReported_ = true;
    const std::string text = kl::platform::descriptorLimitText();
    // Said on the network thread: straight to standard error, not through the component's streams,
    // which belong to the simulation thread.
    std::lock_guard<std::mutex> lock(kl::platform::standardOutputLock());
    std::fprintf(stderr, "Warning: User-mode networking ran out of file descriptors (limit %s); new connections "
                 "are refused\n", text.c_str());
    std::fflush(stderr);
}

uint16_t UserNetWorld::listenerPort(size_t index) const
{
    return index < listeners_.size() ? kl::platform::boundPort(listeners_[index].socket) : 0;
}

// Takes at most one client per listener and cycle; others stay pending for a later one.
void UserNetWorld::acceptOne(Listener& listener)
{
    if (listener.pollIndex < 0 || (pollSet_->ready(static_cast<size_t>(listener.pollIndex)) & PollSet::kReadable) == 0)
        return;
    uint32_t peerAddress = 0;
    uint16_t peerPort = 0;
    kl::platform::Socket accepted = kl::platform::acceptIPv4(listener.socket, peerAddress, peerPort);
    if (!accepted.valid() && kl::platform::isOutOfDescriptors(errno)) {
        // The client stays pending and the listener readable: with the spare descriptor it is taken
        // and refused; without one the listeners wait until a descriptor comes back.
        outOfDescriptors();
        if (!kl::platform::descriptorReserve::refusePending(listener.socket))
            listenersHeld_ = true;
        return;
    }
    if (!accepted.valid() || !acceptor_)
        return;
    auto socket = std::make_unique<korrow_tcp_socket>(this, nullptr);
    socket->socket_ = std::move(accepted);
    socket->state_ = host_tcp_socket::kConnected;
    korrow_tcp_socket* raw = socket.get();
    link(raw);
    // The acceptor puts the guest's view of a loopback peer (the host alias) in place.
    socket_callback_receiver* receiver = acceptor_(listener.guestAddress, static_cast<uint16_t>(listener.guestPort),
                                                   peerAddress, peerPort, std::move(socket));
    // raw is used only after a receiver came back; with null the socket has been moved away and
    // may be destroyed already. Its first events come with the next poll, because the socket walk
    // of this cycle is over.
    if (receiver != nullptr)
        raw->setReceiver(receiver);
}
