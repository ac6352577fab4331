#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

namespace kl {

// A debugger call to be run on the simulation thread; the call's result stays in the object.
class Runnable {
public:
    virtual ~Runnable() {}
    virtual eslapi::VEXIReturn_t run() = 0;
};

// Runs a remote debugger's call where the models may be touched: handed to the simulation thread
// while the simulation runs, or on the caller's thread while it is held stopped. Published by the
// engine as "kl.DebugCallRunner".
class DebugCallRunner : public eslapi::CAInterface {
public:
    // Returns once the call has run.
    virtual void runDebuggerCall(Runnable& call) = 0;

    static eslapi::if_name_t IFNAME() { return "kl.DebugCallRunner"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }
};

} // namespace kl
