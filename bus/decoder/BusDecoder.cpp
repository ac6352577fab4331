/*
 * Routes bus accesses by address to a changing set of downstream windows, and carries change
 * reports, snoops and DVM discovery back up. An access enters through slave_; find picks the port,
 * and route rewrites the address and narrows the channel to one page before passing the request
 * on, or ends it with an abort. Windows come and go through control_, and each such change is
 * announced upstream. A change that a downstream port reports is first translated back into
 * upstream addresses, leaving out what newer windows hide. The flags forwardingUp_ and
 * reportingUp_ stop calls that a bus loop brings back.
 */
#include "bus/decoder/BusDecoder.h"

#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

namespace pv {

namespace {

constexpr uint64_t kPageMask = 0xFFF;

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

} // namespace

BusDecoder::BusMapping::BusMapping(BusDecoder* owner, const std::string& name, uint64_t base, uint64_t end,
                                   uint64_t target, uint64_t modulus, bool takesAddresses)
    : decoder(owner), upstream(&owner->slave_), base(base), end(end), target(target), modulus(modulus),
      takesAddresses(takesAddresses)
{
    setName(name);
    setParent(owner);
    kl::bindMemberBehaviour<&BusMapping::busMapChangedBehaviour>(busMapChanged, this);
    // Calls that the slave behind this port sends upstream reach the decoder's upstream master unchanged. They are
    // forwarded rather than joined by connection: a window port wired back to the decoder would make the
    // connector graph cyclic.
    kl::bindMemberBehaviour<&BusMapping::forwardDVMDiscovery>(discoverUpstreamParentDVMNodes, this);
    kl::bindMemberBehaviour<&BusMapping::forwardSnoop>(hqxSnoopRequest, this);
    kl::bindMemberBehaviour<&BusMapping::forwardDebugSnoop>(debugHQXSnoopRequest, this);
}

BusDecoder::BusMapping::~BusMapping() = default;

// Runs one upstream call with forwardingUp_ set. The flag is shared by DVM discovery, snoops and
// debug snoops, so while one of them is on its way up, a nested one of another kind is dropped
// too.
template <class Connector, class Argument>
void BusDecoder::forwardUp(Connector& connector, Argument argument)
{
    // A bus loop brings the call back here: it goes up once.
    if (forwardingUp_ || !connector.isBound())
        return;
    forwardingUp_ = true;
    connector(argument);
    forwardingUp_ = false;
}

void BusDecoder::BusMapping::forwardDVMDiscovery(DVM::UpstreamVisitor* visitor)
{
    decoder->forwardUp(upstream->discoverUpstreamParentDVMNodes, visitor);
}

void BusDecoder::BusMapping::forwardSnoop(HQX::SnoopRequest* request)
{
    decoder->forwardUp(upstream->hqxSnoopRequest, request);
}

void BusDecoder::BusMapping::forwardDebugSnoop(HQX::SnoopRequest* request)
{
    decoder->forwardUp(upstream->debugHQXSnoopRequest, request);
}

void BusDecoder::BusMapping::busMapChangedBehaviour(uint64_t changedBase, uint64_t changedSize)
{
    // A window wired back to the decoder hears the decoder's own reports: they are not turned round again.
    if (decoder->reportingUp_)
        return;
    if (decoder->default_ == this)
        decoder->defaultChanged(changedBase, changedSize);
    else
        decoder->mappingChanged(this, changedBase, changedSize);
}

BusDecoder::BusDecoder(const std::string& instanceName, kl::SimulationContext* context)
    : kl::Component(instanceName, context)
{
    publishPeerPort("pvbus_m_range", &control_);
    publishPeerPort("pvbus_s", &slave_);
    adapter_.setUp(&slave_, getName(), this);
    kl::bindMemberBehaviour<&BusDecoder::mapDefault>(control_.mapDefault, this);
    kl::bindMemberBehaviour<&BusDecoder::mapRange>(control_.mapRange, this);
    kl::bindMemberBehaviour<&BusDecoder::unmapRange>(control_.unmapRange, this);
    kl::bindMemberBehaviour<&BusDecoder::doReadAccess>(slave_.doReadAccess, this);
    kl::bindMemberBehaviour<&BusDecoder::doWriteAccess>(slave_.doWriteAccess, this);
    kl::bindMemberBehaviour<&BusDecoder::discoverDownstreamChildDVMNodes>(slave_.discoverDownstreamChildDVMNodes, this);
}

BusDecoder::~BusDecoder()
{
    while (!mappings_.empty()) {
        BusMapping* last = mappings_.back();
        mappings_.popBack();
        delete last;
    }
    delete default_;
    default_ = nullptr;
}

// Both tops are inclusive and become exclusive ends, so 0x8000..0xBFFF is kept as [0x8000,
// 0xC000). A top of 0 gives a window that holds no address, while a targetTop of 0 means that the
// target is as long as the window.
kl::Port* BusDecoder::mapRange(uint64_t base, uint64_t top, uint64_t targetBase, uint64_t targetTop)
{
    constexpr uint64_t kLast = ~uint64_t(0);
    // Keeps top + 1 from overflowing.
    if (top == kLast)
        top = kLast - 1;
    if (targetTop == kLast)
        targetTop = kLast - 1;
    const uint64_t end = top == 0 ? 0 : top + 1;
    const uint64_t targetEnd = targetTop == 0 ? 0 : targetTop + 1;
    // A target shorter than the window repeats: 0x4000 bytes over a target of 0x2000 give a
    // modulus of 0x2000 and two repetitions. The modulus is 0 only for a window that holds
    // nothing, so the modulo in route never divides by zero.
    const uint64_t modulus = targetEnd != 0 ? targetEnd - targetBase : end - base;
    const bool targetUsable = targetEnd == 0 || targetEnd > targetBase;
    const std::string name = "pvbus_m_range[" + hex(base) + ".." + hex(top) + "]";
    if (!targetUsable) {
        messagef(0, "%s: %s: the target window [%" PRIx64 "..%" PRIx64 "] is empty; the window takes no address",
                 getHierarchicalName().c_str(), name.c_str(), targetBase, targetTop);
    }
    auto* mapping = new BusMapping(this, name, base, end, targetBase, modulus, targetUsable);
    mappings_.pushBack(mapping);
    reportChange(base, end - base);
    return mapping;
}

// There is one default port at a time: a second call deletes the earlier one, and a pointer to it
// that a caller kept becomes invalid.
kl::Port* BusDecoder::mapDefault()
{
    constexpr uint64_t kLast = ~uint64_t(0);
    auto* mapping = new BusMapping(this, "pvbus_m_range[default]", 0, kLast, 0, kLast, true);
    delete default_;
    default_ = mapping;
    reportChange(0, kLast);
    return mapping;
}

void BusDecoder::unmapRange(kl::Port* port)
{
    auto* mapping = dynamic_cast<BusMapping*>(port);
    if (mapping == nullptr || mapping->decoder != this)
        return;
    if (mapping == default_) {
        default_ = nullptr;
    } else {
        size_t i = 0;
        while (i < mappings_.size() && mappings_[i] != mapping)
            ++i;
        // Not one of ours (any more): nothing to remove, report or delete.
        if (i == mappings_.size())
            return;
        mappings_.eraseAt(i);
    }
    // The port is out of the map before the report goes up but is deleted only after it, since its
    // base and end are still read here.
    reportChange(mapping->base, mapping->end - mapping->base);
    delete mapping;
}

// Walks from the newest window to the oldest, so where windows overlap the one mapped last wins.
// Emptied slots are null and are skipped. The loop leaves by break rather than return so that
// endWalk still runs.
BusDecoder::BusMapping* BusDecoder::find(uint64_t address)
{
    BusMapping* found = nullptr;
    for (size_t i = mappings_.beginBackwardWalk(); i != mappings_.npos; i = mappings_.previous(i)) {
        BusMapping* m = mappings_[i];
        if (m != nullptr && m->holds(address)) {
            found = m;
            break;
        }
    }
    mappings_.endWalk();
    return found != nullptr ? found : default_;
}

template <class A>
Tx_Result BusDecoder::route(DownstreamRequest<A>* request, AbortingDownStreamRequestEndpoint<A>& aborter)
{
    Tx_Result result;
    const TransactionAttributes& attributes = request->channel->attributes;
    if ((attributes.flags & attr::kNotRoutedByAddress) != 0) {
        if (attributes.special() == 0) {
            levelStream(-2) << getHierarchicalName()
                            << ": received a request that is marked as not being routed based on the address\n"
                            << "field of the transaction.  However, this component routes based on address.\n"
                            << "Typically this indicates a topological error where the bus has been connect to "
                               "somewhere\n"
                            << "it shouldn't have." << std::endl;
        }
        return request->complete(result, &aborter);
    }
    const uint64_t page = request->address & ~kPageMask;
    BusMapping* m = find(request->address);
    if (m == nullptr) {
        request->channel->restrictRange(RangeRestriction{page, page + kPageMask, page});
        return request->complete(result, &aborter);
    }
    // With base 0x8000, modulus 0x2000 and target 0x100000, address 0xB234 has page 0xB000 and
    // offset 0x3000, which wraps to 0x1000, so the target page is 0x101000 and the address becomes
    // 0x101234.
    const uint64_t targetPage = (page - m->base) % m->modulus + m->target;
    const range downstream = targetPage + kPageMask < targetPage ? range() : range{targetPage, targetPage + kPageMask};
    request->address += downstream.low - page;
    request->channel->restrictRange(RangeRestriction{page, page + kPageMask, targetPage});
    if constexpr (Channel<A>::kRead)
        return m->doReadAccess(request);
    else
        return m->doWriteAccess(request);
}

Tx_Result BusDecoder::doReadAccess(DownstreamRequest<AccessRead>* request)
{
    // A read can be a discovery probe instead of an access; it is then answered with OK and not
    // routed. Writes have no such check.
    if (busDiscovery(&node_)) {
        discover();
        return Tx_Result(Tx_Result::OK);
    }
    return route(request, readAborter_);
}

Tx_Result BusDecoder::doWriteAccess(DownstreamRequest<AccessWrite>* request)
{
    return route(request, writeAborter_);
}

void BusDecoder::discover()
{
    const std::string name = getHierarchicalName();
    for (size_t i = mappings_.beginWalk(); i < mappings_.size(); i = mappings_.next(i)) {
        BusMapping* m = mappings_[i];
        if (m == nullptr)
            continue;
        // A null link means there is nothing to fill in for this port. The default port takes no
        // part in this walk and is not in the port count.
        if (BusLink* link = node_.discoverBus(*m, name)) {
            link->base = m->base;
            link->top = m->end;
            link->targetBase = m->target;
        }
    }
    mappings_.endWalk();
    node_.setPortCount(uint32_t(mappings_.liveCount()));
    node_.setName(name, false);
}

void BusDecoder::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor)
{
    for (size_t i = mappings_.beginWalk(); i < mappings_.size(); i = mappings_.next(i)) {
        BusMapping* m = mappings_[i];
        if (m != nullptr && m->discoverDownstreamChildDVMNodes.isBound())
            m->discoverDownstreamChildDVMNodes(visitor);
    }
    mappings_.endWalk();
    if (default_ != nullptr && default_->discoverDownstreamChildDVMNodes.isBound())
        default_->discoverDownstreamChildDVMNodes(visitor);
}

