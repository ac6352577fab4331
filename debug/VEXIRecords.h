#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-layout records of the debug interface. Separately built modules and
// debuggers exchange them byte for byte, so their layouts are checked below.
namespace eslapi {

enum VEXIReturn_t : uint32_t {
    VEXI_STATUS_OK = 0,
    VEXI_STATUS_GeneralError = 1,
    VEXI_STATUS_UnknownCommand = 2,
    VEXI_STATUS_IllegalArgument = 3,
    VEXI_STATUS_CmdNotSupported = 4,
    VEXI_STATUS_ArgNotSupported = 5,
    VEXI_STATUS_InsufficientResources = 6,
    VEXI_STATUS_TargetNotResponding = 7,
    VEXI_STATUS_TargetBusy = 8,
    VEXI_STATUS_BufferSize = 9,
    VEXI_STATUS_SecurityViolation = 10,
    VEXI_STATUS_PermissionDenied = 11,
};

constexpr size_t VEXI_TEXT_SIZE = 1024;

// Copies at most 1023 characters and zero-fills the rest; a null source only
// empties the text.
void copyTextField(char (&field)[VEXI_TEXT_SIZE], const char* source);

enum VEXIParameterType_t : uint32_t {
    VEXI_PARAM_INVALID = 0,
    VEXI_PARAM_STRING = 1,
    VEXI_PARAM_BOOL = 2,
    VEXI_PARAM_INT = 3,
};

struct VEXITargetInfo_t {
    VEXITargetInfo_t();
    VEXITargetInfo_t(uint32_t id, const char* targetName, const char* instanceName, const char* version,
                     const char* description, const char* componentType, uint32_t numberOfParameters,
                     bool executesSoftware, uint32_t isHardwareModel, const char* systemName, uint32_t systemID,
                     const char* systemDescription, bool canRunInBackground);

    uint32_t id;
    char targetName[VEXI_TEXT_SIZE];
    char instanceName[VEXI_TEXT_SIZE];
    char version[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
    char componentType[VEXI_TEXT_SIZE];
    uint32_t numberOfParameters;
    bool executesSoftware;
    uint32_t isHardwareModel;
    char systemName[VEXI_TEXT_SIZE];
    uint32_t systemID;
    char systemDescription[VEXI_TEXT_SIZE];
    bool canRunInBackground;
};

struct VEXIParameterInfo_t {
    VEXIParameterInfo_t();
    VEXIParameterInfo_t(uint32_t id, const char* name, VEXIParameterType_t dataType, const char* description,
                        uint32_t isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                        const char* defaultString);

    uint32_t id;
    char name[VEXI_TEXT_SIZE];
    VEXIParameterType_t dataType;
    char description[VEXI_TEXT_SIZE];
    uint32_t isRunTime;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    char defaultString[VEXI_TEXT_SIZE];
};

struct VEXIParameterValue_t {
    // Prepared for filling: no parameter, zero value, all-zero text.
    VEXIParameterValue_t();
    VEXIParameterValue_t(uint32_t parameterID, VEXIParameterType_t dataType, int64_t intValue,
                         const char* stringValue);

    uint32_t parameterID;
    VEXIParameterType_t dataType;
    int64_t intValue;
    char stringValue[VEXI_TEXT_SIZE];
};

enum : uint16_t {
    VEXI_TARGET_FEATURE_BPT_PROGRAM = 0x01,
    VEXI_TARGET_FEATURE_BPT_MEMORY = 0x02,
    VEXI_TARGET_FEATURE_BPT_REGISTER = 0x04,
    VEXI_TARGET_FEATURE_BPT_INST_STEP = 0x08,
    VEXI_TARGET_FEATURE_BPT_PROGRAM_RANGE = 0x10,
    VEXI_TARGET_FEATURE_BPT_EXCEPTION = 0x20,
};

struct VEXITargetFeatures_t {
    VEXITargetFeatures_t();
    VEXITargetFeatures_t(const char* targetName, const char* targetVersion, uint32_t nrBreakpointsAvailable,
                         bool fOverlaySupportAvailable, bool fProfilingAvailable, uint32_t nrResetLevels,
                         uint32_t nrExecModes, uint32_t nrExceptions, uint32_t nrMemSpaces, uint32_t nrRegisterGroups,
                         uint32_t nrPipeStages, uint32_t nPCRegNum, uint16_t handledBreakpoints,
                         uint32_t nrOfHWThreads, uint32_t nExtendedTargetFeaturesRegNum,
                         const char* canonicalRegisterDescription, const char* canonicalMemoryDescription,
                         bool canCompleteMultipleInstructionsPerCycle);

