/*
 * Both sides of a debug connection, played by small classes that answer with fixed, easily
 * recognised values. FakeLogTarget is the target: it remembers the callback object added last and
 * calls modeChange on it from inside VEXIExecContinue, so a callback has to be added before the
 * continue for the change to be seen. Disassembly works the same way, with the lines delivered to
 * the caller's object before GetDisassembly returns. The receiving classes only count or store
 * what reaches them. The target checks its output pointers for null before writing, and what it
 * does not override is left to VEXIAllUnsupported.
 */
#pragma once

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIDisassembler.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace calllogtest {

// A disassembler that answers a request for n lines with n ReceiveDisassembly calls.
class FakeDisassembler : public eslapi::VEXIDisassembler {
public:
    // The type is held as a plain number and cast here, so a test can change the answer through
    // the public field.
    eslapi::VEXIDisassemblerType_t GetType() override { return static_cast<eslapi::VEXIDisassemblerType_t>(type); }
    uint32_t GetModeCount() override { return 1; }
    // Reports a single mode with id 0, in step with the count of 1 and the current mode of 0.
    void GetModeNames(eslapi::VEXIDisassemblerCB* callback) override { callback->ReceiveModeName(0, "rv32"); }
    uint32_t GetCurrentMode() override { return 0; }
    eslapi::VEXIDisassemblerStatus_t GetSourceReferenceForAddress(eslapi::VEXIDisassemblerCB*,
                                                                  const eslapi::VEXILocation_t&) override
    {
        // Neither the callback nor any output is touched on this path.
        return eslapi::VEXI_DISASSEMBLER_STATUS_ERROR;
    }
    eslapi::VEXIDisassemblerStatus_t GetAddressForSourceReference(const char*, uint32_t,
                                                                  eslapi::VEXILocation_t&) override
    {
        // The address stays unwritten. The status has all 32 bits set, so narrowing or remapping
        // the number on its way to a caller would show.
        return static_cast<eslapi::VEXIDisassemblerStatus_t>(0xFFFFFFFFu);
    }
    // Lines are four bytes apart: for address 0x100 and a count of 3 the callback gets 0x100,
    // 0x104 and 0x108, and nextAddr becomes 0x10c. A count of 0 sends nothing and sets nextAddr to
    // the start address. The callback must not be null once the count is above 0.
    eslapi::VEXIDisassemblerStatus_t GetDisassembly(eslapi::VEXIDisassemblerCB* callback,
                                                    const eslapi::VEXILocation_t& address,
                                                    eslapi::VEXILocation_t& nextAddr, uint32_t,
                                                    uint32_t desiredCount) override
    {
        // Kept so that a test can compare the object that arrived here with the one it passed in;
        // it may be a different one if something stands between them.
        lastCallback = callback;
        // Working on a copy keeps the other fields of the location as given, since only addr
        // moves.
        eslapi::VEXILocation_t at = address;
        for (uint32_t i = 0; i < desiredCount; ++i, at.addr += 4)
            callback->ReceiveDisassembly(at, "00000013", "nop");
        // Points just past the last line sent, so a caller can continue from there.
        nextAddr = at;
        return eslapi::VEXI_DISASSEMBLER_STATUS_OK;
    }
    eslapi::VEXIDisassemblerStatus_t GetInstructionType(const eslapi::VEXILocation_t&,
                                                        eslapi::VEXIDisassemblerInstructionType_t& insn) override
    {
        insn = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
        return eslapi::VEXI_DISASSEMBLER_STATUS_OK;
    }

    uint32_t type = 1;
    eslapi::VEXIDisassemblerCB* lastCallback = nullptr;
};

// The debugger's side of disassembly: counts the lines it receives.
class CountingDisassemblerCB : public eslapi::VEXIDisassemblerCB {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    // The arguments are ignored; the counters tell how many calls came, not what they carried.
    void ReceiveModeName(uint32_t, const char*) override { ++modes; }
    void ReceiveSourceReference(const eslapi::VEXILocation_t&, const char*, uint32_t) override {}
    void ReceiveDisassembly(const eslapi::VEXILocation_t&, const char*, const char*) override { ++lines; }
    int modes = 0;
    int lines = 0;
};

// A debugger's callback object that records the mode changes it is told of.
class RecordingCallback : public eslapi::VEXICallbackObj {
public:
    // Answers with itself for whatever name and revision are asked for, and leaves the actual
    // revision unwritten.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return this;
    }
    uint32_t appliOpen(const char*, const char*) override { return 3; }
    void appliInput(uint32_t, uint32_t count, uint32_t* actual, char* buffer) override
    {
        // Fills all count bytes and adds no terminating zero, so the text has to be read by its
        // count.
        std::memset(buffer, 'i', count);
        if (actual != nullptr)
            *actual = count;
    }
    void appliOutput(uint32_t, uint32_t count, uint32_t* actual, const char*) override
    {
        // Claims that everything was written, so a caller that loops until its output is gone
        // stops after one call.
        if (actual != nullptr)
            *actual = count;
    }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    // Changes are kept in order of arrival as mode first, then breakpoint number; repeats are kept
    // too.
    void modeChange(uint32_t mode, uint32_t bpt) override { changes.push_back({mode, bpt}); }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t max, char* response) override
    {
        // Uses the full size offered and leaves no terminating zero, so a reader that takes the
        // response for a string must bound it by max.
        std::memset(response, 'r', max);
        return 0;
    }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t max, char* response) override
    {
        // Another letter than bypass uses, so the two replies cannot be mistaken for each other.
        std::memset(response, 's', max);
        return 0;
    }
    void refresh(uint32_t) override {}

    std::vector<std::pair<uint32_t, uint32_t>> changes;
};

