/*
 * Passes DVM messages between a port's owner and the node graph. Incoming messages from either
 * side go to the owner's handler; outgoing ones go to the ports listed by the last discovery. A
 * send triggers discovery if none has run in that direction, so the discovery functions have to be
 * set beforehand for the search to take place.
 */
#include "bus/PortDVMNode.h"

#include <algorithm>

namespace pv {

namespace {

DVM::error_response_t answerFor(dvm_if* handler, int portIndex, DVM::Message* message)
{
    // Without a handler the answer is an error, the same as when the owner declines.
    const bool taken = handler != nullptr && handler->message(portIndex, message);
    return taken ? DVM::response_ok : DVM::response_error;
}

} // namespace

DVM::error_response_t PortDVMNode::Node::handleMessageFromUpstream(DVMNode*, int32_t, DVM::Message* message)
{
    return answerFor(handler, portIndex, message);
}

DVM::error_response_t PortDVMNode::Node::handleMessageFromDownstream(DVMNode*, int32_t, DVM::Message* message)
{
    return answerFor(handler, portIndex, message);
}

PortDVMNode::PortDVMNode(dvm_if* handler, int portIndex) : node_(handler, portIndex)
{
}

void PortDVMNode::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor)
{
    pv::MapperPortRef* arc = node_.getArc(-1);
    arc->node->acceptDownstreamVisitor(visitor, arc->port);
}

void PortDVMNode::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor)
{
    pv::MapperPortRef* arc = node_.getArc(-1);
    arc->node->acceptUpstreamVisitor(visitor, arc->port);
}

void PortDVMNode::setUpstreamDiscovery(std::function<void(DVM::UpstreamVisitor*)> discover)
{
    upstreamDiscovery_ = std::move(discover);
}

void PortDVMNode::setDownstreamDiscovery(std::function<void(DVM::DownstreamVisitor*)> discover)
{
    downstreamDiscovery_ = std::move(discover);
}

uint32_t PortDVMNode::keepReachable(bool upstream)
{
    std::vector<bool>& ports = upstream ? upstreamPorts_ : downstreamPorts_;
    // The port list is replaced, not merged, while the returned count is of nodes and need not
    // match the list's length.
    ports = node_.getReachablePorts(upstream);
    return static_cast<uint32_t>(upstream ? node_.upstreamList().size() : node_.downstreamList().size());
}

uint32_t PortDVMNode::discoverReachableUpstream()
{
    if (upstreamDiscovery_) {
        const auto index = static_cast<uint32_t>(node_.portIndex);
        // The mask bit wraps at 32 while the index is passed whole: port 35 gives mask 8 and index
        // 35.
        node_.runUpstreamDiscovery(1u << (index % 32), index, upstreamDiscovery_);
        // Set only when a discovery ran; with no function set, the next send comes back here.
        upstreamDiscovered_ = true;
    }
    return keepReachable(true);
}

uint32_t PortDVMNode::discoverReachableDownstream()
{
    if (downstreamDiscovery_) {
        const auto index = static_cast<uint32_t>(node_.portIndex);
        node_.runDownstreamDiscovery(1u << (index % 32), index, downstreamDiscovery_);
        downstreamDiscovered_ = true;
    }
    return keepReachable(false);
}

bool PortDVMNode::sendUpstream(DVM::Message* message)
{
    if (!upstreamDiscovered_)
        discoverReachableUpstream();
    // An empty list counts as success and nothing is sent.
    return upstreamPorts_.empty() || node_.sendMessageUpstreamTo(message, upstreamPorts_, nullptr) == DVM::response_ok;
}

bool PortDVMNode::sendDownstream(DVM::Message* message)
{
    if (!downstreamDiscovered_)
        discoverReachableDownstream();
    return downstreamPorts_.empty() ||
           node_.sendMessageDownstreamTo(message, downstreamPorts_, nullptr) == DVM::response_ok;
}

PortObjectDVMNode* makePortDVMNode(dvm_if* handler, int portIndex)
{
    return new PortDVMNode(handler, portIndex);
}

} // namespace pv
