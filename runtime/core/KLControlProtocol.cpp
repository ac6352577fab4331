#include "runtime/core/KLControlProtocol.h"

namespace kl {

KLControlProtocol::KLControlProtocol()
{
    setProtocol(kProtocolId);
    KL_CONTROL_PROTOCOL_ROWS(TOLVEX_PORT_ADD, _);
    KL_CONTROL_PROTOCOL_EXTRA_ROWS(TOLVEX_PORT_ADD, _);
}

// The connectors are members: each unlinks itself as it is destroyed.
KLControlProtocol::~KLControlProtocol() = default;

} // namespace kl
