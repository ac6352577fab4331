#pragma once

#include "net/FrameRing.h"
#include "runtime/clocks/AsyncSignal.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>

class HostBridgeComponent;
class VirtualEthernet;

namespace kl {
class SimulationContext;
}

// A host network back end of the host bridge. Its receive thread runs `receiveStep` until stopped and
// puts each frame from the host into a ring; an asynchronous signal makes the simulation thread hand
// them to the bridge's "eth" port in place. Frames towards the host go straight to `send`.
class VEPBackend {
public:
    VEPBackend(kl::SimulationContext* context, HostBridgeComponent* owner, VirtualEthernet* port, int32_t offload);
    virtual ~VEPBackend();
    VEPBackend(const VEPBackend&) = delete;
    VEPBackend& operator=(const VEPBackend&) = delete;

    // Simulation thread; the bytes are valid only during the call.
    virtual bool send(const uint8_t* data, uint32_t length, uint32_t* taken = nullptr) = 0;
    // Receive thread: waits for host traffic and delivers it; returns soon after stop and wake.
    virtual int receiveStep() = 0;
    // Releases what the last run of the receive thread left behind; called before every start.
    virtual void close() {}
    // Ends a wait of `receiveStep`.
    virtual void wake() {}
    // Once, at the bridge's configure; false makes the bridge drop the back end.
    virtual bool open() { return true; }
    virtual bool reconfigure(int32_t value);
    virtual uint64_t stateValue3() { return 0; }
    // A station address for the controller, least significant byte first; 0 for none.
    virtual uint64_t stateValue4() { return 0; }

    // Receive thread: copies one frame into the ring and signals; false (frame dropped) when it has
    // no room or the length is 0 or over FrameRing::kLargestFrame.
    bool deliverFrame(const uint8_t* data, uint32_t length);
    // Simulation thread: every frame in the ring to "sendToMaster", or dropped when that is unbound.
    void deliverPending();
    void start();
    void stop();
    bool running() const { return thread_.joinable(); }

    // Writes the bridge's message name and ": " on one of its streams. A flush ends the message; the
    // bridge's message output ends the line.
    std::ostream& messagePrefix(std::ostream& stream);
    std::ostream& errorStream();
    std::ostream& warningStream();
    std::ostream& infoStream();

    int32_t offload;

protected:
    bool stopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    HostBridgeComponent* owner() const { return owner_; }

private:
    void receiveThread();

    HostBridgeComponent* owner_;
    VirtualEthernet* port_;
    std::thread thread_;
    kl::AsyncSignal async_;
    FrameRing ring_;
    std::atomic<bool> stopRequested_{false};
};