// A small debug target: one memory space, one register, breakpoints, a cache, a disassembler; it calls
// its callbacks back while it runs.
class FakeLogTarget : public VEXIAllUnsupported {
public:
    // Counts the requests and gives the address of marker for any name, so a caller can tell by
    // the pointer that the answer came from this target. The revision is reported as 7 whatever
    // was asked for.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t* actualRev) override
    {
        ++obtained;
        if (actualRev != nullptr)
            *actualRev = 7;
        return &marker;
    }
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* cb, const char*) override
    {
        // The list keeps every addition in order, duplicates included, while only the latest
        // object is called back.
        added.push_back(cb);
        callback = cb;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* cb) override
    {
        // Removal is only recorded: callback keeps its value, so a later continue still reports to
        // the object added last.
        removed.push_back(cb);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        // The whole name field is filled without a terminating zero, so printing it needs the
        // field's size as a limit.
        if (info != nullptr)
            std::memset(info->targetName, 'x', sizeof info->targetName);
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIExecContinue() override
    {
        ++continues;
        // The callback runs on the caller's thread before this method returns; a RecordingCallback
        // would then hold the pair of VEXI_EXECMODE_Bpt and 5.
        if (callback != nullptr)
            callback->modeChange(eslapi::VEXI_EXECMODE_Bpt, 5);
        return eslapi::VEXI_STATUS_OK;
    }
    // The start index is ignored. The count reported is the full number of breakpoints, not the
    // number written: with reportedBreakpoints at 5 and room for 2, actual is 5 and the list gets
    // numbers 1 and 2.
    eslapi::VEXIReturn_t VEXIBptGetList(uint32_t, uint32_t desired, uint32_t* actual,
                                        eslapi::VEXIBptDescription_t* list) override
    {
        if (actual != nullptr)
            *actual = reportedBreakpoints;
        for (uint32_t i = 0; list != nullptr && i < std::min(desired, reportedBreakpoints); ++i)
            list[i].bptNumber = i + 1;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemRead(eslapi::VEXIAddrComplete_t, uint32_t units, uint32_t unitSize, uint8_t* data,
                                     uint32_t* actual, uint8_t) override
    {
        // The buffer must hold units times unitSize bytes. Two units of four bytes give a0 to a7;
        // the pattern wraps to 00 at the 97th byte.
        for (uint32_t i = 0; data != nullptr && i < units * unitSize; ++i)
            data[i] = static_cast<uint8_t>(0xa0 + i);
        if (actual != nullptr)
            *actual = units;
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t, uint32_t desired, uint32_t* actual,
                                          eslapi::VEXIMemSpaceInfo_t* spaces) override
    {
        // The count is given even when no entry fits, so a caller can ask for the size first with
        // a desired count of 0.
        if (actual != nullptr)
            *actual = 1;
        if (spaces != nullptr && desired > 0) {
            std::strcpy(spaces[0].name, "ram");
            spaces[0].memSpaceId = 1;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetMap(uint32_t, uint32_t, uint32_t desired, uint32_t* actual,
                                       eslapi::VEXIRegInfo_t* regs) override
    {
        if (actual != nullptr)
            *actual = 1;
        if (regs != nullptr && desired > 0) {
            std::strcpy(regs[0].name, "pc");
            regs[0].regNumber = 32;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actual,
                                     uint8_t) override
    {
        // Only the first byte of each value is written; the others keep what the caller had there.
        for (uint32_t i = 0; values != nullptr && i < count; ++i)
            values[i].bytes[0] = 0x42;
        if (actual != nullptr)
            *actual = count;
        return eslapi::VEXI_STATUS_OK;
    }
    // The line size is filled in although the status says unsupported, so a caller can check that
    // output and status are passed on independently.
    eslapi::VEXIReturn_t VEXIGetCacheInfo(uint32_t, eslapi::VEXICacheInfo_t* info) override
    {
        if (info != nullptr)
            info->cacheLineSize = 32;
        return eslapi::VEXI_STATUS_CmdNotSupported;
    }
    // The disassembler is a member of the target, so the pointer is valid only as long as the
    // target and must not be deleted.
    eslapi::VEXIDisassembler* VEXIGetDisassembler() override { return withDisassembler ? &disassembler : nullptr; }

    int obtained = 0;
    int continues = 0;
    // May be set above the room a caller offers, to exercise a count larger than the list.
    uint32_t reportedBreakpoints = 0;
    bool withDisassembler = true;
    // Null until the first addition, and not owned.
    eslapi::VEXICallbackObj* callback = nullptr;
    std::vector<eslapi::VEXICallbackObj*> added;
    std::vector<eslapi::VEXICallbackObj*> removed;
    FakeDisassembler disassembler;
    RecordingCallback marker;
};

} // namespace calllogtest
