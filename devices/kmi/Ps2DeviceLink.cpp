#include "devices/kmi/Ps2DeviceLink.h"

#include "runtime/core/ComponentBase.h"
#include "runtime/core/TypedConnector.h"

namespace dev {

namespace {

enum LineState : int { kInhibit = 0, kRequestToSend = 1, kIdle = 2 };

} // namespace

Ps2DeviceLink::Ps2DeviceLink(Device& device) : device_(device)
{
    kl::bindMemberBehaviour<&Ps2DeviceLink::setClockData>(ps2.setClockData, this);
    kl::bindMemberBehaviour<&Ps2DeviceLink::signal>(timerCallback.signal, this);
}

void Ps2DeviceLink::connectTimer(kl::ComponentBase* timer)
{
    if (timer == nullptr)
        return;
    clkIn.connect(timer->findPort("clk_in"));
    timer->findPort("timer_callback")->connect(&timerCallback);
    timerControl.connect(timer->findPort("timer_control"));
}

void Ps2DeviceLink::restart()
{
    if (!lineStateReceived_) {
        requestToSend_ = false;
        idle_ = false;
    }
    nextInterval_ = 0;
    inCallback_ = false;
    emptyOutputBuffer();
}

void Ps2DeviceLink::setClockData(ps2clockdata_state state)
{
    lineStateReceived_ = true;
    requestToSend_ = static_cast<int>(state) == kRequestToSend;
    idle_ = static_cast<int>(state) == kIdle;
    nextInterval_ = idle_ && count_ != 0 ? kSendInterval : requestToSend_ ? kFetchInterval : 0;
    // Inside the callback the interval is only its answer.
    if (inCallback_)
        return;
    if (nextInterval_ != 0)
        timerControl.set(nextInterval_);
    else
        timerControl.cancel();
}

uint32_t Ps2DeviceLink::signal()
{
    inCallback_ = true;
    if (requestToSend_)
        device_.handleHostCommand(ps2.getData());
    if (idle_ && count_ != 0) {
        const uint8_t byte = ring_[readIndex_];
        readIndex_ = static_cast<uint8_t>((readIndex_ + 1) % kRingSize);
        --count_;
        device_.byteSent(byte);
        ps2.putData(byte);
    }
    inCallback_ = false;
    return nextInterval_;
}

void Ps2DeviceLink::pushOutputBytes(const uint8_t* bytes, uint8_t count)
{
    if (idle_ && !timerControl.isSet())
        timerControl.set(kSendInterval);
    // At most 127 bytes are held; a message that does not fit is dropped whole.
    if (static_cast<uint32_t>(count) + count_ >= kRingSize)
        return;
    for (uint8_t i = 0; i < count; ++i) {
        ring_[writeIndex_] = bytes[i];
        writeIndex_ = static_cast<uint8_t>((writeIndex_ + 1) % kRingSize);
        ++count_;
    }
}

void Ps2DeviceLink::emptyOutputBuffer()
{
    count_ = 0;
    writeIndex_ = 0;
    readIndex_ = 0;
}

} // namespace dev
