#include "debug/VEXIBase.h"

#include <algorithm>

namespace kl {

void VEXIBase::registerChild(eslapi::VEXI* child, const std::string& childName)
{
    if (child == nullptr)
        return;
    childInterfaces_[name_ + "." + childName] = child;
}

void VEXIBase::enableChildForwarding()
{
    childForwardingRequested_ = true;
}

void VEXIBase::buildChildMap()
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    if (!childForwardingRequested_ || childMapBuilt_)
        return;
    runTableQueryPreamble();
    // Set first: the queries below must not start another build.
    childMapBuilt_ = true;

    uint32_t nextSpace = static_cast<uint32_t>(memorySpaces_.size());
    uint32_t nextRegister = static_cast<uint32_t>(childRegisters_.size());
    const size_t firstForwardedGroup = childGroups_.size();
    const std::string ownKey = name_ + "." + name_;

    for (const auto& [key, child] : childInterfaces_) {
        // Neither this object itself nor a child registered under the container's own name.
        if (key == name_ || key == ownKey || child == static_cast<eslapi::VEXI*>(this))
            continue;
        eslapi::VEXITargetFeatures_t childFeatures;
        if (child->VEXIXfaceGetFeatures(&childFeatures) != eslapi::VEXI_STATUS_OK)
            continue;

        std::string prefix = key + ".";
        prefix.erase(0, prefix.find('.') + 1);

        if (childFeatures.nrRegisterGroups != 0) {
            std::vector<eslapi::VEXIRegGroup_t> groups(childFeatures.nrRegisterGroups);
            uint32_t groupCount = 0;
            if (child->VEXIRegGetGroups(0, childFeatures.nrRegisterGroups, &groupCount, groups.data()) ==
                eslapi::VEXI_STATUS_OK) {
                groupCount = std::min(groupCount, childFeatures.nrRegisterGroups);
                for (uint32_t i = 0; i < groupCount; ++i) {
                    childGroups_.push_back(VEXIForwardRecord{prefix, i, child, 0});
                    ++features_.nrRegisterGroups;
                    childRegisterBases_.push_back(nextRegister);
                    const uint32_t registerCount = groups[i].numRegsInGroup;
                    if (registerCount == 0)
                        continue;
                    std::vector<eslapi::VEXIRegInfo_t> registers(registerCount);
                    uint32_t listed = 0;
                    if (child->VEXIRegGetMap(i, 0, registerCount, &listed, registers.data()) != eslapi::VEXI_STATUS_OK)
                        listed = 0;
                    listed = std::min(listed, registerCount);
                    for (uint32_t j = 0; j < listed; ++j)
                        childRegisters_.push_back(VEXIForwardRecord{"", registers[j].regNumber, child, listed - j});
                    nextRegister += listed;
                }
            }
        }

        if (childFeatures.nrMemSpaces != 0) {
            std::vector<eslapi::VEXIMemSpaceInfo_t> spaces(childFeatures.nrMemSpaces);
            uint32_t spaceCount = 0;
            if (child->VEXIMemGetSpaces(0, childFeatures.nrMemSpaces, &spaceCount, spaces.data()) ==
                eslapi::VEXI_STATUS_OK) {
                spaceCount = std::min(spaceCount, childFeatures.nrMemSpaces);
                for (uint32_t i = 0; i < spaceCount; ++i)
                    childSpaces_[nextSpace++] = VEXIForwardRecord{prefix, i, child, spaceCount - i};
                features_.nrMemSpaces += spaceCount;
            }
        }
    }

    // Drop the leading text, up to a dot, that every forwarded group's prefix shares.
    if (childGroups_.size() > firstForwardedGroup) {
        std::string common = childGroups_[firstForwardedGroup].prefix;
        for (size_t g = firstForwardedGroup + 1; g < childGroups_.size(); ++g) {
            const std::string& prefix = childGroups_[g].prefix;
            const auto mismatch = std::mismatch(common.begin(), common.end(), prefix.begin(), prefix.end());
            common.erase(mismatch.first, common.end());
        }
        const size_t lastDot = common.rfind('.');
        const size_t cut = lastDot == std::string::npos ? 0 : lastDot + 1;
        for (size_t g = firstForwardedGroup; g < childGroups_.size(); ++g)
            childGroups_[g].prefix.erase(0, cut);
    }
}

} // namespace kl
