/*
 * One receive thread polls the listener and the channels, hands incoming frames to the message
 * callback and writes the output that other threads have queued. Those threads leave their wishes
 * in atomic flags and queues, then wake the poll so that its next pass finds them. channels_
 * changes only under the exclusive lock, and the set's reference to a channel is released by the
 * receive thread or, after the join, by stop(). The callbacks and the listener are plain members
 * which that thread reads, so they are to be set before start().
 */
#include "debug/IPCReceiver.h"

#include "debug/VEXICommLog.h"
#include "runtime/core/ServingWait.h"

#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

namespace eslapi {

namespace {

// Two little-endian words fill the 8 bytes exactly: kGreeting (123456, 0x1E240) for channel 5 is
// 40 E2 01 00 05 00 00 00.
MessageBuffer greetingFrame(uint32_t word, int32_t channelId)
{
    MessageBuffer buffer(8);
    buffer.writeU32(word);
    buffer.writeU32(static_cast<uint32_t>(channelId));
    return buffer;
}

} // namespace

ChannelInfo::ChannelInfo(std::unique_ptr<TCPIPConnection> connection, IPCReceiver* owner)
    : connection_(std::move(connection)), owner_(owner)
{
}

bool ChannelInfo::send(Packet packet)
{
    // A negative length is refused here; zero passes. The packet's bytes are then lent to the
    // buffer, not copied, so they must stay valid through the call.
    if (disconnected_.load() || packet.length < 0)
        return false;
    MessageBuffer buffer(packet.data, packet.length, true);
    return owner_->send(buffer, this);
}

bool ChannelInfo::sendResponse(Packet packet)
{
    return send(packet);
}

bool ChannelInfo::disconnectOnce()
{
    // The exchange lets exactly one caller through when the receive thread, a room maker and a
    // layer above race to end the channel. close() is a separate step, taken in giveWay() and on
    // the receive thread.
    if (disconnected_.exchange(true))
        return false;
    commlog::trace("Disconnecting channel id = %d", connection_->getChannelId());
    connection_->shutdown();
    return true;
}

void ChannelInfo::closeForBadInput(const std::string& reason)
{
    // Only the first reason is logged. The channel itself is dropped by the next pass of run(),
    // which without the wake could be a long time coming, as the poll may wait without limit.
    if (closing_.exchange(true))
        return;
    commlog::badInput(connection_->getChannelId(), reason.c_str());
    owner_->wake();
}

void ChannelInfo::holdReading(bool hold)
{
    // The exchange returns the old state, so only a change from held to free wakes the thread,
    // whose poll may have left this socket's input out. A new hold is noticed when the next poll
    // set is built.
    if (readingHeld_.exchange(hold) && !hold)
        owner_->wake();
}

void ChannelInfo::releaseReference()
{
    // fetch_sub returns the count before the subtraction, so 1 means the last reference has gone.
    // A caller must not touch the channel after giving up its own.
    if (references_.fetch_sub(1) == 1)
        delete this;
}

IPCReceiver::~IPCReceiver()
{
    // The registered callbacks hold this pointer, so they go first, and also when initialize() ran
    // but start() never did and stop() is skipped.
    withdrawRoomMaker();
    if (thread_.joinable())
        stop();
}

bool IPCReceiver::initialize(std::unique_ptr<TCPIPConnection> listener)
{
    listener_ = std::move(listener);
    if (listener_ == nullptr) {
        commlog::error(0, "init() failed");
        return false;
    }
    // Taken while descriptors are free, for the moment they run out.
    kl::platform::descriptorReserve::renew();
    if (roomMaker_ == 0)
        roomMaker_ = kl::platform::descriptorReserve::addRoomMaker(
            {[this](kl::platform::DisplacementChoice& choice) { return offerRoom(choice); },
             [this](const kl::platform::DisplacementChoice& choice) { return giveWay(choice); }});
    return true;
}

bool IPCReceiver::start()
{
    if (thread_.joinable())
        return true;
    // An earlier stop() leaves the flag set, which would end the new thread's loop before its
    // first pass.
    stop_.store(false);
    try {
        thread_ = std::thread(kl::withCurrentPeerWaits([this] { run(); }));
    } catch (const std::system_error& failure) {
        commlog::error(failure.code().value(), "starting the receive thread failed");
        return false;
    }
    return true;
}

void IPCReceiver::setAccepting(bool accepting)
{
    accepting_.store(accepting);
    pollSet_.wake();
}

size_t IPCReceiver::channelCount()
{
    // Channels that a layer above disconnected are counted too, as they stay in the set until
    // stop().
    std::shared_lock<std::shared_mutex> guard(channelsLock_);
    return channels_.size();
}

bool IPCReceiver::send(const MessageBuffer& buffer, ChannelInfo* channel)
{
    commlog::trace("Sending data size %d on channel %d", buffer.getSize(),
                   channel != nullptr ? channel->getChannelId() : 0);
    // No lock protects a single channel: the caller must hold a reference, or be in a callback on
    // the receive thread.
    if (channel != nullptr)
        return queueOn(buffer, channel);
    // Removal needs this lock exclusively and comes before the set's reference is released, so the
    // channels stay alive while frames are queued on them. One that fails does not stop the rest.
    std::shared_lock<std::shared_mutex> guard(channelsLock_);
    for (ChannelInfo* each : channels_)
        if (each->getBoundReceiver() != nullptr && !each->isDisconnected())
            queueOn(buffer, each);
    return true;
}

bool IPCReceiver::queueOn(const MessageBuffer& buffer, ChannelInfo* channel)
{
    // A peer this far behind reads none of its output; its frames are not kept without end.
    if (channel->connection().queuedBytes() >= TCPIPConnection::kSendDropBound) {
        // Marks the channel and leaves it in the set, because the send to all bound channels may
        // be walking channels_ at this moment. The shift turns bytes into MiB: 8388608 >> 20 is 8.
        channel->closeForBadInput("peer reads none of its output, " +
                                  std::to_string(TCPIPConnection::kSendDropBound >> 20) + " MiB unsent");
        return false;
    }
    bool started = false;
    const bool queued = channel->connection().queueFrame(buffer, started);
    // The thread waits for the socket's room only for channels with bytes queued.
    if (started)
        pollSet_.wake();
    return queued;
}

// offer() answers true when the place becomes the choice, so the last channel to get true is the
// pick: after true, false, true the third is returned. The choice may arrive holding another
// server's place, and null then means that none here was preferred to it.
ChannelInfo* IPCReceiver::displaceableUnbound(kl::platform::DisplacementChoice& choice)
{
    ChannelInfo* found = nullptr;
    for (ChannelInfo* channel : channels_) {
        if (channel->isDisconnected() || channel->isClosing() || channel->getBoundReceiver() != nullptr)
            continue;
        if (choice.offer(channel->place()))
            found = channel;
    }
    return found;
}

bool IPCReceiver::offerRoom(kl::platform::DisplacementChoice& choice)
{
    std::shared_lock<std::shared_mutex> guard(channelsLock_);
    return displaceableUnbound(choice) != nullptr;
}

bool IPCReceiver::giveWay(const kl::platform::DisplacementChoice& choice)
{
    ChannelInfo* yielding = nullptr;
    {
        std::unique_lock<std::shared_mutex> guard(channelsLock_);
        // The lock was free since offerRoom(), and the channel offered then may have been bound or
        // dropped. The pick is made afresh, and if it comes after the one agreed on, nothing is
        // closed.
        kl::platform::DisplacementChoice mine = choice.anew();
        yielding = displaceableUnbound(mine);
        if (yielding == nullptr || !mine.notAfter(choice))
            return false;
        commlog::trace("Closing unbound channel id = %d to make room for a client out of file descriptors",
                       yielding->getChannelId());
        yielding->disconnectOnce();
        channels_.erase(yielding);
        // Its descriptor goes now (the reserve when one is owed); a read under way on the receive
        // thread ends first, and that thread reads nothing more from it.
        yielding->connection().close();
    }
    {
        // The set's reference travels with the channel, to be released once onDisconnect has been
        // told. This lock and channelsLock_ are never held together, so they need no order.
        std::lock_guard<std::mutex> guard(yieldedLock_);
        yielded_.push_back(yielding);
    }
    pollSet_.wake();
    return true;
}

void IPCReceiver::withdrawRoomMaker()
{
    if (roomMaker_ != 0)
        kl::platform::descriptorReserve::removeRoomMaker(roomMaker_);
    roomMaker_ = 0;
}

void IPCReceiver::greet(std::unique_ptr<TCPIPConnection> connection, std::vector<ChannelInfo*>& displaced)
{
    const int32_t id = connection->getChannelId();
    ChannelInfo* yielding = nullptr;
    bool full = false;
    {
        std::unique_lock<std::shared_mutex> guard(channelsLock_);
        // At 1023 channels one has to go: the set falls to 1022 and the newcomer brings it back to
        // 1023. The lock is let go in between, but only greet() inserts, and only on the receive
        // thread, so the count cannot rise meanwhile.
        full = channels_.size() >= kMaxChannels;
        if (full) {
            kl::platform::DisplacementChoice choice;
            yielding = displaceableUnbound(choice);
            if (yielding != nullptr) {
                // Closed now and let go after this pass: the pass may still hold it among its polled channels.
                commlog::trace("Closing unbound channel id = %d to make room, Channel ID = %d",
                               yielding->getChannelId(), id);
                yielding->disconnectOnce();
                channels_.erase(yielding);
                displaced.push_back(yielding);
            }
        }
    }
    if (full && yielding == nullptr) {
        commlog::trace("Refusing new client connection attempt due to connection limit, Channel ID = %d", id);
        connection->sendFrame(greetingFrame(kRefusal, id));
        return;
    }
    auto* channel = new ChannelInfo(std::move(connection), this);
    // Sent while the channel is in no set, so no broadcast can precede the greeting. On failure
    // its first reference is also its last, and it is deleted without onConnect or onDisconnect.
    if (!channel->connection().sendFrame(greetingFrame(kGreeting, id))) {
        channel->releaseReference();
        return;
    }
    // onConnect runs under this exclusive lock, so the callback must not call channelCount() or
    // send without a channel: both lock the same mutex.
    std::unique_lock<std::shared_mutex> guard(channelsLock_);
    channels_.insert(channel);
    commlog::trace("New client connected, Channel ID = %d", id);
    if (connectionCallback_ != nullptr)
        connectionCallback_->onConnect(channel);
}

// Must be called without channelsLock_, since makeRoom() may pick a channel of this very receiver,
// whose giveWay() takes that lock.
void IPCReceiver::acceptAtTheLimit(int error, std::vector<ChannelInfo*>& displaced)
{
    if (!descriptorLimitSaid_) {
        descriptorLimitSaid_ = true;
        commlog::error(error,
                       "Out of file descriptors (limit %s): new client connections take the places of idle "
                       "unbound ones, or are refused",
                       kl::platform::descriptorLimitText().c_str());
    }
    // The pending client keeps the listener readable: it is taken on the reserve.
    std::unique_ptr<TCPIPConnection> connection = listener_->acceptOnReserve();
    // Left in the poll, a listener whose client cannot be taken would end each wait at once and
    // spin the loop.
    if (connection == nullptr) {
        // Without the reserve the listener is left out of the poll until it can be taken again.
        if (kl::platform::isOutOfDescriptors(errno))
            listenerResting_ = true;
        return;
    }
    // A connection of any server closed for it: its descriptor is the reserve again.
    if (kl::platform::descriptorReserve::makeRoom()) {
        greet(std::move(connection), displaced);
        return;
    }
    commlog::trace("Refusing new client connection attempt, out of file descriptors, Channel ID = %d",
                   connection->getChannelId());
    // Closed here, its descriptor is the reserve again.
    connection->sendFrame(greetingFrame(kRefusal, connection->getChannelId()));
}

void IPCReceiver::acceptOne(std::vector<ChannelInfo*>& displaced)
{
    commlog::trace("Received signal on listener socket");
    // One client a pass; others in the backlog keep the listener readable for the next. errno is
    // read straight after the failed accept, before another call can change it.
    std::unique_ptr<TCPIPConnection> connection = listener_->accept();
    if (connection != nullptr)
        greet(std::move(connection), displaced);
    else if (kl::platform::isOutOfDescriptors(errno))
        acceptAtTheLimit(errno, displaced);
}

// Each pass builds a poll set from the current state, waits, flushes and reads the ready channels,
// accepts at most one client and then settles the lost channels.
void IPCReceiver::run()
{
    using Clock = std::chrono::steady_clock;
    using kl::platform::PollSet;
    const auto receiveTimeout = std::chrono::milliseconds(TCPIPConnection::kReceiveTimeoutMs);
    struct Polled {
        ChannelInfo* channel;
        size_t index;
        bool reading;
    };
    std::vector<Polled> polled;
    std::vector<ChannelInfo*> closed;
    std::vector<ChannelInfo*> displaced;
    while (!stop_.load()) {
        pollSet_.clear();
        polled.clear();
        closed.clear();
        displaced.clear();
        if (listenerResting_ && kl::platform::descriptorReserve::renew())
            listenerResting_ = false;
        const bool accepting = accepting_.load() && listener_ != nullptr && !listenerResting_;
        const size_t listenerIndex = accepting ? pollSet_.add(listener_->fd(), PollSet::kReadable) : 0;
        // -1 waits until a socket is ready or wake() is called; a resting listener limits that to
        // 250 ms.
        int64_t timeoutUs = listenerResting_ ? kReserveRetryUs : -1;
        const Clock::time_point now = Clock::now();
        {
            std::shared_lock<std::shared_mutex> guard(channelsLock_);
            for (ChannelInfo* channel : channels_) {
                if (channel->isDisconnected())
                    continue;
                // Tested before readingHeld(), so that a held channel can still be closed.
                if (channel->isClosing()) {
                    closed.push_back(channel);
                    continue;
                }
                TCPIPConnection& connection = channel->connection();
                const bool writing = connection.hasQueuedSends();
                // Held between frames: nothing of the next frame has been read, so no receive
                // time-out runs meanwhile. Unsent replies past their bound hold the channel as well,
                // once the frame under way has come.
                const bool reading = !channel->readingHeld() &&
                                     !(connection.sendBacklogged() && !connection.hasPartialFrame());
                if (reading && connection.hasPartialFrame()) {
                    // Only a frame that has begun can time out; between frames a channel may stay
                    // silent for good.
                    const auto left = connection.lastProgress() + receiveTimeout - now;
                    if (left.count() <= 0) {
                        commlog::errorLevel1(ETIMEDOUT, "recv on connection failed, %d", ETIMEDOUT);
                        closed.push_back(channel);
                        continue;
                    }
                    // The cast drops the fraction, and the 1 added keeps the poll from ending just
                    // before the deadline: 1500.4 microseconds left become 1501. The shortest wait
                    // among the channels wins.
                    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 1;
                    if (timeoutUs < 0 || us < timeoutUs)
                        timeoutUs = us;
                }
                // A held channel with nothing to write stays out of the poll, or its waiting input
                // would end each wait at once.
                if (!reading && !writing)
                    continue;
                const unsigned events = (reading ? PollSet::kReadable : 0) | (writing ? PollSet::kWritable : 0);
                polled.push_back({channel, pollSet_.add(connection.fd(), events), reading});
            }
        }
        int ready = 0;
        // With channels to drop there is no wait: ready stays 0, which skips reading and
        // accepting, and the next pass serves the others.
        if (closed.empty()) {
            commlog::trace("Before select on all sockets");
            ready = pollSet_.wait(timeoutUs);
            if (stop_.load()) {
                commlog::trace("After select, shutdown detected exiting loop");
                break;
            }
            if (ready < 0) {
                commlog::trace("select failed!");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (ready > 0)
                commlog::trace("After select, received signal on socket(s)");
        }
        for (size_t i = 0; ready > 0 && i < polled.size(); ++i) {
            const unsigned state = pollSet_.ready(polled[i].index);
            if (state == 0)
                continue;
            ChannelInfo* channel = polled[i].channel;
            // Disconnected by a layer above while this thread waited: it stays, quiet, until stop.
            if (channel->isDisconnected())
                continue;
            // The peer took bytes (or failed, which the write then finds): queued frames go on.
            if ((state & (PollSet::kWritable | PollSet::kFailed | PollSet::kHangUp)) != 0 &&
                channel->connection().hasQueuedSends())
                channel->connection().flushSends();
            if (!polled[i].reading || (state & (PollSet::kReadable | PollSet::kFailed)) == 0)
                continue;
            if ((state & PollSet::kFailed) != 0)
                commlog::errorLevel1(0, "Exception Received on socket, channel id: %d", channel->getChannelId());
            std::string reason;
            const TCPIPConnection::ReadState result = channel->connection().readAvailable(reason);
            if (result == TCPIPConnection::ReadState::Frame) {
                commlog::trace("Received data on Channel ID = %d", channel->getChannelId());
                MessageBuffer message;
                // The message borrows the connection's bytes, so frameConsumed() has to follow
                // onMessage, and a callback that needs them later must copy them. Taking one frame
                // a pass gives the other channels their turn.
                channel->connection().lendFrame(message);
                if (messageCallback_ != nullptr)
                    messageCallback_->onMessage(channel, message);
                channel->connection().frameConsumed();
            } else if (result != TCPIPConnection::ReadState::Incomplete) {
                if (result == TCPIPConnection::ReadState::Failed && reason != "receive failed")
                    commlog::badInput(channel->getChannelId(), reason.c_str());
                commlog::trace("Client Disconnected, channel id = %d", channel->getChannelId());
                closed.push_back(channel);
            }
        }
        // After the reads: a newcomer's first request, come meanwhile, counts before the next newcomer is
        // placed. Read again: accepting may have been turned off while this thread waited.
        if (ready > 0 && accepting && accepting_.load() && (pollSet_.ready(listenerIndex) & PollSet::kReadable) != 0)
            acceptOne(displaced);
        {
            std::lock_guard<std::mutex> guard(yieldedLock_);
            displaced.insert(displaced.end(), yielded_.begin(), yielded_.end());
            yielded_.clear();
        }
        for (ChannelInfo* channel : displaced) {
            // Its descriptor goes now (the reserve when one is owed), whoever still holds the channel.
            channel->connection().close();
            // At the limit the newcomer's onConnect has come before this, so the layer above may
            // count 1024 channels for a moment. No lock is held here, unlike in onConnect.
            if (connectionCallback_ != nullptr)
                connectionCallback_->onDisconnect(channel);
            channel->releaseReference();
        }
        if (closed.empty())
            continue;
        {
            std::unique_lock<std::shared_mutex> guard(channelsLock_);
            for (auto it = closed.begin(); it != closed.end();) {
                if ((*it)->disconnectOnce()) {
                    channels_.erase(*it);
                    ++it;
                } else {
                    it = closed.erase(it);
                }
            }
        }
        for (ChannelInfo* channel : closed) {
            channel->connection().close();
            if (connectionCallback_ != nullptr)
                connectionCallback_->onDisconnect(channel);
            channel->releaseReference();
        }
    }
}

bool IPCReceiver::stop()
{
    // No other server closes a channel from here on.
    withdrawRoomMaker();
    // Set before the wake, or the woken thread could still read false and wait again.
    stop_.store(true);
    pollSet_.wake();
    // A thread cannot join itself, so stop() must not be called from a callback on the receive
    // thread. The listener is released only after the join, as the thread uses it until then.
    if (thread_.joinable())
        thread_.join();
    listener_.reset();
    {
        std::lock_guard<std::mutex> guard(yieldedLock_);
        // These have already left channels_, so the loop below does not release them a second
        // time.
        for (ChannelInfo* channel : yielded_)
            channel->releaseReference();
        yielded_.clear();
    }
    std::unique_lock<std::shared_mutex> guard(channelsLock_);
    for (ChannelInfo* channel : channels_) {
        // Does nothing for a channel already disconnected. The object outlives the release while a
        // call elsewhere still holds a reference.
        channel->disconnect();
        channel->releaseReference();
    }
    channels_.clear();
    return true;
}

} // namespace eslapi
