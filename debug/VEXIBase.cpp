#include "debug/VEXIBase.h"

#include "debug/SVEXI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kl {

namespace {

const char* const kNewerRevisionRequested =
    "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
    "You need a newer release of the model to work with this trace plugin.\n";

const char* const kPcMemSpaceRegisterName = "PC_MEMSPACE";

} // namespace

VEXIBase::VEXIBase() : VEXIBase(std::string()) {}

VEXIBase::VEXIBase(const std::string& name) : name_(name), registry_(name_.c_str(), true)
{
    svexi_ = new SVEXI(this);
    registry_.RegisterInterface("eslapi.CAInterface", 0, this);
    registry_.RegisterInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), this);
    registry_.RegisterInterface(ComponentTrace::IFNAME(), ComponentTrace::IFREVISION(), &trace_);
    registry_.RegisterInterface("eslapi.SVEXI2", 0, svexi_);
}

VEXIBase::~VEXIBase()
{
    delete svexi_;
}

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

// The engine's target records answer this once the execution-control port is attached.
eslapi::VEXIReturn_t VEXIBase::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    if (targetInfo == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

void VEXIBase::notifyBreakpointHit(uint32_t) {}

void VEXIBase::runTableQueryPreamble()
{
    pcMemSpaceRegister_ = -1;
}

void VEXIBase::initRegisters(const VEXIRegisterEntry* registers, uint32_t registerCount,
                             const VEXIRegisterDelegates* delegates, uint32_t,
                             const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                             const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    runTableQueryPreamble();
    if (tablesRegistered_)
        return;
    tablesRegistered_ = true;

    const VEXIRegisterDelegates* nextDelegates = delegates;
    for (uint32_t i = 0; i < registerCount; ++i) {
        const VEXIRegisterEntry& entry = registers[i];
        if (entry.hasExtendedAccess) {
            AddRegister(entry, *nextDelegates);
            ++nextDelegates;
        } else {
            AddRegister(entry, VEXIRegisterDelegates{entry.value, entry.read, entry.write, entry.readBytes,
                                                     entry.readString, entry.writeBytes, entry.writeString});
        }
        if (entry.name != nullptr && std::strcmp(entry.name, kPcMemSpaceRegisterName) == 0)
            pcMemSpaceRegister_ = static_cast<int32_t>(i);
    }
    addParameters(accessors, accessorCount, infos, infoCount);
}

bool VEXIBase::AddRegister(const VEXIRegisterEntry& entry, const VEXIRegisterDelegates& delegates)
{
    VEXIRegisterEntry completed = entry;
    completed.value = delegates.value;
    completed.read = delegates.read;
    completed.write = delegates.write;
    completed.readBytes = delegates.readBytes;
    completed.readString = delegates.readString;
    completed.writeBytes = delegates.writeBytes;
    completed.writeString = delegates.writeString;
    registerTable_.push_back(completed);
    return true;
}

void VEXIBase::addParameters(const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                             const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    for (uint32_t i = 0; i < accessorCount; ++i) {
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
