// The debug side of generated components: the rows of the debug-interface port, application loading,
// the debug object made at configure and released at terminate, the debug-interface map of everything
// below the component and the parameter proxies of its filtered children.
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedParameters.h"

#include "debug/VEXI.h"
#include "debug/VEXIParameterProxy.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"

namespace gen {

namespace {

const char* const kEtfrName = "ETFR";
const char* const kEtfrGroup = "ExtendedTargetFeatureRegisterGroup";
const char* const kEtfrDescription = "Extended Target Features";

kl::VEXIRegisterEntry etfrEntry(uint32_t id, kl::Delegate read)
{
    kl::VEXIRegisterEntry entry{};
    entry.name = kEtfrName;
    entry.groups = kEtfrGroup;
    entry.id = id;
    entry.display = eslapi::VEXI_REGTYPE_STRING;
    entry.description = kEtfrDescription;
    entry.access = eslapi::VEXI_REG_READ_ONLY;
    entry.compoundId = -1;
    entry.readString = read;
    entry.dwarfIndex = -1;
    return entry;
}

// The child's own entry of a map the child filled with the empty prefix, or null.
eslapi::CAInterface* findChildVEXI(const kl::CAInterfaceMap& childMap, const std::string& childName)
{
    const auto found = childMap.find(childName);
    return found == childMap.end() ? nullptr : found->second;
}

} // namespace

eslapi::VEXIReturn_t GeneratedComponentBase::GetProperty(const std::string& name, std::string& value)
{
    const auto found = componentInfo_.find(name);
    if (found == componentInfo_.end()) {
        value.clear();
        return eslapi::VEXI_STATUS_GeneralError;
    }
    value = found->second;
    return eslapi::VEXI_STATUS_OK;
}

void GeneratedComponentBase::LoadApplicationFile(const std::string& file)
{
    loadApplicationFileHandler(file);
    applications_[file].clear();
}

void GeneratedComponentBase::GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& applications)
{
    applications = applications_;
}

void GeneratedComponentBase::bindDebugPortRows()
{
    kl::bindMemberBehaviour<&GeneratedComponentBase::GetProperty>(debugPort_.GetProperty, this);
    kl::bindMemberBehaviour<&GeneratedComponentBase::LoadApplicationFile>(debugPort_.LoadApplicationFile, this);
    kl::bindMemberBehaviour<&GeneratedComponentBase::GetApplicationsAndCommandLineParams>(
        debugPort_.GetApplicationsAndCommandLineParams, this);
}

void GeneratedComponentBase::loadApplicationFileHandler(const std::string& file)
{
    for (uint32_t i = 0; i < childCount(); ++i)
        if (childControl(i).loadApplicationFile.isBound())
            childControl(i).loadApplicationFile(file);
}

void GeneratedComponentBase::populateVEXIMapHandler(kl::CAInterfaceMap& map, const std::string& prefix)
{
    // Without a debug object the map would be built with a null own entry and never again.
    if (vexiMap_.empty() && debugObject_ != nullptr)
        buildDebugInterfaceMap();
    for (const auto& [key, interface] : vexiMap_)
        map.emplace(prefix + key, interface);
}

void GeneratedComponentBase::buildDebugInterfaceMap()
{
    vexiMap_[getName()] = static_cast<eslapi::VEXI*>(debugObject_);
    for (uint32_t i = 0; i < childCount(); ++i) {
        kl::CAInterfaceMap childMap;
        if (childControl(i).populateVEXIMap.isBound())
            childControl(i).populateVEXIMap(childMap, std::string());
        mergeChildVEXIMap(childPrefix_, childMap);
        if (filters_[i] == nullptr)
            continue;
        eslapi::CAInterface* own = findChildVEXI(childMap, table_.children[i].name);
        if (own == nullptr)
            continue;
        eslapi::CAInterface* vexi = own->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr);
        if (vexi != nullptr)
            parameterProxies_[i].reset(new VEXIParameterProxy(static_cast<eslapi::VEXI*>(vexi), filters_[i].get()));
    }
    vexiMapBuilt_ = true;
}

void GeneratedComponentBase::mergeChildVEXIMap(std::string prefix,
                                               const std::map<std::string, eslapi::CAInterface*>& childMap)
{
    for (const auto& [key, interface] : childMap)
        vexiMap_[prefix + key] = interface;
}

uint32_t GeneratedComponentBase::readExtendedTargetFeatures(uint32_t, std::string& text, bool)
{
    text = extendedTargetFeatures_;
    return eslapi::VEXI_STATUS_OK;
}

void GeneratedComponentBase::registerDebug()
{
    // A repeated configure keeps the object it has: a second one would stay connected and unlisted.
    if (debugObject_ != nullptr)
        return;
    kl::ComponentBase* engine = context_ != nullptr ? context_->getSimulationEngine() : nullptr;
    ownedDebugObject_ = IoT_Halvane_48_NMS::makeDebugObject(table_, this, engine);
    debugObject_ = ownedDebugObject_.get();
    // Memory first: the register tables fix the number of memory spaces the features report.
    addDeviceMemorySpaces(*debugObject_);
    buildRegisterMap();
    debugObject_->vexiPort().connect(&debugPort_);
    kl::CAInterfaceMap dropped;
    populateVEXIMapHandler(dropped, std::string());
    debugObject_->enableChildForwarding();
}

// The device's rows, then "ETFR" under the type's number.
void GeneratedComponentBase::buildRegisterMap()
{
    std::vector<kl::VEXIRegisterEntry> registers;
    appendDeviceRegisterRows(registers);
    registers.push_back(
        etfrEntry(table_.etfrId, kl::makeMemberDelegate<&GeneratedComponentBase::readExtendedTargetFeatures>(this)));
    const std::vector<kl::VEXIParameterAccessor> accessors = parameterAccessors(*this);
    // The length counts the closing record, whose empty slots the debug interface never calls.
    initDebugInterface(registers.data(), static_cast<uint32_t>(registers.size()), nullptr, 0, accessors.data(),
                       static_cast<uint32_t>(accessors.size()));
}

void GeneratedComponentBase::appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>&)
{
}

void GeneratedComponentBase::addDeviceMemorySpaces(kl::VEXIBase&)
{
}

void GeneratedComponentBase::releaseDebug()
{
    for (std::unique_ptr<VEXIParameterProxy>& proxy : parameterProxies_)
        proxy.reset();
    ownedDebugObject_.reset();
    debugObject_ = nullptr;
    // Its entries point at debug objects that are gone or going; the next configure builds it again.
    vexiMap_.clear();
    vexiMapBuilt_ = false;
}

VEXIParameterProxy* GeneratedComponentBase::parameterProxy(uint32_t child) const
{
    return child < parameterProxies_.size() ? parameterProxies_[child].get() : nullptr;
}

} // namespace gen
