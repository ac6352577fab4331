/*
 * Keeps the parameters of a subsystem's targets under dotted path names and reads or writes them
 * as text. buildParameterTables() fills the tables from the factory's records: values,
 * descriptions and, for run-time parameters, typed values that carry the model's parameter id.
 * getParameter() and setParameter() then choose the path: an init-time parameter is only looked up
 * or stored in the tables, while a run-time one uses the tables until m_resetDone is set and the
 * model's debug interface afterwards.
 */
#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"

#include "Framework/Runtime/SCXParameterText.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXI.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "runtime/services/TypedParameterValue.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace scx {

namespace {

using namespace parametertext;

const char* const kSubsystemType = "ExportedVirtualSubsystem";

#define SCX_SUBSYSTEM_TRACE(...) getReportHandler()->message(500, kSubsystemType, __FILE__, __LINE__, __VA_ARGS__)

} // namespace

// The full name is the instance path, a dot and the parameter's own name: path "cluster.cpu0" and
// parameter "size" give "cluster.cpu0.size", an empty path gives plain "size". findTargetVexi()
// depends on this form. Without a filter object every parameter counts as visible.
void ExportedVirtualSubsystem::buildParameterTables()
{
    GlobalSystemAttributes* filter = GlobalSystemAttributes::instance();
    const uint32_t records = m_factory != nullptr ? m_factory->getTargetInfoCount() : 0;
    for (uint32_t r = 0; r < records; ++r) {
        const kl::ComponentInfoRecord* record = m_factory->getTargetInfo(r);
        if (record == nullptr || record->parameterInfos == nullptr)
            continue;
        const std::string prefix = record->instancePath.empty() ? "" : record->instancePath + ".";
        for (uint32_t p = 0; p < record->parameterCount; ++p) {
            const eslapi::VEXIParameterInfo_t& info = record->parameterInfos[p];
            const std::string name = prefix + info.name;
            if (filter != nullptr && !filter->isVisible(name))
                continue;
            switch (info.dataType) {
            case eslapi::VEXI_PARAM_STRING: m_params.setText(name, info.defaultString); break;
            case eslapi::VEXI_PARAM_BOOL:
            case eslapi::VEXI_PARAM_INT: m_params[name] = static_cast<int64_t>(info.defaultValue); break;
            // This continue belongs to the parameter loop, not to the switch, so a parameter of
            // another type is entered in none of the tables.
            default: continue;
            }
            if (info.isRunTime != 0)
                m_runTimeParamValues[name] =
                    eslapi::VEXIParameterValue_t(info.id, info.dataType, info.defaultValue, info.defaultString);
            m_paramInfos[name] = info;
        }
    }
}

bool ExportedVirtualSubsystem::hasParameter(const std::string& name) const
{
    std::string text;
    return m_params.getText(name, text);
}

bool ExportedVirtualSubsystem::isRunTimeParameter(const std::string& name) const
{
    return m_runTimeParamValues.count(name) != 0;
}

eslapi::VEXI* ExportedVirtualSubsystem::findTargetVexi(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // Undoes the naming of buildParameterTables(): "cluster.cpu0.size" looks up the name prefix
    // followed by "cluster.cpu0", and a name without a dot looks up the subsystem itself.
    const std::string key = dot == std::string::npos ? getName() : getNamePrefix() + name.substr(0, dot);
    auto found = m_vexiMap.find(key);
    if (found == m_vexiMap.end() || found->second == nullptr)
        return nullptr;
    return static_cast<eslapi::VEXI*>(found->second->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
}

bool ExportedVirtualSubsystem::getRunTimeParam(const std::string& name, std::string& value)
{
    SCX_SUBSYSTEM_TRACE("getRunTimeParam('%s')", name.c_str());
    const std::string full = getNamePrefix() + name;
    if (!m_resetDone) {
        if (m_params.getText(name, value))
            return true;
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterValue, full.c_str());
        return false;
    }
    eslapi::VEXI* vexi = findTargetVexi(name);
    if (vexi == nullptr) {
        getReportHandler()->warning(kTargetNotFound, __FILE__, __LINE__, kNamedTarget, full.c_str());
        return false;
    }
    kl::TypedParameterValue record;
    auto stored = m_runTimeParamValues.find(name);
    // Only the base part of the record is assigned. The id from the description then replaces the
    // stored one, so the model is asked for the right parameter even if no typed value was stored.
    if (stored != m_runTimeParamValues.end())
        static_cast<eslapi::VEXIParameterValue_t&>(record) = stored->second;
    auto info = m_paramInfos.find(name);
    if (info != m_paramInfos.end())
        record.parameterID = info->second.id;
    uint32_t count = 0;
    std::string text;
    // The caller's value is written only after the model has answered for exactly one record and
    // its text conversion worked. getParameterValues() needs this to keep its fallback text on
    // failure.
    if (vexi->VEXIGetParameterValues(1, &count, &record) == eslapi::VEXI_STATUS_OK && count == 1 &&
        record.toText(text) == eslapi::VEXI_STATUS_OK) {
        value = text;
        SCX_SUBSYSTEM_TRACE("getRunTimeParam('%s'): '%s'", name.c_str(), value.c_str());
        return true;
    }
    getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kNoParameterValue, full.c_str());
    return false;
}

