/*
 * Keeps each node's upstream and downstream neighbour lists and passes messages along them. A
 * discovery pass pushes its mask and port on one list's stack, hands that list out as a visitor,
 * and every neighbour that accepts the visitor records itself under the innermost pass; the pass
 * must then be ended. Messages later select records by mask or by discovering port, and the
 * answers combine to the largest. Both discovery and forwarding count their nesting, so a cycle in
 * the graph ends in an exception that collects the nodes it unwinds through and is reported once.
 */
#include "bus/DVMNode.h"

#include "bus/DVMMessage.h"

#include <iomanip>
#include <iostream>

namespace DVM {

// Nodes are listed innermost first, because each frame appends its own node while the exception
// unwinds. A node on the cycle can therefore show up many times.
void writeLoopReport(const potential_infiniteness_exception& loop)
{
    std::cerr << "Potential infinite loop involving nodes:-\n";
    for (DVMNode* node : loop.nodes) {
        std::cerr << "    " << static_cast<const void*>(node) << " : " << node->getName() << "\n";
    }
    std::cerr.flush();
}

} // namespace DVM

void DVMNodeSimple::setName(const std::string& name)
{
    if (&name != &name_) {
        name_ = name;
    }
}

// Answers ok for any message. That is the lowest response, so combining it leaves the neighbours'
// answers unchanged.
DVM::error_response_t DVMNodeSimple::handleMessage(DVMNode*, int32_t, DVM::Message*)
{
    return DVM::response_ok;
}

// Lists

void DVMNodeSimpleImpl::undired_base_stream_t::beginDiscovery(uint32_t mask, uint32_t port)
{
    // The push comes before the check, so a pass that throws is on the stack as well and its owner
    // must still call endDiscovery. With a limit of 10, the eleventh nested pass throws.
    stack.emplace_back(mask, port);
    if (stack.size() > stackLimit) {
        throw DVM::potential_infiniteness_exception();
    }
}

bool DVMNodeSimpleImpl::undired_base_stream_t::endDiscovery()
{
    // Ending with no pass open is harmless and answers false.
    if (!stack.empty()) {
        stack.pop_back();
    }
    return !stack.empty();
}

void DVMNodeSimpleImpl::undired_base_stream_t::record(DVMNode* node, int32_t port)
{
    if (stack.empty() || node == nullptr) {
        return; // a visitor used outside a discovery pass registers nothing
    }
    const auto [mask, discoveringPort] = stack.back();
    // Pointers to one node may differ between references, so records are compared by asDVMNode.
    DVMNode* identity = node->asDVMNode();
    for (record_t& r : *this) {
        // A neighbour reached on two of its ports keeps two records and gets a message once per
        // port. Meeting it again on the same port only widens the mask: passes with masks 0x1 and
        // 0x4 leave 0x5, and discoveringPort stays that of the first pass.
        if (r.node->asDVMNode() == identity && r.arcPort == port) {
            r.mask |= mask;
            return;
        }
    }
    push_back(record_t{node, mask, port, discoveringPort});
}

std::vector<bool> DVMNodeSimpleImpl::undired_base_stream_t::reachablePorts() const
{
    std::vector<bool> ports;
    for (const record_t& r : *this) {
        // The result is only as long as the highest discovering port needs: records from ports 0
        // and 3 give true, false, false, true, and an empty list gives an empty vector.
        if (r.discoveringPort >= ports.size()) {
            ports.resize(size_t(r.discoveringPort) + 1, false);
        }
        ports[r.discoveringPort] = true;
    }
    return ports;
}

