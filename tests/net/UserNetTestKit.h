/*
 * Runs the guest-side network stack with both ends under the test's control. Guest builds Ethernet
 * frames and feeds them to the stack, whose replies pile up in TestWorld until take() parses them.
 * On the other side the stack opens fake sockets, which enter themselves in TestWorld's lists so
 * that a test can queue host data in them and inspect what was sent. Nothing runs by itself: after
 * a test changes a socket or wants time to pass, it calls pump() or runUntil(), which deliver the
 * callbacks one at a time.
 */
#pragma once

// A world double for the guest-side stack of user-mode networking (captured frames, a test clock,
// scripted host sockets), the stack over it, and a guest that builds and reads frames with its own
// code.

#include "net/usernet/ArpLayer.h"
#include "net/usernet/DhcpServer.h"
#include "net/usernet/EthernetLayer.h"
#include "net/usernet/IPv4.h"
#include "net/usernet/IcmpLayer.h"
#include "net/usernet/RealWorldInterface.h"
#include "net/usernet/TCP.h"
#include "net/usernet/UDP.h"
#include "net/usernet/UserNetStack.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace usernet_test {

using Bytes = std::vector<uint8_t>;
using UserNetProxy::MacAddress;

inline uint32_t ip(const char* text)
{
    return inet_addr(text);
}

// Declared early because the sockets hold a reference to the world. Their constructors and
// destructors use its lists, so those are defined further down, once the class is complete.
class TestWorld;

// The test plays the remote host by filling fromHost, urgentByte and hostEnd, and reads what the
// stack sent from toHost. The socket only stores data; TestWorld::step decides when the receiver
// hears of it.
class FakeTcpSocket : public UserNetProxy::host_tcp_socket {
public:
    FakeTcpSocket(TestWorld& world, uint32_t address, uint16_t port, UserNetProxy::socket_callback_receiver* receiver,
                  uint32_t bufferSize, int32_t state);
    ~FakeTcpSocket() override;

    int32_t state() override { return state_; }
    size_t receive(uint8_t* buffer, size_t capacity, bool* urgent, int& status) override
    {
        // Set before the early returns, so that no data for now is not mistaken for the end of the
        // stream.
        status = kStatusMore;
        if (urgent != nullptr)
            *urgent = false;
        if (state_ != kConnected)
            return 0;
        // With an urgent pointer one place in the buffer is kept for the urgent byte. A capacity
        // of 10 therefore takes at most 9 ordinary bytes, and a capacity of 1 takes nothing.
        if (urgent != nullptr && capacity < 2)
            return 0;
        size_t room = urgent != nullptr ? capacity - 1 : capacity;
        size_t count = std::min(room, fromHost.size());
        std::copy(fromHost.begin(), fromHost.begin() + static_cast<long>(count), buffer);
        fromHost.erase(fromHost.begin(), fromHost.begin() + static_cast<long>(count));
        // The end is reported only by a call that finds nothing left, urgent byte included. The
        // last data and the end thus come from two separate calls.
        if (count == 0 && hostEnd && urgentByte.empty()) {
            status = kStatusEnd;
            return 0;
        }
        // The urgent byte follows all ordinary bytes in stream order, so it waits until fromHost
        // is drained. A caller that passes no urgent pointer leaves it queued.
        if (urgent != nullptr && !urgentByte.empty() && fromHost.empty()) {
            buffer[count++] = urgentByte.front();
            urgentByte.clear();
            *urgent = true;
        }
        return count;
    }
    size_t send(const uint8_t* bytes, size_t length, int flags, int& status) override
    {
        status = kStatusMore;
        // A failing send also changes the state, so the stack sees the failure in state() as well
        // as in the status. Nothing is recorded in toHost.
        if (failSends) {
            state_ = kFailed;
            status = kStatusError;
            return 0;
        }
        // Takes what fits: with room for 5, a send of 8 returns 5, and the next one returns 0 and
        // marks the socket blocked. A socket that is not connected counts as having no room.
        size_t count = state_ == kConnected ? std::min(length, sendRoom) : 0;
        if (count == 0) {
            writeBlocked = true;
            return 0;
        }
        toHost.insert(toHost.end(), bytes, bytes + count);
        // Urgent bytes go into both records, so toHost stays the complete stream in order.
        if (flags & kSendUrgent)
            urgentSent.insert(urgentSent.end(), bytes, bytes + count);
        // SIZE_MAX stands for unlimited room and must not be counted down.
        if (sendRoom != SIZE_MAX)
            sendRoom -= count;
        ++sendCalls;
        return count;
    }
    int shutdownSend() override
    {
        shutDown = true;
        // Keeps the stream length at this moment, so a test can tell whether all data went out
        // before the shutdown.
        shutdownAt = toHost.size();
        return 0;
    }

