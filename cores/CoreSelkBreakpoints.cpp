/*
 * Arms a client's code breakpoints on the core's target and reports hits back to the instance.
 * armed_ maps breakpoint ids to addresses: setting and deleting go by id, whereas a hit arrives as
 * a pc and is matched against all entries. The constructor hooks up both directions, the
 * composer's delegates for requests and the target's handler for hits.
 */
#include "cores/CoreSelkBreakpoints.h"

#include "cores/Core.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkInstanceComposer.h"

#include <vector>

namespace tavcores {

namespace {

using selk::r0master::BreakpointDelegate;
using selk::r0master::BreakpointInfo;

} // namespace

CoreSelkBreakpoints::CoreSelkBreakpoints(CoreSelkOwner& owner)
    : owner_(owner), addOn_(owner.composer().getBreakpointAddOn())
{
    selk::r0master::SelkInstanceComposer& composer = owner.composer();
    composer.setForwardedBreakpointSetDelegate(
        BreakpointDelegate::fromMember<CoreSelkBreakpoints, &CoreSelkBreakpoints::setBreakpoint>(this));
    composer.setForwardedBreakpointDeleteDelegate(
        BreakpointDelegate::fromMember<CoreSelkBreakpoints, &CoreSelkBreakpoints::deleteBreakpoint>(this));
    owner.target().setSelkBreakpointHandler(this);
}

CoreSelkBreakpoints::~CoreSelkBreakpoints()
{
    CoreTarget& target = owner_.target();
    // The handler goes first, so that no hit is reported to this object while its addresses are
    // being removed.
    target.setSelkBreakpointHandler(nullptr);
    for (const auto& [id, armed] : armed_)
        target.removeSelkBreakpoint(armed.address);
}

int32_t CoreSelkBreakpoints::setBreakpoint(BreakpointInfo& breakpoint)
{
    if (breakpoint.type != "code")
        return selk::r0master::E_unsupported_breakpoint_type;
    // Ranges are not watched: only the exact address.
    if (breakpoint.size != 0)
        return selk::r0master::E_unsupported_argument_combination;
    // "Secure" and "Normal" are the same flat 32-bit space.
    if (breakpoint.spaceId > CoreTarget::kNormalSpace)
        return selk::r0master::E_unknown_memory_space_id;
    // Without this check the cast below would cut 0x100000000 to address 0.
    if (breakpoint.address > UINT32_MAX)
        return selk::r0master::E_address_out_of_range;
    const uint32_t address = uint32_t(breakpoint.address);
    armed_[breakpoint.bptId] = {address, breakpoint.spaceId};
    owner_.target().addSelkBreakpoint(address);
    return selk::r0master::E_ok;
}

int32_t CoreSelkBreakpoints::deleteBreakpoint(BreakpointInfo& breakpoint)
{
    const auto found = armed_.find(breakpoint.bptId);
    // An id that was never armed or is already gone counts as deleted.
    if (found == armed_.end())
        return selk::r0master::E_ok;
    owner_.target().removeSelkBreakpoint(found->second.address);
    armed_.erase(found);
    return selk::r0master::E_ok;
}

bool CoreSelkBreakpoints::selkBreakpointReached(uint32_t pc)
{
    // A hit's action or event may run requests that set or delete breakpoints: the ids are taken first.
    std::vector<std::pair<uint64_t, uint64_t>> hits;
    for (const auto& [id, armed] : armed_)
        if (armed.address == pc)
            hits.emplace_back(id, armed.spaceId);
    const uint64_t time = owner_.core().localTicks();
    bool stop = false;
    for (const auto& [id, spaceId] : hits) {
        // The action of an earlier hit in this loop may have deleted this breakpoint, in which
        // case it is skipped.
        const BreakpointInfo* info = addOn_.getBreakpointInfo(id);
        if (info == nullptr)
            continue;
        // Read before the notification, because that may delete the breakpoint and leave info
        // dangling.
        const bool dontStop = info->dontStop;
        addOn_.notifyBreakpointHit(id, time, pc, spaceId);
        // Two ids at one pc, one with dontStop and one without, are both notified and the result
        // is true.
        stop = stop || !dontStop;
    }
    return stop;
}

} // namespace tavcores
