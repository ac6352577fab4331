#include "selk/SelkRecords.h"

#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr uint64_t kNone = ResourceInfo::kNone;

constexpr SelkU64JsonEncodedName kInstId("instId");
constexpr SelkU64JsonEncodedName kInstName("instName");
constexpr SelkU64JsonEncodedName kSeverity("severity");
constexpr SelkU64JsonEncodedName kCode("code");
constexpr SelkU64JsonEncodedName kMessage("message");
constexpr SelkU64JsonEncodedName kParameterName("parameterName");
constexpr SelkU64JsonEncodedName kSuccess("success");
constexpr SelkU64JsonEncodedName kErrors("errors");
constexpr SelkU64JsonEncodedName kValue("value");
constexpr SelkU64JsonEncodedName kSymbol("symbol");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kDefaultData("defaultData");
constexpr SelkU64JsonEncodedName kDefaultString("defaultString");
constexpr SelkU64JsonEncodedName kMin("min");
constexpr SelkU64JsonEncodedName kMax("max");
constexpr SelkU64JsonEncodedName kInitOnly("initOnly");
constexpr SelkU64JsonEncodedName kTopology("topology");
constexpr SelkU64JsonEncodedName kCanonicalRn("canonicalRn");
constexpr SelkU64JsonEncodedName kLsbOffset("lsbOffset");
constexpr SelkU64JsonEncodedName kWriteMask("writeMask");
constexpr SelkU64JsonEncodedName kResetData("resetData");
constexpr SelkU64JsonEncodedName kResetString("resetString");
constexpr SelkU64JsonEncodedName kAddressOffset("addressOffset");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kCName("cname");
constexpr SelkU64JsonEncodedName kFormat("format");
constexpr SelkU64JsonEncodedName kBitWidth("bitWidth");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kEnums("enums");
constexpr SelkU64JsonEncodedName kRwMode("rwMode");
constexpr SelkU64JsonEncodedName kSubRscId("subRscId");
constexpr SelkU64JsonEncodedName kTags("tags");
constexpr SelkU64JsonEncodedName kParentRscId("parentRscId");
constexpr SelkU64JsonEncodedName kParameterInfo("parameterInfo");
constexpr SelkU64JsonEncodedName kRegisterInfo("registerInfo");
constexpr SelkU64JsonEncodedName kArgs("args");
constexpr SelkU64JsonEncodedName kTicks("ticks");
constexpr SelkU64JsonEncodedName kTickHz("tickHz");
constexpr SelkU64JsonEncodedName kRunning("running");
constexpr SelkU64JsonEncodedName kResourceList("resourceList");
constexpr SelkU64JsonEncodedName kPointer("pointer");
constexpr SelkU64JsonEncodedName kTypeidName("typeidName");
constexpr SelkU64JsonEncodedName kTypeidHashCode("typeidHashCode");
constexpr SelkU64JsonEncodedName kSizeof("sizeof");
constexpr SelkU64JsonEncodedName kPid("pid");
constexpr SelkU64JsonEncodedName kOptional("optional");
constexpr SelkU64JsonEncodedName kDefval("defval");
constexpr SelkU64JsonEncodedName kRetval("retval");

// A list of records: the count is bounded by the words before it is trusted (each element takes a word).
template <typename Record>
void readList(SelkU64JsonReader& reader, std::vector<Record>& list)
{
    SelkU64JsonObjectReader array = reader.openArray();
    if (array.count() > static_cast<uint64_t>(array.end() - array.begin()))
        throw SelkErrorU64JsonEncodingError("Malformatted array.");
    list.clear();
    list.resize(array.count());
    for (Record& record : list)
        selkReadValue(reader, record);
}

template <typename Record>
void writeList(SelkU64JsonEncoder& encoder, const std::vector<Record>& list)
{
    SelkU64JsonObjectWriter array = encoder.beginArray();
    for (const Record& record : list)
        array.addElement(record);
}

} // namespace

void readInstanceInfo(SelkU64JsonReader& reader, InstanceInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kInstId, record.instId);
    object.getMember(kInstName, record.instName);
}

