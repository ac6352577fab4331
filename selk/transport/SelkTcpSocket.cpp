/*
 * Queues outgoing frames and buffers incoming bytes for one TCP socket, and lets an events thread
 * wait on a set of such sockets. Senders append to the queue from any thread; sendReceive() then
 * writes what the socket accepts and reads what has come, and readers take the bytes out of the
 * buffer. Queue and buffer have a lock each, and where both are held the send lock is taken first.
 * A listening socket goes through create(), bindAndListen() and accept(), an outgoing one through
 * create() and connect(). The set holds plain pointers, so a socket must be removed from it before
 * it is deleted.
 */
#include "selk/transport/SelkTcpSocket.h"

#include "runtime/platform/IPv4Sockets.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>

namespace selk::impl {

using namespace r0master;

namespace {

// Also keeps the result of one send small enough for the int it is logged as.
constexpr size_t kMaxSendChunk = 0x40000000;
constexpr size_t kReceiveChunk = 4096;
// At most this much per call: a peer that sends as fast as it is read would otherwise keep one call
// reading without end, past any pause its owner would make between calls.
constexpr size_t kReceiveBurst = 256 << 10;
// A receive buffer grown beyond this by a burst is freed once its bytes have been copied out; a
// smaller one is kept for reuse.
constexpr size_t kKeptReceiveCapacity = 1 << 20;
constexpr int kListenBacklog = 10;

} // namespace

SelkTcpSocket::SelkTcpSocket(const SelkLogChannel& log, int verboseLevel) : log_(log), verboseLevel_(verboseLevel) {}

SelkTcpSocket::SelkTcpSocket(const SelkLogChannel& log, int verboseLevel, kl::platform::Socket handle,
                             uint32_t remoteAddress, uint16_t remotePort)
    : remoteAddress_(remoteAddress), remotePort_(remotePort), log_(log), verboseLevel_(verboseLevel),
      handle_(std::move(handle))
{
    // fd_ repeats the descriptor for readers that hold neither lock, such as the wait of
    // SelkTcpSocketSet.
    fd_.store(handle_.fd());
    connected_.store(handle_.valid());
}

SelkTcpSocket::~SelkTcpSocket()
{
    // Closing leaves the queue as it is, so bytes never sent are still in the owner's tally;
    // detaching the tally afterwards takes them out. The tally must therefore outlive the socket.
    if (isCreated())
        close();
    setSendTally(nullptr);
}

void SelkTcpSocket::setSendTally(std::atomic<uint64_t>* tally)
{
    // The send lock keeps pendingSendBytes_ still while its bytes move from the old tally to the
    // new one. With 300 bytes queued, the old tally loses 300 and the new one gains 300; passing
    // the same tally again changes nothing in the end.
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (tally_ != nullptr)
        tally_->fetch_sub(pendingSendBytes_);
    tally_ = tally;
    if (tally_ != nullptr)
        tally_->fetch_add(pendingSendBytes_);
}

int32_t SelkTcpSocket::create()
{
    if (handle_.valid())
        throw SelkInternalError("SelkTcpSocket::create(): Socket was already created.");
    return openHandle();
}

int32_t SelkTcpSocket::openHandle()
{
    // Opened before the locks are taken, so that a failure leaves the present handle and fd_
    // untouched.
    kl::platform::Socket socket = kl::platform::openTcp();
    if (!socket.valid())
        return selkErrorFromSocketError(errno);
    // Same order as in close(); the opposite order in one of them could deadlock the two.
    std::lock_guard<std::mutex> sendLock(sendMutex_);
    std::lock_guard<std::mutex> receiveLock(receiveMutex_);
    handle_ = std::move(socket);
    fd_.store(handle_.fd());
    return E_ok;
}

int32_t SelkTcpSocket::setNonBlocking()
{
    // Every socket of the platform layer is made non-blocking.
    return handle_.valid() ? E_ok : E_socket_error;
}

int32_t SelkTcpSocket::resolveHostName(const std::string& host, std::string& address)
{
    // A positive error is an errno value of the system; anything else comes from the resolver and
    // becomes E_socket_error.
    int error = 0;
    if (kl::platform::resolveIPv4(host, address, error))
        return E_ok;
    // Only a system error of the look-up is a socket error; the resolver's own codes are not.
    return error > 0 ? selkErrorFromSocketError(error) : int32_t(E_socket_error);
}

int32_t SelkTcpSocket::connect(const std::string& host, uint16_t port, uint32_t timeoutMs)
{
    // Calling this without create(), or twice on a connected socket, is a programming error and
    // throws; failures of the network come back as codes.
    if (!handle_.valid())
        throw SelkInternalError("SelkTcpSocket::connect(): Socket not yet created.");
    if (connected_.load())
        throw SelkInternalError("SelkTcpSocket::connect(): Socket already connected.");
    std::string address;
    const int32_t resolved = resolveHostName(host, address);
    if (resolved != E_ok)
        return resolved;
    // Larger values would turn negative in the cast: 0xFFFFFFFF would become -1. They are cut to
    // 0x7FFFFFFF, about 24 days.
    const int timeout = timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
    const int error = kl::platform::connectOpenSocket(handle_, address, port, timeout);
    if (error != 0)
        return selkErrorFromSocketError(error);
    kl::platform::setNoDelay(handle_);
    // Set only after the connection stands, since sendPendingData() refuses to work while it is
    // false.
    connected_.store(true);
    return E_ok;
}

// Takes the first port of the range that can be bound and listened on, and keeps it for
// getListeningPort(). With 9000 to 9002 and 9000 in use, 9001 is tried next. A range used up
// without success gives E_socket_error.
int32_t SelkTcpSocket::bindAndListen(uint16_t minPort, uint16_t maxPort, bool allowRemote)
{
    if (!handle_.valid())
        throw SelkInternalError("SelkTcpSocket::bindAndListen(): Socket not yet created.");
    if (minPort == 0 || minPort > maxPort)
        throw SelkInternalError("SelkTcpSocket::bindAndListen(): Invalid ports specified");
    // A wider counter, so that a range ending at 65535 ends.
    for (uint32_t port = minPort; port <= maxPort; ++port) {
        const int error = kl::platform::bindAndListen(handle_, static_cast<uint16_t>(port), allowRemote, kListenBacklog);
        if (error == 0) {
            listeningPort_ = static_cast<uint16_t>(port);
            // accept() throws until this is set.
            isServerSocket_ = true;
            return E_ok;
        }
        // Only a port that is taken or not available is worth another try; other errors would not
        // go away with the next port.
        if (error != EADDRINUSE && error != EADDRNOTAVAIL)
            return selkErrorFromSocketError(error);
        // Another process's listener can take the port between this socket's bind and its listen
        // (both ask for address reuse): the socket stays bound, so the next port needs a fresh one.
        const int32_t opened = openHandle();
        if (opened != E_ok)
            return opened;
    }
    return E_socket_error;
}

SelkTcpSocket* SelkTcpSocket::accept(int* error)
{
    if (!isServerSocket_)
        throw SelkInternalError("SelkTcpSocket::accept(): Socket must be a server socket (call bindAndListen() before "
                                "accepting connections).");
    uint32_t address = 0;
    uint16_t port = 0;
    // The caller owns the socket returned. errno is read straight after the call, before another
    // one can overwrite it.
    kl::platform::Socket accepted = kl::platform::acceptConnection(handle_, address, port);
    if (error != nullptr)
        *error = accepted.valid() ? 0 : errno;
    if (!accepted.valid())
        return nullptr;
    kl::platform::setNoDelay(accepted);
    return new SelkTcpSocket(log_, verboseLevel_, std::move(accepted), address, port);
}

SelkTcpSocket* SelkTcpSocket::acceptOnReserve()
{
    kl::platform::Socket accepted = kl::platform::descriptorReserve::acceptOnReserve(handle_);
    if (!accepted.valid())
        return nullptr;
    uint32_t address = 0;
    uint16_t port = 0;
    // The reserve hands back the socket alone, so the peer's address and port are asked for
    // separately.
    kl::platform::peerOf(accepted, address, port);
    kl::platform::setNoDelay(accepted);
    return new SelkTcpSocket(log_, verboseLevel_, std::move(accepted), address, port);
}

// Can be called again: a socket with no open handle gives E_socket_error and nothing else happens.
// Queued and received bytes stay, so what arrived before the close can still be taken.
int32_t SelkTcpSocket::close()
{
    if (verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkTcpSocket::close()\n");
    // Both locks, so that no send or receive is using the handle while it goes away.
    std::lock_guard<std::mutex> sendLock(sendMutex_);
    std::lock_guard<std::mutex> receiveLock(receiveMutex_);
    connected_.store(false);
    if (!handle_.valid())
        return E_socket_error;
    // Withdrawn before the descriptor is released, because the system may give the same number to
    // another file at once and a later reader of fd() would then watch that one.
    fd_.store(-1);
    handle_.close();
    isServerSocket_ = false;
    return E_ok;
}

void SelkTcpSocket::shutdownSending()
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (handle_.valid())
        kl::platform::shutdownSending(handle_);
}

// Writes from the front of the queue until it is empty, the socket takes less than offered, or an
// error occurs. On an error the queue and sentOfFirst_ stay as they were, so the next call resumes
// at the same byte.
int32_t SelkTcpSocket::sendPendingData()
{
    // Checked without the lock as a quick way out; the handle is checked again below, since
    // close() may run in between.
    if (!connected_.load()) {
        if (verboseLevel_ >= 3)
            selkLogInfo(log_, "SelkTcpSocket::sendPendingData(): E_not_connected\n");
        return E_not_connected;
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (pendingSendData_.empty())
        return E_ok;
    if (!handle_.valid())
        return E_not_connected;
    // Frame after frame while the socket takes all of each.
    while (!pendingSendData_.empty()) {
        const std::string& first = pendingSendData_.front();
        const size_t count = std::min(first.size() - sentOfFirst_, kMaxSendChunk);
        const ssize_t sent = handle_.send(first.data() + sentOfFirst_, count);
        // Saved at once, as the logging below may change errno.
        const int error = sent < 0 ? errno : 0;
        if (verboseLevel_ >= 3)
            selkLogInfo(log_,
                        "SelkTcpSocket::sendPendingData(): send() numBytes=%d, getLastError()=%d, "
                        "pendingSendData.length()=%llu\n",
                        static_cast<int>(sent), error, static_cast<unsigned long long>(pendingSendBytes_));
        if (sent < 0)
            return selkErrorFromSocketError(error);
        // If 4000 bytes of a 10000-byte frame are taken, sentOfFirst_ becomes 4000, the frame
        // stays in front and the loop ends; the next call offers the remaining 6000.
        sentOfFirst_ += static_cast<size_t>(sent);
        pendingSendBytes_ -= static_cast<uint64_t>(sent);
        if (tally_ != nullptr)
            tally_->fetch_sub(static_cast<uint64_t>(sent));
        // The frame, and with it the reference `first`, is gone after the pop; the code below uses
        // only the counts.
        if (sentOfFirst_ == first.size()) {
            pendingSendData_.pop_front();
            sentOfFirst_ = 0;
        }
        // A short write means the socket has no more room for now. A full chunk of a frame above
        // kMaxSendChunk goes on with the rest of that frame.
        if (static_cast<size_t>(sent) < count)
            break;
    }
    return E_ok;
}

int32_t SelkTcpSocket::sendReceive()
{
    // If sending fails, nothing is read in this call.
    const int32_t sendResult = sendPendingData();
    if (sendResult != E_ok)
        return sendResult;
    int32_t result = E_ok;
    // close() takes receiveMutex_ itself, and the mutex is not recursive, so closing is put off
    // until the block below has released it.
    bool closeNow = false;
    {
        std::lock_guard<std::mutex> lock(receiveMutex_);
        char chunk[kReceiveChunk];
        size_t taken = 0;
        while (handle_.valid()) {
            const ssize_t received = handle_.receive(chunk, sizeof chunk);
            const int error = received < 0 ? errno : 0;
            if (verboseLevel_ >= 3)
                selkLogInfo(log_, "SelkTcpSocket::sendReceive(): recv() numBytes=%d, getLastError()=%d\n",
                            static_cast<int>(received), error);
            if (received > 0) {
                pendingReceivedData_.append(chunk, static_cast<size_t>(received));
                taken += static_cast<size_t>(received);
                // Only a full chunk suggests that more is waiting. 64 full chunks of 4096 bytes
                // reach kReceiveBurst (262144), and the rest is left for the next call.
                if (static_cast<size_t>(received) == sizeof chunk && taken < kReceiveBurst)
                    continue;
                break;
            }
            // An orderly close by the peer: the result stays E_ok, and callers notice it through
            // isConnected().
            if (received == 0) {
                if (verboseLevel_ >= 3)
                    selkLogInfo(log_, "SelkTcpSocket::sendReceive(): Read 0 bytes: Peer closed connection. Closing our "
                                "side as well.\n");
                closeNow = true;
                break;
            }
            // Nothing more to read for now, which is the normal end of the loop on a non-blocking
            // socket and not an error.
            if (error == EAGAIN || error == EWOULDBLOCK)
                break;
            if (error == ECONNABORTED) {
                if (verboseLevel_ >= 3)
                    selkLogInfo(log_, "SelkTcpSocket::sendReceive(): Connection aborted. Closing socket.\n");
                closeNow = true;
            } else if (error == ECONNRESET) {
                if (verboseLevel_ >= 3)
                    selkLogInfo(log_, "SelkTcpSocket::sendReceive(): Peer closed connection on error ECONNRESET. "
                                "Closing our side as well.\n");
                closeNow = true;
            }
            // Reached by every other receive error. An aborted or reset connection is closed as
            // well; for the remaining errors the socket stays open and the caller decides.
            result = selkErrorFromSocketError(error);
            break;
        }
    }
    if (closeNow)
        close();
    return result;
}

void SelkTcpSocket::discardSendQueue()
{
    // Declared before the lock, so it is destroyed after it: the memory of a long queue is freed
    // without holding up senders.
    std::deque<std::string> dropped;
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (tally_ != nullptr)
        tally_->fetch_sub(pendingSendBytes_);
    // A frame sent in part is dropped too, so the peer would see a cut frame if sending went on
    // over this connection.
    dropped.swap(pendingSendData_);
    sentOfFirst_ = 0;
    pendingSendBytes_ = 0;
}

void SelkTcpSocket::appendToSendQueue(std::string bytes)
{
    // An empty piece would make hasPendingSendData() true with no byte to send.
    if (bytes.empty())
        return;
    std::lock_guard<std::mutex> lock(sendMutex_);
    pendingSendBytes_ += bytes.size();
    if (tally_ != nullptr)
        tally_->fetch_add(bytes.size());
    pendingSendData_.push_back(std::move(bytes));
}

bool SelkTcpSocket::hasPendingSendData() const
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    return !pendingSendData_.empty();
}

uint64_t SelkTcpSocket::pendingSendDataSize() const
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    return pendingSendBytes_;
}

