#include "debug/VEXIBase.h"

#include <cstdio>
#include <cstring>

namespace kl {

namespace {

const char* const kBreakpointTypeNames[] = {"PROGRAM", "MEMORY", "REGISTER", "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};

constexpr uint32_t kAllRegisters = 0xFFFFFFFF;
constexpr uint32_t kNoBreakpointId = 0xFFFFFFFF;
constexpr uint8_t kKnownTriggers =
    eslapi::VEXI_BPT_TRIGGER_ON_READ | eslapi::VEXI_BPT_TRIGGER_ON_WRITE | eslapi::VEXI_BPT_TRIGGER_ON_MODIFY;

// The type's name as messages print it: the six known types by name, user types as "USER_0x<hex>".
struct TypeName {
    explicit TypeName(uint32_t type)
    {
        if (type < sizeof kBreakpointTypeNames / sizeof kBreakpointTypeNames[0])
            std::snprintf(text, sizeof text, "%s", kBreakpointTypeNames[type]);
        else
            std::snprintf(text, sizeof text, "USER_0x%X", type);
    }
    char text[24];
};

uint64_t littleEndian64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Whether the block listed as [startAddr, endAddr] holds address and, for a range, the whole range. A block
// listed with its end below its start (an empty one) holds nothing.
bool blockHolds(const eslapi::VEXIMemBlockInfo_t& block, uint64_t address, uint64_t rangeSize, bool isRange)
{
    if (block.endAddr < block.startAddr || address < block.startAddr || address > block.endAddr)
        return false;
    return !isRange || rangeSize == 0 || rangeSize - 1 <= block.endAddr - address;
}

// Whether a trigger asks for an access kind the target cannot break on.
bool triggerRefused(uint8_t triggerType, bool canReadBreak, bool canWriteBreak)
{
    return ((triggerType & eslapi::VEXI_BPT_TRIGGER_ON_READ) != 0 && !canReadBreak) ||
           ((triggerType & eslapi::VEXI_BPT_TRIGGER_ON_WRITE) != 0 && !canWriteBreak);
}

} // namespace

eslapi::VEXIReturn_t VEXIBase::VEXIBptGetList(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNumOfBpts,
                                              eslapi::VEXIBptDescription_t* breakpoints)
{
    if (actualNumOfBpts == nullptr) {
        reportError("VEXIBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    if (breakpoints == nullptr) {
        reportError("VEXIBptGetList(): pointer 'breakpoints' must not be zero.");
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    *actualNumOfBpts = 0;
    if (!userPort_.VEXIBptGetList.isUnbound())
        return userPort_.VEXIBptGetList(startIndex, desiredNum, actualNumOfBpts, breakpoints);

    uint32_t skipped = 0;
    uint32_t copied = 0;
    for (const std::vector<VEXIBreakpoint>& list : breakpointLists_) {
        for (const VEXIBreakpoint& breakpoint : list) {
            if (copied == desiredNum)
                break;
            if (skipped < startIndex) {
                ++skipped;
                continue;
            }
            breakpoints[copied].bptNumber = breakpoint.id;
            breakpoints[copied].bptInfo = breakpoint.request;
            ++copied;
        }
    }
    *actualNumOfBpts = copied;
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptRead(uint32_t breakpointId, eslapi::VEXIBptRequest_t* request)
{
    if (!userPort_.VEXIBptRead.isUnbound())
        return userPort_.VEXIBptRead(breakpointId, request);
    if (request == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    for (const std::vector<VEXIBreakpoint>& list : breakpointLists_) {
        for (const VEXIBreakpoint& breakpoint : list) {
            if (breakpoint.id == breakpointId) {
                *request = breakpoint.request;
                return eslapi::VEXI_STATUS_OK;
            }
        }
    }
    return eslapi::VEXI_STATUS_ArgNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptSet(eslapi::VEXIBptRequest_t* request, uint32_t* breakpointId)
{
    if (!userPort_.VEXIBptSet.isUnbound())
        return userPort_.VEXIBptSet(request, breakpointId);
    if (request == nullptr || breakpointId == nullptr) {
        reportError("VEXIBptSet(): Both pointer arguments 'request' and 'breakpoint_id' must not be 0.\n");
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    *breakpointId = 0;

    const uint32_t type = request->type;
    if (type == eslapi::VEXI_BPT_MEMORY || type == eslapi::VEXI_BPT_REGISTER) {
        if (request->triggerType == 0) {
            reportError("VEXIBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type 'VEXI_BPT_%s'.",
                        TypeName(type).text);
            return eslapi::VEXI_STATUS_IllegalArgument;
        }
        if ((request->triggerType & ~kKnownTriggers) != 0) {
            reportError("VEXIBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
                        "'VEXI_BPT_%s'.",
                        TypeName(type).text);
            return eslapi::VEXI_STATUS_IllegalArgument;
        }
    }
    if (type > eslapi::VEXI_BPT_EXCEPTION && type < eslapi::VEXI_BPT_USER_DEFINED) {
        reportError("VEXIBptSet(): Unknown and unsupported breakpoint type '%u'.", type);
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
    if (type == eslapi::VEXI_BPT_EXCEPTION) {
        reportError("VEXIBptSet(): Breakpoint type 'eslapi::VEXI_BPT_EXCEPTION' is not supported.");
        return eslapi::VEXI_STATUS_ArgNotSupported;
    }
    // User types share the 32 feature bits: type modulo 32 selects theirs.
    if (((static_cast<uint32_t>(features_.handledBreakpoints) >> (type % 32)) & 1) == 0) {
        reportError("VEXIBptSet(): Breakpoints of type 'VEXI_BPT_%s' are not supported in this model.",
                    TypeName(type).text);
        return eslapi::VEXI_STATUS_ArgNotSupported;
    }
    // Unsigned comparisons, and operators this interface does not know, are not offered.
    if (request->formalCondition.conditionOperator >= eslapi::VEXI_BPT_COND_GREATER_THAN_UNSIGNED) {
        reportError("VEXIBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.");
        return eslapi::VEXI_STATUS_ArgNotSupported;
    }
    if (type != eslapi::VEXI_BPT_REGISTER) {
        const uint32_t spaceIndex = request->address.location.spaceId;
        const uint64_t address = request->address.location.addr;
        eslapi::VEXIMemSpaceInfo_t space;
        uint32_t listed = 0;
        if (VEXIMemGetSpaces(spaceIndex, 1, &listed, &space) != eslapi::VEXI_STATUS_OK || listed != 1) {
            reportError("VEXIBptSet(): Cannot find memory space requested by breakpoint.");
            return eslapi::VEXI_STATUS_GeneralError;
        }
        const bool isRange = type == eslapi::VEXI_BPT_PROGRAM_RANGE;
        bool inBlock = false;
        eslapi::VEXIMemBlockInfo_t block;
        for (uint32_t b = 0; !inBlock && b != UINT32_MAX; ++b) {
            listed = 0;
            if (VEXIMemGetBlocks(spaceIndex, b, 1, &listed, &block) != eslapi::VEXI_STATUS_OK || listed != 1)
                break;
            inBlock = blockHolds(block, address, request->sizeOfAddressRange, isRange);
        }
        if (!inBlock) {
            reportError("VEXIBptSet(): Breakpoint for invalid address requested.");
            return eslapi::VEXI_STATUS_GeneralError;
        }
    }
    if (!request->useFormalCondition) {
        if (strnlen(request->conditions, sizeof request->conditions) != 0) {
            reportError("VEXIBptSet(): Free form breakpoint conditions are not supported.");
            return eslapi::VEXI_STATUS_ArgNotSupported;
        }
        request->useFormalCondition = true;
        request->formalCondition.conditionOperator = eslapi::VEXI_BPT_COND_UNCONDITIONAL;
    }

    VEXIBreakpoint breakpoint;
    breakpoint.id = takeBreakpointId();
    breakpoint.request = *request;

    // Program, instruction-step, range and user types go to the program list.
    size_t list = kProgramList;
    if (type == eslapi::VEXI_BPT_MEMORY) {
        list = kMemoryList;
        if (features_.nrMemSpaces != 0) {
            const uint32_t spaceIndex = request->address.location.spaceId;
            eslapi::VEXIMemSpaceInfo_t space;
            uint32_t j = 0;
            for (;; ++j) {
                uint32_t listed = 0;
                if (j == UINT32_MAX || VEXIMemGetSpaces(j, 1, &listed, &space) != eslapi::VEXI_STATUS_OK ||
                    listed != 1) {
                    reportError("VEXIBptSet(): No memory space with index %u found when querying for memory "
                                "breakpoint.",
                                spaceIndex);
                    return eslapi::VEXI_STATUS_GeneralError;
                }
                if (space.memSpaceId == spaceIndex)
                    break;
            }
            // Spaces served by a child have no break capabilities here: a read or write trigger is refused.
            const bool own = j < memorySpaces_.size();
            if (triggerRefused(request->triggerType, own && memorySpaces_[j].canReadBreak != 0,
                               own && memorySpaces_[j].canWriteBreak != 0))
                return eslapi::VEXI_STATUS_ArgNotSupported;
            breakpoint.bitWidth = space.bitsPerMau;
            breakpoint.accessSize = space.bitsPerMau >= 1 && space.bitsPerMau <= 64 ? (space.bitsPerMau + 7) / 8 : 8;
            breakpoint.currentValue = breakpointCurrentValue(breakpoint);
        }
    } else if (type == eslapi::VEXI_BPT_REGISTER) {
        list = kRegisterList;
        eslapi::VEXIRegInfo_t info;
        for (uint32_t j = 0;; ++j) {
            uint32_t listed = 0;
            if (j == UINT32_MAX || VEXIRegGetMap(kAllRegisters, j, 1, &listed, &info) != eslapi::VEXI_STATUS_OK ||
                listed != 1) {
                reportError("VEXIBptSet(): No register with index %u found when querying registers for register "
                            "breakpoint.",
                            request->regNumber);
                return eslapi::VEXI_STATUS_GeneralError;
            }
            if (info.regNumber == request->regNumber)
                break;
        }
        // A register a child serves has no break capabilities here: a read or write trigger is refused.
        const uint32_t index = request->regNumber;
        const bool own = index < registerTable_.size();
        if (triggerRefused(request->triggerType, own && registerTable_[index].canReadBreak != 0,
                           own && registerTable_[index].canWriteBreak != 0))
            return eslapi::VEXI_STATUS_ArgNotSupported;
        breakpoint.bitWidth = info.bitsWide;
        breakpoint.currentValue = breakpointCurrentValue(breakpoint);
    }

    breakpointLists_[list].push_back(breakpoint);
    recomputeBreakpointActivity();
    *breakpointId = breakpoint.id;
    callbackObj_.refresh(4);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptClear(uint32_t breakpointId)
{
    if (!userPort_.VEXIBptClear.isUnbound())
        return userPort_.VEXIBptClear(breakpointId);
    bool removed = false;
    for (std::vector<VEXIBreakpoint>& list : breakpointLists_) {
        for (auto it = list.begin(); it != list.end();) {
            const bool match = breakpointId == kNoBreakpointId ? it->request.temporary != 0 : it->id == breakpointId;
            if (!match) {
                ++it;
                continue;
            }
            // The step's breakpoint going ends the step.
            if (pendingStepBreakpoint_ > 0 && it->id == static_cast<uint32_t>(pendingStepBreakpoint_))
                pendingStepBreakpoint_ = -1;
            it = list.erase(it);
            removed = true;
        }
    }
    recomputeBreakpointActivity();
    if (!removed)
        return eslapi::VEXI_STATUS_GeneralError;
    callbackObj_.refresh(4);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptConfigure(uint32_t breakpointId, eslapi::VEXIBptConfigure_t configure)
{
    if (!userPort_.VEXIBptConfigure.isUnbound())
        return userPort_.VEXIBptConfigure(breakpointId, configure);
    for (std::vector<VEXIBreakpoint>& list : breakpointLists_) {
        for (VEXIBreakpoint& breakpoint : list) {
            if (breakpoint.id != breakpointId)
                continue;
            breakpoint.request.enabled = configure == eslapi::VEXI_BPT_Enable ? 1 : 0;
            if (breakpoint.request.enabled != 0)
                breakpoint.currentValue = breakpointCurrentValue(breakpoint);
            recomputeBreakpointActivity();
            callbackObj_.refresh(4);
            return eslapi::VEXI_STATUS_OK;
        }
    }
    reportError("VEXIBptConfigure(): No breakpoint with id=%u found.", breakpointId);
    return eslapi::VEXI_STATUS_GeneralError;
}

void VEXIBase::notifyBreakpointHit(uint32_t breakpointId)
{
    // The breakpoint of a pending step ends the step quietly.
    if (pendingStepBreakpoint_ >= 0 && breakpointId == static_cast<uint32_t>(pendingStepBreakpoint_))
        return;
    // Where a running model answers the debugger busy, told now it would call a target still running:
    // the stop is told as the run ends.
    if (!wantsProxying() && !vexiExecPort_.getExecMode.isUnbound() && vexiExecPort_.getExecMode() == 1) {
        stopBreakpoint_ = breakpointId;
        return;
    }
    callbackObj_.modeChange(eslapi::VEXI_EXECMODE_Bpt, breakpointId);
}

uint64_t VEXIBase::breakpointCurrentValue(const VEXIBreakpoint& breakpoint)
{
    if (breakpoint.request.type == eslapi::VEXI_BPT_MEMORY) {
        // A breakpoint filed without its space's unit size has nothing to read.
        if (breakpoint.accessSize == 0 || breakpoint.accessSize > 8)
            return 0;
        uint8_t bytes[8] = {};
        uint32_t read = 0;
        if (VEXIMemRead(breakpoint.request.address, 1, breakpoint.accessSize, bytes, &read, 0) !=
                eslapi::VEXI_STATUS_OK ||
            read != 1) {
            reportError("Breakpoint::GetCurrentValue: Could not read memory value");
            return 0;
        }
        return littleEndian64(bytes);
    }
    if (breakpoint.request.type == eslapi::VEXI_BPT_REGISTER) {
        eslapi::VEXIRegValue_t value;
        value.regNumber = breakpoint.request.regNumber;
        value.offset128 = 0;
        uint32_t read = 0;
        if (VEXIRegRead(1, &value, &read, 0) != eslapi::VEXI_STATUS_OK || read != 1) {
            reportError("Breakpoint::GetCurrentValue: Could not read register value");
            return 0;
        }
        return littleEndian64(value.bytes);
    }
    return 0;
}

void VEXIBase::refreshBreakpointValues()
{
    for (std::vector<VEXIBreakpoint>& list : breakpointLists_) {
        for (VEXIBreakpoint& breakpoint : list) {
            if (breakpoint.request.type == eslapi::VEXI_BPT_MEMORY ||
                breakpoint.request.type == eslapi::VEXI_BPT_REGISTER)
                breakpoint.currentValue = breakpointCurrentValue(breakpoint);
            breakpoint.hitCount = 0;
        }
    }
    lastPcWritten_ = -2;
    lastPcCycleCount_ = -1;
}

void VEXIBase::clearPendingStep()
{
    if (pendingStepBreakpoint_ > 0) {
        std::vector<VEXIBreakpoint>& program = breakpointLists_[kProgramList];
        const uint32_t id = static_cast<uint32_t>(pendingStepBreakpoint_);
        for (auto it = program.begin(); it != program.end(); ++it) {
            if (it->id == id) {
                program.erase(it);
                break;
            }
        }
    }
    pendingStepBreakpoint_ = -1;
    recomputeBreakpointActivity();
}

void VEXIBase::recomputeBreakpointActivity()
{
    breakpointActivity_[0] = 0;
    breakpointActivity_[1] = 0;
    const uint32_t listBits[3] = {1, 2, 4};
    for (size_t list = 0; list < 3; ++list) {
        for (const VEXIBreakpoint& breakpoint : breakpointLists_[list]) {
            if (breakpoint.request.enabled == 0)
                continue;
            const bool modify = (breakpoint.request.triggerType & eslapi::VEXI_BPT_TRIGGER_ON_MODIFY) != 0;
            breakpointActivity_[modify ? 1 : 0] |= listBits[list];
            break;
        }
    }
}

uint32_t VEXIBase::takeBreakpointId()
{
    for (;;) {
        ++lastBreakpointId_;
        if (lastBreakpointId_ == 0 || lastBreakpointId_ == kNoBreakpointId)
            continue;
        bool inUse = false;
        for (const std::vector<VEXIBreakpoint>& list : breakpointLists_) {
            for (const VEXIBreakpoint& breakpoint : list)
                inUse = inUse || breakpoint.id == lastBreakpointId_;
        }
        if (!inUse)
            return lastBreakpointId_;
    }
}

} // namespace kl