    // Ends a pending connect with `state`; the next pump calls onConnected.
    void complete(int32_t state)
    {
        // The state changes at once, before the callback, so the receiver finds the result in
        // state() when onConnected runs.
        state_ = state;
        connectDone = true;
    }
    // Sets the room to a new amount and does not add to what was left. Clearing writeBlocked is
    // what lets step() call onWritable again.
    void unblock(size_t room = SIZE_MAX)
    {
        sendRoom = room;
        writeBlocked = false;
    }

    TestWorld& world;
    uint32_t address;
    uint16_t port;
    UserNetProxy::socket_callback_receiver* receiver;
    uint32_t bufferSize;
    int32_t state_;
    bool connectDone = false;
    Bytes fromHost;
    Bytes urgentByte;
    bool hostEnd = false;
    Bytes toHost;
    Bytes urgentSent;
    size_t sendRoom = SIZE_MAX;
    bool writeBlocked = false;
    bool failSends = false;
    bool shutDown = false;
    size_t shutdownAt = 0;
    int sendCalls = 0;
};

// Address and port are kept exactly as the stack or the test gave them, with no change of byte
// order.
struct Datagram {
    uint32_t address;
    uint16_t port;
    Bytes data;
};

class FakeUdpSocket : public UserNetProxy::host_udp_socket {
public:
    FakeUdpSocket(TestWorld& world, UserNetProxy::socket_callback_receiver* receiver, uint16_t localPort);
    ~FakeUdpSocket() override;
    void sendTo(uint32_t address, uint16_t port, const uint8_t* bytes, size_t length) override
    {
        sent.push_back(Datagram{address, port, Bytes(bytes, bytes + length)});
    }
    size_t receiveFrom(uint32_t& address, uint16_t& port, uint8_t* buffer, size_t capacity) override
    {
        // With nothing queued the address and port of the caller stay untouched.
        if (incoming.empty())
            return 0;
        Datagram next = incoming.front();
        incoming.pop_front();
        // The datagram has already left the queue, so whatever exceeds the capacity is lost, as
        // with a real datagram socket. Reading 4 bytes of a 10-byte datagram drops the other 6.
        size_t count = std::min(capacity, next.data.size());
        std::copy(next.data.begin(), next.data.begin() + static_cast<long>(count), buffer);
        address = next.address;
        port = next.port;
        return count;
    }

    TestWorld& world;
    UserNetProxy::socket_callback_receiver* receiver;
    uint16_t localPort;
    std::vector<Datagram> sent;
    std::deque<Datagram> incoming;
};

