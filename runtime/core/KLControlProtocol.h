#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/core/Port.h"

#include <map>
#include <string>

namespace cp {
class SerializationInterface;
}

namespace kl {

class Params;
class SimulationEngine;

// The control protocol through which a parent (or the engine) drives a
// component's "$control" port, and through which the component's messages,
// quit requests and engine calls travel upwards.
// X(name, connector kind, signature), in the order the port creates them.
#define KL_CONTROL_PROTOCOL_BEHAVIOURS(X)                                                                  \
    X(configure, SlaveConnector, void(const kl::Params&))                                                  \
    X(init, SlaveConnector, void())                                                                        \
    X(interconnect, SlaveConnector, void())                                                                \
    X(reset, SlaveConnector, void(int))                                                                    \
    X(loadApplicationFile, SlaveConnector, void(const std::string&))                                       \
    X(serializeState, SlaveConnector, void(const char*, cp::SerializationInterface*))                      \
    X(interrupt, SlaveConnector, void())                                                                   \
    X(disconnect, SlaveConnector, void())                                                                  \
    X(terminate, SlaveConnector, void())                                                                   \
    X(populateVEXIMap, SlaveConnector, void(std::map<std::string, eslapi::CAInterface*>&, const std::string&)) \
    X(step, SlaveConnector, void())                                                                        \
    X(getProperty, SlaveConnector, std::string(const std::string&))                                        \
    X(bypass, SlaveConnector, std::string(const std::string&))                                             \
    X(callSimEngine, MasterConnector, std::string(const std::string&))                                     \
    X(run, SlaveConnector, void())                                                                         \
    X(stop, SlaveConnector, void())                                                                        \
    X(idle, PeerConnector, void())                                                                         \
    X(quit, MasterConnector, void())                                                                       \
    X(setSimulationEngine, SlaveConnector, void(kl::SimulationEngine*))                                    \
    X(message, MasterConnector, void(const std::string&, int))                                             \
    X(setParameterAttribute, SlaveConnector, void(const std::string&, const std::string&, const std::string&))

class KLControlProtocol : public Port {
public:
    static constexpr const char* kProtocolId = "TAV::Builtin.ControlProtocol";

    KLControlProtocol();
    ~KLControlProtocol() override;

#define KL_CONTROL_MEMBER(name, kind, signature) kind<signature> name;
    KL_CONTROL_PROTOCOL_BEHAVIOURS(KL_CONTROL_MEMBER)
#undef KL_CONTROL_MEMBER
};

} // namespace kl
