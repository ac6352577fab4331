#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// The name the debugger-facing tables use for a register description.
using VEXIRegInfo_t = VEXIRegisterInfo_t;
using VEXIRegDetails_t = VEXIRegisterDetails_t;

struct VEXIRegGroup_t {
    VEXIRegGroup_t();

    uint32_t groupID;
    char description[VEXI_TEXT_SIZE];
    uint32_t numRegsInGroup;
    char name[VEXI_TEXT_SIZE];
    bool isPseudoRegister;
};
using VEXIRegGroupInfo_t = VEXIRegGroup_t;

// One 128-bit slice (offset128) of a register value, least significant byte first.
struct VEXIRegValue_t {
    VEXIRegValue_t();

    uint32_t regNumber;
    uint8_t bytes[16];
    uint16_t offset128;
    bool isUndefined;
    VEXIRegAttribute_t attribute;
};

struct VEXILocation_t {
    uint32_t spaceId = 0; // memory-space index as the target lists it
    uint64_t addr = 0;
};

struct VEXIAddrComplete_t {
    uint32_t overlay = 0;
    VEXILocation_t location;
};
using VEXIAddress_t = VEXIAddrComplete_t;

enum VEXIMemReadWrite_t : uint32_t { VEXI_MEM_ReadOnly = 0, VEXI_MEM_WriteOnly = 1, VEXI_MEM_ReadWrite = 2 };

struct VEXIMemSpaceInfo_t {
    VEXIMemSpaceInfo_t();

    char name[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
    uint32_t memSpaceId;
    uint32_t bitsPerMau;
    uint64_t maxAddress;
    uint32_t nrMemBlocks;
    uint32_t isProgramMemory;
    uint64_t minAddress;
    uint32_t isVirtualMemory;
    uint32_t isCache;
    uint8_t endianness; // 0 mono, 1 little-endian, 2 big-endian
    uint8_t invariance;
    uint32_t dwarfMemSpaceId;
    uint32_t canonicalMemoryNumber;
};

struct VEXIMemBlockInfo_t {
    static constexpr size_t kAccessSizeCount = 32;
    VEXIMemBlockInfo_t();

    char name[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
    uint16_t id;
    uint16_t parentID; // 0xFFFF for none
    uint64_t startAddr;
    uint64_t endAddr;
    uint32_t cyclesToAccess;
    VEXIMemReadWrite_t readWrite;
    uint32_t supportedMultiplesOfMAU[kAccessSizeCount]; // zero-terminated
    uint8_t endianness;
    uint8_t invariance;
};

enum VEXIBptType_t : uint32_t {
    VEXI_BPT_PROGRAM = 0,
    VEXI_BPT_MEMORY = 1,
    VEXI_BPT_REGISTER = 2,
    VEXI_BPT_INST_STEP = 3,
    VEXI_BPT_PROGRAM_RANGE = 4,
    VEXI_BPT_EXCEPTION = 5,
    VEXI_BPT_USER_DEFINED = 0x8000, // and above
};

enum : uint8_t {
    VEXI_BPT_TRIGGER_ON_READ = 1,
    VEXI_BPT_TRIGGER_ON_WRITE = 2,
    VEXI_BPT_TRIGGER_ON_MODIFY = 4,
};

enum VEXIBptConditionOperator_t : uint32_t {
    VEXI_BPT_COND_UNCONDITIONAL = 0,
    VEXI_BPT_COND_EQUALS = 1,
    VEXI_BPT_COND_NOT_EQUALS = 2,
    VEXI_BPT_COND_GREATER_THAN_SIGNED = 3,
    VEXI_BPT_COND_GREATER_THAN_OR_EQUALS_SIGNED = 4,
    VEXI_BPT_COND_LESS_THAN_SIGNED = 5,
    VEXI_BPT_COND_LESS_THAN_OR_EQUALS_SIGNED = 6,
    VEXI_BPT_COND_GREATER_THAN_UNSIGNED = 7,
    VEXI_BPT_COND_GREATER_THAN_OR_EQUALS_UNSIGNED = 8,
    VEXI_BPT_COND_LESS_THAN_UNSIGNED = 9,
    VEXI_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED = 10,
};

enum VEXIBptConfigure_t : uint32_t { VEXI_BPT_Disable = 0, VEXI_BPT_Enable = 1 };

struct VEXIBptCondition_t {
    VEXIBptCondition_t() = default;
    VEXIBptCondition_t(VEXIBptConditionOperator_t conditionOperator, uint64_t comparisonValue, uint32_t threadID,
                       uint32_t ignoreCount, uint32_t bitwidth);

