#include "gen/GeneratedDebugObject.h"

#include "gen/GeneratedDebugObjects.h"
#include "runtime/core/KilnMakeComponent.h"

namespace IoT_Halvane_48_NMS {

namespace {

std::string ownerName(const KilnMakeComponent* owner)
{
    return owner != nullptr ? owner->getName() : std::string();
}

} // namespace

GeneratedDebugObject::GeneratedDebugObject(KilnMakeComponent* owner, kl::ComponentBase* engine,
                                           const gen::TypeTable& table)
    : kl::VEXIBase(ownerName(owner), engine), owner_(owner)
{
    eslapi::copyTextField(features_.targetName, table.typeName);
    eslapi::copyTextField(features_.targetVersion, gen::versionText(table.debugVersion));
    features_.fProfilingAvailable = false;
    features_.nExtendedTargetFeaturesRegNumValid = true;
    features_.nExtendedTargetFeaturesRegNum = table.etfrId;
    features_.nPCRegNum = 0xFFFFFFFFu;
}

GeneratedDebugObject::~GeneratedDebugObject() = default;

std::unique_ptr<GeneratedDebugObject> makeDebugObject(const gen::TypeTable& table, KilnMakeComponent* owner,
                                                      kl::ComponentBase* engine)
{
#define TOLVEX_MAKE_GENERATED_DEBUG_OBJECT(Type, typeTable)                                                            \
    if (&table == &typeTable)                                                                                          \
        return std::make_unique<Component__##Type##_VEXI>(owner, engine);
    TOLVEX_GENERATED_TYPES(TOLVEX_MAKE_GENERATED_DEBUG_OBJECT)
#undef TOLVEX_MAKE_GENERATED_DEBUG_OBJECT
    return std::make_unique<GeneratedDebugObject>(owner, engine, table);
}

} // namespace IoT_Halvane_48_NMS
