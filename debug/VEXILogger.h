#pragma once

#include "debug/VEXI.h"
#include "debug/VEXILoggerXmlGen.h"
#include "runtime/platform/HostMutex.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VEXI2Logger {

class VEXICallbackLogger;
class VEXIDisassemblerLogger;

// Raised by the call logger's constructor, for example for a null target.
class VEXILoggerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A logging proxy in front of a target's debug interface: every call is forwarded unchanged and written
// into an XML call log with its number, times, thread and (for selected calls) its values.
class VEXILogger : public eslapi::VEXI {
public:
    static constexpr unsigned kCallIds = 52;
    static constexpr unsigned kCallbackIds = 13;
    static constexpr unsigned kDisassemblerIds = 12;

    VEXILogger(eslapi::VEXI* target, std::string logName, std::string parameterFile);
    ~VEXILogger() override;
    VEXILogger(const VEXILogger&) = delete;
    VEXILogger& operator=(const VEXILogger&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable) override;
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override;
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                eslapi::VEXIParameterValue_t* values) override;
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;
    eslapi::VEXIReturn_t VEXIExecGetModes(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIExecMode_t* modes) override;
    eslapi::VEXIReturn_t VEXIExecGetResetLevels(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                eslapi::VEXIResetLevel_t* levels) override;
    eslapi::VEXIReturn_t VEXIExecSetMode(uint32_t mode) override;
    eslapi::VEXIReturn_t VEXIExecGetMode(uint32_t* mode) override;
    eslapi::VEXIReturn_t VEXIExecSingleStep(uint32_t count, bool stepCycle, bool stepOver) override;
    eslapi::VEXIReturn_t VEXIExecReset(uint32_t level) override;
    eslapi::VEXIReturn_t VEXIExecContinue() override;
    eslapi::VEXIReturn_t VEXIExecStop() override;
    eslapi::VEXIReturn_t VEXIExecGetExceptions(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIExceptionInfo_t* exceptions) override;
    eslapi::VEXIReturn_t VEXIExecAssertException(uint32_t exception, eslapi::VEXIExceptionAction_t action) override;
    eslapi::VEXIReturn_t VEXIExecGetPipeStages(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIPipeStageInfo_t* stages) override;
    eslapi::VEXIReturn_t VEXIExecGetPipeStageFields(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                    eslapi::VEXIPipeStageField_t* fields) override;
    eslapi::VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters) override;
    eslapi::VEXIReturn_t VEXIExecUnloadApplication(const char* fileName) override;
    eslapi::VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                                       char* fileName, uint32_t fileNameLength, char* parameters,
                                                       uint32_t parametersLength) override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIRegGroup_t* groups) override;
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIRegInfo_t* regs) override;
    eslapi::VEXIReturn_t VEXIRegGetCompound(uint32_t regNumber, uint32_t startIndex, uint32_t desiredNum,
                                            uint32_t* actualNum, uint32_t* members) override;
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override;
    uint64_t VEXIGetPC(bool* valid) override;
    uint64_t VEXIGetPC() override;
    eslapi::VEXIReturn_t VEXIGetCommitedPCs(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                            uint64_t* pcs) override;
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override;
    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks) override;
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemGetOverlays(uint32_t activeOverlayIndex, uint32_t desiredNum, uint32_t* actualNum,
                                            uint32_t* overlays) override;
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        eslapi::VEXIBptDescription_t* breakpoints) override;
    eslapi::VEXIReturn_t VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request) override;
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure) override;
    eslapi::VEXIReturn_t VEXIGetCacheInfo(uint32_t memSpaceId, eslapi::VEXICacheInfo_t* cacheInfo) override;
    eslapi::VEXIReturn_t VEXICacheRead(eslapi::VEXILocation_t address, uint32_t linesToRead, uint8_t* data,
                                       uint64_t* tags, bool* isDirty, bool* isValid, uint32_t* numLinesRead,
                                       bool doSideEffects) override;
    eslapi::VEXIReturn_t VEXICacheWrite(eslapi::VEXILocation_t address, uint32_t linesToWrite, const uint8_t* data,
                                        const uint64_t* tags, const bool* isDirty, const bool* isValid,
                                        uint32_t* numLinesWritten, bool doSideEffects) override;
    eslapi::VEXIDisassembler* VEXIGetDisassembler() override;
    eslapi::VEXIAddrComplete_t VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t virtualAddress) override;
    eslapi::VEXIAddrComplete_t VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t physicalAddress) override;

    void setInParamsLogging(bool on) { inParams_ = on; }
    bool isInParamsLogging() const { return inParams_; }
    bool isCallInWindow();
    unsigned setCallLogging(unsigned id, bool on);
    void setAllCallLogging(bool on);
    void setParameterCallLogging(bool on);
    void setInterfaceCallLogging(bool on);
    void setBreakpointCallLogging(bool on);
    void setExecutionCallLogging(bool on);
    void setRegisterCallLogging(bool on);
    void setMemoryCallLogging(bool on);
    void setCacheCallLogging(bool on);
    void setAddressTranslationCallLogging(bool on);
    void setDisassemblerCallLogging(bool on);
    void setObtainInterfaceLogging(bool on);
    void setOwnsTarget(bool on) { ownsTarget_ = on; }
    void writeComment(std::string text);

    // For the callback and disassembler wrappers.
    kl::HostMutex& lock() { return lock_; }
    VEXI2LoggerXmlGenRun& writer() { return *writer_; }
    bool callbackDetail(unsigned id) const { return id < kCallbackIds && callbackDetail_[id]; }
    bool disassemblerDetail(unsigned id) const { return id < kDisassemblerIds && disassemblerDetail_[id]; }
    void setCallbackDetail(unsigned id, bool on);
    void setDisassemblerDetail(unsigned id, bool on);

    uint32_t fromCallNo() const { return fromCallNo_; }
    uint32_t toCallNo() const { return toCallNo_; }
    bool callDetail(unsigned id) const { return id < kCallIds && callDetail_[id]; }

