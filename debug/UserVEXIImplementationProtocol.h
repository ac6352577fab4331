/*
 * Builds a port out of one macro list, so that a component can take over single debug operations.
 * The list is expanded twice: here into one connector member per entry, and in the constructor
 * into one addBehaviour call per entry, which passes that member's address under its own name. An
 * entry added to the list therefore reaches both places.
 */
#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/Port.h"

#include <cstdint>

namespace eslapi {
// A declaration is enough, as the list names this type only through a pointer.
class VEXIDisassembler;
}

namespace kl {

// The operations a component may take over from its debug object; all are implemented by the component.
// X(name, connector kind, signature), in the order the port creates them.
#define KL_USER_VEXI_IMPLEMENTATION_BEHAVIOURS(X)                                                               \
    X(VEXIBptGetList, SlaveConnector,                                                                             \
      eslapi::VEXIReturn_t(uint32_t, uint32_t, uint32_t*, eslapi::VEXIBptDescription_t*))                        \
    X(VEXIBptRead, SlaveConnector, eslapi::VEXIReturn_t(uint32_t, eslapi::VEXIBptRequest_t*))                    \
    X(VEXIBptSet, SlaveConnector, eslapi::VEXIReturn_t(eslapi::VEXIBptRequest_t*, uint32_t*))                    \
    X(VEXIBptClear, SlaveConnector, eslapi::VEXIReturn_t(uint32_t))                                               \
    X(VEXIBptConfigure, SlaveConnector, eslapi::VEXIReturn_t(uint32_t, eslapi::VEXIBptConfigure_t))              \
    X(VEXIModifyTargetFeatures, SlaveConnector, eslapi::VEXIReturn_t(eslapi::VEXITargetFeatures_t*))             \
    X(VEXIGetDisassembler, SlaveConnector, eslapi::VEXIDisassembler*())                                          \
    X(VEXIExecSingleStep, SlaveConnector, eslapi::VEXIReturn_t(uint32_t, int8_t, int8_t))                        \
    X(callbackModeChange, SlaveConnector, void(uint32_t, uint32_t))                                               \
    X(VEXIGetInstructionCount, SlaveConnector, eslapi::VEXIReturn_t(uint64_t&))                                  \
    X(VEXIGetCycleCount, SlaveConnector, eslapi::VEXIReturn_t(uint64_t&, bool))

class UserVEXIImplementationProtocol : public Port {
public:
    // Members are constructed before the constructor body runs, so the addresses it hands to
    // addBehaviour already belong to live connectors.
    UserVEXIImplementationProtocol();
    // The connectors go before the Port base is destroyed, so each still has its port while it
    // unlinks.
    ~UserVEXIImplementationProtocol() override;

// Commas inside a signature's parentheses do not split the macro argument. The VEXIBptClear entry,
// for example, becomes SlaveConnector<eslapi::VEXIReturn_t(uint32_t)> VEXIBptClear;
#define KL_USER_VEXI_IMPLEMENTATION_MEMBER(name, kind, signature) kind<signature> name;
    KL_USER_VEXI_IMPLEMENTATION_BEHAVIOURS(KL_USER_VEXI_IMPLEMENTATION_MEMBER)
#undef KL_USER_VEXI_IMPLEMENTATION_MEMBER
};

} // namespace kl
