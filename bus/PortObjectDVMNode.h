#pragma once

#include <cstdint>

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
    // Runs the node's upstream discovery; the number of nodes it can then send to.
    virtual uint32_t discoverReachableUpstream() = 0;
};

} // namespace pv
