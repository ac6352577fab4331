#include "debug/VEXILoggerXmlGen.h"

#include <cstdio>
#include <cstring>

namespace VEXI2Logger {

namespace {

using Base = VEXILoggerXmlGenBase;

const char* const kBptConfigure[] = {"VEXI_BPT_Disable", "VEXI_BPT_Enable"};
const char* const kBptType[] = {"VEXI_BPT_PROGRAM",    "VEXI_BPT_MEMORY",        "VEXI_BPT_REGISTER",
                                "VEXI_BPT_INST_STEP",  "VEXI_BPT_PROGRAM_RANGE", "VEXI_BPT_EXCEPTION"};
const char* const kConditionOperator[] = {
    "VEXI_BPT_COND_UNCONDITIONAL",          "VEXI_BPT_COND_EQUALS",
    "VEXI_BPT_COND_NOT_EQUALS",             "VEXI_BPT_COND_GREATER_THAN_SIGNED",
    "VEXI_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED", "VEXI_BPT_COND_LESS_THAN_SIGNED",
    "VEXI_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED"};
const char* const kExceptionAction[] = {"VEXI_EXCEPTION_Raise", "VEXI_EXCEPTION_Lower", "VEXI_EXCEPTION_Pulse"};
const char* const kExecMode[] = {"VEXI_EXECMODE_Stop",  "VEXI_EXECMODE_Run",           "VEXI_EXECMODE_Bpt",
                                 "VEXI_EXECMODE_Error", "VEXI_EXECMODE_HighLevelStep", "VEXI_EXECMODE_RunUnconditionally"};
const char* const kSeverity[] = {"VEXIFACT_SEVERITY_OK", "VEXIFACT_SEVERITY_WARNING", "VEXIFACT_SEVERITY_ERROR"};
const char* const kMemReadWrite[] = {"VEXI_MEM_ReadOnly", "VEXI_MEM_WriteOnly", "VEXI_MEM_ReadWrite"};
const char* const kRegAccess[] = {"VEXI_REG_READ_WRITE",            "VEXI_REG_READ_ONLY",
                                  "VEXI_REG_WRITE_ONLY",            "VEXI_REG_READ_WRITE_RESTRICTED",
                                  "VEXI_REG_READ_ONLY_RESTRICTED",  "VEXI_REG_WRITE_ONLY_RESTRICTED"};
const char* const kRegType[] = {"VEXI_REGTYPE_Simple", "VEXI_REGTYPE_Compound"};
const char* const kRegDisplay[] = {"VEXI_REGTYPE_HEX",   "VEXI_REGTYPE_UINT",   "VEXI_REGTYPE_INT",
                                   "VEXI_REGTYPE_BOOL",  "VEXI_REGTYPE_FLOAT",  "VEXI_REGTYPE_SYMBOL",
                                   "VEXI_REGTYPE_STRING", "VEXI_REGTYPE_PC",    "VEXI_REGTYPE_BIN",
                                   "VEXI_REGTYPE_OCT"};
const char* const kParamType[] = {"VEXI_PARAM_INVALID", "VEXI_PARAM_STRING", "VEXI_PARAM_BOOL", "VEXI_PARAM_INT"};
const char* const kTriggerWords[] = {"READ", "WRITE", "MODIFY"};
const char* const kFeatureWords[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};

template <size_t N>
std::string fieldOf(const char (&field)[N])
{
    return Base::escapeText(Base::fieldText(field, N));
}

// A bool field from outside may hold any byte; read the byte itself.
uint8_t rawByte(const bool& value)
{
    uint8_t byte;
    std::memcpy(&byte, &value, 1);
    return byte;
}

std::string unsignedText(uint64_t value)
{
    return std::to_string(value);
}

} // namespace

std::string Base::hexText(uint64_t value, unsigned digits)
{
    char text[20];
    return std::string(text, hexChars(value, digits, text));
}

size_t Base::hexChars(uint64_t value, unsigned digits, char* text)
{
    static const char hex[] = "0123456789abcdef";
    unsigned n = 0;
    for (uint64_t rest = value; rest != 0; rest >>= 4)
        ++n;
    if (n < digits)
        n = digits < 16 ? digits : 16;
    text[0] = '0';
    text[1] = 'x';
    for (unsigned i = 0; i < n; ++i)
        text[2 + n - 1 - i] = hex[(value >> (4 * i)) & 15];
    return n + 2;
}

std::string Base::fieldText(const char* text, size_t limit)
{
    if (text == nullptr)
        return "";
    const void* end = std::memchr(text, 0, limit);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : limit);
}

