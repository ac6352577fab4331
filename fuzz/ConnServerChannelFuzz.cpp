// The debug server's channel table driven by loopback clients: connects, requests, binds, bound
// frames, bad frames, closes and, with the descriptor table full, newcomers that must be refused,
// in any order; newcomers take the places of silent channels or are refused. After every step the table
// holds exactly the model's channels, every descriptor is accounted for, and each lost bound channel was
// told once; after stop nothing is left. Beside it the displacement rule picks among the model's
// unbound channels on a clock of the input's own.
#include "DescriptorFuzzSupport.h"
#include "debug/ConnServer.h"
#include "runtime/platform/ConnectionPlace.h"
#include "runtime/platform/DescriptorReserve.h"
#include "tests/support/Eventually.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = kl::platform::ConnectionPlace::Clock;

constexpr size_t kMaxSteps = 24;
constexpr size_t kMaxClients = 6;

using descriptorfuzz::check;
using descriptorfuzz::openDescriptors;
constexpr uint32_t kRouterReply = 0xEE;

void putWord(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t wordAt(const Bytes& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values)
        putWord(out, value);
    return out;
}

Bytes bindTo(const std::string& name)
{
    Bytes out = words({eslapi::ConnServer::kBindKind});
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

// The router: counts the packets of bound channels (answering each with its length) and their losses.
struct Router : eslapi::IConnectionCB {
    void onPacket(eslapi::ChannelPacket packet) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            ++packets[packet.channel->getChannelId()];
        }
        const Bytes reply = words({kRouterReply, packet.length});
        packet.channel->send(eslapi::Packet{static_cast<int32_t>(reply.size()), const_cast<uint8_t*>(reply.data())});
    }
    void onDisconnect(eslapi::IChannel* channel) override
    {
        std::lock_guard<std::mutex> guard(lock);
        check(lost.insert(channel->getChannelId()).second, "a channel's loss is told once");
    }
    std::mutex lock;
    std::map<int32_t, int> packets;
    std::set<int32_t> lost;
};

// Connection-level requests: [0][tag] answered [0][tag]; shorter ones close the channel.
struct Requests : eslapi::IVEXIConnServer {
    eslapi::IPortMapRecord* getPortMapRecord() override { return nullptr; }
    bool handleRequest(const uint8_t* request, uint32_t length, std::vector<uint8_t>& reply,
                       std::string& reason) override
    {
        if (length < 8) {
            reason = "request ends before its tag";
            return false;
        }
        reply.assign(request, request + 8);
        return true;
    }
};

// A blocking loopback client and the model of its channel; its place runs on the input's own clock.
struct Client {
    int fd = -1;
    int32_t id = 0;
    bool bound = false;
    int packets = 0;
    kl::platform::ConnectionPlace place;

    explicit Client(Clock::time_point came) : place(came) {}

    static void send(int fd, const Bytes& payload)
    {
        Bytes frame = words({static_cast<uint32_t>(payload.size())});
        frame.insert(frame.end(), payload.begin(), payload.end());
        check(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size()), "send");
    }
    // False when the server closed the connection; a time-out fails the run.
    static bool readExactly(int fd, Bytes& out, size_t n)
    {
        out.resize(n);
        for (size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
            if (r == 0 || (r < 0 && errno == ECONNRESET))
                return false;
            check(r > 0 || errno == EINTR, "the server answers in time");
            if (r > 0)
                got += static_cast<size_t>(r);
        }
        return true;
    }
    static bool frame(int fd, Bytes& payload)
    {
        Bytes length;
        return readExactly(fd, length, 4) && readExactly(fd, payload, wordAt(length, 0));
    }
    static Bytes expectFrame(int fd)
    {
        Bytes payload;
        check(frame(fd, payload), "a frame comes");
        return payload;
    }
    static bool closedByServer(int fd)
    {
        Bytes payload;
        return !frame(fd, payload);
    }
};

// The bound channels' server; the router above takes their frames before it.
struct Bound : eslapi::IRequestServer {
    int handleRequest(eslapi::ChannelPacket) override { return 0; }
    void onDisconnect(eslapi::IChannel*) override {}
};

struct Run {
    Router router;
    Bound bound;
    Requests requests;
    std::string host = "127.0.0.1";
    eslapi::ConnServer server;
    int port = 0;
    std::vector<std::unique_ptr<Client>> clients;
    std::set<int32_t> expectLost;
    int32_t lastId = 0;
    Clock::time_point now = Clock::time_point(std::chrono::hours(1));

