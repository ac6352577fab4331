#pragma once

#include "runtime/platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace transporttest {

using Bytes = std::vector<uint8_t>;

// Generous: only a hung server waits this long.
constexpr int kWaitMs = 20000;

inline void putWord(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline Bytes words(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values)
        putWord(out, value);
    return out;
}

inline Bytes withText(Bytes out, const std::string& text, bool nul = true)
{
    out.insert(out.end(), text.begin(), text.end());
    if (nul)
        out.push_back(0);
    return out;
}

inline uint32_t wordAt(const Bytes& bytes, size_t offset)
{
    return static_cast<uint32_t>(bytes.at(offset)) | static_cast<uint32_t>(bytes.at(offset + 1)) << 8 |
           static_cast<uint32_t>(bytes.at(offset + 2)) << 16 | static_cast<uint32_t>(bytes.at(offset + 3)) << 24;
}

// A debugger's end of a connection, framing by hand (independent of the server's transport code).
class RawClient {
public:
    bool connect(int port)
    {
        socket_ = kl::platform::connectTcp("127.0.0.1", static_cast<uint16_t>(port), kWaitMs);
        return socket_.valid();
    }

    void sendRaw(const Bytes& bytes) { ASSERT_TRUE(socket_.sendAll(bytes.data(), bytes.size(), kWaitMs)); }

    void sendFrame(const Bytes& payload)
    {
        Bytes frame;
        putWord(frame, static_cast<uint32_t>(payload.size()));
        frame.insert(frame.end(), payload.begin(), payload.end());
        sendRaw(frame);
    }

    // False when the connection ended (or nothing came in time) before a whole frame.
    bool readFrame(Bytes& payload)
    {
        Bytes length;
        if (!readExactly(length, 4))
            return false;
        return readExactly(payload, wordAt(length, 0));
    }

    Bytes frame()
    {
        Bytes payload;
        EXPECT_TRUE(readFrame(payload));
        return payload;
    }

    // The greeting or refusal: {word, channel id}.
    std::pair<uint32_t, uint32_t> greeting()
    {
        const Bytes payload = frame();
        if (payload.size() != 8) {
            ADD_FAILURE() << "greeting of " << payload.size() << " bytes";
            return {0, 0};
        }
        return {wordAt(payload, 0), wordAt(payload, 4)};
    }

    // True when the server closed the connection (end of input or reset) before any further byte.
    bool closedByServer()
    {
        uint8_t byte = 0;
        for (;;) {
            if (!kl::platform::waitReadable(socket_.fd(), kWaitMs))
                return false;
            const ssize_t got = socket_.receive(&byte, 1);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
            if (got > 0)
                return false;
        }
    }

    // Nothing is waiting to be read right now.
    bool nothingPending()
    {
        uint8_t byte = 0;
        return ::recv(socket_.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
    }

    void close() { socket_.close(); }
    int fd() const { return socket_.fd(); }

private:
    bool readExactly(Bytes& out, size_t n)
    {
        out.resize(n);
        size_t have = 0;
        while (have < n) {
            const ssize_t got = socket_.receive(out.data() + have, n - have);
            if (got > 0) {
                have += static_cast<size_t>(got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return false;
            if (!kl::platform::waitReadable(socket_.fd(), kWaitMs))
                return false;
        }
        return true;
    }

    kl::platform::Socket socket_;
};

} // namespace transporttest
