#pragma once

#include "net/VEPBackend.h"
#include "runtime/platform/PollSet.h"
#include "runtime/platform/TapDevice.h"

#include <string>
#include <vector>

// The back end on an existing TAP interface of the host, named by the bridge's "interfaceName". Frames
// to the host are written at once; the receive thread waits on the device and a wake-up together.
class VEPTun : public VEPBackend {
public:
    static constexpr uint32_t kLargestFrame = 65568;

    VEPTun(kl::SimulationContext* context, HostBridgeComponent* owner, const std::string& interfaceName,
           VirtualEthernet* port, int32_t offload);
    ~VEPTun() override;

    // False without a message when no interface of that name exists; false with the error text when it
    // cannot be attached to.
    bool open() override;
    bool send(const uint8_t* data, uint32_t length, uint32_t* taken = nullptr) override;
    int receiveStep() override;
    void wake() override { poll_.wake(); }
    bool reconfigure(int32_t value) override;
    uint64_t stateValue3() override { return 0; }
    uint64_t stateValue4() override { return 0; }

private:
    std::string interfaceName_;
    kl::platform::TapDevice device_;
    kl::platform::PollSet poll_;
    std::vector<uint8_t> buffer_;
};
