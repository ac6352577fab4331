#include "Framework/Runtime/SCXSimulationEngine.h"

#include "Framework/Runtime/SCXConfigurationFile.h"
#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/SCXParameterText.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXI.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/platform/HostInputFile.h"
#include "runtime/services/TypedParameterValue.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#define SCX_ENGINE_TRACE(...) getReportHandler()->message(500, kEngineType, __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kEngineType = "SimulationEngine";
using namespace parametertext;


eslapi::VEXI* vexiOf(eslapi::CAInterface* iface)
{
    return iface != nullptr ? static_cast<eslapi::VEXI*>(iface->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr))
                            : nullptr;
}

} // namespace

ExportedVirtualSubsystem* SimulationEngine::findSubsystemForName(std::string& name)
{
    if (singleSubsystem_ && subsystemOrder_.size() == 1) {
        const std::string& own = subsystemOrder_.front()->getName();
        if (name.compare(0, own.size(), own) != 0)
            return subsystemOrder_.front();
    }
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        const std::string& own = subsystem->getName();
        if (name.compare(0, own.size(), own) != 0)
            continue;
        if (name.size() == own.size()) {
            name.clear();
            return subsystem;
        }
        if (name[own.size()] == '.') {
            name.erase(0, own.size() + 1);
            return subsystem;
        }
    }
    return nullptr;
}

eslapi::VEXI* SimulationEngine::findParameterTarget(std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return nullptr;
    auto found = externalTargets_.find(name.substr(0, dot));
    if (found == externalTargets_.end())
        return nullptr;
    name.erase(0, dot + 1);
    return vexiOf(found->second);
}

void SimulationEngine::collectTargetParameters()
{
    for (const auto& [instance, iface] : externalTargets_) {
        eslapi::VEXI* vexi = vexiOf(iface);
        if (vexi == nullptr) {
            getReportHandler()->warning(kTargetNotFound, __FILE__, __LINE__, kNamedTarget, instance.c_str());
            continue;
        }
        eslapi::VEXITargetInfo_t info;
        if (vexi->VEXIGetTargetInfo(&info) != eslapi::VEXI_STATUS_OK) {
            getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoTargetInfo, instance.c_str());
            continue;
        }
        const std::string prefix = info.instanceName[0] != '\0' ? std::string(info.instanceName) + "." : "";
        for (uint32_t i = 0; i < info.numberOfParameters; ++i) {
            eslapi::VEXIParameterInfo_t parameter;
            uint32_t count = 0;
            if (vexi->VEXIGetParameters(i, 1, &count, &parameter) != eslapi::VEXI_STATUS_OK || count != 1) {
                getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterInfo, instance.c_str());
                continue;
            }
            const std::string full = prefix + parameter.name;
            targetInfos_.emplace(full, parameter);
            std::string text;
            if (!targetValues_.getText(full, text) && defaultText(parameter, text))
                targetValues_.setText(full, text);
        }
    }
}

eslapi::VEXI* SimulationEngine::findExternalParameter(const std::string& name, eslapi::VEXIParameterInfo_t& info)
{
    std::string own = name;
    eslapi::VEXI* vexi = findParameterTarget(own);
    if (vexi == nullptr) {
        getReportHandler()->warning(kTargetNotFound, __FILE__, __LINE__, kNamedTarget, name.c_str());
        return nullptr;
    }
    if (vexi->VEXIGetParameterInfo(own.c_str(), &info) != eslapi::VEXI_STATUS_OK) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterInfo, name.c_str());
        return nullptr;
    }
    return vexi;
}

bool SimulationEngine::getExternalParameter(const std::string& name, std::string& value)
{
    SCX_ENGINE_TRACE("getExternalParameter('%s')", name.c_str());
    eslapi::VEXIParameterInfo_t info;
    eslapi::VEXI* vexi = findExternalParameter(name, info);
    if (vexi == nullptr)
        return false;
    kl::TypedParameterValue record;
    record.parameterID = info.id;
    uint32_t count = 0;
    if (vexi->VEXIGetParameterValues(1, &count, &record) != eslapi::VEXI_STATUS_OK || count != 1) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterValue, name.c_str());
        return false;
    }
    // The stored text stays when the target answers a type that has no text form.
    std::string text;
    if (record.toText(text) != eslapi::VEXI_STATUS_OK) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterValue, name.c_str());
        return false;
    }
    value = text;
    SCX_ENGINE_TRACE("getExternalParameter('%s'): '%s'", name.c_str(), value.c_str());
    targetValues_.setText(name, value);
    return true;
}

