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
    // Runs the upstream discovery when a way to send the visitor is set; the number of ports found.
    uint32_t discoverReachableUpstream() override;

    // How the port sends a visitor towards the masters (slave side) or the slaves (master side).
    void setUpstreamDiscovery(std::function<void(DVM::UpstreamVisitor*)> discover);
    void setDownstreamDiscovery(std::function<void(DVM::DownstreamVisitor*)> discover);
    uint32_t discoverReachableDownstream();

    // Sends to the ports found by the last discovery; true when there were none or every answer was ok.
    bool sendUpstream(DVM::Message* message);
    bool sendDownstream(DVM::Message* message);

    DVMNodeSimpleImpl& node() { return node_; }
    const std::vector<bool>& reachablePorts() const { return node_.ports; }

private:
    class Node : public DVMNodeSimpleImpl {
    public:
        Node(dvm_if* handler, int portIndex) : DVMNodeSimpleImpl("Unknown"), handler(handler), portIndex(portIndex) {}
        DVM::error_response_t handleMessageFromUpstream(DVMNode*, int32_t, DVM::Message* message) override;
        DVM::error_response_t handleMessageFromDownstream(DVMNode*, int32_t, DVM::Message* message) override;

        dvm_if* handler;
        int portIndex;
        // The ports behind which the last discovery found nodes.
        std::vector<bool> ports;
    };

    uint32_t keepReachable(bool upstream);

    Node node_;
    std::function<void(DVM::UpstreamVisitor*)> upstreamDiscovery_;
    std::function<void(DVM::DownstreamVisitor*)> downstreamDiscovery_;
};

// The factory the port objects use for their DVM nodes.
PortObjectDVMNode* makePortDVMNode(dvm_if* handler, int portIndex);

} // namespace pv
