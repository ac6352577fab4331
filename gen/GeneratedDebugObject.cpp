#include "gen/GeneratedDebugObject.h"

#include "runtime/core/KilnMakeComponent.h"

namespace IoT_Halvane_48_NMS {

namespace {

std::string ownerName(const KilnMakeComponent* owner)
{
    return owner != nullptr ? owner->getName() : std::string();
}

} // namespace

GeneratedDebugObject::GeneratedDebugObject(KilnMakeComponent* owner, kl::ComponentBase* engine,
                                           const DebugObjectColumns& columns)
    : kl::VEXIBase(ownerName(owner), engine), owner_(owner)
{
    eslapi::copyTextField(features_.targetName, columns.targetName);
    eslapi::copyTextField(features_.targetVersion, columns.version);
    features_.fProfilingAvailable = false;
    features_.nExtendedTargetFeaturesRegNumValid = true;
    features_.nExtendedTargetFeaturesRegNum = columns.etfrRegister;
    features_.nPCRegNum = 0xFFFFFFFFu;
}

GeneratedDebugObject::~GeneratedDebugObject() = default;

} // namespace IoT_Halvane_48_NMS
