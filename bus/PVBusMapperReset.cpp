/*
 * Handles map changes and reset for the bus mapper. A map change first reaches the channel
 * handlers and then, by policy, either the decision group or the upstream ports. Reset arrives as
 * a signal level or as a pulse, and both end in one edge-sensitive routine whose flags the routing
 * code also reads.
 */
#include "bus/PVBusMapper.h"

namespace pv {

namespace {

constexpr uint64_t kWholeSpaceHigh = ~uint64_t(0);
const char* const kResetAfterTransactions =
    " - Initial reset is after bus transactions have been observed at the slave port.\n";

} // namespace

void PVBusMapperCore::busMapChanged(int32_t port, uint64_t base, uint64_t size)
{
    (void)port;
    forEachHandler([&](ChannelHandlerBase* handler) { handler->invalidateRange(base, size); });
    if (busMapChangedPolicy == kUseRemapDecisionGroup) {
        decisionGroup_.invalidateAll();
    } else if (busMapChangedPolicy == kBusMapChangedForward) {
        // Once routing has moved a page, base and size no longer describe upstream addresses, so
        // the whole space is announced instead: 0x4000, 0x1000 goes up as 0, 2^64 - 1.
        const uint64_t first = addressesTranslated ? 0 : base;
        const uint64_t second = addressesTranslated ? kWholeSpaceHigh : size;
        for (uint32_t i = 0; i < upstreamCount_; ++i) {
            // The port's transaction calls run through its adapter's own master, which the port does not reach.
            adapters_[i].mapChanged(first, second);
            if (!upstream_[i].busMapChanged.isUnbound())
                upstream_[i].busMapChanged(first, second);
        }
    }
    addressesTranslated = false;
}

void PVBusMapperCore::allBusMapChanging()
{
    busMapChanged(0, 0, kWholeSpaceHigh);
}

void PVBusMapperCore::sendAllBusMapChangingToUpstreamPort(uint32_t port)
{
    if (port >= upstreamCount_)
        return;
    adapters_[port].mapChanged(0, kWholeSpaceHigh);
    if (!upstream_[port].busMapChanged.isUnbound())
        upstream_[port].busMapChanged(0, kWholeSpaceHigh);
}

void PVBusMapperCore::controlReset()
{
    applyReset(true);
    applyReset(false);
}

void PVBusMapperCore::setValue(kl::Signal::State state)
{
    applyReset(state == kl::Signal::Set);
}

void PVBusMapperCore::applyReset(bool asserted)
{
    if (!resetSeen && busActivitySeen)
        message(getHierarchicalName() + kResetAfterTransactions, -2);
    // Only the change from released to asserted resets the decision group and tells the handlers;
    // asserting again while in reset does nothing more.
    if (asserted && !inReset) {
        decisionGroup_.reset();
        forEachHandler([](ChannelHandlerBase* handler) { handler->resetOccurred(); });
    }
    inReset = asserted;
    // A release counts too, and from here on routing adds the decision group to its remap
    // requests.
    resetSeen = true;
}

void PVBusMapperCore::resetDuringAccess(bool intermediaryReset, bool interconnectReset, bool slaveReset)
{
    busDeadlockTrace.fire(intermediaryReset, interconnectReset, slaveReset);
}

} // namespace pv
