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

// One symbol of an enumerated resource.
struct EnumElementInfo {
    SelkValue value;
    std::string symbol;
    std::string description;
};

// The parameter part of a resource; value lists hold 64-bit words, least significant first.
struct ParameterInfo {
    std::vector<uint64_t> defaultData;
    std::string defaultString;
    std::vector<uint64_t> min;
    std::vector<uint64_t> max;
    bool initOnly = false;
    bool topology = false;
};

// The register part of a resource.
struct RegisterInfo {
    uint64_t canonicalRn = 0;
    bool hasCanonicalRn = false;
    uint64_t lsbOffset = ~uint64_t(0);
    std::vector<uint64_t> writeMask;
    std::vector<uint64_t> resetData;
    std::string resetString;
    uint64_t addressOffset = 0;
    bool hasAddressOffset = false;
};

// A resource (register, parameter, counter, ...) that an instance declares.
struct ResourceInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);

    uint64_t rscId = kNone;
    std::string name;
    std::string cname;
    std::string description;
    std::string format;
    uint64_t bitWidth = 0;
    std::string type;
    std::vector<EnumElementInfo> enums;
    std::string rwMode;
    uint64_t subRscId = kNone;
    std::map<std::string, SelkValue> tags;
    uint64_t parentRscId = kNone;
    bool isParameter = false;
    ParameterInfo parameterInfo;
    bool isRegister = false;
    RegisterInfo registerInfo;
};

// A named group of an instance's resources.
struct ResourceGroupInfo {
    std::string name;
    std::string cname;
    std::string description;
    std::vector<uint64_t> resourceList;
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
