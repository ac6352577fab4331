#pragma once

#include "debug/VEXI.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterfaceRegistry.h"

#include <cstdint>
#include <string>

namespace scx {

class SimulationEngine;

// The engine's own callback object on each target: it shows semihosting text, traces mode
// changes and answers everything else with nothing.
class VEXICallbackObj : public eslapi::VEXICallbackObj {
public:
    VEXICallbackObj(SimulationEngine* engine, eslapi::VEXI* target, const std::string& name);
    ~VEXICallbackObj() override;
    VEXICallbackObj(const VEXICallbackObj&) = delete;
    VEXICallbackObj& operator=(const VEXICallbackObj&) = delete;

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
    uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength, char* response) override;
    uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                          char* response) override;
    void refresh(uint32_t refreshReason) override;

private:
    SimulationEngine* engine_;
    eslapi::VEXI* target_;
    std::string name_;
    eslapi::CAInterfaceRegistry registry_;
};

// One target's debug interface as the engine itself uses it: program breakpoints, the program
// counter, memory writes, string registers and readable error texts. Every failure is traced
// and answered with false; getError then tells why.
class VEXIUtils {
public:
    static constexpr uint32_t kErrorTextSize = 1024;
    // Chunk indices of a string register are 16 bits wide.
    static constexpr uint32_t kMaxStringChunks = 0x10000;
    static constexpr uint32_t kThreadConditionOperator = 0x80000000u;
    static constexpr uint32_t kMaxMemorySpaces = 0x10000;

    VEXIUtils();
    explicit VEXIUtils(eslapi::CAInterface* iface);

    // Binds to the object's "eslapi.VEXI2" and fetches its features; the features call's result.
    eslapi::VEXIReturn_t assign(eslapi::CAInterface* iface);
    bool bptSet(uint64_t address, bool condThreadID, uint32_t threadID);
    bool setPC(uint64_t address);
    std::string getError();
    bool hasThreadAwareBpt();
    bool regStringRead(uint32_t regNumber, std::string& text);
    bool writeMemory(uint32_t memSpaceId, uint64_t address, uint32_t units, uint32_t unitSize, const uint8_t* data);

    eslapi::VEXI* target() const { return vexi_; }
    const eslapi::VEXITargetFeatures_t& features() const { return features_; }

private:
    eslapi::VEXI* vexi_ = nullptr;
    eslapi::VEXITargetFeatures_t features_;
    eslapi::VEXIReturn_t lastResult_ = eslapi::VEXI_STATUS_OK;
};

// 0 when equal; the symbol list and the floating-point format are not compared.
int compareRegisterGroups(const eslapi::VEXIRegGroup_t& a, const eslapi::VEXIRegGroup_t& b);
int compareRegisterDescriptions(const eslapi::VEXIRegisterInfo_t& a, const eslapi::VEXIRegisterInfo_t& b);

} // namespace scx

namespace eslapi {
bool operator==(const VEXIRegGroup_t& a, const VEXIRegGroup_t& b);
bool operator!=(const VEXIRegGroup_t& a, const VEXIRegGroup_t& b);
bool operator==(const VEXIRegisterInfo_t& a, const VEXIRegisterInfo_t& b);
bool operator!=(const VEXIRegisterInfo_t& a, const VEXIRegisterInfo_t& b);
} // namespace eslapi
