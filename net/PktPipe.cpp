/*
 * Carries frames over a TCP socket, with a receive thread on one side and the controller on the
 * other. open parses the address and prepares the socket, start connects and launches the thread,
 * and stop ends both; settings are ignored before start and after stop, when there is no setup
 * block. The thread turns Data messages into heap records and alone moves writeIndex_, while the
 * taking side alone moves readIndex_, so the ring needs no lock but allows just one consumer at a
 * time.
 */
#include "net/PktPipe.h"

#include <cstring>
#include <algorithm>

namespace {

// The lost-frame warning is given once per process, for all pipes.
std::atomic<bool> lossReported{false};

} // namespace

PktPipe::PktPipe(Listener* listener, MsgInterface* sink) : PktInterface(listener, sink)
{
}

PktPipe::~PktPipe()
{
    // The thread has to be gone first, or it could queue a record after the ring is emptied.
    stop();
    discardWaiting();
}

bool PktPipe::open(const std::string& arguments, bool)
{
    host_ = kDefaultHost;
    std::string portText = arguments;
    const size_t colon = arguments.find(':');
    if (colon != std::string::npos) {
        host_ = arguments.substr(0, colon);
        portText = arguments.substr(colon + 1);
    }
    // Stream rules: leading blanks skipped, digits up to the first other character, none gives 0.
    uint32_t port = kDefaultPort;
    if (!portText.empty()) {
        port = 0;
        size_t at = portText.find_first_not_of(" \t\n\v\f\r");
        if (at != std::string::npos && portText[at] == '+')
            ++at;
        // The clamp at 65536 keeps a long digit string from wrapping round into the valid range:
        // 99999 becomes 65536 and is refused, while 5000x gives 5000.
        for (; at < portText.size() && portText[at] >= '0' && portText[at] <= '9'; ++at)
            port = std::min<uint32_t>(port * 10 + static_cast<uint32_t>(portText[at] - '0'), kMaxPort + 1);
    }
    if (host_.empty())
        host_ = kDefaultHost;
    if (port < kMinPort || port > kMaxPort) {
        if (sink_ != nullptr)
            sink_->message(0, "Invalid port number " + arguments + ". Use a number between MIN_PORT and MAX_PORT");
        return false;
    }
    port_ = static_cast<uint16_t>(port);
    socket_ = std::make_unique<ClientSock>(host_, port_);
    if (!socket_->startup()) {
        if (sink_ != nullptr)
            sink_->message(0, "Unable to open packet pipe on port " + std::to_string(port_));
        return false;
    }
    return true;
}

bool PktPipe::start()
{
    // A second start restarts instead of leaving a running thread behind.
    stop();
    setup_ = std::make_unique<ClientSetupBlock>();
    setup_->setWord(0, 1);
    setup_->setWord(4, ClientSetupBlock::kSize);
    setup_->bytes[ClientSetupBlock::kReceiveEnable] = 1;
    if (!socket_)
        throw SocketNotOpenError();
    if (!socket_->open())
        return false;
    // Both flags are set before the thread exists; set later, running_ could be seen false and end
    // the loop at once, and the thread's own ended_ could be overwritten.
    running_.store(true, std::memory_order_release);
    ended_.store(false, std::memory_order_release);
    thread_ = std::thread(&PktPipe::receiveThread, this);
    socket_->setNoDelay();
    return true;
}

void PktPipe::stop()
{
    // Tests the thread, not running_, because a thread that ended by itself still has to be joined
    // and its socket closed.
    if (thread_.joinable()) {
        // Cleared before the shutdown, so that the read it breaks off is not taken for a lost
        // connection.
        running_.store(false, std::memory_order_release);
        socket_->requestClose();
        // Wakes the receive thread's wait at once instead of at its next time-out.
        socket_->shutdown();
        thread_.join();
        socket_->close();
    }
    setup_.reset();
}

void PktPipe::sendSetup()
{
    // The message is built from the whole block, so settings made earlier go out again with the
    // new one.
    ClientSetupPacket message;
    message.build(*setup_);
    socket_->send(message.bytes(), message.size());
}

void PktPipe::setMacAddress(const uint8_t address[6])
{
    if (!setup_)
        return;
    std::memcpy(setup_->bytes + ClientSetupBlock::kStationAddress, address, 6);
    sendSetup();
}

