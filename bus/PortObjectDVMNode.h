#pragma once

#include "bus/DVMTypes.h"

#include <cstdint>
#include <functional>

namespace DVM {
class Message;
class DownstreamVisitor;
class UpstreamVisitor;
} // namespace DVM

namespace pv {

// Implemented by an owner that takes DVM messages on a port object; every call carries the port index it gave.
class dvm_if {
public:
    virtual ~dvm_if() = default;
    // True when the owner took the message.
    virtual bool message(int portIndex, DVM::Message* message) = 0;
};

// A port object's node in the DVM message graph, named "Unknown", made by the DVM module. It hands each message
// to the owner's handler with the port index and answers 0 when the owner took it, 2 otherwise.
class PortObjectDVMNode {
public:
    virtual ~PortObjectDVMNode() = default;
    // What the port's discovery behaviour reaches: a slave port object's downstream, a master's upstream.
    virtual void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor) = 0;
    virtual void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor) = 0;
    // How the port object sends a visitor through its port: towards the masters from a slave port object,
    // towards the slaves from a master port object.
    virtual void setUpstreamDiscovery(std::function<void(DVM::UpstreamVisitor*)> discover) = 0;
    virtual void setDownstreamDiscovery(std::function<void(DVM::DownstreamVisitor*)> discover) = 0;
    // Run the node's discovery in one direction; the number of nodes it can then send to that way.
    virtual uint32_t discoverReachableUpstream() = 0;
    virtual uint32_t discoverReachableDownstream() = 0;
    // Send to the nodes found in one direction (discovering first when that direction was never discovered);
    // true when nobody was found or every answer was ok.
    virtual bool sendUpstream(DVM::Message* message) = 0;
    virtual bool sendDownstream(DVM::Message* message) = 0;
    // The node's identity in the graph.
    virtual DVMNode* asDVMNode() = 0;
};

} // namespace pv
