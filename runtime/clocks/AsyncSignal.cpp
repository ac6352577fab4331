#include "runtime/clocks/AsyncSignal.h"

namespace kl {

namespace {

void ignoreSignal(void*)
{
}

} // namespace

AsyncCallback::AsyncCallback()
{
    addBehaviour("signal", &signal);
}

AsyncCallback::~AsyncCallback() = default;

AsyncControl::AsyncControl()
{
    addBehaviour("signal", &signal);
}

AsyncControl::~AsyncControl() = default;

AsyncSignalSchedulerCallback::AsyncSignalSchedulerCallback(AsyncSignal& owner)
    : owner_(owner), name_(owner.getHierarchicalName())
{
}

AsyncSignalSchedulerCallback::~AsyncSignalSchedulerCallback() = default;

void AsyncSignalSchedulerCallback::schedulerCallback()
{
    owner_.asyncCallback().signal();
}

AsyncSignal::AsyncSignal(const std::string& instanceName, SimulationContext* context)
    : ComponentWithSchedulerAccess(instanceName, context)
{
    publishPeerPort("async_callback", &asyncCallback_);
    publishPeerPort("async_control", &asyncControl_);
    bindMemberBehaviour<&AsyncSignal::signal>(asyncControl_.signal, this);
    callback_ = std::make_unique<AsyncSignalSchedulerCallback>(*this);
    asyncCallback_.signal.addPrecallBinding(Delegate::make(this, &ignoreSignal));
}

AsyncSignal::~AsyncSignal()
{
    if (scheduler_ != nullptr)
        scheduler_->removeCallback(callback_.get());
    callback_.reset();
}

void AsyncSignal::signal()
{
    if (scheduler_ != nullptr)
        scheduler_->addCallback(callback_.get());
}

} // namespace kl
