#include "trace/ComponentTrace.h"

#include "debug/VEXI.h"
#include "trace/EventSourceBase.h"
#include "trace/TraceEnvironment.h"

#include <algorithm>
#include <cstring>

namespace kl {

namespace {

bool nameBelow(const EventSourceBase* a, const EventSourceBase* b)
{
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

// Position of the first source of that name in a sorted list, or 0xFFFFFFFF.
uint32_t findIn(const std::vector<EventSourceBase*>& list, const char* name)
{
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const EventSourceBase* source, const char* text) {
        return std::strcmp(source->GetName(), text) < 0;
    });
    if (it == list.end() || std::strcmp((*it)->GetName(), name) != 0)
        return 0xFFFFFFFF;
    return static_cast<uint32_t>(it - list.begin());
}

} // namespace

ComponentTrace::ComponentTrace() : showHidden_(traceEnvironmentSwitch("KORROW_SHOW_HIDDEN_TRACE_SOURCES"))
{
}

ComponentTrace::ComponentTrace(const char* name, const char* version) : ComponentTrace()
{
    eslapi::copyTextField(features_.targetName, name);
    eslapi::copyTextField(features_.targetVersion, version);
    featuresFetched_ = true;
}

ComponentTrace::~ComponentTrace()
{
    for (EventSourceBase* source : sources_)
        source->owner_ = nullptr;
    for (EventSourceBase* source : hidden_)
        source->owner_ = nullptr;
    const std::vector<EventSourceBase*> owned = std::move(owned_);
    sources_.clear();
    hidden_.clear();
    for (EventSourceBase* source : owned)
        delete source;
}

eslapi::CAInterface* ComponentTrace::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    if (ifName != nullptr && std::strcmp(ifName, QTV::v1::ComponentTraceInterface::IFNAME()) == 0 &&
        minRev <= QTV::v1::ComponentTraceInterface::IFREVISION()) {
        if (actualRev != nullptr)
            *actualRev = QTV::v1::ComponentTraceInterface::IFREVISION();
        return this;
    }
    return debugInterface_ != nullptr ? debugInterface_->ObtainInterface(ifName, minRev, actualRev) : nullptr;
}

uint32_t ComponentTrace::GetNumOfTraceSources()
{
    return static_cast<uint32_t>(sources_.size());
}

QTV::v1::TraceSource* ComponentTrace::GetTraceSourceAt(uint32_t index)
{
    sortTraceSources();
    return index < sources_.size() ? sources_[index] : nullptr;
}

void ComponentTrace::fetchTargetFeatures()
{
    if (featuresFetched_)
        return;
    features_.targetName[0] = '\0';
    features_.targetVersion[0] = '\0';
    auto* vexi = debugInterface_ != nullptr ? static_cast<eslapi::VEXI*>(debugInterface_->ObtainInterface(
                                                  eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr))
                                            : nullptr;
    if (vexi != nullptr && vexi->VEXIXfaceGetFeatures(&features_) == eslapi::VEXI_STATUS_OK)
        featuresFetched_ = true;
}

const char* ComponentTrace::GetComponentName()
{
    fetchTargetFeatures();
    return features_.targetName;
}

const char* ComponentTrace::GetComponentVersion()
{
    fetchTargetFeatures();
    return features_.targetVersion;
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

void ComponentTrace::addHiddenTraceSource(EventSourceBase* source)
{
    if (showHidden_) {
        addTraceSource(source);
        return;
    }
    source->owner_ = this;
    hidden_.push_back(source);
    hiddenSorted_ = false;
}

void ComponentTrace::addOwnedHiddenTraceSource(EventSourceBase* source)
{
    owned_.push_back(source);
    addHiddenTraceSource(source);
}

EventSourceBase* ComponentTrace::getHiddenTraceSourceAt(uint32_t index)
{
    sortTraceSources();
    return index < hidden_.size() ? hidden_[index] : nullptr;
}

void ComponentTrace::sortTraceSources()
{
    if (!sorted_)
        std::sort(sources_.begin(), sources_.end(), nameBelow);
    if (!hiddenSorted_)
        std::sort(hidden_.begin(), hidden_.end(), nameBelow);
    sorted_ = true;
    hiddenSorted_ = true;
}

QTV::v1::TraceSource* ComponentTrace::GetTraceSource(const char* name)
{
    if (!name)
        return nullptr;
    sortTraceSources();
    uint32_t index = findIn(sources_, name);
    if (index != 0xFFFFFFFF)
        return sources_[index];
    index = findIn(hidden_, name);
    return index == 0xFFFFFFFF ? nullptr : hidden_[index];
}

uint32_t ComponentTrace::findTraceSourceIndex(const char* name)
{
    if (!name)
        return 0xFFFFFFFF;
    sortTraceSources();
    return findIn(sources_, name);
}

void ComponentTrace::forgetTraceSource(EventSourceBase* source)
{
    sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
    hidden_.erase(std::remove(hidden_.begin(), hidden_.end(), source), hidden_.end());
    owned_.erase(std::remove(owned_.begin(), owned_.end(), source), owned_.end());
}

} // namespace kl