// reportingUp_ stays set for the whole batch, so a port wired back to this decoder ignores the
// echo in busMapChangedBehaviour instead of starting another round.
void BusDecoder::reportUp(const std::vector<std::pair<uint64_t, uint64_t>>& reports)
{
    reportingUp_ = true;
    for (const auto& r : reports)
        reportChange(r.first, r.second);
    reportingUp_ = false;
}

bool BusDecoder::changesHeard()
{
    return slave_.busMapChanged.isBound() || adapter_.master() != nullptr;
}

void BusDecoder::reportChange(uint64_t base, uint64_t size)
{
    adapter_.mapChanged(base, size);
    if (slave_.busMapChanged.isBound())
        slave_.busMapChanged(base, size);
}

// Turns a change in downstream addresses into upstream ones. The change is clipped to the target
// window, repeated for each repetition of that window between B and E, and cut where a newer
// window lies on top, because accesses there do not reach m.
void BusDecoder::mappingChanged(BusMapping* m, uint64_t changedBase, uint64_t changedSize)
{
    if (!changesHeard() || !m->takesAddresses || m->modulus == 0 || m->end <= m->base)
        return;
    const uint64_t B = m->base, E = m->end, T = m->target, S = m->modulus;
    const uint64_t lo = std::max(changedBase, T);
    const uint64_t hi = std::min(changedBase + changedSize, T + S);
    if (lo >= hi)
        return;
    const uint64_t offLo = lo - T;
    const uint64_t offHi = hi - T;
    const bool whole = lo == T && hi == T + S;
    uint64_t limit = E;
    if (!whole) {
        // The start of the last repetition of the target window inside the upstream window.
        const uint64_t last = B + S * ((E - B) / S);
        // For B 0x8000, E 0xC000, T 0, S 0x2000 and a change of [0x1000, 0x1800), last is 0xC000,
        // which has no changed part below E, so the limit falls back one repetition to 0xB800.
        // With no newer window on top, the result is two reports of 0x800 bytes, at 0x9000 and
        // 0xB000.
        limit = E >= last + offLo ? std::min(E, last + offHi) : last + offHi - S;
    }

    // Reports are collected first: a receiver may change the list of windows.
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    uint64_t cur = B + offLo;
    while (cur < limit) {
        uint64_t h = limit;
        // Finds the stretch from cur to h that no newer window covers. The walk stops at m, as
        // older windows cannot hide it.
        for (size_t i = mappings_.beginBackwardWalk(); i != mappings_.npos; i = mappings_.previous(i)) {
            BusMapping* x = mappings_[i];
            if (x == m)
                break;
            if (x == nullptr || !x->takesAddresses)
                continue;
            if (x->base < h && x->end > cur) {
                if (x->base <= cur && cur < x->end) {
                    // A window over cur moves cur past it and leaves h equal to cur, so nothing is
                    // reported in this pass and the next one examines the newer windows again.
                    cur = x->end;
                    h = x->end;
                } else {
                    h = x->base;
                }
            }
        }
        mappings_.endWalk();
        if (h > cur) {
            if (whole) {
                reports.emplace_back(cur, h - cur);
            } else {
                uint64_t first = B + S * ((cur - B) / S) + offLo;
                const uint64_t lastStart = B + S * ((h - B) / S);
                const uint64_t lastEnd = lastStart + offHi;
                if (first < cur) {
                    if (first - offLo + offHi >= cur)
                        reports.emplace_back(cur, first - offLo + offHi - cur);
                    first += S;
                }
                if (lastEnd > h && lastStart + offLo < h)
                    reports.emplace_back(lastStart + offLo, h - lastStart - offLo);
                for (; first < lastEnd; first += S)
                    reports.emplace_back(first, offHi - offLo);
            }
        }
        cur = h;
    }
    reportUp(reports);
}

