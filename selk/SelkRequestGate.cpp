/*
 * Queues one peer's requests while shut_ reports true and gives them back in order. The answering
 * side calls holdBack, the connection side collects with takeHeld, and sent and arrived count the
 * requests in between. One mutex guards this state; the current gate travels separately, in a
 * thread-local that Scope sets and restores.
 */
#include "selk/SelkRequestGate.h"

#include <utility>

namespace selk {

namespace {

thread_local std::shared_ptr<SelkRequestGate> tCurrentGate;

constexpr uint64_t kLengthMask = 0xFFFFFFFFFFFFull;

} // namespace

SelkRequestGate::SelkRequestGate(std::function<bool()> shut, std::function<void()> wake)
    : shut_(std::move(shut)), wake_(std::move(wake))
{
}

bool SelkRequestGate::holdBack(const uint64_t* message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (detached_)
        return true;
    // Once one request is held, later ones join it even if the gate has reopened, so none
    // overtakes.
    if (held_.empty() && !shut_())
        return false;
    held_.emplace_back(message, message + (message[0] & kLengthMask));
    wake_();
    return true;
}

std::vector<std::vector<uint64_t>> SelkRequestGate::takeHeld()
{
    std::vector<std::vector<uint64_t>> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests still on their way would be answered before the held ones they follow.
    if (detached_ || held_.empty() || onTheirWay_ != 0 || shut_())
        return taken;
    taken.swap(held_);
    return taken;
}

bool SelkRequestGate::holding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_.empty();
}

void SelkRequestGate::detach()
{
    std::lock_guard<std::mutex> lock(mutex_);
    detached_ = true;
    held_.clear();
    // Each use of the callbacks checks detached_ first under this lock, so neither is called once
    // empty.
    shut_ = nullptr;
    wake_ = nullptr;
}

void SelkRequestGate::sent()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++onTheirWay_;
}

void SelkRequestGate::arrived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    --onTheirWay_;
    // takeHeld refuses while the count is above zero, so the last arrival has to wake the
    // connection again.
    if (onTheirWay_ == 0 && !held_.empty() && !detached_)
        wake_();
}

SelkRequestGate::Scope::Scope(std::shared_ptr<SelkRequestGate> gate) : previous_(std::move(tCurrentGate))
{
    tCurrentGate = std::move(gate);
}

SelkRequestGate::Scope::~Scope()
{
    tCurrentGate = std::move(previous_);
}

std::shared_ptr<SelkRequestGate> SelkRequestGate::current()
{
    return tCurrentGate;
}

} // namespace selk
