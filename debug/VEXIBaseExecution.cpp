#include "debug/VEXIBase.h"

#include "debug/VEXIParameterStore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>

namespace kl {

namespace {

using GetIntFn = uint32_t (*)(void*, uint32_t, int64_t&);
using GetStringFn = uint32_t (*)(void*, uint32_t, std::string&);
using SetIntFn = uint32_t (*)(void*, uint32_t, const int64_t*);
using SetStringFn = uint32_t (*)(void*, uint32_t, const std::string&);

const char* const kInvalidParameterId =
    "Invalid parameter ID %d (note that the parameter IDs reported by VEXIFactory::GetParameters()"
    "                          can not be used for VEXI::VEXISetParameters(), instead the ones reported by "
    "VEXI::VEXIGetparameters()                          of the same VEXI interface must be used)\n";

// Copies text into a caller's buffer of size bytes: at most size - 1 characters and a terminator.
void copyToBuffer(char* buffer, uint32_t size, const std::string& text)
{
    if (size == 0)
        return;
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// The PC read through the feature record and the register slot; ok tells whether one value was read.
uint64_t readProgramCounter(VEXIBase& base, bool& ok)
{
    ok = false;
    eslapi::VEXITargetFeatures_t features;
    if (base.VEXIXfaceGetFeatures(&features) != eslapi::VEXI_STATUS_OK)
        return 0;
    eslapi::VEXIRegValue_t value;
    value.regNumber = features.nPCRegNum;
    value.offset128 = 0;
    uint32_t read = 0;
    if (base.VEXIRegRead(1, &value, &read, 0) != eslapi::VEXI_STATUS_OK || read != 1)
        return 0;
    ok = true;
    uint64_t pc = 0;
    for (int i = 7; i >= 0; --i)
        pc = (pc << 8) | value.bytes[i];
    return pc;
}

// Whether the engine reports the target running; false when it cannot tell.
bool targetRunning(VEXIExecutionControlProtocolKilnMaker& port)
{
    return !port.getExecMode.isUnbound() && port.getExecMode() == eslapi::VEXI_EXECMODE_Run;
}

} // namespace

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (features == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    runTableQueryPreamble();
    tablesFinalised_ = true;
    *features = features_;
    if (userPort_.VEXIModifyTargetFeatures.isUnbound())
        return eslapi::VEXI_STATUS_OK;
    try {
        return userPort_.VEXIModifyTargetFeatures(features);
    } catch (const std::exception& error) {
        lastError_ = error.what();
    } catch (...) {
        lastError_ = "Unknown exception occurred.";
    }
    return eslapi::VEXI_STATUS_GeneralError;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    if (targetInfo == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (vexiExecPort_.getTargetInfo.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    return vexiExecPort_.getTargetInfo(this, targetInfo);
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                 eslapi::VEXIParameterInfo_t* params)
{
    if (actualNum == nullptr || params == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (!vexiPort_.GetParameters.isUnbound())
        return vexiPort_.GetParameters(startIndex, desiredNum, actualNum, params);
    *actualNum = 0;
    if (parameterInfos_.empty())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    const uint64_t end = std::min<uint64_t>(parameterInfos_.size(), uint64_t(startIndex) + desiredNum);
    uint32_t copied = 0;
    for (uint64_t i = startIndex; i < end; ++i)
        params[copied++] = parameterInfos_[i];
    *actualNum = copied;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info)
{
    if (name == nullptr || info == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (!vexiPort_.GetParameterInfo.isUnbound())
        return vexiPort_.GetParameterInfo(name, info);
    for (const eslapi::VEXIParameterInfo_t& candidate : parameterInfos_) {
        if (strncmp(candidate.name, name, sizeof candidate.name) == 0) {
            *info = candidate;
            return eslapi::VEXI_STATUS_OK;
        }
    }
    return parameterInfos_.empty() ? eslapi::VEXI_STATUS_CmdNotSupported : eslapi::VEXI_STATUS_GeneralError;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                      eslapi::VEXIParameterValue_t* values)
{
    if (actualCount == nullptr || values == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualCount = 0;
    if (!vexiPort_.GetParameterValues.isUnbound())
        return vexiPort_.GetParameterValues(count, actualCount, values);
    for (uint32_t i = 0; i < count; ++i) {
        eslapi::VEXIParameterValue_t& value = values[i];
        const VEXIParameterAccessor* accessor = findParameterAccessor(value.parameterID);
        if (accessor == nullptr)
            return eslapi::VEXI_STATUS_GeneralError;
        uint32_t result = eslapi::VEXI_STATUS_GeneralError;
        if (value.dataType == eslapi::VEXI_PARAM_STRING) {
            if (accessor->getString.empty())
                return eslapi::VEXI_STATUS_GeneralError;
            std::string text;
            result = accessor->getString.call<GetStringFn>(value.parameterID, text);
            if (result == eslapi::VEXI_STATUS_OK)
                eslapi::copyTextField(value.stringValue, text.c_str());
        } else if (value.dataType == eslapi::VEXI_PARAM_BOOL || value.dataType == eslapi::VEXI_PARAM_INT) {
            if (accessor->getInt.empty())
                return eslapi::VEXI_STATUS_GeneralError;
            result = accessor->getInt.call<GetIntFn>(value.parameterID, value.intValue);
        } else {
            return eslapi::VEXI_STATUS_GeneralError;
        }
        if (result != eslapi::VEXI_STATUS_OK)
            return AccessFuncResultToVexiStatus(result);
        ++*actualCount;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                 eslapi::VEXIFactoryErrorMessage_t* error)
{
    if (error == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    error->errorCode = 0;
    error->erroneousParameterId = 0xFFFFFFFF;
    error->message[0] = '\0';
    error->severity = 0;
    if (count == 0)
        return eslapi::VEXI_STATUS_OK;
    if (values == nullptr) {
        error->errorCode = 11;
        std::snprintf(error->message, sizeof error->message, "%s", "Argument 'params' must not be NULL");
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    const eslapi::VEXIReturn_t status = setParametersImpl(count, values, error);
    if (status == eslapi::VEXI_STATUS_OK)
        callbackObj_.refresh(8);
    return status;
}

eslapi::VEXIReturn_t VEXIBase::setParametersImpl(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                 eslapi::VEXIFactoryErrorMessage_t* error)
{
    if (!vexiPort_.SetParameters.isUnbound())
        return vexiPort_.SetParameters(count, values, error);
    if (values == nullptr || error == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < count; ++i) {
        const eslapi::VEXIParameterValue_t& value = values[i];
        const VEXIParameterAccessor* accessor = findParameterAccessor(value.parameterID);
        if (accessor == nullptr) {
            error->errorCode = 10;
            std::snprintf(error->message, sizeof error->message, kInvalidParameterId,
                          static_cast<int>(value.parameterID));
            return eslapi::VEXI_STATUS_GeneralError;
        }
        uint32_t result = eslapi::VEXI_STATUS_GeneralError;
        if (value.dataType == eslapi::VEXI_PARAM_STRING) {
            if (accessor->setString.empty())
                return eslapi::VEXI_STATUS_GeneralError;
            const std::string text(value.stringValue, strnlen(value.stringValue, sizeof value.stringValue));
            result = accessor->setString.call<SetStringFn>(value.parameterID, text);
        } else if (value.dataType == eslapi::VEXI_PARAM_BOOL || value.dataType == eslapi::VEXI_PARAM_INT) {
            if (accessor->setInt.empty())
                return eslapi::VEXI_STATUS_GeneralError;
            result = accessor->setInt.call<SetIntFn>(value.parameterID, &value.intValue);
        } else {
            return eslapi::VEXI_STATUS_GeneralError;
        }
        if (result != eslapi::VEXI_STATUS_OK)
            return AccessFuncResultToVexiStatus(result);
    }
    return eslapi::VEXI_STATUS_OK;
}

void VEXIBase::createParameterStore(const std::vector<eslapi::VEXIParameterInfo_t>& infos, const Params& params)
{
    // The accessors of a store point into it, so a store, once made, stays.
    if (parameterStore_) {
        std::fprintf(stderr, "VEXIBase::createParameterStore(): component '%s' already has a parameter store\n",
                     name_.c_str());
        return;
    }
    parameterStore_.reset(new VEXIParameterStore(this, infos, params));
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                eslapi::VEXIExecMode_t* modes)
{
    if (actualNum == nullptr || modes == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t copied = 0;
    for (uint64_t i = startIndex; i < execModes_.size() && copied < desiredNum; ++i, ++copied) {
        modes[copied].number = static_cast<uint32_t>(i);
        eslapi::copyTextField(modes[copied].name, execModes_[i].c_str());
    }
    *actualNum = copied;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                      eslapi::VEXIResetLevel_t* levels)
{
    if (actualNum == nullptr || levels == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    uint32_t copied = 0;
    for (uint64_t i = startIndex; i < resetLevels_.size() && copied < desiredNum; ++i, ++copied) {
        levels[copied].number = static_cast<uint32_t>(i);
        eslapi::copyTextField(levels[copied].name, resetLevels_[i].c_str());
    }
    *actualNum = copied;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecSetMode(uint32_t mode)
{
    if (mode == eslapi::VEXI_EXECMODE_Stop)
        return VEXIExecStop();
    if (mode == eslapi::VEXI_EXECMODE_Run)
        return VEXIExecContinue();
    return eslapi::VEXI_STATUS_ArgNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetMode(uint32_t* mode)
{
    if (mode == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (vexiExecPort_.getExecMode.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    *mode = vexiExecPort_.getExecMode();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver)
{
    if (!userPort_.VEXIExecSingleStep.isUnbound())
        return userPort_.VEXIExecSingleStep(count, stepCycle ? 1 : 0, stepOver ? 1 : 0);
    if (stepOver)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    if (targetRunning(vexiExecPort_))
        return eslapi::VEXI_STATUS_TargetBusy;
    if (stepCycle) {
        if (vexiExecPort_.stepCycle.isUnbound())
            return eslapi::VEXI_STATUS_CmdNotSupported;
        return vexiExecPort_.stepCycle(count);
    }
    if (count > 1)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    if (pendingStepBreakpoint_ != -1)
        return eslapi::VEXI_STATUS_TargetBusy;

    // A component that counts instructions ends the step itself.
    if (!vexiPort_.GetInstructionCount.isUnbound()) {
        const eslapi::VEXIReturn_t status = vexiPort_.GetInstructionCount(stepStartInstructionCount_);
        if (status != eslapi::VEXI_STATUS_OK)
            return status;
        if (!vexiExecPort_.run.isUnbound() && vexiExecPort_.run() == eslapi::VEXI_STATUS_OK) {
            pendingStepBreakpoint_ = 0;
            return eslapi::VEXI_STATUS_OK;
        }
    }

    // Otherwise the step runs to a temporary breakpoint at the next PC.
    VEXIBreakpoint step;
    step.request.type = eslapi::VEXI_BPT_INST_STEP;
    step.request.enabled = 1;
    step.request.temporary = 1;
    step.request.useFormalCondition = true;
    step.request.formalCondition.conditionOperator = eslapi::VEXI_BPT_COND_UNCONDITIONAL;
    step.request.continueExecution = 0;
    step.request.address.overlay = 0;
    step.request.address.location.spaceId = 0;
    step.request.address.location.addr = VEXIGetPC();
    step.id = takeBreakpointId();
    breakpointLists_[kProgramList].push_back(step);
    pendingStepBreakpoint_ = static_cast<int32_t>(step.id);
    recomputeBreakpointActivity();

    const eslapi::VEXIReturn_t status =
        vexiExecPort_.run.isUnbound() ? eslapi::VEXI_STATUS_CmdNotSupported : vexiExecPort_.run();
    if (status != eslapi::VEXI_STATUS_OK)
        clearPendingStep();
    return status;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecReset(uint32_t level)
{
    if (level >= features_.nrResetLevels)
        return eslapi::VEXI_STATUS_ArgNotSupported;
    if (vexiExecPort_.reset.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    const eslapi::VEXIReturn_t status = vexiExecPort_.reset(level);
    if (status != eslapi::VEXI_STATUS_OK)
        return status;
    refreshBreakpointValues();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecContinue()
{
    if (targetRunning(vexiExecPort_))
        return eslapi::VEXI_STATUS_TargetBusy;
    if (vexiExecPort_.run.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    return vexiExecPort_.run();
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecStop()
{
    if (vexiExecPort_.stop.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    return vexiExecPort_.stop();
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum,
                                                             uint32_t* actualNum, char* fileName,
                                                             uint32_t fileNameLength, char* parameters,
                                                             uint32_t parametersLength)
{
    if (actualNum == nullptr || fileName == nullptr || parameters == nullptr || fileNameLength == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    if (desiredNum == 0)
        return eslapi::VEXI_STATUS_OK;
    if (targetRunning(vexiExecPort_))
        return eslapi::VEXI_STATUS_TargetBusy;
    if (vexiPort_.GetApplicationsAndCommandLineParams.isUnbound())
        return eslapi::VEXI_STATUS_OK;
    std::map<std::string, std::string> applications;
    vexiPort_.GetApplicationsAndCommandLineParams(applications);

    // Callers ask one at a time, so the buffers hold the last entry visited.
    const uint64_t end = uint64_t(startIndex) + desiredNum;
    uint64_t position = 0;
    uint32_t visited = 0;
    for (const auto& application : applications) {
        if (position >= end)
            break;
        if (position++ < startIndex)
            continue;
        copyToBuffer(fileName, fileNameLength, application.first);
        copyToBuffer(parameters, parametersLength, application.second);
        ++visited;
    }
    *actualNum = visited;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetInstructionCount(uint64_t& count)
{
    if (!userPort_.VEXIGetInstructionCount.isUnbound())
        return userPort_.VEXIGetInstructionCount(count);
    if (!vexiPort_.GetInstructionCount.isUnbound())
        return vexiPort_.GetInstructionCount(count);
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetCycleCount(uint64_t& count, bool systemCycles)
{
    if (!userPort_.VEXIGetCycleCount.isUnbound())
        return userPort_.VEXIGetCycleCount(count, systemCycles);
    if (!vexiPort_.GetCycleCount.isUnbound())
        return vexiPort_.GetCycleCount(count, systemCycles);
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint64_t VEXIBase::VEXIGetPC(bool* valid)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    bool ok = false;
    const uint64_t pc = readProgramCounter(*this, ok);
    if (valid != nullptr)
        *valid = ok;
    return pc;
}

uint64_t VEXIBase::VEXIGetPC()
{
    bool ok = false;
    return readProgramCounter(*this, ok);
}

eslapi::VEXIDisassembler* VEXIBase::VEXIGetDisassembler()
{
    if (!userPort_.VEXIGetDisassembler.isUnbound())
        return userPort_.VEXIGetDisassembler();
    return nullptr;
}

} // namespace kl
