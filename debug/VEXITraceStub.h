#pragma once

#include "debug/VEXIBase.h"

#include <string>

namespace kl {
class Component;
class SimulationContext;
} // namespace kl

namespace kr {

// A debug identity for a component without a debug interface of its own: it is registered under the
// component's name and its component trace holds the component's trace sources.
class VEXITraceStub : public kl::VEXIBase {
public:
    // The type name and the release version become the target's texts (at most 1023 characters each).
    VEXITraceStub(kl::SimulationContext* context, const char* typeName, const std::string& instanceName,
                  kl::Component* owner);
    ~VEXITraceStub() override;

    kl::Component* owner() const { return owner_; }

private:
    kl::Component* owner_;
};

} // namespace kr