    void take(Client& client, const Bytes& greeting)
    {
        check(greeting.size() == 8 && wordAt(greeting, 0) == eslapi::IPCReceiver::kGreeting, "greeted");
        client.id = static_cast<int32_t>(wordAt(greeting, 4));
        check(client.id > lastId, "channel ids grow");
        lastId = client.id;
    }

    void connect()
    {
        if (clients.size() >= kMaxClients)
            return;
        clients.push_back(std::make_unique<Client>(now));
        Client& client = *clients.back();
        client.fd = descriptorfuzz::openClient();
        descriptorfuzz::connectClient(client.fd, port);
        take(client, Client::expectFrame(client.fd));
    }

    // The channel ended by either side: its descriptor goes, and a bound one's loss is owed.
    void drop(size_t i)
    {
        ::close(clients[i]->fd);
        if (clients[i]->bound)
            expectLost.insert(clients[i]->id);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void routed(Client& client, uint32_t length)
    {
        ++client.packets;
        check(Client::expectFrame(client.fd) == words({kRouterReply, length}), "the router answers");
    }

    void request(size_t i, uint32_t tag)
    {
        Client& client = *clients[i];
        const Bytes frame = words({eslapi::ConnServer::kRequestKind, tag});
        Client::send(client.fd, frame);
        if (client.bound)
            return routed(client, 8);
        check(Client::expectFrame(client.fd) == frame, "a request is answered");
        client.place.markUseful(now);
    }

    void bind(size_t i, bool known)
    {
        Client& client = *clients[i];
        const Bytes frame = bindTo(known ? "target" : "nope");
        Client::send(client.fd, frame);
        if (client.bound)
            return routed(client, static_cast<uint32_t>(frame.size()));
        if (known) {
            check(Client::expectFrame(client.fd) == words({eslapi::ConnServer::kBindKind, 0}), "bound");
            client.bound = true;
            return;
        }
        // No answer: the request behind it is answered first.
        request(i, 0x5A5A);
    }

    void badFrame(size_t i, size_t length)
    {
        Client& client = *clients[i];
        const Bytes frame(length, 0);
        Client::send(client.fd, frame);
        if (client.bound)
            return routed(client, static_cast<uint32_t>(length));
        check(Client::closedByServer(client.fd), "a bad frame ends its channel");
        drop(i);
    }

    // With no descriptor free, a newcomer is taken on the reserve: it takes the place of the unbound
    // channel that has sent nothing and came first (closed by the server, no loss told), or, with none
    // (the served ones are all within their grace on the real clock), it is refused.
    void newcomerWhenFull()
    {
        const int fd = descriptorfuzz::openClient();
        size_t yielding = clients.size();
        for (size_t i = 0; i < clients.size() && yielding == clients.size(); ++i)
            if (!clients[i]->bound && !clients[i]->place.useful())
                yielding = i;
        descriptorfuzz::FullTable table;
        table.fill();
        descriptorfuzz::connectClient(fd, port);
        const Bytes answer = Client::expectFrame(fd);
        check(answer.size() == 8, "greeted or refused");
        check(static_cast<int32_t>(wordAt(answer, 4)) > lastId, "channel ids grow");
        lastId = static_cast<int32_t>(wordAt(answer, 4));
        const bool refused = yielding == clients.size();
        if (refused) {
            check(wordAt(answer, 0) == eslapi::IPCReceiver::kRefusal, "refused when full and none may go");
            check(Client::closedByServer(fd), "the refused client is closed");
        } else {
            check(wordAt(answer, 0) == eslapi::IPCReceiver::kGreeting, "greeted in a silent channel's place");
            check(Client::closedByServer(clients[yielding]->fd), "the first silent channel gives way");
        }
        // The refused or displaced one's descriptor is the reserve again: no other is free.
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        check(probe < 0, "the reserve is back");
        table.release();
        if (!refused) {
            ::close(clients[yielding]->fd);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(yielding));
        }
        if (refused) {
            ::close(fd);
            return;
        }
        clients.push_back(std::make_unique<Client>(now));
        clients.back()->fd = fd;
        clients.back()->id = lastId;
    }

    // The clock a tick before, at or after the end of the channel's grace (never backwards).
    void toGraceEnd(const Client& client, int tick)
    {
        const Clock::time_point end =
            client.place.lastUseful() + kl::platform::DisplacementChoice::kGrace + Clock::duration(tick - 1);
        now = std::max(now, end);
    }