// The world double: frames to the guest are captured, the clock moves only when a test moves it,
// and `pump` runs the callbacks as the real world's dispatch does (restarting after each call).
class TestWorld : public UserNetProxy::real_world_interface {
public:
    std::unique_ptr<UserNetProxy::host_tcp_socket> openTcpSocket(uint32_t address, uint16_t port,
                                                                 UserNetProxy::socket_callback_receiver* receiver,
                                                                 uint32_t bufferSize) override
    {
        ++tcpOpened;
        // With the default kConnecting the test finishes the connect through complete(). If
        // openState is set to kConnected, the socket is usable at once and no onConnected follows.
        return std::make_unique<FakeTcpSocket>(*this, address, port, receiver, bufferSize, openState);
    }
    std::unique_ptr<UserNetProxy::host_udp_socket> openUdpSocket(UserNetProxy::socket_callback_receiver* receiver) override
    {
        return std::make_unique<FakeUdpSocket>(*this, receiver, nextUdpPort++);
    }
    uint64_t now() override { return clock; }
    bool sendToGuest(const uint8_t* frame, size_t length) override
    {
        frames.emplace_back(frame, frame + length);
        return true;
    }
    void dump(const uint8_t* bytes, size_t length, const char* channel) override
    {
        (void)bytes;
        (void)length;
        // Only the channel name is kept, which is enough to check which dumps the stack makes and
        // in what order.
        channels.emplace_back(channel);
    }

    // Runs callbacks until nobody is due; false when that does not settle (a busy loop).
    bool pump(int bound = 100000)
    {
        for (int calls = 0; calls < bound; ++calls) {
            if (!step())
                return true;
        }
        return false;
    }
    // Moves the clock from deadline to deadline up to `until`, pumping at each.
    bool runUntil(uint64_t until)
    {
        // Whatever is due now runs before the clock moves. nearest() relies on this, since it
        // skips deadlines that are not after the clock.
        if (!pump())
            return false;
        for (;;) {
            // With the clock at 100, deadlines at 150 and 400 and `until` at 300, the clock stops
            // at 150, then at 300, and the second timer does not run. Deadlines are asked again
            // each round, because a callback may have set new ones.
            uint64_t next = until;
            for (FakeTcpSocket* socket : tcp)
                nearest(socket->receiver, next);
            for (FakeUdpSocket* socket : udp)
                nearest(socket->receiver, next);
            // Keeps the clock from going back when `until` already lies in the past.
            clock = std::max(clock, next);
            if (!pump())
                return false;
            if (next >= until)
                return true;
        }
    }
    // The newest socket, or null when none is open. The pointer is borrowed and dangles once the
    // stack destroys that socket.
    FakeTcpSocket* lastTcp() const { return tcp.empty() ? nullptr : tcp.front(); }
    FakeUdpSocket* lastUdp() const { return udp.empty() ? nullptr : udp.front(); }

    uint64_t clock = 0;
    std::vector<Bytes> frames;
    std::vector<std::string> channels;
    int32_t openState = UserNetProxy::host_tcp_socket::kConnecting;
    int tcpOpened = 0;
    uint16_t nextUdpPort = 40000;
    // Borrowed pointers: constructors add and destructors remove them, so the world has to outlive
    // its sockets.
    std::vector<FakeTcpSocket*> tcp; // newest first
    std::vector<FakeUdpSocket*> udp;

private:
    void nearest(UserNetProxy::socket_callback_receiver* receiver, uint64_t& next)
    {
        uint64_t deadline = 0;
        if (receiver != nullptr && receiver->nextDeadline(deadline) && deadline > clock && deadline < next)
            next = deadline;
    }
    // Returns after one callback because the callback may open or destroy sockets and so change
    // the list being walked. The next step starts again from the newest socket. For one TCP socket
    // the order is connect, read, write, timer.
    bool step()
    {
        for (FakeTcpSocket* socket : tcp) {
            UserNetProxy::socket_callback_receiver* receiver = socket->receiver;
            if (receiver == nullptr)
                continue;
            if (socket->connectDone) {
                // Cleared before the call, since the receiver may destroy the socket inside
                // onConnected and it must not be touched afterwards.
                socket->connectDone = false;
                receiver->onConnected();
                return true;
            }
            uint64_t deadline = 0;
            bool wantsRead = receiver->wantsRead();
            bool wantsWrite = receiver->wantsWrite();
            bool timer = receiver->nextDeadline(deadline) && clock >= deadline;
            // Readiness depends on what is still queued, so a partial read leads to another
            // callback on the next step. The end of the stream counts as readable too, or the
            // receiver would not learn of it.
            if (wantsRead && socket->state() == UserNetProxy::host_tcp_socket::kConnected &&
                (!socket->fromHost.empty() || !socket->urgentByte.empty() || socket->hostEnd)) {
                receiver->onReadable(!socket->urgentByte.empty());
                return true;
            }
            // Without the blocked flag a receiver that still has data to send would be called
            // again at once, and pump() would not settle.
            if (wantsWrite && !socket->writeBlocked) {
                receiver->onWritable();
                return true;
            }
            // onTimer has to move or drop the deadline, otherwise the same timer is due again on
            // the next step.
            if (timer) {
                receiver->onTimer();
                return true;
            }
        }
        // UDP sockets get their turn only in a step where no TCP socket had anything due. They
        // have no connect or write callbacks.
        for (FakeUdpSocket* socket : udp) {
            uint64_t deadline = 0;
            if (!socket->incoming.empty() && socket->receiver->wantsRead()) {
                socket->receiver->onReadable(false);
                return true;
            }
            if (socket->receiver->nextDeadline(deadline) && clock >= deadline) {
                socket->receiver->onTimer();
                return true;
            }
        }
        return false;
    }
};