bool SimulationEngine::setExternalParameter(const std::string& name, const std::string& value)
{
    SCX_ENGINE_TRACE("setExternalParameter('%s', '%s')", name.c_str(), value.c_str());
    eslapi::VEXIParameterInfo_t info;
    eslapi::VEXI* vexi = findExternalParameter(name, info);
    if (vexi == nullptr)
        return false;
    if (resetDone_ && info.isRunTime == 0) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kInitTimeParameter, name.c_str());
        return false;
    }
    auto error = std::make_unique<eslapi::VEXIFactoryErrorMessage_t>();
    if (!kl::checkParameterValueText(info, value, *error)) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kBadValue, name.c_str(), error->message,
                                    value.c_str());
        return false;
    }
    kl::TypedParameterValue record;
    record.dataType = info.dataType;
    record.setFromText(value);
    record.parameterID = info.id;
    if (vexi->VEXISetParameters(1, &record, error.get()) != eslapi::VEXI_STATUS_OK) {
        error->message[sizeof error->message - 1] = '\0';
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kBadValue, name.c_str(), error->message,
                                    value.c_str());
        return false;
    }
    targetValues_.setText(name, value);
    return true;
}

bool SimulationEngine::setParameter(const std::string& name, const std::string& value)
{
    SCX_ENGINE_TRACE("setParameter('%s', '%s')", name.c_str(), value.c_str());
    loadPlugins();
    std::string stored;
    if (pluginValues_.getText(name, stored)) {
        pluginValues_.setText(name, value);
        return true;
    }
    collectTargetParameters();
    if (targetValues_.getText(name, stored))
        return setExternalParameter(name, value);
    if (name.compare(0, 2, "*.") == 0) {
        const std::string rest = name.substr(2);
        for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
            if (!subsystem->setParameter(rest, value))
                return false;
        return true;
    }
    std::string local = name;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(local))
        return subsystem->setParameter(local, value);
    getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kParameterNotFound, name.c_str());
    return false;
}

bool SimulationEngine::getParameter(const std::string& name, std::string& value)
{
    SCX_ENGINE_TRACE("getParameter('%s')", name.c_str());
    loadPlugins();
    if (pluginValues_.getText(name, value))
        return true;
    collectTargetParameters();
    std::string stored;
    if (targetValues_.getText(name, stored))
        return getExternalParameter(name, value);
    std::string local = name;
    ExportedVirtualSubsystem* subsystem = findSubsystemForName(local);
    return subsystem != nullptr && subsystem->getParameter(local, value);
}

std::vector<eslapi::VEXIParameterInfo_t> SimulationEngine::getParameterInfos()
{
    loadPlugins();
    collectTargetParameters();
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        for (eslapi::VEXIParameterInfo_t info : subsystem->getParameterInfos()) {
            if (!singleSubsystem_)
                eslapi::copyTextField(info.name, (subsystem->getName() + "." + info.name).c_str());
            infos.push_back(info);
        }
    }
    for (const auto& entry : pluginInfos_)
        infos.push_back(entry.second);
    // A target's description carries the parameter's own name; the list names it in full.
    for (const auto& [name, info] : targetInfos_) {
        infos.push_back(info);
        eslapi::copyTextField(infos.back().name, name.c_str());
    }
    return infos;
}

std::map<std::string, std::string> SimulationEngine::getExternalParameterValues()
{
    collectTargetParameters();
    std::map<std::string, std::string> values;
    // The table is read before the loop: a successful read writes into it.
    const std::map<std::string, std::string> stored(targetValues_.begin(), targetValues_.end());
    for (const auto& [name, text] : stored) {
        std::string current = text;
        getExternalParameter(name, current);
        values.emplace(name, current);
    }
    return values;
}

std::map<std::string, std::string> SimulationEngine::getParameterValues()
{
    loadPlugins();
    std::map<std::string, std::string> values(pluginValues_.begin(), pluginValues_.end());
    for (const auto& entry : getExternalParameterValues())
        values.insert(entry);
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_) {
        const std::string prefix = singleSubsystem_ ? "" : subsystem->getName() + ".";
        for (const auto& [name, text] : subsystem->getParameterValues())
            values.emplace(prefix + name, text);
    }
    return values;
}