uint64_t SelkTcpSocket::pendingReceivedDataSize() const
{
    std::lock_guard<std::mutex> lock(receiveMutex_);
    return pendingReceivedData_.size();
}

// Returns a copy and leaves the buffer alone; consumeReceivedData() removes what the reader has
// used.
std::string SelkTcpSocket::peekPendingReceivedData() const
{
    std::lock_guard<std::mutex> lock(receiveMutex_);
    return pendingReceivedData_;
}

void SelkTcpSocket::consumeReceivedData(size_t count)
{
    std::lock_guard<std::mutex> lock(receiveMutex_);
    // A count beyond the buffer empties it.
    pendingReceivedData_.erase(0, std::min(count, pendingReceivedData_.size()));
}

size_t SelkTcpSocket::takeReceivedData(std::string& into)
{
    std::lock_guard<std::mutex> lock(receiveMutex_);
    const size_t count = pendingReceivedData_.size();
    if (into.empty()) {
        // Swapping hands the bytes over without copying, and the socket goes on with the memory
        // `into` had.
        into.swap(pendingReceivedData_);
        pendingReceivedData_.clear();
    } else {
        // Room to spare, so that the bytes after a large burst do not each find the buffer full and
        // have all of it copied.
        const size_t needed = into.size() + count;
        // With 1000 bytes in a full buffer of capacity 1000 and 200 new ones, needed is 1200 and
        // the larger of 1800 and 2000 is reserved.
        if (needed > into.capacity())
            into.reserve(std::max(needed + needed / 2, 2 * into.capacity()));
        into.append(pendingReceivedData_);
        // The memory of a burst goes now rather than with the connection.
        if (pendingReceivedData_.capacity() > kKeptReceiveCapacity)
            std::string().swap(pendingReceivedData_);
        else
            pendingReceivedData_.clear();
    }
    return count;
}

