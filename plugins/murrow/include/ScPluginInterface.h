#pragma once

// What an interceptor library implements for the side-channel plug-in Murrow, and what it is given.
// Self-contained: an interceptor needs nothing else of the simulator.
//
// The library exports `extern "C" scPluginInterface* scPluginEntryPoint();`. Murrow calls it once
// per plug-in instance, then `createChannel` for every target open of a ":plugin:" name, and
// `read`, `write` and `close` of that channel for the target's calls on the handle it got. All
// calls come on the simulation thread while the target waits in its semihosting call.
#include <cstdint>

// Target memory and registers of the core whose call is being served. Valid only during the
// channel call it is passed to.
class scModelInterface {
public:
    virtual ~scModelInterface() {}
    // Reads length bytes of target memory; always 0. Bytes the core refused read as 0xBB.
    virtual int32_t readVAddr(uint64_t address, uint8_t* buffer, uint32_t length) = 0;
    // Writes length bytes of target memory; the number of bytes the core accepted.
    virtual uint32_t writeVAddr(uint64_t address, const uint8_t* data, uint32_t length) = 0;
    // The core's id of the named register, or 0xFFFFFFFF when it has none.
    virtual uint32_t getRegisterId(const char* name) = 0;
    virtual uint64_t readRegister(uint32_t id) = 0;
};

// One open side channel. Murrow never deletes it.
class scChannelInterface {
public:
    virtual ~scChannelInterface() {}
    // address and length are the target's words as given; the result is the call's result.
    virtual int32_t read(uint64_t address, uint32_t length, scModelInterface* model) = 0;
    virtual int32_t write(uint64_t address, uint32_t length, scModelInterface* model) = 0;
    virtual int32_t close() = 0;
};

// The interceptor library itself. Murrow never deletes it.
class scPluginInterface {
public:
    virtual ~scPluginInterface() {}
    // A new channel, or null to refuse the open (the target then gets -1).
    virtual scChannelInterface* createChannel() = 0;
};

extern "C" {
typedef scPluginInterface* (*scPluginEntryPointFunction)();
}
