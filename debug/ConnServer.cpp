#include "debug/ConnServer.h"

#include "debug/DefaultVXIRegistry.h"
#include "debug/VEXICallRouting.h"
#include "debug/VEXICommLog.h"
#include "runtime/core/ServingWait.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace eslapi {

// The frames of one channel, run in arrival order on the channel's own thread (started with the
// first frame), then the channel's loss. Holds a reference to the channel until its last call ends;
// then it leaves the server's table by itself (callsEnded).
class ChannelCalls {
public:
    ChannelCalls(ConnServer* server, ChannelInfo* channel) : server_(server), channel_(channel)
    {
        channel_->retain();
    }

    ~ChannelCalls()
    {
        stopAndJoin();
        releaseChannel();
    }

    // Once: the channel (and with the receiver's reference gone, its object) may go.
    void releaseChannel()
    {
        if (!channelReleased_.exchange(true))
            channel_->releaseReference();
    }

    void post(const uint8_t* bytes, uint32_t length)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lost_ || stopping_)
            return;
        queue_.emplace_back(bytes, bytes + length);
        queuedBytes_ += length;
        posted_.fetch_add(1, std::memory_order_release);
        // Past the bound the channel is not read until its call thread has caught up.
        if (queuedBytes_ >= ConnServer::kQueuedBytesBound)
            channel_->holdReading(true);
        startLocked();
        ready_.notify_one();
    }

    // No frame follows; the router hears of the loss after the frames before it.
    void postLoss()
    {
        std::lock_guard<std::mutex> guard(lock_);
        lost_ = true;
        startLocked();
        ready_.notify_one();
    }

    // Drops what has not started and waits for a running frame.
    void stopAndJoin()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            queue_.clear();
            queuedBytes_ = 0;
            ready_.notify_one();
        }
        if (thread_.joinable())
            thread_.join();
    }

private:
    // A debugger waits for each answer before its next call: the next frame mostly comes within
    // a round trip, and a short look before sleeping spares it the thread's wake-up.
    void spinForNextFrame()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinUs);
        const uint64_t seen = taken_;
        while (posted_.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

    void startLocked()
    {
        if (!thread_.joinable() && !done_)
            thread_ = std::thread(kl::withCurrentPeerWaits([this] { run(); }));
    }

    void run()
    {
        for (;;) {
            // Replies the peer has not read yet bound what this channel may still ask; a disconnect
            // ends the wait.
            channel_->waitForSendRoom();
            std::vector<uint8_t> frame;
            spinForNextFrame();
            {
                std::unique_lock<std::mutex> guard(lock_);
                ready_.wait(guard, [this] { return stopping_ || lost_ || !queue_.empty(); });
                if (stopping_ || (queue_.empty() && lost_))
                    break;
                frame = std::move(queue_.front());
                queue_.pop_front();
                ++taken_;
                queuedBytes_ -= frame.size();
                if (queuedBytes_ < ConnServer::kQueuedBytesBound)
                    channel_->holdReading(false);
            }
            // A channel closed for bad input handles nothing more; a lost peer's last calls still run.
            if (!channel_->isClosing())
                server_->handleMessage(channel_, frame.data(), static_cast<uint32_t>(frame.size()));
        }
        bool tellLoss = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            tellLoss = lost_ && !stopping_;
        }
        if (tellLoss)
            server_->channelLost(channel_);
        {
            std::lock_guard<std::mutex> guard(lock_);
            done_ = true;
        }
        if (tellLoss)
            server_->callsEnded(this, channel_);
    }

    ConnServer* server_;
    ChannelInfo* channel_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t queuedBytes_ = 0;
    static constexpr int kSpinUs = 200;
    std::atomic<uint64_t> posted_{0};
    uint64_t taken_ = 0;
    bool lost_ = false;
    bool stopping_ = false;
    bool done_ = false;
    std::atomic<bool> channelReleased_{false};
    std::thread thread_;
};

namespace {

ConnServer* instance = nullptr;

uint32_t wordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void sendBytes(ChannelInfo* channel, const uint8_t* bytes, size_t length)
{
    channel->send(Packet{static_cast<int32_t>(length), const_cast<uint8_t*>(bytes)});
}

// The answer to a bind that bound the channel: the bind kind, then 0.
void sendBound(ChannelInfo* channel)
{
    const uint8_t reply[8] = {ConnServer::kBindKind, 0, 0, 0, 0, 0, 0, 0};
    sendBytes(channel, reply, sizeof reply);
}

} // namespace

