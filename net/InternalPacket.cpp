#include "net/InternalPacket.h"

#include "net/Sock.h"
#include "runtime/platform/StandardOutput.h"

#include <cstring>
#include <iostream>

void InternalPacket::build(uint8_t type, uint16_t payloadLength)
{
    size_ = static_cast<uint16_t>(payloadLength + kHeaderSize);
    bytes_ = std::make_unique<uint8_t[]>(size_);
    bytes_[0] = kMagic;
    bytes_[1] = type;
    bytes_[2] = static_cast<uint8_t>(payloadLength);
    bytes_[3] = static_cast<uint8_t>(payloadLength >> 8);
}

void InternalPacket::assign(const uint8_t* bytes, uint32_t size)
{
    size_ = static_cast<uint16_t>(size);
    bytes_ = std::make_unique<uint8_t[]>(size);
    std::memcpy(bytes_.get(), bytes, size);
}

uint8_t InternalPacket::type() const
{
    if (size_ < kHeaderSize)
        return kNone;
    const uint8_t type = bytes_[1];
    return type >= kClientSetup && type <= kStop ? type : static_cast<uint8_t>(kNone);
}

uint16_t InternalPacket::payloadLength() const
{
    return size_ < kHeaderSize ? 0 : static_cast<uint16_t>(bytes_[2] | bytes_[3] << 8);
}

uint32_t ClientSetupBlock::word(uint32_t offset) const
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

void ClientSetupBlock::setWord(uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void ClientSetupPacket::build(const ClientSetupBlock& block)
{
    if (block.word(4) != ClientSetupBlock::kSize)
        throw ClientSetupSizeError();
    InternalPacket::build(kClientSetup, ClientSetupBlock::kSize);
    std::memcpy(payload(), block.bytes, ClientSetupBlock::kSize);
}

void ServerWelcomePacket::build(const uint8_t block[kSize])
{
    if ((block[4] | block[5] << 8 | block[6] << 16 | uint32_t(block[7]) << 24) != kSize)
        throw ServerWelcomeSizeError();
    InternalPacket::build(kServerWelcome, kSize);
    std::memcpy(payload(), block, kSize);
}

void ServerWelcomePacket::read(uint8_t block[kSize]) const
{
    std::memset(block, 0, kSize);
    std::memcpy(block, payload(), payloadLength() < kSize ? payloadLength() : kSize);
}

void DataPacket::build(uint16_t channel, const uint8_t* frame, uint16_t length)
{
    InternalPacket::build(kData, static_cast<uint16_t>(length + 2));
    payload()[0] = static_cast<uint8_t>(channel);
    payload()[1] = static_cast<uint8_t>(channel >> 8);
    std::memcpy(payload() + 2, frame, length);
}

uint16_t DataPacket::channel() const
{
    return static_cast<uint16_t>(payload()[0] | payload()[1] << 8);
}

bool InternalPacketStream::fill(uint32_t wanted)
{
    while (received_ < wanted) {
        const long got = socket_.receive(buffer_ + received_, wanted - received_);
        if (got <= 0) {
            std::lock_guard<std::mutex> guard(kl::platform::standardOutputLock());
            std::cout << "Connection Closed." << std::endl;
            return false;
        }
        received_ += static_cast<uint32_t>(got);
    }
    return true;
}

bool InternalPacketStream::readPacket(InternalPacket& packet)
{
    received_ = 0;
    if (!fill(InternalPacket::kHeaderSize))
        return false;
    const uint32_t total = (buffer_[2] | buffer_[3] << 8) + InternalPacket::kHeaderSize;
    if (total > InternalPacket::kLargestMessage) {
        std::lock_guard<std::mutex> guard(kl::platform::standardOutputLock());
        std::cout << "Message too long at " << total << ". Only space for " << InternalPacket::kLargestMessage
                  << std::endl;
        return false;
    }
    if (!fill(total))
        return false;
    packet.assign(buffer_, total);
    return true;
}
