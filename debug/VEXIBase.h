#pragma once

#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIParameterAccessor.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXIRegisterEntry.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "trace/ComponentTrace.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kl {

class SVEXI;

// A component's debug object: serves the debug interface from the tables the
// component fills while it is constructed and set up. Operations it does not serve keep the
// unsupported answers.
class VEXIBase : public VEXIAllUnsupported {
public:
    VEXIBase();
    explicit VEXIBase(const std::string& name);
    ~VEXIBase() override;
    VEXIBase(const VEXIBase&) = delete;
    VEXIBase& operator=(const VEXIBase&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;

    // The component reports a hit of one of its breakpoints.
    virtual void notifyBreakpointHit(uint32_t breakpointId);

    // The registration step of a component's debug tables; only the first call
    // adds anything. An entry with hasExtendedAccess takes the next record of
    // delegates; delegateCount is not used.
    void initRegisters(const VEXIRegisterEntry* registers, uint32_t registerCount,
                       const VEXIRegisterDelegates* delegates, uint32_t delegateCount,
                       const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                       const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount);
    bool AddRegister(const VEXIRegisterEntry& entry, const VEXIRegisterDelegates& delegates);
    // A later accessor of an id replaces the earlier one in the lookup.
    void addParameters(const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                       const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount);

    const std::string& getName() const { return name_; }
    const std::vector<VEXIRegisterEntry>& registerTable() const { return registerTable_; }
    const std::vector<eslapi::VEXIParameterInfo_t>& parameterInfos() const { return parameterInfos_; }
    const VEXIParameterAccessor* findParameterAccessor(uint32_t id) const;
    // -1 when there is no register named "PC_MEMSPACE".
    int32_t pcMemSpaceRegister() const { return pcMemSpaceRegister_; }

protected:
    void runTableQueryPreamble();

private:
    std::string name_;
    std::vector<VEXIRegisterEntry> registerTable_;
    std::vector<VEXIParameterAccessor> parameterAccessors_;
    std::vector<eslapi::VEXIParameterInfo_t> parameterInfos_;
    int32_t pcMemSpaceRegister_ = -1;
    bool tablesRegistered_ = false;
    std::map<uint32_t, size_t> parameterIdMap_;
    std::string lastError_;
    SVEXI* svexi_ = nullptr;
    ComponentTrace trace_;
    eslapi::CAInterfaceRegistry registry_;
};

} // namespace kl
