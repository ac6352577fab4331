/*
 * Owns one platform::Event through a raw pointer, made by create and deleted by close or the
 * destructor; without one, status calls answer EBADF and waits answer true.
 */
#include "runtime/platform/HostEvent.h"

#include "runtime/platform/Event.h"

#include <cerrno>
#include <new>

namespace kl {

HostEvent::~HostEvent()
{
    close();
}

int HostEvent::create(bool manualReset, bool initiallySignalled)
{
    // Drops an earlier event first, so that a second create does not leak it.
    close();
    handle_ = new (std::nothrow) platform::Event(manualReset, initiallySignalled);
    return handle_ != nullptr ? 0 : ENOMEM;
}

int HostEvent::close()
{
    if (handle_ == nullptr)
        return EBADF;
    delete handle_;
    handle_ = nullptr;
    return 0;
}

int HostEvent::set()
{
    if (handle_ == nullptr)
        return EBADF;
    handle_->set();
    return 0;
}

int HostEvent::reset()
{
    if (handle_ == nullptr)
        return EBADF;
    handle_->reset();
    return 0;
}

int HostEvent::pulse()
{
    if (handle_ == nullptr)
        return EBADF;
    handle_->pulse();
    return 0;
}

bool HostEvent::waitFor(uint32_t milliseconds)
{
    if (handle_ == nullptr)
        return true;
    // Inverted: the inner wait answers true for a signal, this one for its absence.
    return !handle_->wait(static_cast<long>(milliseconds));
}

bool HostEvent::wait()
{
    if (handle_ == nullptr)
        return true;
    return !handle_->wait(-1);
}

} // namespace kl
