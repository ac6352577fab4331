#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/Port.h"

#include <cstdint>
#include <map>
#include <string>

namespace kl {

// The port between a component and its debug object. The component implements
// the slave behaviours; the debug object implements the two master ones.
// X(name, connector kind, signature), in the order the port creates them.
#define KL_VEXI_PROTOCOL_BEHAVIOURS(X)                                                                     \
    X(GetParameters, SlaveConnector,                                                                       \
      eslapi::VEXIReturn_t(uint32_t, uint32_t, uint32_t*, eslapi::VEXIParameterInfo_t*))                   \
    X(GetParameterInfo, SlaveConnector, eslapi::VEXIReturn_t(const std::string&, eslapi::VEXIParameterInfo_t*)) \
    X(GetParameterValues, SlaveConnector, eslapi::VEXIReturn_t(uint32_t, uint32_t*, eslapi::VEXIParameterValue_t*)) \
    X(SetParameters, SlaveConnector,                                                                       \
      eslapi::VEXIReturn_t(uint32_t, eslapi::VEXIParameterValue_t*, eslapi::VEXIFactoryErrorMessage_t*))   \
    X(GetInstructionCount, SlaveConnector, eslapi::VEXIReturn_t(uint64_t&))                                \
    X(GetCycleCount, SlaveConnector, eslapi::VEXIReturn_t(uint64_t&, bool))                                \
    X(LoadApplicationFile, SlaveConnector, void(const std::string&))                                       \
    X(GetProperty, SlaveConnector, eslapi::VEXIReturn_t(const std::string&, std::string&))                 \
    X(GetApplicationsAndCommandLineParams, SlaveConnector, void(std::map<std::string, std::string>&))      \
    X(simShutdown, MasterConnector, void())                                                                \
    X(vexiRefresh, MasterConnector, void(uint32_t))

class VEXIProtocol : public Port {
public:
    VEXIProtocol();
    ~VEXIProtocol() override;

#define KL_VEXI_PROTOCOL_MEMBER(name, kind, signature) kind<signature> name;
    KL_VEXI_PROTOCOL_BEHAVIOURS(KL_VEXI_PROTOCOL_MEMBER)
#undef KL_VEXI_PROTOCOL_MEMBER
};

} // namespace kl
