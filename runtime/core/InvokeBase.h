#pragma once

#include "runtime/core/CallId.h"
#include "runtime/core/Interceptor.h"

#include <cstdint>
#include <memory>

namespace kl {

class Connectable;

// The interception state of one connection point (a port or a connector). With
// no interceptor attached every hook answers its default.
class InvokeBase {
public:
    explicit InvokeBase(Connectable* owner);
    InvokeBase(void* context, Connectable* owner);
    ~InvokeBase();
    InvokeBase(const InvokeBase&) = delete;
    InvokeBase& operator=(const InvokeBase&) = delete;

    void attachInterceptor(Interceptor* interceptor, uint64_t tag);
    // Asks the attached interceptor for its call record and caches it.
    void prepareInterceptedCall();

    Interceptor* interceptor() const { return interceptor_; }
    Connectable* owner() const { return owner_; }
    void* context() const { return context_; }

    // Connect verdicts: the peer's interceptor, else this one's, else the label's;
    // with none, 0 when compatible and 3 when not (ports: always 0).
    int directedConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label, DirectedConnectorBase* self,
                               DirectedConnectorBase* peer, bool compatible) const;
    int peerConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label, PeerConnectorBase* self,
                           PeerConnectorBase* peer, bool compatible) const;
    int portConnectVerdict(const InvokeBase& peerPoint, const EdgeLabelPtr& label, Port* self, Port* peer) const;

    // Disconnect checks and notices consult only this point's own interceptor.
    bool directedDisconnectHandled(DirectedConnectorBase* self, DirectedConnectorBase* peer) const;
    bool peerDisconnectHandled(PeerConnectorBase* self, PeerConnectorBase* peer) const;
    bool portDisconnectHandled(Port* self, Port* peer) const;
    void noticeDisconnectAll() const;
    void noticeLocalChanged(bool local);

    // A call through the interceptor's call list (defined with the typed
    // connectors). PeerForm returns at once for a special call id.
    template <bool PeerForm, class R, class... A>
    R invokeIntercepted(const CallId& callId, A... args);

private:
    Interceptor* chooseInterceptor(const InvokeBase& peerPoint, const EdgeLabelPtr& label) const;

    uint64_t attachTag_ = 0;
    uint64_t recordTag_ = 0;
    Interceptor* interceptor_ = nullptr;
    Connectable* owner_;
    void* context_;
    uint8_t recordEnabled_ = 0;
    std::shared_ptr<Interceptor::CallList> callRecord_;
};

} // namespace kl
