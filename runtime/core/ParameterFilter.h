#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/Params.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A parent component's view of one child's parameters: a table from the child's parameter name (for
// deeper descendants "path.name") to the description the parent shows. An entry whose id carries
// kDerivedByParent or kFixedByParent hides the parameter; any other entry restyles it.
class ParameterFilter {
public:
    static constexpr uint32_t kDerivedByParent = 0x40000000;
    static constexpr uint32_t kFixedByParent = 0x80000000;
    static constexpr uint32_t kChildIdMask = 0x3FFFFFFF;

    virtual ~ParameterFilter();

    // Appends the visible infos to out, in input order: unfiltered ones unchanged, restyled ones as
    // their entry with the input's id and name. A non-empty prefix is the descendant's path.
    virtual void filterParameterInfos(const eslapi::VEXIParameterInfo_t* infos, uint32_t count,
                                      const std::string& prefix, std::vector<eslapi::VEXIParameterInfo_t>& out);
    // Writes the entry's default into the instance parameter: its text for a string entry, else its
    // integer. Without an entry under name nothing is written.
    virtual void applyDefault(kl::Params::Entry entry, const std::string& name);
    // Clamps an integer value in place to the range of every entry for its parameter id (entries
    // whose maximum is below their minimum leave it alone).
    virtual void clampValue(eslapi::VEXIParameterValue_t& value);
    // Clamps the instance parameter, read as an unsigned number, to an integer entry's range
    // (compared signed, only when the maximum is not below the minimum) and writes it back.
    virtual void clampEntry(kl::Params::Entry entry, const std::string& name);

    // Stores the entry under its key, replacing an earlier one.
    void addEntry(const std::string& key, const eslapi::VEXIParameterInfo_t& info);
    bool empty() const { return table_.empty(); }
    const std::map<std::string, eslapi::VEXIParameterInfo_t>& table() const { return table_; }

private:
    std::map<std::string, eslapi::VEXIParameterInfo_t> table_;
};
