#pragma once

#include "debug/VEXIBase.h"
#include "gen/ComponentTypes.h"

#include <cstdint>
#include <memory>

class KilnMakeComponent;

namespace kl {
class ComponentBase;
}

namespace IoT_Halvane_48_NMS {

// The debug object of a generated component: the base does all the work; this names the target after
// the type, reports the type's debug version and "ETFR" register number, keeps the owner and answers
// the "GetFeatures" bypass command. Each type's Component__<Type>_VEXI derives from it and overrides
// nothing but its destructor.
class GeneratedDebugObject : public kl::VEXIBase {
public:
    // owner and engine may be null; the instance name is the owner's name, else empty.
    GeneratedDebugObject(KilnMakeComponent* owner, kl::ComponentBase* engine, const gen::TypeTable& table);
    ~GeneratedDebugObject() override;

    // "GetFeatures" (commandLength counts the terminator; trailing text is not looked at) answers
    // "::JORLENSGEN:" cut to the response length; every other command goes to the base.
    eslapi::VEXIReturn_t VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;

    KilnMakeComponent* owner() const { return owner_; }
    uint32_t extendedTargetFeaturesRegister() const { return features_.nExtendedTargetFeaturesRegNum; }

private:
    KilnMakeComponent* owner_;
};

// A new Component__<Type>_VEXI of the type whose table this is; a plain debug object over the table
// for a table that names no generated type.
std::unique_ptr<GeneratedDebugObject> makeDebugObject(const gen::TypeTable& table, KilnMakeComponent* owner,
                                                      kl::ComponentBase* engine);

} // namespace IoT_Halvane_48_NMS
