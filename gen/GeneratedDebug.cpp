#include "gen/GeneratedDebug.h"

#include "debug/VEXI.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"

#include <utility>

namespace IoT_Halvane_48_NMS {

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

} // namespace

eslapi::CAInterface* findChildVEXI(const kl::CAInterfaceMap& childMap, const std::string& childName)
{
    const auto found = childMap.find(childName);
    return found == childMap.end() ? nullptr : found->second;
}

GeneratedDebugComponent::~GeneratedDebugComponent()
{
    // The proxies and the debug object reach into children and ports that the bases tear down later.
    releaseDebug();
}

eslapi::VEXIReturn_t GeneratedDebugComponent::GetProperty(const std::string& name, std::string& value)
{
    const auto found = componentInfo_.find(name);
    if (found == componentInfo_.end()) {
        value.clear();
        return eslapi::VEXI_STATUS_GeneralError;
    }
    value = found->second;
    return eslapi::VEXI_STATUS_OK;
}

void GeneratedDebugComponent::LoadApplicationFile(const std::string& file)
{
    loadApplicationFileHandler(file);
    applications_[file].clear();
}

void GeneratedDebugComponent::GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& applications)
{
    applications = applications_;
}

void GeneratedDebugComponent::bindDebugPortRows()
{
    kl::bindMemberBehaviour<&GeneratedDebugComponent::GetProperty>(debugPort_.GetProperty, this);
    kl::bindMemberBehaviour<&GeneratedDebugComponent::LoadApplicationFile>(debugPort_.LoadApplicationFile, this);
    kl::bindMemberBehaviour<&GeneratedDebugComponent::GetApplicationsAndCommandLineParams>(
        debugPort_.GetApplicationsAndCommandLineParams, this);
}

void GeneratedDebugComponent::loadApplicationFileHandler(const std::string& file)
{
    for (DebugChild& child : debugChildren_)
        if (child.control->loadApplicationFile.isBound())
            child.control->loadApplicationFile(file);
}

void GeneratedDebugComponent::populateVEXIMapHandler(kl::CAInterfaceMap& map, const std::string& prefix)
{
    // Without a debug object the map would be built with a null own entry and never again.
    if (vexiMap_.empty() && debugObject_ != nullptr)
        buildDebugInterfaceMap();
    for (const auto& [key, interface] : vexiMap_)
        map.emplace(prefix + key, interface);
}

void GeneratedDebugComponent::buildDebugInterfaceMap()
{
    vexiMap_[getName()] = static_cast<eslapi::VEXI*>(debugObject_);
    for (DebugChild& child : debugChildren_) {
        kl::CAInterfaceMap childMap;
        if (child.control->populateVEXIMap.isBound())
            child.control->populateVEXIMap(childMap, std::string());
        mergeChildVEXIMap(childPrefix_, childMap);
        if (child.filter == nullptr)
            continue;
        eslapi::CAInterface* own = findChildVEXI(childMap, child.name);
        if (own == nullptr)
            continue;
        eslapi::CAInterface* vexi = own->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr);
        if (vexi != nullptr)
            child.proxy.reset(new VEXIParameterProxy(static_cast<eslapi::VEXI*>(vexi), child.filter));
    }
}

void GeneratedDebugComponent::mergeChildVEXIMap(std::string prefix,
                                                const std::map<std::string, eslapi::CAInterface*>& childMap)
{
    for (const auto& [key, interface] : childMap)
        vexiMap_[prefix + key] = interface;
}

uint32_t GeneratedDebugComponent::readExtendedTargetFeatures(uint32_t, std::string& text, bool)
{
    text = extendedTargetFeatures_;
    return eslapi::VEXI_STATUS_OK;
}

void GeneratedDebugComponent::registerDebug()
{
    if (debugObject_ != nullptr)
        return;
    kl::ComponentBase* engine = context_ != nullptr ? context_->getSimulationEngine() : nullptr;
    ownedDebugObject_ = createDebugObject(engine);
    debugObject_ = ownedDebugObject_.get();
    buildRegisterMap();
    debugObject_->vexiPort().connect(&debugPort_);
    kl::CAInterfaceMap dropped;
    populateVEXIMapHandler(dropped, std::string());
    debugObject_->enableChildForwarding();
}

void GeneratedDebugComponent::buildRegisterMap()
{
    std::vector<kl::VEXIRegisterEntry> registers = deviceRegisters();
    registers.push_back(etfrEntry(ownedDebugObject_->extendedTargetFeaturesRegister(),
                                  kl::makeMemberDelegate<&GeneratedDebugComponent::readExtendedTargetFeatures>(this)));
    const std::vector<kl::VEXIParameterAccessor> accessors = parameterAccessors();
    // The closing record is not an accessor of its own.
    const size_t accessorCount = accessors.empty() ? 0 : accessors.size() - 1;
    initDebugInterface(registers.data(), static_cast<uint32_t>(registers.size()), nullptr, 0, accessors.data(),
                       static_cast<uint32_t>(accessorCount));
}

void GeneratedDebugComponent::releaseDebug()
{
    for (DebugChild& child : debugChildren_)
        child.proxy.reset();
    ownedDebugObject_.reset();
    debugObject_ = nullptr;
    // Its entries point at debug objects that are gone or going.
    vexiMap_.clear();
}

std::vector<kl::VEXIRegisterEntry> GeneratedDebugComponent::deviceRegisters()
{
    return {};
}

void GeneratedDebugComponent::addDebugChild(Builtin__ControlProtocol_1F* control, const std::string& name,
                                            ParameterFilter* filter)
{
    debugChildren_.push_back(DebugChild{control, name, filter, nullptr});
}

VEXIParameterProxy* GeneratedDebugComponent::parameterProxy(size_t child) const
{
    return child < debugChildren_.size() ? debugChildren_[child].proxy.get() : nullptr;
}

} // namespace IoT_Halvane_48_NMS
