#include "runtime/core/ServingWait.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace kl {

namespace {

std::atomic<bool> g_peerWaitsEnded{false};
thread_local int tServingDepth = 0;

std::mutex& wakesMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::vector<PeerWaitWake*>& wakes()
{
    static std::vector<PeerWaitWake*>* list = new std::vector<PeerWaitWake*>;
    return *list;
}

} // namespace

void endPeerWaits()
{
    g_peerWaitsEnded.store(true);
    std::lock_guard<std::mutex> hold(wakesMutex());
    for (PeerWaitWake* wake : wakes())
        wake->wake_();
}

PeerWaitWake::PeerWaitWake(std::function<void()> wake) : wake_(std::move(wake))
{
    std::lock_guard<std::mutex> hold(wakesMutex());
    wakes().push_back(this);
}

PeerWaitWake::~PeerWaitWake()
{
    std::lock_guard<std::mutex> hold(wakesMutex());
    wakes().erase(std::remove(wakes().begin(), wakes().end(), this), wakes().end());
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
