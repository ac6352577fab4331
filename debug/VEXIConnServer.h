#pragma once

#include "debug/PortMapRecord.h"
#include "debug/VEXIServerInterfaces.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {

// Answers the connection-level requests of unbound channels: process and target lists, heartbeat,
// shutdown notice, features and the broker's simulation factories.
class VEXIConnServer : public IVEXIConnServer {
public:
    // The record is not owned. Reads VXICONNSERVER_DEBUG.
    explicit VEXIConnServer(PortMapRecord* record);

    IPortMapRecord* getPortMapRecord() override { return record_; }
    bool handleRequest(const uint8_t* request, uint32_t length, std::vector<uint8_t>& reply,
                       std::string& reason) override;

    int32_t getDebugLevel() const { return debugLevel_; }

private:
    PortMapRecord* record_;
    int32_t debugLevel_ = 0;
};

} // namespace eslapi