    VEXIBptConditionOperator_t conditionOperator = VEXI_BPT_COND_UNCONDITIONAL;
    uint64_t comparisonValue = 0;
    uint32_t threadID = 0;
    uint32_t ignoreCount = 0;
    uint32_t bitwidth = 0;
};

// Laid out as a C compiler places the fields: the 64-bit fields align the whole record to 8, so it
// is 1120 bytes (the packed form is 1116); a byte copy of the record is the local form only.
struct VEXIBptRequest_t {
    VEXIBptRequest_t();
    // The condition text is cut to 1023 characters and zero-padded; null gives an empty text.
    VEXIBptRequest_t(const VEXIAddrComplete_t& address, uint64_t sizeOfAddressRange, uint32_t enabled,
                     const char* conditions, bool useFormalCondition, const VEXIBptCondition_t& formalCondition,
                     VEXIBptType_t type, uint32_t regNumber, uint32_t temporary, uint8_t triggerType,
                     uint32_t continueExecution);

    VEXIAddrComplete_t address;
    uint64_t sizeOfAddressRange;
    uint32_t enabled;
    char conditions[VEXI_TEXT_SIZE]; // free-form
    bool useFormalCondition;
    VEXIBptCondition_t formalCondition;
    VEXIBptType_t type;
    uint32_t regNumber;
    uint32_t temporary;
    uint8_t triggerType; // VEXI_BPT_TRIGGER_ON_* bits
    uint32_t continueExecution;
};

struct VEXIBptDescription_t {
    VEXIBptDescription_t();

    uint32_t bptNumber;
    VEXIBptRequest_t bptInfo;
};

// Execution modes as targets report them; the debug-interface base names mode 5 ResetDone.
enum : uint32_t {
    VEXI_EXECMODE_Stop = 0,
    VEXI_EXECMODE_Run = 1,
    VEXI_EXECMODE_Bpt = 2,
    VEXI_EXECMODE_Error = 3,
    VEXI_EXECMODE_HighLevelStep = 4,
    VEXI_EXECMODE_ResetDone = 5,
    VEXI_EXECMODE_RunUnconditionally = 5,
};

struct VEXIExecMode_t {
    VEXIExecMode_t();

    uint32_t number;
    char name[VEXI_TEXT_SIZE];
};
using VEXIExecModeInfo_t = VEXIExecMode_t;

struct VEXIResetLevel_t {
    VEXIResetLevel_t();

    uint32_t number;
    char name[VEXI_TEXT_SIZE];
};
using VEXIResetLevelInfo_t = VEXIResetLevel_t;

enum VEXIExceptionAction_t : uint32_t {
    VEXI_EXCEPTION_Raise = 0,
    VEXI_EXCEPTION_Lower = 1,
    VEXI_EXCEPTION_Pulse = 2,
};

struct VEXIExceptionInfo_t {
    VEXIExceptionInfo_t();

    uint32_t number;
    char name[VEXI_TEXT_SIZE];
    VEXILocation_t vector;
};

struct VEXIPipeStageInfo_t {
    VEXIPipeStageInfo_t();

    uint32_t id;
    char name[VEXI_TEXT_SIZE];
    uint32_t reserved; // carried unchanged; no meaning of its own here
    uint32_t contentInfoRegisterId;
};

struct VEXIPipeStageField_t {
    uint32_t pipeStageId = 0;
    uint32_t registerId = 0;
};

struct VEXICacheInfo_t {
    uint16_t cacheLineSize = 0;
    uint16_t cacheTagBits = 0;
    uint16_t associativity = 0;
    bool writeThrough = false;
};

struct VEXISimulationInfo_t {
    VEXISimulationInfo_t();
    VEXISimulationInfo_t(uint32_t id, const char* name, const char* description);

