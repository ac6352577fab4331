#pragma once
// A server-side connection adapter fed bytes through a real loopback connection.
#include "runtime/platform/Socket.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkLog.h"
#include "selk/transport/SelkRpcAdapterTcp.h"
#include "selk/transport/SelkTcpSocket.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace selkfuzz {

struct Pair {
    Pair()
    {
        static kl::platform::Socket listener = kl::platform::listenLoopback(0, 4);
        if (!listener.valid())
            std::abort();
        client = kl::platform::connectTcp("127.0.0.1", listener.localPort(), 10000);
        // Waits for the pending connection, so that the accept below has one to take.
        if (!client.valid() || !kl::platform::waitReadable(listener.fd(), 10000))
            std::abort();
        kl::platform::setNoDelay(client);
        server = std::make_unique<selk::impl::SelkTcpSocket>(log(), 0, kl::platform::acceptConnection(listener), 0, 0);
        if (!server->isConnected())
            std::abort();
    }
    static const selk::r0master::SelkLogChannel& log()
    {
        static selk::r0master::SelkLogChannel channel("fuzz.TcpServer");
        return channel;
    }
    static selk::r0master::SelkGlobalInstance& global()
    {
        static selk::r0master::SelkGlobalInstance* instance = new selk::r0master::SelkGlobalInstance;
        return *instance;
    }
    // Sends the bytes and reads them into the server socket's receive buffer.
    void deliver(const std::string& bytes)
    {
        // Bytes still unread from an earlier call count too: with 10 pending and 5 new ones, the
        // loop runs until 15 are there, or until the connection closes.
        const size_t before = server->pendingReceivedDataSize();
        if (!bytes.empty() && !client.sendAll(bytes.data(), bytes.size(), 10000))
            std::abort();
        while (server->isConnected() && server->pendingReceivedDataSize() < before + bytes.size()) {
            kl::platform::waitReadable(server->fd(), 100);
            server->sendReceive();
        }
    }

    kl::platform::Socket client;
    std::unique_ptr<selk::impl::SelkTcpSocket> server;
};

} // namespace selkfuzz
