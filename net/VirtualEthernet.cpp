#include "net/VirtualEthernet.h"

EthernetFrame::EthernetFrame(uint8_t* frameData, int32_t frameLength)
    : data(frameData), length(frameLength), destination(frameData), source(frameData + 6), etherType(frameData + 12),
      trailer(frameData + static_cast<intptr_t>(frameLength) - 4)
{
}

VirtualEthernet::VirtualEthernet()
{
    addBehaviour("sendToSlave", &sendToSlave);
    addBehaviour("sendToMaster", &sendToMaster);
}

VirtualEthernet::~VirtualEthernet() = default;
