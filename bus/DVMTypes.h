#pragma once

#include <cstdint>

// The DVM and snoop types that bus port behaviours pass along; the message classes, the nodes and the
// meaning of the response values belong to the coherency layer.

class DVMNode;

namespace DVM {
class Message;
class DownstreamVisitor;
class UpstreamVisitor;
// The answer to a delivered message: 0 ok, 2 error; several answers combine by maximum.
enum error_response_t : int { response_ok = 0, response_error = 2 };
} // namespace DVM

namespace HQX {
struct SnoopRequest;
} // namespace HQX

namespace pv {

// An arc of a DVM node: the node and its own port through which a discovery visitor reaches it.
struct MapperPortRef {
    DVMNode* node = nullptr;
    int32_t port = 0;
};

// One DVM node a mapper can reach, as collected by getDVMNodesCanSendTo.
struct DVMNodeRecord {
    DVMNode* owner = nullptr;
    DVMNode* node = nullptr;
    int32_t arc = 0;
    uint32_t port = 0;
    bool upstream = false;
};

} // namespace pv
