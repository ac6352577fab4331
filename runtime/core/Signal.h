#pragma once

#include "runtime/core/Port.h"

namespace kl {

// A signal line (reset, interrupt and the like): one peer behaviour that drives
// the line to a state. With nothing bound or connected a call does nothing.
class Signal : public Port {
public:
    // 0 is the asserted state, 1 the released one.
    enum State : int32_t { Set = 0, Clear = 1 };

    static constexpr const char* kProtocolId = "TAV::kl.Signal";

    Signal();
    ~Signal() override;

    PeerConnector<void(State)> setValue;
};

} // namespace kl
