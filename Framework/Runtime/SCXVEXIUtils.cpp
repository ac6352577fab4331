#include "Framework/Runtime/SCXVEXIUtils.h"

#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/services/ConversionHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#define SCX_UTILS_TRACE(...) getReportHandler()->message(500, "VEXIUtils", __FILE__, __LINE__, __VA_ARGS__)
#define SCX_CALLBACK_TRACE(...) getReportHandler()->message(500, "VEXICallbackObj", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

void* address(const void* pointer)
{
    return const_cast<void*>(pointer);
}

int compareText(const char* a, const char* b)
{
    return std::strncmp(a, b, eslapi::VEXI_TEXT_SIZE);
}

} // namespace

VEXICallbackObj::VEXICallbackObj(SimulationEngine* engine, eslapi::VEXI* target, const std::string& name)
    : engine_(engine), target_(target), name_(name), registry_("scx::VEXICallbackObj", true)
{
    eslapi::registerInterface<eslapi::VEXICallbackObj>(&registry_, this);
}

VEXICallbackObj::~VEXICallbackObj()
{
    // The target may be gone already; only one still registered is told.
    if (target_ != nullptr && engine_ != nullptr && engine_->targetInterfaces().count(name_) != 0)
        target_->VEXIXfaceRemoveCallback(this);
}

eslapi::CAInterface* VEXICallbackObj::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                      eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

uint32_t VEXICallbackObj::appliOpen(const char*, const char*)
{
    return 0;
}

void VEXICallbackObj::appliInput(uint32_t, uint32_t, uint32_t*, char*)
{
}

void VEXICallbackObj::appliOutput(uint32_t, uint32_t, uint32_t*, const char*)
{
}

uint32_t VEXICallbackObj::appliClose(uint32_t)
{
    return 0;
}

void VEXICallbackObj::doString(const char* stringArg)
{
    if (stringArg == nullptr)
        return;
    std::fputs(stringArg, stdout);
    std::fflush(stdout);
}

void VEXICallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber)
{
    const char* name = name_.c_str();
    switch (newMode) {
    case eslapi::VEXI_EXECMODE_Stop: SCX_CALLBACK_TRACE("modeChange('%s', newMode=VEXI_EXECMODE_Stop)", name); break;
    case eslapi::VEXI_EXECMODE_Run: SCX_CALLBACK_TRACE("modeChange('%s', newMode=VEXI_EXECMODE_Run)", name); break;
    case eslapi::VEXI_EXECMODE_Bpt:
        SCX_CALLBACK_TRACE("modeChange('%s', newMode=VEXI_EXECMODE_Bpt, bptNumber=%u)", name, bptNumber);
        break;
    case eslapi::VEXI_EXECMODE_Error: SCX_CALLBACK_TRACE("modeChange('%s', newMode=VEXI_EXECMODE_Error)", name); break;
    case eslapi::VEXI_EXECMODE_ResetDone:
        SCX_CALLBACK_TRACE("modeChange('%s', newMode=VEXI_EXECMODE_ResetDone)", name);
        break;
    default: SCX_CALLBACK_TRACE("modeChange('%s', newMode=(unknown))", name); break;
    }
}

void VEXICallbackObj::reset(uint32_t)
{
    modeChange(eslapi::VEXI_EXECMODE_ResetDone, 0);
}

void VEXICallbackObj::cycleTick()
{
}

void VEXICallbackObj::killInterface()
{
}

uint32_t VEXICallbackObj::bypass(uint32_t, const char*, uint32_t, char*)
{
    return 0;
}

uint32_t VEXICallbackObj::lookupSymbol(uint32_t, const char*, uint32_t, char*)
{
    return 0;
}

void VEXICallbackObj::refresh(uint32_t)
{
}

VEXIUtils::VEXIUtils()
{
    SCX_UTILS_TRACE("VEXIUtils()");
    features_.nPCRegNum = 0xFFFFFFFFu;
    features_.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
}

VEXIUtils::VEXIUtils(eslapi::CAInterface* iface) : VEXIUtils()
{
    SCX_UTILS_TRACE("VEXIUtils(if_=%p)", static_cast<void*>(iface));
    assign(iface);
}

eslapi::VEXIReturn_t VEXIUtils::assign(eslapi::CAInterface* iface)
{
    SCX_UTILS_TRACE("assign(if_=%p)", static_cast<void*>(iface));
    vexi_ = iface != nullptr ? static_cast<eslapi::VEXI*>(iface->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr))
                             : nullptr;
    if (vexi_ != nullptr)
        lastResult_ = vexi_->VEXIXfaceGetFeatures(&features_);
    return lastResult_;
}

