#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/transport/SelkTcpServer.h"

namespace selk::r0master {

namespace {

constexpr SelkU64JsonEncodedName kMaxPort("maxPort");
constexpr SelkU64JsonEncodedName kMinPort("minPort");
constexpr SelkU64JsonEncodedName kHostname("hostname");
constexpr SelkU64JsonEncodedName kPort("port");
constexpr uint32_t kServiceConnectTimeoutMs = 1000;

} // namespace

void SelkGlobalInstance::sendError(SelkIncomingRequest& request, int32_t code, const std::string& message)
{
    instance_.getDecoder().sendResponse(request, request.setError(code, message, std::string()));
}

impl::SelkRpcAdapterTcp::WaitingDelivery SelkGlobalInstance::waitingDelivery()
{
    // The proxy in place when the wait begins: the engine's serves the other peers' work meanwhile.
    return [this](const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool(SelkInterface*, const uint64_t*)>& heldBack) {
        return proxy_.load()->deliverWhileWaiting(done, deadline, heldBack);
    };
}

void SelkGlobalInstance::endTransport()
{
    impl::SelkTcpServer* server = nullptr;
    impl::SelkServiceClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(transportMutex_);
        std::swap(server, tcpServer_);
        std::swap(client, serviceClient_);
    }
    delete server;
    delete client;
}

void SelkGlobalInstance::tcpServer_start(SelkIncomingRequest& request)
{
    const uint64_t maxPort = request.getArg<uint64_t>(kMaxPort);
    const uint64_t minPort = request.getArg<uint64_t>(kMinPort);
    std::unique_lock<std::mutex> lock(transportMutex_);
    if (tcpServer_ != nullptr) {
        lock.unlock();
        sendError(request, E_server_already_running, "Failed to start Selk server. Selk server is already running");
        return;
    }
    if (minPort > 0xFFFF || maxPort > 0xFFFF) {
        lock.unlock();
        sendError(request, E_data_size_error, "maxPort and/or minPort is too large");
        return;
    }
    // Checked before a server exists, so that a bad range leaves none behind.
    if (minPort == 0 || minPort > maxPort)
        throw SelkInternalError("SelkTcpSocket::bindAndListen(): Invalid ports specified");
    auto* server = new impl::SelkTcpServer(this);
    server->setRegisteredQuery([this](uint64_t instId) { return isRegistered(instId); });
    server->setWaitingDelivery(waitingDelivery());
    const int32_t result = server->startServer(static_cast<uint16_t>(minPort), static_cast<uint16_t>(maxPort));
    if (result != E_ok) {
        lock.unlock();
        delete server;
        sendError(request, result, "Failed to start Selk server");
        return;
    }
    tcpServer_ = server;
    const uint64_t port = server->getPort();
    lock.unlock();
    SelkU64JsonEncoder& out = request.beginResult();
    out.writeU64(port);
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

void SelkGlobalInstance::tcpServer_stop(SelkIncomingRequest& request)
{
    impl::SelkTcpServer* server = nullptr;
    {
        std::lock_guard<std::mutex> lock(transportMutex_);
        std::swap(server, tcpServer_);
    }
    if (server == nullptr) {
        sendError(request, E_server_not_running, "Cannot stop Selk server. Selk server is not running");
        return;
    }
    // A stop on the server's own thread cannot wait for that thread: the thread ends the server.
    if (server->onEventsThread())
        server->retireFromEventsThread();
    else
        delete server;
    instance_.getDecoder().sendResponse(request, request.finishResponse());
}

void SelkGlobalInstance::tcpServer_getPort(SelkIncomingRequest& request)
{
    uint64_t port = 0;
    {
        std::lock_guard<std::mutex> lock(transportMutex_);
        if (tcpServer_ == nullptr) {
            port = ~uint64_t(0);
        } else {
            port = tcpServer_->getPort();
        }
    }
    if (port == ~uint64_t(0)) {
        sendError(request, E_server_not_running, "Failed to get server port. Selk server is not running");
        return;
    }
    SelkU64JsonEncoder& out = request.beginResult();
    out.writeU64(port);
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

void SelkGlobalInstance::service_connect(SelkIncomingRequest& request)
{
    const std::string hostname = request.getArg<std::string>(kHostname);
    const uint64_t port = request.getArg<uint64_t>(kPort);
    impl::SelkServiceClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(transportMutex_);
        if (serviceClient_ == nullptr) {
            serviceClient_ = new impl::SelkServiceClient(this);
            serviceClient_->setWaitingDelivery(waitingDelivery());
        }
        client = serviceClient_;
    }
    if (port >= 0x10000) {
        sendError(request, E_data_size_error, "Port is too large");
        return;
    }
    int32_t result = E_ok;
    std::string message = "Failed to connect to SelkService";
    try {
        std::string errorResponse;
        result = client->connectService(hostname, static_cast<uint16_t>(port), kServiceConnectTimeoutMs, errorResponse);
    } catch (const SelkErrorException& e) {
        result = e.getErrorCode();
        message = e.getMessage();
    } catch (...) {
        result = E_internal_error;
        message = "Error connecting to SelkService";
    }
    if (result != E_ok) {
        sendError(request, result, message);
        return;
    }
    instance_.getDecoder().sendResponse(request, request.finishResponse());
}

void SelkGlobalInstance::service_disconnect(SelkIncomingRequest& request)
{
    const std::string hostname = request.getArg<std::string>(kHostname);
    const uint64_t port = request.getArg<uint64_t>(kPort);
    impl::SelkServiceClient* client = nullptr;
    {
        std::lock_guard<std::mutex> lock(transportMutex_);
        client = serviceClient_;
    }
    if (client == nullptr) {
        sendError(request, E_internal_error, "Cannot disconnect Selk Client.Selk client not created");
        return;
    }
    const int32_t result = client->disconnectService(hostname, static_cast<uint16_t>(port & 0xFFFF));
    if (result != E_ok) {
        sendError(request, result, "Failed to disconnect from SelkService.");
        return;
    }
    instance_.getDecoder().sendResponse(request, request.finishResponse());
}

} // namespace selk::r0master
