#pragma once

#include "debug/UserVEXIImplementationProtocol.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIBreakpoint.h"
#include "debug/VEXICallbackClients.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIChildForwarding.h"
#include "debug/VEXIMemorySpace.h"
#include "debug/VEXIParameterAccessor.h"
#include "debug/VEXIProtocol.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXIRegisterEntry.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "runtime/core/VEXIExecutionControlProtocolKilnMaker.h"
#include "runtime/platform/HostMutex.h"
#include "trace/ComponentTrace.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace kl {

class ComponentBase;
class Params;
class SVEXI;
class VEXIParameterStore;
class VEXIRunnable;

// A component's debug object: serves the debug interface from the tables the component fills while
// it is constructed and set up. Each operation a component may take over asks its behaviour on the
// component-facing ports first and answers from the tables only when nothing is bound. Calls the base
// makes to its own operations go through the virtual slots, so subclass overrides apply everywhere.
class VEXIBase : public VEXIAllUnsupported {
public:
    // The callback object the debugger clients register with; every fan-out walks the clients under
    // one re-entrant lock.
    class CallbackObj : public eslapi::VEXICallbackObj {
    public:
        CallbackObj();
        ~CallbackObj() override;
        CallbackObj(const CallbackObj&) = delete;
        CallbackObj& operator=(const CallbackObj&) = delete;

        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override;
        uint32_t appliOpen(const char* sFileName, const char* mode) override;
        void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) override;
        void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) override;
        uint32_t appliClose(uint32_t streamID) override;
        void doString(const char* stringArg) override;
        void modeChange(uint32_t newMode, uint32_t bptNumber) override;
        void reset(uint32_t resetLevel) override;
        void cycleTick() override;
        void killInterface() override;
        uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                        char* response) override;
        uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                              char* response) override;
        void refresh(uint32_t refreshReason) override;

        void setOwner(VEXIBase* owner) { owner_ = owner; }
        // 0 added or replaced; 3 for a null client or enable array.
        eslapi::VEXIReturn_t addClient(eslapi::VEXICallbackObj* client, const char* enable);
        // 0 removed; 5 for a null client; 3 for one not in the list.
        eslapi::VEXIReturn_t removeClient(eslapi::VEXICallbackObj* client);
        // Whether any client has the given kind enabled.
        bool anyClientEnables(eslapi::VEXICallbackKind_t kind);
        uint32_t clientsEnabling(eslapi::VEXICallbackKind_t kind);

    private:
        struct Client {
            eslapi::VEXICallbackObj* client;
            std::array<char, eslapi::VEXI_CALLBACK_ENABLE_COUNT> enable;
            bool removed; // taken out while a fan-out walked the list
        };

        // Calls visit(client) under the lock for each client enabled for kind that was listed when the walk
        // began and is still listed; visit answers true to end the walk.
        template <class Visit>
        void forEachEnabled(eslapi::VEXICallbackKind_t kind, Visit visit);
        // Drops the entries removed during the walks once the outermost one ends.
        void endWalk();

        HostMutex lock_;
        std::vector<Client> clients_;
        int32_t walkDepth_ = 0;
        VEXIBase* owner_ = nullptr;
        eslapi::CAInterfaceRegistry registry_;
    };

    // Published as "kl.VEXICallbackClients": what the clients of the callback object enable.
    class ClientCount : public VEXICallbackClients {
    public:
        explicit ClientCount(VEXIBase& owner) : owner_(owner) {}
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override;
        uint32_t clientsEnabling(eslapi::VEXICallbackKind_t kind) override;

    private:
        VEXIBase& owner_;
    };

    VEXIBase();
    VEXIBase(const std::string& name, ComponentBase* engine);
    ~VEXIBase() override;
    VEXIBase(const VEXIBase&) = delete;
    VEXIBase& operator=(const VEXIBase&) = delete;

    // Interface, features, callbacks, errors.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable) override;
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override;
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;

    // Parameters.
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                eslapi::VEXIParameterValue_t* values) override;
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;

    // Execution control.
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
    eslapi::VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                 const char* parameters) override;
    eslapi::VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t startIndex, uint32_t desiredNum,
                                                       uint32_t* actualNum, char* fileName, uint32_t fileNameLength,
                                                       char* parameters, uint32_t parametersLength) override;
    eslapi::VEXIReturn_t VEXIGetInstructionCount(uint64_t& count) override;
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool systemCycles) override;

    // Registers.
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

    // Memory.
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override;
    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks) override;
    eslapi::VEXIReturn_t VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      uint8_t doSideEffects) override;
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override;

    // Breakpoints.
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                        eslapi::VEXIBptDescription_t* breakpoints) override;
    eslapi::VEXIReturn_t VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request) override;
    eslapi::VEXIReturn_t VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptClear(uint32_t breakpointId) override;
    eslapi::VEXIReturn_t VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure) override;

    eslapi::VEXIDisassembler* VEXIGetDisassembler() override;
    eslapi::VEXIAddrComplete_t VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t virtualAddress) override;
    eslapi::VEXIAddrComplete_t VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t physicalAddress) override;

    // Notifications from the engine and the component, in slot order after the interface's own.
    virtual void notifyRunning();
    virtual void notifyStopped();
    virtual void notifyKilled();
    virtual void notifyMessage(const std::string& text);
    virtual void notifyResetDone();
    virtual void notifyModeChange(uint32_t mode, uint32_t bptNumber);
    virtual void forwardSimShutdown();
    virtual void notifyRefresh(uint32_t reason);
    virtual void notifyBreakpointHit(uint32_t breakpointId);
    // Asks the engine to stop the simulation; 4 when nothing serves it.
    virtual eslapi::VEXIReturn_t stopSimulation();

    // What the public entries run, on the simulation thread when the engine asks for that.
    virtual eslapi::VEXIReturn_t handleBypassCommand(uint32_t commandLength, const char* command,
                                                     uint32_t maxResponseLength, char* response);
    virtual eslapi::VEXIReturn_t memWriteImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                              uint32_t unitSizeInBytes, const uint8_t* data,
                                              uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects);
    virtual eslapi::VEXIReturn_t memReadImpl(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                             uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                             uint8_t doSideEffects);
    virtual eslapi::VEXIReturn_t loadApplicationImpl(const char* fileName, bool loadData, bool verbose,
                                                     const char* parameters);
    virtual eslapi::VEXIReturn_t setParametersImpl(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                   eslapi::VEXIFactoryErrorMessage_t* error);
    virtual eslapi::VEXIReturn_t unsupportedOperation();

    // Access functions installed for registers added without their own; they serve registers by id.
    // Each returns an access result (0 success, 1 to 11 a status).
    virtual uint32_t RegisterRead(uint32_t id, uint8_t* buffer, bool doSideEffects);
    virtual uint32_t RegisterReadString(uint32_t id, std::string& text, bool doSideEffects);
    virtual uint32_t RegisterWrite(uint32_t id, const uint8_t* buffer, bool doSideEffects);
    virtual uint32_t RegisterWriteString(uint32_t id, const std::string& text, bool doSideEffects);

    // Registration of the component's tables.
    // Runs once: each entry with hasExtendedAccess takes the next delegate record; an entry named
    // "PC_MEMSPACE" is remembered. Every call runs the table-query preamble.
    void initDebugTables(const VEXIRegisterEntry* registers, uint32_t registerCount,
                         const VEXIRegisterDelegates* delegates, uint32_t delegateCount,
                         const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                         const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount);
    // A later accessor of an id replaces the earlier one in the lookup.
    void addParameterAccessors(const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                               const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount);
    void createParameterStore(const std::vector<eslapi::VEXIParameterInfo_t>& infos, const Params& params);

    // --- registers -------------------------------------------------------------------------------------
    bool AddRegister(const VEXIRegisterEntry& entry, const VEXIRegisterDelegates& delegates);
    bool AddRegister(const char* name, const char* groups, uint32_t id, uint32_t bitsWide, uint32_t display,
                     const char* description, uint32_t access, Delegate read, Delegate write, void* value,
                     uint8_t hasSideEffects, uint8_t isPipeStageField, const char* fpFormat, uint32_t numSymbols,
                     const char* const* symbols, uint8_t groupIsPseudo, uint8_t hasExtendedAccess, Delegate readBytes,
                     Delegate readString, Delegate writeBytes, Delegate writeString, int32_t dwarfIndex,
                     uint32_t extra0, uint32_t extra1, uint8_t extraFlag, uint8_t canReadBreak,
                     uint8_t canWriteBreak);
    bool AddSymbolRegister(const char* name, uint32_t id, uint32_t bitsWide, uint32_t display, const char* description,
                           uint32_t access, uint8_t hasSideEffects, uint32_t numSymbols, const char* const* symbols);

    // --- memory ----------------------------------------------------------------------------------------
    void AddMemorySpace(const std::string& name, const std::string& description, uint32_t id, uint32_t bitsPerMau,
                        uint64_t maxAddress, uint8_t isProgramMemory, uint8_t endianness, uint8_t invariance,
                        uint32_t isVirtualMemory, uint32_t isCache);
    // Null when spaceId names no space. The record stays valid until the next block of that space.
    VEXIMemBlockRecord* AddMemoryBlock(uint32_t spaceId, const std::string& name, const std::string& description,
                                       uint16_t parentID, uint64_t startAddr, uint64_t size, uint32_t cyclesToAccess,
                                       uint32_t readWrite, const uint32_t* supportedMultiplesOfMAU,
                                       uint64_t userValue, uint8_t endianness, uint8_t invariance);
    VEXIMemSpaceRecord* findSpace(uint32_t spaceId);
    // Index of the block of the space at spaceIndex that holds address, or -1.
    int32_t findMemoryBlock(uint32_t spaceIndex, uint64_t address) const;

    // --- breakpoints -----------------------------------------------------------------------------------
    uint64_t breakpointCurrentValue(const VEXIBreakpoint& breakpoint);
    void refreshBreakpointValues();
    void clearPendingStep();

    // --- execution, parameters, bypass -----------------------------------------------------------------
    // A bypass command recogniser: with rest, a prefix match that sets rest after the keyword; without,
    // an exact match. Both need the keyword to be shorter than the command length.
    static bool matchCommandPrefix(uint32_t commandLength, const char* command, const char* keyword,
                                   const char** rest = nullptr);

    // --- child forwarding ------------------------------------------------------------------------------
    void registerChild(eslapi::VEXI* child, const std::string& childName);
    void enableChildForwarding();
    void buildChildMap();
    // Forwarded memory spaces by the container's space index; filled when the child map is built.
    const std::map<uint32_t, VEXIForwardRecord>& childSpaces() const { return childSpaces_; }

    // Errors and warnings, each at most 1024 characters after its prefix.
    void reportError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void reportWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static eslapi::VEXIReturn_t AccessFuncResultToVexiStatus(uint32_t result);

    const std::string& getName() const { return name_; }
    CallbackObj& callbackObj() { return callbackObj_; }
    VEXIProtocol& vexiPort() { return vexiPort_; }
    UserVEXIImplementationProtocol& userPort() { return userPort_; }
    VEXIExecutionControlProtocolKilnMaker& vexiExecPort() { return vexiExecPort_; }
    SimExecutionControlProtocolKilnMake& simExecPort() { return simExecPort_; }
    ComponentTrace& trace() { return trace_; }
    const std::vector<VEXIRegisterEntry>& registerTable() const { return registerTable_; }
    const std::vector<eslapi::VEXIParameterInfo_t>& parameterInfos() const { return parameterInfos_; }
    const VEXIParameterAccessor* findParameterAccessor(uint32_t id) const;
    const std::vector<VEXIMemSpaceRecord>& memorySpaces() const { return memorySpaces_; }
    // -1 when there is no register named "PC_MEMSPACE".
    int32_t pcMemSpaceRegister() const { return pcMemSpaceRegister_; }
    int32_t pendingStepBreakpoint() const { return pendingStepBreakpoint_; }
    const std::vector<VEXIBreakpoint>& breakpointList(size_t list) const { return breakpointLists_[list]; }
    uint32_t breakpointActivity(size_t word) const { return breakpointActivity_[word]; }

