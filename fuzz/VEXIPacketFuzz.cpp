// Frames into the debug-interface server's receive path: reassembly, the connection server's
// unbound handling (connection-level requests, binds), and the router in front of a real server
// over a target that supports nothing. The first byte picks unbound or bound, the next four the
// peer version of a bound channel; the rest is the byte stream a debugger sends.
#include "debug/ConnServer.h"
#include "debug/PortMapRecord.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXICallRouting.h"
#include "debug/VEXIConnServer.h"
#include "debug/VEXIIPCRemoteConnection.h"
#include "debug/VEXIServerImpl.h"

#include <cstddef>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Members are built in declaration order and hand each other their addresses: names before sender,
// both before router, record before requests, target before wrapper. Keep that order when adding
// or moving one.
struct ServerSide {
    ServerSide()
        : sender(0, &names), router(&names, &sender, &callReceiver, eslapi::VEXIConnectionCB::kServerRole),
          record("target.xml"), requests(&record), wrapper(&target), server(&callReceiver, &sender, nullptr)
    {
        record.addEntry({"cpu", "target", "6666"});
        connServer.setConnectionRequestHandler(&requests);
        connServer.registerChannel("target", &server);
        connServer.init(host, 0, 0, &router);
        server.bindTarget(&target, &wrapper);
    }

    std::string host = "127.0.0.1";
    eslapi::QPDICallNames names;
    eslapi::VEXICallSender sender;
    eslapi::VEXICallReceiver callReceiver;
    eslapi::VEXIConnectionCB router;
    eslapi::PortMapRecord record;
    eslapi::VEXIConnServer requests;
    VEXIAllUnsupported target;
    VEXIIPCRemoteConnection::VEXIWrapperHostInterface wrapper;
    eslapi::VEXIServerImpl server;
    eslapi::ConnServer connServer;
    eslapi::IPCReceiver owner;
};

// The debugger's reading side, on its own thread, so a large reply never waits for the input loop.
void drainUntilClosed(int fd)
{
    uint8_t sink[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        // Zero means the other end has closed. An interrupted or empty read is no end, so the loop
        // waits for data and tries again.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
        if (got < 0)
            kl::platform::waitReadable(fd, 1000);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built for the first input and kept for the whole process, so later inputs meet the same
    // server; each run must therefore detach its channel before it returns.
    static ServerSide* side = [] {
        // The server's diagnostics would drown the fuzzer's output.
        std::freopen("/dev/null", "w", stdout);
        return new ServerSide();
    }();
    if (size < 1)
        return 0;
    const bool bound = (data[0] & 1) != 0;
    size_t at = 1;
    uint32_t version = 0;
    if (bound) {
        if (size < 5)
            return 0;
        // Little-endian: the bytes 34 12 00 00 give version 0x1234.
        version = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                  static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
        at = 5;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return 0;
    // Takes over ends[0]. The channel is given up through releaseReference() below, not deleted;
    // ends[1] stays with this function, which closes it.
    auto* channel = new eslapi::ChannelInfo(
        eslapi::TCPIPConnection::adopt(kl::platform::Socket(ends[0]), 1), &side->owner);
    if (bound) {
        channel->setBoundReceiver(&side->server);
        channel->setPeerVersion(version);
    }
    const int peer = ends[1];
    // With no stream bytes the send branch below never runs, so the end of the stream has to be
    // signalled here or the receiving side would keep waiting for it.
    if (at >= size)
        ::shutdown(peer, SHUT_WR);
    std::thread reader(drainUntilClosed, peer);
    bool open = true;
    while (open && !channel->isClosing()) {
        if (at < size) {
            // Sends what fits without blocking, since this same thread must also read the other
            // end. Whatever is left goes out in a later round, after the frames already received
            // have been handled.
            const ssize_t sent = ::send(peer, data + at, size - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0)
                at += static_cast<size_t>(sent);
            if (at >= size)
                ::shutdown(peer, SHUT_WR);
        }
        // Handles each complete frame at hand before sending more; a partial frame stays for the
        // next round, and any state but Frame or Incomplete ends the run.
        for (;;) {
            std::string reason;
            const auto state = channel->connection().readAvailable(reason);
            if (state == eslapi::TCPIPConnection::ReadState::Incomplete)
                break;
            if (state != eslapi::TCPIPConnection::ReadState::Frame) {
                open = false;
                break;
            }
            eslapi::MessageBuffer message;
            channel->connection().lendFrame(message);
            const eslapi::ChannelPacket packet{static_cast<uint32_t>(message.getSize()), message.getBase(), channel};
            if (channel->getBoundReceiver() != nullptr && eslapi::VEXIConnectionCB::isCallbackReply(packet))
                side->router.onPacket(packet);
            else
                side->connServer.handleMessage(channel, message.getBase(), static_cast<uint32_t>(message.getSize()));
            if (channel->isClosing())
                break;
        }
        // Waits only once everything is sent; before that, the next round can still make progress
        // by sending.
        if (open && at >= size)
            kl::platform::waitReadable(channel->connection().fd(), 1000);
    }
    // Asks the channel rather than `bound`, because a bind in the stream may have bound it during
    // the run.
    if (channel->getBoundReceiver() != nullptr)
        side->router.onDisconnect(channel);
    // Disconnecting comes before the join, as the reader thread returns only when its socket ends.
    // The peer descriptor is closed after the join, because the thread uses it until then.
    channel->disconnect();
    reader.join();
    channel->releaseReference();
    ::close(peer);
    return 0;
}
