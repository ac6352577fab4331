#include "net/usernet/TCP.h"

#include "net/usernet/EthernetLayer.h"
#include "net/usernet/IcmpLayer.h"
#include "runtime/platform/HostClock.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace UserNetProxy {

namespace {

constexpr uint16_t kDnsPort = 53;
constexpr uint32_t kLargestLimit = 536870912;
constexpr uint32_t kSmallestLimit = 256;
constexpr size_t kGrowthCeiling = 262143;
constexpr uint8_t kFlagBits = 0x3f;

int32_t difference(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b);
}

// A decimal number after leading blanks; false unless it is above 0 and fits 31 bits.
bool positiveNumber(const std::string& text, uint32_t& value)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    uint64_t number = 0;
    size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        number = number * 10 + static_cast<uint32_t>(text[at] - '0');
        if (number > INT32_MAX)
            return false;
    }
    if (digits == 0 || number == 0)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

uint32_t clampLimit(int32_t size, uint32_t current)
{
    if (size <= 0)
        return current;
    uint32_t value = static_cast<uint32_t>(size);
    return std::min(std::max(value, kSmallestLimit), kLargestLimit);
}

} // namespace

bool TCP<IPv4>::Key::operator<(const Key& other) const
{
    int order = std::memcmp(&guestAddress, &other.guestAddress, 4);
    if (order != 0)
        return order < 0;
    order = std::memcmp(&remoteAddress, &other.remoteAddress, 4);
    if (order != 0)
        return order < 0;
    if (guestPort != other.guestPort)
        return guestPort < other.guestPort;
    return remotePort < other.remotePort;
}

TCP<IPv4>::TCP(real_world_interface& world, bool flagA, bool flagB)
    : world_(world), flagA_(flagA), flagB_(flagB),
      random_(static_cast<std::mt19937::result_type>(kl::hostSeed())), segment_(1602)
{
}

TCP<IPv4>::~TCP()
{
    while (!table_.empty())
        delete table_.begin()->second;
}

void TCP<IPv4>::attach(IPv4* ipv4, IcmpLayer* icmp)
{
    ipv4_ = ipv4;
    icmp_ = icmp;
}

uint32_t TCP<IPv4>::initialSequence()
{
    uint32_t high = random_() & 0xffff;
    uint32_t low = random_() & 0xffff;
    return high << 16 | low;
}

TCP<IPv4>::connection* TCP<IPv4>::find(uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort,
                                       uint16_t remotePort) const
{
    auto it = table_.find(Key{guestAddress, remoteAddress, guestPort, remotePort});
    return it == table_.end() ? nullptr : it->second;
}

void TCP<IPv4>::abortConnection(uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort,
                                uint16_t remotePort)
{
    delete find(guestAddress, remoteAddress, guestPort, remotePort);
}

TCP<IPv4>::connection* TCP<IPv4>::acceptConnection(TCP& layer, uint32_t remoteAddress, uint32_t guestAddress,
                                                   uint16_t remotePort, uint16_t guestPort,
                                                   std::unique_ptr<host_tcp_socket> socket)
{
    auto* created = new connection(layer, guestAddress, remoteAddress, guestPort, remotePort);
    created->attachSocket(std::move(socket));
    return created->output(0) ? created : nullptr;
}

