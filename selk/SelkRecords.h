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

// One problem an instantiation found: severity "error" or "warning".
struct InstantiationIssue {
    std::string severity;
    std::string code;
    std::string message;
    std::string parameterName;
};

struct InstantiationResult {
    bool success = false;
    std::vector<InstantiationIssue> errors;
};

// Asks whether an instance supports a function and these argument names.
struct FunctionSupportRequest {
    std::string name;
    std::vector<std::string> args;
};

// The answer of simulationTime_get.
struct SimulationTimeAnswer {
    uint64_t ticks = 0;
    uint64_t tickHz = 0;
    bool running = false;
};

// A host pointer one instance hands another in the same process, with what the receiver checks.
struct CppInterfacePointer {
    uint64_t pointer = 0;
    std::string typeidName;
    uint64_t typeidHashCode = 0;
    uint64_t size = 0;
    uint64_t pid = 0;
};

// One argument or the result of a function description.
struct ArgumentInfo {
    std::string type;
    std::string description;
    std::vector<EnumElementInfo> enums;
    bool optional = false;
    SelkValue defval;
};

// A function description as instance_getFunctionInfo answers it.
struct FunctionInfo {
    std::string description;
    std::map<std::string, ArgumentInfo> args;
    ArgumentInfo retval;
};

class SelkU64JsonReader;
class SelkU64JsonEncoder;

// The record converters: each reader takes one object at the reader's position (members in any order,
// unknown ones skipped); each writer writes one object, or with an array scope one counted element.
void readInstanceInfo(SelkU64JsonReader& reader, InstanceInfo& record);
void readInstantiationIssue(SelkU64JsonReader& reader, InstantiationIssue& record);
void readInstantiationResult(SelkU64JsonReader& reader, InstantiationResult& record);
void readEnumElementInfo(SelkU64JsonReader& reader, EnumElementInfo& record);
void readParameterInfo(SelkU64JsonReader& reader, ParameterInfo& record);
void readRegisterInfo(SelkU64JsonReader& reader, RegisterInfo& record);
void readResourceInfo(SelkU64JsonReader& reader, ResourceInfo& record);
void readInstantiationParameterValue(SelkU64JsonReader& reader, InstantiationParameterValue& record);
void readSimulationTimeAnswer(SelkU64JsonReader& reader, SimulationTimeAnswer& record);
void readFunctionSupportRequest(SelkU64JsonReader& reader, FunctionSupportRequest& record);
void readResourceGroupInfo(SelkU64JsonReader& reader, ResourceGroupInfo& record);
void readCppInterfacePointer(SelkU64JsonReader& reader, CppInterfacePointer& record);
void readArgumentInfo(SelkU64JsonReader& reader, ArgumentInfo& record);
void readFunctionInfo(SelkU64JsonReader& reader, FunctionInfo& record);
void readInstanceInfoArray(SelkU64JsonReader& reader, std::vector<InstanceInfo>& list);
void readInstantiationIssueArray(SelkU64JsonReader& reader, std::vector<InstantiationIssue>& list);
void readEnumElementInfoArray(SelkU64JsonReader& reader, std::vector<EnumElementInfo>& list);
void readResourceInfoArray(SelkU64JsonReader& reader, std::vector<ResourceInfo>& list);
void readInstantiationParameterValueArray(SelkU64JsonReader& reader, std::vector<InstantiationParameterValue>& list);

void writeInstanceInfo(SelkU64JsonEncoder& encoder, const InstanceInfo& record);
void writeInstantiationIssue(SelkU64JsonEncoder& encoder, const InstantiationIssue& record);
void writeInstantiationResult(SelkU64JsonEncoder& encoder, const InstantiationResult& record);
void writeEnumElementInfo(SelkU64JsonEncoder& encoder, const EnumElementInfo& record);
void writeParameterInfo(SelkU64JsonEncoder& encoder, const ParameterInfo& record);
void writeRegisterInfo(SelkU64JsonEncoder& encoder, const RegisterInfo& record);
void writeResourceInfo(SelkU64JsonEncoder& encoder, const ResourceInfo& record);
void writeFunctionSupportRequest(SelkU64JsonEncoder& encoder, const FunctionSupportRequest& record);
void writeInstantiationParameterValue(SelkU64JsonEncoder& encoder, const InstantiationParameterValue& record);
void writeSimulationTimeAnswer(SelkU64JsonEncoder& encoder, const SimulationTimeAnswer& record);
void writeResourceGroupInfo(SelkU64JsonEncoder& encoder, const ResourceGroupInfo& record);
void writeCppInterfacePointer(SelkU64JsonEncoder& encoder, const CppInterfacePointer& record);
// Members that are empty (description, enums, optional false, an empty defval) are left out.
void writeArgumentInfo(SelkU64JsonEncoder& encoder, const ArgumentInfo& record);
void writeFunctionInfo(SelkU64JsonEncoder& encoder, const FunctionInfo& record);

// The hooks through which member access reads and writes records and lists of them.
#define SELK_RECORD_HOOKS(Record)                                                                                      \
    void selkReadValue(SelkU64JsonReader& reader, Record& record);                                                     \
    void selkReadValue(SelkU64JsonReader& reader, std::vector<Record>& list);                                          \
    void selkWriteValue(SelkU64JsonEncoder& encoder, const Record& record);                                            \
    void selkWriteValue(SelkU64JsonEncoder& encoder, const std::vector<Record>& list);
SELK_RECORD_HOOKS(InstanceInfo)
SELK_RECORD_HOOKS(InstantiationIssue)
SELK_RECORD_HOOKS(InstantiationResult)
SELK_RECORD_HOOKS(EnumElementInfo)
SELK_RECORD_HOOKS(ParameterInfo)
SELK_RECORD_HOOKS(RegisterInfo)
SELK_RECORD_HOOKS(ResourceInfo)
SELK_RECORD_HOOKS(FunctionSupportRequest)
SELK_RECORD_HOOKS(InstantiationParameterValue)
SELK_RECORD_HOOKS(SimulationTimeAnswer)
SELK_RECORD_HOOKS(ResourceGroupInfo)
SELK_RECORD_HOOKS(CppInterfacePointer)
SELK_RECORD_HOOKS(ArgumentInfo)
SELK_RECORD_HOOKS(FunctionInfo)
#undef SELK_RECORD_HOOKS

void writeFunctionSupportRequestArray(SelkU64JsonEncoder& encoder, const std::vector<FunctionSupportRequest>& list);
void writeInstantiationParameterValueArray(SelkU64JsonEncoder& encoder,
                                           const std::vector<InstantiationParameterValue>& list);

} // namespace selk::r0master
