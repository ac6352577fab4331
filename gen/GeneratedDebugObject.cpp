#include "gen/GeneratedDebugObject.h"

#include "gen/GeneratedDebugObjects.h"
#include "runtime/core/KilnMakeComponent.h"

#include <cstring>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kFeaturesCommand = "GetFeatures";
const char* const kFeaturesReply = "::JORLENSGEN:";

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

eslapi::VEXIReturn_t GeneratedDebugObject::VEXIXfaceBypass(uint32_t commandLength, const char* command,
                                                           uint32_t maxResponseLength, char* response)
{
    if (command == nullptr || commandLength == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const char* rest = nullptr;
    if (commandLength > std::strlen(kFeaturesCommand) &&
        matchCommandPrefix(commandLength, command, kFeaturesCommand, &rest)) {
        if (response == nullptr || maxResponseLength == 0)
            return eslapi::VEXI_STATUS_IllegalArgument;
        std::strncpy(response, kFeaturesReply, maxResponseLength);
        response[maxResponseLength - 1] = '\0';
        return eslapi::VEXI_STATUS_OK;
    }
    return kl::VEXIBase::VEXIXfaceBypass(commandLength, command, maxResponseLength, response);
}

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
