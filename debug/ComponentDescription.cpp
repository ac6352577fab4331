/*
 * Copies the parameter table and builds the target information once, then links both into the
 * entry that factories hand out. The entry points into the object's own members, so it is valid
 * only while the description lives. setDefaultText edits the table in place, and the entry shows
 * the new text without being rebuilt.
 */
#include "debug/ComponentDescription.h"

#include "runtime/BuildVersion.h"

#include <algorithm>
#include <cstring>

namespace kl {

const char* releaseVersion()
{
    return TOLVEX_RELEASE_VERSION_TEXT;
}

ComponentDescription::ComponentDescription(const char* targetName, const char* componentType, const char* description,
                                           const char* version,
                                           std::initializer_list<eslapi::VEXIParameterInfo_t> parameters)
    : ComponentDescription(targetName, componentType, description, version, parameters,
                           static_cast<uint32_t>(parameters.size()))
{
}

ComponentDescription::ComponentDescription(const char* targetName, const char* componentType, const char* description,
                                           const char* version,
                                           std::initializer_list<eslapi::VEXIParameterInfo_t> parameters,
                                           uint32_t exposed)
    : table_(parameters)
{
    // Keeps the count within the table: 5 exposed of 3 records becomes 3.
    exposed = std::min(exposed, static_cast<uint32_t>(table_.size()));
    targetInfo_ = eslapi::VEXITargetInfo_t(0, targetName, "", version, description, componentType, exposed, false, 0,
                                           "", 0, "", false);
    entry_.targetInfo = &targetInfo_;
    entry_.parameterCount = exposed;
    // With nothing exposed the pointer is null, even when the table holds records.
    entry_.parameterInfos = exposed != 0 ? table_.data() : nullptr;
}

bool ComponentDescription::setDefaultText(const char* name, const char* text)
{
    // Searches the records behind the exposed count too. Names must match exactly, and only the
    // first match is changed.
    for (eslapi::VEXIParameterInfo_t& info : table_) {
        if (std::strcmp(info.name, name) == 0) {
            eslapi::copyTextField(info.defaultString, text);
            return true;
        }
    }
    return false;
}

} // namespace kl
