#include "net/usernet/UserNet.h"

#include "net/usernet/UserNetConfig.h"
#include "net/usernet/UserNetStack.h"
#include "runtime/platform/IPv4Sockets.h"
#include "runtime/platform/ResolvConf.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <arpa/inet.h>
#include <cstring>

UserNet::UserNet(kl::SimulationContext* context, HostBridgeComponent* bridge, std::string subnet, std::string ports,
                 std::string options, VirtualEthernet* port, int32_t offload)
    : VEPBackend(context, bridge, port, offload & ~0x10),
      subnet_(std::move(subnet)),
      ports_(std::move(ports)),
      options_{std::move(options)}
{
}

UserNet::~UserNet()
{
    stop();
    stack_.reset();
    world_.reset();
    toNetwork_.releaseChunks();
}

bool UserNet::open()
{
    const std::string raw = options_.empty() ? std::string() : options_.front();
    options_ = usernet_config::parseOptions(raw);
    wake_ = std::make_unique<kl::platform::PollSet>();
    if (!wake_->canWake()) {
        wake_.reset();
        errorStream() << "Unable to establish inter-thread communication" << std::flush;
        return false;
    }
    return true;
}

bool UserNet::send(const uint8_t* data, uint32_t length, uint32_t* taken)
{
    if (length == 0 || length > kLargestFrame)
        return false;
    uint8_t* slot = toNetwork_.reserve(length);
    if (slot == nullptr)
        return false;
    std::memcpy(slot, data, length);
    toNetwork_.publish(length);
    wake();
    if (taken != nullptr)
        *taken = length;
    return true;
}

void UserNet::wake()
{
    if (wake_)
        wake_->wake();
}

int UserNet::receiveStep()
{
    if (!world_ || !stack_ || !wake_)
        return 0;
    world_->poll(*wake_);
    uint8_t* data = nullptr;
    uint32_t length = 0;
    while (toNetwork_.peek(data, length)) {
        stack_->receive(data, length);
        toNetwork_.pop();
    }
    return 0;
}

void UserNet::close()
{
    stack_.reset();
    world_.reset();
    actualPorts_.clear();
    configure();
    toNetwork_.reset();
}

bool UserNet::deliverToGuest(const uint8_t* frame, size_t length)
{
    return length <= FrameRing::kLargestFrame && deliverFrame(frame, static_cast<uint32_t>(length));
}

void UserNet::warning(const std::string& text)
{
    warningStream() << text << std::flush;
}

void UserNet::information(const std::string& text)
{
    infoStream() << text << std::flush;
}

void UserNet::configure()
{
    std::string dumpList;
    if (!QZEnvironmentVariables::try_get_env("KORROW_USERNET_DUMP", dumpList, true))
        dumpList.clear();
    world_ = std::make_unique<UserNetWorld>(static_cast<UserNetWorld::Owner&>(*this), dumpList);
    stack_ = std::make_unique<UserNetStack>(*world_, &options_, offload);

    const usernet_config::Subnet subnet = usernet_config::parseSubnet(subnet_);
    if (!subnet.parsed)
        warning(usernet_config::subnetWarning(subnet_));
    stack_->ipv4().setSubnet(subnet.network, subnet.prefix);
    stack_->ethernet().setMacAddress(UserNetProxy::EthernetLayer::kRouterMac);

    const kl::platform::HostDnsSettings dns = kl::platform::readHostDnsSettings();
    for (const std::string& server : dns.servers) {
        uint32_t address = 0;
        if (kl::platform::parseDottedIPv4(server.c_str(), address))
            stack_->ipv4().addDnsServer(htonl(address));
    }
    for (const std::string& domain : dns.searchDomains)
        stack_->addSearchDomain(domain);

    UserNetStack* stack = stack_.get();
    world_->setForwardAcceptor([stack](uint32_t guestAddress, uint16_t guestPort, uint32_t peerAddress,
                                       uint16_t peerPort, std::unique_ptr<UserNetProxy::host_tcp_socket> socket) {
        return stack->acceptForwarded(guestAddress, guestPort, peerAddress, peerPort, std::move(socket));
    });
    if (ports_.empty())
        return;
    for (const usernet_config::PortForward& forward : usernet_config::parsePortForwards(ports_, subnet.network + 1)) {
        if (!forward.warning.empty()) {
            warning(forward.warning);
            continue;
        }
        const uint16_t port =
            world_->openListeners(forward.hostAddress, static_cast<uint16_t>(forward.hostPort), forward.guestAddress,
                                  static_cast<uint16_t>(forward.guestPort), !forward.hostAddressGiven);
        if (port == 0)
            continue;
        if (port != forward.hostPort)
            information("...binding to port " + std::to_string(port) + " instead");
        actualPorts_ += std::to_string(port) + "=" + forward.guestSide + ",";
    }
    if (!actualPorts_.empty())
        actualPorts_.pop_back();
}
