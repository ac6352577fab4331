#include "debug/VEXIBase.h"

#include "debug/SVEXI.h"
#include "debug/VEXIParameterStore.h"
#include "debug/VEXIRunnables.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kl {

namespace {

const char* const kNewerRevisionRequested =
    "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
    "You need a newer release of the model to work with this trace plugin.\n";

const char* const kPcMemSpaceRegisterName = "PC_MEMSPACE";

} // namespace

VEXIBase::VEXIBase() : VEXIBase(std::string(), nullptr) {}

VEXIBase::VEXIBase(const std::string& name, ComponentBase* engine) : name_(name), registry_(name_.c_str(), true)
{
    init(engine);
}

VEXIBase::~VEXIBase() = default;

void VEXIBase::init(ComponentBase* engine)
{
    (void)engine;
    svexi_.reset(new SVEXI(this));
    registry_.RegisterInterface("eslapi.CAInterface", 0, this);
    registry_.RegisterInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), this);
    registry_.RegisterInterface(ComponentTrace::IFNAME(), ComponentTrace::IFREVISION(), &trace_);
    registry_.RegisterInterface("eslapi.SVEXI2", 0, svexi_.get());
}

void VEXIBase::connectExecutionPorts(ComponentBase*) {}

void VEXIBase::onCallbackReset(uint32_t) { notifyResetDone(); }

eslapi::CAInterface* VEXIBase::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                               eslapi::if_rev_t* actualRev)
{
    if (eslapi::CAInterface* found = registry_.ObtainInterface(ifName, minRev, actualRev))
        return found;
    if (ifName != nullptr) {
        if (std::strcmp(ifName, "SystemTraceInterface1") == 0 && minRev != 0)
            std::fprintf(stderr, kNewerRevisionRequested, minRev, ifName, 0u);
        else if (std::strcmp(ifName, "ComponentTraceInterface1") == 0 && minRev > 2)
            std::fprintf(stderr, kNewerRevisionRequested, minRev, ifName, 2u);
    }
    return nullptr;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    if (actualLength == nullptr || buffer == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const size_t length = std::min<size_t>(maxLength, lastError_.size());
    std::memcpy(buffer, lastError_.data(), length);
    if (length < maxLength)
        buffer[length] = '\0';
    *actualLength = static_cast<uint32_t>(length);
    lastError_.clear();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceAddCallback(eslapi::VEXICallbackObj*, const char*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceBypass(uint32_t, const char*, uint32_t, char*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecLoadApplication(const char*, bool, bool, const char*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemWrite(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                                            uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemRead(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                                           uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

void VEXIBase::notifyRunning() {}
void VEXIBase::notifyStopped() {}
void VEXIBase::notifyKilled() {}
void VEXIBase::notifyMessage(const std::string&) {}
void VEXIBase::notifyResetDone() {}
void VEXIBase::notifyModeChange(uint32_t, uint32_t) {}
void VEXIBase::forwardSimShutdown() {}
void VEXIBase::notifyRefresh(uint32_t) {}

eslapi::VEXIReturn_t VEXIBase::stopSimulation()
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::unsupportedOperation()
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

bool VEXIBase::wantsProxying()
{
    return false;
}

eslapi::VEXIReturn_t VEXIBase::runOnSimulationThread(VEXIRunnable&)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

namespace {

// The prefix followed by the formatted text, cut at 1024 characters in all.
std::string formatWithPrefix(const char* prefix, const char* format, va_list arguments)
{
    char text[1025];
    const int prefixLength = std::snprintf(text, sizeof text, "%s", prefix);
    std::vsnprintf(text + prefixLength, sizeof text - prefixLength, format, arguments);
    return text;
}

} // namespace

void VEXIBase::reportError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    lastError_ = formatWithPrefix("Error in VEXI: ", format, arguments);
    va_end(arguments);
}

void VEXIBase::reportWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatWithPrefix("Warning: ", format, arguments);
    va_end(arguments);
    callbackObj_.doString(text.c_str());
}

eslapi::VEXIReturn_t VEXIBase::AccessFuncResultToVexiStatus(uint32_t result)
{
    if (result <= eslapi::VEXI_STATUS_PermissionDenied)
        return static_cast<eslapi::VEXIReturn_t>(result);
    std::fprintf(stderr, "VEXIBase::AccessFuncResultToVexiStatus(): unknown AccessFuncResult value '%d'\n",
                 static_cast<int>(result));
    return eslapi::VEXI_STATUS_GeneralError;
}

void VEXIBase::runTableQueryPreamble()
{
    pcMemSpaceRegister_ = -1;
    lastPcWritten_ = -2;
    lastPcCycleCount_ = -1;
    if (!memSpaceCountKnown_) {
        features_.nrMemSpaces = static_cast<uint32_t>(memorySpaces_.size());
        memSpaceCountKnown_ = true;
    }
}

void VEXIBase::initDebugTables(const VEXIRegisterEntry* registers, uint32_t registerCount,
                               const VEXIRegisterDelegates* delegates, uint32_t,
                               const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                               const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    runTableQueryPreamble();
    if (tablesFinalised_)
        return;
    tablesFinalised_ = true;

    const VEXIRegisterDelegates* nextDelegates = delegates;
    for (uint32_t i = 0; registers != nullptr && i < registerCount; ++i) {
        const VEXIRegisterEntry& entry = registers[i];
        if (entry.hasExtendedAccess && nextDelegates != nullptr) {
            AddRegister(entry, *nextDelegates);
            ++nextDelegates;
        } else {
            AddRegister(entry, VEXIRegisterDelegates{entry.value, entry.read, entry.write, entry.readBytes,
                                                     entry.readString, entry.writeBytes, entry.writeString});
        }
        if (entry.name != nullptr && std::strcmp(entry.name, kPcMemSpaceRegisterName) == 0)
            pcMemSpaceRegister_ = static_cast<int32_t>(i);
    }
    addParameterAccessors(accessors, accessorCount, infos, infoCount);
}

void VEXIBase::addParameterAccessors(const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                                     const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    for (uint32_t i = 0; accessors != nullptr && i < accessorCount; ++i) {
        parameterIdMap_[accessors[i].id] = parameterAccessors_.size();
        parameterAccessors_.push_back(accessors[i]);
    }
    if (infos != nullptr)
        parameterInfos_.insert(parameterInfos_.end(), infos, infos + infoCount);
}

const VEXIParameterAccessor* VEXIBase::findParameterAccessor(uint32_t id) const
{
    const auto found = parameterIdMap_.find(id);
    return found == parameterIdMap_.end() ? nullptr : &parameterAccessors_[found->second];
}

} // namespace kl