// Reports the parts of the change that no window covers. With windows [0x1000, 0x2000) and
// [0x3000, 0x4000), a change of 0x5000 bytes at 0 gives three reports of 0x1000 bytes, at 0,
// 0x2000 and 0x4000. A change of the whole space goes up as one report, windows included.
void BusDecoder::defaultChanged(uint64_t changedBase, uint64_t changedSize)
{
    constexpr uint64_t kLast = ~uint64_t(0);
    if (!changesHeard())
        return;
    if (changedBase == 0 && changedSize == kLast) {
        reportUp({{0, kLast}});
        return;
    }
    // The default port maps every address to itself; the windows' spans have priority over it.
    const uint64_t lo = changedBase;
    const uint64_t hi = changedSize > kLast - changedBase ? kLast : changedBase + changedSize;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (size_t i = mappings_.beginWalk(); i < mappings_.size(); i = mappings_.next(i)) {
        const BusMapping* x = mappings_[i];
        if (x != nullptr && x->takesAddresses && x->base < x->end)
            spans.emplace_back(x->base, x->end);
    }
    mappings_.endWalk();
    // The sweep below needs the spans by rising base; overlapping or nested ones are then absorbed
    // by the max that moves cur.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    uint64_t cur = lo;
    for (const auto& span : spans) {
        if (cur >= hi)
            break;
        if (span.second <= cur)
            continue;
        if (span.first > cur)
            reports.emplace_back(cur, std::min(span.first, hi) - cur);
        cur = std::max(cur, span.second);
    }
    if (cur < hi)
        reports.emplace_back(cur, hi - cur);
    reportUp(reports);
}

namespace {

class BusDecoderFactory : public kl::KRComponentFactory {
public:
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params&) override
    {
        return new BusDecoder(instanceName, context);
    }
};

} // namespace

kl::ComponentFactory* BusDecoder_GetFactory()
{
    return new BusDecoderFactory();
}

} // namespace pv
