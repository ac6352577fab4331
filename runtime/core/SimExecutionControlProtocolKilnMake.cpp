#include "runtime/core/SimExecutionControlProtocolKilnMake.h"

namespace kl {

SimExecutionControlProtocolKilnMake::SimExecutionControlProtocolKilnMake()
{
#define KL_SIM_EXECUTION_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    KL_SIM_EXECUTION_CONTROL_BEHAVIOURS(KL_SIM_EXECUTION_CONTROL_ADD)
#undef KL_SIM_EXECUTION_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
SimExecutionControlProtocolKilnMake::~SimExecutionControlProtocolKilnMake() = default;

} // namespace kl
