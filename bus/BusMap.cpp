/*
 * Finds out which bus masters reach which slaves by sending a probe read through a port, and keeps
 * the answer as nodes joined by links. discoverBus puts an unfinished link on the map's stack, the
 * slave that the probe reaches calls busDiscovery to fill in the top link, and leaveDiscovery pops
 * it and enters it in the lists of both nodes. Stack, flag and lists live in one process-wide
 * BusMapSingleton, which owns the links and open ends but merely points at other nodes. report
 * runs a rebuild as a series of messages and tidies the map at its end.
 */
#include "bus/BusMap.h"

#include "bus/BusProtocol.h"
#include "bus/Channel.h"
#include "runtime/services/ProcessSingletonRegistry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace pv {

namespace {

bool removeFirst(std::vector<BusLink*>& list, BusLink* link)
{
    // Removes one entry at most; repoint uses the result to learn whether the link was listed.
    auto it = std::find(list.begin(), list.end(), link);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

bool holdsLinkTo(const std::vector<BusLink*>& list, const BusNode* slave)
{
    return std::any_of(list.begin(), list.end(), [&](const BusLink* l) { return l->slave == slave; });
}

bool holdsLinkFrom(const std::vector<BusLink*>& list, const BusNode* master)
{
    return std::any_of(list.begin(), list.end(), [&](const BusLink* l) { return l->master == master; });
}

// Names compare as C strings: up to the first zero byte.
bool sameName(const std::string& a, const std::string& b)
{
    return std::strcmp(a.c_str(), b.c_str()) == 0;
}

void writeAddress(std::ostream& out, uint64_t value)
{
    // Formatted apart from the stream, so its flags do not matter and stay as they are. 0x1000
    // becomes 0x0000000000001000, 18 characters plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    out << text;
}

} // namespace

BusNode::Handler::Handler()
{
    BusMapSingleton::instance()->addHandler(this);
}

BusNode::Handler::~Handler()
{
    BusMapSingleton::instance()->removeHandler(this);
}

BusNode::BusNode() : info_(std::make_unique<BusNodeInfo>())
{
    info_->owner = this;
    BusMapSingleton::instance()->addNode(this);
}

BusNode::~BusNode()
{
    BusMapSingleton* map = BusMapSingleton::instance();
    // Links must let go of the node while its info_ still exists, because repoint edits the lists
    // in it.
    map->replaceNode(this, nullptr);
    map->removeNode(this);
}

void BusNode::setName(const std::string& text, bool cutAtLastDot)
{
    // The first name stays, and none is taken while a discovery of this node is running.
    if (!name_.empty() || info_->depth != 0)
        return;
    // With the cut, "top.cpu.port" becomes "top.cpu"; text without a dot is kept whole.
    const size_t dot = cutAtLastDot ? text.rfind('.') : std::string::npos;
    name_ = dot == std::string::npos ? text : text.substr(0, dot);
}

BusNode* BusNode::downstreamSlave(size_t i) const
{
    const BusLink* l = downstreamLink(i);
    // Null means that there is no such link or that the link reaches nothing.
    return l ? l->slave : nullptr;
}

BusNode* BusNode::upstreamMaster(size_t i) const
{
    const BusLink* l = upstreamLink(i);
    return l ? l->master : nullptr;
}

BusLink* BusNode::discoverBus(Bus& port, const std::string& componentName)
{
    const bool expect = port.doReadAccess.isBound();
    const bool snoops = port.hqxSnoopRequest.isBound();
    // Naming a node before this call turns its probe off.
    if (!name_.empty())
        return nullptr;
    // False for an unbound port and for a loop. leaveDiscovery is called either way, as
    // enterDiscovery has raised the depth in both cases.
    if (enterDiscovery(expect, snoops, componentName)) {
        // A probe: no handlers, default attributes (flags 0, master id all ones), the whole address space.
        TransactionRecord record;
        auto* channel = new Channel<AccessRead>(TransactionAttributes());
        DownstreamRequest<AccessRead> request;
        request.address = 0;
        request.transaction = &record;
        request.channel = channel;
        // The result does not matter; what counts is the link that a slave fills in meanwhile
        // through busDiscovery.
        port.doReadAccess(&request);
        channel->release();
    }
    return leaveDiscovery();
}

bool BusNode::enterDiscovery(bool expectSlave, bool snoops, const std::string& componentName)
{
    BusMapSingleton* map = BusMapSingleton::instance();
    // The depth counts entries not yet left. Above 0, the probe has come back to the node that
    // sent it, and returning false then stops it from circling forever. A link is pushed on the
    // first entry alone.
    if (info_->depth++ == 0) {
        map->stack_.push_back(map->newLink(this, snoops ? 1 : 0));
        map->expectingSlave_ = expectSlave;
        return expectSlave;
    }
    // One warning per node, however often the loop is met.
    if (!info_->loopReported) {
        info_->loopReported = true;
        std::string text = "Bus loop detected";
        if (!componentName.empty())
            text += " near component '" + componentName + "'";
        text += "\n";
        map->report(BusMapSingleton::kWarning, text.c_str());
    }
    return false;
}

BusLink* BusNode::leaveDiscovery()
{
    // An inner leave belongs to a loop entry, which pushed no link, so there is nothing to pop.
    if (--info_->depth > 0)
        return nullptr;
    BusMapSingleton* map = BusMapSingleton::instance();
    BusLink* link = map->stack_.back();
    map->stack_.pop_back();
    // The port is bound but nobody answered, so a fresh node stands for the unknown end. An
    // unbound port never set the flag and keeps its link without one.
    if (map->expectingSlave_)
        link->slave = map->newOpenEnd();
    map->expectingSlave_ = false;
    // The lists hold one link per pair of nodes and none from a node to itself. A link to nothing
    // is listed too, once. Links left out still live in links_ and are returned.
    if (link->slave != this && !holdsLinkTo(info_->downstream, link->slave))
        info_->downstream.push_back(link);
    if (link->slave != nullptr && link->slave != link->master &&
        !holdsLinkFrom(link->slave->info_->upstream, link->master))
        link->slave->info_->upstream.push_back(link);
    return link;
}

BusMapSingleton::BusMapSingleton() = default;
BusMapSingleton::~BusMapSingleton() = default;

BusMapSingleton* BusMapSingleton::instance()
{
    return kl::ProcessSingleton<BusMapSingleton>::get();
}

void BusMapSingleton::removeNode(BusNode* node)
{
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it != nodes_.end())
        nodes_.erase(it);
}

