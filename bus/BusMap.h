#pragma once

#include "bus/InlineVector.h"
#include "runtime/platform/HostMutex.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace pv {

class Bus;
class BusNode;

// One discovered connection: the master port of `master` reaches `slave` through [base, top].
struct BusLink {
    BusNode* master = nullptr;
    BusNode* slave = nullptr;
    uint32_t snoops = 0;
    uint64_t base = 0;
    uint64_t top = ~uint64_t(0);
    uint64_t targetBase = 0;
};

struct BusNodeInfo {
    BusNode* owner = nullptr;
    std::vector<BusLink*> downstream;
    std::vector<BusLink*> upstream;
    int32_t depth = 0;
    bool loopReported = false;
};

// A component's place in the bus topology graph. Registers itself with the map for its lifetime.
class BusNode {
public:
    // The component side of the message hub; registered for its lifetime.
    class Handler {
    public:
        Handler();
        virtual ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        // True when the handler took the message.
        virtual bool handleMessage(uint32_t kind, const char* text) = 0;
    };

    BusNode();
    virtual ~BusNode();
    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

    // 0 plain, 1 master, 3 decoder, 4 mapper, 5 slave; 2, 6 and 7 come from other modules.
    virtual uint32_t kind() const { return 0; }
    virtual bool isMaster() const { return false; }
    virtual void dumpDetails(std::ostream& out) const { (void)out; }

    // Kept once set, and ignored while this node is discovering; cutAtLastDot keeps the text before the last '.'.
    void setName(const std::string& text, bool cutAtLastDot);
    const std::string& name() const { return name_; }

    // Probes the bus behind a master port of this node's component; the link of that port, or null when the
    // node was named already (it discovered before) or is being re-entered through a loop.
    BusLink* discoverBus(Bus& port, const std::string& componentName);

    BusNodeInfo* info() const { return info_.get(); }
    size_t downstreamCount() const { return info_->downstream.size(); }
    size_t upstreamCount() const { return info_->upstream.size(); }
    const BusLink* downstreamLink(size_t i) const { return i < downstreamCount() ? info_->downstream[i] : nullptr; }
    const BusLink* upstreamLink(size_t i) const { return i < upstreamCount() ? info_->upstream[i] : nullptr; }
    BusNode* downstreamSlave(size_t i) const;
    BusNode* upstreamMaster(size_t i) const;

private:
    bool enterDiscovery(bool expectSlave, bool snoops, const std::string& componentName);
    BusLink* leaveDiscovery();

    std::unique_ptr<BusNodeInfo> info_;
    std::string name_;
};

// The process-wide bus map and message hub.
class BusMapSingleton {
public:
    enum MessageKind : uint32_t {
        kStartDiscovery = 0,
        kDiscoveryFinished = 1,
        kRebuildFinished = 2,
        kExitRequest = 3,
        kError = 4,
        kWarning = 5,
        kRebuild = 6,
        kBuildOnce = 7,
    };

    BusMapSingleton();
    ~BusMapSingleton();
    BusMapSingleton(const BusMapSingleton&) = delete;
    BusMapSingleton& operator=(const BusMapSingleton&) = delete;

    static BusMapSingleton* instance();

    void report(uint32_t kind, const char* text);
    void maskKind(uint32_t kind) { maskedKinds_.insert(kind); }

    size_t nodeCount() const { return nodes_.size(); }
    BusNode* node(size_t i) const { return i < nodes_.size() ? nodes_[i] : nullptr; }
    size_t linkCount() const { return links_.size(); }
    const BusLink* link(size_t i) const { return i < links_.size() ? links_[i].get() : nullptr; }
    size_t openEndCount() const { return openEnds_.size(); }
    bool builtOnce() const { return builtOnce_; }
    bool discovering() const { return !stack_.empty(); }

    // Moves every link that names `from` as master or slave to `to`; none detaches them.
    void replaceNode(BusNode* from, BusNode* to);

    // Prune, then merge by name for kinds 6 and 7. Runs when discovery has finished.
    void cleanUp();
    void dropUnlinkedNodes();
    void mergeNodesByName(uint32_t kind);

    // Forgets links, placeholders, masks and the once flag, and empties the live nodes' link lists, so that a
    // fresh discovery starts from nothing. Nodes and handlers stay registered.
    void clear();

private:
    friend class BusNode;
    friend bool busDiscovery(BusNode* node);

    void addNode(BusNode* node) { nodes_.push_back(node); }
    void removeNode(BusNode* node);
    void addHandler(BusNode::Handler* handler) { handlers_.pushBack(handler); }
    void removeHandler(BusNode::Handler* handler) { handlers_.remove(handler); }
    BusLink* newLink(BusNode* master, uint32_t snoops);
    BusNode* newOpenEnd();
    bool deliver(uint32_t kind, const char* text);
    bool slaveReached(BusNode* node);
    void repoint(BusLink* link, BusNode* from, BusNode* to);

    std::vector<BusNode*> nodes_;
    std::vector<std::unique_ptr<BusLink>> links_;
    std::vector<std::unique_ptr<BusNode>> openEnds_;
    std::vector<BusLink*> stack_;
    bool expectingSlave_ = false;
    InlineVector<BusNode::Handler, 4> handlers_;
    bool builtOnce_ = false;
    std::set<uint32_t> maskedKinds_;
};

// True while a discovery probe is in flight: the node then counts as reached and the caller treats its request as
// a probe (records its facts, discovers onwards, answers OK) instead of routing it.
bool busDiscovery(BusNode* node);

// Sends a message through the process-wide map.
void busMapReport(uint32_t kind, const char* text);

// Detail texts of node classes: a slave with its size, a cache with its geometry, a master with its identifier.
void writeSlaveNodeDetails(std::ostream& out, const BusNode& node, uint64_t size);
void writeCacheNodeDetails(std::ostream& out, uint32_t sets, uint32_t ways, uint32_t bytes, bool on);
void writeMasterIdNodeDetails(std::ostream& out, uint32_t masterId);

// Held by a bus master's reset while it asks for the map to be built; one per process.
class BusDiscoveryMutex {
public:
    static BusDiscoveryMutex* instance();
    kl::HostMutex& mutex() { return mutex_; }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    kl::HostMutex mutex_;
};

} // namespace pv
