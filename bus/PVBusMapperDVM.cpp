/*
 * Records which DVM nodes lie behind each port and passes DVM messages and snoops between the bus
 * ports and the control port. discoverNeighbours fills one collection per side by sending it
 * through the ports as a visitor; printing and getDVMNodesCanSendTo then read those collections.
 * It also ends the process if a "handle" policy has no control behaviour to go to, which is why
 * the message handlers call the control port without a check. The policies decide whether a
 * visitor from outside may see the mapper itself.
 */
#include "bus/PVBusMapper.h"

#include "bus/DVMMessage.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <ostream>

// The mapper as a node of the DVM graph, its snoop handling and its answer to bus-discovery probes.

namespace pv {

namespace {

// Only 1 to 3 have names of their own; kPolicyError and values outside the enum both give "error".
const char* dvmPolicyName(int32_t policy)
{
    switch (policy) {
    case PVBusMapperCore::kForward: return "forward";
    case PVBusMapperCore::kTerminate: return "terminate";
    case PVBusMapperCore::kHandle: return "handle";
    default: return "error";
    }
}

const char* snoopPolicyName(int32_t policy)
{
    // The range check keeps a bad value apart from the error policy: 0 gives "error", while 4
    // gives "ERROR".
    return policy >= PVBusMapperCore::kPolicyError && policy <= PVBusMapperCore::kHandle ? dvmPolicyName(policy)
                                                                                         : "ERROR";
}

const char* busMapChangedPolicyName(int32_t policy)
{
    // As with snoops, the case of the text tells the two apart: 0 prints "error" and an unknown
    // value such as 3 prints "ERROR".
    switch (policy) {
    case PVBusMapperCore::kBusMapChangedError: return "error";
    case PVBusMapperCore::kBusMapChangedForward: return "forward";
    case PVBusMapperCore::kUseRemapDecisionGroup: return "use_remapdecisiongroup";
    default: return "ERROR";
    }
}

// Starts with a colon because the node's name is written directly before it.
const char* const kUnboundHeader = ": *** ERROR detected on what is bound to the control port.\n";
// This text and the next end in a newline, so both can be joined into one report when both
// handlers are missing.
const char* const kUnboundFromDownstream = "The parameter handling_of_dvm_messages_from_downstream is set to pass\n"
                                           "DVM messages from downstream to the control port's method named:-\n"
                                           "      handleUpstreamDVMMessageFromDownstream\n"
                                           "however, the method is not bound!\n";
const char* const kUnboundFromUpstream = "The parameter handling_of_dvm_messages_from_upstream is set to pass\n"
                                         "DVM messages from upstream to the control port's method named:-\n"
                                         "      handleDownstreamDVMMessageFromUpstream\n"
                                         "however, the method is not bound!\n";
const char* const kUngracefulExit = "Only option is to exit (ungracefully)!";

// A visitor reached the mapper through a binding that only "handle" makes: any other known policy is a fault of
// the mapper itself; values outside the known ones are ignored.
bool visitorAccepted(const DVMNode& self, int32_t policy, const char* direction)
{
    if (policy == PVBusMapperCore::kHandle)
        return true;
    // Values such as -1 or 4 return false, and the caller then leaves the visitor unvisited; 0, 1
    // and 2 go on to the exit below.
    if (policy < PVBusMapperCore::kPolicyError || policy > PVBusMapperCore::kHandle)
        return false;
    std::cerr << self.getName() << ": internal error: a DVM discovery visitor from " << direction
              << " reached the mapper although its policy is '" << dvmPolicyName(policy) << "'" << std::endl;
    std::exit(1);
}

} // namespace

// Collections

void PVBusMapperCore::dvm_node_collection_t::visit(DVMNode* node, int32_t arc)
{
    if (node == nullptr || portStack.empty())
        return; // a visitor used outside a discovery records nothing
    // The port is the index discoverNeighbours pushed before calling into the bus. The upstream
    // flag starts as false and is settled by discoverNeighbours once the call returns.
    const DVMNodeRecord record{owner, node, arc, portStack.back(), false};
    DVMNode* identity = node->asDVMNode();
    for (const DVMNodeRecord& known : records) {
        // Nodes are compared through asDVMNode, not by the raw pointer. The same node met twice
        // through port 2 with the same arc is kept once, but meeting it through port 3 as well
        // adds a second record, since each port is a separate way to reach it.
        if (known.port == record.port && known.arc == arc && known.node->asDVMNode() == identity)
            return;
    }
    records.push_back(record);
}

void PVBusMapperCore::dvm_node_collection_t::print(std::ostream& os, const std::string& indent) const
{
    // Tells a side that was never searched from one that was searched and found empty, which
    // prints nothing.
    if (!discovered)
        os << indent << "uninitialised\n";
    for (const DVMNodeRecord& record : records) {
        // std::dec would stay set on the caller's stream, so the flags are restored before the arc
        // is printed. The width needs no such care, as it applies to one output only: port 7
        // appears as "port:  7".
        const std::ios_base::fmtflags flags = os.flags();
        os << indent << "port:" << std::dec << std::setw(3) << record.port << " ";
        os.flags(flags);
        DVM::printNodeId(os, record.arc);
        os << " arc:" << std::setw(12) << static_cast<const void*>(record.node->asDVMNode())
           << " name:" << record.node->getName() << "\n";
    }
}

// The DVM node

MapperPortRef* PVBusMapperCore::getArc(int32_t port)
{
    // Each call makes a new reference, even for a port asked for before. The mapper owns it, and
    // because the vector holds unique_ptrs the returned pointer stays valid when the vector grows.
    arcs.push_back(std::make_unique<MapperPortRef>(MapperPortRef{this, port}));
    return arcs.back().get();
}

void PVBusMapperCore::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port)
{
    if (visitorAccepted(*this, dvmFromUpstreamPolicy, "upstream"))
        visitor->visit(this, port);
}

