#include "debug/UserVEXIImplementationProtocol.h"

namespace kl {

UserVEXIImplementationProtocol::UserVEXIImplementationProtocol()
{
#define KL_USER_VEXI_IMPLEMENTATION_ADD(name, kind, signature) addBehaviour(#name, &name);
    KL_USER_VEXI_IMPLEMENTATION_BEHAVIOURS(KL_USER_VEXI_IMPLEMENTATION_ADD)
#undef KL_USER_VEXI_IMPLEMENTATION_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
UserVEXIImplementationProtocol::~UserVEXIImplementationProtocol() = default;

} // namespace kl