template <int Direction>
DVM::error_response_t
DVMNodeSimpleImpl::base_stream_t<Direction>::forward(const std::function<bool(const record_t&)>& selected,
                                                     DVM::Message* message, DVMNode* excluded)
{
    DVM::error_response_t result = DVM::response_ok;
    // Counts the forwards now nested on this list. Each way out below lowers it exactly once.
    ++depth;
    try {
        // Depth rises one step at a time, so testing for equality is enough. At a limit of 128 the
        // 128th nested call throws before it delivers anything.
        if (static_cast<uint32_t>(depth) == depthLimit) {
            throw DVM::potential_infiniteness_exception();
        }
        DVMNode* excludedIdentity = excluded != nullptr ? excluded->asDVMNode() : nullptr;
        // By index: a delivery may run a discovery that appends records.
        for (size_t i = 0; i < size(); ++i) {
            // Copied, not referenced: records appended during the delivery may move the vector's
            // storage.
            const record_t r = (*this)[i];
            if (excludedIdentity != nullptr && r.node->asDVMNode() == excludedIdentity) {
                continue;
            }
            if (!selected(r)) {
                continue;
            }
            // Direction 0 is the upstream list, whose nodes see the message arrive from their
            // downstream side. The neighbour gets its own port number, as recorded when it was
            // discovered.
            DVM::error_response_t answer = Direction == 0
                                               ? r.node->handleMessageFromDownstream(owner, r.arcPort, message)
                                               : r.node->handleMessageFromUpstream(owner, r.arcPort, message);
            result = DVM::combine(result, answer);
        }
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.nodes.push_back(owner);
        --depth;
        // While this list still has outer forwards the exception travels on. The first list to get
        // back to depth zero absorbs it, writes the report and returns the answers gathered before
        // the throw.
        if (depth != 0) {
            throw;
        }
        DVM::writeLoopReport(loop);
        return result;
    } catch (...) {
        // Without this, a foreign exception would leave the depth raised and later messages would
        // reach the limit too early.
        --depth;
        throw;
    }
    --depth;
    return result;
}

template <int Direction>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::forwardByMask(uint32_t mask, DVM::Message* message,
                                                                                 DVMNode* excluded)
{
    return forward([mask](const record_t& r) { return (r.mask & mask) != 0; }, message, excluded);
}

template <int Direction>
DVM::error_response_t DVMNodeSimpleImpl::base_stream_t<Direction>::forwardByPorts(const std::vector<bool>& ports,
                                                                                  DVM::Message* message,
                                                                                  DVMNode* excluded)
{
    // Ports past the end of the vector count as not selected, so a short vector is fine and an
    // empty one sends nothing.
    return forward([&ports](const record_t& r) { return r.discoveringPort < ports.size() && ports[r.discoveringPort]; },
                   message, excluded);
}

// The template bodies exist only in this source file, so both directions are instantiated here for
// callers elsewhere to link against.
template class DVMNodeSimpleImpl::base_stream_t<0>;
template class DVMNodeSimpleImpl::base_stream_t<1>;

// Node

DVMNodeSimpleImpl::DVMNodeSimpleImpl(const std::string& name) : DVMNodeSimple(name), upstream_(this), downstream_(this)
{
}

DVMNodeSimpleImpl::~DVMNodeSimpleImpl() = default;

pv::MapperPortRef* DVMNodeSimpleImpl::getArc(int32_t port)
{
    for (const auto& arc : arcs_) {
        if (arc->port == port) {
            return arc.get();
        }
    }
    // Arcs are made on first request, one per port. Each is held by its own pointer, so addresses
    // already given out stay valid when the vector grows.
    arcs_.push_back(std::make_unique<pv::MapperPortRef>(pv::MapperPortRef{this, port}));
    return arcs_.back().get();
}

void DVMNodeSimpleImpl::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port)
{
    visitor->visit(this, port);
}

void DVMNodeSimpleImpl::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port)
{
    visitor->visit(this, port);
}

void DVMNodeSimpleImpl::print(std::ostream& os, const std::string& indent)
{
    // Known flags keep the columns right-aligned and stop a caller's showbase from adding a second
    // 0x to the masks.
    const std::ios_base::fmtflags flags = os.flags(std::ios_base::dec | std::ios_base::right);
    const char fill = os.fill(' ');
    auto printList = [&os](const undired_base_stream_t& list) {
        for (const record_t& r : list) {
            os << std::setw(40) << r.node->getName() << " : 0x" << std::hex << r.mask << std::dec << " : ";
            DVM::printNodeId(os, r.arcPort) << "\n";
        }
    };
    os << indent << "DVMNode : " << getName() << "\n";
    os << indent << "    Upstream-nodes:-\n";
    printList(upstream_);
    os << indent << "    Downstream-nodes:-\n";
    printList(downstream_);
    os.flags(flags);
    os.fill(fill);
    os << std::dec;
}

