#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"

#include <cstdint>

// A view of one Ethernet frame in a buffer it does not own; valid only during the call that carries it.
struct EthernetFrame {
    EthernetFrame(uint8_t* frameData, int32_t frameLength);

    uint8_t* data;
    int32_t length;
    uint8_t* destination;
    uint8_t* source;
    uint8_t* etherType;
    uint8_t* trailer;
};

// Frames between the controller side ("sendToSlave" towards the host) and the host bridge
// ("sendToMaster" towards the simulated network). Both ends use this class.
class VirtualEthernet : public kl::Port {
public:
    VirtualEthernet();
    ~VirtualEthernet() override;

    kl::SlaveConnector<void(EthernetFrame*)> sendToSlave;
    kl::MasterConnector<void(EthernetFrame*)> sendToMaster;
};