void SimulationEngine::getParameterResourceInfos(std::vector<selk::r0master::ResourceInfo>& resources)
{
    const std::vector<eslapi::VEXIParameterInfo_t> infos = getParameterInfos();
    resources.resize(infos.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        const eslapi::VEXIParameterInfo_t& info = infos[i];
        selk::r0master::ResourceInfo& resource = resources[i];
        resource.rscId = 0;
        resource.isParameter = true;
        resource.name = info.name;
        resource.description = info.description;
        resource.format.clear();
        switch (static_cast<uint32_t>(info.dataType)) {
        case eslapi::VEXI_PARAM_STRING:
            resource.type = "string";
            resource.bitWidth = 0;
            resource.parameterInfo.defaultString = info.defaultString;
            break;
        case eslapi::VEXI_PARAM_BOOL:
            resource.enums.push_back({selk::r0master::SelkValue(uint64_t(0)), "false", ""});
            resource.enums.push_back({selk::r0master::SelkValue(uint64_t(1)), "true", ""});
            [[fallthrough]];
        case eslapi::VEXI_PARAM_INT:
            resource.type = "numeric";
            resource.bitWidth = info.dataType == eslapi::VEXI_PARAM_BOOL ? 1 : 64;
            resource.parameterInfo.defaultData = {static_cast<uint64_t>(info.defaultValue)};
            resource.parameterInfo.min = {static_cast<uint64_t>(info.minValue)};
            resource.parameterInfo.max = {static_cast<uint64_t>(info.maxValue)};
            break;
        case eslapi::VEXI_PARAM_INVALID:
        case 0xFFFFFFFFu:
            getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kInvalidType, info.name);
            break;
        default: break;
        }
    }
}

void SimulationEngine::loadConfigurationFile(const std::string& file)
{
    SCX_ENGINE_TRACE("loadConfigurationFile('%s')", file.c_str());
    if (file.empty())
        return;
    const char* fileName = file.c_str();
    bool faulty = false;
    // Only a regular file is a file of lines: a directory, FIFO or device is not opened for it.
    kl::platform::LineFile in;
    if (!in.open(file)) {
        getReportHandler()->error(kConfigurationError, __FILE__, __LINE__, "%s: Opening file", fileName);
        faulty = true;
    } else {
        const auto next = [&in](std::string& line) {
            switch (in.readLine(line, kLongestConfigurationLine)) {
            case kl::platform::LineFile::Read::Line: return ConfigurationRead::Line;
            case kl::platform::LineFile::Read::End: return ConfigurationRead::End;
            case kl::platform::LineFile::Read::TooLong: return ConfigurationRead::TooLong;
            case kl::platform::LineFile::Read::Failed: break;
            }
            return ConfigurationRead::Failed;
        };
        faulty = readConfigurationLines(
            next, [this](const std::string& name, const std::string& value) { return setParameter(name, value); },
            [fileName](const ConfigurationFault& fault) {
                scx_report_handler_if* reports = getReportHandler();
                switch (fault.kind) {
                case ConfigurationFault::MissingEquals:
                    reports->error(kConfigurationError, __FILE__, __LINE__, "%s:%u: Missing '='", fileName, fault.line);
                    break;
                case ConfigurationFault::MissingName:
                    reports->error(kConfigurationError, __FILE__, __LINE__, "%s:%u: Missing lvalue", fileName,
                                   fault.line);
                    break;
                case ConfigurationFault::NotSet:
                    reports->error(kConfigurationError, __FILE__, __LINE__, "%s:%u: Could not set parameter '%s'",
                                   fileName, fault.line, fault.name.c_str());
                    break;
                case ConfigurationFault::ReadError:
                    reports->error(kConfigurationError, __FILE__, __LINE__, "%s:%u: I/O error while reading", fileName,
                                   fault.line);
                    break;
                case ConfigurationFault::TooLong:
                    reports->error(kConfigurationError, __FILE__, __LINE__, "%s:%u: Line longer than %zu characters",
                                   fileName, fault.line, kLongestConfigurationLine);
                    break;
                }
            });
    }
    if (faulty) {
        getReportHandler()->fatal(kConfigurationError, __FILE__, __LINE__, "%s: Error(s) occured when reading",
                                  fileName);
        std::exit(1);
    }
}

} // namespace scx
