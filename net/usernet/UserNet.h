#pragma once

#include "net/FrameRing.h"
#include "net/VEPBackend.h"
#include "net/usernet/UserNetWorld.h"
#include "runtime/platform/PollSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UserNetStack;

// The host bridge's back end for user-mode networking: the guest's frames go through a ring to the
// network thread, which runs the guest-side stack and its host sockets; frames for the guest leave
// through the base's ring. Every start rebuilds stack and world from the texts.
class UserNet : public VEPBackend, private UserNetWorld::Owner {
public:
    static constexpr uint32_t kLargestFrame = 65568;

    UserNet(kl::SimulationContext* context, HostBridgeComponent* bridge, std::string subnet, std::string ports,
            std::string options, VirtualEthernet* port, int32_t offload);
    ~UserNet() override;

    bool send(const uint8_t* data, uint32_t length, uint32_t* taken = nullptr) override;
    int receiveStep() override;
    void close() override;
    void wake() override;
    bool open() override;

    // Builds world and stack; only while no network thread runs.
    void configure();
    // The forwards the last build listens on, "port=guest side" joined by ",".
    std::string actualPorts() const { return actualPorts_; }
    const std::vector<std::string>& options() const { return options_; }
    UserNetWorld* world() const { return world_.get(); }
    UserNetStack* stack() const { return stack_.get(); }

private:
    bool deliverToGuest(const uint8_t* frame, size_t length) override;
    void warning(const std::string& text) override;
    void information(const std::string& text);

    FrameRing toNetwork_;
    std::unique_ptr<UserNetWorld> world_;
    std::unique_ptr<UserNetStack> stack_;
    std::unique_ptr<kl::platform::PollSet> wake_;
    std::string subnet_;
    std::string ports_;
    std::string actualPorts_;
    std::vector<std::string> options_;
};