std::string Base::enumText(const char* const* names, size_t count, const char* invalid, uint32_t value)
{
    if (value < count)
        return names[value];
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return std::string(invalid) + text;
}

std::string Base::bitSetText(const char* prefix, const char* const* words, unsigned known, uint32_t value)
{
    if (value == 0)
        return "";
    std::string text = prefix;
    const bool several = (value & (value - 1)) != 0;
    if (several)
        text += "{";
    bool first = true;
    for (unsigned bit = 0; bit < known; ++bit) {
        if ((value & (1u << bit)) == 0)
            continue;
        if (!first)
            text += ", ";
        text += words[bit];
        first = false;
    }
    if ((value >> known) != 0) {
        if (!first)
            text += ", ";
        char rest[16];
        std::snprintf(rest, sizeof rest, "0x%x", value >> known);
        text += rest;
    }
    if (several)
        text += "}";
    return text;
}

std::string Base::value128Text(const uint8_t (&bytes)[16])
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 15; i >= 0; --i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
        if (i % 4 == 0)
            text += ' ';
    }
    return text;
}

void Base::writeUnsigned(const std::string& name, uint64_t value)
{
    scalar(name, unsignedText(value));
}

void Base::writeUnsignedPtr(const std::string& name, const uint32_t* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeUnsigned(name, *value);
}

void Base::writeUnsignedPtr(const std::string& name, const uint64_t* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeUnsigned(name, *value);
}

void Base::writeHex(const std::string& name, uint64_t value, unsigned digits)
{
    char text[20];
    scalar(name, text, hexChars(value, digits, text));
}

void Base::writeHexPtr(const std::string& name, const uint64_t* value, unsigned digits)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeHex(name, *value, digits);
}

void Base::writeBool(const std::string& name, uint8_t value)
{
    scalar(name, value != 0 ? "true" : "false");
}

void Base::writeBoolPtr(const std::string& name, const uint8_t* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeBool(name, *value);
}

void Base::writeBoolPtr(const std::string& name, const bool* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeBool(name, rawByte(*value));
}

void Base::writeBits5(const std::string& name, uint32_t value)
{
    std::string text;
    for (int bit = 4; bit >= 0; --bit)
        text += (value >> bit) & 1u ? '1' : '0';
    scalar(name, text);
}

void Base::writeBits5Ptr(const std::string& name, const uint32_t* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeBits5(name, *value);
}

void Base::writeChar(const std::string& name, char value)
{
    scalar(name, std::string(1, value));
}

void Base::writeCharPtr(const std::string& name, const char* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeChar(name, *value);
}

void Base::writeString(const std::string& name, const std::string& text)
{
    indent(true);
    put("<", 1);
    putName(name);
    put(">", 1);
    putEscaped(text.data(), text.size());
    put("</", 2);
    putName(name);
    put(">\n", 2);
}

void Base::writeCString(const std::string& name, const char* text)
{
    if (text == nullptr)
        writeNull(name);
    else
        writeString(name, text);
}

void Base::writeCString(const std::string& name, const char* text, size_t limit)
{
    if (text == nullptr)
        writeNull(name);
    else
        writeString(name, fieldText(text, limit));
}

void Base::writeStringPtr(const std::string& name, const std::string* text)
{
    if (text == nullptr)
        writeNull(name);
    else
        writeString(name, *text);
}