ConnServer* ConnServer::getInstance()
{
    if (instance == nullptr)
        instance = new ConnServer();
    return instance;
}

void ConnServer::destroyInstance()
{
    delete instance;
    instance = nullptr;
}

ConnServer::ConnServer() = default;

ConnServer::~ConnServer()
{
    stop();
}

bool ConnServer::init(const std::string& listenAddress, int32_t startPort, int32_t endPort,
                      IConnectionCB* connectionCallback)
{
    listenAddress_ = &listenAddress;
    startPort_ = startPort;
    endPort_ = endPort;
    connectionCallback_ = connectionCallback;
    std::string value;
    if (QZEnvironmentVariables::try_get_env("VEXI_COMM_LOG", value, true)) {
        const int level = std::atoi(value.c_str());
        if (level >= 0 && level <= 3)
            commlog::setLevel(level);
    }
    commlog::trace("ConnServer initialized successfully");
    return true;
}

bool ConnServer::start()
{
    if (receiver_ != nullptr)
        return true;
    std::unique_ptr<TCPIPConnection> listener =
        TCPIPConnection::createListener(listenAddress_ != nullptr ? *listenAddress_ : std::string("localhost"),
                                        startPort_, endPort_);
    if (listener == nullptr) {
        commlog::error(errno,
                       "conn = TCPIPConnection::createListener(m_listenAddress, m_startPort, m_endPort) failed");
        return false;
    }
    commlog::trace("Server listening on port = %d", listener->getPort());
    auto receiver = std::make_unique<IPCReceiver>();
    if (!receiver->initialize(std::move(listener))) {
        commlog::error(0, "m_ipcReceiver->initialize(conn) failed");
        return false;
    }
    receiver->setMessageCallback(this);
    receiver->setConnectionCallback(this);
    if (!receiver->start()) {
        commlog::error(0, "m_ipcReceiver->start() failed");
        return false;
    }
    receiver_ = std::move(receiver);
    commlog::trace("ConnServer started successfully");
    return true;
}

bool ConnServer::stop()
{
    if (receiver_ == nullptr) {
        commlog::trace("ConnServer wasn't running");
        return true;
    }
    receiver_->stop();
    std::map<IChannel*, std::unique_ptr<ChannelCalls>> calls;
    std::unique_ptr<ChannelCalls> ended;
    {
        std::lock_guard<std::mutex> guard(callsLock_);
        calls.swap(calls_);
        ended.swap(ended_);
    }
    calls.clear();
    ended.reset();
    receiver_.reset();
    commlog::trace("ConnServer stopped");
    return true;
}

void ConnServer::enableAccepting()
{
    if (receiver_ != nullptr)
        receiver_->setAccepting(true);
}

void ConnServer::disableAccepting()
{
    if (receiver_ != nullptr)
        receiver_->setAccepting(false);
}

void ConnServer::registerChannel(const std::string& name, IRequestServer* requestServer)
{
    names_[name] = requestServer;
}

int32_t ConnServer::getListenPort()
{
    return receiver_ != nullptr ? receiver_->getListenPort() : 0;
}

void ConnServer::onMessage(IChannel* channel, MessageBuffer& message)
{
    auto* info = static_cast<ChannelInfo*>(channel);
    const ChannelPacket packet{static_cast<uint32_t>(message.getSize()), message.getBase(), channel};
    if (info->getBoundReceiver() != nullptr && connectionCallback_ != nullptr &&
        VEXIConnectionCB::isCallbackReply(packet)) {
        connectionCallback_->onPacket(packet);
        return;
    }
    // What the server will serve holds an unbound channel's place from its coming on, before its call runs.
    if (info->getBoundReceiver() == nullptr && servedUnbound(packet.data, packet.length))
        info->place().markUseful();
    std::lock_guard<std::mutex> guard(callsLock_);
    std::unique_ptr<ChannelCalls>& calls = calls_[channel];
    if (calls == nullptr)
        calls = std::make_unique<ChannelCalls>(this, info);
    calls->post(packet.data, packet.length);
}