DVM::error_response_t DVMNodeSimpleImpl::handleMessageFromDownstream(DVMNode* sender, int32_t port,
                                                                     DVM::Message* message)
{
    DVM::error_response_t local = handleMessage(sender, port, message);
    // A message going up is not turned back down: it visits the upstream list alone. An error from
    // the local handler does not stop the forwarding.
    return DVM::combine(local, upstream_.forwardByMask(mask_, message, nullptr));
}

DVM::error_response_t DVMNodeSimpleImpl::handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message)
{
    DVM::error_response_t local = handleMessage(sender, port, message);
    // A message going down also reaches the other upstream neighbours. The sender is left out of
    // both lists so that the message does not bounce straight back.
    DVM::error_response_t up = upstream_.forwardByMask(mask_, message, sender);
    DVM::error_response_t down = downstream_.forwardByMask(mask_, message, sender);
    return DVM::combine(local, DVM::combine(up, down));
}

std::vector<bool> DVMNodeSimpleImpl::getReachablePorts(bool upstream)
{
    return upstream ? upstream_.reachablePorts() : downstream_.reachablePorts();
}

DVM::error_response_t DVMNodeSimpleImpl::broadcastMessage(DVM::Message* message, DVMNode* excluded)
{
    // The node's own handler is not run for a message it broadcasts itself.
    DVM::error_response_t up = upstream_.forwardByMask(mask_, message, excluded);
    return DVM::combine(up, downstream_.forwardByMask(mask_, message, excluded));
}

DVM::DownstreamVisitor* DVMNodeSimpleImpl::beginDownstreamDiscovery(uint32_t mask, uint32_t port)
{
    downstream_.beginDiscovery(mask, port);
    return &downstream_;
}

DVM::UpstreamVisitor* DVMNodeSimpleImpl::beginUpstreamDiscovery(uint32_t mask, uint32_t port)
{
    upstream_.beginDiscovery(mask, port);
    return &upstream_;
}

bool DVMNodeSimpleImpl::endDownstreamDiscovery()
{
    return downstream_.endDiscovery();
}

bool DVMNodeSimpleImpl::endUpstreamDiscovery()
{
    return upstream_.endDiscovery();
}

DVM::error_response_t DVMNodeSimpleImpl::sendMessageUpstreamTo(DVM::Message* message, std::vector<bool> ports,
                                                               DVMNode* excluded)
{
    return upstream_.forwardByPorts(ports, message, excluded);
}

DVM::error_response_t DVMNodeSimpleImpl::sendMessageDownstreamTo(DVM::Message* message, std::vector<bool> ports,
                                                                 DVMNode* excluded)
{
    return downstream_.forwardByPorts(ports, message, excluded);
}

namespace {

// Begin, discover, end; on a loop the node joins the report, which the outermost pass writes.
template <class Visitor>
void runDiscovery(DVMNode* self, const std::function<Visitor*()>& begin, const std::function<bool()>& end,
                  const std::function<void(Visitor*)>& discover)
{
    // The begin call belongs inside the try block, since it leaves its pass pushed even when it
    // throws, and the handlers below then pop it.
    try {
        Visitor* visitor = begin();
        discover(visitor);
    } catch (DVM::potential_infiniteness_exception& loop) {
        loop.nodes.push_back(self);
        // True means an outer pass on the same list is still running, so that pass gets the
        // exception next.
        if (end()) {
            throw;
        }
        DVM::writeLoopReport(loop);
        return;
    } catch (...) {
        end();
        throw;
    }
    end();
}

} // namespace

void DVMNodeSimpleImpl::runDownstreamDiscovery(uint32_t mask, uint32_t port,
                                               const std::function<void(DVM::DownstreamVisitor*)>& discover)
{
    // Begin and end are called through the virtual methods, so an override in a derived node takes
    // part in the pass.
    runDiscovery<DVM::DownstreamVisitor>(
        this, [&] { return beginDownstreamDiscovery(mask, port); }, [this] { return endDownstreamDiscovery(); },
        discover);
}

void DVMNodeSimpleImpl::runUpstreamDiscovery(uint32_t mask, uint32_t port,
                                             const std::function<void(DVM::UpstreamVisitor*)>& discover)
{
    runDiscovery<DVM::UpstreamVisitor>(
        this, [&] { return beginUpstreamDiscovery(mask, port); }, [this] { return endUpstreamDiscovery(); }, discover);
}
