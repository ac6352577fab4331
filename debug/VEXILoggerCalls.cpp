#include "debug/VEXILogger.h"
#include "debug/VEXILoggerCall.h"

#include <algorithm>

namespace VEXI2Logger {

using namespace eslapi;

namespace {

using W = VEXI2LoggerXmlGenRun;

struct Counted {
    std::string name;
    uint32_t n;
};

// After the call an array holds min(actual, desired) items, its name telling which bound applied.
Counted countRule(const std::string& name, const uint32_t* actual, uint32_t desired)
{
    if (actual == nullptr)
        return {name, 0};
    if (*actual > desired)
        return {name + "[desiredNumber]", desired};
    return {name + "[actualNumber]", *actual};
}

// Memory data: n units give n byte values, never more than the buffer holds.
uint32_t dataBytes(uint32_t units, uint32_t unitSize)
{
    const uint64_t bytes = static_cast<uint64_t>(units) * unitSize;
    return static_cast<uint32_t>(std::min<uint64_t>(units, bytes));
}

// The values of an operation that lists records: [prefix values], start index, desired count, actual
// count, the records (desired before the call, by the count rule after it).
template <class Item, class WriteArray, class Prefix>
struct ListValues {
    const char* startName;
    uint32_t start;
    const char* desiredName;
    uint32_t desired;
    const char* actualName;
    uint32_t* actual;
    const char* arrayName;
    Item* items;
    WriteArray writeArray;
    Prefix prefix;
    const char* in;
    const char* out;