BusLink* BusMapSingleton::newLink(BusNode* master, uint32_t snoops)
{
    // Held by unique_ptr so that BusLink pointers in the stack and the node lists stay valid when
    // the vector grows.
    links_.push_back(std::make_unique<BusLink>());
    BusLink* link = links_.back().get();
    link->master = master;
    link->snoops = snoops;
    return link;
}

BusNode* BusMapSingleton::newOpenEnd()
{
    openEnds_.push_back(std::make_unique<BusNode>());
    return openEnds_.back().get();
}

bool busDiscovery(BusNode* node)
{
    return BusMapSingleton::instance()->slaveReached(node);
}

bool BusMapSingleton::slaveReached(BusNode* node)
{
    // No probe is running, so the caller is seeing an ordinary access; true tells it that the
    // access was a probe.
    if (stack_.empty())
        return false;
    BusLink* link = stack_.back();
    // The first answer completes the link and clears the flag. A second answer to the same probe
    // finds it cleared: it is reported as fan-out, and the link keeps its first slave.
    if (expectingSlave_) {
        link->slave = node;
        expectingSlave_ = false;
        return true;
    }
    std::string text = "BusDiscovery: Illegal bus fan out detected";
    if (link->master != nullptr && !link->master->name().empty())
        text += " master=" + link->master->name();
    if (link->slave != nullptr && !link->slave->name().empty())
        text += " slave=" + link->slave->name();
    if (node != nullptr && !node->name().empty())
        text += " slave=" + node->name();
    text += "\n";
    report(kWarning, text.c_str());
    return true;
}

