#pragma once

#include "debug/Runnable.h"
#include "debug/VEXIRecords.h"

#include <cstdint>

namespace kl {

class VEXIBase;

// A debugger call carried to the simulation thread. The result starts as TargetBusy, so a runnable that
// never ran never reports success.
class VEXIRunnable : public Runnable {
public:
    explicit VEXIRunnable(VEXIBase* base) : base_(base) {}
    eslapi::VEXIReturn_t result() const { return result_; }

protected:
    VEXIBase* base_;
    eslapi::VEXIReturn_t result_ = eslapi::VEXI_STATUS_TargetBusy;
};

class VEXIMemReadRunnable : public VEXIRunnable {
public:
    VEXIMemReadRunnable(VEXIBase* base, eslapi::VEXIAddrComplete_t startAddress, uint32_t units, uint32_t unitSize,
                        uint8_t* data, uint32_t* actualUnits, uint8_t doSideEffects);
    eslapi::VEXIReturn_t run() override;

private:
    eslapi::VEXIAddrComplete_t startAddress_;
    uint32_t units_;
    uint32_t unitSize_;
    uint8_t* data_;
    uint32_t* actualUnits_;
    uint8_t doSideEffects_;
};

class VEXIMemWriteRunnable : public VEXIRunnable {
public:
    VEXIMemWriteRunnable(VEXIBase* base, eslapi::VEXIAddrComplete_t startAddress, uint32_t units, uint32_t unitSize,
                         const uint8_t* data, uint32_t* actualUnits, uint8_t doSideEffects);
    eslapi::VEXIReturn_t run() override;

private:
    eslapi::VEXIAddrComplete_t startAddress_;
    uint32_t units_;
    uint32_t unitSize_;
    const uint8_t* data_;
    uint32_t* actualUnits_;
    uint8_t doSideEffects_;
};

class VEXIExecLoadApplicationRunnable : public VEXIRunnable {
public:
    VEXIExecLoadApplicationRunnable(VEXIBase* base, const char* fileName, bool loadData, bool verbose,
                                    const char* parameters);
    eslapi::VEXIReturn_t run() override;

private:
    const char* fileName_;
    bool loadData_;
    bool verbose_;
    const char* parameters_;
};

class VEXIXfaceBypassRunnable : public VEXIRunnable {
public:
    VEXIXfaceBypassRunnable(VEXIBase* base, uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response);
    eslapi::VEXIReturn_t run() override;

private:
    uint32_t commandLength_;
    const char* command_;
    uint32_t maxResponseLength_;
    char* response_;
};

} // namespace kl
