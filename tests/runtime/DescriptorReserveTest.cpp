#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/IPv4Sockets.h"
#include "runtime/platform/Socket.h"
#include "tests/support/NoFreeDescriptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace reserve = kl::platform::descriptorReserve;
using kl::platform::Socket;

using tests::NoFreeDescriptor;

struct Pending {
    Socket listener = kl::platform::listenLoopback(0, 64);
    Socket connect() const { return kl::platform::connectTcp("127.0.0.1", listener.localPort(), 10000); }
};

// True when the server's side of `client` was reset (refused) rather than kept open.
bool resetByPeer(const Socket& client)
{
    if (!kl::platform::waitReadable(client.fd(), 10000))
        return false;
    char byte = 0;
    return ::recv(client.fd(), &byte, 1, 0) < 0 && errno == ECONNRESET;
}

TEST(DescriptorReserve, AClientPastTheLimitIsRefusedAndTheReserveComesStraightBack)
{
    Pending server;
    ASSERT_TRUE(server.listener.valid());
    std::vector<Socket> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(server.connect());
        ASSERT_TRUE(clients.back().valid());
    }
    ASSERT_TRUE(kl::platform::waitReadable(server.listener.fd(), 10000));
    ASSERT_TRUE(reserve::renew());
    NoFreeDescriptor full;
    ASSERT_FALSE(kl::platform::acceptConnection(server.listener).valid());
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(errno)) << errno;
    // One reserve refuses every pending client in turn.
    for (const Socket& client : clients) {
        EXPECT_TRUE(reserve::refusePending(server.listener));
        EXPECT_TRUE(resetByPeer(client));
    }
    EXPECT_FALSE(kl::platform::waitReadable(server.listener.fd(), 0));
    EXPECT_FALSE(reserve::refusePending(server.listener));
    EXPECT_EQ(errno, EAGAIN);
}

TEST(DescriptorReserve, AClientKeptOnTheReserveLeavesItOwedUntilASocketClosesIntoIt)
{
    Pending server;
    ASSERT_TRUE(server.listener.valid());
    Socket first = server.connect();
    Socket second = server.connect();
    Socket third = server.connect();
    ASSERT_TRUE(first.valid() && second.valid() && third.valid());
    ASSERT_TRUE(kl::platform::waitReadable(server.listener.fd(), 10000));
    Socket other = kl::platform::acceptConnection(server.listener);
    ASSERT_TRUE(other.valid());
    ASSERT_TRUE(reserve::renew());
    NoFreeDescriptor full;
    Socket kept = reserve::acceptOnReserve(server.listener);
    ASSERT_TRUE(kept.valid());
    EXPECT_FALSE(reserve::renew());
    EXPECT_FALSE(reserve::acceptOnReserve(server.listener).valid());
    EXPECT_EQ(errno, EMFILE);
    // The closing socket's number is taken over, never free: no other open gets it.
    other.close();
    EXPECT_LT(open("/dev/null", O_RDONLY), 0);
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(errno));
    EXPECT_TRUE(reserve::refusePending(server.listener));
    EXPECT_TRUE(resetByPeer(third));
}

// The reserve is the process's: whatever earlier cases left, a client kept on it first leaves it out.
TEST(DescriptorReserve, WithoutAFreeDescriptorNothingIsTakenUntilOneComesBack)
{
    Pending server;
    ASSERT_TRUE(server.listener.valid());
    Socket first = server.connect();
    Socket client = server.connect();
    ASSERT_TRUE(first.valid() && client.valid());
    ASSERT_TRUE(kl::platform::waitReadable(server.listener.fd(), 10000));
    ASSERT_TRUE(reserve::renew());
    Socket kept = reserve::acceptOnReserve(server.listener);
    ASSERT_TRUE(kept.valid());
    NoFreeDescriptor full;
    EXPECT_FALSE(reserve::renew());
    EXPECT_FALSE(reserve::refusePending(server.listener));
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(errno));
    full.release();
    EXPECT_TRUE(reserve::renew());
    EXPECT_TRUE(reserve::refusePending(server.listener));
    EXPECT_TRUE(resetByPeer(client));
}

