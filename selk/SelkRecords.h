#pragma once

#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <string>

namespace selk::r0master {

// An entry of the instance registry.
struct InstanceInfo {
    uint64_t instId = 0;
    std::string instName;
};

// A resource (register, parameter, counter, ...) that an instance declares.
struct ResourceInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);

    uint64_t rscId = kNone;
    std::string name;
    std::string description;
    std::map<std::string, SelkValue> tags;
};

} // namespace selk::r0master
