#include "selk/transport/SelkTcpServer.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkStrings.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace selk::impl {

using namespace r0master;

namespace {

constexpr uint32_t kHeldListenerRetryMs = 250;

} // namespace

SelkTcpServer::SelkTcpServer(SelkConnectionInterface* connection)
    : log_("framework.TcpServer"), connection_(connection), listeningSocket_(log_, 0), socketSet_(log_, 0),
      verboseLevel_(static_cast<int>(getEnvU64("SELK_TCP_SERVER_VERBOSE", 0)))
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::SelkTcpServer(): verbose logging enabled (level %d)\n", verboseLevel_);
    listeningSocket_.setVerboseLevel(verboseLevel_);
    socketSet_.setVerboseLevel(verboseLevel_);
    socketSet_.add(&listeningSocket_);
}

SelkTcpServer::~SelkTcpServer()
{
    if (listeningSocket_.isCreated() || eventsThread_ != nullptr)
        stopServer();
}

int32_t SelkTcpServer::startServer(uint16_t minPort, uint16_t maxPort)
{
    if (listeningSocket_.isCreated())
        stopServer();
    const bool allowRemote = getEnvU64("SELK_ALLOW_REMOTE_CONNECTION", 0) != 0;
    const int32_t created = listeningSocket_.create();
    if (created != E_ok)
        return created;
    const int32_t bound = listeningSocket_.bindAndListen(minPort, maxPort, allowRemote);
    if (bound != E_ok)
        return bound;
    if (listeningSocket_.setNonBlocking() != E_ok)
        return E_socket_error;
    port_ = listeningSocket_.getListeningPort();
    kl::platform::descriptorReserve::renew();
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::startServer(): started on port %d\n", static_cast<int>(port_));
    socketSet_.add(&listeningSocket_);
    eventsThread_ = std::make_unique<SelkProcessEventsThread>(*this, "TcpServerSock");
    roomMaker_ = kl::platform::descriptorReserve::addRoomMaker(
        {[this](kl::platform::DisplacementChoice& choice) { return offerIdleConnections(choice); },
         [this](const kl::platform::DisplacementChoice& choice) { return closeIdleConnection(choice); }});
    return E_ok;
}

void SelkTcpServer::withdrawRoomMaker()
{
    if (roomMaker_ != 0)
        kl::platform::descriptorReserve::removeRoomMaker(roomMaker_);
    roomMaker_ = 0;
}

void SelkTcpServer::stopServer()
{
    withdrawRoomMaker();
    if (eventsThread_ != nullptr) {
        eventsThread_->stop();
        eventsThread_.reset();
    }
    if (!listeningSocket_.isCreated())
        return;
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer: stopping and disconnecting from all clients\n");
    closeConnections();
}

void SelkTcpServer::closeConnections()
{
    std::vector<SelkRpcAdapterTcp*> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections.swap(connections_);
    }
    for (SelkRpcAdapterTcp* adapter : connections) {
        adapter->closeConnection();
        adapter->failPendingRequests();
        delete adapter;
    }
    listeningSocket_.close();
    socketSet_.remove(&listeningSocket_);
    for (SelkTcpSocket* socket : socketSet_.getSockets())
        delete socket;
    socketSet_.clear();
}

void SelkTcpServer::retireFromEventsThread()
{
    // The port is released at once; connections end with the thread.
    withdrawRoomMaker();
    listeningSocket_.close();
    socketSet_.remove(&listeningSocket_);
    SelkProcessEventsThread* thread = eventsThread_.get();
    thread->stop();
    thread->setExitAction([this] {
        eventsThread_.reset();
        closeConnections();
        delete this;
    });
}

void SelkTcpServer::removeConnection(size_t index)
{
    SelkRpcAdapterTcp* adapter = connections_[index];
    SelkTcpSocket* socket = adapter->getSocket();
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer: removing closed connection (%s)\n", socket->getAddressText().c_str());
    socketSet_.remove(socket);
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    delete adapter;
    delete socket;
    resumeListener();
    // What it held no longer counts against the others: those waiting for all peers look again.
    socketSet_.stopWaitForEvent();
}

bool SelkTcpServer::refuseAtLimit()
{
    if (!limitReported_) {
        limitReported_ = true;
        selkLogWarning(log_,
                       "SelkTcpServer: out of file descriptors (limit %s); new connections take the places "
                       "of idle ones that registered nothing, or are refused\n",
                       kl::platform::descriptorLimitText().c_str());
    }
    std::unique_ptr<SelkTcpSocket> accepted(listeningSocket_.acceptOnReserve());
    if (accepted == nullptr) {
        // With the reserve back nothing was pending; without it the listener would stay readable.
        if (!kl::platform::descriptorReserve::renew()) {
            listenerHeld_ = true;
            socketSet_.remove(&listeningSocket_);
        }
        return false;
    }
    // The closed connection's descriptor, of any server, becomes the reserve again.
    if (!kl::platform::descriptorReserve::makeRoom()) {
        // Closed here, its descriptor is the reserve again.
        accepted->close();
        return true;
    }
    addConnection(accepted.release());
    return true;
}

