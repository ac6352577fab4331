#pragma once

#include "net/usernet/IPv4.h"

#include <cstdint>

namespace UserNetProxy {

// Echo replies for the virtual hosts and the error messages the other layers ask for.
class IcmpLayer {
public:
    enum ErrorKind : int {
        kTimeExceeded = 0,
        kHostUnreachable = 1,
        kProtocolUnreachable = 2,
    };

    explicit IcmpLayer(real_world_interface& world);
    void attach(IPv4* ipv4, TCP<IPv4>* tcp);

    void receive(PacketReader& reader, uint32_t source, uint32_t destination, const quotedDatagram& quoted);
    void sendError(int kind, const quotedDatagram& quoted, uint32_t source);
    void send(PacketBuffer& message, uint32_t source, uint32_t destination);

private:
    real_world_interface& world_;
    IPv4* ipv4_ = nullptr;
    TCP<IPv4>* tcp_ = nullptr;
};

} // namespace UserNetProxy
