#pragma once

#include "devices/kmi/Ps2DeviceLink.h"
#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// A PS/2 mouse: while reporting is enabled, each motion or button event becomes one three-byte packet
// on its link; command bytes from the host are answered. Resolution, sample rate, scaling and the
// mode flags are only stored and reported.
class Component__PS2Mouse : public gen::GeneratedComponent<gen::types::kPS2Mouse>, private dev::Ps2DeviceLink::Device {
public:
    static constexpr uint8_t kAcknowledge = 0xFA;

    Component__PS2Mouse(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    void mouseMove(int dx, int dy);
    void mouseButton(uint8_t button, bool down);

    void queueByte(uint8_t byte) { link_.queueByte(byte); }
    void queueTwoBytes(uint8_t first, uint8_t second) { link_.queueTwoBytes(first, second); }
    void handleHostCommand(uint8_t byte) override;

    // The status byte of the status request: mode, reporting, scaling and buttons.
    uint8_t statusByte() const;
    uint8_t resolution() const { return resolution_; }
    uint8_t sampleRate() const { return sampleRate_; }
    bool reporting() const { return reporting_; }
    bool wrap() const { return wrap_; }
    const dev::Ps2DeviceLink& link() const { return link_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;

private:
    dev::Ps2DeviceLink link_;
    MouseStatus_1F mouse_;
    bool reporting_ = false;
    bool stream_ = false;
    bool scaling2to1_ = false;
    bool wrap_ = false;
    uint8_t resolution_ = 0;
    uint8_t sampleRate_ = 0;
    uint8_t buttons_ = 0;
    uint8_t commandState_ = 0;
    uint8_t pendingCommand_ = 0;
};

} // namespace IoT_Halvane_48_NMS
