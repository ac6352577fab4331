#pragma once

#include "gen/GeneratedComponent.h"

#include <cstdint>

namespace kl {
class Port;
}

namespace dev {

// Puts a register window behind a generated component's own bus decoder: busPort -> decoder "pvbus_s",
// decoder range [0, size - 1] -> bus slave "pvbus_s". The range is mapped through the component's
// address-map control port, named "tmp_addressmap_control" and disconnected again afterwards.
// False when a child or port is missing.
bool wireDecoderWindow(gen::GeneratedComponentBase& component, kl::Port& busPort, const char* decoderChild,
                       const char* slaveChild, uint64_t size);

} // namespace dev