void Base::writeValue128(const std::string& name, const uint8_t (&bytes)[16])
{
    scalar(name, value128Text(bytes));
}

void Base::writeEndianness(const std::string& name, uint8_t value)
{
    static const char* const names[] = {"mono", "LE", "BE"};
    scalar(name, value < 3 ? std::string(names[value]) : hexText(value, 8));
}

void Base::writeStatus(const std::string& name, uint32_t value)
{
    scalar(name, statusText(value));
}

void Base::writeBptConfigure(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kBptConfigure, 2, "Invalid VEXIBptConfigure value: 0x", value));
}

void Base::writeBptType(const std::string& name, uint32_t value)
{
    scalar(name, value == 0x8000 ? std::string("VEXI_BPT_USER_DEFINED")
                                 : enumText(kBptType, 6, "Invalid bpt type: 0x", value));
}

void Base::writeBptConditionOperator(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kConditionOperator, 7, "Invalid breakpoint condition operator: 0x", value));
}

void Base::writeExceptionAction(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kExceptionAction, 3, "Invalid exception action: 0x", value));
}

void Base::writeExecMode(const std::string& name, uint32_t value)
{
    scalar(name, value < 6 ? std::string(kExecMode[value]) : "Unknown execution mode: " + unsignedText(value));
}

void Base::writeExecModePtr(const std::string& name, const uint32_t* value)
{
    if (value == nullptr)
        writeNull(name);
    else
        writeExecMode(name, *value);
}

void Base::writeFactorySeverity(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kSeverity, 3, "Invalid factory severity code: 0x", value));
}

void Base::writeMemReadWrite(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kMemReadWrite, 3, "Invalid mem read write: 0x", value));
}

void Base::writeRegAccessAttribute(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kRegAccess, 6, "Invalid reg access attribute: 0x", value));
}

void Base::writeRegType(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kRegType, 2, "Invalid reg type: 0x", value));
}

void Base::writeRegDisplay(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kRegDisplay, 10, "Invalid reg display: 0x", value));
}

void Base::writeParamDataType(const std::string& name, uint32_t value)
{
    scalar(name, enumText(kParamType, 4, "Invalid value data type: 0x", value));
}

void Base::writeTriggerType(const std::string& name, uint32_t value)
{
    writeString(name, bitSetText("VEXI_BPT_TRIGGER_ON_", kTriggerWords, 3, value));
}

void Base::writeBptFeatures(const std::string& name, uint32_t value)
{
    writeString(name, bitSetText("VEXI_TARGET_FEATURE_BPT_", kFeatureWords, 6, value));
}

void Base::writeRegFloatFormat(const std::string&, uint32_t)
{
    std::printf("WriteRegFloatFormat not implemented !!\n");
}

// Arrays: the compound element, then the items, or the null element inside it.
#define VEXI_ARRAY(items, nullName, body)                                                                       \
    begin(name);                                                                                               \
    if ((items) == nullptr)                                                                                    \
        writeNull(nullName);                                                                                   \
    else                                                                                                       \
        for (uint32_t i = 0; i < count; ++i) {                                                                 \
            body;                                                                                              \
        }                                                                                                      \
    end(name)

void Base::writeBoolArray(const std::string& name, const bool* values, uint32_t count)
{
    VEXI_ARRAY(values, "bool_array", writeBool("bool_array", rawByte(values[i])));
}

void Base::writeCharArray(const std::string& name, const char* values, uint32_t count)
{
    VEXI_ARRAY(values, "string", scalar(name, escapeChar(static_cast<unsigned char>(values[i]))));
}

void Base::writeStringArray(const std::string& name, const char* const* texts, uint32_t count)
{
    VEXI_ARRAY(texts, "string", {
        writeTag(name, true, false);
        writeCString(name, texts[i]);
        endTag(name);
    });
}