void ConnServer::onConnect(IChannel*)
{
}

IVEXIConnServer* ConnServer::connectionRequests() const
{
    return requestHandler_ != nullptr ? requestHandler_ : DefaultVXIRegistry::getVEXIConnServer();
}

const char* ConnServer::boundName(const uint8_t* bytes, uint32_t length)
{
    const uint8_t* name = bytes + 4;
    return std::memchr(name, 0, length - 4) != nullptr ? reinterpret_cast<const char*>(name) : nullptr;
}

bool ConnServer::servedUnbound(const uint8_t* bytes, uint32_t length) const
{
    if (length < 4)
        return false;
    const uint32_t kind = wordAt(bytes);
    if (kind == kRequestKind)
        return connectionRequests() != nullptr;
    if (kind != kBindKind)
        return false;
    const char* name = boundName(bytes, length);
    return name != nullptr && names_.count(name) != 0;
}

void ConnServer::onDisconnect(IChannel* channel)
{
    std::lock_guard<std::mutex> guard(callsLock_);
    auto found = calls_.find(channel);
    if (found != calls_.end())
        found->second->postLoss();
    else
        channelLost(static_cast<ChannelInfo*>(channel));
}

void ConnServer::callsEnded(ChannelCalls* calls, ChannelInfo* channel)
{
    std::unique_ptr<ChannelCalls> previous;
    {
        std::lock_guard<std::mutex> guard(callsLock_);
        auto found = calls_.find(channel);
        // Taken by stop, which joins this thread.
        if (found == calls_.end() || found->second.get() != calls)
            return;
        // A thread cannot join itself: it waits as the one ended, for the next end or stop to join.
        previous = std::move(ended_);
        ended_ = std::move(found->second);
        calls_.erase(found);
    }
    // Out of the table first: a new channel at the same address gets calls of its own.
    calls->releaseChannel();
    previous.reset();
}

void ConnServer::channelLost(ChannelInfo* channel)
{
    if (channel->getBoundReceiver() != nullptr && connectionCallback_ != nullptr)
        connectionCallback_->onDisconnect(channel);
}

void ConnServer::handleMessage(ChannelInfo* channel, const uint8_t* bytes, uint32_t length)
{
    if (channel->getBoundReceiver() != nullptr) {
        // Every frame of a bound channel is a packet, a second bind too: the binding stays.
        if (connectionCallback_ != nullptr)
            connectionCallback_->onPacket(ChannelPacket{length, bytes, channel});
        return;
    }
    if (length < 4) {
        channel->closeForBadInput("message of " + std::to_string(length) + " bytes ends before its kind");
        return;
    }
    const uint32_t kind = wordAt(bytes);
    if (kind == kRequestKind) {
        IVEXIConnServer* handler = connectionRequests();
        if (handler == nullptr)
            return;
        std::vector<uint8_t> reply;
        std::string reason;
        if (!handler->handleRequest(bytes, length, reply, reason)) {
            channel->closeForBadInput(reason);
            return;
        }
        channel->place().markUseful();
        sendBytes(channel, reply.data(), reply.size());
    } else if (kind == kBindKind) {
        const char* name = boundName(bytes, length);
        if (name == nullptr) {
            channel->closeForBadInput("bind name without its NUL");
            return;
        }
        // A name that is not registered (empty, too long, unknown) gets no answer; the channel stays
        // unbound.
        auto found = names_.find(name);
        if (found == names_.end())
            return;
        channel->setBoundReceiver(found->second);
        sendBound(channel);
    }
}

bool getSectionEnv(const std::string& section, const std::string& key, std::string& text)
{
    return QZEnvironmentVariables::try_get_env((section + "_" + key).c_str(), text, true);
}

bool getSectionEnvDefault(const std::string& section, const std::string& key, std::string& text,
                          const std::string& defaultText)
{
    text = defaultText;
    return getSectionEnv(section, key, text);
}

bool getSectionEnvInt(const std::string& section, const std::string& key, int32_t& value, int32_t defaultValue)
{
    value = defaultValue;
    std::string text;
    if (!getSectionEnv(section, key, text))
        return false;
    value = std::atoi(text.c_str());
    return true;
}

} // namespace eslapi
