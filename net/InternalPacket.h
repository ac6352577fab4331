#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

class Sock;

// One packet-pipe message in memory: a 4-byte header ("S", type, 16-bit little-endian payload length)
// and the payload. Whole messages are at most kLargestMessage bytes.
class InternalPacket {
public:
    static constexpr uint8_t kMagic = 'S';
    static constexpr uint32_t kHeaderSize = 4;
    static constexpr uint32_t kLargestMessage = 2048;
    enum Type : uint8_t { kNone = 0, kClientSetup = 1, kServerWelcome = 2, kData = 3, kStop = 4 };

    InternalPacket() = default;
    virtual ~InternalPacket() = default;

    // Allocates the message and writes its header; the payload is zero.
    void build(uint8_t type, uint16_t payloadLength);
    // Takes a whole message as received.
    void assign(const uint8_t* bytes, uint32_t size);

    bool hasMagic() const { return size_ != 0 && bytes_[0] == kMagic; }
    // 1 to 4; any other type byte reads as 0.
    uint8_t type() const;
    uint16_t payloadLength() const;
    uint8_t* payload() { return bytes_.get() + kHeaderSize; }
    const uint8_t* payload() const { return bytes_.get() + kHeaderSize; }
    const uint8_t* bytes() const { return bytes_.get(); }
    uint16_t size() const { return size_; }

private:
    uint16_t size_ = 0;
    std::unique_ptr<uint8_t[]> bytes_;
};

// The receiver settings a client hands the server: 28 bytes, fields little-endian.
struct ClientSetupBlock {
    static constexpr uint32_t kSize = 28;
    uint8_t bytes[kSize] = {};

    uint32_t word(uint32_t offset) const;
    void setWord(uint32_t offset, uint32_t value);
    static constexpr uint32_t kPromiscuous = 8, kReceiveEnable = 9, kAllMulticast = 10, kMulticastTable = 11,
                              kStationAddress = 19;
};

class ClientSetupSizeError : public std::runtime_error {
public:
    ClientSetupSizeError() : std::runtime_error("client setup block of a wrong size") {}
};

class ServerWelcomeSizeError : public std::runtime_error {
public:
    ServerWelcomeSizeError() : std::runtime_error("server welcome block of a wrong size") {}
};

class ClientSetupPacket : public InternalPacket {
public:
    // Throws ClientSetupSizeError when the block's size word is not 28.
    void build(const ClientSetupBlock& block);
};

class ServerWelcomePacket : public InternalPacket {
public:
    static constexpr uint32_t kSize = 12;
    // Throws ServerWelcomeSizeError when the block's size word is not 12.
    void build(const uint8_t block[kSize]);
    void read(uint8_t block[kSize]) const;
};

class DataPacket : public InternalPacket {
public:
    static constexpr uint32_t kLargestFrame = kLargestMessage - kHeaderSize - 2;
    void build(uint16_t channel, const uint8_t* frame, uint16_t length);
    // Only for a payload of at least 2 bytes.
    uint16_t channel() const;
    const uint8_t* frame() const { return payload() + 2; }
    uint16_t frameLength() const { return static_cast<uint16_t>(payloadLength() - 2); }
};

// Assembles whole messages from one socket.
class InternalPacketStream {
public:
    explicit InternalPacketStream(Sock& socket) : socket_(socket) {}
    // The next whole message; false when the connection ended ("Connection Closed.") or the message is
    // longer than kLargestMessage bytes, both printed on standard output.
    bool readPacket(InternalPacket& packet);

private:
    bool fill(uint32_t wanted);

    Sock& socket_;
    uint32_t received_ = 0;
    uint8_t buffer_[InternalPacket::kLargestMessage] = {};
};
