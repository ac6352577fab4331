#include "debug/VEXIParameterStore.h"

#include "debug/VEXIBase.h"
#include "runtime/core/Params.h"

#include <cstring>

namespace kl {

VEXIParameterStore::VEXIParameterStore(VEXIBase* base, const std::vector<eslapi::VEXIParameterInfo_t>& infos,
                                       const Params& params)
{
    std::vector<VEXIParameterAccessor> accessors;
    accessors.reserve(infos.size());
    for (const eslapi::VEXIParameterInfo_t& info : infos) {
        const std::string name(info.name, strnlen(info.name, sizeof info.name));
        if (info.dataType == eslapi::VEXI_PARAM_STRING) {
            std::string text;
            if (!params[name].getText(text))
                text.assign(info.defaultString, strnlen(info.defaultString, sizeof info.defaultString));
            strings_[info.id] = text;
        } else if (info.dataType == eslapi::VEXI_PARAM_BOOL || info.dataType == eslapi::VEXI_PARAM_INT) {
            int64_t value = info.defaultValue;
            params[name].get(value);
            integers_[info.id] = value;
        }
        accessors.push_back(VEXIParameterAccessor{info.id, makeMemberDelegate<&VEXIParameterStore::readInteger>(this),
                                                  makeMemberDelegate<&VEXIParameterStore::readString>(this),
                                                  makeMemberDelegate<&VEXIParameterStore::writeInteger>(this),
                                                  makeMemberDelegate<&VEXIParameterStore::writeString>(this)});
    }
    if (base != nullptr)
        base->addParameterAccessors(accessors.data(), static_cast<uint32_t>(accessors.size()), infos.data(),
                                    static_cast<uint32_t>(infos.size()));
}

uint32_t VEXIParameterStore::readInteger(uint32_t id, int64_t& value)
{
    const auto found = integers_.find(id);
    if (found == integers_.end())
        return eslapi::VEXI_STATUS_GeneralError;
    value = found->second;
    return eslapi::VEXI_STATUS_OK;
}

uint32_t VEXIParameterStore::readString(uint32_t id, std::string& value)
{
    const auto found = strings_.find(id);
    if (found == strings_.end())
        return eslapi::VEXI_STATUS_GeneralError;
    value = found->second;
    return eslapi::VEXI_STATUS_OK;
}

uint32_t VEXIParameterStore::writeInteger(uint32_t, const int64_t*)
{
    return eslapi::VEXI_STATUS_IllegalArgument;
}

uint32_t VEXIParameterStore::writeString(uint32_t, const std::string&)
{
    return eslapi::VEXI_STATUS_IllegalArgument;
}

} // namespace kl
