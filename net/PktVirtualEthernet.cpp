/*
 * Lends frames between the controller and its Ethernet port without copying or queueing them.
 * frameArrived holds the incoming frame in current_ just while it notifies the listener, which has
 * to call takePacket and freePacket inside that notification.
 */
#include "net/PktVirtualEthernet.h"

#include "net/VirtualEthernet.h"
#include "runtime/core/TypedConnector.h"

#include <cstring>

PktVirtualEthernet::PktVirtualEthernet(Listener* listener, MsgInterface* sink)
    : PktInterface(listener, sink), port_(listener->ethernetPort())
{
    kl::bindMemberBehaviour<&PktVirtualEthernet::frameArrived>(port_.sendToMaster, this);
}

PktVirtualEthernet::~PktVirtualEthernet()
{
    kl::unbindMemberBehaviour<&PktVirtualEthernet::frameArrived>(port_.sendToMaster, this);
}

void PktVirtualEthernet::setMacAddress(const uint8_t address[6])
{
    std::memcpy(address_, address, sizeof address_);
}

bool PktVirtualEthernet::send(const uint8_t* frame, uint32_t length)
{
    // The port's frame view is not const; the peer only reads it.
    EthernetFrame view(const_cast<uint8_t*>(frame), static_cast<int32_t>(length));
    port_.sendToSlave(&view);
    return true;
}

uint32_t PktVirtualEthernet::nextPacketLength()
{
    return current_ != nullptr ? static_cast<uint32_t>(current_->length) : 0;
}

PacketRecord* PktVirtualEthernet::takePacket()
{
    if (current_ == nullptr)
        return nullptr;
    record_.length = static_cast<uint32_t>(current_->length);
    record_.data = current_->data;
    record_.channel = 0;
    // The same record is handed out on each call, and its data pointer is the frame's own buffer.
    return &record_;
}

void PktVirtualEthernet::frameArrived(EthernetFrame* frame)
{
    if (frame == nullptr || frame->length < 0)
        return;
    // Set before the notification, so that hasPacket is true when the listener looks.
    current_ = frame;
    listener_->packetReceived(this);
    // Not taken (the controller is in loopback): the frame ends with this call.
    current_ = nullptr;
}