bool VEXIUtils::bptSet(uint64_t addr, bool condThreadID, uint32_t threadID)
{
    SCX_UTILS_TRACE("bptSet(addr_=%#llx, condThreadID_=%s, threadID_=%u)", static_cast<unsigned long long>(addr),
                    boolText(condThreadID), threadID);
    if (vexi_ == nullptr) {
        SCX_UTILS_TRACE("bptSet(): target has no VEXI");
        return false;
    }
    if ((features_.handledBreakpoints & eslapi::VEXI_TARGET_FEATURE_BPT_PROGRAM) == 0) {
        SCX_UTILS_TRACE("bptSet(): %p: target cannot handle breakpoints", static_cast<void*>(vexi_));
        return false;
    }
    // A count no target has is not allocated: it fails like the call.
    const bool plausible = features_.nrMemSpaces <= kMaxMemorySpaces;
    std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(plausible ? features_.nrMemSpaces : 0);
    uint32_t count = 0;
    lastResult_ = plausible ? vexi_->VEXIMemGetSpaces(0, features_.nrMemSpaces, &count, spaces.data())
                            : eslapi::VEXI_STATUS_GeneralError;
    if (lastResult_ != eslapi::VEXI_STATUS_OK) {
        SCX_UTILS_TRACE("bptSet(): %p: error retrieving memory spaces", static_cast<void*>(vexi_));
        return false;
    }
    const eslapi::VEXIMemSpaceInfo_t* program = nullptr;
    for (uint32_t i = 0; i < count && i < spaces.size() && program == nullptr; ++i)
        if (spaces[i].isProgramMemory != 0)
            program = &spaces[i];
    if (program == nullptr) {
        SCX_UTILS_TRACE("bptSet(): %p: program memory not found", static_cast<void*>(vexi_));
        return false;
    }
    eslapi::VEXIBptCondition_t condition;
    if (condThreadID)
        condition = eslapi::VEXIBptCondition_t(
            static_cast<eslapi::VEXIBptConditionOperator_t>(kThreadConditionOperator), 0, threadID, 0, 0);
    eslapi::VEXIAddrComplete_t location;
    location.location.spaceId = program->memSpaceId;
    location.location.addr = addr;
    eslapi::VEXIBptRequest_t request(location, 0, 1, "", true, condition, eslapi::VEXI_BPT_PROGRAM, 0, 0, 0, 0);
    uint32_t number = 0;
    lastResult_ = vexi_->VEXIBptSet(&request, &number);
    if (lastResult_ != eslapi::VEXI_STATUS_OK) {
        SCX_UTILS_TRACE("bptSet(): %p: error setting breakpoint", static_cast<void*>(vexi_));
        return false;
    }
    return true;
}

bool VEXIUtils::setPC(uint64_t addr)
{
    SCX_UTILS_TRACE("setPC(addr_=%#llx)", static_cast<unsigned long long>(addr));
    if (vexi_ == nullptr) {
        SCX_UTILS_TRACE("setPC(): target has no VEXI");
        return false;
    }
    if (features_.nPCRegNum == 0xFFFFFFFFu) {
        SCX_UTILS_TRACE("setPC(): %p: target has no PC register", static_cast<void*>(vexi_));
        return false;
    }
    eslapi::VEXIRegValue_t value;
    value.regNumber = features_.nPCRegNum;
    for (int i = 0; i < 8; ++i)
        value.bytes[i] = static_cast<uint8_t>(addr >> (8 * i));
    value.attribute = eslapi::VEXI_REG_READ_WRITE;
    uint32_t written = 0;
    lastResult_ = vexi_->VEXIRegWrite(1, &value, &written, 1);
    if (lastResult_ == eslapi::VEXI_STATUS_OK && written == 1)
        return true;
    SCX_UTILS_TRACE("setPC(): %p: error writing PC register", static_cast<void*>(vexi_));
    return false;
}

std::string VEXIUtils::getError()
{
    SCX_UTILS_TRACE("getError()");
    if (vexi_ == nullptr)
        return "target has no VEXI";
    if (lastResult_ == eslapi::VEXI_STATUS_OK)
        return "unknown error";
    std::vector<char> buffer(kErrorTextSize, '\0');
    uint32_t length = kErrorTextSize;
    if (vexi_->VEXIXfaceGetError(kErrorTextSize, &length, buffer.data()) == eslapi::VEXI_STATUS_OK && length > 1) {
        // A text up to its terminator; a target that wrote none gets its length, cut to the buffer.
        const char* end = static_cast<const char*>(std::memchr(buffer.data(), '\0', buffer.size()));
        if (end != nullptr)
            return std::string(buffer.data(), static_cast<size_t>(end - buffer.data()));
        return std::string(buffer.data(), std::min(length, kErrorTextSize - 1));
    }
    return "target returned error " + kl::formatNumber64(static_cast<uint64_t>(lastResult_), "%llu");
}

