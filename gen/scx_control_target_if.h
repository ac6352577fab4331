#pragma once

#include <cstdint>

namespace scx {

// A SystemC-side model that must stand at a debug point before a stop counts as complete.
class scx_control_target_if {
public:
    // True when the target takes part in the run.
    virtual bool debug_run() = 0;
    // True when the target takes part in stepping count.
    virtual bool debug_step(uint32_t count) = 0;
    // True: the stop is on its way and the target reports later; false: it already stands at a debug point.
    virtual bool debug_stop() = 0;
    virtual bool is_debuggable() = 0;
    virtual ~scx_control_target_if() {}
};

} // namespace scx