void writeInstanceInfo(SelkU64JsonEncoder& encoder, const InstanceInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kInstId, record.instId);
    object.addMember(kInstName, record.instName);
}

void readInstantiationIssue(SelkU64JsonReader& reader, InstantiationIssue& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kCode, record.code);
    object.getMember(kMessage, record.message);
    bool present = false;
    object.getOptionalMember(kParameterName, record.parameterName, present, std::string());
    object.getMember(kSeverity, record.severity);
}

void writeInstantiationIssue(SelkU64JsonEncoder& encoder, const InstantiationIssue& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kCode, record.code);
    object.addMember(kMessage, record.message);
    object.addMemberIf(kParameterName, record.parameterName, !record.parameterName.empty());
    object.addMember(kSeverity, record.severity);
}

void readInstantiationResult(SelkU64JsonReader& reader, InstantiationResult& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kSuccess, record.success);
    object.getMember(kErrors, record.errors);
}

void writeInstantiationResult(SelkU64JsonEncoder& encoder, const InstantiationResult& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kSuccess, record.success);
    object.addMember(kErrors, record.errors);
}

void readEnumElementInfo(SelkU64JsonReader& reader, EnumElementInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    bool present = false;
    object.getMember(kValue, record.value);
    object.getOptionalMember(kSymbol, record.symbol, present, std::string());
    object.getOptionalMember(kDescription, record.description, present, std::string());
}

void writeEnumElementInfo(SelkU64JsonEncoder& encoder, const EnumElementInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kValue, record.value);
    object.addMemberIf(kSymbol, record.symbol, !record.symbol.empty());
    object.addMemberIf(kDescription, record.description, !record.description.empty());
}

void readParameterInfo(SelkU64JsonReader& reader, ParameterInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    bool present = false;
    object.getOptionalMember(kDefaultData, record.defaultData, present, {});
    object.getOptionalMember(kDefaultString, record.defaultString, present, std::string());
    object.getOptionalMember(kMin, record.min, present, {});
    object.getOptionalMember(kMax, record.max, present, {});
    object.getOptionalMember(kInitOnly, record.initOnly, present, false);
    object.getOptionalMember(kTopology, record.topology, present, false);
}

void writeParameterInfo(SelkU64JsonEncoder& encoder, const ParameterInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMemberIf(kDefaultData, record.defaultData, !record.defaultData.empty());
    object.addMemberIf(kDefaultString, record.defaultString, !record.defaultString.empty());
    object.addMemberIf(kMin, record.min, !record.min.empty());
    object.addMemberIf(kMax, record.max, !record.max.empty());
    object.addMemberIf(kInitOnly, true, record.initOnly);
    object.addMemberIf(kTopology, true, record.topology);
}

void readRegisterInfo(SelkU64JsonReader& reader, RegisterInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    bool present = false;
    object.getOptionalMember(kCanonicalRn, record.canonicalRn, record.hasCanonicalRn, uint64_t(0));
    object.getOptionalMember(kLsbOffset, record.lsbOffset, present, kNone);
    object.getOptionalMember(kWriteMask, record.writeMask, present, {});
    object.getOptionalMember(kResetData, record.resetData, present, {});
    object.getOptionalMember(kResetString, record.resetString, present, std::string());
    object.getOptionalMember(kAddressOffset, record.addressOffset, record.hasAddressOffset, uint64_t(0));
}

void writeRegisterInfo(SelkU64JsonEncoder& encoder, const RegisterInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMemberIf(kCanonicalRn, record.canonicalRn, record.hasCanonicalRn);
    object.addMemberIf(kLsbOffset, record.lsbOffset, record.lsbOffset != kNone);
    object.addMemberIf(kWriteMask, record.writeMask, !record.writeMask.empty());
    object.addMemberIf(kResetData, record.resetData, !record.resetData.empty());
    object.addMemberIf(kResetString, record.resetString, !record.resetString.empty());
    object.addMemberIf(kAddressOffset, record.addressOffset, record.hasAddressOffset);
}