inline FakeTcpSocket::FakeTcpSocket(TestWorld& world, uint32_t address, uint16_t port,
                                    UserNetProxy::socket_callback_receiver* receiver, uint32_t bufferSize, int32_t state)
    : world(world), address(address), port(port), receiver(receiver), bufferSize(bufferSize), state_(state)
{
    // Added at the front, which is what makes lastTcp() return the newest.
    world.tcp.insert(world.tcp.begin(), this);
}

inline FakeTcpSocket::~FakeTcpSocket()
{
    world.tcp.erase(std::find(world.tcp.begin(), world.tcp.end(), this));
}

inline FakeUdpSocket::FakeUdpSocket(TestWorld& world, UserNetProxy::socket_callback_receiver* receiver,
                                    uint16_t localPort)
    : world(world), receiver(receiver), localPort(localPort)
{
    world.udp.insert(world.udp.begin(), this);
}

inline FakeUdpSocket::~FakeUdpSocket()
{
    world.udp.erase(std::find(world.udp.begin(), world.udp.end(), this));
}

// The stack as the back end builds it, over the world double, with the default subnet.
struct TestStack {
    // Members are initialised in the order of their declaration, not of this list: the world and
    // the options exist before the stack that is given them, and the references are taken from the
    // stack last.
    explicit TestStack(uint32_t flags = 0, std::vector<std::string> optionList = {},
                       const std::vector<std::string>& searchList = {})
        : options(std::move(optionList)), net(world, &options, static_cast<int32_t>(flags)), ethernet(net.ethernet()),
          arp(net.arp()), ipv4(net.ipv4()), icmp(net.icmp()), tcp(net.tcp()), udp(net.udp()), dhcp(net.dhcp())
    {
        for (const std::string& domain : searchList)
            net.addSearchDomain(domain);
        ipv4.setSubnet(ntohl(ip("172.20.51.0")), 24);
        ethernet.setMacAddress(UserNetProxy::EthernetLayer::kRouterMac);
    }

    // Declared first and so destroyed last: sockets still held by the stack take themselves out of
    // its lists as they go.
    TestWorld world;
    std::vector<std::string> options;
    UserNetStack net;
    UserNetProxy::EthernetLayer& ethernet;
    UserNetProxy::ArpLayer& arp;
    UserNetProxy::IPv4& ipv4;
    UserNetProxy::IcmpLayer& icmp;
    UserNetProxy::TCP<UserNetProxy::IPv4>& tcp;
    UserNetProxy::UDP<UserNetProxy::IPv4>& udp;
    UserNetProxy::DhcpServer& dhcp;
};

