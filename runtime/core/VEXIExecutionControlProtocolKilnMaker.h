#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/Port.h"

#include <cstdint>
#include <string>

namespace eslapi {
class VEXI;
}

namespace kl {

class Runnable;

// The engine's execution-control port "vexiExec" as a component's debug
// interface sees it: the engine implements the requests (slave), the debug
// interface the callbacks the engine makes (master).
// X(name, connector kind, signature), in the order the port creates them.
#define KL_VEXI_EXECUTION_CONTROL_BEHAVIOURS(X)                                                                        \
    X(run, SlaveConnector, eslapi::VEXIReturn_t())                                                                     \
    X(stepCycle, SlaveConnector, eslapi::VEXIReturn_t(uint64_t))                                                       \
    X(stop, SlaveConnector, eslapi::VEXIReturn_t())                                                                    \
    X(reset, SlaveConnector, eslapi::VEXIReturn_t(uint32_t))                                                           \
    X(getSystemProperty, SlaveConnector, std::string(const std::string&))                                              \
    X(getTargetInfo, SlaveConnector, eslapi::VEXIReturn_t(eslapi::VEXI*, eslapi::VEXITargetInfo_t*))                   \
    X(getExecMode, SlaveConnector, uint32_t())                                                                         \
    X(lockSimState, SlaveConnector, void*())                                                                           \
    X(releaseSimState, SlaveConnector, void(void*))                                                                    \
    X(runRunnable, SlaveConnector, eslapi::VEXIReturn_t(kl::Runnable&))                                                \
    X(getProxyingOK, SlaveConnector, bool())                                                                           \
    X(callbackModeChangeRun, MasterConnector, void())                                                                  \
    X(callbackModeChangeStop, MasterConnector, void())                                                                 \
    X(callbackReset, MasterConnector, void(uint32_t))                                                                  \
    X(callbackKillInterface, MasterConnector, void())                                                                  \
    X(callbackMessage, MasterConnector, void(const std::string&))

class VEXIExecutionControlProtocolKilnMaker : public Port {
public:
    VEXIExecutionControlProtocolKilnMaker();
    ~VEXIExecutionControlProtocolKilnMaker() override;

#define KL_VEXI_EXECUTION_CONTROL_MEMBER(name, kind, signature) kind<signature> name;
    KL_VEXI_EXECUTION_CONTROL_BEHAVIOURS(KL_VEXI_EXECUTION_CONTROL_MEMBER)
#undef KL_VEXI_EXECUTION_CONTROL_MEMBER
};

} // namespace kl
