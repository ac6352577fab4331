#pragma once

#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace kl {
class ComponentBase;
}

namespace dev {

// The device end of a PS/2 link, shared by the keyboard and the mouse: the output ring, the line state
// the host drives, and the pacing through the device's child clock timer. A byte goes to the host 8
// ticks after the line became idle; a host byte is fetched 64 ticks after the host requested to send.
class Ps2DeviceLink {
public:
    static constexpr uint32_t kRingSize = 128;
    static constexpr uint32_t kSendInterval = 8;
    static constexpr uint32_t kFetchInterval = 64;

    // What the device does with the link's events.
    class Device {
    public:
        virtual void handleHostCommand(uint8_t byte) = 0;
        // The byte about to go to the host.
        virtual void byteSent(uint8_t) {}

    protected:
        ~Device() = default;
    };

    explicit Ps2DeviceLink(Device& device);
    Ps2DeviceLink(const Ps2DeviceLink&) = delete;
    Ps2DeviceLink& operator=(const Ps2DeviceLink&) = delete;

    // clk_in to the timer's "clk_in", its "timer_callback" to ours, our control to its "timer_control".
    void connectTimer(kl::ComponentBase* timer);
    // The state after init and reset: the line flags are kept once a host has driven the line.
    void restart();

    void setClockData(ps2clockdata_state state);
    // The timer's expiry: fetch a host byte, send a queued one; answers the ticks to the next expiry.
    uint32_t signal();

    // Appends n bytes whole or not at all; arms the timer while the host lets the device send.
    void pushOutputBytes(const uint8_t* bytes, uint8_t count);
    void queueByte(uint8_t byte) { pushOutputBytes(&byte, 1); }
    void queueTwoBytes(uint8_t first, uint8_t second)
    {
        const uint8_t bytes[2] = {first, second};
        pushOutputBytes(bytes, 2);
    }
    void emptyOutputBuffer();

    uint8_t queued() const { return count_; }
    uint8_t writeIndex() const { return writeIndex_; }
    bool requestToSend() const { return requestToSend_; }
    bool idle() const { return idle_; }
    uint32_t nextInterval() const { return nextInterval_; }

    IoT_Halvane_48_NMS::ClockSignal_1F clkIn;
    IoT_Halvane_48_NMS::PS2Data_1F ps2;
    IoT_Halvane_48_NMS::TimerCallback_1F timerCallback;
    IoT_Halvane_48_NMS::TimerControl_1F timerControl;

private:
    Device& device_;
    uint8_t ring_[kRingSize] = {};
    uint8_t count_ = 0;
    uint8_t writeIndex_ = 0;
    uint8_t readIndex_ = 0;
    bool requestToSend_ = false;
    bool idle_ = false;
    bool lineStateReceived_ = false;
    uint32_t nextInterval_ = 0;
    bool inCallback_ = false;
};

} // namespace dev
