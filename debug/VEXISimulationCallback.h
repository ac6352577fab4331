#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

// A debugger's view of the simulation's life: free-text messages and its end. The three enable
// flags handed over with such a callback switch simMessage, simShutdown and simKilled, in that order.
class VEXISimulationCallback : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXISimulationCallback2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void simMessage(const char* message) = 0;
    virtual void simShutdown() = 0;
    virtual void simKilled() = 0;
};

// Receives the errors of instantiation and parameter checks; severity is a VEXIFactorySeverity_t.
class VEXIErrorCallback : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXIErrorCallback2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void Error(uint32_t severity, uint32_t errorCode, uint32_t parameterId, const char* text) = 0;
};

} // namespace eslapi
