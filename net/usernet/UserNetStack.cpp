/*
 * Builds the guest's protocol layers, links them to each other by raw pointers and takes them down
 * in a fixed order. Guest frames enter at the Ethernet layer, while clients of host-side forwards
 * enter at TCP. The layers share one real_world_interface, which must outlive the stack.
 */
#include "net/usernet/UserNetStack.h"

#include <arpa/inet.h>

using namespace UserNetProxy;

UserNetStack::UserNetStack(real_world_interface& world, const std::vector<std::string>* options, int32_t offload)
    : world_(world),
      ethernet_(std::make_unique<EthernetLayer>(world)),
      arp_(std::make_unique<ArpLayer>(world)),
      ipv4_(std::make_unique<IPv4>(world, options)),
      icmp_(std::make_unique<IcmpLayer>(world)),
      tcp_(std::make_unique<TCP<IPv4>>(world, (offload & 1) != 0, (offload & 4) != 0)),
      udp_(std::make_unique<UDP<IPv4>>(world, (offload & 2) != 0, (offload & 8) != 0)),
      dhcp_(std::make_unique<DhcpServer>(world, &searchDomains_))
{
    ethernet_->attach(arp_.get(), ipv4_.get());
    arp_->attach(ethernet_.get(), ipv4_.get());
    ipv4_->attach(ethernet_.get(), arp_.get(), tcp_.get(), udp_.get(), dhcp_.get(), icmp_.get());
    icmp_->attach(ipv4_.get(), tcp_.get());
    tcp_->attach(ipv4_.get(), icmp_.get());
    udp_->attach(ipv4_.get(), dhcp_.get());
    dhcp_->attach(ipv4_.get(), udp_.get());
}

UserNetStack::~UserNetStack()
{
    // Connections and flows first: they reach back into the layers below while they go.
    tcp_.reset();
    udp_.reset();
    // dhcp_ was given the address of searchDomains_, which is the later member and so would be
    // destroyed first; resetting here ends the server while the list still exists.
    dhcp_.reset();
}

void UserNetStack::receive(const uint8_t* frame, uint32_t length)
{
    PacketReader reader(frame, length);
    ethernet_->receive(reader);
}

socket_callback_receiver* UserNetStack::acceptForwarded(uint32_t guestAddress, uint16_t guestPort,
                                                        uint32_t peerAddress, uint16_t peerPort,
                                                        std::unique_ptr<host_tcp_socket> socket)
{
    const uint32_t remote = peerAddress == htonl(INADDR_LOOPBACK) ? ipv4_->hostAliasAddress() : peerAddress;
    return TCP<IPv4>::acceptConnection(*tcp_, remote, guestAddress, peerPort, guestPort, std::move(socket));
}