void TCP<IPv4>::receive(PacketReader& reader, uint32_t source, uint32_t destination, const quotedDatagram& quoted)
{
    const uint8_t* segment = reader.data();
    uint32_t length = reader.remaining();
    world_.dump(segment, length, "tcpin");
    int kind = ipv4_->classify(destination);
    if (kind == kBroadcast)
        return;
    uint16_t sourcePort = reader.u16();
    uint16_t destinationPort = reader.u16();
    uint32_t sequence = reader.u32();
    uint32_t acknowledgement = reader.u32();
    uint32_t dataOffset = reader.u8() >> 4;
    uint8_t flags = reader.u8() & kFlagBits;
    uint16_t window = reader.u16();
    reader.u16();
    uint16_t urgentPointer = reader.u16();
    if (dataOffset < 5)
        return;
    if (IPv4::pseudoHeaderChecksum(source, destination, IPv4::kTcp, segment, length) != 0)
        return;

    uint32_t optionBytes = std::min(reader.remaining(), dataOffset * 4 - 20);
    PacketReader options(reader.data(), optionBytes);
    reader.skip(optionBytes);
    uint32_t mss = kDefaultMss;
    uint8_t scale = 0;
    while (options.remaining() > 0) {
        uint8_t option = options.u8();
        if (option == 0)
            break;
        if (option == 1)
            continue;
        if (option == 2) {
            options.u8();
            mss = options.u16();
        } else if (option == 3) {
            options.u8();
            scale = std::min<uint8_t>(options.u8(), 14);
        } else {
            uint8_t optionLength = options.u8();
            if (optionLength > 2)
                options.skip(optionLength - 2u);
        }
    }
    // An MSS of 0 would stall the connection: it counts as absent.
    if (mss == 0)
        mss = kDefaultMss;

    if (connection* found = find(source, destination, sourcePort, destinationPort)) {
        found->segmentArrived(flags, sequence, acknowledgement, sequence + urgentPointer, window, mss, scale, reader,
                              quoted);
        return;
    }
    if ((flags & (kSyn | kAck)) == kSyn) {
        uint32_t hostAddress = destination;
        bool carried = kind == kOutside ||
                       (destinationPort == kDnsPort && ipv4_->realDnsFor(destination, hostAddress));
        if (carried) {
            // The guest keeps talking to the address it chose; only the host socket goes elsewhere.
            auto* created = new connection(*this, source, destination, sourcePort, destinationPort);
            created->attachSocket(world_.openTcpSocket(hostAddress, destinationPort, created,
                                                       static_cast<uint32_t>(window) << scale));
            created->segmentArrived(flags, sequence, acknowledgement, sequence + urgentPointer, window, mss, scale,
                                    reader, quoted);
            return;
        }
    }
    sendReset(destination, source, destinationPort, sourcePort, (flags & kSyn) ? kAck : 0,
              (flags & kAck) ? acknowledgement : 0, (flags & kSyn) ? sequence + 1 : 0);
}

void TCP<IPv4>::transmit(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                         uint32_t sequence, uint32_t acknowledgement, uint8_t flags, uint16_t window,
                         uint16_t urgentPointer, const uint8_t* bytes, uint32_t count, uint8_t windowScale)
{
    bool syn = (flags & kSyn) != 0;
    segment_.clear();
    segment_.put16(sourcePort);
    segment_.put16(destinationPort);
    segment_.put32(sequence);
    segment_.put32(acknowledgement);
    segment_.put8(syn ? 0x70 : 0x50);
    segment_.put8(flags);
    segment_.put16(window);
    segment_.put16(0);
    segment_.put16(urgentPointer);
    if (syn) {
        segment_.put8(2);
        segment_.put8(4);
        segment_.put16(static_cast<uint16_t>(ipv4_->ethernet().mtu() - 40));
        segment_.put8(3);
        segment_.put8(3);
        segment_.put8(windowScale);
        segment_.put8(0);
    }
    if (count > 0)
        segment_.write(bytes, count);
    uint16_t checksum =
        IPv4::pseudoHeaderChecksum(source, destination, IPv4::kTcp, segment_.data(), segment_.length());
    segment_.put16(checksum, 16);
    world_.dump(segment_.data(), segment_.length(), "tcpout");
    ipv4_->send(source, destination, IPv4::kTcp, segment_, !flagB_);
}

void TCP<IPv4>::sendReset(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                          uint8_t flags, uint32_t sequence, uint32_t acknowledgement)
{
    transmit(source, destination, sourcePort, destinationPort, sequence, acknowledgement, flags | kRst, 0, 0,
             nullptr, 0, 0);
}

