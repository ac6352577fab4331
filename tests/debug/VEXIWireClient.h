// A debugger client over TCP built on the debug-interface server's own marshaller: the packet frames,
// the broker and target channels, the version handshake and the few calls the tests make.
#pragma once

#include "debug/VEXIMarshaller.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexiwire {

using namespace eslapi;
using M = VEXIMarshaller;

struct Client {
    int fd = -1;
    uint32_t version = 0;
    uint32_t seq = 0;
    std::deque<WireBuffer> callbacks;

    explicit Client(int port)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("connect");
        WireBuffer greeting = frame();
        WireReader in(greeting.data(), greeting.size());
        uint32_t word = 0;
        M::readU32(in, word);
        if (word != 123456)
            throw std::runtime_error("no greeting");
    }
    ~Client() { close(fd); }
    VEXIMarshaller m() const { return VEXIMarshaller(version == 0 ? VEXI_PEER_2_0 : version); }

    bool recvAll(uint8_t* p, size_t n)
    {
        while (n > 0) {
            ssize_t got = recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= size_t(got);
        }
        return true;
    }
    // Empty at the connection's end.
    WireBuffer frame(bool* eof = nullptr)
    {
        uint8_t len[4];
        if (!recvAll(len, 4)) {
            if (eof != nullptr)
                *eof = true;
            return {};
        }
        WireBuffer out(len[0] | len[1] << 8 | len[2] << 16 | uint32_t(len[3]) << 24);
        if (!recvAll(out.data(), out.size()))
            throw std::runtime_error("frame cut");
        return out;
    }
    void send(const WireBuffer& payload)
    {
        WireBuffer bytes;
        M::writeU32(bytes, static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void bind(const std::string& name)
    {
        WireBuffer b;
        M::writeU32(b, 7);
        M::writeWholeText(b, name.c_str());
        send(b);
        WireBuffer reply = frame();
        ASSERT_EQ(reply, (WireBuffer{7, 0, 0, 0, 0, 0, 0, 0}));
    }
    // The reply's fields after its header.
    WireBuffer call(uint32_t id, const WireBuffer& args = {})
    {
        WireBuffer b;
        if (version > VEXI_PEER_7_0) {
            M::writeU32(b, 3);
            M::writeU32(b, ++seq);
        }
        M::writeU32(b, 0);
        M::writeU32(b, id);
        b.insert(b.end(), args.begin(), args.end());
        send(b);
        for (;;) {
            WireBuffer f = frame();
            WireReader in(f.data(), f.size());
            uint32_t kind = 0, got = 0, s = 0;
            M::readU32(in, kind);
            if (kind == 3) {
                M::readU32(in, s);
                M::readU32(in, kind);
            }
            M::readU32(in, got);
            if (kind != 0) {
                callbacks.push_back(f);
                continue;
            }
            if (got != id || (version > VEXI_PEER_7_0 && s != seq))
                throw std::runtime_error("reply to another call");
            return WireBuffer(in.pos, in.end);
        }
    }
    // kind, id and fields of the next callback.
    WireBuffer callback(uint32_t& id)
    {
        WireBuffer f;
        if (!callbacks.empty()) {
            f = callbacks.front();
            callbacks.pop_front();
        } else {
            f = frame();
        }
        WireReader in(f.data(), f.size());
        uint32_t kind = 0;
        M::readU32(in, kind);
        if (kind == 3) {
            M::readU32(in, kind);
            M::readU32(in, kind);
        }
        M::readU32(in, id);
        return WireBuffer(in.pos, in.end);
    }
    void handshake(const std::string& text)
    {
        const std::string command = "QPDI_VERSION " + text;
        WireBuffer args;
        M::writeU32(args, static_cast<uint32_t>(command.size() + 1));
        M::writeWholeText(args, command.c_str());
        M::writeU32(args, 0);
        EXPECT_EQ(call(6, args), (WireBuffer{0, 0, 0, 0}));
        const size_t dot = text.find('.');
        version = uint32_t(std::stoul(text) << 16 | (dot == std::string::npos ? 0 : std::stoul(text.substr(dot + 1))));
    }
};

inline uint32_t status(const WireBuffer& reply, size_t at)
{
    WireReader in(reply.data() + at, reply.size() - at);
    uint32_t value = 0xDEAD;
    M::readU32(in, value);
    return value;
}

// Selects the simulation on the broker channel (target calls wait for it); returns the cpu0 name and
// gives every target's name in `names` when asked.
inline std::string selectSimulation(Client& broker, std::vector<std::string>* names = nullptr)
{
    broker.bind("_BROKER_CHANNEL_");
    broker.handshake("7.2");
    VEXIMarshaller m = broker.m();
    WireBuffer args;
    M::writeU32(args, 0);
    M::writeU64(args, 0x1111);
    M::writeU64(args, 0x2222);
    args.insert(args.end(), {1, 1, 1});
    WireBuffer handle = broker.call(163, args);
    EXPECT_EQ(handle.size(), 8u);
    WireBuffer infos;
    M::writeU64(infos, 0);
    M::writeU32(infos, 0);
    M::writeU32(infos, 64);
    WireBuffer reply = broker.call(164, infos);
    WireReader in(reply.data(), reply.size());
    uint32_t st = 1, count = 0;
    M::readU32(in, st);
    M::readU32(in, count);
    EXPECT_EQ(st, 0u);
    std::string cpu0;
    for (uint32_t i = 0; i < count; ++i) {
        VEXITargetInfo_t info;
        m.read(in, info);
        const std::string name = info.instanceName;
        if (names != nullptr)
            names->push_back(name);
        if (name.size() >= 16 && name.compare(name.size() - 16, 16, "css.cluster.cpu0") == 0)
            cpu0 = name;
    }
    EXPECT_FALSE(in.failed);
    EXPECT_EQ(in.remaining(), 0u);
    return cpu0;
}

inline std::vector<uint64_t> readRegisters(Client& c, const std::vector<uint32_t>& numbers, WireBuffer* raw = nullptr)
{
    VEXIMarshaller m = c.m();
    WireBuffer args;
    M::writeU32(args, static_cast<uint32_t>(numbers.size()));
    for (uint32_t n : numbers) {
        VEXIRegValue_t v;
        v.regNumber = n;
        m.write(args, v);
    }
    M::writeU8(args, 0);
    WireBuffer reply = c.call(31, args);
    if (raw != nullptr)
        *raw = reply;
    WireReader in(reply.data(), reply.size());
    uint32_t got = 0;
    M::readU32(in, got);
    std::vector<uint64_t> values;
    for (uint32_t i = 0; i < got; ++i) {
        VEXIRegValue_t v;
        m.read(in, v);
        uint64_t value = 0;
        std::memcpy(&value, v.bytes, 8);
        values.push_back(value);
    }
    uint32_t st = 1;
    M::readU32(in, st);
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(in.remaining(), 0u);
    return values;
}

} // namespace vexiwire