void Base::writeUnsigned32Array(const std::string& name, const uint32_t* values, uint32_t count, bool hex)
{
    VEXI_ARRAY(values, name, scalar("value", hex ? hexText(values[i], 8) : unsignedText(values[i])));
}

void Base::writeUnsigned64Array(const std::string& name, const uint64_t* values, uint32_t count, bool hex)
{
    VEXI_ARRAY(values, "int", scalar("int", hex ? hexText(values[i], 16) : unsignedText(values[i])));
}

void Base::writeUnsigned8Array(const std::string& name, const uint8_t* values, uint32_t count, bool hex)
{
    const std::string value = "value";
    char text[20];
    VEXI_ARRAY(values, name,
               hex ? scalar(value, text, hexChars(values[i], 2, text)) : scalar(value, unsignedText(values[i])));
}

void Base::writeOverlayIdArray(const std::string& name, const uint32_t* values, uint32_t count)
{
    VEXI_ARRAY(values, "overlayId", writeUnsigned("overlayId", values[i]));
}

void Base::writeBptDescriptionArray(const std::string& name, const eslapi::VEXIBptDescription_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "breakpoints", writeBptDescription("breakpoints", items[i]));
}

void Base::writeExceptionInfoArray(const std::string& name, const eslapi::VEXIExceptionInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "breakpoints", writeExceptionInfo("exception", items[i]));
}

void Base::writeExecModeInfoArray(const std::string& name, const eslapi::VEXIExecModeInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "parameterValue", writeExecModeInfo("execMode", items[i]));
}

void Base::writeResetLevelArray(const std::string& name, const eslapi::VEXIResetLevelInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "parameterValue", writeResetLevel("resetLevel", items[i]));
}

void Base::writePipeStageInfoArray(const std::string& name, const eslapi::VEXIPipeStageInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "pipeStages", writePipeStageInfo("pipeStage", items[i]));
}

void Base::writePipeStageFieldArray(const std::string& name, const eslapi::VEXIPipeStageField_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "pipeStageFields", writePipeStageField("pipeStageField", items[i]));
}

void Base::writeMemSpaceInfoArray(const std::string& name, const eslapi::VEXIMemSpaceInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "memSpaceInfo", writeMemSpaceInfo("", items[i]));
}

void Base::writeMemBlockInfoArray(const std::string& name, const eslapi::VEXIMemBlockInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "memBlockInfo", writeMemBlockInfo("", items[i]));
}

void Base::writeRegGroupInfoArray(const std::string& name, const eslapi::VEXIRegGroupInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "regGroup", writeRegGroupInfo("", items[i]));
}

void Base::writeRegInfoArray(const std::string& name, const eslapi::VEXIRegInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "regInfo", writeRegInfo("", items[i]));
}

void Base::writeRegValueArray(const std::string& name, const eslapi::VEXIRegValue_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "reg", writeRegValue("reg", items[i]));
}

void Base::writeParameterInfoArray(const std::string& name, const eslapi::VEXIParameterInfo_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "param", writeParameterInfo("", items[i]));
}

void Base::writeParameterValueArray(const std::string& name, const eslapi::VEXIParameterValue_t* items, uint32_t count)
{
    VEXI_ARRAY(items, "parameterValue", writeParameterValue("parameterValue", items[i]));
}

void Base::writeParameterValueList(const std::string& name, const eslapi::VEXIParameterValue_t* items, uint32_t limit)
{
    begin(name);
    if (items == nullptr) {
        writeNull("parameterValue");
    } else {
        for (uint32_t i = 0; i < limit; ++i) {
            writeParameterValue("parameterValue", items[i]);
            if (items[i].parameterID == 0xFFFFFFFFu)
                break;
        }
    }
    end(name);
}

void Base::writeSimulationFactoryInfoArray(const std::string& name, const eslapi::VEXISimulationInfo_t* items,
                                           const uint32_t* countPtr)
{
    const uint32_t count = countPtr != nullptr ? *countPtr : 0;
    VEXI_ARRAY(items, "targetInfo", writeSimulationFactoryInfo("simulationFactory", items[i]));
}

