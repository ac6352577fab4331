#pragma once

#include "runtime/core/Component.h"

namespace kl {

// A hand-written component that groups others; it adds nothing to its base.
class GroupComponent : public Component {
public:
    using Component::Component;
    ~GroupComponent() override;
};

} // namespace kl