bool BusMapSingleton::deliver(uint32_t kind, const char* text)
{
    // These three kinds stop at the first handler that takes them; other kinds go to all handlers.
    const bool firstTaker = kind == kExitRequest || kind == kError || kind == kWarning;
    bool taken = false;
    for (size_t i = handlers_.beginWalk(); i < handlers_.size(); i = handlers_.next(i)) {
        BusNode::Handler* handler = handlers_[i];
        if (handler != nullptr && handler->handleMessage(kind, text)) {
            taken = true;
            // Leaves the loop only, so endWalk still pairs with beginWalk.
            if (firstTaker)
                break;
        }
    }
    handlers_.endWalk();
    return taken;
}

void BusMapSingleton::report(uint32_t kind, const char* text)
{
    // Masked kinds do not reach the handlers. A masked exit request turns into a warning, which
    // can be masked in its turn.
    if (maskedKinds_.count(kind) != 0) {
        if (kind == kExitRequest)
            report(kWarning, "Simulation exit has been requested, but has been denied\n");
        return;
    }
    const bool taken = deliver(kind, text);
    switch (kind) {
    // Runs after the handlers have been told, so they still see the map before nodes are dropped
    // and merged.
    case kDiscoveryFinished: cleanUp(); break;
    case kError:
    case kWarning:
        if (!taken)
            std::fprintf(stderr, kind == kError ? "ERROR: %s" : "WARNING: %s", text ? text : "");
        break;
    case kBuildOnce:
        if (builtOnce_)
            break;
        // Set before the nested reports, so a handler that sends kBuildOnce during discovery does
        // not start a second build.
        builtOnce_ = true;
        [[fallthrough]];
    case kRebuild:
        // Order matters: discovery is announced first, kDiscoveryFinished then cleans the map, and
        // handlers of kRebuildFinished find it merged.
        report(kStartDiscovery, "");
        report(kDiscoveryFinished, "");
        report(kRebuildFinished, "");
        break;
    default: break;
    }
}

void busMapReport(uint32_t kind, const char* text)
{
    BusMapSingleton::instance()->report(kind, text);
}

// Moves one link's ends from `t` to `s` and keeps the lists on both sides in step; a null `s`
// detaches the end. A link from `t` to itself goes through both halves and ends up in no list.
void BusMapSingleton::repoint(BusLink* l, BusNode* t, BusNode* s)
{
    if (l->slave == t) {
        removeFirst(t->info()->upstream, l);
        l->slave = s;
        if (BusNode* f = l->master) {
            std::vector<BusLink*>& out = f->info()->downstream;
            // If the master already lists a link to `s`, this one is not put back: with links to
            // both `t` and `s`, one entry remains after merging.
            const bool listed = removeFirst(out, l);
            // A detached slave leaves the link in its master's list, as a port that reaches nothing.
            if (s == nullptr ? listed : (f != s && !holdsLinkTo(out, s)))
                out.push_back(l);
        }
        if (s != nullptr && l->master != s && !holdsLinkFrom(s->info()->upstream, l->master))
            s->info()->upstream.push_back(l);
    }
    // The first half may have changed l->slave already, so it is read afresh here.
    if (l->master == t) {
        removeFirst(t->info()->downstream, l);
        l->master = s;
        if (BusNode* g = l->slave) {
            std::vector<BusLink*>& in = g->info()->upstream;
            removeFirst(in, l);
            if (s != nullptr && g != s && !holdsLinkFrom(in, s))
                in.push_back(l);
        }
        if (s != nullptr && l->slave != s && !holdsLinkTo(s->info()->downstream, l->slave))
            s->info()->downstream.push_back(l);
    }
}

void BusMapSingleton::replaceNode(BusNode* from, BusNode* to)
{
    // `to` may be null, which detaches the links, but `from` may not.
    if (from == nullptr || from == to)
        return;
    for (const auto& l : links_)
        repoint(l.get(), from, to);
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
        if ((*it)->master == from)
            (*it)->master = to;
    }
}

void BusMapSingleton::cleanUp()
{
    // Unlinked nodes go first, so that none of them can become the survivor of a merge.
    dropUnlinkedNodes();
    mergeNodesByName(6);
    mergeNodesByName(7);
}