void PVBusMapperCore::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port)
{
    if (visitorAccepted(*this, dvmFromDownstreamPolicy, "downstream"))
        visitor->visit(this, port);
}

const std::string& PVBusMapperCore::getDVMName() const
{
    // The name is built on first use and kept, so a reference can be returned and later calls do
    // not rebuild it.
    if (cachedDVMName.empty())
        cachedDVMName = getHierarchicalName();
    return cachedDVMName;
}

void PVBusMapperCore::discoverNeighbours()
{
    // Dropping the old records first lets a repeated discovery replace the earlier result instead
    // of adding to it.
    upstreamNodes.records.clear();
    downstreamNodes.records.clear();

    for (uint32_t j = 0; j < upstreamCount(); ++j) {
        // Set before the binding check, so a side whose ports are all unbound still counts as
        // searched.
        upstreamNodes.discovered = true;
        Bus& port = upstreamPort(j);
        if (port.discoverUpstreamParentDVMNodes.isUnbound())
            continue;
        // visit reads this index from the top of the stack, so it must be pushed before the call
        // into the port.
        upstreamNodes.portStack.push_back(j);
        port.discoverUpstreamParentDVMNodes(&upstreamNodes);
        // Runs over the whole collection, not just the new records; that is harmless because
        // everything in it came from the upstream side.
        for (DVMNodeRecord& record : upstreamNodes.records)
            record.upstream = true;
    }
    for (uint32_t i = 0; i < downstreamCount(); ++i) {
        downstreamNodes.discovered = true;
        Bus& port = downstreamPort(i);
        if (port.discoverDownstreamChildDVMNodes.isUnbound())
            continue;
        downstreamNodes.portStack.push_back(i);
        port.discoverDownstreamChildDVMNodes(&downstreamNodes);
        for (DVMNodeRecord& record : downstreamNodes.records)
            record.upstream = false;
    }

    // Both directions are tested before anything is printed, so one run reports every missing
    // handler.
    std::string unbound;
    if (dvmFromDownstreamPolicy == kHandle && control.handleUpstreamDVMMessageFromDownstream.isUnbound())
        unbound += kUnboundFromDownstream;
    if (dvmFromUpstreamPolicy == kHandle && control.handleDownstreamDVMMessageFromUpstream.isUnbound())
        unbound += kUnboundFromUpstream;
    if (!unbound.empty()) {
        std::cerr << getDVMName() << kUnboundHeader << unbound << "\n" << kUngracefulExit << std::endl;
        std::exit(1);
    }
}

