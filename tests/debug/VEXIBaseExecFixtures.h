#pragma once

#include "debug/VEXIBase.h"
#include "debug/VEXICallbackObj.h"
#include "runtime/core/ComponentWithPorts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexectest {

// A debug object whose memory and register listings come from the test, so the breakpoint and
// stepping rules can be driven without the table code behind those operations.
class TestBase : public kl::VEXIBase {
public:
    struct Block {
        uint64_t start;
        uint64_t end; // inclusive
    };
    struct Space {
        uint32_t bitsPerMau;
        std::vector<Block> blocks;
    };
    struct Register {
        uint32_t bitsWide;
        uint64_t value;
        bool readable = true;
    };

    TestBase() : kl::VEXIBase("test", nullptr)
    {
        features_.handledBreakpoints = 0x1F;
        features_.nrResetLevels = 1;
        features_.nPCRegNum = 0xFFFFFFFF;
    }

    eslapi::VEXITargetFeatures_t& features() { return features_; }

    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        *actualNum = 0;
        for (uint64_t i = startIndex; i < this->spaces.size() && *actualNum < desiredNum; ++i) {
            eslapi::VEXIMemSpaceInfo_t& info = spaces[(*actualNum)++];
            info.memSpaceId = static_cast<uint32_t>(i);
            info.bitsPerMau = this->spaces[i].bitsPerMau;
            info.nrMemBlocks = static_cast<uint32_t>(this->spaces[i].blocks.size());
        }
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIMemGetBlocks(uint32_t spaceIndex, uint32_t startIndex, uint32_t desiredNum,
                                          uint32_t* actualNum, eslapi::VEXIMemBlockInfo_t* blocks) override
    {
        *actualNum = 0;
        if (spaceIndex >= spaces.size())
            return eslapi::VEXI_STATUS_ArgNotSupported;
        const std::vector<Block>& list = spaces[spaceIndex].blocks;
        for (uint64_t i = startIndex; i < list.size() && *actualNum < desiredNum; ++i) {
            blocks[*actualNum].startAddr = list[i].start;
            blocks[(*actualNum)++].endAddr = list[i].end;
        }
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t groupId, uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIRegInfo_t* regs) override
    {
        *actualNum = 0;
        if (groupId != 0xFFFFFFFF)
            return eslapi::VEXI_STATUS_ArgNotSupported;
        for (uint64_t i = startIndex; i < registers.size() && *actualNum < desiredNum; ++i) {
            regs[*actualNum].regNumber = static_cast<uint32_t>(i);
            regs[(*actualNum)++].bitsWide = registers[i].bitsWide;
        }
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override
    {
        *actualCount = 0;
        for (uint32_t i = 0; i < count; ++i) {
            registerReads.push_back(values[i].regNumber);
            sideEffectsAsked = sideEffectsAsked || doSideEffects != 0;
            if (values[i].regNumber >= registers.size() || !registers[values[i].regNumber].readable)
                return eslapi::VEXI_STATUS_GeneralError;
            const uint64_t value = registers[values[i].regNumber].value;
            for (int b = 0; b < 16; ++b)
                values[i].bytes[b] = b < 8 ? static_cast<uint8_t>(value >> (8 * b)) : 0;
            ++*actualCount;
        }
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     uint8_t doSideEffects) override
    {
        memoryReads.push_back(startAddress.location.addr);
        sideEffectsAsked = sideEffectsAsked || doSideEffects != 0;
        *actualNumOfUnitsRead = 0;
        if (!memoryReadable)
            return eslapi::VEXI_STATUS_GeneralError;
        for (uint32_t i = 0; i < unitsToRead * unitSizeInBytes; ++i)
            data[i] = static_cast<uint8_t>(memoryByte + i);
        *actualNumOfUnitsRead = unitsToRead;
        return eslapi::VEXI_STATUS_OK;
    }

    // The error text as the debugger reads it once.
    std::string takeError()
    {
        char text[2048];
        uint32_t length = 0;
        EXPECT_EQ(VEXIXfaceGetError(sizeof text, &length, text), eslapi::VEXI_STATUS_OK);
        return std::string(text, length);
    }

    std::vector<Space> spaces;
    std::vector<Register> registers;
    std::vector<uint32_t> registerReads;
    std::vector<uint64_t> memoryReads;
    bool sideEffectsAsked = false;
    bool memoryReadable = true;
    uint8_t memoryByte = 0x10;
};

// A 32-bit register entry in group "Core" with the given break capabilities.
inline kl::VEXIRegisterEntry registerEntry(uint8_t canReadBreak, uint8_t canWriteBreak)
{
    kl::VEXIRegisterEntry entry{};
    entry.name = "R";
    entry.groups = "Core";
    entry.bitsWide = 32;
    entry.compoundId = -1;
    entry.dwarfIndex = -1;
    entry.canReadBreak = canReadBreak;
    entry.canWriteBreak = canWriteBreak;
    return entry;
}

// A stand-in for the simulation engine: serves "vexiExec" with a settable mode and results.
class Engine : public kl::ComponentWithPorts {
public:
    Engine() : ComponentWithPorts("engine")
    {
        kl::bindMemberBehaviour<&Engine::run>(vexiExec.run, this);
        kl::bindMemberBehaviour<&Engine::stepCycle>(vexiExec.stepCycle, this);
        kl::bindMemberBehaviour<&Engine::stop>(vexiExec.stop, this);
        kl::bindMemberBehaviour<&Engine::reset>(vexiExec.reset, this);
        kl::bindMemberBehaviour<&Engine::getTargetInfo>(vexiExec.getTargetInfo, this);
        kl::bindMemberBehaviour<&Engine::getExecMode>(vexiExec.getExecMode, this);
        publishPeerPort("vexiExec", &vexiExec);
        publishPeerPort("simExec", &simExec);
    }

