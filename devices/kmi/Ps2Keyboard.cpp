#include "devices/kmi/Ps2Keyboard.h"

#include "devices/kmi/ScanCodes.h"
#include "runtime/core/TypedConnector.h"

namespace IoT_Halvane_48_NMS {

namespace {

enum Command : uint8_t {
    kSetIndicators = 0xED,
    kEcho = 0xEE,
    kScanCodeSet = 0xF0,
    kIdentify = 0xF2,
    kTypematicRate = 0xF3,
    kResend = 0xFE,
    kReset = 0xFF,
};

} // namespace

Component__PS2Keyboard::Component__PS2Keyboard(const char* instanceName, kl::SimulationContext* context,
                                               const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), link_(*this)
{
    kl::bindMemberBehaviour<&Component__PS2Keyboard::keyDown>(keyboard_.keyDown, this);
    kl::bindMemberBehaviour<&Component__PS2Keyboard::keyUp>(keyboard_.keyUp, this);
    publishPeerPort("clk_in", &link_.clkIn);
    publishPeerPort("ps2", &link_.ps2);
    publishPeerPort("keyboard", &keyboard_);
    link_.connectTimer(children().empty() ? nullptr : children()[0]);
}

void Component__PS2Keyboard::keyDown(ATKeyCode key)
{
    const dev::ScanCodes::Sequence code = dev::ScanCodes::makeBytes(scanCodeSet_, static_cast<uint32_t>(key));
    if (code.count != 0)
        pushOutputBytes(code.bytes, code.count);
}

void Component__PS2Keyboard::keyUp(ATKeyCode key)
{
    const dev::ScanCodes::Sequence code = dev::ScanCodes::breakBytes(scanCodeSet_, static_cast<uint32_t>(key));
    if (code.count != 0)
        pushOutputBytes(code.bytes, code.count);
}

void Component__PS2Keyboard::handleHostCommand(uint8_t byte)
{
    // Whatever was still queued is discarded.
    link_.emptyOutputBuffer();
    const bool argument = commandState_ != 0;
    if (!argument)
        pendingCommand_ = byte;
    switch (pendingCommand_) {
    case kSetIndicators:
    case kTypematicRate:
        // The argument is acknowledged and not used.
        commandState_ = argument ? 0 : 1;
        queueByte(kAcknowledge);
        break;
    case kEcho: queueByte(kEcho); break;
    case kScanCodeSet:
        if (!argument) {
            commandState_ = 1;
            queueByte(kAcknowledge);
            break;
        }
        commandState_ = 0;
        if (byte == 0) {
            queueTwoBytes(kAcknowledge, scanCodeSet_);
            break;
        }
        scanCodeSet_ = byte <= 3 ? byte : 1;
        queueByte(kAcknowledge);
        break;
    case kIdentify: queueTwoBytes(0xAB, 0x83); break;
    case kResend: queueByte(lastSent_); break;
    case kReset: queueTwoBytes(kAcknowledge, 0xAA); break;
    default: queueByte(kAcknowledge); break;
    }
}

void Component__PS2Keyboard::modelInit()
{
    GeneratedComponent::modelInit();
    restart();
}

void Component__PS2Keyboard::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    restart();
}

void Component__PS2Keyboard::restart()
{
    link_.restart();
    scanCodeSet_ = 2;
    lastSent_ = 0;
    commandState_ = 0;
}

} // namespace IoT_Halvane_48_NMS