bool SelkTcpServer::offerIdleConnections(kl::platform::DisplacementChoice& choice)
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    return leastRecentIdle(choice) != nullptr;
}

bool SelkTcpServer::closeIdleConnection(const kl::platform::DisplacementChoice& choice)
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    kl::platform::DisplacementChoice mine = choice.anew();
    SelkRpcAdapterTcp* yielding = leastRecentIdle(mine);
    if (yielding == nullptr || !mine.notAfter(choice))
        return false;
    selkLogInfo(log_, "SelkTcpServer: closing idle connection %s (%s) to make room for a new client\n",
                yielding->getSocket()->getAddressText().c_str(),
                yielding->place().useful() ? "registered nothing" : "sent no request");
    // The events thread removes it.
    yielding->getSocket()->close();
    socketSet_.stopWaitForEvent();
    return true;
}

SelkRpcAdapterTcp* SelkTcpServer::leastRecentIdle(kl::platform::DisplacementChoice& choice)
{
    SelkRpcAdapterTcp* found = nullptr;
    for (SelkRpcAdapterTcp* adapter : connections_) {
        if (!adapter->getSocket()->isConnected() || adapter->isClosing() || !adapter->registeredNothing())
            continue;
        if (choice.offer(adapter->place()))
            found = adapter;
    }
    return found;
}

void SelkTcpServer::resumeListener()
{
    if (!listenerHeld_ || !listeningSocket_.isCreated() || !kl::platform::descriptorReserve::renew())
        return;
    listenerHeld_ = false;
    socketSet_.add(&listeningSocket_);
}

void SelkTcpServer::addConnection(SelkTcpSocket* accepted)
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::processEvents(): new incoming connection from %s\n",
                    accepted->getAddressText().c_str());
    accepted->setNonBlocking();
    accepted->setSendTally(&sendTally_);
    socketSet_.add(accepted);
    auto* adapter = new SelkRpcAdapterTcp(log_);
    adapter->setAllPeersTally(&sendTally_);
    adapter->setRegisteredQuery(registered_);
    adapter->setWaitingDelivery(waitingDelivery_);
    adapter->attachServer(verboseLevel_, accepted, &socketSet_, connection_);
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.push_back(adapter);
}

void SelkTcpServer::processEvents()
{
    const SelkRpcAdapterTcp::EventsThreadScope scope(&socketSet_);
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::processEvents() enter\n");
    resumeListener();
    while (listeningSocket_.isCreated() && !listenerHeld_) {
        int error = 0;
        SelkTcpSocket* accepted = listeningSocket_.accept(&error);
        if (accepted == nullptr) {
            if (kl::platform::isOutOfDescriptors(error) && refuseAtLimit())
                continue;
            break;
        }
        addConnection(accepted);
    }
    for (size_t i = 0; i < connections_.size();) {
        SelkRpcAdapterTcp* adapter = connections_[i];
        adapter->processServerConnection();
        if (!adapter->getSocket()->isConnected()) {
            if (adapter->getState() != SelkRpcAdapterTcp::Disconnected)
                adapter->setState(SelkRpcAdapterTcp::Disconnected);
            adapter->failPendingRequests();
            removeConnection(i);
            continue;
        }
        ++i;
    }
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::processEvents(): leave\n");
}

void SelkTcpServer::waitForEvent()
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::waitForEvent() enter\n");
    // Refusals still leaving bound the wait, so that they are closed in time.
    uint32_t timeout = SelkTcpSocketSet::kInfinite;
    // A held listener is tried again now and then: descriptors may come back elsewhere in the process.
    if (listenerHeld_)
        timeout = kHeldListenerRetryMs;
    for (SelkRpcAdapterTcp* adapter : connections_)
        if (adapter->isClosing())
            timeout = std::min(timeout, adapter->closingTimeLeftMs());
    socketSet_.waitForEvent(timeout);
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::waitForEvent() leave\n");
}

void SelkTcpServer::stopWaitForEvent()
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkTcpServer::stopWaitForEvent()\n");
    socketSet_.stopWaitForEvent();
}

SelkServiceClient::SelkServiceClient(SelkConnectionInterface* connection)
    : log_("framework.ServiceClient"), connection_(connection), socketSet_(log_, 0),
      verboseLevel_(static_cast<int>(getEnvU64("SELK_TCP_CLIENT_VERBOSE", 0)))
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::SelkServiceClient(): verbose logging enabled (level %d)\n",
                    verboseLevel_);
    socketSet_.setVerboseLevel(verboseLevel_);
    eventsThread_ = std::make_unique<SelkProcessEventsThread>(*this, "ServiceClientSock");
}