void readResourceInfo(SelkU64JsonReader& reader, ResourceInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    bool present = false;
    object.getOptionalMember(kRscId, record.rscId, present, kNone);
    object.getMember(kName, record.name);
    object.getMember(kCName, record.cname);
    object.getOptionalMember(kDescription, record.description, present, std::string());
    object.getOptionalMember(kFormat, record.format, present, std::string());
    object.getMember(kBitWidth, record.bitWidth);
    object.getOptionalMember(kType, record.type, present, std::string());
    object.getOptionalMember(kEnums, record.enums, present, {});
    object.getOptionalMember(kRwMode, record.rwMode, present, std::string());
    object.getOptionalMember(kSubRscId, record.subRscId, present, kNone);
    object.getOptionalMember(kTags, record.tags, present, {});
    object.getOptionalMember(kParentRscId, record.parentRscId, present, kNone);
    object.getOptionalMember(kParameterInfo, record.parameterInfo, record.isParameter, ParameterInfo());
    object.getOptionalMember(kRegisterInfo, record.registerInfo, record.isRegister, RegisterInfo());
}

void writeResourceInfo(SelkU64JsonEncoder& encoder, const ResourceInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMemberIf(kRscId, record.rscId, !(record.isParameter && record.rscId == kNone));
    object.addMember(kName, record.name);
    object.addMember(kCName, record.cname);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kFormat, record.format, !record.format.empty());
    object.addMember(kBitWidth, record.bitWidth);
    object.addMemberIf(kType, record.type, !record.type.empty());
    object.addMemberIf(kEnums, record.enums, !record.enums.empty());
    object.addMemberIf(kRwMode, record.rwMode, !record.rwMode.empty());
    object.addMemberIf(kSubRscId, record.subRscId, record.subRscId != kNone);
    object.addMemberIf(kTags, record.tags, !record.tags.empty());
    object.addMemberIf(kParentRscId, record.parentRscId, record.parentRscId != kNone);
    object.addMemberIf(kParameterInfo, record.parameterInfo, record.isParameter);
    object.addMemberIf(kRegisterInfo, record.registerInfo, record.isRegister);
}

void readInstantiationParameterValue(SelkU64JsonReader& reader, InstantiationParameterValue& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kName, record.name);
    object.getMember(kValue, record.value);
}

void writeInstantiationParameterValue(SelkU64JsonEncoder& encoder, const InstantiationParameterValue& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, record.name);
    object.addMember(kValue, record.value);
}

void writeFunctionSupportRequest(SelkU64JsonEncoder& encoder, const FunctionSupportRequest& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, record.name);
    object.addMemberIf(kArgs, record.args, !record.args.empty());
}

void readFunctionSupportRequest(SelkU64JsonReader& reader, FunctionSupportRequest& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kName, record.name);
    record.args.clear();
    object.getOptionalMember(kArgs, record.args);
}

void readSimulationTimeAnswer(SelkU64JsonReader& reader, SimulationTimeAnswer& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kTicks, record.ticks);
    object.getMember(kTickHz, record.tickHz);
    object.getMember(kRunning, record.running);
}

void writeSimulationTimeAnswer(SelkU64JsonEncoder& encoder, const SimulationTimeAnswer& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kTicks, record.ticks);
    object.addMember(kTickHz, record.tickHz);
    object.addMember(kRunning, record.running);
}

void readInstanceInfoArray(SelkU64JsonReader& reader, std::vector<InstanceInfo>& list)
{
    readList(reader, list);
}

void readInstantiationIssueArray(SelkU64JsonReader& reader, std::vector<InstantiationIssue>& list)
{
    readList(reader, list);
}

void readEnumElementInfoArray(SelkU64JsonReader& reader, std::vector<EnumElementInfo>& list)
{
    readList(reader, list);
}

void readResourceInfoArray(SelkU64JsonReader& reader, std::vector<ResourceInfo>& list)
{
    readList(reader, list);
}

void readInstantiationParameterValueArray(SelkU64JsonReader& reader, std::vector<InstantiationParameterValue>& list)
{
    readList(reader, list);
}

