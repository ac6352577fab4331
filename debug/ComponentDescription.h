#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/ComponentFactory.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kl {

inline constexpr const char* kUnreleasedVersion = "unreleased";
// The product's release version text (a build setting).
const char* releaseVersion();

// The fixed description of a hand-written component type: its target information and its parameter
// table, made once. Its factory answers the target-information query with entry().
class ComponentDescription {
public:
    // Exposes every parameter of the table.
    ComponentDescription(const char* targetName, const char* componentType, const char* description,
                         const char* version, std::initializer_list<eslapi::VEXIParameterInfo_t> parameters);
    // Exposes the first `exposed` parameters; the records behind them stay in the table for the component.
    ComponentDescription(const char* targetName, const char* componentType, const char* description,
                         const char* version, std::initializer_list<eslapi::VEXIParameterInfo_t> parameters,
                         uint32_t exposed);
    ComponentDescription(const ComponentDescription&) = delete;
    ComponentDescription& operator=(const ComponentDescription&) = delete;

    // Target information, exposed parameter count and records, and the empty instance path.
    const ComponentInfoRecord& entry() const { return entry_; }
    const eslapi::VEXITargetInfo_t& targetInfo() const { return targetInfo_; }
    // Every record of the table, including those behind the exposed count.
    const std::vector<eslapi::VEXIParameterInfo_t>& table() const { return table_; }
    // Rewrites the default text of a parameter whose default the host decides at run time; false when the
    // table has no parameter of that name.
    bool setDefaultText(const char* name, const char* text);

private:
    std::vector<eslapi::VEXIParameterInfo_t> table_;
    eslapi::VEXITargetInfo_t targetInfo_;
    ComponentInfoRecord entry_;
};

} // namespace kl