size_t SelkTcpSocket::findInReceivedData(const char* needle, size_t& from) const
{
    const size_t length = std::strlen(needle);
    std::lock_guard<std::mutex> lock(receiveMutex_);
    // `from` is an offset into the present buffer, so it must be reset or adjusted after bytes are
    // consumed or taken. A value past the end is cut to the end.
    const size_t found = pendingReceivedData_.find(needle, std::min(from, pendingReceivedData_.size()), length);
    // The last length - 1 bytes may be the start of a needle still arriving. With 100 bytes and a
    // needle of 4, the next search begins at 97. On a hit `from` is left unchanged.
    if (found == std::string::npos)
        from = pendingReceivedData_.size() >= length ? pendingReceivedData_.size() - length + 1 : 0;
    return found;
}

std::string SelkTcpSocket::getAddressText() const
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&remoteAddress_);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", bytes[0], bytes[1], bytes[2], bytes[3],
                  static_cast<int>(remotePort_));
    return text;
}

SelkTcpSocketSet::SelkTcpSocketSet(const SelkLogChannel& log, int verboseLevel) : log_(log), verboseLevel_(verboseLevel)
{
    // Without its wake-up a waiting events thread could not be stopped.
    if (!poll_.canWake())
        throw SelkErrorExceptionCString(E_socket_error, "SelkTcpSocketSet: Error creating event.");
}

