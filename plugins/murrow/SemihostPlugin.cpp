#include "plugins/murrow/SemihostPlugin.h"

#include "plugins/murrow/InterceptorManager.h"
#include "plugins/murrow/MurrowDiagnostics.h"
#include "runtime/core/ComponentRegistry.h"
#include "trace/EventFieldType.h"
#include "trace/SystemTraceInterface.h"
#include "trace/TraceSource.h"

#include <cstring>
#include <memory>
#include <sstream>

using murrow::out;
using murrow::reportError;

namespace {

constexpr uint32_t kAllGroups = 0xFFFFFFFFu;
constexpr uint32_t kMaxMemorySpaces = 64;

struct CallName {
    uint32_t number;
    const char* name;
};
const CallName kCallNames[] = {
    {1, "open"},          {2, "close"},          {3, "writec"},    {4, "writeo"},     {5, "write"},    {6, "read"},
    {7, "readc"},         {8, "iserror"},        {9, "istty"},     {10, "seek"},      {12, "flen"},    {13, "tmpnam"},
    {14, "remove"},       {15, "rename"},        {16, "clock"},    {17, "time"},      {18, "system"},  {19, "errno"},
    {21, "get_cmdline"},  {22, "heapinfo"},      {23, "entersvc"}, {24, "exception"}, {48, "elapsed"}, {49, "tickfreq"},
    {256, "setheapinfo"}, {257, "setstdindata"},
};

// Every record hooked in the process: a core's trace callback holds it for as long as the core
// lives, so it is never freed; listed here, it stays reachable and its owner can mark it released.
std::vector<SemihostCore*>& hookedCores()
{
    static auto* cores = new std::vector<SemihostCore*>();
    return *cores;
}

bool named(eslapi::if_name_t name, const char* wanted)
{
    return name != nullptr && std::strcmp(name, wanted) == 0;
}

// The position of the named space in the list the core returned.
bool findMemorySpace(const std::vector<eslapi::VEXIMemSpaceInfo_t>& spaces, const char* name, uint32_t& number)
{
    for (uint32_t j = 0; j < spaces.size(); ++j) {
        if (std::strncmp(spaces[j].name, name, sizeof(spaces[j].name)) == 0) {
            number = j;
            return true;
        }
    }
    out() << "Failed to find memory space '" << name << "'\n";
    return false;
}

} // namespace

bool registerTraceCallback(QTV::v1::ComponentTraceInterface* trace, const char* sourceName, const ValueBind_t* bindings,
                           void* userData, QTV::v1::EventCallback callback, std::ostream& error)
{
    QTV::v1::TraceSource* source = trace->GetTraceSource(sourceName);
    if (source == nullptr) {
        error << "Could not find " << sourceName << " source";
        return false;
    }
    uint32_t mask = 0;
    for (const ValueBind_t* b = bindings; b->name != nullptr; ++b) {
        const QTV::v1::EventFieldType* field = source->GetFieldByName(b->name);
        if (field != nullptr) {
            mask |= 1u << (field->GetIndex() % 32);
        } else if (!b->optional) {
            error << "No field " << b->name << " found in " << sourceName << " trace source";
            return false;
        }
    }
    QTV::v1::EventClass* eventClass = source->CreateEventClass(mask);
    if (eventClass == nullptr) {
        error << "Unable to register event class for " << sourceName << " trace source.";
        return false;
    }
    for (const ValueBind_t* b = bindings; b->name != nullptr; ++b) {
        const int32_t index = eventClass->GetValueIndex(b->name);
        if (index == -1 && !b->optional) {
            error << "Unable to GetValueIndex for " << sourceName << "." << b->name << ".";
            return false;
        }
        if (index != -1)
            *b->destination = index;
    }
    if (eventClass->RegisterCallback(callback, userData) != 0) {
        error << "RegisterCallback failed for " << sourceName;
        return false;
    }
    return true;
}

SemihostPlugin::SemihostPlugin(const char* name) : name_(name != nullptr ? name : ""), callNames_(kCallNameCount)
{
    for (uint32_t n = 0; n < kCallNameCount; ++n)
        callNames_[n] = "X" + std::to_string(n);
    for (const CallName& entry : kCallNames)
        callNames_[entry.number] = entry.name;
}

SemihostPlugin::~SemihostPlugin() = default;

