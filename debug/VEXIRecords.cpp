#include "debug/VEXIRecords.h"

#include <cstring>

namespace eslapi {

void copyTextField(char (&field)[VEXI_TEXT_SIZE], const char* source)
{
    if (source == nullptr) {
        field[0] = '\0';
        return;
    }
    const size_t length = strnlen(source, VEXI_TEXT_SIZE - 1);
    std::memcpy(field, source, length);
    std::memset(field + length, 0, VEXI_TEXT_SIZE - length);
}

VEXITargetInfo_t::VEXITargetInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXITargetInfo_t::VEXITargetInfo_t(uint32_t id_, const char* targetName_, const char* instanceName_,
                                   const char* version_, const char* description_, const char* componentType_,
                                   uint32_t numberOfParameters_, bool executesSoftware_, uint32_t isHardwareModel_,
                                   const char* systemName_, uint32_t systemID_, const char* systemDescription_,
                                   bool canRunInBackground_)
    : VEXITargetInfo_t()
{
    id = id_;
    copyTextField(targetName, targetName_);
    copyTextField(instanceName, instanceName_);
    copyTextField(version, version_);
    copyTextField(description, description_);
    copyTextField(componentType, componentType_);
    numberOfParameters = numberOfParameters_;
    executesSoftware = executesSoftware_;
    isHardwareModel = isHardwareModel_;
    copyTextField(systemName, systemName_);
    systemID = systemID_;
    copyTextField(systemDescription, systemDescription_);
    canRunInBackground = canRunInBackground_;
}

VEXIParameterInfo_t::VEXIParameterInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIParameterInfo_t::VEXIParameterInfo_t(uint32_t id_, const char* name_, VEXIParameterType_t dataType_,
                                         const char* description_, uint32_t isRunTime_, int64_t minValue_,
                                         int64_t maxValue_, int64_t defaultValue_, const char* defaultString_)
    : VEXIParameterInfo_t()
{
    id = id_;
    copyTextField(name, name_);
    dataType = dataType_;
    copyTextField(description, description_);
    isRunTime = isRunTime_;
    minValue = minValue_;
    maxValue = maxValue_;
    defaultValue = defaultValue_;
    copyTextField(defaultString, defaultString_);
}

VEXIParameterValue_t::VEXIParameterValue_t()
{
    std::memset(this, 0, sizeof *this);
    parameterID = 0xFFFFFFFFu;
}

VEXIParameterValue_t::VEXIParameterValue_t(uint32_t parameterID_, VEXIParameterType_t dataType_, int64_t intValue_,
                                           const char* stringValue_)
    : VEXIParameterValue_t()
{
    parameterID = parameterID_;
    dataType = dataType_;
    intValue = intValue_;
    copyTextField(stringValue, stringValue_);
}

VEXITargetFeatures_t::VEXITargetFeatures_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXITargetFeatures_t::VEXITargetFeatures_t(
    const char* targetName_, const char* targetVersion_, uint32_t nrBreakpointsAvailable_,
    bool fOverlaySupportAvailable_, bool fProfilingAvailable_, uint32_t nrResetLevels_, uint32_t nrExecModes_,
    uint32_t nrExceptions_, uint32_t nrMemSpaces_, uint32_t nrRegisterGroups_, uint32_t nrPipeStages_,
    uint32_t nPCRegNum_, uint16_t handledBreakpoints_, uint32_t nrOfHWThreads_,
    uint32_t nExtendedTargetFeaturesRegNum_, const char* canonicalRegisterDescription_,
    const char* canonicalMemoryDescription_, bool canCompleteMultipleInstructionsPerCycle_)
    : VEXITargetFeatures_t()
{
    copyTextField(targetName, targetName_);
    copyTextField(targetVersion, targetVersion_);
    nrBreakpointsAvailable = nrBreakpointsAvailable_;
    fOverlaySupportAvailable = fOverlaySupportAvailable_;
    fProfilingAvailable = fProfilingAvailable_;
    nrResetLevels = nrResetLevels_;
    nrExecModes = nrExecModes_;
    nrExceptions = nrExceptions_;
    nrMemSpaces = nrMemSpaces_;
    nrRegisterGroups = nrRegisterGroups_;
    nrPipeStages = nrPipeStages_;
    nPCRegNum = nPCRegNum_;
    handledBreakpoints = handledBreakpoints_;
    nrOfHWThreads = nrOfHWThreads_;
    nExtendedTargetFeaturesRegNumValid = nExtendedTargetFeaturesRegNum_ != 0xFFFFFFFFu;
    nExtendedTargetFeaturesRegNum = nExtendedTargetFeaturesRegNum_;
    copyTextField(canonicalRegisterDescription, canonicalRegisterDescription_);
    copyTextField(canonicalMemoryDescription, canonicalMemoryDescription_);
    canCompleteMultipleInstructionsPerCycle = canCompleteMultipleInstructionsPerCycle_;
}

VEXIRegisterInfo_t::VEXIRegisterInfo_t()
{
    std::memset(this, 0, sizeof *this);
    dwarfIndex = -1;
}

VEXIRegGroup_t::VEXIRegGroup_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIRegValue_t::VEXIRegValue_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIMemSpaceInfo_t::VEXIMemSpaceInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIMemBlockInfo_t::VEXIMemBlockInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIBptRequest_t::VEXIBptRequest_t()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

VEXIBptRequest_t::VEXIBptRequest_t(const VEXIAddrComplete_t& address_, uint64_t sizeOfAddressRange_, uint32_t enabled_,
                                   const char* conditions_, bool useFormalCondition_,
                                   const VEXIBptCondition_t& formalCondition_, VEXIBptType_t type_,
                                   uint32_t regNumber_, uint32_t temporary_, uint8_t triggerType_,
                                   uint32_t continueExecution_)
    : VEXIBptRequest_t()
{
    address = address_;
    sizeOfAddressRange = sizeOfAddressRange_;
    enabled = enabled_;
    copyTextField(conditions, conditions_);
    useFormalCondition = useFormalCondition_;
    formalCondition = formalCondition_;
    type = type_;
    regNumber = regNumber_;
    temporary = temporary_;
    triggerType = triggerType_;
    continueExecution = continueExecution_;
}

VEXIBptCondition_t::VEXIBptCondition_t(VEXIBptConditionOperator_t conditionOperator_, uint64_t comparisonValue_,
                                       uint32_t threadID_, uint32_t ignoreCount_, uint32_t bitwidth_)
    : conditionOperator(conditionOperator_), comparisonValue(comparisonValue_), threadID(threadID_),
      ignoreCount(ignoreCount_), bitwidth(bitwidth_)
{
}

VEXIBptDescription_t::VEXIBptDescription_t()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

VEXIExecMode_t::VEXIExecMode_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIResetLevel_t::VEXIResetLevel_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXIExceptionInfo_t::VEXIExceptionInfo_t()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

VEXIPipeStageInfo_t::VEXIPipeStageInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXISimulationInfo_t::VEXISimulationInfo_t()
{
    std::memset(this, 0, sizeof *this);
}

VEXISimulationInfo_t::VEXISimulationInfo_t(uint32_t id_, const char* name_, const char* description_)
    : VEXISimulationInfo_t()
{
    id = id_;
    copyTextField(name, name_);
    copyTextField(description, description_);
}

VEXIFactoryErrorMessage_t::VEXIFactoryErrorMessage_t()
{
    std::memset(this, 0, sizeof *this);
    erroneousParameterId = 0xFFFFFFFFu;
}

void constructArrayElements(void* first, size_t stride, size_t count, void (*construct)(void* element))
{
    auto* p = static_cast<unsigned char*>(first);
    for (size_t i = 0; i < count; ++i)
        construct(p + i * stride);
}

} // namespace eslapi