void Base::writeSimulationFactoryArray(const std::string& name, const void* const* factories, const uint32_t* countPtr)
{
    const uint32_t count = countPtr != nullptr ? *countPtr : 0;
    VEXI_ARRAY(factories, "targetInfo",
               writePointer("simulationFactory", reinterpret_cast<uintptr_t>(factories[i])));
}

void Base::writeTargetInfoArray(const std::string& name, const eslapi::VEXITargetInfo_t* items, const uint32_t* countPtr)
{
    const uint32_t count = countPtr != nullptr ? *countPtr : 0;
    VEXI_ARRAY(items, "targetInfo", writeTargetInfo("targetInfo", items[i]));
}

#undef VEXI_ARRAY

void Base::writeLocation(const std::string& name, const eslapi::VEXILocation_t& location)
{
    begin(name);
    writeUnsigned("spaceId", location.spaceId);
    static const std::string unknown = "unknown memSpaceInfo";
    const std::string* spaceName = &unknown;
    if (memSpaceNames_ != nullptr) {
        auto it = memSpaceNames_->find(static_cast<int32_t>(location.spaceId));
        if (it != memSpaceNames_->end() && !it->second.empty())
            spaceName = &it->second;
    }
    writeString("spaceName", *spaceName);
    writeHex("addr", location.addr, 16);
    end(name);
}

void Base::writeAddress(const std::string& name, const eslapi::VEXIAddress_t& address)
{
    begin(name);
    writeUnsigned("overlay", address.overlay);
    writeLocation("location", address.location);
    end(name);
}

void Base::writeBptCondition(const std::string& name, const eslapi::VEXIBptCondition_t& condition)
{
    begin(name);
    writeBptConditionOperator("conditionOperator", condition.conditionOperator);
    writeUnsigned("comparisonValue", condition.comparisonValue);
    writeUnsigned("threadID", condition.threadID);
    writeUnsigned("ignoreCount", condition.ignoreCount);
    writeUnsigned("bitwidth", condition.bitwidth);
    end(name);
}

void Base::writeBptRequest(const std::string& name, const eslapi::VEXIBptRequest_t* request)
{
    if (request == nullptr) {
        writeNull(name);
        return;
    }
    begin(name);
    writeAddress("address", request->address);
    writeUnsigned("sizeOfAddressRange", static_cast<uint32_t>(request->sizeOfAddressRange));
    writeUnsigned("enabled", request->enabled);
    writeString("conditions", fieldText(request->conditions, sizeof request->conditions));
    writeBool("useFormalCondition", rawByte(request->useFormalCondition));
    writeBptCondition("formalCondition", request->formalCondition);
    writeBptType("type", request->type);
    writeUnsigned("regNumber", request->regNumber);
    writeUnsigned("temporary", request->temporary);
    writeTriggerType("triggerType", request->triggerType);
    writeBool("continueExecution", request->continueExecution != 0 ? 1 : 0);
    end(name);
}

void Base::writeBptDescription(const std::string& name, const eslapi::VEXIBptDescription_t& description)
{
    begin(name);
    writeUnsigned("bptNumber", description.bptNumber);
    writeBptRequest("bptInfo", &description.bptInfo);
    end(name);
}

void Base::writeCacheInfo(const std::string& name, const eslapi::VEXICacheInfo_t* info)
{
    if (info == nullptr) {
        writeNull(name);
        return;
    }
    begin(name);
    writeUnsigned("cacheLineSize", info->cacheLineSize);
    writeUnsigned("cacheTagBits", info->cacheTagBits);
    writeUnsigned("associativity", info->associativity);
    writeBool("writeThrough", rawByte(info->writeThrough));
    end(name);
}

