#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SelkCConnectionTable;

namespace eslapi {
struct VEXITargetInfo_t;
}
namespace kl::v1_scheduler {
class SchedulerInterfaceForComponents;
}
namespace selk::r0master {
class SelkConnectionInterface;
class SelkInstance;
class SelkInstanceComposer;
} // namespace selk::r0master
class VEXISelkAdapter;

namespace tavcores {

class Cluster;
class Core;
class CoreTarget;

// The connection the host handed the library's "selkInitPlugin"; null until then. A later call
// replaces it (the earlier one stays valid for the instances made on it).
void connectSelk(const SelkCConnectionTable& table);
selk::r0master::SelkConnectionInterface* selkConnection();

// One service a core adds to its own instance, beside the adapter's. Built after the adapter, destroyed
// after the instance (so the instance's add-ons never call into a destroyed service).
class CoreSelkAddOn {
public:
    virtual ~CoreSelkAddOn() = default;
};

// A core's own JSON-RPC instance "component." + its target's instance name, registered before the
// engine adapts the board's targets (which then leaves a software-running target's instance alone).
// The adapter publishes registers, memory, checkpoint and trace sources; the core's own services
// attach in attachAddOns().
class CoreSelkOwner {
public:
    using Scheduler = kl::v1_scheduler::SchedulerInterfaceForComponents;

    // Registers the instance; isRegistered() tells whether the name was taken.
    CoreSelkOwner(selk::r0master::SelkConnectionInterface* connection, const std::string& instanceName,
                  Cluster& cluster, Core& core, CoreTarget& target, Scheduler* scheduler,
                  const eslapi::VEXITargetInfo_t* description);
    ~CoreSelkOwner();
    CoreSelkOwner(const CoreSelkOwner&) = delete;
    CoreSelkOwner& operator=(const CoreSelkOwner&) = delete;

    bool isRegistered() const;
    selk::r0master::SelkInstance& instance() { return *instance_; }
    selk::r0master::SelkInstanceComposer& composer();
    Cluster& cluster() { return cluster_; }
    Core& core() { return core_; }
    CoreTarget& target() { return target_; }

    // Keeps an add-on for the owner's lifetime.
    template <typename T>
    void addAddOn(std::unique_ptr<T> addOn)
    {
        addOns_.push_back(std::move(addOn));
    }

private:
    // Where each of the core's own services is created, one line each.
    void attachAddOns();

    Cluster& cluster_;
    Core& core_;
    CoreTarget& target_;
    // Destroyed in reverse: the instance (and with it every delegate into the rest) goes first.
    std::vector<std::unique_ptr<CoreSelkAddOn>> addOns_;
    std::unique_ptr<VEXISelkAdapter> adapter_;
    std::unique_ptr<selk::r0master::SelkInstance> instance_;
};

} // namespace tavcores