void PktPipe::setAddressFilter(bool filter)
{
    if (!setup_)
        return;
    setup_->bytes[ClientSetupBlock::kPromiscuous] = filter ? 0 : 1;
    sendSetup();
}

void PktPipe::setReceiveEnable(bool enable)
{
    if (!setup_)
        return;
    setup_->bytes[ClientSetupBlock::kReceiveEnable] = enable ? 1 : 0;
    sendSetup();
    // Waiting frames are dropped on enabling as well as on disabling.
    discardWaiting();
}

void PktPipe::setAllMulticast(bool all)
{
    if (!setup_)
        return;
    setup_->bytes[ClientSetupBlock::kAllMulticast] = all ? 1 : 0;
    sendSetup();
}

void PktPipe::setMulticastTable(const uint8_t table[8])
{
    if (!setup_)
        return;
    std::memcpy(setup_->bytes + ClientSetupBlock::kMulticastTable, table, 8);
    sendSetup();
}

bool PktPipe::send(const uint8_t* frame, uint32_t length)
{
    if (length > DataPacket::kLargestFrame || !socket_)
        return true;
    DataPacket message;
    message.build(0, frame, static_cast<uint16_t>(length));
    socket_->send(message.bytes(), message.size());
    return true;
}

bool PktPipe::hasPacket()
{
    return readIndex_.load(std::memory_order_relaxed) != writeIndex_.load(std::memory_order_acquire);
}

uint32_t PktPipe::nextPacketLength()
{
    // Needs hasPacket to have returned true, since an empty slot holds null.
    return ring_[readIndex_.load(std::memory_order_relaxed)]->length;
}

PacketRecord* PktPipe::takePacket()
{
    const uint32_t read = readIndex_.load(std::memory_order_relaxed);
    PacketRecord* record = ring_[read];
    ring_[read] = nullptr;
    // Stored last, so the receive thread cannot reuse the slot before it has been read and
    // cleared.
    readIndex_.store((read + 1) % kSlots, std::memory_order_release);
    return record;
}

void PktPipe::freePacket(PacketRecord* record)
{
    delete[] record->data;
    delete record;
}

void PktPipe::discardWaiting()
{
    while (hasPacket())
        freePacket(takePacket());
}

void PktPipe::receiveThread()
{
    InternalPacketStream stream(*socket_);
    InternalPacket message;
    bool welcomed = false;
    bool broken = false;
    while (running_.load(std::memory_order_acquire)) {
        if (!stream.readPacket(message)) {
            broken = running_.load(std::memory_order_acquire);
            break;
        }
        if (!message.hasMagic()) {
            if (sink_ != nullptr)
                sink_->message(0, "Invalid message received. Aborting connection.");
            broken = true;
            break;
        }
        switch (message.type()) {
        case InternalPacket::kServerWelcome: welcomed = true; break;
        case InternalPacket::kStop: running_.store(false, std::memory_order_release); break;
        case InternalPacket::kData: {
            // A payload without a whole channel word carries no frame.
            if (!welcomed || message.payloadLength() < 2)
                break;
            const uint32_t write = writeIndex_.load(std::memory_order_relaxed);
            const uint32_t next = (write + 1) % kSlots;
            // One slot stays free, because equal indices mean empty; the ring thus holds at most
            // 127 frames, and a new one is dropped when it is full.
            if (next == readIndex_.load(std::memory_order_acquire)) {
                if (!lossReported.exchange(true) && sink_ != nullptr)
                    sink_->message(2, "Receive lost due to full buffer");
                break;
            }
            auto* record = new PacketRecord;
            // The first two payload bytes are the channel, low byte first: 0x34 0x12 gives 0x1234,
            // and a 62-byte payload leaves a 60-byte frame.
            record->length = message.payloadLength() - 2u;
            record->channel = static_cast<uint16_t>(message.payload()[0] | message.payload()[1] << 8);
            record->data = new uint8_t[record->length + 1];
            std::memcpy(record->data, message.payload() + 2, record->length);
            ring_[write] = record;
            // Publishes the record; the acquire load in hasPacket then sees its contents complete.
            writeIndex_.store(next, std::memory_order_release);
            if (listener_ != nullptr)
                listener_->packetReceived(this);
            break;
        }
        default: break;
        }
    }
    // The server sees the end at once; the descriptor itself is closed by stop.
    if (broken)
        socket_->shutdown();
    // running_ can still be true after a bad message or a failed read, so ended_ marks the end on
    // its own.
    ended_.store(true, std::memory_order_release);
}
