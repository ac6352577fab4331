#include "runtime/core/KLControlProtocol.h"

namespace kl {

KLControlProtocol::KLControlProtocol()
{
    setProtocol(kProtocolId);
#define KL_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    KL_CONTROL_PROTOCOL_BEHAVIOURS(KL_CONTROL_ADD)
#undef KL_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
KLControlProtocol::~KLControlProtocol() = default;

} // namespace kl