// Guest-side packet building, independent of the stack's own code.
inline uint16_t checksum(const Bytes& data, uint32_t start = 0)
{
    uint32_t sum = start;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero, so 0x12 adds 0x1200.
    if (data.size() % 2)
        sum += static_cast<uint32_t>(data.back()) << 8;
    // One fold can carry again, hence the loop: 0x1FFFF becomes 0x10000 and then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

inline uint32_t pseudoSum(uint32_t source, uint32_t destination, uint8_t protocol, size_t length)
{
    uint32_t s = ntohl(source);
    uint32_t d = ntohl(destination);
    return (s >> 16) + (s & 0xffff) + (d >> 16) + (d & 0xffff) + protocol + static_cast<uint32_t>(length);
}

inline void put16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
inline void put32(Bytes& out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value >> 16));
    put16(out, static_cast<uint16_t>(value));
}
// The address is already in network order, so its bytes are copied as they lie in memory. put32
// would reverse them on a little-endian host.
inline void putAddress(Bytes& out, uint32_t address)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
    out.insert(out.end(), bytes, bytes + 4);
}
inline uint16_t get16(const Bytes& data, size_t at)
{
    // at() throws on a short frame, so a truncated one fails the test instead of yielding stray
    // bytes.
    return static_cast<uint16_t>(data.at(at) << 8 | data.at(at + 1));
}
inline uint32_t get32(const Bytes& data, size_t at)
{
    return static_cast<uint32_t>(get16(data, at)) << 16 | get16(data, at + 2);
}
inline uint32_t getAddress(const Bytes& data, size_t at)
{
    uint32_t address;
    // Checking the last of the four bytes covers them all; the pointer then steps back to the
    // first.
    std::memcpy(&address, &data.at(at + 3) - 3, 4);
    return address;
}

struct IpOptions {
    uint8_t ttl = 64;
    uint16_t identification = 0;
    // The raw header field: 0x2000 means more fragments follow, and the low 13 bits give the
    // offset in units of 8 bytes.
    uint16_t flagsOffset = 0;
    uint16_t totalLength = 0; // 0: the real one
};

