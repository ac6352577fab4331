#include "trace/ComponentTrace.h"

#include "trace/EventSourceBase.h"

#include <algorithm>
#include <cstring>

namespace kl {

namespace {

bool nameBelow(const EventSourceBase* a, const EventSourceBase* b)
{
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

} // namespace

ComponentTrace::~ComponentTrace()
{
    for (EventSourceBase* source : sources_)
        source->owner_ = nullptr;
    const std::vector<EventSourceBase*> owned = std::move(owned_);
    sources_.clear();
    for (EventSourceBase* source : owned)
        delete source;
}

eslapi::CAInterface* ComponentTrace::ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*)
{
    return nullptr;
}

void ComponentTrace::addTraceSource(EventSourceBase* source)
{
    source->owner_ = this;
    sources_.push_back(source);
    sorted_ = false;
}

void ComponentTrace::addOwnedTraceSource(EventSourceBase* source)
{
    owned_.push_back(source);
    addTraceSource(source);
}

void ComponentTrace::sortTraceSources()
{
    if (sorted_)
        return;
    std::sort(sources_.begin(), sources_.end(), nameBelow);
    sorted_ = true;
}

QTV::v1::TraceSource* ComponentTrace::GetTraceSource(const char* name)
{
    const uint32_t index = findTraceSourceIndex(name);
    return index == 0xFFFFFFFF ? nullptr : sources_[index];
}

uint32_t ComponentTrace::findTraceSourceIndex(const char* name)
{
    if (!name)
        return 0xFFFFFFFF;
    sortTraceSources();
    auto it = std::lower_bound(sources_.begin(), sources_.end(), name,
                               [](const EventSourceBase* source, const char* text) {
                                   return std::strcmp(source->GetName(), text) < 0;
                               });
    if (it == sources_.end() || std::strcmp((*it)->GetName(), name) != 0)
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(it - sources_.begin());
}

void ComponentTrace::forgetTraceSource(EventSourceBase* source)
{
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
    owned_.erase(std::remove(owned_.begin(), owned_.end(), source), owned_.end());
}

} // namespace kl
