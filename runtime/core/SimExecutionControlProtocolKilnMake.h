#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/core/Port.h"

#include <string>

namespace kl {

// The engine's execution-control port "simExec" as models see it: every
// behaviour is implemented by the engine.
// X(name, connector kind, signature), in the order the port creates them.
#define KL_SIM_EXECUTION_CONTROL_BEHAVIOURS(X)                                                             \
    X(stop, SlaveConnector, void())                                                                        \
    X(stopAndFatalError, SlaveConnector, void(const std::string&))                                         \
    X(simShutdown, SlaveConnector, void())                                                                 \
    X(simMessage, SlaveConnector, void(const char*))                                                       \
    X(simKilled, SlaveConnector, void())                                                                   \
    X(getGlobalInterface, SlaveConnector, eslapi::CAInterface*())

class SimExecutionControlProtocolKilnMake : public Port {
public:
    SimExecutionControlProtocolKilnMake();
    ~SimExecutionControlProtocolKilnMake() override;

#define KL_SIM_EXECUTION_CONTROL_MEMBER(name, kind, signature) kind<signature> name;
    KL_SIM_EXECUTION_CONTROL_BEHAVIOURS(KL_SIM_EXECUTION_CONTROL_MEMBER)
#undef KL_SIM_EXECUTION_CONTROL_MEMBER
};

} // namespace kl
