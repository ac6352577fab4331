#include "net/usernet/UDP.h"

#include "net/usernet/DhcpServer.h"

#include <algorithm>
#include <vector>

namespace UserNetProxy {

namespace {
constexpr uint16_t kDnsPort = 53;
constexpr uint32_t kLargestDatagram = 65536;
} // namespace

UDP<IPv4>::connection::connection(UDP& layer, uint32_t guestAddress, uint16_t guestPort, bool dns)
    : layer_(layer), guestAddress_(guestAddress), guestPort_(guestPort), dns_(dns),
      lastActivity_(layer.world().now())
{
    layer_.flows_[FlowKey(guestAddress_, guestPort_)] = this;
    socket_ = layer_.world().openUdpSocket(this);
}

UDP<IPv4>::connection::~connection()
{
    auto it = layer_.flows_.find(FlowKey(guestAddress_, guestPort_));
    if (it != layer_.flows_.end() && it->second == this)
        layer_.flows_.erase(it);
}

void UDP<IPv4>::connection::sendTo(uint32_t address, uint16_t port, const uint8_t* data, uint32_t length)
{
    if (socket_)
        socket_->sendTo(address, port, data, length);
    lastActivity_ = layer_.world().now();
}

void UDP<IPv4>::connection::onReadable(bool)
{
    if (!socket_)
        return;
    std::vector<uint8_t>& buffer = layer_.receiveBuffer_;
    if (buffer.size() < kLargestDatagram)
        buffer.resize(kLargestDatagram);
    uint32_t address = 0;
    uint16_t port = 0;
    size_t length = socket_->receiveFrom(address, port, buffer.data(), buffer.size());
    if (length == 0)
        return;
    if (dns_) {
        uint32_t virtualAddress;
        if (!layer_.ipv4().virtualDnsFor(address, virtualAddress))
            return;
        address = virtualAddress;
    }
    layer_.send(address, guestAddress_, port, guestPort_, buffer.data(),
                static_cast<uint32_t>(std::min<size_t>(length, kLargestDatagram)));
    lastActivity_ = layer_.world().now();
}

void UDP<IPv4>::connection::onTimer()
{
    delete this;
}

bool UDP<IPv4>::connection::nextDeadline(uint64_t& deadline)
{
    deadline = lastActivity_ + kFlowLifetime;
    return true;
}

UDP<IPv4>::UDP(real_world_interface& world, bool flagB1, bool flagB3)
    : world_(world), flagB1_(flagB1), noFragments_(flagB3)
{
}

UDP<IPv4>::~UDP()
{
    while (!flows_.empty())
        delete flows_.begin()->second;
}

void UDP<IPv4>::attach(IPv4* ipv4, DhcpServer* dhcp)
{
    ipv4_ = ipv4;
    dhcp_ = dhcp;
}

UDP<IPv4>::connection* UDP<IPv4>::findFlow(uint32_t guestAddress, uint16_t guestPort) const
{
    auto it = flows_.find(FlowKey(guestAddress, guestPort));
    return it == flows_.end() ? nullptr : it->second;
}

void UDP<IPv4>::receive(PacketReader& reader, uint32_t source, uint32_t destination)
{
    const uint8_t* datagram = reader.data();
    uint32_t received = reader.remaining();
    world_.dump(datagram, received, "udpin");
    uint16_t sourcePort = reader.u16();
    uint16_t destinationPort = reader.u16();
    uint16_t length = reader.u16();
    uint16_t checksum = reader.u16();
    if (length < kHeaderSize || length > received)
        return;
    reader.limit(length - kHeaderSize);
    if (checksum != 0 && IPv4::pseudoHeaderChecksum(source, destination, IPv4::kUdp, datagram, length) != 0)
        return;

    bool dns = false;
    int kind = ipv4_->classify(destination);
    if (kind != kOutside) {
        if (sourcePort == DhcpServer::kClientPort && destinationPort == DhcpServer::kServerPort &&
            (kind == kBroadcast || destination == ipv4_->gatewayAddress())) {
            dhcp_->receive(reader);
            return;
        }
        uint32_t hostAddress;
        if (destinationPort != kDnsPort || !ipv4_->realDnsFor(destination, hostAddress))
            return;
        destination = hostAddress;
        dns = true;
    }
    connection* flow = findFlow(source, sourcePort);
    if (flow == nullptr)
        flow = new connection(*this, source, sourcePort, dns);
    flow->sendTo(destination, destinationPort, reader.data(), reader.remaining());
}

void UDP<IPv4>::send(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                     const uint8_t* data, uint32_t length)
{
    PacketBuffer datagram(kHeaderSize + length);
    datagram.put16(sourcePort);
    datagram.put16(destinationPort);
    datagram.put16(static_cast<uint16_t>(kHeaderSize + length));
    datagram.put16(0);
    datagram.write(data, length);
    uint16_t checksum = IPv4::pseudoHeaderChecksum(source, destination, IPv4::kUdp, datagram.data(),
                                                   datagram.length());
    datagram.put16(checksum == 0 ? 0xffff : checksum, 6);
    world_.dump(datagram.data(), datagram.length(), "udpout");
    ipv4_->send(source, destination, IPv4::kUdp, datagram, !noFragments_);
}

} // namespace UserNetProxy