void Base::writeExceptionInfo(const std::string& name, const eslapi::VEXIExceptionInfo_t& info)
{
    begin(name);
    writeUnsigned("number", info.number);
    scalar("name", fieldOf(info.name));
    writeLocation("vector", info.vector);
    end(name);
}

void Base::writeExecModeInfo(const std::string& name, const eslapi::VEXIExecModeInfo_t& info)
{
    begin(name);
    writeExecMode("number", info.number);
    scalar("name", fieldOf(info.name));
    end(name);
}

void Base::writeExecModeInfoPtr(const std::string& name, const eslapi::VEXIExecModeInfo_t* info)
{
    if (info == nullptr)
        writeNull(name);
    else
        writeExecModeInfo(name, *info);
}

void Base::writeResetLevel(const std::string& name, const eslapi::VEXIResetLevelInfo_t& level)
{
    begin(name);
    writeUnsigned("number", level.number);
    scalar("name", fieldOf(level.name));
    end(name);
}

void Base::writeFactoryError(const std::string& name, const eslapi::VEXIFactoryErrorMessage_t& error)
{
    begin(name);
    writeFactoryErrorCode("errorCode", error.errorCode);
    writeUnsigned("erroneousParameterId", error.erroneousParameterId);
    scalar("message", fieldOf(error.message));
    writeFactorySeverity("severity", error.severity);
    end(name);
}

void Base::writeFactoryErrorPtr(const std::string& name, const eslapi::VEXIFactoryErrorMessage_t* error)
{
    if (error == nullptr)
        writeNull(name);
    else
        writeFactoryError(name, *error);
}

void Base::writeSimulationFactoryInfo(const std::string& name, const eslapi::VEXISimulationInfo_t& info)
{
    begin(name);
    writeUnsigned("id", info.id);
    scalar("name", fieldOf(info.name));
    scalar("description", fieldOf(info.description));
    end(name);
}

void Base::writePipeStageInfo(const std::string& name, const eslapi::VEXIPipeStageInfo_t& info)
{
    begin(name);
    writeUnsigned("id", info.id);
    scalar("name", fieldOf(info.name));
    writeUnsigned("contentInfoRegisterId", info.contentInfoRegisterId);
    end(name);
}

void Base::writePipeStageField(const std::string& name, const eslapi::VEXIPipeStageField_t& field)
{
    begin(name);
    writeUnsigned("pipeStageId", field.pipeStageId);
    writeUnsigned("registerId", field.registerId);
    end(name);
}

void Base::writeMemSpaceInfo(const std::string&, const eslapi::VEXIMemSpaceInfo_t& info)
{
    const std::string name = fieldText(info.name, sizeof info.name);
    begin(name);
    scalar("description", fieldOf(info.description));
    writeUnsigned("memSpaceId", info.memSpaceId);
    writeUnsigned("bitsPerMau", info.bitsPerMau);
    writeHex("maxAddress", info.maxAddress, 16);
    writeUnsigned("nrMemBlocks", info.nrMemBlocks);
    writeUnsigned("isProgramMemory", info.isProgramMemory);
    writeUnsigned("minAddress", static_cast<uint32_t>(info.minAddress));
    writeBool("isVirtualMemory", info.isVirtualMemory != 0 ? 1 : 0);
    writeBool("isCache", info.isCache != 0 ? 1 : 0);
    writeEndianness("endianness", info.endianness);
    writeUnsigned("invariance", info.invariance);
    writeUnsigned("dwarfMemSpaceId", info.dwarfMemSpaceId);
    writeUnsigned("canonicalMemoryNumber", info.canonicalMemoryNumber);
    end(name);
}

