#include "debug/VEXIProtocol.h"

namespace kl {

VEXIProtocol::VEXIProtocol()
{
#define KL_VEXI_PROTOCOL_ADD(name, kind, signature) addBehaviour(#name, &name);
    KL_VEXI_PROTOCOL_BEHAVIOURS(KL_VEXI_PROTOCOL_ADD)
#undef KL_VEXI_PROTOCOL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
VEXIProtocol::~VEXIProtocol() = default;

} // namespace kl