bool VEXIUtils::regStringRead(uint32_t regNumber, std::string& text)
{
    SCX_UTILS_TRACE("regStringRead(regno_=%u)", regNumber);
    text.clear();
    if (vexi_ == nullptr)
        return false;
    for (uint32_t chunk = 0; chunk < kMaxStringChunks; ++chunk) {
        eslapi::VEXIRegValue_t value;
        value.regNumber = regNumber;
        value.offset128 = static_cast<uint16_t>(chunk);
        value.attribute = eslapi::VEXI_REG_READ_ONLY;
        uint32_t count = 0;
        lastResult_ = vexi_->VEXIRegRead(1, &value, &count, 0);
        if (lastResult_ != eslapi::VEXI_STATUS_OK || count != 1) {
            SCX_UTILS_TRACE("regStringRead(): %p: error reading register %u", static_cast<void*>(vexi_), regNumber);
            return false;
        }
        for (uint8_t byte : value.bytes) {
            if (byte == 0)
                return true;
            text.push_back(static_cast<char>(byte));
        }
    }
    SCX_UTILS_TRACE("regStringRead(): %p: error reading register %u", static_cast<void*>(vexi_), regNumber);
    return false;
}

bool VEXIUtils::hasThreadAwareBpt()
{
    SCX_UTILS_TRACE("hasThreadAwareBpt()");
    if (!features_.nExtendedTargetFeaturesRegNumValid) {
        getReportHandler()->message(500, "VEXIUtils()", __FILE__, __LINE__,
                                    "hasThreadAwareBpt(): %p: target has no extended features",
                                    static_cast<void*>(vexi_));
        return false;
    }
    std::string text;
    if (!regStringRead(features_.nExtendedTargetFeaturesRegNum, text)) {
        getReportHandler()->message(500, "VEXIUtils()", __FILE__, __LINE__,
                                    "hasThreadAwareBpt(): %p: error retrieving extended features",
                                    static_cast<void*>(vexi_));
        return false;
    }
    static const std::string token = "threadID=CONTEXTIDR";
    const size_t at = text.find(token);
    if (at == std::string::npos)
        return false;
    const size_t after = at + token.size();
    return (at == 0 || text[at - 1] == ':') && (after == text.size() || text[after] == ':');
}

bool VEXIUtils::writeMemory(uint32_t memSpaceId, uint64_t addr, uint32_t units, uint32_t unitSize, const uint8_t* data)
{
    SCX_UTILS_TRACE("writeMemory(%u, %#llx, %u, %u, %p)", memSpaceId, static_cast<unsigned long long>(addr), units,
                    unitSize, address(data));
    if (vexi_ == nullptr) {
        SCX_UTILS_TRACE("writeMemory(): target has no VEXI");
        return false;
    }
    eslapi::VEXIAddrComplete_t start;
    start.location.spaceId = memSpaceId;
    start.location.addr = addr;
    uint32_t written = 0;
    if (vexi_->VEXIMemWrite(start, units, unitSize, data, &written, 0) == eslapi::VEXI_STATUS_OK)
        return true;
    SCX_UTILS_TRACE("writeMemory(): %p: error writing to address=%#llx", static_cast<void*>(vexi_),
                    static_cast<unsigned long long>(addr));
    return false;
}

int compareRegisterGroups(const eslapi::VEXIRegGroup_t& a, const eslapi::VEXIRegGroup_t& b)
{
    if (a.groupID != b.groupID || a.numRegsInGroup != b.numRegsInGroup || a.isPseudoRegister != b.isPseudoRegister)
        return 1;
    if (int diff = compareText(a.description, b.description))
        return diff;
    return compareText(a.name, b.name);
}

int compareRegisterDescriptions(const eslapi::VEXIRegisterInfo_t& a, const eslapi::VEXIRegisterInfo_t& b)
{
    if (a.regNumber != b.regNumber || a.bitsWide != b.bitsWide || a.hasSideEffects != b.hasSideEffects ||
        a.details.type != b.details.type || a.details.count != b.details.count || a.display != b.display ||
        a.numSymbols != b.numSymbols || a.lsbOffset != b.lsbOffset || a.dwarfIndex != b.dwarfIndex ||
        a.isProfiled != b.isProfiled || a.isPipeStageField != b.isPipeStageField || a.threadID != b.threadID ||
        a.attribute != b.attribute || a.canonicalRegisterNumber != b.canonicalRegisterNumber)
        return 1;
    if (int diff = compareText(a.description, b.description))
        return diff;
    return compareText(a.name, b.name);
}

} // namespace scx

namespace eslapi {

bool operator==(const VEXIRegGroup_t& a, const VEXIRegGroup_t& b)
{
    return scx::compareRegisterGroups(a, b) == 0;
}

bool operator!=(const VEXIRegGroup_t& a, const VEXIRegGroup_t& b)
{
    return !(a == b);
}

bool operator==(const VEXIRegisterInfo_t& a, const VEXIRegisterInfo_t& b)
{
    return scx::compareRegisterDescriptions(a, b) == 0;
}

bool operator!=(const VEXIRegisterInfo_t& a, const VEXIRegisterInfo_t& b)
{
    return !(a == b);
}

} // namespace eslapi