private:
    void readParameterFile(const std::string& path);
    bool selected(unsigned id) { return callDetail(id) && isCallInWindow(); }
    // One logged call: its element, the values before (in-params) and after, the target run unlocked.
    // `prepare` runs under the lock before the target is called, `learn` after it returns.
    template <class Before, class Forward, class Learn, class After, class Prepare>
    auto logged(const char* logName, unsigned id, Before&& before, Forward&& forward, Learn&& learn, After&& after,
                Prepare&& prepare) -> decltype(forward());
    template <class Before, class Forward, class Learn, class After>
    auto logged(const char* logName, unsigned id, Before&& before, Forward&& forward, Learn&& learn, After&& after)
        -> decltype(forward())
    {
        return logged(logName, id, before, forward, learn, after, [] {});
    }

    kl::HostMutex lock_;
    bool callbackDetail_[kCallbackIds];
    bool disassemblerDetail_[kDisassemblerIds];
    eslapi::VEXI* target_;
    VEXIDisassemblerLogger* lastDisassembler_ = nullptr;
    std::vector<VEXICallbackLogger*> callbacks_;
    // Taken out of the list by a removal; the target may still hold them, so they die with the logger.
    std::vector<VEXICallbackLogger*> removedCallbacks_;
    bool inParams_ = false;
    std::unique_ptr<VEXI2LoggerXmlGenRun> writer_;
    bool callDetail_[kCallIds];
    uint32_t fromCallNo_ = 0;
    uint32_t toCallNo_ = 0;
    bool ownsTarget_ = false;
    std::map<std::string, unsigned> callIds_;
    std::map<std::string, unsigned> disassemblerIds_;
    std::map<std::string, unsigned> callbackIds_;
    VEXICacheInfoTable cacheInfos_;
    VEXIIdNameTable registerNames_;
    VEXIIdNameTable memSpaceNames_;
    std::map<const eslapi::VEXIDisassembler*, VEXIDisassemblerLogger*> disassemblers_;
};

// Makes a call logger in front of `target`: every call is logged and passed on. `parameterFile` selects
// the logged call range (empty: all calls). The caller owns the result and deletes it as an eslapi::VEXI.
using VEXILoggerMaker = eslapi::VEXI* (*)(eslapi::VEXI* target, const std::string& name,
                                          const std::string& parameterFile);

// The real maker: one logger per target and name, shared through counted handles; the log closes when the
// last handle is deleted.
eslapi::VEXI* makeSharedVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile);

// Replaces the maker (the real one is installed from the start); null removes it.
void installVEXILoggerMaker(VEXILoggerMaker maker);
// A new logger, or null when no maker is installed or the maker refused.
eslapi::VEXI* makeVEXILogger(eslapi::VEXI* target, const std::string& name, const std::string& parameterFile);

} // namespace VEXI2Logger
