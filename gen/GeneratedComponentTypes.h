#pragma once

#include "gen/ComponentTypesCSS.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedFactory.h"

// The generated component types: T(Type, table). Each gets Component__<Type>, MT::Component__<Type>,
// <Type>_ComponentFactoryClass and the exported getter <Type>_GetFactory.
#define TOLVEX_GENERATED_TYPES(T) T(Halvane_48_CSS, gen::types::kHalvane_48_CSS)

#define TOLVEX_DECLARE_GENERATED_TYPE(Type, table)                                                                     \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    class Component__##Type : public gen::GeneratedComponent<table> {                                                  \
    public:                                                                                                            \
        using GeneratedComponent::GeneratedComponent;                                                                  \
    };                                                                                                                 \
    namespace MT {                                                                                                     \
    using Component__##Type = gen::MTComponent<IoT_Halvane_48_NMS::Component__##Type>;                                 \
    }                                                                                                                  \
    using Type##_ComponentFactoryClass = gen::GeneratedFactory<Component__##Type>;                                     \
    TOLVEX_EXPORT kl::ComponentFactory* Type##_GetFactory();                                                           \
    }

TOLVEX_GENERATED_TYPES(TOLVEX_DECLARE_GENERATED_TYPE)
