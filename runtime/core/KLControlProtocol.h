#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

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
#define KL_CONTROL_PROTOCOL_ROWS(X, c)                                                                                 \
    X(c, configure, SlaveConnector, void, (const kl::Params&))                                                         \
    X(c, init, SlaveConnector, void, ())                                                                               \
    X(c, interconnect, SlaveConnector, void, ())                                                                       \
    X(c, reset, SlaveConnector, void, (int))                                                                           \
    X(c, loadApplicationFile, SlaveConnector, void, (const std::string&))                                              \
    X(c, serializeState, SlaveConnector, void, (const char*, cp::SerializationInterface*))                             \
    X(c, interrupt, SlaveConnector, void, ())                                                                          \
    X(c, disconnect, SlaveConnector, void, ())                                                                         \
    X(c, terminate, SlaveConnector, void, ())                                                                          \
    X(c, populateVEXIMap, SlaveConnector, void, (kl::CAInterfaceMap&, const std::string&))                             \
    X(c, step, SlaveConnector, void, ())                                                                               \
    X(c, getProperty, SlaveConnector, std::string, (const std::string&))                                               \
    X(c, bypass, SlaveConnector, std::string, (const std::string&))                                                    \
    X(c, callSimEngine, MasterConnector, std::string, (const std::string&))                                            \
    X(c, run, SlaveConnector, void, ())                                                                                \
    X(c, stop, SlaveConnector, void, ())                                                                               \
    X(c, idle, PeerConnector, void, ())                                                                                \
    X(c, quit, MasterConnector, void, ())                                                                              \
    X(c, setSimulationEngine, SlaveConnector, void, (kl::SimulationEngine*))                                           \
    X(c, message, MasterConnector, void, (const std::string&, int))
#define KL_CONTROL_PROTOCOL_ID "TAV::Builtin.ControlProtocol"
#define KL_CONTROL_PROTOCOL_DEFAULTS TOLVEX_NO_DEFAULTS
// Behaviours of the runtime's own control port beyond the protocol.
#define KL_CONTROL_PROTOCOL_EXTRA_ROWS(X, c)                                                                           \
    X(c, setParameterAttribute, SlaveConnector, void, (const std::string&, const std::string&, const std::string&))

// The map a component's debug interfaces are collected in, by dotted name.
using CAInterfaceMap = std::map<std::string, eslapi::CAInterface*>;

class KLControlProtocol : public Port {
public:
    static constexpr const char* kProtocolId = KL_CONTROL_PROTOCOL_ID;

    KLControlProtocol();
    ~KLControlProtocol() override;

    KL_CONTROL_PROTOCOL_ROWS(TOLVEX_PORT_MEMBER, _)
    KL_CONTROL_PROTOCOL_EXTRA_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace kl
