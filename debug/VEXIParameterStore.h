#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kl {

class Params;
class VEXIBase;

// The initial values of a component's debug parameters, read from its instance parameters. Values set
// from the debugger are refused unless the component serves them itself.
class VEXIParameterStore {
public:
    VEXIParameterStore(VEXIBase* base, const std::vector<eslapi::VEXIParameterInfo_t>& infos, const Params& params);

    // 0 with the value, or 1 (output unchanged) for an id the store does not hold.
    uint32_t readInteger(uint32_t id, int64_t& value);
    uint32_t readString(uint32_t id, std::string& value);
    // Always 3.
    uint32_t writeInteger(uint32_t id, const int64_t* value);
    uint32_t writeString(uint32_t id, const std::string& value);

private:
    std::map<uint32_t, int64_t> integers_;
    std::map<uint32_t, std::string> strings_;
};

} // namespace kl