void SelkTcpSocketSet::add(SelkTcpSocket* socket)
{
    // A socket added twice is kept once. A wait already running does not see the change; it counts
    // from the next wait on, or after stopWaitForEvent().
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(sockets_.begin(), sockets_.end(), socket) == sockets_.end())
        sockets_.push_back(socket);
}

void SelkTcpSocketSet::remove(SelkTcpSocket* socket)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
}

std::vector<SelkTcpSocket*> SelkTcpSocketSet::getSockets() const
{
    // A copy, so the caller can go through it while the set changes; the sockets themselves are
    // not kept alive by it.
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_;
}

void SelkTcpSocketSet::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.clear();
}

// Builds the poll set anew for each wait, from the state the sockets have at that moment. Bytes
// queued on an idle socket later are not watched for until the wait ends, so a sender has to wake
// it.
int32_t SelkTcpSocketSet::waitForEvent(uint32_t timeoutMs)
{
    poll_.clear();
    {
        // Held only while the set is built, not during the wait, so add() and remove() do not
        // block for its length. Each socket's send lock is taken inside this one.
        std::lock_guard<std::mutex> lock(mutex_);
        for (SelkTcpSocket* socket : sockets_) {
            if (!socket->isCreated())
                continue;
            unsigned events = socket->readPaused() ? 0u : unsigned(kl::platform::PollSet::kReadable);
            // Writability is asked for only with data queued; an idle socket is nearly always
            // writable and would end every wait at once.
            if (socket->hasPendingSendData())
                events |= kl::platform::PollSet::kWritable;
            poll_.add(socket->fd(), events);
        }
    }
    if (verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkTcpSocketSet::waitForEvent(): configuring poll()\n");
    // poll_ gets the time multiplied by 1000, with -1 for no limit: 50 becomes 50000. The 64-bit
    // type holds the product for every 32-bit timeout.
    const int64_t timeout = timeoutMs == kInfinite ? -1 : static_cast<int64_t>(timeoutMs) * 1000;
    const int result = poll_.wait(timeout);
    if (verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkTcpSocketSet::waitForEvent(): poll() done. index=%d)\n", result);
    if (result < 0) {
        if (verboseLevel_ >= 3)
            selkLogInfo(log_, "SelkTcpSocketSet::waitForEvent(): E_socket_error\n");
        return E_socket_error;
    }
    // A wake-up counts as an event even when no socket is ready, so it must not be reported as a
    // timeout.
    if (result == 0 && !poll_.woken()) {
        if (verboseLevel_ >= 3)
            selkLogInfo(log_, "SelkTcpSocketSet::waitForEvent(): E_timeout\n");
        return E_timeout;
    }
    if (poll_.woken() && verboseLevel_ >= 3)
        selkLogInfo(log_, "SelkTcpSocketSet::waitForEvent(): woken up by stopWaitForEvent()\n");
    return E_ok;
}

void SelkTcpSocketSet::stopWaitForEvent()
{
    if (verboseLevel_ >= 2)
        selkLogInfo(log_, "SelkTcpSocketSet::stopWaitForEvent()\n");
    poll_.wake();
}

} // namespace selk::impl
