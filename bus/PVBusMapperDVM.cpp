#include "bus/PVBusMapper.h"

// Temporary bodies so that the mapper links; the DVM and snoop handling replaces them.

namespace pv {

void PVBusMapperCore::dvm_node_collection_t::visit(DVMNode* node, int32_t arc)
{
    (void)node;
    (void)arc;
}

void PVBusMapperCore::dvm_node_collection_t::print(std::ostream& os, const std::string& indent) const
{
    (void)os;
    (void)indent;
}

MapperPortRef* PVBusMapperCore::getArc(int32_t port)
{
    arcs.push_back(std::make_unique<MapperPortRef>());
    arcs.back()->node = this;
    arcs.back()->port = port;
    return arcs.back().get();
}

void PVBusMapperCore::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port)
{
    (void)visitor;
    (void)port;
}

void PVBusMapperCore::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port)
{
    (void)visitor;
    (void)port;
}

const std::string& PVBusMapperCore::getDVMName() const
{
    if (cachedDVMName.empty())
        cachedDVMName = getHierarchicalName();
    return cachedDVMName;
}

void PVBusMapperCore::discoverNeighbours() {}

void PVBusMapperCore::print(std::ostream& os, const std::string& indent)
{
    (void)os;
    (void)indent;
}

DVM::error_response_t PVBusMapperCore::handleMessageFromDownstream(DVMNode* sender, int32_t port,
                                                                   DVM::Message* message)
{
    return control.handleUpstreamDVMMessageFromDownstream(uint32_t(port), sender->asDVMNode(), message);
}

DVM::error_response_t PVBusMapperCore::handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message)
{
    return control.handleDownstreamDVMMessageFromUpstream(uint32_t(port), sender->asDVMNode(), message);
}

bool PVBusMapperCore::getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& upstream,
                                           std::vector<DVMNodeRecord>& downstream)
{
    (void)upstream;
    (void)downstream;
    return false;
}

void* PVBusMapperCore::getMyArcIdentifier()
{
    return static_cast<DVMNode*>(this);
}

void PVBusMapperCore::printDVMNodes(std::ostream& os, const std::string& indent)
{
    print(os, indent);
}

void PVBusMapperCore::injectSnoopRequest(HQX::SnoopRequest* request, bool debug)
{
    injectSnoopRequestOnUpstreamPort(0, request, debug);
}

void PVBusMapperCore::injectSnoopRequestOnUpstreamPort(uint32_t port, HQX::SnoopRequest* request, bool debug)
{
    if (debug)
        upstreamPort(port).debugHQXSnoopRequest(request);
    else
        upstreamPort(port).hqxSnoopRequest(request);
}

void PVBusMapperCore::hqxSnoopRequestFromDownstream(HQX::SnoopRequest* request)
{
    control.handleSnoopRequest(request, false);
}

void PVBusMapperCore::debugHQXSnoopRequestFromDownstream(HQX::SnoopRequest* request)
{
    control.handleSnoopRequest(request, true);
}

void PVBusMapperCore::discoverDownstreamThroughUpstreamPort(DVM::DownstreamVisitor* visitor)
{
    acceptDownstreamVisitor(visitor, 0);
}

void PVBusMapperCore::discoverUpstreamThroughDownstreamPort(int32_t port, DVM::UpstreamVisitor* visitor)
{
    acceptUpstreamVisitor(visitor, port);
}

void PVBusMapperCore::discoverDownstreamBus()
{
    for (uint32_t i = 0; i < downstreamCount(); ++i) {
        busNode().discoverBus(downstreamPort(i), getHierarchicalName());
        busNode().setName(getHierarchicalName(), true);
    }
}

} // namespace pv