SelkServiceClient::~SelkServiceClient()
{
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkServiceClient: stopping and disconnecting from all servers.\n");
    eventsThread_.reset();
    std::map<std::string, Connection> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections.swap(connections_);
    }
    for (auto& [key, entry] : connections) {
        entry.adapter->closeConnection();
        entry.adapter->failPendingRequests();
        entry.adapter.reset();
        entry.socket.reset();
    }
    socketSet_.clear();
}

size_t SelkServiceClient::connectionCount() const
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    return connections_.size();
}

int32_t SelkServiceClient::connectService(const std::string& hostname, uint16_t port, uint32_t timeoutMs,
                                          std::string& errorResponse)
{
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkServiceClient::connectService(hostname=%s, port=%u, timeout=%u) enter\n",
                    hostname.c_str(), static_cast<unsigned>(port), timeoutMs);
    const std::string key = hostname + ":" + std::to_string(port);
    int32_t result = E_ok;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        if (connections_.count(key) != 0)
            result = E_already_connected;
    }
    if (result == E_ok) {
        auto socket = std::make_unique<SelkTcpSocket>(log_, verboseLevel_);
        socket->create();
        if (socket->isCreated())
            socket->setNonBlocking();
        result = socket->connect(hostname, port, timeoutMs);
        if (result == E_ok) {
            auto adapter = std::make_unique<SelkRpcAdapterTcp>(log_);
            adapter->setWaitingDelivery(waitingDelivery_);
            socket->setSendTally(&sendTally_);
            adapter->setAllPeersTally(&sendTally_);
            result = adapter->attachClient(verboseLevel_, socket.get(), &socketSet_, connection_);
            if (result == E_ok)
                result = adapter->handshakeClient(errorResponse, timeoutMs);
            if (result == E_ok) {
                std::lock_guard<std::mutex> lock(connectionsMutex_);
                if (connections_.count(key) != 0) {
                    // Another thread connected the same key meanwhile.
                    result = E_already_connected;
                } else {
                    socketSet_.add(socket.get());
                    Connection& entry = connections_[key];
                    entry.adapter = std::move(adapter);
                    entry.socket = std::move(socket);
                }
            }
            if (result == E_ok) {
                if (verboseLevel_ >= 2)
                    selkLogInfo(log_, "SelkTcpSocketSet::stopWaitForEvent()\n");
                socketSet_.stopWaitForEvent();
            } else if (adapter != nullptr) {
                adapter->closeConnection();
            }
        }
    }
    if (verboseLevel_ >= 1)
        selkLogInfo(log_, "SelkServiceClient::connectService(): leave (%s)\n", selkErrorCodeName(result));
    return result;
}

int32_t SelkServiceClient::disconnectService(const std::string& hostname, uint16_t port)
{
    const std::string key = hostname + ":" + std::to_string(port);
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    auto it = connections_.find(key);
    if (it == connections_.end())
        return E_not_connected;
    int32_t result = E_ok;
    SelkRpcAdapterTcp& adapter = *it->second.adapter;
    if (adapter.isConnected())
        result = adapter.closeConnection();
    SelkTcpSocket& socket = *it->second.socket;
    if (socket.isConnected()) {
        const int32_t closed = socket.close();
        if (result == E_ok)
            result = closed;
    }
    socketSet_.stopWaitForEvent();
    return result;
}

void SelkServiceClient::processEvents()
{
    const SelkRpcAdapterTcp::EventsThreadScope scope(&socketSet_);
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::processEvents() enter\n");
    std::vector<std::pair<std::string, SelkRpcAdapterTcp*>> adapters;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto& [key, entry] : connections_)
            adapters.emplace_back(key, entry.adapter.get());
    }
    for (auto& [key, adapter] : adapters) {
        adapter->processClientConnection();
        if (adapter->getState() == SelkRpcAdapterTcp::Connected && adapter->getSocket()->isConnected())
            continue;
        if (verboseLevel_ != 0)
            selkLogInfo(log_, "SelkServiceClient: removing closed connection.\n");
        Connection removed;
        {
            std::lock_guard<std::mutex> lock(connectionsMutex_);
            auto it = connections_.find(key);
            if (it == connections_.end())
                continue;
            removed = std::move(it->second);
            connections_.erase(it);
            socketSet_.remove(removed.socket.get());
        }
        removed.adapter->closeConnection();
        removed.adapter->failPendingRequests();
        removed.adapter.reset();
        removed.socket.reset();
    }
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::processEvents(): leave\n");
}

void SelkServiceClient::waitForEvent()
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::waitForEvent() enter\n");
    socketSet_.waitForEvent(SelkTcpSocketSet::kInfinite);
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::waitForEvent() leave\n");
}

void SelkServiceClient::stopWaitForEvent()
{
    if (verboseLevel_ != 0)
        selkLogInfo(log_, "SelkServiceClient::stopWaitForEvent()\n");
    socketSet_.stopWaitForEvent();
}

} // namespace selk::impl