TCP<IPv4>::connection::connection(TCP& layer, uint32_t guestAddress, uint32_t remoteAddress, uint16_t guestPort,
                                  uint16_t remotePort)
    : layer_(layer), guestAddress_(guestAddress), remoteAddress_(remoteAddress), guestPort_(guestPort),
      remotePort_(remotePort), toGuest_(256), toHost_(256)
{
    sendBase_ = layer_.initialSequence();
    uint64_t now = layer_.world().now();
    lastTransmission_ = now;
    closeDeadline_ = now;
    probeTime_ = now;
    if (const std::vector<std::string>* options = layer_.ipv4().options())
        applyOptions(*options);
    if (toGuestLimit_ == 0)
        toGuestLimit_ = layer_.flagB() ? kLargeLimit : kDefaultLimit;
    if (toHostLimit_ == 0)
        toHostLimit_ = layer_.flagA() ? kLargeLimit : kDefaultLimit;
    while ((toHostLimit_ >> ownWindowScale_) > 65535)
        ++ownWindowScale_;

    Key key{guestAddress_, remoteAddress_, guestPort_, remotePort_};
    auto it = layer_.table_.find(key);
    if (it != layer_.table_.end())
        delete it->second; // an older connection with this key goes with its host socket
    layer_.table_[key] = this;
}

TCP<IPv4>::connection::~connection()
{
    auto it = layer_.table_.find(Key{guestAddress_, remoteAddress_, guestPort_, remotePort_});
    if (it != layer_.table_.end() && it->second == this)
        layer_.table_.erase(it);
}

