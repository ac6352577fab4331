#pragma once

#include <cstdint>

namespace eslapi {
// Status of a debug-interface operation; 0 is success.
typedef uint32_t VEXIReturn_t;
}

namespace kl {

// A debugger call to be run on the simulation thread; the call's result stays in the object.
class Runnable {
public:
    virtual ~Runnable() {}
    virtual eslapi::VEXIReturn_t run() = 0;
};

} // namespace kl
