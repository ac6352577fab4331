#pragma once

#include "cores/CoreSelkOwner.h"

#include <atomic>

namespace tavcores {

// The core's debuggable state: a client's request, acknowledged while the request stands and the
// simulation is stopped (where the core's state can be inspected).
class CoreDebuggableState : public CoreSelkAddOn {
public:
    explicit CoreDebuggableState(CoreSelkOwner& owner);

private:
    int32_t setRequest(bool request);
    int32_t getAcknowledge(bool& acknowledge);

    CoreSelkOwner& owner_;
    std::atomic<bool> requested_{false};
};

} // namespace tavcores
