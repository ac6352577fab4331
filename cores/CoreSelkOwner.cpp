/*
 * Manages the host connection for the process and the lifetime of a core's own instance.
 * connectSelk() publishes the newest connection and selkConnection() hands it out, while an owner
 * registers an instance on the connection it is given, sets up the adapter and then attaches the
 * services. Teardown starts with the instance, because its delegates point into the other objects.
 */
#include "cores/CoreSelkOwner.h"

#include "cores/CoreCsrTable.h"
#include "cores/CoreDebuggableState.h"
#include "cores/CoreInstructionCounter.h"
#include "cores/CoreSelkBreakpoints.h"
#include "cores/CoreSelkDisassembler.h"
#include "cores/CoreSelkImages.h"
#include "cores/CoreSelkSemihosting.h"
#include "cores/CoreSelkStepping.h"
#include "cores/CoreTarget.h"
#include "selk/SelkCConnection.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/adapter/VEXISelkAdapter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace tavcores {

namespace {

std::atomic<selk::r0master::SelkCConnection*> gConnection{nullptr};

// Every connection made, to the end of the process: instances made on an earlier one still use it.
struct KeptConnections {
    std::mutex mutex;
    std::vector<selk::r0master::SelkCConnection*> connections;
};

KeptConnections& keptConnections()
{
    // Allocated once and never deleted, so no static destructor takes the list away during process
    // exit.
    static auto* kept = new KeptConnections();
    return *kept;
}

} // namespace

void connectSelk(const SelkCConnectionTable& table)
{
    auto* connection = new selk::r0master::SelkCConnection(table);
    KeptConnections& kept = keptConnections();
    {
        std::lock_guard<std::mutex> guard(kept.mutex);
        kept.connections.push_back(connection);
    }
    // Stored last, so a thread that reads the pointer gets a fully built connection that is
    // already in the kept list.
    gConnection.store(connection);
}

selk::r0master::SelkConnectionInterface* selkConnection()
{
    return gConnection.load();
}

CoreSelkOwner::CoreSelkOwner(selk::r0master::SelkConnectionInterface* connection, const std::string& instanceName,
                             Cluster& cluster, Core& core, CoreTarget& target, Scheduler* scheduler,
                             const eslapi::VEXITargetInfo_t* description)
    : cluster_(cluster), core_(core), target_(target),
      instance_(std::make_unique<selk::r0master::SelkInstance>(connection, instanceName, 0))
{
    // If the instance is not registered, adapter_ stays null and no add-on exists; callers must
    // check isRegistered() before relying on the services.
    if (!instance_->isRegistered())
        return;
    adapter_ = std::make_unique<VEXISelkAdapter>(instance_.get(), &target, scheduler, description);
    attachAddOns();
}

CoreSelkOwner::~CoreSelkOwner()
{
    instance_.reset();
    adapter_.reset();
    // Popping from the back destroys the services in reverse order of attachment; the vector's own
    // destructor promises no order.
    while (!addOns_.empty())
        addOns_.pop_back();
}

bool CoreSelkOwner::isRegistered() const
{
    return instance_->isRegistered();
}

selk::r0master::SelkInstanceComposer& CoreSelkOwner::composer()
{
    return instance_->getComposer();
}

void CoreSelkOwner::attachAddOns()
{
    addAddOn(std::make_unique<CoreSelkDisassembler>(*this));
    addAddOn(std::make_unique<CoreSelkBreakpoints>(*this));
    addAddOn(std::make_unique<CoreSelkStepping>(*this));
    addAddOn(std::make_unique<CoreCsrTable>(*this));
    addAddOn(std::make_unique<CoreDebuggableState>(*this));
    addAddOn(std::make_unique<CoreInstructionCounter>(*this));
    addAddOn(std::make_unique<CoreSelkImages>(*this));
    addAddOn(std::make_unique<CoreSelkSemihosting>(*this));
}

} // namespace tavcores
