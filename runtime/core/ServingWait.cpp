/*
 * Decides when a thread stops waiting for a peer once a run ends. A thread works on the PeerWaits
 * of its innermost PeerWaitsContext, or else on the process-wide one, and a PeerCallWait shares
 * ownership of the one current at its construction. Ending a run sets flags that over() polls and
 * calls the registered wakes. The mutex guards the end time and both lists; the flags are atomics,
 * readable without it.
 */
#include "runtime/core/ServingWait.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace kl {

namespace {

thread_local int tServingDepth = 0;
thread_local std::shared_ptr<PeerWaits>* tCurrent = nullptr;

const std::shared_ptr<PeerWaits>& processPeerWaits()
{
    // Allocated once and never freed, so threads still running during static destruction can use
    // it.
    static auto* waits = new std::shared_ptr<PeerWaits>(std::make_shared<PeerWaits>());
    return *waits;
}

constexpr uint32_t kDefaultEndOfRunGraceMs = 5000;

uint32_t readEndOfRunGrace()
{
    std::string value;
    if (!QZEnvironmentVariables::try_get_env("SELK_END_OF_RUN_GRACE", value, true) || value.empty())
        return kDefaultEndOfRunGraceMs;
    const char* text = value.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 also takes hex and octal: 0x10 is 16, 010 is 8. A -1 wraps to 2^64-1 and gets the
    // default through the range test.
    const unsigned long long number = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || number > 0xFFFFFFFFull)
        return kDefaultEndOfRunGraceMs;
    return static_cast<uint32_t>(number);
}

} // namespace

void PeerWaits::end()
{
    endAndWake(false);
}

void PeerWaits::endAndWake(bool graceToo)
{
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the first end sets the time, so ending again does not lengthen the grace.
    if (!ended_.load()) {
        endedAt_ = std::chrono::steady_clock::now();
        ended_.store(true);
    }
    if (graceToo)
        graceEnded_.store(true);
    // Wakes run with mutex_ held: one that takes this lock again, say through hasLeft() or by
    // destroying its PeerWaitWake, would deadlock. In return, no wake runs once its PeerWaitWake
    // is destroyed.
    for (PeerWaitWake* wake : wakes_)
        wake->wake_();
}

void PeerWaits::resume()
{
    std::lock_guard<std::mutex> hold(mutex_);
    ended_.store(false);
    graceEnded_.store(false);
    left_.clear();
}

void PeerWaits::endGrace()
{
    endAndWake(true);
}

bool PeerWaits::graceEnded() const
{
    return graceEnded_.load();
}

bool PeerWaits::ended() const
{
    return ended_.load();
}

std::chrono::steady_clock::time_point PeerWaits::endedAt() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return endedAt_;
}

void PeerWaits::markLeft(uint64_t peer)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (std::find(left_.begin(), left_.end(), peer) == left_.end())
        left_.push_back(peer);
}

bool PeerWaits::hasLeft(uint64_t peer) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return std::find(left_.begin(), left_.end(), peer) != left_.end();
}

PeerWaits& currentPeerWaits()
{
    return tCurrent != nullptr ? **tCurrent : *processPeerWaits();
}

std::shared_ptr<PeerWaits> sharedCurrentPeerWaits()
{
    return tCurrent != nullptr ? *tCurrent : processPeerWaits();
}

PeerWaitsContext::PeerWaitsContext(std::shared_ptr<PeerWaits> waits)
    : previous_(tCurrent != nullptr ? *tCurrent : nullptr)
{
    if (tCurrent == nullptr)
        tCurrent = new std::shared_ptr<PeerWaits>;
    *tCurrent = waits != nullptr ? std::move(waits) : processPeerWaits();
}

PeerWaitsContext::~PeerWaitsContext()
{
    // A null previous_ marks the thread's outermost context, so contexts must be destroyed in
    // reverse order on the thread that made them.
    if (previous_ != nullptr) {
        *tCurrent = std::move(previous_);
        return;
    }
    delete tCurrent;
    tCurrent = nullptr;
}

void endPeerWaits()
{
    currentPeerWaits().end();
}

void resumePeerWaits()
{
    currentPeerWaits().resume();
}

bool peerWaitsEnded()
{
    return currentPeerWaits().ended();
}

PeerWaitWake::PeerWaitWake(std::function<void()> wake) : PeerWaitWake(std::move(wake), sharedCurrentPeerWaits())
{
}

PeerWaitWake::PeerWaitWake(std::function<void()> wake, std::shared_ptr<PeerWaits> waits)
    : wake_(std::move(wake)), waits_(waits != nullptr ? std::move(waits) : processPeerWaits())
{
    std::lock_guard<std::mutex> hold(waits_->mutex_);
    waits_->wakes_.push_back(this);
}

PeerWaitWake::~PeerWaitWake()
{
    std::lock_guard<std::mutex> hold(waits_->mutex_);
    auto& wakes = waits_->wakes_;
    wakes.erase(std::remove(wakes.begin(), wakes.end(), this), wakes.end());
}

uint32_t endOfRunGraceMs()
{
    static const uint32_t grace = readEndOfRunGrace();
    return grace;
}

// Whether the run was ending is fixed here. With a 5000 ms grace, a call begun 3000 ms after the
// end has 2000 ms left.
PeerCallWait::PeerCallWait(uint64_t peer) : waits_(sharedCurrentPeerWaits()), peer_(peer), duringEnd_(waits_->ended())
{
    // One grace for the whole end: calls sent one after another, to one peer or many, share it.
    if (duringEnd_)
        deadline_ = waits_->endedAt() + std::chrono::milliseconds(endOfRunGraceMs());
}

bool PeerCallWait::over() const
{
    if (!duringEnd_)
        return waits_->ended();
    if (waits_->graceEnded())
        return true;
    if (peer_ != kAnyPeer && waits_->hasLeft(peer_))
        return true;
    if (std::chrono::steady_clock::now() < deadline_)
        return false;
    // Kept in the shared waits, so later calls to this peer see it until resume().
    if (peer_ != kAnyPeer)
        waits_->markLeft(peer_);
    return true;
}

ServingWaitScope::ServingWaitScope()
{
    // A depth, not a flag, keeps active() true when an inner scope ends inside an outer one.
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
