#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace kl {

// One core's CPI source, asked once per executed instruction.
class CpiPluginHandlerInterface {
public:
    virtual ~CpiPluginHandlerInterface() {}
    // The code type picks the instruction set: 0 Y32, 1 Quirl, 3 QLXR, 4 Y64; 2 and any other give 0.0.
    virtual double ComputeCpi(uint32_t opcode, int32_t codeType) = 0;
};

} // namespace kl

// What a cluster obtains from the CPI plug-in's factory: one handler per core.
class CPIPluginInterface {
public:
    static eslapi::if_name_t IFNAME() { return "CPIPluginInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual ~CPIPluginInterface() {}
    virtual bool loadCpiFile(const char* path) = 0;
    // The handler belongs to the caller, who gives it back through releaseHandler.
    virtual kl::CpiPluginHandlerInterface* createHandler(const char* instanceName, const char* typeName) = 0;
    virtual void releaseHandler(kl::CpiPluginHandlerInterface* handler) = 0;
};
