#pragma once

#include "net/usernet/ArpLayer.h"
#include "net/usernet/DhcpServer.h"
#include "net/usernet/EthernetLayer.h"
#include "net/usernet/IPv4.h"
#include "net/usernet/IcmpLayer.h"
#include "net/usernet/RealWorldInterface.h"
#include "net/usernet/TCP.h"
#include "net/usernet/UDP.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The guest-side stack of user-mode networking: creates its layers, wires them to each other and
// owns them; destroying it ends every connection, flow and lease.
class UserNetStack {
public:
    // `options`: the flat key/value list the TCP connections read; `offload`: bits 0-3 as the layers
    // take them.
    UserNetStack(UserNetProxy::real_world_interface& world, const std::vector<std::string>* options,
                 int32_t offload);
    ~UserNetStack();
    UserNetStack(const UserNetStack&) = delete;
    UserNetStack& operator=(const UserNetStack&) = delete;

    void addSearchDomain(const std::string& domain) { searchDomains_.push_back(domain); }
    const std::vector<std::string>& searchDomains() const { return searchDomains_; }

    // One frame from the guest; a bad frame is dropped.
    void receive(const uint8_t* frame, uint32_t length);
    // A host client connected to a forward: the guest sees it come from the peer, or from the host
    // alias for a peer on 127.0.0.1. Answers the new connection, or null.
    UserNetProxy::socket_callback_receiver* acceptForwarded(uint32_t guestAddress, uint16_t guestPort,
                                                            uint32_t peerAddress, uint16_t peerPort,
                                                            std::unique_ptr<UserNetProxy::host_tcp_socket> socket);

    UserNetProxy::real_world_interface& world() { return world_; }
    UserNetProxy::EthernetLayer& ethernet() { return *ethernet_; }
    UserNetProxy::ArpLayer& arp() { return *arp_; }
    UserNetProxy::IPv4& ipv4() { return *ipv4_; }
    UserNetProxy::IcmpLayer& icmp() { return *icmp_; }
    UserNetProxy::TCP<UserNetProxy::IPv4>& tcp() { return *tcp_; }
    UserNetProxy::UDP<UserNetProxy::IPv4>& udp() { return *udp_; }
    UserNetProxy::DhcpServer& dhcp() { return *dhcp_; }

private:
    UserNetProxy::real_world_interface& world_;
    std::unique_ptr<UserNetProxy::EthernetLayer> ethernet_;
    std::unique_ptr<UserNetProxy::ArpLayer> arp_;
    std::unique_ptr<UserNetProxy::IPv4> ipv4_;
    std::unique_ptr<UserNetProxy::IcmpLayer> icmp_;
    std::unique_ptr<UserNetProxy::TCP<UserNetProxy::IPv4>> tcp_;
    std::unique_ptr<UserNetProxy::UDP<UserNetProxy::IPv4>> udp_;
    std::unique_ptr<UserNetProxy::DhcpServer> dhcp_;
    std::vector<std::string> searchDomains_;
};
