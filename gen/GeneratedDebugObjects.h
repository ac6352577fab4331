#pragma once

#include "gen/GeneratedTypeList.h"
#include "gen/GeneratedDebugObject.h"

// IoT_Halvane_48_NMS::Component__<Type>_VEXI for each generated type.
#define TOLVEX_DECLARE_GENERATED_DEBUG_OBJECT(Type, table)                                                             \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    class Component__##Type##_VEXI : public GeneratedDebugObject {                                                     \
    public:                                                                                                            \
        Component__##Type##_VEXI(KilnMakeComponent* owner, kl::ComponentBase* engine)                                  \
            : GeneratedDebugObject(owner, engine, table)                                                               \
        {                                                                                                              \
        }                                                                                                              \
        ~Component__##Type##_VEXI() override {}                                                                        \
    };                                                                                                                 \
    }

TOLVEX_GENERATED_TYPES(TOLVEX_DECLARE_GENERATED_DEBUG_OBJECT)
