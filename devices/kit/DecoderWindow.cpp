/*
 * Joins a bus port to a decoder child, then borrows the component's control port just long enough
 * to map one range of the decoder onto the slave child.
 */
#include "devices/kit/DecoderWindow.h"

#include "runtime/core/Port.h"

namespace dev {

bool wireDecoderWindow(gen::GeneratedComponentBase& component, kl::Port& busPort, const char* decoderChild,
                       const char* slaveChild, uint64_t size)
{
    kl::ComponentBase* decoder = component.child(decoderChild);
    kl::ComponentBase* slave = component.child(slaveChild);
    IoT_Halvane_48_NMS::Builtin__AddressablePortProtocol_1F* control = component.addressablePort();
    if (decoder == nullptr || slave == nullptr || control == nullptr || size == 0)
        return false;
    kl::Port* decoderIn = decoder->lookupPort("pvbus_s");
    kl::Port* rangePort = decoder->lookupPort("pvbus_m_range");
    kl::Port* slaveIn = slave->lookupPort("pvbus_s");
    if (decoderIn == nullptr || rangePort == nullptr || slaveIn == nullptr || !busPort.connect(decoderIn))
        return false;
    control->setName("tmp_addressmap_control");
    control->setParent(&component);
    if (!control->connect(rangePort))
        return false;
    // Both ends are inclusive: a size of 0x1000 maps 0x0-0xFFF onto 0x0-0xFFF. A size of 0,
    // refused above, would wrap to the whole 64-bit range.
    kl::Port* window = control->mapRange(0, size - 1, 0, size - 1);
    const bool mapped = window != nullptr && window->connect(slaveIn);
    // The control port is released whether or not the mapping worked, so the outcome is taken
    // first.
    control->disconnect(rangePort);
    return mapped;
}

} // namespace dev