// Several servers at the limit at once, each on its own thread as the debug server, the JSON-RPC
// server and the terminals are: every client of each is refused, none is left pending, and no accept
// takes the descriptor another freed for its own. Rounds, since the threads meet only now and then.
TEST(DescriptorReserve, ServersOnSeveralThreadsAtTheLimitRefuseEveryClient)
{
    constexpr int kServers = 3;
    constexpr int kClients = 25;
    constexpr int kRounds = 8;
    std::vector<Pending> servers(kServers);
    for (const Pending& server : servers)
        ASSERT_TRUE(server.listener.valid());
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::vector<Socket>> clients(kServers);
        for (int s = 0; s < kServers; ++s) {
            for (int c = 0; c < kClients; ++c) {
                clients[s].push_back(servers[s].connect());
                ASSERT_TRUE(clients[s].back().valid());
            }
        }
        ASSERT_TRUE(reserve::renew());
        std::atomic<int> refused{0};
        std::atomic<int> served{0};
        std::atomic<int> ready{0};
        std::atomic<int> finished{0};
        std::atomic<bool> go{false};
        std::atomic<bool> leave{false};
        // Started and ended while descriptors are free: a sanitizer's checks there open one.
        std::vector<std::thread> threads;
        for (int s = 0; s < kServers; ++s) {
            threads.emplace_back([&, s] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                // Bounds the case when the reserve is lost: the clients left would wait for ever.
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (std::chrono::steady_clock::now() < end) {
                    Socket accepted = kl::platform::acceptConnection(servers[s].listener);
                    // Only a descriptor another thread freed for its own accept could be had here.
                    if (accepted.valid()) {
                        ++served;
                        continue;
                    }
                    // At the limit accept fails so also with nothing pending; the reserve tells.
                    if (reserve::refusePending(servers[s].listener))
                        ++refused;
                    else if (!kl::platform::isOutOfDescriptors(errno))
                        break;
                }
                ++finished;
                while (!leave.load())
                    std::this_thread::yield();
            });
        }
        while (ready.load() < kServers)
            std::this_thread::yield();
        {
            NoFreeDescriptor full;
            go.store(true);
            while (finished.load() < kServers)
                std::this_thread::yield();
        }
        leave.store(true);
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(served.load(), 0) << "round " << round;
        ASSERT_EQ(refused.load(), kServers * kClients) << "round " << round;
        for (const auto& set : clients)
            for (const Socket& client : set)
                ASSERT_TRUE(resetByPeer(client)) << "round " << round;
    }
}

// The connections of one server as its room maker sees them; each closed one is written to `closed` as
// the server's letter and its index. `beforeYield` runs as a yield begins, under the server's lock.
class PlacesServer {
public:
    using Clock = kl::platform::ConnectionPlace::Clock;

    PlacesServer(char letter, std::vector<std::string>& closed) : letter_(letter), closed_(closed)
    {
        id_ = reserve::addRoomMaker({[this](kl::platform::DisplacementChoice& choice) { return first(choice) >= 0; },
                                     [this](const kl::platform::DisplacementChoice& choice) { return yield(choice); }});
    }
    ~PlacesServer() { reserve::removeRoomMaker(id_); }

    // A connection that came `cameAgo` ms before now, served a request `usefulAgo` ms before now (if not negative).
    struct Held {
        int cameAgo;
        int usefulAgo = -1;
    };
    void add(const std::vector<Held>& held)
    {
        const Clock::time_point now = Clock::now();
        for (const Held& each : held) {
            places_.emplace_back(now - std::chrono::milliseconds(each.cameAgo));
            if (each.usefulAgo >= 0)
                places_.back().markUseful(now - std::chrono::milliseconds(each.usefulAgo));
            open_.push_back(true);
        }
    }
    kl::platform::ConnectionPlace& place(size_t i) { return places_[i]; }

    std::function<void()> beforeYield;

private:
    int first(kl::platform::DisplacementChoice& choice)
    {
        int found = -1;
        for (size_t i = 0; i < places_.size(); ++i)
            if (open_[i] && choice.offer(places_[i]))
                found = static_cast<int>(i);
        return found;
    }
    bool yield(const kl::platform::DisplacementChoice& choice)
    {
        if (beforeYield)
            beforeYield();
        kl::platform::DisplacementChoice mine = choice.anew();
        const int found = first(mine);
        if (found < 0 || !mine.notAfter(choice))
            return false;
        open_[static_cast<size_t>(found)] = false;
        closed_.push_back(letter_ + std::to_string(found));
        return true;
    }

    char letter_;
    std::vector<std::string>& closed_;
    std::deque<kl::platform::ConnectionPlace> places_;
    std::vector<bool> open_;
    int id_ = 0;
};

// Room is made across servers as in one: every silent connection, the one that came first first, then
// those past their grace, silent for longest first; one served within its grace keeps its place.
TEST(DescriptorReserve, RoomIsMadeByTheConnectionThatGivesWayFirstOfAnyServer)
{
    std::vector<std::string> closed;
    PlacesServer a('a', closed);
    PlacesServer b('b', closed);
    a.add({{10000}, {7000}, {20000, 9000}, {30000, 100}});
    b.add({{9000}, {8000}, {20000, 12000}, {500}});
    while (reserve::makeRoom())
        ASSERT_LT(closed.size(), 8u);
    EXPECT_EQ(closed, (std::vector<std::string>{"a0", "b0", "b1", "a1", "b3", "b2", "a2"}));
}

// A connection picked that speaks before it is closed keeps its place: the choice is made again, and
// the next in order goes, of whichever server.
TEST(DescriptorReserve, APickedConnectionThatSpeaksBeforeItIsClosedKeepsItsPlace)
{
    std::vector<std::string> closed;
    PlacesServer a('a', closed);
    PlacesServer b('b', closed);
    a.add({{10000}, {5000}});
    b.add({{8000}});
    a.beforeYield = [&] {
        a.place(0).markUseful();
        a.beforeYield = nullptr;
    };
    EXPECT_TRUE(reserve::makeRoom());
    EXPECT_TRUE(reserve::makeRoom());
    EXPECT_FALSE(reserve::makeRoom());
    EXPECT_EQ(closed, (std::vector<std::string>{"b0", "a1"}));
}

TEST(DescriptorReserve, TellsTheLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(kl::platform::descriptorLimitText(), std::to_string(low.rlim_cur));
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(EMFILE));
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(ENFILE));
    EXPECT_FALSE(kl::platform::isOutOfDescriptors(EAGAIN));
}

} // namespace