std::string SemihostPlugin::callName(uint64_t number) const
{
    return number < callNames_.size() ? callNames_[number] : "X" + std::to_string(number);
}

eslapi::CAInterface* SemihostPlugin::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    if (minRev > 0 || !(named(ifName, IFNAME()) || named(ifName, eslapi::CAInterface::IFNAME())))
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = 0;
    return this;
}

const char* SemihostPlugin::GetName() const
{
    return name_.c_str();
}

void SemihostPlugin::unregisterIfOurs(const char* name, eslapi::CAInterface* entry)
{
    if (components_->findComponent(name) == entry)
        components_->unregisterComponent(name);
}

void SemihostPlugin::Release()
{
    // Cores are never called here: they may be gone already. Their records stay, marked.
    for (SemihostCore* core : hookedCores()) {
        if (core->owner == this)
            core->released = true;
    }
    if (components_ != nullptr) {
        unregisterIfOurs("SemihostPlugin", this);
        if (scxfer::InterceptorManager* manager = getInterceptorManager())
            unregisterIfOurs("scxferInterceptor", manager);
    }
    delete this;
}

eslapi::VEXIReturn_t SemihostPlugin::RegisterSimulation(eslapi::CAInterface* simulation)
{
    if (simulation == nullptr) {
        reportError("Received CAInterface NULL pointer.");
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    auto* components =
        static_cast<kl::ComponentRegistry*>(simulation->ObtainInterface(kl::ComponentRegistry::IFNAME(), 0, nullptr));
    if (murrow::semihostLevel > 0)
        out() << "Got component registry pointer " << static_cast<void*>(components) << "\n";
    if (components == nullptr) {
        reportError("No component registry (kl.ComponentRegistry) in the simulation's interfaces.");
        return eslapi::VEXI_STATUS_GeneralError;
    }
    components_ = components;
    components->registerComponent("SemihostPlugin", this);

    if (const uint32_t loaded = loadInterceptor())
        return eslapi::VEXIReturn_t(loaded);
    scxfer::InterceptorManager* manager = getInterceptorManager();
    if (manager == nullptr) {
        reportError("Cannot find valid interceptor registered!");
        return eslapi::VEXI_STATUS_GeneralError;
    }
    components->registerComponent("scxferInterceptor", manager);

    const char* failure = nullptr;
    auto* traceRegistry = static_cast<QTV::v1::SystemTraceInterface*>(kl::obtainComponentInterface(
        simulation, "qtvRegistry", QTV::v1::SystemTraceInterface::IFNAME(), 0, nullptr, &failure));
    if (traceRegistry == nullptr) {
        out() << "ERROR:QTV interface not found! (" << (failure != nullptr ? failure : "") << ")\n";
        return eslapi::VEXI_STATUS_GeneralError;
    }
    if (murrow::semihostLevel > 0) {
        out() << "Global interface pointer " << static_cast<void*>(simulation) << "\n"
              << "QTV interface " << static_cast<void*>(traceRegistry) << "\n";
    }
    for (uint32_t i = 0; int64_t(i) < int64_t(int32_t(traceRegistry->GetNumOfTraceComponents())); ++i) {
        const char* pathText = traceRegistry->GetComponentTracePath(i);
        const std::string path = pathText != nullptr ? pathText : "";
        if (hookCore(traceRegistry->GetComponentTraceAt(i), path) != eslapi::VEXI_STATUS_OK)
            return eslapi::VEXI_STATUS_GeneralError;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SemihostPlugin::hookCore(QTV::v1::ComponentTraceInterface* component, const std::string& path)
{
    auto* trace = component == nullptr ? nullptr
                                       : static_cast<QTV::v1::ComponentTraceInterface*>(component->ObtainInterface(
                                             QTV::v1::ComponentTraceInterface::IFNAME(), 2, nullptr));
    if (trace == nullptr) {
        out() << " unable to ObtainPointer a ComponentTraceInterface for " << path << "\n";
        return eslapi::VEXI_STATUS_OK;
    }
    if (trace->GetTraceSource("PERIODIC") == nullptr)
        return eslapi::VEXI_STATUS_OK;
    auto* vexi = static_cast<eslapi::VEXI*>(component->ObtainInterface("eslapi.SVEXI2", 0, nullptr));
    if (murrow::semihostLevel > 0) {
        out() << "SVEXI interface for " << path;
        if (vexi != nullptr)
            out() << " at " << static_cast<void*>(vexi) << "\n";
        else
            out() << " absent\n";
    }
    if (vexi == nullptr)
        return eslapi::VEXI_STATUS_OK;

    SemihostCore::RegisterSet registerSet;
    if (SemihostCore::findRegisterId(vexi, kAllGroups, "X1", "") != SemihostCore::kNoRegister) {
        registerSet = SemihostCore::kRegisters64;
    } else if (SemihostCore::findRegisterId(vexi, kAllGroups, "SPSR", "") != SemihostCore::kNoRegister) {
        registerSet = SemihostCore::kRegisters32;
    } else {
        if (murrow::semihostLevel > 0)
            out() << path << " has neither an X1 nor an SPSR register; might be an M-class.  Skipping it\n";
        return eslapi::VEXI_STATUS_OK;
    }
    // Owned here until the trace callback holds it; from then on it is never freed.
    auto core = std::make_unique<SemihostCore>(this, vexi, registerSet, path);

    std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(kMaxMemorySpaces);
    uint32_t count = 0;
    const eslapi::VEXIReturn_t status = vexi->VEXIMemGetSpaces(0, kMaxMemorySpaces, &count, spaces.data());
    spaces.resize(status == eslapi::VEXI_STATUS_OK ? std::min(count, kMaxMemorySpaces) : 0);
    if (murrow::semihostLevel > 0) {
        out() << "VEXIMemGetSpaces() returned: " << status << ", " << count << " memory space names found\n";
        for (uint32_t j = 0; j < spaces.size(); ++j) {
            const std::string name(spaces[j].name, strnlen(spaces[j].name, sizeof(spaces[j].name)));
            out() << "  [" << j << "] " << name << ": " << spaces[j].bitsPerMau << " bits/MAU, "
                  << spaces[j].nrMemBlocks << " memory blocks\n";
            for (const char* known : {"Guest", "Secure", "Normal", "NS Hyp"}) {
                if (name == known)
                    out() << "Recognised: [" << j << "]\n";
            }
        }
    }
    if (registerSet == SemihostCore::kRegisters64) {
        core->operationRegister = SemihostCore::findRegisterId(vexi, kAllGroups, "X0", path);
        core->parameterRegister = SemihostCore::findRegisterId(vexi, kAllGroups, "X1", path);
        if (!findMemorySpace(spaces, "Guest", core->spaceGuest) || !findMemorySpace(spaces, "NS Hyp", core->spaceNSHyp))
            return eslapi::VEXI_STATUS_GeneralError;
    } else {
        core->operationRegister = SemihostCore::findRegisterId(vexi, kAllGroups, "R0", path);
        core->parameterRegister = SemihostCore::findRegisterId(vexi, kAllGroups, "R1", path);
        if (!findMemorySpace(spaces, "Secure", core->spaceSecure) ||
            !findMemorySpace(spaces, "Normal", core->spaceNormal))
            return eslapi::VEXI_STATUS_GeneralError;
    }
    core->alignMask = 3;
    core->unitSize = 4;
    core->semihostActionRegister = SemihostCore::findRegisterId(vexi, kAllGroups, "semihostAction", path);
    if (core->semihostActionRegister == SemihostCore::kNoRegister) {
        out() << "Can't find semihostAction register\n";
        return eslapi::VEXI_STATUS_GeneralError;
    }
    const ValueBind_t bindings[] = {{"REG_WIDTH", &core->fieldRegWidth, false},
                                    {"NS", &core->fieldNS, false},
                                    {"EL2", &core->fieldEL2, false},
                                    {nullptr, nullptr, false}};
    std::ostringstream error;
    if (!registerTraceCallback(trace, "SEMIHOSTING_PRECALL", bindings, core.get(), semihostEvent, error)) {
        reportError(error.str());
        reportError("Failed to register SEMIHOSTING_PRECALL trace source");
        return eslapi::VEXI_STATUS_GeneralError;
    }
    hookedCores().push_back(core.release());
    if (murrow::semihostLevel > 1)
        out() << "Successfully registered for SEMIHOST_PRECALL on " << path << "\n";
    return eslapi::VEXI_STATUS_OK;
}
