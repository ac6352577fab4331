#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

class VEXISelkAdapter;

namespace kl {
class SimulationContext;
}
namespace selk::r0master {
class SelkInstance;
}

// Gives every debug-interface target and every trace component of one simulation a JSON-RPC
// instance "component.<path>": a new instance with an adapter, or an adapter attached to the
// instance the component registered itself. Made when the engine initialises, deleted when
// debugging ends.
class VEXISelkAdapterManager {
public:
    // Target lists are read from the debug interface in chunks of this many entries.
    static constexpr uint32_t kChunk = 100;
    static constexpr const char* kManagerInstanceName = "framework.VEXISelkAdapterManager";

    // An error answer while attaching to a component's own instance is raised as
    // SelkErrorExceptionString.
    explicit VEXISelkAdapterManager(kl::SimulationContext& context);
    // Owned instances go before their adapters, so no delegate outlives its adapter.
    ~VEXISelkAdapterManager();
    VEXISelkAdapterManager(const VEXISelkAdapterManager&) = delete;
    VEXISelkAdapterManager& operator=(const VEXISelkAdapterManager&) = delete;

    size_t ownedCount() const { return ownedAdapters_.size(); }
    size_t attachedCount() const { return attachedAdapters_.size(); }
    // The registered names of the attached instances, in attachment order.
    std::vector<std::string> attachedNames() const;

private:
    struct OwnedAdapter {
        std::unique_ptr<selk::r0master::SelkInstance> instance;
        std::unique_ptr<VEXISelkAdapter> adapter;
    };
    struct AttachedAdapter {
        std::string instanceName;
        std::unique_ptr<VEXISelkAdapter> adapter;
    };

    std::vector<OwnedAdapter> ownedAdapters_;
    std::vector<AttachedAdapter> attachedAdapters_;
};

// The instance name of a target: "component." and the instance path, under the root prefix when
// prefixing is on and the path is not the prefix or below it.
std::string selkTargetInstanceName(const std::string& instanceName, bool prefixing, const std::string& rootPrefix);
