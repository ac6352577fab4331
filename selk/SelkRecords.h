#pragma once

#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// What the read delegates of resources fill: numeric words, texts and (id, code) pairs of failed reads.
struct ResourceReadResult {
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    std::vector<uint64_t> undefinedBits;
    std::vector<uint64_t> error;
};

// The value a write delegate takes: the resource's words or its text, the other one null.
struct ResourceWriteValue {
    const uint64_t* data = nullptr;
    const std::string* str = nullptr;
};

// One value of an instantiation parameter.
struct InstantiationParameterValue {
    std::string name;
    SelkValue value;
};

} // namespace selk::r0master
