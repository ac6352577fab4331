#pragma once

#include "bus/DVMTypes.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The DVM node graph: nodes learn their neighbours by sending visitors through their bus ports, and forward
// messages to the neighbours in the direction of travel, combining the answers by maximum.

namespace DVM {

class UpstreamVisitor {
public:
    virtual ~UpstreamVisitor() = default;
    virtual void visit(DVMNode* node, int32_t port) = 0;
};

class DownstreamVisitor {
public:
    virtual ~DownstreamVisitor() = default;
    virtual void visit(DVMNode* node, int32_t port) = 0;
};

// Thrown when forwarding or discovery nests too deep; every frame it passes appends its node.
class potential_infiniteness_exception : public std::exception {
public:
    const char* what() const noexcept override { return "potential infinite loop in the DVM node graph"; }
    std::vector<DVMNode*> nodes;
};

// Writes the nodes of a suspected loop to standard error.
void writeLoopReport(const potential_infiniteness_exception& loop);

} // namespace DVM

class DVMNode {
public:
    // The arc through which this node is reached on its own port.
    virtual pv::MapperPortRef* getArc(int32_t port) = 0;
    virtual void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port) = 0;
    virtual void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port) = 0;
    virtual const std::string& getName() const = 0;
    virtual void discoverNeighbours() = 0;
    virtual void print(std::ostream& os, const std::string& indent) = 0;
    // A message travelling upstream arrived on `port`.
    virtual DVM::error_response_t handleMessageFromDownstream(DVMNode* sender, int32_t port, DVM::Message* message) = 0;
    // A message travelling downstream arrived on `port`.
    virtual DVM::error_response_t handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message) = 0;
    // The node's identity: two references are the same node when these agree.
    virtual DVMNode* asDVMNode() { return this; }
    virtual ~DVMNode() = default;
};

// A node with a name and a port mask.
class DVMNodeSimple : public DVMNode {
public:
    explicit DVMNodeSimple(const std::string& name) : name_(name) {}

    const std::string& getName() const override { return name_; }

    virtual void setName(const std::string& name);
    // The local handler.
    virtual DVM::error_response_t handleMessage(DVMNode* sender, int32_t port, DVM::Message* message);
    // Bit i set when a neighbour was found by the discovery pass of port i.
    virtual std::vector<bool> getReachablePorts(bool upstream) = 0;
    virtual DVM::error_response_t broadcastMessage(DVM::Message* message, DVMNode* excluded) = 0;
    virtual DVM::DownstreamVisitor* beginDownstreamDiscovery(uint32_t mask, uint32_t port) = 0;
    virtual DVM::UpstreamVisitor* beginUpstreamDiscovery(uint32_t mask, uint32_t port) = 0;
    // Both answer true while nested passes remain.
    virtual bool endDownstreamDiscovery() = 0;
    virtual bool endUpstreamDiscovery() = 0;

    uint32_t mask() const { return mask_; }

protected:
    uint32_t mask_ = 0xffffffffu;
    std::string name_;
};

class DVMNodeSimpleImpl : public DVMNodeSimple {
public:
    struct record_t {
        DVMNode* node = nullptr;
        // Mask bits of every discovery pass that met the neighbour through this arc.
        uint32_t mask = 0;
        // The neighbour's own port on which the visitor arrived; passed back with every message.
        int32_t arcPort = 0;
        // This node's port whose discovery pass first met the neighbour.
        uint32_t discoveringPort = 0;
    };

    // One neighbour list with its discovery stack and forwarding depth.
    class undired_base_stream_t : public std::vector<record_t> {
    public:
        explicit undired_base_stream_t(DVMNodeSimpleImpl* owner) : owner(owner) {}

        // Pushes a discovery pass; throws on the pass that nests past the stack limit (left pushed).
        void beginDiscovery(uint32_t mask, uint32_t port);
        // Pops a pass; true while passes remain.
        bool endDiscovery();
        // Registers `node` reached on its own port `port` with the current pass.
        void record(DVMNode* node, int32_t port);
        std::vector<bool> reachablePorts() const;

        std::vector<std::pair<uint32_t, uint32_t>> stack;
        uint32_t stackLimit = 10;
        DVMNodeSimpleImpl* owner;
        int32_t depth = 0;
        uint32_t depthLimit = 128;
    };

    template <int Direction>
    class base_stream_t : public undired_base_stream_t {
    public:
        using undired_base_stream_t::undired_base_stream_t;
        DVM::error_response_t forwardByMask(uint32_t mask, DVM::Message* message, DVMNode* excluded);
        DVM::error_response_t forwardByPorts(const std::vector<bool>& ports, DVM::Message* message, DVMNode* excluded);

    private:
        DVM::error_response_t forward(const std::function<bool(const record_t&)>& selected, DVM::Message* message,
                                      DVMNode* excluded);
    };

    class upstream_t : public base_stream_t<0>, public DVM::UpstreamVisitor {
    public:
        using base_stream_t<0>::base_stream_t;
        void visit(DVMNode* node, int32_t port) override { record(node, port); }
    };

    class downstream_t : public base_stream_t<1>, public DVM::DownstreamVisitor {
    public:
        using base_stream_t<1>::base_stream_t;
        void visit(DVMNode* node, int32_t port) override { record(node, port); }
    };

    explicit DVMNodeSimpleImpl(const std::string& name);
    ~DVMNodeSimpleImpl() override;
    DVMNodeSimpleImpl(const DVMNodeSimpleImpl&) = delete;
    DVMNodeSimpleImpl& operator=(const DVMNodeSimpleImpl&) = delete;

    pv::MapperPortRef* getArc(int32_t port) override;
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port) override;
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port) override;
    void discoverNeighbours() override {}
    void print(std::ostream& os, const std::string& indent) override;
    DVM::error_response_t handleMessageFromDownstream(DVMNode* sender, int32_t port, DVM::Message* message) override;
    DVM::error_response_t handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message) override;

    std::vector<bool> getReachablePorts(bool upstream) override;
    DVM::error_response_t broadcastMessage(DVM::Message* message, DVMNode* excluded) override;
    DVM::DownstreamVisitor* beginDownstreamDiscovery(uint32_t mask, uint32_t port) override;
    DVM::UpstreamVisitor* beginUpstreamDiscovery(uint32_t mask, uint32_t port) override;
    bool endDownstreamDiscovery() override;
    bool endUpstreamDiscovery() override;

    virtual DVM::error_response_t sendMessageUpstreamTo(DVM::Message* message, std::vector<bool> ports,
                                                        DVMNode* excluded);
    virtual DVM::error_response_t sendMessageDownstreamTo(DVM::Message* message, std::vector<bool> ports,
                                                          DVMNode* excluded);

    // One discovery pass as an owner drives it for one of its ports: `discover` sends the visitor through the
    // port. A loop is reported by the outermost pass, which then returns normally.
    void runDownstreamDiscovery(uint32_t mask, uint32_t port,
                                const std::function<void(DVM::DownstreamVisitor*)>& discover);
    void runUpstreamDiscovery(uint32_t mask, uint32_t port, const std::function<void(DVM::UpstreamVisitor*)>& discover);

    const upstream_t& upstreamList() const { return upstream_; }
    const downstream_t& downstreamList() const { return downstream_; }

private:
    upstream_t upstream_;
    downstream_t downstream_;
    std::vector<std::unique_ptr<pv::MapperPortRef>> arcs_;
};