void Base::writeMemBlockInfo(const std::string&, const eslapi::VEXIMemBlockInfo_t& info)
{
    const std::string name = fieldText(info.name, sizeof info.name);
    begin(name);
    scalar("description", fieldOf(info.description));
    writeUnsigned("id", info.id);
    writeUnsigned("parentID", info.parentID);
    writeHex("startAddr", info.startAddr, 16);
    writeHex("endAddr", info.endAddr, 16);
    writeUnsigned("cyclesToAccess", info.cyclesToAccess);
    writeMemReadWrite("readWrite", info.readWrite);
    writeUnsigned32Array("supportedMultiplesOfMAU", info.supportedMultiplesOfMAU,
                         eslapi::VEXIMemBlockInfo_t::kAccessSizeCount, false);
    writeEndianness("endianness", info.endianness);
    writeUnsigned("invariance", info.invariance);
    end(name);
}

void Base::writeRegDetails(const std::string& name, const eslapi::VEXIRegDetails_t& details)
{
    begin(name);
    writeRegType("type", details.type);
    writeUnsigned("count", details.count);
    end(name);
}

void Base::writeRegSymbols(const std::string& name, uint32_t numSymbols, const void* symbols)
{
    begin(name);
    writeUnsigned("numSymbols", numSymbols);
    if (symbols == nullptr)
        writeNull("Symbols");
    end(name);
}

void Base::writeRegValue(const std::string& name, const eslapi::VEXIRegValue_t& value)
{
    std::string tag = name;
    if (registerNames_ != nullptr) {
        auto it = registerNames_->find(static_cast<int32_t>(value.regNumber));
        if (it != registerNames_->end() && !it->second.empty())
            tag = it->second;
    }
    begin(tag);
    writeUnsigned("regNumber", value.regNumber);
    writeValue128("bytes", value.bytes);
    writeUnsigned("offset128", value.offset128);
    writeBool("isUndefined", rawByte(value.isUndefined));
    writeRegAccessAttribute("attribute", value.attribute);
    end(tag);
}

void Base::writeRegGroupInfo(const std::string&, const eslapi::VEXIRegGroupInfo_t& info)
{
    const std::string name = fieldText(info.name, sizeof info.name);
    begin(name);
    writeUnsigned("groupID", info.groupID);
    scalar("description", fieldOf(info.description));
    writeUnsigned("numRegsInGroup", info.numRegsInGroup);
    end(name);
}

void Base::writeRegInfo(const std::string&, const eslapi::VEXIRegInfo_t& info)
{
    const std::string name = fieldText(info.name, sizeof info.name);
    begin(name);
    scalar("description", fieldOf(info.description));
    writeUnsigned("regNumber", info.regNumber);
    writeUnsigned("bitsWide", info.bitsWide);
    writeUnsigned("hasSideEffects",
                  static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(info.hasSideEffects))));
    writeRegDetails("details", info.details);
    writeRegDisplay("display", info.display);
    if (info.display == eslapi::VEXI_REGTYPE_SYMBOL)
        writeRegSymbols("symbols", info.numSymbols, info.symbols);
    else
        writeString("symbols", "Register is not of type VEXI_REGTYPE_SYMBOL");
    scalar("fpFormat", fieldOf(info.fpFormat));
    writeUnsigned("lsbOffset", info.lsbOffset);
    writeUnsigned("dwarfIndex", static_cast<uint32_t>(info.dwarfIndex));
    writeBool("isProfiled", rawByte(info.isProfiled));
    writeBool("isPipeStageField", rawByte(info.isPipeStageField));
    writeUnsigned("threadID", info.threadID);
    writeRegAccessAttribute("attribute", info.attribute);
    writeUnsigned("canonicalRegisterNumber", info.canonicalRegisterNumber);
    end(name);
}

void Base::writeParameterInfo(const std::string& given, const eslapi::VEXIParameterInfo_t& info)
{
    const std::string name = given.empty() ? fieldText(info.name, sizeof info.name) : given;
    begin(name);
    writeUnsigned("id", info.id);
    scalar("name", fieldOf(info.name));
    writeParamDataType("dataType", info.dataType);
    scalar("description", fieldOf(info.description));
    writeUnsigned("isRunTime", info.isRunTime);
    writeUnsigned("minValue", static_cast<uint32_t>(info.minValue));
    writeUnsigned("maxValue", static_cast<uint32_t>(info.maxValue));
    writeUnsigned("defaultValue", static_cast<uint32_t>(info.defaultValue));
    scalar("defaultString", fieldOf(info.defaultString));
    end(name);
}

