#pragma once

#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"
#include "selk/transport/SelkProcessEvents.h"
#include "selk/transport/SelkRpcAdapterTcp.h"
#include "selk/transport/SelkTcpSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace selk::impl {

// The listening side: accepts debugger connections on a local port, runs their handshake and hands
// their messages on, all on its events thread "TcpServerSock".
class SelkTcpServer : public SelkProcessEventsInterface {
public:
    explicit SelkTcpServer(r0master::SelkConnectionInterface* connection);
    ~SelkTcpServer() override;
    SelkTcpServer(const SelkTcpServer&) = delete;
    SelkTcpServer& operator=(const SelkTcpServer&) = delete;

    // Tells the connections whether an instance id is registered at all (for their refusals).
    void setRegisteredQuery(const std::function<bool(uint64_t)>& query) { registered_ = query; }
    // What a sender throttled by one of the connections does meanwhile (SelkRpcAdapterTcp).
    void setWaitingDelivery(const SelkRpcAdapterTcp::WaitingDelivery& delivery) { waitingDelivery_ = delivery; }
    int32_t startServer(uint16_t minPort, uint16_t maxPort);
    void stopServer();
    uint16_t getPort() const { return port_; }
    // True when the caller runs on this server's events thread.
    bool onEventsThread() const { return eventsThread_ != nullptr && eventsThread_->isCurrentThread(); }
    // Stops from the events thread itself: the port closes now; the thread deletes the server once
    // its current pass has ended.
    void retireFromEventsThread();

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

private:
    void removeConnection(size_t index);
    // Accept failed for want of descriptors: says so once and takes the next pending client on the
    // reserve, in the place of a connection some server lets go (descriptorReserve::makeRoom; here, an
    // idle one that registered nothing, as kl::platform::DisplacementChoice picks it), or refused when
    // there is none. False when none could be taken; the listener is then left out of the wait until a
    // descriptor comes back.
    bool refuseAtLimit();
    // Under connectionsMutex_: every connection that may be closed for a newcomer offered to `choice`;
    // the one that is its choice afterwards, if any.
    SelkRpcAdapterTcp* leastRecentIdle(kl::platform::DisplacementChoice& choice);
    // The room maker, on any thread (descriptorReserve::RoomMaker). closeIdleConnection closes this
    // server's pick; false when there is none that gives way no later than `choice`'s.
    bool offerIdleConnections(kl::platform::DisplacementChoice& choice);
    bool closeIdleConnection(const kl::platform::DisplacementChoice& choice);
    void withdrawRoomMaker();
    void addConnection(SelkTcpSocket* accepted);
    // Takes the held listener back into the wait once the reserve descriptor can be had again.
    void resumeListener();
    // Closes and deletes every connection and the listening socket.
    void closeConnections();

    r0master::SelkLogChannel log_;
    r0master::SelkConnectionInterface* connection_;
    std::function<bool(uint64_t)> registered_;
    SelkRpcAdapterTcp::WaitingDelivery waitingDelivery_;
    uint16_t port_ = 0;
    // The bytes queued on all connections, unsent.
    std::atomic<uint64_t> sendTally_{0};
    SelkTcpSocket listeningSocket_;
    SelkTcpSocketSet socketSet_;
    bool limitReported_ = false;
    bool listenerHeld_ = false;
    // Changed by the events thread under the mutex; read under it by other threads.
    std::vector<SelkRpcAdapterTcp*> connections_;
    std::mutex connectionsMutex_;
    int roomMaker_ = 0;
    int verboseLevel_;
    std::unique_ptr<SelkProcessEventsThread> eventsThread_;
};

// The connections this process opened to other servers, on its events thread "ServiceClientSock".
class SelkServiceClient : public SelkProcessEventsInterface {
public:
    explicit SelkServiceClient(r0master::SelkConnectionInterface* connection);
    ~SelkServiceClient() override;
    SelkServiceClient(const SelkServiceClient&) = delete;
    SelkServiceClient& operator=(const SelkServiceClient&) = delete;

    void setWaitingDelivery(const SelkRpcAdapterTcp::WaitingDelivery& delivery) { waitingDelivery_ = delivery; }
    int32_t connectService(const std::string& hostname, uint16_t port, uint32_t timeoutMs, std::string& errorResponse);
    int32_t disconnectService(const std::string& hostname, uint16_t port);
    size_t connectionCount() const;

    void processEvents() override;
    void waitForEvent() override;
    void stopWaitForEvent() override;

private:
    struct Connection {
        std::unique_ptr<SelkTcpSocket> socket;
        std::unique_ptr<SelkRpcAdapterTcp> adapter;
    };

    r0master::SelkLogChannel log_;
    r0master::SelkConnectionInterface* connection_;
    std::atomic<uint64_t> sendTally_{0};
    SelkTcpSocketSet socketSet_;
    int verboseLevel_;
    SelkRpcAdapterTcp::WaitingDelivery waitingDelivery_;
    std::unique_ptr<SelkProcessEventsThread> eventsThread_;
    mutable std::mutex connectionsMutex_;
    std::map<std::string, Connection> connections_;
};

} // namespace selk::impl
