#include "selk/adapter/VEXISelkAdapterManager.h"

#include "debug/VEXIRecords.h"
#include "debug/VEXISimulation.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimulationContext.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkInstance.h"
#include "selk/adapter/VEXISelkAdapter.h"
#include "trace/SystemTraceInterface.h"

#include <cstring>
#include <set>

namespace {

using selk::r0master::SelkInstance;

// Instances of the manager take no unique suffix; their callers raise error answers.
constexpr uint32_t kInstanceFlags = SelkInstance::THROW_ON_ERROR;

// A taken name leaves the instance unregistered instead of raising.
std::unique_ptr<SelkInstance> makeInstance(selk::r0master::SelkConnectionInterface* connection,
                                           const std::string& name)
{
    auto instance = std::make_unique<SelkInstance>(connection, std::string(), kInstanceFlags);
    instance->init(name, kInstanceFlags);
    return instance;
}

std::string firstPart(const char* path)
{
    const std::string text = path != nullptr ? path : "";
    return text.substr(0, text.find('.'));
}

// Every target description, read in chunks; an error keeps what the calls reported.
std::vector<eslapi::VEXITargetInfo_t> targetsOf(eslapi::VEXISimulation* simulation)
{
    std::vector<eslapi::VEXITargetInfo_t> targets;
    if (simulation == nullptr)
        return targets;
    uint32_t start = 0;
    for (;;) {
        targets.resize(start + VEXISelkAdapterManager::kChunk);
        uint32_t count = 0;
        const eslapi::VEXIReturn_t status =
            simulation->GetTargetInfos(start, VEXISelkAdapterManager::kChunk, &targets[start], &count);
        start += count < VEXISelkAdapterManager::kChunk ? count : VEXISelkAdapterManager::kChunk;
        if (status != eslapi::VEXI_STATUS_OK || count < VEXISelkAdapterManager::kChunk)
            break;
    }
    targets.resize(start);
    return targets;
}

void copyText(char (&field)[eslapi::VEXI_TEXT_SIZE], const char* text)
{
    std::memset(field, 0, sizeof(field));
    if (text != nullptr)
        std::strncpy(field, text, sizeof(field) - 1);
}

} // namespace

std::string selkTargetInstanceName(const std::string& instanceName, bool prefixing, const std::string& rootPrefix)
{
    std::string name = "component.";
    if (prefixing && instanceName != rootPrefix && instanceName.compare(0, rootPrefix.size() + 1, rootPrefix + ".") != 0)
        name += rootPrefix + ".";
    return name + instanceName;
}

