#include "selk/SelkEngine.h"

#include "selk/SelkInterfaces.h"

#include <atomic>
#include <exception>
#include <memory>

namespace selk {

namespace {
std::atomic<SelkEngineFactory*> g_factory{nullptr};

constexpr uint64_t kMessageNibble = 0xE;
constexpr uint64_t kMessageLengthMask = 0xFFFFFFFFFFFFull;
constexpr uint64_t kRequestByte = 0xE0;
} // namespace

void installSelkEngineFactory(SelkEngineFactory* factory)
{
    g_factory.store(factory);
}

SelkEngineFactory* selkEngineFactory()
{
    return g_factory.load();
}

SelkMessageAsyncEvent::SelkMessageAsyncEvent(r0master::SelkInterface* target, const uint64_t* message)
    : target_(target)
{
    if (message == nullptr || (message[0] >> 60) != kMessageNibble)
        return;
    const uint64_t length = message[0] & kMessageLengthMask;
    message_.assign(message, message + length);
    if ((message[0] >> 56) == kRequestByte) {
        gate_ = SelkRequestGate::current();
        if (gate_ != nullptr)
            gate_->sent();
    }
}

SelkMessageAsyncEvent::~SelkMessageAsyncEvent()
{
    if (gate_ != nullptr)
        gate_->arrived();
}

bool SelkMessageAsyncEvent::run()
{
    std::unique_ptr<SelkMessageAsyncEvent> self(this);
    if (target_ == nullptr || message_.empty())
        return true;
    if (gate_ != nullptr && gate_->holdBack(message_.data()))
        return true;
    try {
        target_->selkHandleMessage(message_.data());
    } catch (const std::exception&) {
        // The sender is no longer waiting on this thread: the message is dropped without an answer.
    }
    return true;
}

void SelkMessageAsyncEvent::cancel()
{
    delete this;
}

} // namespace selk
