#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"

#include "Framework/Runtime/SCXLoadMessages.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/SCXVEXIUtils.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXI.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/platform/HostInputFile.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/GlobStyleMatch.h"
#include "runtime/services/TypedParameterValue.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#define SCX_SUBSYSTEM_TRACE(...) getReportHandler()->message(500, kSubsystemType, __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

using namespace loadmessages;

const char* const kSubsystemType = "ExportedVirtualSubsystem";
const char* const kLoadAppCommand = "LoadApp:";
const uint32_t kBypassResponseSize = 1024;
const size_t kChunkSize = 512;

// A whole integer text as the loads read it: at least one digit and nothing left over.
bool readWholeInteger(const std::string& text, uint64_t& value)
{
    const char* end = nullptr;
    value = static_cast<uint64_t>(kl::parseInteger(text.c_str(), &end));
    return end != text.c_str() && *end == '\0';
}

std::string errorTextOf(eslapi::VEXI* vexi)
{
    std::string text;
    if (kl::fetchStringGrowing(vexi, text) != eslapi::VEXI_STATUS_OK)
        return "Unknown Error";
    // The length a target reports may count the terminator.
    return text.substr(0, text.find('\0'));
}

} // namespace

std::vector<std::string> ExportedVirtualSubsystem::expandInstancePattern(const std::string& instance)
{
    std::vector<std::string> paths;
    const std::string prefix = getNamePrefix();
    if (instance.find('*') == std::string::npos) {
        if (m_vexiMap.count(prefix + instance) != 0)
            paths.push_back(instance);
        return paths;
    }
    const uint32_t count = getTargetInfoCount();
    for (uint32_t index = 0; index < count; ++index) {
        const kl::ComponentInfoRecord* info = getTargetInfo(index);
        if (info == nullptr || info->targetInfo == nullptr || !info->targetInfo->executesSoftware)
            continue;
        if (GlobStyleMatch(instance, info->instancePath) && m_vexiMap.count(prefix + info->instancePath) != 0)
            paths.push_back(info->instancePath);
    }
    return paths;
}

void ExportedVirtualSubsystem::loadApplication(const std::string& instance, const std::string& file)
{
    if (!m_resetDone) {
        m_pendingApplications.emplace_back(instance, file);
        return;
    }
    scx_report_handler_if* reports = getReportHandler();
    const std::string subsystemName = getName();
    const char* name = subsystemName.c_str();
    SCX_SUBSYSTEM_TRACE("loadApplication('%s.%s', '%s')", name, instance.c_str(), file.c_str());

    std::vector<std::string> paths;
    try {
        paths = expandInstancePattern(instance);
    } catch (const std::exception& error) {
        // A malformed pattern loads nothing.
        reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s' (instance '%s.%s'):\n%s", file.c_str(), name,
                         instance.c_str(), error.what());
        return;
    }
    if (paths.empty()) {
        if (instance != "*")
            reports->warning(kTargetNotFound, __FILE__, __LINE__, "'%s.%s' (application: '%s')", name, instance.c_str(),
                             file.c_str());
        return;
    }

    eslapi::VEXIRegValue_t pc;
    for (size_t i = 0; i < paths.size() && !m_simulationEngine->stopRequested(); ++i) {
        const char* path = paths[i].c_str();
        auto found = m_vexiMap.find(getNamePrefix() + paths[i]);
        auto* vexi =
            found != m_vexiMap.end() && found->second != nullptr
                ? static_cast<eslapi::VEXI*>(found->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr))
                : nullptr;
        if (vexi == nullptr) {
            reports->warning(kTargetNotFound, __FILE__, __LINE__, "'%s.%s' (application: '%s')", name, instance.c_str(),
                             file.c_str());
            return;
        }
        if (i == 0) {
            const std::string command = kLoadAppCommand + file;
            char response[kBypassResponseSize] = {};
            if (vexi->VEXIXfaceBypass(static_cast<uint32_t>(command.size() + 1), command.c_str(), kBypassResponseSize,
                                      response) != eslapi::VEXI_STATUS_OK) {
                reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s' (instance '%s.%s'):\n%s",
                                 file.c_str(), name, path, errorTextOf(vexi).c_str());
                return;
            }
            SCX_SUBSYSTEM_TRACE("loadApplication(): '%s' on '%s.%s' done", command.c_str(), name, path);
            if (paths.size() == 1)
                return;
            eslapi::VEXITargetFeatures_t features;
            features.nPCRegNum = 0xFFFFFFFFu;
            features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
            if (vexi->VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK) {
                reports->warning(kLoadApplicationFailed, __FILE__, __LINE__,
                                 "'%s' (instance '%s.%s'): cannot retrieve PC register", file.c_str(), name, path);
                return;
            }
            pc.regNumber = features.nPCRegNum;
            uint32_t read = 0;
            if (vexi->VEXIRegRead(1, &pc, &read, 0) != eslapi::VEXI_STATUS_OK || read != 1) {
                reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s' (instance '%s.%s'): cannot read PC",
                                 file.c_str(), name, path);
                return;
            }
            m_simulationEngine->notify_idle();
            continue;
        }
        eslapi::VEXIRegValue_t value = pc;
        uint32_t written = 0;
        if (vexi->VEXIRegWrite(1, &value, &written, 0) != eslapi::VEXI_STATUS_OK || written != 1) {
            reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s' (instance '%s.%s'): cannot write PC",
                             file.c_str(), name, path);
            return;
        }
        uint64_t address = 0;
        for (int b = 7; b >= 0; --b)
            address = address << 8 | pc.bytes[b];
        SCX_SUBSYSTEM_TRACE("loadApplication(): PC set to 0x%08llX on '%s.%s'",
                            static_cast<unsigned long long>(address), name, path);
        m_simulationEngine->notify_idle();
    }
}