    // The displacement rule over the model's unbound channels: those that have sent nothing first, the
    // earliest of them; else, past the grace from the last useful message, the one silent for longest,
    // the earlier of equals; the first offered of those.
    void choose(kl::platform::Yielding which)
    {
        kl::platform::DisplacementChoice choice(now, which);
        const Client* chosen = nullptr;
        for (const auto& each : clients)
            if (!each->bound && choice.offer(each->place))
                chosen = each.get();
        const Client* expected = nullptr;
        for (const auto& each : clients) {
            const Client& client = *each;
            if (client.bound || client.place.useful() || (expected != nullptr && client.place.came() >= expected->place.came()))
                continue;
            expected = &client;
        }
        for (const auto& each : clients) {
            const Client& client = *each;
            if (expected != nullptr && !expected->place.useful())
                break;
            if (which == kl::platform::Yielding::SilentOnly || client.bound || !client.place.useful() ||
                client.place.lastUseful() > now - kl::platform::DisplacementChoice::kGrace)
                continue;
            if (expected == nullptr || client.place.lastUseful() < expected->place.lastUseful() ||
                (client.place.lastUseful() == expected->place.lastUseful() &&
                 client.place.came() < expected->place.came()))
                expected = &client;
        }
        check(chosen == expected && choice.found() == (expected != nullptr), "the displacement rule");
        check(!choice.found() || choice.silent() == !expected->place.useful(), "the choice says it is silent");
    }

    void settled(int base)
    {
        check(eventually([&] { return server.receiver()->channelCount() == clients.size(); }),
              "the table holds the open channels");
        check(eventually([&] { return openDescriptors() == base + 2 * static_cast<int>(clients.size()); }),
              "descriptors given back");
        check(eventually([&] {
                  std::lock_guard<std::mutex> guard(router.lock);
                  return router.lost == expectLost;
              }),
              "each lost bound channel told");
        std::lock_guard<std::mutex> guard(router.lock);
        for (const auto& each : clients)
            check(router.packets[each->id] == each->packets, "every bound frame routed once");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Held before anything is counted: the reserve lives as long as the process.
    check(kl::platform::descriptorReserve::renew(), "the reserve");
    const int before = openDescriptors();
    {
        Run run;
        run.server.setConnectionRequestHandler(&run.requests);
        run.server.registerChannel("target", &run.bound);
        check(run.server.init(run.host, 0, 0, &run.router) && run.server.start(), "the server starts");
        run.server.enableAccepting();
        run.port = run.server.getListenPort();
        const int base = openDescriptors();

        for (size_t step = 0; step + 1 < size && step / 2 < kMaxSteps; step += 2) {
            const uint8_t op = data[step];
            const uint8_t arg = data[step + 1];
            const size_t i = run.clients.empty() ? 0 : arg % run.clients.size();
            switch (op % 10) {
            case 0:
            case 1: run.connect(); break;
            case 2:
                if (!run.clients.empty())
                    run.request(i, arg);
                break;
            case 3:
                if (!run.clients.empty())
                    run.bind(i, (arg & 0x80) == 0);
                break;
            case 4:
                if (!run.clients.empty())
                    run.badFrame(i, (arg & 0x80) != 0 ? 4 : arg % 4);
                break;
            case 5:
                if (!run.clients.empty())
                    run.drop(i);
                break;
            case 6: run.newcomerWhenFull(); break;
            case 7:
                if ((arg & 1) != 0 || run.clients.empty())
                    run.now += std::chrono::milliseconds(250) * (arg >> 1);
                else
                    run.toGraceEnd(*run.clients[i], (arg >> 1) % 3);
                break;
            case 8: run.choose((arg & 1) != 0 ? kl::platform::Yielding::SilentOnly : kl::platform::Yielding::Any); break;
            case 9:
                if (!run.clients.empty() && run.clients[i]->bound)
                    run.badFrame(i, 8 + arg);
                break;
            }
            run.settled(base);
        }
        std::set<int32_t> lost;
        {
            std::lock_guard<std::mutex> guard(run.router.lock);
            lost = run.router.lost;
        }
        check(run.server.stop(), "the server stops");
        // Stopping drops the channels without telling the router.
        std::lock_guard<std::mutex> guard(run.router.lock);
        check(run.router.lost == lost, "no loss told by stop");
        for (const auto& each : run.clients)
            check(Client::closedByServer(each->fd), "stop closes every channel");
        for (const auto& each : run.clients)
            ::close(each->fd);
    }
    check(openDescriptors() == before, "every descriptor given back after stop");
    return 0;
}