    uint32_t id;
    char name[VEXI_TEXT_SIZE];
    char description[VEXI_TEXT_SIZE];
};

enum VEXIFactorySeverity_t : uint32_t {
    VEXIFACT_SEVERITY_OK = 0,
    VEXIFACT_SEVERITY_WARNING = 1,
    VEXIFACT_SEVERITY_ERROR = 2,
};

struct VEXIFactoryErrorMessage_t {
    static constexpr size_t kMessageSize = 16384;
    VEXIFactoryErrorMessage_t();

    uint32_t errorCode;
    uint32_t erroneousParameterId; // 0xFFFFFFFF when no parameter is named
    char message[kMessageSize];
    uint32_t severity;
};

// Profiling records. The profiling interface gives their words no meaning beyond their places
// in its calls; the names say only where each sits.
struct VEXIProfileSetup_t {
    uint32_t word0 = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint64_t address0 = 0;
    uint64_t address1 = 0;
};

struct VEXIProfileRegAccess_t {
    uint32_t regNumber = 0;
    uint64_t value0 = 0;
    uint64_t value1 = 0;
};

struct VEXIProfileMemAccess_t {
    uint64_t address = 0; // 8 bytes on the wire for every peer
    uint64_t value0 = 0;
    uint64_t value1 = 0;
};

enum : uint32_t {
    VEXI_PROFILE_TRACE_ADDRESS = 0, // a word and an address follow the kind
    VEXI_PROFILE_TRACE_WORD = 1,    // one word follows the kind
};

struct VEXIProfileTraceEntry_t {
    uint32_t kind = 0;
    uint32_t word = 0;
    uint64_t address = 0;
};

struct VEXIInstructionResult_t {
    uint32_t instructionNumber = 0;
    char text0[VEXI_TEXT_SIZE] = {};
    char text1[VEXI_TEXT_SIZE] = {};
    uint64_t frequency = 0;
};

// A console or semihosting channel; the channel listings answer without records, so this is a
// layout only.
struct VEXIChannelInfo_t {
    uint32_t id = 0;
    char name[VEXI_TEXT_SIZE] = {};
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
};

// Two layouts the marshaller offers that no call of this server carries.
struct VEXIAddressWordsRecord_t {
    uint32_t word0 = 0;
    uint64_t address = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t word3 = 0; // from 7.0
};

struct VEXINamedWordsRecord_t {
    uint32_t word0 = 0;
    char name[VEXI_TEXT_SIZE] = {};
    uint32_t word1 = 0;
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
static_assert(sizeof(VEXISimulationInfo_t) == 2052 && offsetof(VEXISimulationInfo_t, description) == 1028);
static_assert(sizeof(VEXIFactoryErrorMessage_t) == 16396 && offsetof(VEXIFactoryErrorMessage_t, message) == 8 &&
              offsetof(VEXIFactoryErrorMessage_t, severity) == 16392);

// The records below have no size of their own in the interface's description; they follow natural
// alignment and are pinned here so that every module agrees.
static_assert(sizeof(VEXIRegGroup_t) == 2060 && offsetof(VEXIRegGroup_t, numRegsInGroup) == 1028 &&
              offsetof(VEXIRegGroup_t, name) == 1032 && offsetof(VEXIRegGroup_t, isPseudoRegister) == 2056);
static_assert(sizeof(VEXIRegValue_t) == 28 && offsetof(VEXIRegValue_t, offset128) == 20 &&
              offsetof(VEXIRegValue_t, isUndefined) == 22 && offsetof(VEXIRegValue_t, attribute) == 24);
static_assert(sizeof(VEXILocation_t) == 16 && offsetof(VEXILocation_t, addr) == 8);
static_assert(sizeof(VEXIAddrComplete_t) == 24 && offsetof(VEXIAddrComplete_t, location) == 8);
static_assert(sizeof(VEXIMemSpaceInfo_t) == 2104 && offsetof(VEXIMemSpaceInfo_t, memSpaceId) == 2048 &&
              offsetof(VEXIMemSpaceInfo_t, maxAddress) == 2056 && offsetof(VEXIMemSpaceInfo_t, minAddress) == 2072 &&
              offsetof(VEXIMemSpaceInfo_t, endianness) == 2088 &&
              offsetof(VEXIMemSpaceInfo_t, dwarfMemSpaceId) == 2092 &&
              offsetof(VEXIMemSpaceInfo_t, canonicalMemoryNumber) == 2096);
static_assert(sizeof(VEXIMemBlockInfo_t) == 2216 && offsetof(VEXIMemBlockInfo_t, id) == 2048 &&
              offsetof(VEXIMemBlockInfo_t, startAddr) == 2056 && offsetof(VEXIMemBlockInfo_t, readWrite) == 2076 &&
              offsetof(VEXIMemBlockInfo_t, supportedMultiplesOfMAU) == 2080 &&
              offsetof(VEXIMemBlockInfo_t, endianness) == 2208);
static_assert(sizeof(VEXIBptCondition_t) == 32 && offsetof(VEXIBptCondition_t, conditionOperator) == 0 &&
              offsetof(VEXIBptCondition_t, comparisonValue) == 8 && offsetof(VEXIBptCondition_t, threadID) == 16 &&
              offsetof(VEXIBptCondition_t, ignoreCount) == 20 && offsetof(VEXIBptCondition_t, bitwidth) == 24);
static_assert(sizeof(VEXIBptRequest_t) == 1120 && alignof(VEXIBptRequest_t) == 8 &&
              offsetof(VEXIBptRequest_t, address) == 0 && offsetof(VEXIBptRequest_t, address.overlay) == 0 &&
              offsetof(VEXIBptRequest_t, address.location.spaceId) == 8 &&
              offsetof(VEXIBptRequest_t, address.location.addr) == 16 &&
              offsetof(VEXIBptRequest_t, sizeOfAddressRange) == 24 && offsetof(VEXIBptRequest_t, enabled) == 32 &&
              offsetof(VEXIBptRequest_t, conditions) == 36 && offsetof(VEXIBptRequest_t, useFormalCondition) == 1060 &&
              offsetof(VEXIBptRequest_t, formalCondition) == 1064 && offsetof(VEXIBptRequest_t, type) == 1096 &&
              offsetof(VEXIBptRequest_t, regNumber) == 1100 && offsetof(VEXIBptRequest_t, temporary) == 1104 &&
              offsetof(VEXIBptRequest_t, triggerType) == 1108 &&
              offsetof(VEXIBptRequest_t, continueExecution) == 1112);
static_assert(sizeof(VEXIBptDescription_t) == 1128 && offsetof(VEXIBptDescription_t, bptInfo) == 8);
static_assert(sizeof(VEXIExecMode_t) == 1028 && sizeof(VEXIResetLevel_t) == 1028);
static_assert(sizeof(VEXIExceptionInfo_t) == 1048 && offsetof(VEXIExceptionInfo_t, vector) == 1032);
static_assert(sizeof(VEXIPipeStageInfo_t) == 1036 && offsetof(VEXIPipeStageInfo_t, contentInfoRegisterId) == 1032);
static_assert(sizeof(VEXIPipeStageField_t) == 8);
static_assert(sizeof(VEXICacheInfo_t) == 8 && offsetof(VEXICacheInfo_t, writeThrough) == 6);

// Records are copied with a plain byte copy of their size.
template <class... Record>
constexpr bool kAllTriviallyCopyable = (std::is_trivially_copyable_v<Record> && ...);
static_assert(kAllTriviallyCopyable<VEXITargetInfo_t, VEXIParameterInfo_t, VEXIParameterValue_t, VEXITargetFeatures_t,
                                    VEXIRegisterInfo_t, VEXIRegGroup_t, VEXIRegValue_t, VEXIAddrComplete_t,
                                    VEXIMemSpaceInfo_t, VEXIMemBlockInfo_t, VEXIBptRequest_t, VEXIBptDescription_t,
                                    VEXIExecMode_t, VEXIResetLevel_t, VEXIExceptionInfo_t, VEXIPipeStageInfo_t,
                                    VEXIPipeStageField_t, VEXICacheInfo_t, VEXISimulationInfo_t,
                                    VEXIFactoryErrorMessage_t, VEXIProfileSetup_t, VEXIProfileRegAccess_t,
                                    VEXIProfileMemAccess_t, VEXIProfileTraceEntry_t, VEXIInstructionResult_t,
                                    VEXIChannelInfo_t, VEXIAddressWordsRecord_t, VEXINamedWordsRecord_t>);

} // namespace eslapi
