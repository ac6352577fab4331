#include "plugins/murrow/Murrow.h"

#include "plugins/murrow/MurrowDiagnostics.h"

using murrow::hex;
using murrow::out;

Murrow::ScChannelInterfaceManager& Murrow::ScChannelInterfaceManager::instance()
{
    static ScChannelInterfaceManager table;
    return table;
}

int64_t Murrow::ScChannelInterfaceManager::newHandle()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (nextHandle_ >= kHandleLimit)
        return -1;
    return nextHandle_++;
}

void Murrow::ScChannelInterfaceManager::addChannel(int64_t handle, scChannelInterface* channel)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channels_.count(handle) != 0 && murrow::interceptorLevel > 0)
        out() << " Overwrite sc channels entry 0x" << hex(uint64_t(handle)) << "\n";
    channels_[handle] = channel;
}

scChannelInterface* Murrow::ScChannelInterfaceManager::findChannel(int64_t handle)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto found = channels_.find(handle);
    return found == channels_.end() ? nullptr : found->second;
}

bool Murrow::ScChannelInterfaceManager::closeChannel(int64_t handle)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto found = channels_.find(handle);
    if (found == channels_.end())
        return false;
    if (murrow::interceptorLevel > 0)
        out() << " Request to close murrow.\n";
    scChannelInterface* channel = found->second;
    channels_.erase(found);
    if (channel != nullptr)
        channel->close();
    return true;
}
