#pragma once

#include "debug/VEXIRecords.h"

namespace kl {

// A debugger call to be run on the simulation thread; the call's result stays in the object.
class Runnable {
public:
    virtual ~Runnable() {}
    virtual eslapi::VEXIReturn_t run() = 0;
};

} // namespace kl
