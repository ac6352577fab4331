#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>
#include <sstream>
#include <string>

namespace cp {

// A store of named byte streams, one per checkpointed part of a component.
class StreamInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "StreamInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Mode 0 reads, 1 writes; returns a handle or -1.
    virtual int32_t open(const char* name, int32_t mode) = 0;
    virtual void close(int32_t handle) = 0;
    // The number of bytes read, 0 at the end of the stream, -1 on failure.
    virtual int32_t read(int32_t handle, void* buffer, uint32_t count) = 0;
    // The number of bytes written or -1.
    virtual int32_t write(int32_t handle, const void* data, uint32_t count) = 0;

    // The whole-stream and whole-count forms. Each is false when a call fails or
    // transfers nothing before the count is complete.
    bool readWhole(const std::string& name, std::stringstream& text);
    bool readToEnd(int32_t handle, std::stringstream& text);
    bool writeWhole(const std::string& name, const std::stringstream& text);
    bool writeAll(int32_t handle, const std::stringstream& text);
    bool readExactly(int32_t handle, void* buffer, uint64_t count);
    bool writeExactly(int32_t handle, const void* data, uint64_t count);
};

} // namespace cp
