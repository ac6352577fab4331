#include "trace/ComponentTrace.h"

#include "debug/VEXI.h"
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

ComponentTrace::ComponentTrace(const char* name, const char* version)
{
    eslapi::copyTextField(features_.targetName, name);
    eslapi::copyTextField(features_.targetVersion, version);
    featuresFetched_ = true;
}

ComponentTrace::~ComponentTrace()
{
    for (EventSourceBase* source : sources_)
        source->owner_ = nullptr;
    const std::vector<EventSourceBase*> owned = std::move(owned_);
    sources_.clear();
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
    auto it =
        std::lower_bound(sources_.begin(), sources_.end(), name, [](const EventSourceBase* source, const char* text) {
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
