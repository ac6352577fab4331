#include "runtime/core/ParameterFilter.h"

#include <cstring>

ParameterFilter::~ParameterFilter() = default;

void ParameterFilter::filterParameterInfos(const eslapi::VEXIParameterInfo_t* infos, uint32_t count,
                                           const std::string& prefix, std::vector<eslapi::VEXIParameterInfo_t>& out)
{
    if (infos == nullptr)
        return;
    const std::string keyPrefix = prefix.empty() ? std::string() : prefix + ".";
    for (uint32_t i = 0; i < count; ++i) {
        const eslapi::VEXIParameterInfo_t& info = infos[i];
        auto entry = table_.find(keyPrefix + std::string(info.name, strnlen(info.name, eslapi::VEXI_TEXT_SIZE)));
        if (entry == table_.end()) {
            out.push_back(info);
            continue;
        }
        if ((entry->second.id & (kDerivedByParent | kFixedByParent)) != 0)
            continue;
        eslapi::VEXIParameterInfo_t restyled = entry->second;
        restyled.id = info.id;
        std::memset(restyled.name, 0, sizeof restyled.name);
        std::memcpy(restyled.name, info.name, strnlen(info.name, eslapi::VEXI_TEXT_SIZE - 1));
        out.push_back(restyled);
    }
}

void ParameterFilter::clampValue(eslapi::VEXIParameterValue_t& value)
{
    if (value.dataType != eslapi::VEXI_PARAM_INT)
        return;
    for (const auto& [key, entry] : table_) {
        if ((entry.id & kChildIdMask) != value.parameterID || entry.maxValue < entry.minValue)
            continue;
        if (value.intValue > entry.maxValue)
            value.intValue = entry.maxValue;
        if (value.intValue < entry.minValue)
            value.intValue = entry.minValue;
    }
}

void ParameterFilter::addEntry(const std::string& key, const eslapi::VEXIParameterInfo_t& info)
{
    table_[key] = info;
}

void ParameterFilter::applyDefault(kl::Params::Entry entry, const std::string& name)
{
    auto found = table_.find(name);
    if (found == table_.end())
        return;
    const eslapi::VEXIParameterInfo_t& info = found->second;
    if (info.dataType == eslapi::VEXI_PARAM_STRING)
        entry = std::string(info.defaultString, strnlen(info.defaultString, eslapi::VEXI_TEXT_SIZE));
    else
        entry = info.defaultValue;
}

void ParameterFilter::clampEntry(kl::Params::Entry entry, const std::string& name)
{
    auto found = table_.find(name);
    if (found == table_.end() || found->second.dataType != eslapi::VEXI_PARAM_INT)
        return;
    const eslapi::VEXIParameterInfo_t& info = found->second;
    int64_t value = static_cast<int64_t>(static_cast<uint64_t>(entry));
    if (info.maxValue >= info.minValue) {
        if (value > info.maxValue)
            value = info.maxValue;
        if (value < info.minValue)
            value = info.minValue;
    }
    entry = static_cast<uint64_t>(value);
}