void writeFunctionSupportRequestArray(SelkU64JsonEncoder& encoder, const std::vector<FunctionSupportRequest>& list)
{
    writeList(encoder, list);
}

void writeInstantiationParameterValueArray(SelkU64JsonEncoder& encoder,
                                           const std::vector<InstantiationParameterValue>& list)
{
    writeList(encoder, list);
}

void readResourceGroupInfo(SelkU64JsonReader& reader, ResourceGroupInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kName, record.name);
    object.getOptionalMember(kCName, record.cname);
    object.getOptionalMember(kDescription, record.description);
    object.getMember(kResourceList, record.resourceList);
}

void writeResourceGroupInfo(SelkU64JsonEncoder& encoder, const ResourceGroupInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, record.name);
    object.addMember(kCName, record.cname);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMember(kResourceList, record.resourceList);
}

void readCppInterfacePointer(SelkU64JsonReader& reader, CppInterfacePointer& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kPointer, record.pointer);
    object.getMember(kTypeidName, record.typeidName);
    object.getMember(kTypeidHashCode, record.typeidHashCode);
    object.getMember(kSizeof, record.size);
    object.getMember(kPid, record.pid);
}

void writeCppInterfacePointer(SelkU64JsonEncoder& encoder, const CppInterfacePointer& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kPointer, record.pointer);
    object.addMember(kTypeidName, record.typeidName);
    object.addMember(kTypeidHashCode, record.typeidHashCode);
    object.addMember(kSizeof, record.size);
    object.addMember(kPid, record.pid);
}

void readArgumentInfo(SelkU64JsonReader& reader, ArgumentInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kType, record.type);
    object.getOptionalMember(kDescription, record.description);
    object.getOptionalMember(kEnums, record.enums);
    object.getOptionalMember(kOptional, record.optional);
    object.getOptionalMember(kDefval, record.defval);
}

void writeArgumentInfo(SelkU64JsonEncoder& encoder, const ArgumentInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kType, record.type);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kEnums, record.enums, !record.enums.empty());
    object.addMemberIf(kOptional, record.optional, record.optional);
    object.addMemberIf(kDefval, record.defval, !record.defval.isEmpty());
}

void readFunctionInfo(SelkU64JsonReader& reader, FunctionInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kDescription, record.description);
    record.args.clear();
    if (!object.findMember(kArgs))
        throw SelkErrorUnknownMember(kArgs.str());
    {
        SelkU64JsonObjectReader args = reader.openObject();
        std::string name;
        while (args.nextMemberName(name))
            readArgumentInfo(reader, record.args[name]);
    }
    object.getMember(kRetval, record.retval);
}

void writeFunctionInfo(SelkU64JsonEncoder& encoder, const FunctionInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kDescription, record.description);
    {
        encoder.writeMemberName(kArgs);
        SelkU64JsonObjectWriter args = encoder.beginObject();
        for (const auto& [name, argument] : record.args) {
            encoder.writeString(name);
            writeArgumentInfo(encoder, argument);
            args.countItem();
        }
    }
    object.countItem();
    object.addMember(kRetval, record.retval);
}

#define SELK_RECORD_HOOKS(Record)                                                                                      \
    void selkReadValue(SelkU64JsonReader& reader, Record& record)                                                      \
    {                                                                                                                  \
        read##Record(reader, record);                                                                                  \
    }                                                                                                                  \
    void selkReadValue(SelkU64JsonReader& reader, std::vector<Record>& list)                                           \
    {                                                                                                                  \
        readList(reader, list);                                                                                        \
    }                                                                                                                  \
    void selkWriteValue(SelkU64JsonEncoder& encoder, const Record& record)                                             \
    {                                                                                                                  \
        write##Record(encoder, record);                                                                                \
    }                                                                                                                  \
    void selkWriteValue(SelkU64JsonEncoder& encoder, const std::vector<Record>& list)                                  \
    {                                                                                                                  \
        writeList(encoder, list);                                                                                      \
    }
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

} // namespace selk::r0master
