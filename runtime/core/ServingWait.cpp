#include "runtime/core/ServingWait.h"

#include <atomic>

namespace kl {

namespace {

std::atomic<bool> g_peerWaitsEnded{false};
thread_local int tServingDepth = 0;

} // namespace

void endPeerWaits()
{
    g_peerWaitsEnded.store(true);
}

void resumePeerWaits()
{
    g_peerWaitsEnded.store(false);
}

bool peerWaitsEnded()
{
    return g_peerWaitsEnded.load();
}

ServingWaitScope::ServingWaitScope()
{
    ++tServingDepth;
}

ServingWaitScope::~ServingWaitScope()
{
    --tServingDepth;
}

bool ServingWaitScope::active()
{
    return tServingDepth > 0;
}

} // namespace kl
