/*
 * Turns pointer events and host command bytes into packets and replies queued on link_. The
 * constructor binds the two event handlers to the mouse_ port; they send a packet only while
 * reporting_ is on, but mouseButton() records the button state either way. handleHostCommand() is
 * a small state machine: commandState_ and pendingCommand_ remember a command that still waits for
 * its argument byte. A model reset turns reporting_ off, so events stay silent until the host
 * sends 0xF4.
 */
#include "devices/kmi/Ps2Mouse.h"

#include "runtime/core/TypedConnector.h"

#include <algorithm>

namespace IoT_Halvane_48_NMS {

namespace {

enum Command : uint8_t {
    kScaling1to1 = 0xE6,
    kScaling2to1 = 0xE7,
    kSetResolution = 0xE8,
    kStatusRequest = 0xE9,
    kStreamMode = 0xEA,
    kResetWrap = 0xEC,
    kWrapMode = 0xEE,
    kRemoteMode = 0xF0,
    kIdentify = 0xF2,
    kSetSampleRate = 0xF3,
    kEnableReporting = 0xF4,
    kDisableReporting = 0xF5,
    kDefaults = 0xF6,
    kReset = 0xFF,
};

constexpr uint8_t kAlwaysOne = 0x08;

// A motion component limited to 9 bits with sign; true when it had to be limited.
bool limit(int64_t value, int32_t& limited)
{
    // The clamp works on the 64-bit value before it is narrowed, so a large input can't wrap into
    // range. 300 gives 255 and true; -255 passes unchanged and gives false.
    limited = static_cast<int32_t>(std::clamp<int64_t>(value, -255, 255));
    return limited != value;
}

} // namespace

Component__PS2Mouse::Component__PS2Mouse(const char* instanceName, kl::SimulationContext* context,
                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), link_(*this)
{
    kl::bindMemberBehaviour<&Component__PS2Mouse::mouseMove>(mouse_.mouseMove, this);
    kl::bindMemberBehaviour<&Component__PS2Mouse::mouseButton>(mouse_.mouseButton, this);
    publishPeerPort("clk_in", &link_.clkIn);
    publishPeerPort("ps2", &link_.ps2);
    publishPeerPort("mouse", &mouse_);
    link_.connectTimer(children().empty() ? nullptr : children()[0]);
}

// dx = 300 and dy = 5 with no button held give x = 255 and y = -5, so the packet is 0x68 (0x08, y
// sign 0x20, x overflow 0x40), 0xFF, 0xFB. dy is negated in 64 bits because the negative of the
// smallest int doesn't fit an int.
void Component__PS2Mouse::mouseMove(int dx, int dy)
{
    int32_t x = 0;
    int32_t y = 0;
    const bool xOverflow = limit(dx, x);
    // The host's downward motion is negative on the link.
    const bool yOverflow = limit(-static_cast<int64_t>(dy), y);
    if (!reporting_)
        return;
    const uint8_t packet[3] = {
        static_cast<uint8_t>(kAlwaysOne | buttons_ | (x < 0 ? 0x10 : 0) | (y < 0 ? 0x20 : 0) | (xOverflow ? 0x40 : 0) |
                             (yOverflow ? 0x80 : 0)),
        static_cast<uint8_t>(x & 0xFF),
        static_cast<uint8_t>(y & 0xFF),
    };
    link_.pushOutputBytes(packet, 3);
}

// An unlisted button number leaves bit at 0, so buttons_ stays as it was, though a packet still
// goes out while reporting. Pressing 3 with 1 held turns buttons_ from 0x01 into 0x03 and sends
// 0x0B, 0x00, 0x00.
void Component__PS2Mouse::mouseButton(uint8_t button, bool down)
{
    // Buttons 1, 3 and 2 are bits 0, 1 and 2.
    uint8_t bit = 0;
    switch (button) {
    case 1: bit = 0x01; break;
    case 3: bit = 0x02; break;
    case 2: bit = 0x04; break;
    default: break;
    }
    buttons_ = static_cast<uint8_t>(down ? buttons_ | bit : buttons_ & ~bit);
    if (!reporting_)
        return;
    const uint8_t packet[3] = {static_cast<uint8_t>(kAlwaysOne | buttons_), 0x00, 0x00};
    link_.pushOutputBytes(packet, 3);
}

uint8_t Component__PS2Mouse::statusByte() const
{
    return static_cast<uint8_t>((stream_ ? 0x40 : 0) | (reporting_ ? 0x20 : 0) | (scaling2to1_ ? 0x10 : 0) |
                                (buttons_ & 0x07));
}

void Component__PS2Mouse::handleHostCommand(uint8_t byte)
{
    link_.emptyOutputBuffer();
    // While commandState_ is nonzero the byte is data for the stored command and isn't decoded:
    // 0xF3 followed by 0xFF stores a sample rate of 255 and resets nothing. pendingCommand_ keeps
    // the command, so the switch reaches the same case a second time.
    const bool argument = commandState_ != 0;
    if (!argument)
        pendingCommand_ = byte;
    switch (pendingCommand_) {
    case kScaling1to1:
        scaling2to1_ = false;
        queueByte(kAcknowledge);
        break;
    case kScaling2to1:
        scaling2to1_ = true;
        queueByte(kAcknowledge);
        break;
    case kSetResolution:
    case kSetSampleRate:
        if (argument)
            (pendingCommand_ == kSetResolution ? resolution_ : sampleRate_) = byte;
        commandState_ = argument ? 0 : 1;
        queueByte(kAcknowledge);
        break;
    case kStatusRequest:
        queueByte(statusByte());
        queueByte(resolution_);
        queueByte(sampleRate_);
        break;
    case kStreamMode:
        stream_ = true;
        queueByte(kAcknowledge);
        break;
    case kResetWrap:
        wrap_ = false;
        queueByte(kAcknowledge);
        break;
    case kWrapMode:
        wrap_ = true;
        queueByte(kAcknowledge);
        break;
    case kRemoteMode:
        stream_ = false;
        queueByte(kAcknowledge);
        break;
    case kIdentify: queueTwoBytes(kAcknowledge, 0x00); break;
    case kEnableReporting:
        reporting_ = true;
        queueByte(kAcknowledge);
        break;
    case kDisableReporting:
        reporting_ = false;
        queueByte(kAcknowledge);
        break;
    case kDefaults:
        resolution_ = 2;
        sampleRate_ = 100;
        stream_ = true;
        scaling2to1_ = false;
        reporting_ = false;
        queueByte(kAcknowledge);
        break;
    case kReset:
        wrap_ = false;
        reporting_ = false;
        queueByte(kAcknowledge);
        queueTwoBytes(0xAA, 0x00);
        break;
    default:
        // Unsupported commands get no reply at all.
        break;
    }
}

void Component__PS2Mouse::modelInit()
{
    GeneratedComponent::modelInit();
    link_.restart();
}

// Resolution and sample rate become 0 here, unlike the 0xF6 command, which loads 2 and 100.
// Clearing commandState_ also drops a command still waiting for its argument, so the next byte is
// decoded as a command.
void Component__PS2Mouse::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    link_.restart();
    reporting_ = false;
    stream_ = false;
    scaling2to1_ = false;
    wrap_ = false;
    resolution_ = 0;
    sampleRate_ = 0;
    buttons_ = 0;
    commandState_ = 0;
    pendingCommand_ = 0;
}

} // namespace IoT_Halvane_48_NMS
