#pragma once

#include "runtime/core/CallId.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kl {

class Port;
class PeerConnectorBase;
class DirectedConnectorBase;
class InvokeBase;
struct InterceptedCallCursor;

// The interception extension point of the connection code. The system attaches
// no interceptor; the hooks keep their defaults unless one is attached.
class Interceptor {
public:
    // Verdicts of the connect checks.
    enum Verdict : int { Connect = 0, Refuse = 1, PretendConnected = 2, Incompatible = 3 };

    // A label attached to one connection.
    class EdgeLabel {
    public:
        virtual ~EdgeLabel() = default;
        virtual std::shared_ptr<EdgeLabel> labelFor(Port* port, Port* peer) = 0;

        Interceptor* interceptor = nullptr;
        bool flag = false;
    };

    // A sequence of interception entries; an interceptor clears `live` to make
    // the connection points fetch a new record.
    class CallList {
    public:
        virtual ~CallList() = default;
        // The next entry (the invocation point of a typed connector), or null at the end.
        virtual InvokeBase* next(InterceptedCallCursor& cursor) = 0;

        std::atomic<bool> live{true};
    };

    struct CallRecord {
        std::shared_ptr<CallList> callList;
        uint8_t enabled = 0;
        uint64_t tag = 0;
    };

    virtual ~Interceptor() = default;
    virtual int checkDirectedConnect(const std::shared_ptr<EdgeLabel>& label, DirectedConnectorBase* self,
                                     DirectedConnectorBase* peer, bool compatible) = 0;
    virtual int checkPeerConnect(const std::shared_ptr<EdgeLabel>& label, PeerConnectorBase* self,
                                 PeerConnectorBase* peer, bool compatible) = 0;
    virtual int checkPortConnect(const std::shared_ptr<EdgeLabel>& label, Port* self, Port* peer) = 0;
    virtual void onDisconnectAll(void* context) = 0;
    virtual bool checkDirectedDisconnect(DirectedConnectorBase* self, DirectedConnectorBase* peer) = 0;
    virtual bool checkPeerDisconnect(PeerConnectorBase* self, PeerConnectorBase* peer) = 0;
    virtual bool checkPortDisconnect(Port* self, Port* peer) = 0;
    virtual void onLocalChanged(InvokeBase* point, bool local) = 0;
    virtual void onDetach(InvokeBase* point) = 0;
    virtual CallRecord getCallRecord(InvokeBase* point) = 0;
};

using EdgeLabelPtr = std::shared_ptr<Interceptor::EdgeLabel>;

// The cursor of one intercepted call, handed to every CallList::next.
struct InterceptedCallCursor {
    std::shared_ptr<Interceptor::CallList> callList;
    uint64_t recordTag;
    InvokeBase* point;
    CallId callId;
    uint64_t position;
};

} // namespace kl