    void before(W& w) const
    {
        prefix(w, "");
        w.writeUnsigned(startName, start);
        w.writeUnsigned(desiredName, desired);
        w.writeUnsignedPtr(actualName, actual);
        writeArray(w, arrayName, items, desired);
    }
    void after(W& w, VEXIReturn_t status) const
    {
        prefix(w, in);
        w.writeUnsigned(std::string(startName) + in, start);
        w.writeUnsigned(std::string(desiredName) + in, desired);
        w.writeUnsignedPtr(std::string(actualName) + out, actual);
        const Counted c = countRule(std::string(arrayName) + out, actual, desired);
        writeArray(w, c.name, items, c.n);
        w.writeStatus("return", status);
    }
};

struct NoPrefix {
    void operator()(W&, const char*) const {}
};

template <class Item, class WriteArray, class Prefix = NoPrefix>
ListValues<Item, WriteArray, Prefix> listValues(const char* startName, uint32_t start, const char* desiredName,
                                                uint32_t desired, const char* actualName, uint32_t* actual,
                                                const char* arrayName, Item* items, WriteArray writeArray,
                                                Prefix prefix = Prefix(), const char* in = "[in]",
                                                const char* out = "[out]")
{
    return {startName, start, desiredName, desired, actualName, actual, arrayName, items, writeArray, prefix, in, out};
}

#define VEXI_ARRAY_WRITER(method)                                                                             \
    [](W& w, const std::string& name, const auto* items, uint32_t n) { w.method(name, items, n); }

const auto noLearn = [](auto) {};

} // namespace

#define VEXI_LIST_CALL(logName, id, values, call, learn)                                                      \
    do {                                                                                                       \
        const auto v = values;                                                                                 \
        return logged(                                                                                         \
            logName, id, [&](W& w) { v.before(w); }, [&]() { return call; }, learn,                            \
            [&](W& w, VEXIReturn_t status) { v.after(w, status); });                                          \
    } while (0)

VEXIReturn_t VEXILogger::VEXIXfaceGetFeatures(VEXITargetFeatures_t* features)
{
    return logged(
        "VEXIXfaceGetFeatures", 2, [&](W& w) { w.writeTargetFeatures("features", features); },
        [&]() { return target_->VEXIXfaceGetFeatures(features); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeTargetFeatures("features[out]", features);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    return logged(
        "VEXIXfaceGetError", 3,
        [&](W& w) {
            w.writeUnsigned("maxMessageLength", maxLength);
            w.writeUnsignedPtr("actualMessageLength", actualLength);
            w.writeCString("errorMessage", buffer, maxLength);
        },
        [&]() { return target_->VEXIXfaceGetError(maxLength, actualLength, buffer); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("maxMessageLength[in]", maxLength);
            w.writeUnsignedPtr("actualMessageLength[out]", actualLength);
            w.writeCString("errorMessage[out]", buffer, maxLength);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response)
{
    return logged(
        "VEXIXfaceBypass", 6,
        [&](W& w) {
            w.writeUnsigned("commandLength", commandLength);
            w.writeCString("command", command);
            w.writeUnsigned("maxResponseLength", maxResponseLength);
            w.writeCString("response", response, maxResponseLength);
        },
        [&]() { return target_->VEXIXfaceBypass(commandLength, command, maxResponseLength, response); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("commandLength[in]", commandLength);
            w.writeCString("command[in]", command);
            w.writeUnsigned("maxResponseLength[in]", maxResponseLength);
            w.writeCString("response[out]", response, maxResponseLength);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetTargetInfo(VEXITargetInfo_t* targetInfo)
{
    return logged(
        "VEXIGetTargetInfo", 47, [&](W& w) { w.writeTargetInfoPtr("targetInfo", targetInfo); },
        [&]() { return target_->VEXIGetTargetInfo(targetInfo); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeTargetInfoPtr("targetInfo[out]", targetInfo);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           VEXIParameterInfo_t* params)
{
    VEXI_LIST_CALL("VEXIGetParameters", 0,
                   listValues("startIndex", startIndex, "desiredNumOfParams", desiredNum, "actualNumOfParams",
                              actualNum, "params", params, VEXI_ARRAY_WRITER(writeParameterInfoArray), NoPrefix(),
                              "", ""),
                   target_->VEXIGetParameters(startIndex, desiredNum, actualNum, params), noLearn);
}

VEXIReturn_t VEXILogger::VEXIGetParameterInfo(const char* name, VEXIParameterInfo_t* info)
{
    return logged(
        "VEXIGetParameterInfo", 45,
        [&](W& w) {
            w.writeCString("parameterName", name);
            w.writeParameterInfoPtr("param", info);
        },
        [&]() { return target_->VEXIGetParameterInfo(name, info); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeCString("parameterName[in]", name);
            w.writeParameterInfoPtr("param[out]", info);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount, VEXIParameterValue_t* values)
{
    return logged(
        "VEXIGetParameterValues", 46,
        [&](W& w) {
            w.writeUnsigned("parameterCount", count);
            w.writeUnsignedPtr("actualNumOfParamsRead", actualCount);
            w.writeParameterValueArray("paramValuesOut", values, count);
        },
        [&]() { return target_->VEXIGetParameterValues(count, actualCount, values); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("parameterCount[in]", count);
            w.writeUnsignedPtr("actualNumOfParamsRead[out]", actualCount);
            const Counted c = countRule("paramValuesOut[out]", actualCount, count);
            w.writeParameterValueArray(c.name, values, c.n);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXISetParameters(uint32_t count, VEXIParameterValue_t* values,
                                           VEXIFactoryErrorMessage_t* error)
{
    return logged(
        "VEXISetParameters", 1,
        [&](W& w) {
            w.writeUnsigned("parameterCount", count);
            w.writeParameterValueArray("parameters", values, count);
            w.writeFactoryErrorPtr("error", error);
        },
        [&]() { return target_->VEXISetParameters(count, values, error); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("parameterCount[in]", count);
            w.writeParameterValueArray("parameters", values, count);
            w.writeFactoryErrorPtr("error", error);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIExecMode_t* modes)
{
    VEXI_LIST_CALL("VEXIExecGetModes", 11,
                   listValues("startModeIndex", startIndex, "desiredNumOfModes", desiredNum, "actualNumOfModes",
                              actualNum, "execModes", modes, VEXI_ARRAY_WRITER(writeExecModeInfoArray)),
                   target_->VEXIExecGetModes(startIndex, desiredNum, actualNum, modes), noLearn);
}

VEXIReturn_t VEXILogger::VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                VEXIResetLevel_t* levels)
{
    VEXI_LIST_CALL("VEXIExecGetResetLevels", 12,
                   listValues("startResetLevelIndex", startIndex, "desiredNumOfResetLevels", desiredNum,
                              "actualNumOfResetLevels", actualNum, "resetLevels", levels,
                              VEXI_ARRAY_WRITER(writeResetLevelArray)),
                   target_->VEXIExecGetResetLevels(startIndex, desiredNum, actualNum, levels), noLearn);
}

VEXIReturn_t VEXILogger::VEXIExecSetMode(uint32_t mode)
{
    return logged(
        "VEXIExecSetMode", 13, [&](W& w) { w.writeExecMode("execMode", mode); },
        [&]() { return target_->VEXIExecSetMode(mode); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeExecMode("execMode[in]", mode);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecGetMode(uint32_t* mode)
{
    return logged(
        "VEXIExecGetMode", 14, [&](W& w) { w.writeExecModePtr("execMode", mode); },
        [&]() { return target_->VEXIExecGetMode(mode); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeExecModePtr("execMode[out]", mode);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver)
{
    auto values = [&](W& w, const char* in) {
        w.writeUnsigned(std::string("instructionCount") + in, count);
        w.writeUnsigned(std::string("stepCycle") + in, stepCycle ? 1 : 0);
        w.writeUnsigned(std::string("stepOver") + in, stepOver ? 1 : 0);
    };
    return logged(
        "VEXIExecSingleStep", 15, [&](W& w) { values(w, ""); },
        [&]() { return target_->VEXIExecSingleStep(count, stepCycle, stepOver); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            values(w, "[in]");
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecReset(uint32_t level)
{
    return logged(
        "VEXIExecReset", 16, [&](W& w) { w.writeUnsigned("resetLevel0", level); },
        [&]() { return target_->VEXIExecReset(level); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("resetLevel0[in]", level);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecContinue()
{
    return logged(
        "VEXIExecContinue", 17, [](W&) {}, [&]() { return target_->VEXIExecContinue(); }, noLearn,
        [&](W& w, VEXIReturn_t status) { w.writeStatus("return", status); });
}

VEXIReturn_t VEXILogger::VEXIExecStop()
{
    return logged(
        "VEXIExecStop", 18, [](W&) {}, [&]() { return target_->VEXIExecStop(); }, noLearn,
        [&](W& w, VEXIReturn_t status) { w.writeStatus("return", status); });
}

VEXIReturn_t VEXILogger::VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIExceptionInfo_t* exceptions)
{
    VEXI_LIST_CALL("VEXIExecGetExceptions", 19,
                   listValues("startExceptionIndex", startIndex, "desiredNumOfExceptions", desiredNum,
                              "actualNumOfExceptions", actualNum, "exceptions", exceptions,
                              VEXI_ARRAY_WRITER(writeExceptionInfoArray)),
                   target_->VEXIExecGetExceptions(startIndex, desiredNum, actualNum, exceptions), noLearn);
}

VEXIReturn_t VEXILogger::VEXIExecAssertException(uint32_t exception, VEXIExceptionAction_t action)
{
    auto values = [&](W& w, const char* in) {
        w.writeUnsigned(std::string("exception") + in, exception);
        w.writeExceptionAction(std::string("action") + in, action);
    };
    return logged(
        "VEXIExecAssertException", 20, [&](W& w) { values(w, ""); },
        [&]() { return target_->VEXIExecAssertException(exception, action); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            values(w, "[in]");
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               VEXIPipeStageInfo_t* stages)
{
    VEXI_LIST_CALL("VEXIExecGetPipeStages", 21,
                   listValues("startPipeStageIndex", startIndex, "desiredNumOfPipeStages", desiredNum,
                              "actualNumOfPipeStages", actualNum, "pipeStages", stages,
                              VEXI_ARRAY_WRITER(writePipeStageInfoArray)),
                   target_->VEXIExecGetPipeStages(startIndex, desiredNum, actualNum, stages), noLearn);
}

VEXIReturn_t VEXILogger::VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                    VEXIPipeStageField_t* fields)
{
    VEXI_LIST_CALL("VEXIExecGetPipeStageFields", 22,
                   listValues("startPipeStageFieldIndex", startIndex, "desiredNumOfPipeStageFields", desiredNum,
                              "actualNumOfPipeStageFields", actualNum, "pipeStageFields", fields,
                              VEXI_ARRAY_WRITER(writePipeStageFieldArray)),
                   target_->VEXIExecGetPipeStageFields(startIndex, desiredNum, actualNum, fields), noLearn);
}

VEXIReturn_t VEXILogger::VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters)
{
    auto values = [&](W& w, const char* in) {
        w.writeCString(std::string("filename") + in, fileName);
        w.writeBool(std::string("loadData") + in, loadData ? 1 : 0);
        w.writeBool(std::string("verbose") + in, verbose ? 1 : 0);
        w.writeCString(std::string("parameters") + in, parameters);
    };
    return logged(
        "VEXIExecLoadApplication", 49, [&](W& w) { values(w, ""); },
        [&]() { return target_->VEXIExecLoadApplication(fileName, loadData, verbose, parameters); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            values(w, "[in]");
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecUnloadApplication(const char* fileName)
{
    return logged(
        "VEXIExecUnloadApplication", 50, [&](W& w) { w.writeCString("filename", fileName); },
        [&]() { return target_->VEXIExecUnloadApplication(fileName); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeCString("filename[in]", fileName);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                       char* fileName, uint32_t fileNameLength, char* parameters,
                                                       uint32_t parametersLength)
{
    return logged(
        "VEXIExecGetLoadedApplications", 44,
        [&](W& w) {
            w.writeUnsigned("startIndex", startIndex);
            w.writeUnsigned("desiredNumberOfApplications", desiredNum);
            w.writeUnsignedPtr("actualNumberOfApplicatiosReturneWriteut", actualNum);
            w.writeCString("filenamesOut", fileName, fileNameLength);
            w.writeUnsigned("filenameLength", fileNameLength);
            w.writeCString("parametersOut", parameters, parametersLength);
            w.writeUnsigned("parametersLength", parametersLength);
        },
        [&]() {
            return target_->VEXIExecGetLoadedApplications(startIndex, desiredNum, actualNum, fileName, fileNameLength,
                                                          parameters, parametersLength);
        },
        noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("startIndex[in]", startIndex);
            w.writeUnsigned("desiredNumberOfApplications[in]", desiredNum);
            w.writeUnsignedPtr("actualNumberOfApplicatiosReturneWriteut[out]", actualNum);
            w.writeCString("filenamesOut[out]", fileName, fileNameLength);
            w.writeCString("parametersOut[out]", parameters, parametersLength);
            w.writeUnsigned("parametersLength[in]", parametersLength);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetInstructionCount(uint64_t& count)
{
    uint64_t* pointer = &count;
    return logged(
        "VEXIGetInstructionCount", 23, [&](W& w) { w.writeUnsignedPtr("instructionCount", pointer); },
        [&]() { return target_->VEXIGetInstructionCount(count); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsignedPtr("instructionCount[out]", pointer);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetCycleCount(uint64_t& count, bool systemCycles)
{
    uint64_t* pointer = &count;
    return logged(
        "VEXIGetCycleCount", 24,
        [&](W& w) {
            w.writeUnsignedPtr("cycleCount", pointer);
            w.writeBool("systemCycles", systemCycles ? 1 : 0);
        },
        [&]() { return target_->VEXIGetCycleCount(count, systemCycles); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsignedPtr("cycleCount[out]", pointer);
            w.writeBool("systemCycles[in]", systemCycles ? 1 : 0);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIRegGroup_t* groups)
{
    VEXI_LIST_CALL("VEXIRegGetGroups", 25,
                   listValues("groupIndex", groupIndex, "desiredNumOfRegGroups", desiredNum, "actualNumOfRegGroups",
                              actualNum, "reg", groups, VEXI_ARRAY_WRITER(writeRegGroupInfoArray)),
                   target_->VEXIRegGetGroups(groupIndex, desiredNum, actualNum, groups), noLearn);
}

VEXIReturn_t VEXILogger::VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       VEXIRegInfo_t* regs)
{
    auto learn = [&](VEXIReturn_t) {
        if (regs == nullptr || actualNum == nullptr)
            return;
        const uint32_t n = std::min(*actualNum, desiredNum);
        for (uint32_t i = 0; i < n; ++i)
            registerNames_[static_cast<int32_t>(regs[i].regNumber)] =
                VEXILoggerXmlGenBase::fieldText(regs[i].name, sizeof regs[i].name);
    };
    auto prefix = [groupId](W& w, const char* in) { w.writeUnsigned(std::string("groupID") + in, groupId); };
    VEXI_LIST_CALL("VEXIRegGetMap", 26,
                   listValues("startRegisterIndex", startIndex, "desiredNumOfRegisters", desiredNum,
                              "actualNumOfRegisters", actualNum, "reg", regs, VEXI_ARRAY_WRITER(writeRegInfoArray),
                              prefix),
                   target_->VEXIRegGetMap(groupId, startIndex, desiredNum, actualNum, regs), learn);
}

VEXIReturn_t VEXILogger::VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                            uint32_t* actualNum, uint32_t* members)
{
    auto prefix = [regNumber](W& w, const char* in) { w.writeUnsigned(std::string("reg") + in, regNumber); };
    auto writer = [](W& w, const std::string& name, const uint32_t* items, uint32_t n) {
        w.writeUnsigned32Array(name, items, n, false);
    };
    VEXI_LIST_CALL("VEXIRegGetCompound", 27,
                   listValues("componentIndex", startIndex, "desiredNumOfComponents", desiredNum,
                              "actualNumOfcomponents", actualNum, "components", members, writer, prefix),
                   target_->VEXIRegGetCompound(regNumber, startIndex, desiredNum, actualNum, members), noLearn);
}

#define VEXI_REG_ACCESS(logName, id, call, actualName)                                                        \
    return logged(                                                                                             \
        logName, id,                                                                                           \
        [&](W& w) {                                                                                            \
            w.writeUnsigned("regCount", count);                                                                \
            w.writeRegValueArray("reg", values, count);                                                        \
            w.writeUnsignedPtr(actualName, actualCount);                                                       \
            w.writeUnsigned("doSideEffects", doSideEffects);                                                   \
        },                                                                                                     \
        [&]() { return call; }, noLearn,                                                                       \
        [&](W& w, VEXIReturn_t status) {                                                                       \
            w.writeUnsigned("regCount[in]", count);                                                            \
            const Counted c = countRule("reg[in/out]", actualCount, count);                                    \
            w.writeRegValueArray(c.name, values, c.n);                                                         \
            w.writeUnsignedPtr(actualName "[out]", actualCount);                                               \
            w.writeUnsigned("doSideEffects[in]", doSideEffects);                                               \
            w.writeStatus("return", status);                                                                   \
        })

VEXIReturn_t VEXILogger::VEXIRegWrite(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects)
{
    VEXI_REG_ACCESS("VEXIRegWrite", 28, target_->VEXIRegWrite(count, values, actualCount, doSideEffects),
                    "numOfRegsWritten");
}

VEXIReturn_t VEXILogger::VEXIRegRead(uint32_t count, VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects)
{
    VEXI_REG_ACCESS("VEXIRegRead", 29, target_->VEXIRegRead(count, values, actualCount, doSideEffects),
                    "numRegsRead");
}

uint64_t VEXILogger::VEXIGetPC(bool* valid)
{
    return logged(
        "VEXIGetPC", 31, [&](W& w) { w.writeBoolPtr("is_virtual", valid); },
        [&]() { return target_->VEXIGetPC(valid); }, noLearn,
        [&](W& w, uint64_t pc) {
            w.writeBoolPtr("is_virtual[out]", valid);
            w.writeHex("return", pc, 16);
        });
}

uint64_t VEXILogger::VEXIGetPC()
{
    return logged(
        "VEXIGetPC", 30, [](W&) {}, [&]() { return target_->VEXIGetPC(); }, noLearn,
        [&](W& w, uint64_t pc) { w.writeHex("return", pc, 16); });
}

VEXIReturn_t VEXILogger::VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                            uint64_t* pcs)
{
    auto writer = [](W& w, const std::string& name, const uint64_t* items, uint32_t n) {
        w.writeUnsigned64Array(name, items, n, false);
    };
    VEXI_LIST_CALL("VEXICommitedPCs", 51,
                   listValues("startIndex", startIndex, "desiredCount", desiredCount, "actualCount", actualCount,
                              "pcs", pcs, writer),
                   target_->VEXIGetCommitedPCs(startIndex, desiredCount, actualCount, pcs), noLearn);
}

VEXIReturn_t VEXILogger::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          VEXIMemSpaceInfo_t* spaces)
{
    auto learn = [&](VEXIReturn_t) {
        if (spaces == nullptr || actualNum == nullptr)
            return;
        const uint32_t n = std::min(*actualNum, desiredNum);
        for (uint32_t i = 0; i < n; ++i)
            memSpaceNames_[static_cast<int32_t>(spaces[i].memSpaceId)] =
                VEXILoggerXmlGenBase::fieldText(spaces[i].name, sizeof spaces[i].name);
    };
    VEXI_LIST_CALL("VEXIMemGetSpaces", 32,
                   listValues("startMemSpaceIndex", startIndex, "desiredNumOfMemSpaces", desiredNum,
                              "actualNumOfMemSpaces", actualNum, "memSpaces", spaces,
                              VEXI_ARRAY_WRITER(writeMemSpaceInfoArray)),
                   target_->VEXIMemGetSpaces(startIndex, desiredNum, actualNum, spaces), learn);
}

VEXIReturn_t VEXILogger::VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, VEXIMemBlockInfo_t* blocks)
{
    auto prefix = [spaceIndex](W& w, const char* in) { w.writeUnsigned(std::string("memorySpace") + in, spaceIndex); };
    VEXI_LIST_CALL("VEXIMemGetBlocks", 33,
                   listValues("memBlockIndex", startIndex, "desiredNumOfMemBlocks", desiredNum,
                              "actualNumOfMemBlocks", actualNum, "memBlocks", blocks,
                              VEXI_ARRAY_WRITER(writeMemBlockInfoArray), prefix),
                   target_->VEXIMemGetBlocks(spaceIndex, startIndex, desiredNum, actualNum, blocks), noLearn);
}

VEXIReturn_t VEXILogger::VEXIMemWrite(VEXIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                      const uint8_t* data, uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    auto values = [&](W& w, const char* in, const char* out) {
        w.writeAddress(std::string("startAddress") + in, startAddress);
        w.writeUnsigned(std::string("unitsToWrite") + in, unitsToWrite);
        w.writeUnsigned(std::string("unitSizeInBytes") + in, unitSizeInBytes);
        w.writeUnsigned8Array(std::string("data") + in, data, dataBytes(unitsToWrite, unitSizeInBytes), true);
        w.writeUnsignedPtr(std::string("actualNumOfUnitsWritten") + out, actualNumOfUnitsWritten);
        w.writeUnsigned(std::string("doSideEffects") + in, doSideEffects);
    };
    return logged(
        "VEXIMemWrite", 34, [&](W& w) { values(w, "", ""); },
        [&]() {
            return target_->VEXIMemWrite(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                         doSideEffects);
        },
        noLearn,
        [&](W& w, VEXIReturn_t status) {
            values(w, "[in]", "[out]");
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIMemRead(VEXIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                     uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects)
{
    return logged(
        "VEXIMemRead", 35,
        [&](W& w) {
            w.writeAddress("startAddress", startAddress);
            w.writeUnsigned("unitsToRead", unitsToRead);
            w.writeUnsigned("unitSizeInBytes", unitSizeInBytes);
            w.writeUnsigned8Array("data", data, dataBytes(unitsToRead, unitSizeInBytes), true);
            w.writeUnsignedPtr("actualNumOfUnitsRead", actualNumOfUnitsRead);
            w.writeUnsigned("doSideEffects", doSideEffects);
        },
        [&]() {
            return target_->VEXIMemRead(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                        doSideEffects);
        },
        noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeAddress("startAddress[in]", startAddress);
            w.writeUnsigned("unitsToRead[in]", unitsToRead);
            w.writeUnsigned("unitSizeInBytes[in]", unitSizeInBytes);
            const Counted c = countRule("data[out]", actualNumOfUnitsRead, unitsToRead);
            w.writeUnsigned8Array(c.name, data, dataBytes(c.n, unitSizeInBytes), true);
            w.writeUnsignedPtr("actualNumOfUnitsRead[out]", actualNumOfUnitsRead);
            w.writeUnsigned("doSideEffects[in]", doSideEffects);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            uint32_t* overlays)
{
    VEXI_LIST_CALL("VEXIGetOverlays", 36,
                   listValues("activeOverlayIndex", activeOverlayIndex, "desiredNumOfActiveOverlays", desiredNum,
                              "actualNumOfActiveOverlays", actualNum, "overlays", overlays,
                              VEXI_ARRAY_WRITER(writeOverlayIdArray)),
                   target_->VEXIMemGetOverlays(activeOverlayIndex, desiredNum, actualNum, overlays), noLearn);
}

VEXIReturn_t VEXILogger::VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        VEXIBptDescription_t* breakpoints)
{
    VEXI_LIST_CALL("VEXIBptGetList", 7,
                   listValues("startIndex", startIndex, "desiredNumOfBpts", desiredNum, "actualNumOfBpts",
                              actualNumOfBpts, "breakpoints", breakpoints,
                              VEXI_ARRAY_WRITER(writeBptDescriptionArray)),
                   target_->VEXIBptGetList(startIndex, desiredNum, actualNumOfBpts, breakpoints), noLearn);
}

VEXIReturn_t VEXILogger::VEXIBptRead(uint32_t breakpointId, VEXIBptRequest_t* request)
{
    return logged(
        "VEXIBptRead", 48,
        [&](W& w) {
            w.writeUnsigned("breakpointId", breakpointId);
            w.writeBptRequest("requestOut", request);
        },
        [&]() { return target_->VEXIBptRead(breakpointId, request); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("breakpointId[in]", breakpointId);
            w.writeBptRequest("requestOut[out]", request);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIBptSet(VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    return logged(
        "VEXIBptSet", 8,
        [&](W& w) {
            w.writeBptRequest("request", request);
            w.writeUnsignedPtr("breakpoint", breakpointId);
        },
        [&]() { return target_->VEXIBptSet(request, breakpointId); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeBptRequest("request[in]", request);
            w.writeUnsignedPtr("breakpoint[out]", breakpointId);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIBptClear(uint32_t breakpointId)
{
    return logged(
        "VEXIBptClear", 9, [&](W& w) { w.writeUnsigned("breakpointId", breakpointId); },
        [&]() { return target_->VEXIBptClear(breakpointId); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("breakpointId[in]", breakpointId);
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIBptConfigure(uint32_t breakpointId, VEXIBptConfigure_t configure)
{
    auto values = [&](W& w, const char* in) {
        w.writeUnsigned(std::string("breakpointId") + in, breakpointId);
        w.writeBptConfigure(std::string("configuration") + in, configure);
    };
    return logged(
        "VEXIBptConfigure", 10, [&](W& w) { values(w, ""); },
        [&]() { return target_->VEXIBptConfigure(breakpointId, configure); }, noLearn,
        [&](W& w, VEXIReturn_t status) {
            values(w, "[in]");
            w.writeStatus("return", status);
        });
}

VEXIReturn_t VEXILogger::VEXIGetCacheInfo(uint32_t memSpaceId, VEXICacheInfo_t* cacheInfo)
{
    return logged(
        "VEXIGetCacheInfo", 37,
        [&](W& w) {
            w.writeUnsigned("memSpaceID", memSpaceId);
            w.writeCacheInfo("cacheInfo", cacheInfo);
        },
        [&]() { return target_->VEXIGetCacheInfo(memSpaceId, cacheInfo); },
        [&](VEXIReturn_t) {
            if (cacheInfo != nullptr)
                cacheInfos_[static_cast<int32_t>(memSpaceId)] = *cacheInfo;
        },
        [&](W& w, VEXIReturn_t status) {
            w.writeUnsigned("memSpaceID[in]", memSpaceId);
            w.writeCacheInfo("cacheInfo[out]", cacheInfo);
            w.writeStatus("return", status);
        });
}

namespace {

const char kUnknownCacheInfo[] = "unknown ChacheInfo";

// Cache lines are not written out; without the space's cache geometry only the mark appears.
void writeCacheData(W& w, bool known, const char* dataName, const char* tagsName)
{
    if (known)
        return;
    w.writeString(dataName, kUnknownCacheInfo);
    w.writeString(tagsName, kUnknownCacheInfo);
}

} // namespace

VEXIReturn_t VEXILogger::VEXICacheRead(VEXILocation_t address, uint32_t linesToRead, uint8_t* data, uint64_t* tags,
                                       bool* isDirty, bool* isValid, uint32_t* numLinesRead, bool doSideEffects)
{
    bool known = false;
    return logged(
        "VEXICacheRead", 38,
        [&](W& w) {
            w.writeLocation("addr", address);
            w.writeUnsigned("linesToRead", linesToRead);
            writeCacheData(w, known, "data", "tags");
            w.writeBoolArray("is_dirty", isDirty, linesToRead);
            w.writeBoolArray("is_valid", isValid, linesToRead);
            w.writeUnsignedPtr("numLinesRead", numLinesRead);
            w.writeBool("doSideEffects", doSideEffects ? 1 : 0);
        },
        [&]() {
            return target_->VEXICacheRead(address, linesToRead, data, tags, isDirty, isValid, numLinesRead,
                                          doSideEffects);
        },
        noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeLocation("addr[in]", address);
            w.writeUnsigned("linesToRead[in]", linesToRead);
            if (numLinesRead != nullptr) {
                const uint32_t n = std::min(linesToRead, *numLinesRead);
                writeCacheData(w, known, "data[out]", "tags[out]");
                w.writeBoolArray("is_dirty[out]", isDirty, n);
                w.writeBoolArray("is_valid[out]", isValid, n);
            }
            w.writeUnsignedPtr("numLinesRead[out]", numLinesRead);
            w.writeBool("doSideEffects[in]", doSideEffects ? 1 : 0);
            w.writeStatus("return", status);
        },
        [&]() { known = cacheInfos_.count(static_cast<int32_t>(address.spaceId)) != 0; });
}

VEXIReturn_t VEXILogger::VEXICacheWrite(VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                        const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                        uint32_t* numLinesWritten, bool doSideEffects)
{
    bool known = false;
    return logged(
        "VEXICacheWrite", 39,
        [&](W& w) {
            w.writeLocation("addr", address);
            w.writeUnsigned("linesToWrite", linesToWrite);
            writeCacheData(w, known, "data", "tags");
            w.writeBoolArray("is_dirty", isDirty, linesToWrite);
            w.writeBoolArray("is_valid", isValid, linesToWrite);
            w.writeUnsignedPtr("numLinesWritten", numLinesWritten);
            w.writeBool("doSideEffects", doSideEffects ? 1 : 0);
        },
        [&]() {
            return target_->VEXICacheWrite(address, linesToWrite, data, tags, isDirty, isValid, numLinesWritten,
                                           doSideEffects);
        },
        noLearn,
        [&](W& w, VEXIReturn_t status) {
            w.writeLocation("addr[in]", address);
            w.writeUnsigned("linesToWrite[in]", linesToWrite);
            if (numLinesWritten != nullptr) {
                const uint32_t n = std::min(linesToWrite, *numLinesWritten);
                writeCacheData(w, known, "data[in]", "tags[in]");
                w.writeBoolArray("is_dirty[out]", isDirty, n);
                w.writeBoolArray("is_valid[out]", isValid, n);
            }
            w.writeUnsignedPtr("numLinesWritten[out]", numLinesWritten);
            w.writeBool("doSideEffects[in]", doSideEffects ? 1 : 0);
            w.writeStatus("return", status);
        },
        [&]() { known = cacheInfos_.count(static_cast<int32_t>(address.spaceId)) != 0; });
}

VEXIAddrComplete_t VEXILogger::VEXIVirtualToPhysical(VEXIAddrComplete_t virtualAddress)
{
    return logged(
        "VEXI.VirtualToPhysical", 40, [&](W& w) { w.writeAddress("vaddr", virtualAddress); },
        [&]() { return target_->VEXIVirtualToPhysical(virtualAddress); }, noLearn,
        [&](W& w, const VEXIAddrComplete_t& result) {
            w.writeAddress("vaddr[in]", virtualAddress);
            w.writeAddress("return", result);
        });
}

VEXIAddrComplete_t VEXILogger::VEXIPhysicalToVirtual(VEXIAddrComplete_t physicalAddress)
{
    return logged(
        "VEXI.PhysicalToVirtual", 41, [&](W& w) { w.writeAddress("paddr", physicalAddress); },
        [&]() { return target_->VEXIPhysicalToVirtual(physicalAddress); }, noLearn,
        [&](W& w, const VEXIAddrComplete_t& result) {
            w.writeAddress("paddr[in]", physicalAddress);
            w.writeAddress("return", result);
        });
}

} // namespace VEXI2Logger
