#pragma once

#include "devices/kmi/Ps2DeviceLink.h"
#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// A PS/2 keyboard: key events become make and break codes of the selected scan-code set, queued and
// sent one byte at a time over its link; command bytes from the host are answered. It sends nothing on
// its own (no repeat, no self-test byte).
class Component__PS2Keyboard : public gen::GeneratedComponent<gen::types::kPS2Keyboard>,
                               private dev::Ps2DeviceLink::Device {
public:
    static constexpr uint8_t kAcknowledge = 0xFA;

    Component__PS2Keyboard(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    void keyDown(ATKeyCode key);
    void keyUp(ATKeyCode key);

    void queueByte(uint8_t byte) { link_.queueByte(byte); }
    void queueTwoBytes(uint8_t first, uint8_t second) { link_.queueTwoBytes(first, second); }
    void pushOutputBytes(const uint8_t* bytes, uint8_t count) { link_.pushOutputBytes(bytes, count); }
    void handleHostCommand(uint8_t byte) override;

    uint8_t scanCodeSet() const { return scanCodeSet_; }
    const dev::Ps2DeviceLink& link() const { return link_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;

private:
    void byteSent(uint8_t byte) override { lastSent_ = byte; }
    void restart();

    dev::Ps2DeviceLink link_;
    KeyboardStatus_1F keyboard_;
    uint8_t scanCodeSet_ = 2;
    uint8_t commandState_ = 0;
    uint8_t pendingCommand_ = 0;
    uint8_t lastSent_ = 0;
};

} // namespace IoT_Halvane_48_NMS