void PVBusMapperCore::print(std::ostream& os, const std::string& indent)
{
    os << getDVMName() << ": dvm_from_upstream:" << dvmPolicyName(dvmFromUpstreamPolicy)
       << " dvm_from_downstream:" << dvmPolicyName(dvmFromDownstreamPolicy)
       << " upstream_snoop_handling:" << snoopPolicyName(snoopPolicy)
       << " upstream_busmapchanged_handling:" << busMapChangedPolicyName(busMapChangedPolicy);
    // Unlike discovery, this reports a bound handler whatever the policy is, so "implemented" does
    // not mean that messages are routed to it.
    if (control.handleUpstreamDVMMessageFromDownstream.isBound())
        os << " handleUpstreamDVMMessage:implemented";
    if (control.handleDownstreamDVMMessageFromUpstream.isBound())
        os << " handleDownstreamDVMMessage:implemented";
    const std::string inner = indent + "    ";
    os << "\n" << indent << "Upstream nodes:-\n";
    upstreamNodes.print(os, inner);
    os << "\n" << indent << "Downstream nodes:-\n";
    downstreamNodes.print(os, inner);
}

// Discovery has made sure that the behaviour is bound wherever "handle" lets messages reach the mapper.
DVM::error_response_t PVBusMapperCore::handleMessageFromDownstream(DVMNode* sender, int32_t port, DVM::Message* message)
{
    // The sender is dereferenced here and so must not be null; the control port receives its
    // DVMNode pointer as an opaque identity.
    return control.handleUpstreamDVMMessageFromDownstream(uint32_t(port), sender->asDVMNode(), message);
}

DVM::error_response_t PVBusMapperCore::handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message)
{
    return control.handleDownstreamDVMMessageFromUpstream(uint32_t(port), sender->asDVMNode(), message);
}

// Control behaviours

bool PVBusMapperCore::getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& upstream, std::vector<DVMNodeRecord>& downstream)
{
    // One searched side is enough to answer; the other is then handed over as it stands, possibly
    // empty.
    if (!upstreamNodes.discovered && !downstreamNodes.discovered)
        return false;
    // The caller gets copies of the records, so a later discovery does not change them, though
    // their node pointers still refer to the live nodes.
    upstream = upstreamNodes.records;
    downstream = downstreamNodes.records;
    return true;
}

void* PVBusMapperCore::getMyArcIdentifier()
{
    // Goes through asDVMNode because this class has several bases: converting this straight to
    // void* could give a different address from the one the DVM handlers pass for a sender.
    return asDVMNode();
}

void PVBusMapperCore::printDVMNodes(std::ostream& os, const std::string& indent)
{
    print(os, indent);
}

// Snoops

void PVBusMapperCore::injectSnoopRequest(HQX::SnoopRequest* request, bool debug)
{
    injectSnoopRequestOnUpstreamPort(0, request, debug);
}

void PVBusMapperCore::injectSnoopRequestOnUpstreamPort(uint32_t port, HQX::SnoopRequest* request, bool debug)
{
    // A port number outside the array is dropped without a report; with one upstream port, only 0
    // gets through.
    if (port >= upstreamCount())
        return;
    if (debug)
        upstreamPort(port).debugHQXSnoopRequest(request);
    else
        upstreamPort(port).hqxSnoopRequest(request);
}

void PVBusMapperCore::hqxSnoopRequestFromDownstream(HQX::SnoopRequest* request)
{
    // The two entry points differ only in this flag, which lets a single control behaviour serve
    // ordinary and debug snoops.
    control.handleSnoopRequest(request, false);
}

void PVBusMapperCore::debugHQXSnoopRequestFromDownstream(HQX::SnoopRequest* request)
{
    control.handleSnoopRequest(request, true);
}

// Bindings made under "handle"

void PVBusMapperCore::discoverDownstreamThroughUpstreamPort(DVM::DownstreamVisitor* visitor)
{
    // The call carries no port number, so the visitor sees the mapper with arc 0.
    acceptDownstreamVisitor(visitor, 0);
}

void PVBusMapperCore::discoverUpstreamThroughDownstreamPort(int32_t port, DVM::UpstreamVisitor* visitor)
{
    acceptUpstreamVisitor(visitor, port);
}

// Bus map

void PVBusMapperCore::discoverDownstreamBus()
{
    // Passes the first port and a count, which relies on the downstream ports lying next to each
    // other in one array.
    busNode().discoverBehind(&downstreamPort(0), downstreamCount(), getHierarchicalName());
}

} // namespace pv