VEXISelkAdapterManager::VEXISelkAdapterManager(kl::SimulationContext& context)
{
    eslapi::CAInterface* registry = context.getInterfaceRegistry();
    auto* scheduler = static_cast<kl::v1_scheduler::SchedulerInterfaceForComponents*>(kl::obtainComponentInterface(
        registry, "scheduler", "kl.SchedulerInterfaceForComponents", 1, nullptr, nullptr));
    auto* simulation = static_cast<eslapi::VEXISimulation*>(kl::obtainComponentInterface(
        registry, "vexiSimulation", eslapi::VEXISimulation::IFNAME(), 0, nullptr, nullptr));
    auto* traceRegistry = static_cast<QTV::v1::SystemTraceInterface*>(kl::obtainComponentInterface(
        registry, "qtvRegistry", QTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr, nullptr));
    selk::r0master::SelkConnectionInterface* connection = kl::obtainSelkInterface(registry);

    const std::unique_ptr<SelkInstance> temporary = makeInstance(connection, kManagerInstanceName);
    SelkInstance& manager = *temporary;
    std::set<std::string> existingNames;
    std::vector<selk::r0master::InstanceInfo> registered;
    if (manager.getReturningCaller().instanceRegistry_getList(registered, "component") == selk::r0master::E_ok)
        for (const selk::r0master::InstanceInfo& info : registered)
            existingNames.insert(info.instName);

    const std::vector<eslapi::VEXITargetInfo_t> targets = targetsOf(simulation);
    const uint32_t traceCount = traceRegistry != nullptr ? traceRegistry->GetNumOfTraceComponents() : 0;
    std::set<std::string> traceRoots;
    for (uint32_t index = 0; index < traceCount; ++index)
        traceRoots.insert(firstPart(traceRegistry->GetComponentTracePath(index)));
    std::set<std::string> targetRoots;
    for (const eslapi::VEXITargetInfo_t& target : targets)
        targetRoots.insert(firstPart(target.instanceName));

    const bool prefixing = traceRoots.size() == 1;
    std::string rootPrefix;
    if (prefixing)
        rootPrefix = targetRoots.size() == 1 ? *targetRoots.begin()
                                              : (targets.empty() ? std::string() : targets.front().instanceName);

    selk::r0master::SelkFunctionCaller& throwing = manager.getThrowingCaller();
    std::set<std::string> attachedNames;
    for (const eslapi::VEXITargetInfo_t& description : targets) {
        const std::string name = selkTargetInstanceName(description.instanceName, prefixing, rootPrefix);
        eslapi::CAInterface* target = simulation->GetTarget(description.id);
        if (existingNames.count(name) == 0) {
            OwnedAdapter owned;
            owned.instance = makeInstance(connection, name);
            owned.adapter = std::make_unique<VEXISelkAdapter>(owned.instance.get(), target, scheduler, &description);
            ownedAdapters_.push_back(std::move(owned));
            existingNames.insert(name);
            continue;
        }
        if (attachedNames.count(name) != 0 || (description.executesSoftware & 0xFF) != 0)
            continue;
        selk::r0master::InstanceInfo info;
        throwing.instanceRegistry_getInstanceInfoByName(name, info);
        SelkInstance* instance = nullptr;
        const int32_t code = throwing.getCppInterface(info.instId, "SelkInstance", &instance);
        if (code == selk::r0master::E_not_compatible || instance == nullptr)
            continue;
        AttachedAdapter attached;
        attached.instanceName = info.instName;
        attached.adapter = std::make_unique<VEXISelkAdapter>(instance, target, scheduler, &description);
        attachedAdapters_.push_back(std::move(attached));
        attachedNames.insert(name);
    }

    for (uint32_t index = 0; index < traceCount; ++index) {
        const char* path = traceRegistry->GetComponentTracePath(index);
        const std::string name = std::string("component.") + (path != nullptr ? path : "");
        if (existingNames.count(name) != 0)
            continue;
        QTV::v1::ComponentTraceInterface* trace = traceRegistry->GetComponentTraceAt(index);
        eslapi::CAInterface* componentTrace =
            trace != nullptr ? trace->ObtainInterface(QTV::v1::ComponentTraceInterface::IFNAME(), 2, nullptr)
                             : nullptr;
        eslapi::VEXITargetInfo_t description;
        if (componentTrace != nullptr) {
            auto* traceInterface = static_cast<QTV::v1::ComponentTraceInterface*>(componentTrace);
            copyText(description.targetName, traceInterface->GetComponentName());
            copyText(description.version, traceInterface->GetComponentVersion());
        }
        OwnedAdapter owned;
        // A second trace path of the same name fails to register; that instance stays unregistered.
        owned.instance = makeInstance(connection, name);
        owned.adapter = std::make_unique<VEXISelkAdapter>(owned.instance.get(), componentTrace, scheduler, &description);
        ownedAdapters_.push_back(std::move(owned));
    }
}

VEXISelkAdapterManager::~VEXISelkAdapterManager()
{
    for (OwnedAdapter& owned : ownedAdapters_) {
        owned.instance.reset();
        owned.adapter.reset();
    }
    for (AttachedAdapter& attached : attachedAdapters_)
        attached.adapter.reset();
    ownedAdapters_.clear();
    attachedAdapters_.clear();
}

std::vector<std::string> VEXISelkAdapterManager::attachedNames() const
{
    std::vector<std::string> names;
    for (const AttachedAdapter& attached : attachedAdapters_)
        names.push_back(attached.instanceName);
    return names;
}
