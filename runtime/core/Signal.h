#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

// A signal line: setValue drives the line to a state.
#define KL_SIGNAL_ROWS(X, c) X(c, setValue, PeerConnector, void, (kl::Signal::State))
#define KL_SIGNAL_ID "TAV::kl.Signal"
#define KL_SIGNAL_DEFAULTS TOLVEX_NO_DEFAULTS

// A signal line whose state can be read back.
#define KL_STATE_SIGNAL_ROWS(X, c)                                                                                     \
    X(c, setValue, PeerConnector, void, (kl::Signal::State))                                                           \
    X(c, getValue, PeerConnector, kl::Signal::State, ())
#define KL_STATE_SIGNAL_ID "TAV::kl.StateSignal"
#define KL_STATE_SIGNAL_DEFAULTS TOLVEX_NO_DEFAULTS

namespace kl {

// A signal line (reset, interrupt and the like): one peer behaviour that drives
// the line to a state. With nothing bound or connected a call does nothing.
class Signal : public Port {
public:
    // 0 is the asserted state, 1 the released one.
    enum State : int32_t { Set = 0, Clear = 1 };

    static constexpr const char* kProtocolId = KL_SIGNAL_ID;

    Signal();
    ~Signal() override;

    KL_SIGNAL_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace kl