void ExportedVirtualSubsystem::loadData(const std::string& instance, const std::string& file,
                                        const std::string& address)
{
    if (!m_resetDone) {
        m_pendingData.push_back({instance, file, address});
        return;
    }
    scx_report_handler_if* reports = getReportHandler();
    const std::string subsystemName = getName();
    const char* name = subsystemName.c_str();
    SCX_SUBSYSTEM_TRACE("loadData('%s.%s', '%s', '%s')", name, instance.c_str(), file.c_str(), address.c_str());

    std::vector<std::string> paths;
    try {
        paths = expandInstancePattern(instance);
    } catch (const std::exception& error) {
        reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s' (instance '%s.%s'):\n%s", file.c_str(), name,
                         instance.c_str(), error.what());
        return;
    }
    if (paths.empty()) {
        if (instance != "*")
            reports->warning(kTargetNotFound, __FILE__, __LINE__, "'%s.%s' (data: '%s')", name, instance.c_str(),
                             file.c_str());
        return;
    }
    const char* path = paths.front().c_str();
    auto found = m_vexiMap.find(getNamePrefix() + paths.front());
    auto* vexi = found != m_vexiMap.end() && found->second != nullptr
                     ? static_cast<eslapi::VEXI*>(found->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr))
                     : nullptr;
    if (vexi == nullptr) {
        reports->warning(kTargetNotFound, __FILE__, __LINE__, "'%s.%s' (data: '%s')", name, instance.c_str(),
                         file.c_str());
        return;
    }

    eslapi::VEXITargetFeatures_t features;
    features.nPCRegNum = 0xFFFFFFFFu;
    features.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
    if (vexi->VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK) {
        reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': instance not found: '%s.%s'", file.c_str(), name,
                         path);
        return;
    }
    if (features.nrMemSpaces == 0) {
        reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': instance '%s.%s' has no memory", file.c_str(),
                         name, path);
        return;
    }

    uint32_t space = 0;
    // The last address of the memory space the data goes to; without descriptions, the last one there is.
    uint64_t lastAddress = ~uint64_t(0);
    std::string addressText = address;
    const size_t colon = address.find(':');
    // A count no target has is not allocated: it fails like the call.
    const bool plausible = features.nrMemSpaces <= VEXIUtils::kMaxMemorySpaces;
    std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(plausible ? features.nrMemSpaces : 0);
    uint32_t returned = 0;
    const bool described =
        plausible && vexi->VEXIMemGetSpaces(0, features.nrMemSpaces, &returned, spaces.data()) == eslapi::VEXI_STATUS_OK;
    if (colon != std::string::npos) {
        const std::string spaceText = address.substr(0, colon);
        addressText = address.substr(colon + 1);
        if (!described) {
            reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': instance '%s.%s' has no memory spaces",
                             file.c_str(), name, path);
            return;
        }
        if (returned != features.nrMemSpaces) {
            reports->warning(kLoadDataFailed, __FILE__, __LINE__,
                             "'%s': instance '%s.%s' reported %u memory spaces while %u was expected", file.c_str(),
                             name, path, returned, features.nrMemSpaces);
            return;
        }
        uint64_t spaceNumber = 0;
        const bool numbered = readWholeInteger(spaceText, spaceNumber);
        const eslapi::VEXIMemSpaceInfo_t* match = nullptr;
        for (const eslapi::VEXIMemSpaceInfo_t& candidate : spaces) {
            if (std::string(candidate.name, strnlen(candidate.name, sizeof candidate.name)) == spaceText ||
                (numbered && candidate.memSpaceId == spaceNumber)) {
                match = &candidate;
                break;
            }
        }
        if (match == nullptr) {
            reports->warning(kLoadDataFailed, __FILE__, __LINE__,
                             "'%s': instance '%s.%s': memory space not found: '%s'", file.c_str(), name, path,
                             spaceText.c_str());
            return;
        }
        space = match->memSpaceId;
    }
    if (described)
        for (uint32_t i = 0; i < returned && i < spaces.size(); ++i)
            if (spaces[i].memSpaceId == space) {
                lastAddress = spaces[i].maxAddress;
                break;
            }
    uint64_t start = 0;
    if (!readWholeInteger(addressText, start)) {
        reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': instance '%s.%s': invalid address: '%s'",
                         file.c_str(), name, path, addressText.c_str());
        return;
    }

    // Only a regular file: a pipe or a device could block the simulation or never end.
    kl::platform::HostInputFile in;
    if (!in.open(file, true)) {
        reports->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': cannot open file", file.c_str());
        return;
    }
    uint8_t chunk[kChunkSize];
    for (uint64_t at = start, position = 0;;) {
        // The copy ends with the memory space: a byte the file holds beyond it fails as a write there would.
        const bool beyond = at > lastAddress;
        const size_t ask = beyond ? 1 : lastAddress - at < kChunkSize - 1 ? size_t(lastAddress - at + 1) : kChunkSize;
        size_t read = 0;
        if (!in.readAt(position, chunk, ask, read) || read == 0 || m_simulationEngine->stopRequested())
            break;
        eslapi::VEXIAddrComplete_t where;
        where.overlay = 0;
        where.location.spaceId = space;
        where.location.addr = at;
        uint32_t written = 0;
        if (beyond ||
            vexi->VEXIMemWrite(where, static_cast<uint32_t>(read), 1, chunk, &written, 0) != eslapi::VEXI_STATUS_OK ||
            written < read) {
            reports->warning(kLoadDataFailed, __FILE__, __LINE__,
                             "'%s': instance '%s.%s': error writing to memory at address 0x%08llX", file.c_str(), name,
                             path, static_cast<unsigned long long>(at));
            break;
        }
        m_simulationEngine->notify_idle();
        position += read;
        at += read;
        if (read < ask || at == 0)
            break;
    }
    in.close();
    SCX_SUBSYSTEM_TRACE("loadData(): VEXIMemWrite on '%s.%s' done", name, instance.c_str());
}

void ExportedVirtualSubsystem::loadPendingApplicationsAndData()
{
    if (!m_resetDone || m_terminated)
        return;
    SCX_SUBSYSTEM_TRACE("loadPendingApplicationsAndData('%s')", getName().c_str());
    // Both queues end empty, also when a stop leaves requests undone.
    const auto applications = std::move(m_pendingApplications);
    m_pendingApplications.clear();
    for (const auto& [instance, file] : applications) {
        if (m_simulationEngine->stopRequested())
            break;
        loadApplication(instance, file);
    }
    const auto data = std::move(m_pendingData);
    m_pendingData.clear();
    for (const PendingData& request : data) {
        if (m_simulationEngine->stopRequested())
            break;
        loadData(request.instance, request.file, request.address);
    }
}

} // namespace scx