    char targetName[VEXI_TEXT_SIZE];
    char targetVersion[VEXI_TEXT_SIZE];
    uint32_t nrBreakpointsAvailable;
    bool fOverlaySupportAvailable;
    bool fProfilingAvailable;
    uint32_t nrResetLevels;
    uint32_t nrExecModes;
    uint32_t nrExceptions;
    uint32_t nrMemSpaces;
    uint32_t nrRegisterGroups;
    uint32_t nrPipeStages;
    uint32_t nPCRegNum;
    uint16_t handledBreakpoints;
    uint32_t nrOfHWThreads;
    bool nExtendedTargetFeaturesRegNumValid;
    uint32_t nExtendedTargetFeaturesRegNum;
    char canonicalRegisterDescription[VEXI_TEXT_SIZE];
    char canonicalMemoryDescription[VEXI_TEXT_SIZE];
    bool canCompleteMultipleInstructionsPerCycle;
};

enum VEXIRegType_t : uint32_t { VEXI_REGTYPE_Simple = 0, VEXI_REGTYPE_Compound = 1 };

enum VEXIRegDisplay_t : uint32_t {
    VEXI_REGTYPE_HEX = 0,
    VEXI_REGTYPE_UINT = 1,
    VEXI_REGTYPE_INT = 2,
    VEXI_REGTYPE_BOOL = 3,
    VEXI_REGTYPE_FLOAT = 4,
    VEXI_REGTYPE_SYMBOL = 5,
    VEXI_REGTYPE_STRING = 6,
    VEXI_REGTYPE_PC = 7,
    VEXI_REGTYPE_BIN = 8,
    VEXI_REGTYPE_OCT = 9,
};

enum VEXIRegAttribute_t : uint32_t {
    VEXI_REG_READ_WRITE = 0,
    VEXI_REG_READ_ONLY = 1,
    VEXI_REG_WRITE_ONLY = 2,
    VEXI_REG_READ_WRITE_RESTRICTED = 3,
    VEXI_REG_READ_ONLY_RESTRICTED = 4,
    VEXI_REG_WRITE_ONLY_RESTRICTED = 5,
};

struct VEXIRegisterDetails_t {
    VEXIRegType_t type;
    uint32_t count;
};

struct VEXIRegisterSymbol_t;

struct VEXIRegisterInfo_t {
    VEXIRegisterInfo_t();

    char name[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
    uint32_t regNumber;
    uint32_t bitsWide;
    uint32_t hasSideEffects;
    VEXIRegisterDetails_t details;
    VEXIRegDisplay_t display;
    uint32_t numSymbols;
    const VEXIRegisterSymbol_t* symbols;
    char fpFormat[VEXI_TEXT_SIZE];
    uint32_t lsbOffset;
    int32_t dwarfIndex;
    bool isProfiled;
    bool isPipeStageField;
    uint32_t threadID;
    VEXIRegAttribute_t attribute;
    uint32_t canonicalRegisterNumber;
};

struct VEXISimulationInfo_t {
    VEXISimulationInfo_t();
    VEXISimulationInfo_t(uint32_t id, const char* name, const char* description);

    uint32_t id;
    char name[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
};

struct VEXIFactoryErrorMessage_t {
    static constexpr size_t kMessageSize = 16384;
    VEXIFactoryErrorMessage_t();

    uint32_t errorCode;
    uint32_t erroneousParameterId;
    char message[kMessageSize];
    uint32_t severity;
};

// Runs construct on count records lying stride bytes apart from first.
void constructArrayElements(void* first, size_t stride, size_t count, void (*construct)(void* element));

static_assert(sizeof(VEXITargetInfo_t) == 7192 && offsetof(VEXITargetInfo_t, numberOfParameters) == 5124 &&
              offsetof(VEXITargetInfo_t, executesSoftware) == 5128 &&
              offsetof(VEXITargetInfo_t, systemName) == 5136 && offsetof(VEXITargetInfo_t, systemID) == 6160 &&
              offsetof(VEXITargetInfo_t, canRunInBackground) == 7188);
static_assert(sizeof(VEXIParameterInfo_t) == 3112 && offsetof(VEXIParameterInfo_t, dataType) == 1028 &&
              offsetof(VEXIParameterInfo_t, isRunTime) == 2056 && offsetof(VEXIParameterInfo_t, minValue) == 2064 &&
              offsetof(VEXIParameterInfo_t, defaultString) == 2088);
static_assert(sizeof(VEXIParameterValue_t) == 1040 && offsetof(VEXIParameterValue_t, intValue) == 8 &&
              offsetof(VEXIParameterValue_t, stringValue) == 16);
static_assert(sizeof(VEXITargetFeatures_t) == 4152 && offsetof(VEXITargetFeatures_t, nrResetLevels) == 2056 &&
              offsetof(VEXITargetFeatures_t, handledBreakpoints) == 2084 &&
              offsetof(VEXITargetFeatures_t, nrOfHWThreads) == 2088 &&
              offsetof(VEXITargetFeatures_t, nExtendedTargetFeaturesRegNum) == 2096 &&
              offsetof(VEXITargetFeatures_t, canonicalMemoryDescription) == 3124 &&
              offsetof(VEXITargetFeatures_t, canCompleteMultipleInstructionsPerCycle) == 4148);
static_assert(sizeof(VEXIRegisterInfo_t) == 3136 && offsetof(VEXIRegisterInfo_t, details) == 2060 &&
              offsetof(VEXIRegisterInfo_t, symbols) == 2080 && offsetof(VEXIRegisterInfo_t, fpFormat) == 2088 &&
              offsetof(VEXIRegisterInfo_t, dwarfIndex) == 3116 && offsetof(VEXIRegisterInfo_t, threadID) == 3124 &&
              offsetof(VEXIRegisterInfo_t, canonicalRegisterNumber) == 3132);
static_assert(sizeof(VEXISimulationInfo_t) == 2052);

} // namespace eslapi
