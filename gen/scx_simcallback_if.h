#pragma once

namespace scx {

// Follows the simulation's state (the engine is one). Called on the simulation thread.
class scx_simcallback_if {
public:
    virtual void notify_running() = 0;
    virtual void notify_stopped() = 0;
    // While paused: serve debugger work now.
    virtual void notify_debuggable() = 0;
    virtual void notify_idle() = 0;
    virtual ~scx_simcallback_if() {}
};

} // namespace scx
