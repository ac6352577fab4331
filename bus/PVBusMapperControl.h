/*
 * Describes the mapper's control port as X-macro rows and turns one list of them into a port
 * class. Each row hands X a context, a behaviour name, a connector kind, a result type and a
 * parenthesised argument list, so the same list can produce members in one place and constructor
 * statements in another. SlaveConnector rows are calls the mapper makes into the component bound
 * to the port, and MasterConnector rows are calls that component makes into the mapper. Two lists
 * combine the rows: one for the protocol and a longer one, in a slightly different order, for
 * PVBusMapperControl.
 */
#pragma once

#include "bus/DVMTypes.h"
#include "bus/RemapRequest.h"
#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

#include <iosfwd>
#include <string>
#include <vector>

#include <cstdint>

namespace pv {

// The control port of a bus mapper: the component on the slave side picks each transaction's downstream
// port and handles DVM messages and snoops; the mapper answers the master behaviours.
#define PV_BUS_MAPPER_CONTROL_ROW_remap(X, c) X(c, remap, SlaveConnector, uint32_t, (pv::RemapRequest&))
#define PV_BUS_MAPPER_CONTROL_ROW_allBusMapChanging(X, c) X(c, allBusMapChanging, MasterConnector, void, ())
// The single-port form of the row above; the uint32_t is the index of an upstream port.
#define PV_BUS_MAPPER_CONTROL_ROW_sendAllBusMapChangingToUpstreamPort(X, c)                                            \
    X(c, sendAllBusMapChangingToUpstreamPort, MasterConnector, void, (uint32_t))
// The first direction in the name is the way the message travels and the second is the side it
// came from, so this row serves messages that entered through an upstream port. The arguments are
// the port number, the sender's DVMNode pointer as void* and the message.
#define PV_BUS_MAPPER_CONTROL_ROW_handleDownstreamDVMMessageFromUpstream(X, c)                                         \
    X(c, handleDownstreamDVMMessageFromUpstream, SlaveConnector, DVM::error_response_t,                                \
      (uint32_t, void*, DVM::Message*))
#define PV_BUS_MAPPER_CONTROL_ROW_handleUpstreamDVMMessageFromDownstream(X, c)                                         \
    X(c, handleUpstreamDVMMessageFromDownstream, SlaveConnector, DVM::error_response_t,                                \
      (uint32_t, void*, DVM::Message*))
// Fills the upstream vector first, then the downstream one. It returns false and leaves both
// untouched while neither side has been through a discovery.
#define PV_BUS_MAPPER_CONTROL_ROW_getDVMNodesCanSendTo(X, c)                                                           \
    X(c, getDVMNodesCanSendTo, MasterConnector, bool,                                                                  \
      (std::vector<pv::DVMNodeRecord>&, std::vector<pv::DVMNodeRecord>&))
// The result has the same form as the void* sender in the two DVM handlers, a DVMNode pointer, so
// the two can be compared for identity.
#define PV_BUS_MAPPER_CONTROL_ROW_getMyArcIdentifier(X, c) X(c, getMyArcIdentifier, MasterConnector, void*, ())
#define PV_BUS_MAPPER_CONTROL_ROW_printDVMNodes(X, c)                                                                  \
    X(c, printDVMNodes, MasterConnector, void, (std::ostream&, const std::string&))
// The bool is the debug flag: false for an ordinary snoop, true for one that came in through the
// debug behaviour.
#define PV_BUS_MAPPER_CONTROL_ROW_handleSnoopRequest(X, c)                                                             \
    X(c, handleSnoopRequest, SlaveConnector, void, (HQX::SnoopRequest*, bool))
// No port is named here, so the mapper sends the request out through upstream port 0; the bool
// selects the debug behaviour.
#define PV_BUS_MAPPER_CONTROL_ROW_injectSnoopRequest(X, c)                                                             \
    X(c, injectSnoopRequest, MasterConnector, void, (HQX::SnoopRequest*, bool))
#define PV_BUS_MAPPER_CONTROL_ROW_reset(X, c) X(c, reset, MasterConnector, void, ())
// A row added here does not reach PVBusMapperControl by itself, because the runtime list below
// names its rows again; a behaviour that both need must be put in both lists.
#define PV_BUS_MAPPER_CONTROL_ROWS(X, c)                                                                               \
    PV_BUS_MAPPER_CONTROL_ROW_remap(X, c) PV_BUS_MAPPER_CONTROL_ROW_allBusMapChanging(X, c)                            \
        PV_BUS_MAPPER_CONTROL_ROW_sendAllBusMapChangingToUpstreamPort(X, c)                                            \
            PV_BUS_MAPPER_CONTROL_ROW_handleDownstreamDVMMessageFromUpstream(X, c)                                     \
                PV_BUS_MAPPER_CONTROL_ROW_handleUpstreamDVMMessageFromDownstream(X, c)                                 \
                    PV_BUS_MAPPER_CONTROL_ROW_getDVMNodesCanSendTo(X, c)                                               \
                        PV_BUS_MAPPER_CONTROL_ROW_getMyArcIdentifier(X, c)                                             \
                            PV_BUS_MAPPER_CONTROL_ROW_printDVMNodes(X, c)                                              \
                                PV_BUS_MAPPER_CONTROL_ROW_handleSnoopRequest(X, c)                                     \
                                    PV_BUS_MAPPER_CONTROL_ROW_injectSnoopRequest(X, c)                                 \
                                        PV_BUS_MAPPER_CONTROL_ROW_reset(X, c)
#define PV_BUS_MAPPER_CONTROL_ID ""
#define PV_BUS_MAPPER_CONTROL_DEFAULTS TOLVEX_NO_DEFAULTS
// The mapper's own control port: its order, with two behaviours beyond the protocol.
#define PV_BUS_MAPPER_CONTROL_RUNTIME_ROWS(X, c)                                                                       \
    PV_BUS_MAPPER_CONTROL_ROW_remap(X, c) PV_BUS_MAPPER_CONTROL_ROW_allBusMapChanging(X, c)                            \
        PV_BUS_MAPPER_CONTROL_ROW_sendAllBusMapChangingToUpstreamPort(X, c)                                            \
            PV_BUS_MAPPER_CONTROL_ROW_handleUpstreamDVMMessageFromDownstream(X, c)                                     \
                PV_BUS_MAPPER_CONTROL_ROW_handleDownstreamDVMMessageFromUpstream(X, c)                                 \
                    PV_BUS_MAPPER_CONTROL_ROW_getDVMNodesCanSendTo(X, c) X(c, sendDVMMessage, MasterConnector,         \
                                                                           DVM::error_response_t,                      \
                                                                           (const pv::DVMNodeRecord&, DVM::Message*))  \
                        PV_BUS_MAPPER_CONTROL_ROW_getMyArcIdentifier(X, c)                                             \
                            PV_BUS_MAPPER_CONTROL_ROW_printDVMNodes(X, c)                                              \
                                PV_BUS_MAPPER_CONTROL_ROW_handleSnoopRequest(X, c)                                     \
                                    PV_BUS_MAPPER_CONTROL_ROW_injectSnoopRequest(X, c)                                 \
                                        X(c, injectSnoopRequestOnUpstreamPort, MasterConnector, void,                  \
                                          (uint32_t, HQX::SnoopRequest*, bool)) PV_BUS_MAPPER_CONTROL_ROW_reset(X, c)

// Compared with the protocol list, the runtime list adds sendDVMMessage and
// injectSnoopRequestOnUpstreamPort and places the handler for messages from downstream before the
// one for messages from upstream. The members and the constructor both expand this one list, so a
// new row reaches the two together.
class PVBusMapperControl : public kl::Port {
public:
    PVBusMapperControl();
    ~PVBusMapperControl() override;

    PV_BUS_MAPPER_CONTROL_RUNTIME_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace pv