void Base::writeParameterInfoPtr(const std::string& name, const eslapi::VEXIParameterInfo_t* info)
{
    if (info == nullptr)
        writeNull(name);
    else
        writeParameterInfo(name, *info);
}

void Base::writeParameterValue(const std::string& name, const eslapi::VEXIParameterValue_t& value)
{
    begin(name);
    writeUnsigned("parameterID", value.parameterID);
    writeParamDataType("dataType", value.dataType);
    writeUnsigned("intValue", static_cast<uint32_t>(value.intValue));
    scalar("stringValue", fieldOf(value.stringValue));
    end(name);
}

void Base::writeTargetFeatures(const std::string& name, const eslapi::VEXITargetFeatures_t* f)
{
    if (f == nullptr) {
        writeNull(name);
        return;
    }
    begin(name);
    scalar("targetName", fieldOf(f->targetName));
    scalar("targetVersion", fieldOf(f->targetVersion));
    writeUnsigned("nrBreakpointsAvailable", f->nrBreakpointsAvailable);
    writeUnsigned("fOverlaySupportAvailable", rawByte(f->fOverlaySupportAvailable));
    writeUnsigned("fProfilingAvailable", rawByte(f->fProfilingAvailable));
    writeUnsigned("nrResetLevels", f->nrResetLevels);
    writeUnsigned("nrExecModes", f->nrExecModes);
    writeUnsigned("nrExceptions", f->nrExceptions);
    writeUnsigned("nrMemSpaces", f->nrMemSpaces);
    writeUnsigned("nrRegisterGroups", f->nrRegisterGroups);
    writeUnsigned("nrPipeStages", f->nrPipeStages);
    writeUnsigned("nPCRegNum", f->nPCRegNum);
    writeBptFeatures("handledBreakpoints", f->handledBreakpoints);
    writeUnsigned("nrOfHWThreads", f->nrOfHWThreads);
    writeBool("nExtendedTargetFeaturesRegNumValid", rawByte(f->nExtendedTargetFeaturesRegNumValid));
    writeUnsigned("nExtendedTargetFeaturesRegNum", f->nExtendedTargetFeaturesRegNum);
    scalar("canonicalRegisterDescription", fieldOf(f->canonicalRegisterDescription));
    scalar("canonicalMemoryDescription", fieldOf(f->canonicalMemoryDescription));
    writeUnsigned("canCompleteMultipleInstructionsPerCycle", rawByte(f->canCompleteMultipleInstructionsPerCycle));
    end(name);
}

void Base::writeTargetInfo(const std::string& name, const eslapi::VEXITargetInfo_t& info, bool single)
{
    begin(name);
    writeUnsigned("id", info.id);
    scalar("targetName", fieldOf(info.targetName));
    scalar("instanceName", fieldOf(info.instanceName));
    scalar("version", fieldOf(info.version));
    scalar("description", fieldOf(info.description));
    scalar("componentType", fieldOf(info.componentType));
    writeUnsigned("numberOfParameters", info.numberOfParameters);
    writeBool("executesSoftware", rawByte(info.executesSoftware));
    writeUnsigned("isHardwareModel", info.isHardwareModel);
    scalar("systemName", fieldOf(info.systemName));
    writeUnsigned("systemID", info.systemID);
    scalar("systemDescription", fieldOf(info.systemDescription));
    if (single)
        writeBool("canRunInBackground", rawByte(info.canRunInBackground));
    end(name);
}

void Base::writeTargetInfoPtr(const std::string& name, const eslapi::VEXITargetInfo_t* info)
{
    if (info == nullptr)
        writeNull(name);
    else
        writeTargetInfo(name, *info, true);
}

} // namespace VEXI2Logger
