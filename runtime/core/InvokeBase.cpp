#include "runtime/core/InvokeBase.h"

namespace kl {

InvokeBase::InvokeBase(Connectable* owner) : owner_(owner), context_(this) {}

InvokeBase::InvokeBase(void* context, Connectable* owner) : owner_(owner), context_(context) {}

InvokeBase::~InvokeBase()
{
    if (Interceptor* attached = interceptor_) {
        interceptor_ = nullptr;
        context_ = nullptr;
        owner_ = nullptr;
        attached->onDetach(this);
    }
    callRecord_.reset();
}

void InvokeBase::attachInterceptor(Interceptor* interceptor, uint64_t tag)
{
    interceptor_ = interceptor;
    attachTag_ = tag;
    recordEnabled_ = 0;
    callRecord_.reset();
}

void InvokeBase::prepareInterceptedCall()
{
    Interceptor::CallRecord record = interceptor_->getCallRecord(this);
    callRecord_ = std::move(record.callList);
    recordEnabled_ = record.enabled;
    recordTag_ = record.tag;
}

Interceptor* InvokeBase::chooseInterceptor(const InvokeBase& peerPoint, const EdgeLabelPtr& label) const
{
    if (peerPoint.interceptor_ != nullptr)
        return peerPoint.interceptor_;
    if (interceptor_ != nullptr)
        return interceptor_;
    return label ? label->interceptor : nullptr;
}

int InvokeBase::directedConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label,
                                       DirectedConnectorBase* self, DirectedConnectorBase* peer,
                                       bool compatible) const
{
    if (Interceptor* i = chooseInterceptor(peerPoint, label))
        return i->checkDirectedConnect(label, self, peer, compatible);
    return compatible ? Interceptor::Connect : Interceptor::Incompatible;
}

int InvokeBase::peerConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label, PeerConnectorBase* self,
                                   PeerConnectorBase* peer, bool compatible) const
{
    if (Interceptor* i = chooseInterceptor(peerPoint, label))
        return i->checkPeerConnect(label, self, peer, compatible);
    return compatible ? Interceptor::Connect : Interceptor::Incompatible;
}

int InvokeBase::portConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label, Port* self,
                                   Port* peer) const
{
    if (Interceptor* i = chooseInterceptor(peerPoint, label))
        return i->checkPortConnect(label, self, peer);
    return Interceptor::Connect;
}

bool InvokeBase::directedDisconnectHandled(DirectedConnectorBase* self, DirectedConnectorBase* peer) const
{
    return interceptor_ != nullptr && interceptor_->checkDirectedDisconnect(self, peer);
}

bool InvokeBase::peerDisconnectHandled(PeerConnectorBase* self, PeerConnectorBase* peer) const
{
    return interceptor_ != nullptr && interceptor_->checkPeerDisconnect(self, peer);
}

bool InvokeBase::portDisconnectHandled(Port* self, Port* peer) const
{
    return interceptor_ != nullptr && interceptor_->checkPortDisconnect(self, peer);
}

void InvokeBase::noticeDisconnectAll() const
{
    if (interceptor_ != nullptr)
        interceptor_->onDisconnectAll(context_);
}

void InvokeBase::noticeLocalChanged(bool local)
{
    if (interceptor_ != nullptr)
        interceptor_->onLocalChanged(this, local);
}

} // namespace kl