protected:
    // Builds the child map when asked for, resets the PC look-ups and fills the memory-space count once.
    void runTableQueryPreamble();
    // VEXIRegWrite's work under tableMutex_, without the refresh that follows it.
    eslapi::VEXIReturn_t writeRegistersLocked(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                              bool sideEffects, uint8_t doSideEffects);
    // Whether the engine wants debugger calls run on the simulation thread.
    bool wantsProxying();
    // Hands a runnable to the engine; its status when not 0, else the runnable's result.
    eslapi::VEXIReturn_t runOnSimulationThread(VEXIRunnable& runnable);

    eslapi::VEXITargetFeatures_t features_;
    // Debugger calls arrive on the debugger's own thread, and remote or JSON-RPC ones on the
    // simulation thread. This serialises those that share the lazily built tables and the
    // per-call scratch state (slice offsets, PC look-ups); re-entrant, since they call each other.
    std::recursive_mutex tableMutex_;

private:
    void init(ComponentBase* engine);
    void connectExecutionPorts(ComponentBase* engine);
    void onCallbackReset(uint32_t level);
    void recomputeBreakpointActivity();
    uint32_t takeBreakpointId();

    // Breakpoint lists.
    enum : size_t { kProgramList = 0, kRegisterList = 1, kMemoryList = 2 };

    std::vector<VEXIMemSpaceRecord> memorySpaces_;
    std::string name_;
    std::map<std::string, eslapi::VEXI*> childInterfaces_;
    std::vector<VEXIRegisterEntry> registerTable_;
    std::vector<std::string> registerStrings_;
    std::vector<eslapi::VEXIRegInfo_t> registerInfos_;
    std::map<std::string, eslapi::VEXIRegGroup_t> registerGroups_;
    std::vector<std::vector<uint32_t>> groupMembers_;
    std::vector<std::string> resetLevels_;
    std::vector<std::string> execModes_;
    std::vector<VEXIParameterAccessor> parameterAccessors_;
    std::vector<eslapi::VEXIParameterInfo_t> parameterInfos_;
    std::vector<VEXIForwardRecord> childGroups_;
    std::vector<uint32_t> childRegisterBases_;
    std::vector<VEXIForwardRecord> childRegisters_;
    std::map<uint32_t, VEXIForwardRecord> childSpaces_;
    int32_t pcMemSpaceRegister_ = -1;
    int32_t pendingStepBreakpoint_ = -1;
    // A breakpoint's stop told once the run has ended (-1: none), where calls wait for no run.
    std::atomic<int64_t> stopBreakpoint_{-1};
    uint64_t stepStartInstructionCount_ = 0;
    int64_t lastPcWritten_ = -2;     // PC look-up cache: not looked up yet
    int64_t lastPcCycleCount_ = -1;  // cycle count at that time
    bool memSpaceCountKnown_ = false;
    VEXIExecutionControlProtocolKilnMaker vexiExecPort_;
    SimExecutionControlProtocolKilnMake simExecPort_;
    VEXIProtocol vexiPort_;
    UserVEXIImplementationProtocol userPort_;
    CallbackObj callbackObj_;
    ClientCount clientCount_{*this};
    bool childForwardingRequested_ = false;
    bool childMapBuilt_ = false;
    std::map<int32_t, std::vector<uint32_t>> registerIdMap_;
    std::map<uint32_t, uint32_t> spaceIdMap_;
    std::map<uint32_t, size_t> parameterIdMap_;
    std::unique_ptr<VEXIParameterStore> parameterStore_;
    std::vector<VEXIBreakpoint> breakpointLists_[3];
    uint32_t breakpointActivity_[2] = {0, 0};
    uint32_t lastBreakpointId_ = 0;
    std::string lastError_;
    uint32_t currentOffset128_ = 0;
    int32_t refreshDepth_ = 0;
    bool tablesFinalised_ = false;
    std::unique_ptr<SVEXI> svexi_;
    ComponentTrace trace_;
    eslapi::CAInterfaceRegistry registry_;
};

} // namespace kl