int32_t TCP<IPv4>::connection::parseSize(const std::string& text)
{
    std::string digits = text;
    int64_t multiplier = 1;
    if (!digits.empty()) {
        char last = digits.back();
        if (last == 'k' || last == 'm' || last == 'g') {
            multiplier = last == 'k' ? 1 << 10 : last == 'm' ? 1 << 20 : 1 << 30;
            digits.pop_back();
        }
    }
    size_t at = 0;
    while (at < digits.size() && (digits[at] == ' ' || digits[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '-' || digits[at] == '+'))
        negative = digits[at++] == '-';
    int64_t value = 0;
    size_t count = 0;
    for (; at < digits.size() && digits[at] >= '0' && digits[at] <= '9'; ++at, ++count) {
        value = value * 10 + (digits[at] - '0');
        if (value > INT32_MAX)
            return 0;
    }
    if (count == 0 || negative || value == 0)
        return 0;
    value *= multiplier;
    return value > INT32_MAX ? 0 : static_cast<int32_t>(value);
}

void TCP<IPv4>::connection::applyOptions(const std::vector<std::string>& options)
{
    for (size_t i = 0; i + 1 < options.size(); i += 2) {
        const std::string& key = options[i];
        const std::string& value = options[i + 1];
        uint32_t number = 0;
        if (key == "tcp.recv_buffer") {
            toGuestLimit_ = clampLimit(parseSize(value), toGuestLimit_);
        } else if (key == "tcp.send_buffer") {
            toHostLimit_ = clampLimit(parseSize(value), toHostLimit_);
        } else if (key == "tcp.recv_limit") {
            inFlightLimit_ = static_cast<uint32_t>(parseSize(value));
        } else if (key == "tcp.dack") {
            if (value == "false" || value == "f" || value == "off" || value == "0") {
                dackEnabled_ = false;
            } else if (value == "true" || value == "t" || value == "on") {
                dackEnabled_ = true;
                dackDelay_ = 18;
            } else if (positiveNumber(value, number)) {
                dackEnabled_ = true;
                dackDelay_ = number;
            }
        } else if (key == "tcp.forward_wait") {
            if (positiveNumber(value, number))
                forwardWait_ = number;
        }
    }
}

void TCP<IPv4>::connection::growToHost(uint32_t needed, bool cutToRoom)
{
    if (needed <= toHost_.size())
        return;
    size_t capacity = toHostLimit_;
    if (!cutToRoom) {
        capacity = toHost_.size();
        while (capacity < needed)
            capacity *= 4;
        if (capacity > toHostLimit_ || capacity >= 262144)
            capacity = toHostLimit_;
    }
    toHost_.resize(capacity);
}

bool TCP<IPv4>::connection::sendingDue() const
{
    return !retransmitting_ && nextPosition_ < guestWindow_ &&
           ((nextPosition_ < toGuestCount_ && nextPosition_ < inFlightLimit_) ||
            (nextPosition_ >= toGuestCount_ && hostFinished_ && !finAcknowledged_));
}

void TCP<IPv4>::connection::segmentArrived(uint8_t flags, uint32_t sequence, uint32_t acknowledgement,
                                           uint32_t urgentEnd, uint16_t window, uint32_t peerMss,
                                           uint8_t peerWindowScale, PacketReader& payload,
                                           const quotedDatagram& quoted)
{
    saved_ = quoted;
    uint64_t now = layer_.world().now();
    bool outputNeeded = false;

    if (flags & kRst) {
        bool counts;
        if (!guestSynSeen_) {
            uint32_t acked = acknowledgement - sendBase_;
            counts = (flags & kAck) != 0 && acked > 0 && acked <= toGuestCount_ + 1;
        } else {
            counts = difference(sequence, lastAcknowledged_) >= 0 &&
                     difference(receiveBase_ + toHostCount_, sequence) >= 0;
        }
        if (counts) {
            destroy();
            return;
        }
        flags &= ~kRst;
    }

    // A SYN once more from the guest: it did not hear our answer (our ACK of its SYN-ACK, or our SYN-ACK,
    // lost on the way), and it waits for one before it takes the connection.
    if ((flags & kSyn) && guestSynSeen_)
        outputNeeded = true;

    if ((flags & kSyn) && !guestSynSeen_) {
        receiveBase_ = sequence + 1;
        lastAcknowledged_ = receiveBase_;
        guestSynSeen_ = true;
        guestWindowScale_ = peerWindowScale;
        guestMss_ = peerMss;
        segmentSize_ = layer_.flagB() ? kLargeSegment : guestMss_;
        if (inFlightLimit_ == 0)
            inFlightLimit_ = layer_.flagB() ? toGuestLimit_ : 3 * guestMss_;
        inFlightLimit_ = std::max(inFlightLimit_, guestMss_ + 200);
        if (socket_ && socket_->state() != host_tcp_socket::kConnecting)
            outputNeeded = true;
    }

    if (flags & kAck) {
        uint32_t acked = acknowledgement - sendBase_;
        if (!synchronised_) {
            // Without the guest's SYN there is no sequence to acknowledge: our SYN is answered only
            // together with the guest's own.
            if (acked == 1 && guestSynSeen_) {
                synchronised_ = true;
                sendBase_ += 1;
                retransmitRunning_ = false;
            }
        } else {
            uint32_t reach = sentHigh_ + (hostFinished_ ? 1 : 0);
            bool inRange = acked <= reach;
            if (acked > 0 && inRange) {
                uint32_t released = acked;
                if (acked > sentHigh_) {
                    released = sentHigh_;
                    finAcknowledged_ = true;
                }
                sentHigh_ -= released;
                toGuestCount_ -= released;
                if (nextPosition_ <= released) {
                    nextPosition_ = 0;
                    retransmitRunning_ = false;
                } else {
                    nextPosition_ -= released;
                    retransmitRunning_ = true;
                    lastTransmission_ = now;
                    retransmitCount_ = 0;
                }
                std::memmove(toGuest_.data(), toGuest_.data() + released, toGuestCount_);
                urgentEnd_ = urgentEnd_ > released ? urgentEnd_ - released : 0;
                sendBase_ += acked;
            }
            if (inRange)
                retransmitting_ = false;
        }
        if (window == 0 && guestWindow_ != 0)
            probeTime_ = now + kProbeInterval;
        // The window of a segment carrying SYN is never scaled.
        guestWindow_ = (flags & kSyn) ? window : static_cast<uint32_t>(window) << guestWindowScale_;
        if (sendingDue())
            outputNeeded = true;
    }

    // Data of a segment carrying SYN starts one past its sequence number.
    uint32_t dataSequence = (flags & kSyn) ? sequence + 1 : sequence;
    uint32_t length = payload.remaining();
    if (length > 0) {
        uint32_t next = receiveBase_ + toHostCount_;
        if (difference(dataSequence + length, next) <= 0 || difference(dataSequence, next) > 0 ||
            toHostCount_ >= toHostLimit_) {
            outputNeeded = true;
        } else {
            uint32_t skip = next - dataSequence;
            uint32_t rest = length - skip;
            uint32_t taken = std::min(rest, toHostLimit_ - toHostCount_);
            growToHost(toHostCount_ + taken, taken < rest);
            std::memcpy(toHost_.data() + toHostCount_, payload.data() + skip, taken);
            toHostCount_ += taken;
            if (flags & kPsh) {
                forward_ = true;
                forwardDeadline_ = 0;
            } else if (!forward_ && forwardDeadline_ == 0) {
                forwardDeadline_ = now + forwardWait_;
            }
            if (flags & kUrg) {
                uint32_t offset = urgentEnd - receiveBase_;
                if (offset < toHost_.size())
                    guestUrgentEnd_ = offset;
            }
            if (!dackEnabled_) {
                outputNeeded = true;
            } else if (!dackPending_) {
                dackPending_ = true;
                dackDeadline_ = now + dackDelay_;
            }
        }
    }

    if (flags & kFin) {
        // A FIN counts only where it belongs in the stream; elsewhere it is only acknowledged.
        if (dataSequence + length == receiveBase_ + toHostCount_) {
            guestFinSeen_ = true;
            if (socket_ && socket_->state() == host_tcp_socket::kConnected && toHostCount_ == 0) {
                if (!finPassed_) {
                    socket_->shutdownSend();
                    receiveBase_ += 1;
                    finPassed_ = true;
                }
                outputNeeded = true;
            }
        } else {
            outputNeeded = true;
        }
    }

    if (outputNeeded && !output(0))
        return;
    checkLinger();
}

bool TCP<IPv4>::connection::output(int mode)
{
    int32_t state = socket_ ? socket_->state() : host_tcp_socket::kFailed;
    switch (state) {
    case host_tcp_socket::kConnecting:
        return true;
    case host_tcp_socket::kConnected:
        break;
    case host_tcp_socket::kRefused:
    case host_tcp_socket::kFailed:
        resetGuest();
        destroy();
        return false;
    case host_tcp_socket::kUnreachable:
        layer_.icmp().sendError(IcmpLayer::kHostUnreachable, saved_, layer_.ipv4().gatewayAddress());
        destroy();
        return false;
    default:
        destroy();
        return false;
    }

    uint8_t flags = 0;
    uint32_t acknowledgement = 0;
    if (guestSynSeen_) {
        acknowledgement = receiveBase_ + toHostCount_;
        lastAcknowledged_ = acknowledgement;
        dackPending_ = false;
        flags = kAck;
    }
    bool transmitted = false;
    if (!synchronised_) {
        sendSegment(sendBase_ + nextPosition_, acknowledgement, flags | kSyn, nullptr, 0);
        transmitted = true;
    } else {
        uint32_t limit = inFlightLimit_;
        if (mode & 1) {
            limit = guestMss_ + 200;
            nextPosition_ = 0;
            retransmitting_ = true;
        }
        uint32_t allowed = std::min(guestWindow_, limit);
        bool probe = false;
        if (allowed < toGuestCount_) {
            probe = allowed <= guestMss_ && (nextPosition_ < guestWindow_ || (mode & 2) != 0);
        } else {
            allowed = toGuestCount_;
            if (hostFinished_ && !finAcknowledged_)
                flags |= kFin;
        }
        if (nextPosition_ < allowed) {
            sentHigh_ = std::max(sentHigh_, allowed);
            while (nextPosition_ < allowed) {
                uint32_t count = std::min(segmentSize_, allowed - nextPosition_);
                bool last = nextPosition_ + count >= allowed;
                uint8_t segmentFlags = last ? static_cast<uint8_t>(flags | kPsh) : static_cast<uint8_t>(flags & ~kFin);
                sendSegment(sendBase_ + nextPosition_, acknowledgement, segmentFlags, toGuest_.data() + nextPosition_,
                            count);
                nextPosition_ += count;
            }
            transmitted = true;
        } else if (!probe) {
            sendSegment(sendBase_ + nextPosition_, acknowledgement, flags, nullptr, 0);
            transmitted = (flags & kFin) != 0;
        }
        if (probe) {
            uint8_t byte = toGuest_[nextPosition_ > 0 ? nextPosition_ - 1 : 0];
            sendSegment(sendBase_ + nextPosition_ - 1, acknowledgement, flags | kPsh, &byte, 1);
            transmitted = true;
        }
    }
    if (transmitted) {
        lastTransmission_ = layer_.world().now();
        if (!retransmitRunning_) {
            retransmitRunning_ = true;
            retransmitCount_ = 0;
        }
    }
    startCloseTimer();
    return true;
}

void TCP<IPv4>::connection::resetGuest()
{
    // Before the guest has acknowledged our SYN only the acknowledgement of its SYN counts.
    uint32_t sequence = 0;
    if (synchronised_)
        sequence = sendBase_ + sentHigh_ + (finSent_ && !finAcknowledged_ ? 1 : 0);
    layer_.transmit(remoteAddress_, guestAddress_, remotePort_, guestPort_, sequence, receiveBase_, kRst | kAck, 0, 0,
                    nullptr, 0, 0);
}

void TCP<IPv4>::connection::sendSegment(uint32_t sequence, uint32_t acknowledgement, uint8_t flags,
                                        const uint8_t* bytes, uint32_t count)
{
    uint16_t urgentPointer = 0;
    uint32_t position = sequence - sendBase_;
    if (urgentEnd_ != 0 && position < urgentEnd_) {
        flags |= kUrg;
        urgentPointer = static_cast<uint16_t>(urgentEnd_ - position);
    }
    if (flags & kFin)
        finSent_ = true;
    uint32_t window = (toHostLimit_ - toHostCount_) >> ownWindowScale_;
    lastAdvertised_ = window << ownWindowScale_;
    layer_.transmit(remoteAddress_, guestAddress_, remotePort_, guestPort_, sequence, acknowledgement, flags,
                    static_cast<uint16_t>(window), urgentPointer, bytes, count,
                    static_cast<uint8_t>(ownWindowScale_));
}

void TCP<IPv4>::connection::startCloseTimer()
{
    if (guestFinSeen_ && finPassed_ && hostFinished_ && finAcknowledged_ && !closeRunning_) {
        closeRunning_ = true;
        closeDeadline_ = layer_.world().now() + kLinger;
        // Both directions are done: the timer only keeps the connection's state, so a guest making
        // many short connections does not hold a host descriptor for each.
        if (socket_)
            socket_->releaseDescriptor();
    }
}

void TCP<IPv4>::connection::onConnected()
{
    if (!synchronised_)
        output(0);
}

void TCP<IPv4>::connection::onReadable(bool urgent)
{
    if (toGuestCount_ == toGuest_.size()) {
        size_t grown = toGuest_.size() * 4;
        if (grown > toGuestLimit_ || grown > kGrowthCeiling)
            grown = toGuestLimit_;
        if (grown > toGuest_.size())
            toGuest_.resize(grown);
    }
    size_t room = toGuest_.size() - toGuestCount_;
    // A read into no room would look like the end of the stream.
    if (room == 0 || !socket_)
        return;
    bool urgentByte = false;
    int status = host_tcp_socket::kStatusMore;
    size_t got = socket_->receive(toGuest_.data() + toGuestCount_, room, urgent ? &urgentByte : nullptr, status);
    if (status == host_tcp_socket::kStatusError) {
        // The host peer reset the connection: the guest hears of it at once.
        resetGuest();
        destroy();
        return;
    }
    if (status == host_tcp_socket::kStatusEnd)
        hostFinished_ = true;
    toGuestCount_ += static_cast<uint32_t>(std::min(got, room));
    if (urgentByte)
        urgentEnd_ = toGuestCount_;
    if (sendingDue())
        output(0);
}

void TCP<IPv4>::connection::onWritable()
{
    if (toHostCount_ == 0) {
        forward_ = false;
        return;
    }
    uint32_t amount = toHostCount_;
    int sendFlags = 0;
    if (guestUrgentEnd_ != 0 && guestUrgentEnd_ <= toHostCount_) {
        amount = guestUrgentEnd_;
        sendFlags = host_tcp_socket::kSendUrgent;
    }
    int status = host_tcp_socket::kStatusMore;
    size_t sent = std::min<size_t>(socket_->send(toHost_.data(), amount, sendFlags, status), amount);
    if (status == host_tcp_socket::kStatusError) {
        output(0);
        return;
    }
    if (sent == 0)
        return;
    uint32_t accepted = static_cast<uint32_t>(sent);
    bool tellWindow = !dackEnabled_ || lastAdvertised_ < guestMss_ + (receiveBase_ + toHostCount_ - lastAcknowledged_);
    toHostCount_ -= accepted;
    std::memmove(toHost_.data(), toHost_.data() + accepted, toHostCount_);
    receiveBase_ += accepted;
    guestUrgentEnd_ = guestUrgentEnd_ > accepted ? guestUrgentEnd_ - accepted : 0;
    if (toHostCount_ == 0)
        forward_ = false;
    if (toHostCount_ == 0 && guestFinSeen_ && !finPassed_) {
        socket_->shutdownSend();
        receiveBase_ += 1;
        finPassed_ = true;
        output(0);
    } else if (tellWindow) {
        output(0);
    }
}

void TCP<IPv4>::connection::onTimer()
{
    uint64_t now = layer_.world().now();
    if (closeRunning_ && now >= closeDeadline_) {
        destroy();
        return;
    }
    bool retransmit = false;
    bool probe = false;
    if (retransmitRunning_ && now >= lastTransmission_ + (kFirstRetransmission << retransmitCount_)) {
        if (retransmitCount_ > 5) {
            destroy();
            return;
        }
        ++retransmitCount_;
        retransmit = true;
    }
    if (forwardDeadline_ != 0 && now >= forwardDeadline_) {
        forward_ = true;
        forwardDeadline_ = 0;
    }
    if (guestWindow_ == 0 && now >= probeTime_) {
        probeTime_ = now + kProbeInterval;
        probe = true;
    }
    if (retransmit || probe) {
        output((retransmit ? 1 : 0) | (probe ? 2 : 0));
    } else if (dackPending_ && now >= dackDeadline_) {
        // Cleared here too: before the host connect is up output sends nothing.
        dackPending_ = false;
        output(0);
    }
}

bool TCP<IPv4>::connection::wantsRead()
{
    return synchronised_ && !hostFinished_ && toGuestCount_ < toGuestLimit_;
}

bool TCP<IPv4>::connection::nextDeadline(uint64_t& deadline)
{
    bool any = false;
    auto consider = [&](uint64_t time) {
        if (!any || time < deadline)
            deadline = time;
        any = true;
    };
    if (closeRunning_)
        consider(closeDeadline_);
    if (retransmitRunning_)
        consider(lastTransmission_ + (kFirstRetransmission << retransmitCount_));
    if (dackPending_)
        consider(dackDeadline_);
    if (forwardDeadline_ != 0)
        consider(forwardDeadline_);
    if (guestWindow_ == 0)
        consider(probeTime_);
    return any;
}

} // namespace UserNetProxy