void BusMapSingleton::dropUnlinkedNodes()
{
    std::unordered_set<const BusNode*> keep;
    // A node stays if it has a downstream link to a slave or is that slave. The others leave the
    // list but are not destroyed, which is why removeNode accepts a node it does not find.
    for (BusNode* n : nodes_) {
        for (const BusLink* l : n->info()->downstream) {
            if (l->slave != nullptr) {
                keep.insert(n);
                keep.insert(l->slave);
            }
        }
    }
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [&](BusNode* n) { return keep.count(n) == 0; }),
                 nodes_.end());
}

void BusMapSingleton::mergeNodesByName(uint32_t kind)
{
    std::unordered_set<const BusNode*> dropped;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        BusNode* s = nodes_[i];
        // Of several same-named nodes of the kind, the first keeps all their links.
        if (s->kind() != kind || dropped.count(s) != 0)
            continue;
        for (size_t j = 0; j < nodes_.size(); ++j) {
            BusNode* t = nodes_[j];
            // The kind is checked for `s` alone, so a node of another kind with the same name is
            // merged into it as well.
            if (j == i || !sameName(t->name(), s->name()))
                continue;
            // Erasing waits until both loops are done, as they index nodes_; until then the set
            // keeps a merged node from becoming a survivor.
            dropped.insert(t);
            for (const auto& l : links_)
                repoint(l.get(), t, s);
        }
    }
    nodes_.erase(std::remove_if(nodes_.begin(), nodes_.end(), [&](BusNode* n) { return dropped.count(n) != 0; }),
                 nodes_.end());
}

void BusMapSingleton::clear()
{
    // The lists hold plain pointers to links, so they are emptied before links_ destroys them.
    for (BusNode* n : nodes_) {
        n->info()->downstream.clear();
        n->info()->upstream.clear();
    }
    stack_.clear();
    expectingSlave_ = false;
    links_.clear();
    // Comes after links_, so the destructors of the open ends find no links to repoint.
    openEnds_.clear();
    builtOnce_ = false;
    maskedKinds_.clear();
}

void writeSlaveNodeDetails(std::ostream& out, const BusNode& node, uint64_t size)
{
    out << "size = ";
    writeAddress(out, size);
    const size_t links = node.upstreamCount();
    // A single link prints a bare range; several are numbered from 0, and with none just the size
    // is written.
    if (links == 1) {
        const BusLink* l = node.upstreamLink(0);
        out << "\nRange = [";
        writeAddress(out, l->base);
        out << ", ";
        writeAddress(out, l->top);
        out << "]";
        return;
    }
    for (size_t i = 0; i < links; ++i) {
        const BusLink* l = node.upstreamLink(i);
        out << "\nLink-" << i << ": Range = [";
        writeAddress(out, l->base);
        out << ", ";
        writeAddress(out, l->top);
        out << "]";
    }
}

void writeCacheNodeDetails(std::ostream& out, uint32_t sets, uint32_t ways, uint32_t bytes, bool on)
{
    // 128 sets, 4 ways and 64 bytes, switched on, give "SxWxB = 128x4x64 (ON)".
    out << "SxWxB = " << sets << "x" << ways << "x" << bytes << " (" << (on ? "ON" : "OFF") << ")";
}

void writeMasterIdNodeDetails(std::ostream& out, uint32_t masterId)
{
    char text[16];
    // Hex without a prefix, whatever the stream's flags: 31 prints as 1f.
    std::snprintf(text, sizeof text, "%x", masterId);
    out << "master_id = " << text;
}

BusDiscoveryMutex* BusDiscoveryMutex::instance()
{
    return kl::ProcessSingleton<BusDiscoveryMutex>::get();
}

namespace {
// Made with the program's static objects, so that every module finds the same ones.
const BusMapSingleton* const startupBusMap = BusMapSingleton::instance();
const BusDiscoveryMutex* const startupBusDiscoveryMutex = BusDiscoveryMutex::instance();
} // namespace

} // namespace pv