    // Connects the debug object's engine-facing port to this engine.
    void attach(kl::VEXIBase& base) { ASSERT_TRUE(base.vexiExecPort().connect(findPort("vexiExec"))); }

    eslapi::VEXIReturn_t run() { return note("run", runResult); }
    eslapi::VEXIReturn_t stepCycle(uint64_t cycles) { return note("stepCycle " + std::to_string(cycles), 6); }
    eslapi::VEXIReturn_t stop() { return note("stop", stopResult); }
    eslapi::VEXIReturn_t reset(uint32_t level) { return note("reset " + std::to_string(level), resetResult); }
    eslapi::VEXIReturn_t getTargetInfo(eslapi::VEXI* vexi, eslapi::VEXITargetInfo_t* info)
    {
        targetInfoAskedBy = vexi;
        info->id = 77;
        return note("getTargetInfo", eslapi::VEXI_STATUS_OK);
    }
    uint32_t getExecMode() { return mode; }

    kl::VEXIExecutionControlProtocolKilnMaker vexiExec;
    kl::SimExecutionControlProtocolKilnMake simExec;
    std::vector<std::string> calls;
    uint32_t mode = eslapi::VEXI_EXECMODE_Stop;
    eslapi::VEXIReturn_t runResult = eslapi::VEXI_STATUS_OK;
    eslapi::VEXIReturn_t stopResult = eslapi::VEXI_STATUS_OK;
    eslapi::VEXIReturn_t resetResult = eslapi::VEXI_STATUS_OK;
    eslapi::VEXI* targetInfoAskedBy = nullptr;

private:
    eslapi::VEXIReturn_t note(const std::string& call, uint32_t status)
    {
        calls.push_back(call);
        return static_cast<eslapi::VEXIReturn_t>(status);
    }
};

// A debugger client that records mode changes and refreshes.
class Client : public eslapi::VEXICallbackObj {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t newMode, uint32_t bptNumber) override
    {
        events.push_back("mode " + std::to_string(newMode) + " " + std::to_string(bptNumber));
    }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 1; }
    void refresh(uint32_t reason) override { events.push_back("refresh " + std::to_string(reason)); }

    std::vector<std::string> events;
};

// Registers a client for mode changes and refreshes; false when the base refuses it.
inline bool addClient(kl::VEXIBase& base, Client& client)
{
    char enable[eslapi::VEXI_CALLBACK_ENABLE_COUNT] = {};
    enable[eslapi::VEXI_CB_ModeChange] = 1;
    enable[eslapi::VEXI_CB_Refresh] = 1;
    return base.VEXIXfaceAddCallback(&client, enable) == eslapi::VEXI_STATUS_OK;
}

} // namespace vexectest