bool ExportedVirtualSubsystem::setRunTimeParam(const std::string& name, const std::string& value)
{
    SCX_SUBSYSTEM_TRACE("setRunTimeParam('%s', '%s')", name.c_str(), value.c_str());
    const std::string full = getNamePrefix() + name;
    auto info = m_paramInfos.find(name);
    auto error = std::make_unique<eslapi::VEXIFactoryErrorMessage_t>();
    if (info == m_paramInfos.end()) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kParameterNotFound, full.c_str());
        return false;
    }
    // Checked before anything is stored, so a text that does not fit the description leaves both
    // the tables and the model as they were.
    if (!kl::checkParameterValueText(info->second, value, *error)) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kBadValue, full.c_str(), error->message,
                                    value.c_str());
        return false;
    }
    eslapi::VEXIParameterValue_t& stored = m_runTimeParamValues[name];
    kl::TypedParameterValue record;
    static_cast<eslapi::VEXIParameterValue_t&>(record) = stored;
    // Before the reset both the typed value and the text are updated, because getRunTimeParam()
    // reads the text table during that time.
    if (!m_resetDone) {
        record.setFromText(value);
        stored = record;
        m_params.setText(name, value);
        return true;
    }
    eslapi::VEXI* vexi = findTargetVexi(name);
    if (vexi == nullptr) {
        getReportHandler()->warning(kTargetNotFound, __FILE__, __LINE__, kNamedTarget, full.c_str());
        return false;
    }
    record.setFromText(value);
    record.parameterID = info->second.id;
    stored = record;
    error = std::make_unique<eslapi::VEXIFactoryErrorMessage_t>();
    if (vexi->VEXISetParameters(1, &record, error.get()) != eslapi::VEXI_STATUS_OK) {
        // The model had this buffer to write to, so its end is forced to zero before the text is
        // printed with %s.
        error->message[sizeof error->message - 1] = '\0';
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kBadValue, full.c_str(), error->message,
                                    value.c_str());
        return false;
    }
    return true;
}

bool ExportedVirtualSubsystem::getParameter(const std::string& name, std::string& value)
{
    // An unknown name is refused without a warning here, whereas setParameter() reports it.
    if (!hasParameter(name))
        return false;
    if (isRunTimeParameter(name))
        return getRunTimeParam(name, value);
    return m_params.getText(name, value);
}

bool ExportedVirtualSubsystem::setParameter(const std::string& name, const std::string& value)
{
    if (!hasParameter(name)) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kParameterNotFound, name.c_str());
        return false;
    }
    if (isRunTimeParameter(name))
        return setRunTimeParam(name, value);
    auto error = std::make_unique<eslapi::VEXIFactoryErrorMessage_t>();
    // at() throws for a name without a description; buildParameterTables() enters each name it
    // accepts in both the value and the description table.
    if (!kl::checkParameterValueText(m_paramInfos.at(name), value, *error)) {
        getReportHandler()->warning(kParameterError, __FILE__, __LINE__, kBadValue, name.c_str(), error->message,
                                    value.c_str());
        return false;
    }
    m_params.setText(name, value);
    return true;
}

std::vector<eslapi::VEXIParameterInfo_t> ExportedVirtualSubsystem::getParameterInfos() const
{
    std::vector<eslapi::VEXIParameterInfo_t> infos;
    for (const auto& [name, info] : m_paramInfos) {
        if (std::strcmp(info.description, "null") == 0)
            continue;
        infos.push_back(info);
        // The description holds the bare parameter name. The copy gets the full path name instead,
        // which is the one that getParameter() and setParameter() accept.
        eslapi::copyTextField(infos.back().name, name.c_str());
    }
    // Listed in name order, whatever the hash table's order.
    std::sort(infos.begin(), infos.end(),
              [](const eslapi::VEXIParameterInfo_t& a, const eslapi::VEXIParameterInfo_t& b) {
                  return std::strcmp(a.name, b.name) < 0;
              });
    return infos;
}

std::map<std::string, std::string> ExportedVirtualSubsystem::getParameterValues()
{
    std::map<std::string, std::string> values;
    for (const auto& [name, text] : m_params) {
        // Starts from the table's text, so a run-time parameter whose model cannot be read still
        // appears in the result with that text.
        std::string value = text;
        if (isRunTimeParameter(name))
            getRunTimeParam(name, value);
        values.emplace(name, value);
    }
    return values;
}

} // namespace scx
