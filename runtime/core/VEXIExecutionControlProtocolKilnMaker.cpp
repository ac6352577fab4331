#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"

namespace kl {

VEXIExecutionControlProtocolKilnMaker::VEXIExecutionControlProtocolKilnMaker()
{
#define KL_VEXI_EXECUTION_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    KL_VEXI_EXECUTION_CONTROL_BEHAVIOURS(KL_VEXI_EXECUTION_CONTROL_ADD)
#undef KL_VEXI_EXECUTION_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
VEXIExecutionControlProtocolKilnMaker::~VEXIExecutionControlProtocolKilnMaker() = default;

} // namespace kl
