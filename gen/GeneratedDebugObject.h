#pragma once

#include "debug/VEXIBase.h"

#include <cstdint>

class KilnMakeComponent;

namespace kl {
class ComponentBase;
}

namespace IoT_Halvane_48_NMS {

// What sets one generated type's debug object apart: its target name, the version it reports and
// the register number of its "ETFR" register.
struct DebugObjectColumns {
    const char* targetName;
    const char* version;
    uint32_t etfrRegister;
};

// The debug object of a generated component: the base does all the work; this names the target and
// keeps the owner. Each type's class derives from it and overrides nothing but its destructor.
class GeneratedDebugObject : public kl::VEXIBase {
public:
    // owner and engine may be null; the instance name is the owner's name, else empty.
    GeneratedDebugObject(KilnMakeComponent* owner, kl::ComponentBase* engine, const DebugObjectColumns& columns);
    ~GeneratedDebugObject() override;

    KilnMakeComponent* owner() const { return owner_; }
    uint32_t extendedTargetFeaturesRegister() const { return features_.nExtendedTargetFeaturesRegNum; }

private:
    KilnMakeComponent* owner_;
};

} // namespace IoT_Halvane_48_NMS

// Declares IoT_Halvane_48_NMS::Component__<Type>_VEXI over the type's columns (a DebugObjectColumns value).
#define TOLVEX_GENERATED_DEBUG_OBJECT(Type, columns)                                                                   \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    class Component__##Type##_VEXI : public GeneratedDebugObject {                                                     \
    public:                                                                                                            \
        Component__##Type##_VEXI(KilnMakeComponent* owner, kl::ComponentBase* engine)                                  \
            : GeneratedDebugObject(owner, engine, columns)                                                             \
        {                                                                                                              \
        }                                                                                                              \
        ~Component__##Type##_VEXI() override {}                                                                        \
    };                                                                                                                 \
    }
