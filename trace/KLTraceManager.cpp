/*
 * Gathers the component traces of the given targets into one map keyed by dotted instance path and
 * serves them by path or by position. The constructor does all the collecting, then fixes the
 * positions and registers the object in the first target's interface registry when there is one.
 * From then on interface requests go to that registry; without one the object answers for itself.
 * Nothing is added to the map later, so positions and returned path pointers hold for the object's
 * life.
 */
#include "trace/KLTraceManager.h"

#include "runtime/core/CAInterfaceRegistry.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kRevisionHint = "You need a newer release of the tool to work with this plugin.\n";
const char* const kModelTraceName = "ModelOssinel";

} // namespace

KLTraceManager::KLTraceManager(const std::map<std::string, eslapi::CAInterface*>& targets)
{
    // The map is sorted by name, so this is the target with the smallest instance name; its
    // pointer may be null.
    if (!targets.empty())
        firstTarget_ = targets.begin()->second;
    for (const auto& [name, target] : targets) {
        if (target == nullptr)
            continue;
        // A target that is itself a system of components is flattened into this one: path "core0"
        // under target "chip" becomes "chip.core0", while a null or empty path leaves "chip".
        auto* nested = static_cast<QTV::v1::SystemTraceInterface*>(
            target->ObtainInterface(SystemTraceInterface::IFNAME(), 0, nullptr));
        if (nested != nullptr) {
            const uint32_t count = nested->GetNumOfTraceComponents();
            for (uint32_t i = 0; i < count; ++i) {
                const char* path = nested->GetComponentTracePath(i);
                std::string full = name;
                if (path != nullptr && *path != '\0')
                    full += std::string(".") + path;
                // When a full path is already present, emplace keeps the earlier entry.
                components_.emplace(full, nested->GetComponentTraceAt(i));
            }
            continue;
        }
        auto* trace = static_cast<QTV::v1::ComponentTraceInterface*>(target->ObtainInterface(
            QTV::v1::ComponentTraceInterface::IFNAME(), QTV::v1::ComponentTraceInterface::IFREVISION(), nullptr));
        if (trace != nullptr) {
            components_.emplace(name, trace);
            continue;
        }
        // Reached only for targets that offer neither trace interface; the first one that yields a
        // result is kept.
        if (modelTrace_ == nullptr)
            modelTrace_ = target->ObtainInterface(kModelTraceName, 0, nullptr);
    }
    // Has to follow the last insertion so that positions match path order; the stored iterators
    // stay valid because no entry is erased.
    for (auto it = components_.begin(); it != components_.end(); ++it)
        order_.push_back(it);

    if (firstTarget_ == nullptr)
        return;
    registry_ = static_cast<eslapi::CAInterfaceRegistry*>(
        firstTarget_->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
    if (registry_ == nullptr)
        return;
    registry_->enableRevisionErrors(kRevisionHint);
    registry_->RegisterInterface(SystemTraceInterface::IFNAME(), 0, this);
    registry_->RegisterInterface("eslapi.VEXI2", 0, firstTarget_);
    if (modelTrace_ != nullptr)
        registry_->RegisterInterface(kModelTraceName, 0, modelTrace_);
}

KLTraceManager::~KLTraceManager() = default;

eslapi::CAInterface* KLTraceManager::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    if (registry_ != nullptr)
        return registry_->ObtainInterface(ifName, minRev, actualRev);
    if (ifName == nullptr)
        return nullptr;
    const bool system = std::strcmp(ifName, SystemTraceInterface::IFNAME()) == 0;
    // Without a registry only revision 0 can be served; a higher revision of the system interface
    // is refused with a message on stderr, other names silently.
    if ((system || std::strcmp(ifName, eslapi::CAInterface::IFNAME()) == 0) && minRev == 0) {
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    if (system)
        std::fprintf(stderr,
                     "Error: Newer revision '%u' of interface '%s' requested than available (%u).\nYou need a newer "
                     "release of the tool to work with this trace plugin.\n",
                     minRev, SystemTraceInterface::IFNAME(), 0u);
    return nullptr;
}

uint32_t KLTraceManager::GetNumOfTraceComponents()
{
    return static_cast<uint32_t>(order_.size());
}

const char* KLTraceManager::GetComponentTracePath(uint32_t index)
{
    return index < order_.size() ? order_[index]->first.c_str() : nullptr;
}

QTV::v1::ComponentTraceInterface* KLTraceManager::GetComponentTrace(const char* path)
{
    if (path == nullptr)
        return nullptr;
    auto it = components_.find(path);
    return it != components_.end() ? it->second : nullptr;
}

QTV::v1::ComponentTraceInterface* KLTraceManager::GetComponentTraceAt(uint32_t index)
{
    return index < order_.size() ? order_[index]->second : nullptr;
}
