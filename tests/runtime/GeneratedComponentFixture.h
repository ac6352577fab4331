#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/KilnMakeComponent.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"

#include <string>
#include <utility>
#include <vector>

namespace fixture {

// A component as the generator would derive it, with the base's state in reach.
class Generated : public KilnMakeComponent {
public:
    explicit Generated(const char* instanceName, kl::SimulationContext* context = nullptr,
                       const kl::Params& params = kl::Params(), const PropertyEntry* properties = nullptr)
        : KilnMakeComponent(instanceName, context, params, properties)
    {
    }

    using KilnMakeComponent::childPrefix_;
    using KilnMakeComponent::componentInfo_;
    using KilnMakeComponent::control_;
    using KilnMakeComponent::controlPeer_;
    using KilnMakeComponent::debugObject_;
    using KilnMakeComponent::parameterInfos_;
    using KilnMakeComponent::params_;
    using KilnMakeComponent::scheduler_;
    using KilnMakeComponent::selkInstance_;
};

using Messages = std::vector<std::pair<std::string, int>>;

// What the control path above a component does with its messages: records them.
struct MessageSink {
    MessageSink() { kl::bindMemberBehaviour<&MessageSink::onMessage>(port.message, this); }
    void onMessage(const std::string& text, int level) { received.emplace_back(text, level); }
    // The sink is the calling side, as a parent's control peer is.
    void attachTo(KilnMakeComponent& component) { port.connect(component.findPort("$control")); }

    kl::KLControlProtocol port;
    Messages received;
};

// A simulation context with an interface registry and an optional engine.
class Context : public kl::SimulationContext {
public:
    kl::ComponentBase* getSimulationEngine() override { return engine; }
    eslapi::CAInterface* getInterfaceRegistry() override { return &registry; }

    kl::ComponentBase* engine = nullptr;
    eslapi::CAInterfaceRegistry registry{"simulation", true};
};

} // namespace fixture
