/*
 * Gives a component without its own debug interface a named target: the constructor fills in the
 * target texts and registers the interface with the owner, and the destructor withdraws it.
 */
#include "debug/VEXITraceStub.h"

#include "runtime/BuildVersion.h"
#include "runtime/core/Component.h"
#include "runtime/core/SimulationContext.h"

namespace kr {

namespace {

kl::ComponentBase* engineOf(kl::SimulationContext* context)
{
    // A stub may be made without a context; it then has no engine.
    return context == nullptr ? nullptr : context->getSimulationEngine();
}

} // namespace

VEXITraceStub::VEXITraceStub(kl::SimulationContext* context, const char* typeName, const std::string& instanceName,
                             kl::Component* owner)
    : kl::VEXIBase(instanceName, engineOf(context)), owner_(owner)
{
    eslapi::copyTextField(features_.targetName, typeName);
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
    // Without an owner nothing is registered, so the destructor has nothing to remove either.
    if (owner_ == nullptr)
        return;
    owner_->addVEXIInterface("", ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(owner_->controlPort().populateVEXIMap, owner_);
}

VEXITraceStub::~VEXITraceStub()
{
    if (owner_ != nullptr)
        owner_->removeVEXIInterface("");
}

} // namespace kr
