#pragma once

#include "cores/CoreSelkOwner.h"
#include "cores/CoreTarget.h"

#include <cstdint>
#include <map>

namespace selk::r0master {
struct BreakpointInfo;
class SelkInstanceBreakpoint;
} // namespace selk::r0master

namespace tavcores {

// The core instance's breakpoints: "code" breakpoints become program breakpoints of the core; a hit
// emits SELK_BREAKPOINT_HIT and stops the simulation unless the breakpoint has dontStop. Data and
// register breakpoints are not supported.
class CoreSelkBreakpoints : public CoreSelkAddOn, private SelkBreakpointHandler {
public:
    explicit CoreSelkBreakpoints(CoreSelkOwner& owner);
    ~CoreSelkBreakpoints() override;

    int32_t setBreakpoint(selk::r0master::BreakpointInfo& breakpoint);
    int32_t deleteBreakpoint(selk::r0master::BreakpointInfo& breakpoint);

private:
    struct Armed {
        uint32_t address;
        uint64_t spaceId;
    };

    bool selkBreakpointReached(uint32_t pc) override;

    CoreSelkOwner& owner_;
    selk::r0master::SelkInstanceBreakpoint& addOn_;
    std::map<uint64_t, Armed> armed_; // by bptId
};

} // namespace tavcores
