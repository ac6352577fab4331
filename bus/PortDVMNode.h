#pragma once

#include "bus/DVMNode.h"
#include "bus/PortObjectDVMNode.h"

#include <functional>
#include <vector>

namespace pv {

// The DVM node of a bus port object: a graph node named "Unknown" that hands every message reaching it to the
// owner's handler, answering 0 when the owner took it and 2 otherwise.
class PortDVMNode : public PortObjectDVMNode {
public:
    PortDVMNode(dvm_if* handler, int portIndex);

    // Register the node, through its arc for port -1, with a visitor reaching the port.
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor) override;
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor) override;
    void setUpstreamDiscovery(std::function<void(DVM::UpstreamVisitor*)> discover) override;
    void setDownstreamDiscovery(std::function<void(DVM::DownstreamVisitor*)> discover) override;
    // Run the discovery when a way to send the visitor is set; the number of nodes listed in that direction.
    uint32_t discoverReachableUpstream() override;
    uint32_t discoverReachableDownstream() override;

    // Send to the ports found by the last discovery of that direction.
    bool sendUpstream(DVM::Message* message) override;
    bool sendDownstream(DVM::Message* message) override;

    DVMNode* asDVMNode() override { return node_.asDVMNode(); }
    DVMNodeSimpleImpl& node() { return node_; }
    const std::vector<bool>& reachablePorts(bool upstream) const
    {
        return upstream ? upstreamPorts_ : downstreamPorts_;
    }

private:
    class Node : public DVMNodeSimpleImpl {
    public:
        Node(dvm_if* handler, int portIndex) : DVMNodeSimpleImpl("Unknown"), handler(handler), portIndex(portIndex) {}
        DVM::error_response_t handleMessageFromUpstream(DVMNode*, int32_t, DVM::Message* message) override;
        DVM::error_response_t handleMessageFromDownstream(DVMNode*, int32_t, DVM::Message* message) override;

        dvm_if* handler;
        int portIndex;
    };

    uint32_t keepReachable(bool upstream);

    Node node_;
    // The ports behind which the last discovery of each direction found nodes.
    std::vector<bool> upstreamPorts_;
    std::vector<bool> downstreamPorts_;
    bool upstreamDiscovered_ = false;
    bool downstreamDiscovered_ = false;
    std::function<void(DVM::UpstreamVisitor*)> upstreamDiscovery_;
    std::function<void(DVM::DownstreamVisitor*)> downstreamDiscovery_;
};

// The factory the port objects use for their DVM nodes.
PortObjectDVMNode* makePortDVMNode(dvm_if* handler, int portIndex);

} // namespace pv