inline Bytes ipv4Packet(uint32_t source, uint32_t destination, uint8_t protocol, const Bytes& payload,
                        IpOptions options = {})
{
    Bytes out;
    out.push_back(0x45);
    out.push_back(0);
    // A false total length goes in before the checksum is computed, so the header still verifies
    // and only the length is wrong.
    put16(out, options.totalLength != 0 ? options.totalLength : static_cast<uint16_t>(20 + payload.size()));
    put16(out, options.identification);
    put16(out, options.flagsOffset);
    out.push_back(options.ttl);
    out.push_back(protocol);
    // The checksum field must be zero while the sum is taken. It is filled in at bytes 10 and 11
    // before the payload is added, because the IPv4 checksum covers the header alone.
    put16(out, 0);
    putAddress(out, source);
    putAddress(out, destination);
    uint16_t sum = checksum(out);
    out[10] = static_cast<uint8_t>(sum >> 8);
    out[11] = static_cast<uint8_t>(sum);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes udpPacket(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                       const Bytes& data, bool withChecksum = true)
{
    Bytes out;
    put16(out, sourcePort);
    put16(out, destinationPort);
    put16(out, static_cast<uint16_t>(8 + data.size()));
    put16(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    if (withChecksum) {
        uint16_t sum = checksum(out, pseudoSum(source, destination, 17, out.size()));
        // In UDP over IPv4 a zero field means no checksum, so a computed zero is sent as 0xffff,
        // its equal in one's complement.
        if (sum == 0)
            sum = 0xffff;
        out[6] = static_cast<uint8_t>(sum >> 8);
        out[7] = static_cast<uint8_t>(sum);
    }
    return out;
}

struct TcpSegment {
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;
    uint32_t acknowledgement = 0;
    uint8_t flags = 0;
    uint16_t window = 65535;
    uint16_t urgentPointer = 0;
    Bytes options;
    Bytes data;
};

inline Bytes tcpPacket(uint32_t source, uint32_t destination, const TcpSegment& segment)
{
    Bytes out;
    put16(out, segment.sourcePort);
    put16(out, segment.destinationPort);
    put32(out, segment.sequence);
    put32(out, segment.acknowledgement);
    Bytes options = segment.options;
    // The header length is counted in 4-byte words, so options are padded with zeros. Three option
    // bytes become 4, giving 6 words and 0x60 in the next byte. The 4-bit field leaves room for at
    // most 40 bytes of options.
    while (options.size() % 4)
        options.push_back(0);
    out.push_back(static_cast<uint8_t>((5 + options.size() / 4) << 4));
    out.push_back(segment.flags);
    put16(out, segment.window);
    put16(out, 0);
    put16(out, segment.urgentPointer);
    out.insert(out.end(), options.begin(), options.end());
    out.insert(out.end(), segment.data.begin(), segment.data.end());
    uint16_t sum = checksum(out, pseudoSum(source, destination, 6, out.size()));
    out[16] = static_cast<uint8_t>(sum >> 8);
    out[17] = static_cast<uint8_t>(sum);
    return out;
}

// A frame towards the guest, taken apart; `valid` when every checksum in it holds.
struct Seen {
    MacAddress destinationMac{};
    MacAddress sourceMac{};
    uint16_t etherType = 0;
    Bytes payload; // after the Ethernet header
    uint32_t source = 0;
    uint32_t destination = 0;
    uint8_t protocol = 0;
    uint8_t ttl = 0;
    uint16_t identification = 0;
    uint16_t flagsOffset = 0;
    Bytes ipPayload;
    // Stays true for frames that are not IPv4, as nothing in them is checked.
    bool valid = true;
    // TCP and UDP
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    TcpSegment tcp;
    Bytes data;
};

inline Seen parse(const Bytes& frame)
{
    Seen seen;
    // The frame must hold at least the 14 bytes of the Ethernet header.
    std::copy(frame.begin(), frame.begin() + 6, seen.destinationMac.begin());
    std::copy(frame.begin() + 6, frame.begin() + 12, seen.sourceMac.begin());
    seen.etherType = get16(frame, 12);
    seen.payload.assign(frame.begin() + 14, frame.end());
    if (seen.etherType != 0x0800)
        return seen;
    const Bytes& p = seen.payload;
    size_t headerLength = (p.at(0) & 0x0f) * 4u;
    // The total length must match exactly, so a frame with padding after the IP packet counts as
    // invalid too.
    seen.valid = checksum(Bytes(p.begin(), p.begin() + static_cast<long>(headerLength))) == 0 &&
                 get16(p, 2) == p.size();
    seen.identification = get16(p, 4);
    seen.flagsOffset = get16(p, 6);
    seen.ttl = p.at(8);
    seen.protocol = p.at(9);
    seen.source = getAddress(p, 12);
    seen.destination = getAddress(p, 16);
    seen.ipPayload.assign(p.begin() + static_cast<long>(headerLength), p.end());
    const Bytes& t = seen.ipPayload;
    // The mask takes in the more-fragments bit and the offset but not don't-fragment: 0x4000 goes
    // on, 0x2000 stops. A fragment keeps only its IP fields and ipPayload, since the transport
    // checksum covers the whole datagram.
    if ((seen.flagsOffset & 0x3fff) != 0)
        return seen;
    if (seen.protocol == 6) {
        seen.valid = seen.valid && checksum(t, pseudoSum(seen.source, seen.destination, 6, t.size())) == 0;
        seen.sourcePort = seen.tcp.sourcePort = get16(t, 0);
        seen.destinationPort = seen.tcp.destinationPort = get16(t, 2);
        seen.tcp.sequence = get32(t, 4);
        seen.tcp.acknowledgement = get32(t, 8);
        size_t offset = (t.at(12) >> 4) * 4u;
        seen.tcp.flags = t.at(13);
        seen.tcp.window = get16(t, 14);
        seen.tcp.urgentPointer = get16(t, 18);
        seen.tcp.options.assign(t.begin() + 20, t.begin() + static_cast<long>(offset));
        seen.data = seen.tcp.data = Bytes(t.begin() + static_cast<long>(offset), t.end());
    } else if (seen.protocol == 17) {
        // A zero field means the sender gave no checksum, so it is accepted.
        seen.valid = seen.valid && (get16(t, 6) == 0 ||
                                    checksum(t, pseudoSum(seen.source, seen.destination, 17, t.size())) == 0);
        seen.sourcePort = get16(t, 0);
        seen.destinationPort = get16(t, 2);
        seen.data.assign(t.begin() + 8, t.end());
    } else if (seen.protocol == 1) {
        // ICMP sums its message alone, without a pseudo-header.
        seen.valid = seen.valid && checksum(t) == 0;
    }
    return seen;
}

constexpr MacAddress kGuestMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// The guest: sends frames into the stack and takes what came back.
struct Guest {
    explicit Guest(TestStack& stack, uint32_t address = ip("172.20.51.1")) : stack(stack), address(address) {}

    void frame(const Bytes& bytes)
    {
        UserNetProxy::PacketReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        stack.ethernet.receive(reader);
    }
    void ethernet(uint16_t etherType, const Bytes& payload, MacAddress to = UserNetProxy::EthernetLayer::kRouterMac)
    {
        Bytes out(to.begin(), to.end());
        out.insert(out.end(), kGuestMac.begin(), kGuestMac.end());
        put16(out, etherType);
        out.insert(out.end(), payload.begin(), payload.end());
        frame(out);
    }
    // Opcode 1 asks and 2 answers. The target's hardware address is left zero in both cases, and
    // the frame goes to everyone unless `to` says otherwise.
    void arp(uint16_t opcode, uint32_t sender, uint32_t target, MacAddress to = UserNetProxy::EthernetLayer::kBroadcast)
    {
        Bytes out;
        put16(out, 1);
        put16(out, 0x0800);
        out.push_back(6);
        out.push_back(4);
        put16(out, opcode);
        out.insert(out.end(), kGuestMac.begin(), kGuestMac.end());
        putAddress(out, sender);
        out.insert(out.end(), 6, 0);
        putAddress(out, target);
        ethernet(0x0806, out, to);
    }
    // Makes the stack know the guest's hardware address, then forgets the reply.
    void announce()
    {
        // Asks for the gateway's address; the request's sender fields carry the guest's own pair.
        // Every captured frame is then dropped, so call this before the traffic a test wants to
        // look at.
        arp(1, address, stack.ipv4.gatewayAddress());
        stack.world.frames.clear();
    }
    void ipv4(uint32_t destination, uint8_t protocol, const Bytes& payload, IpOptions options = {})
    {
        ethernet(0x0800, ipv4Packet(address, destination, protocol, payload, options));
    }
    void udp(uint32_t destination, uint16_t sourcePort, uint16_t destinationPort, const Bytes& data,
             bool withChecksum = true)
    {
        ipv4(destination, 17, udpPacket(address, destination, sourcePort, destinationPort, data, withChecksum));
    }
    void tcp(uint32_t destination, const TcpSegment& segment)
    {
        ipv4(destination, 6, tcpPacket(address, destination, segment));
    }
    // Empties the capture as it parses, so each call returns only the frames since the last one,
    // oldest first.
    std::vector<Seen> take()
    {
        std::vector<Seen> out;
        for (const Bytes& frame : stack.world.frames)
            out.push_back(parse(frame));
        stack.world.frames.clear();
        return out;
    }

    TestStack& stack;
    uint32_t address;
};

} // namespace usernet_test
