/*
 * Declares two levels of trace lookup: a system lists components by path, and a component lists
 * its trace sources by name. Both are reached through ObtainInterface with IFNAME and a minimum
 * revision, and both pair a count with access by index.
 */
#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace QTV::v1 {

class TraceSource;

// A component's registry of trace sources as consumers see it.
class ComponentTraceInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "ComponentTraceInterface1"; }
    // KLTraceManager passes this as the minimum revision when it asks a target for its component
    // trace.
    static eslapi::if_rev_t IFREVISION() { return 2; }

    virtual uint32_t GetNumOfTraceSources() = 0;
    virtual TraceSource* GetTraceSource(const char* name) = 0;
    virtual TraceSource* GetTraceSourceAt(uint32_t index) = 0;
    virtual uint32_t GetComponentTraceFlags() = 0;
    virtual const char* GetComponentName() = 0;
    virtual const char* GetComponentVersion() = 0;
};

// The simulation's registry of component traces, by dotted instance path.
class SystemTraceInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "SystemTraceInterface1"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual uint32_t GetNumOfTraceComponents() = 0;
    // In KLTraceManager the text belongs to the manager, and an index past the end gives null.
    virtual const char* GetComponentTracePath(uint32_t index) = 0;
    virtual ComponentTraceInterface* GetComponentTrace(const char* path) = 0;
    virtual ComponentTraceInterface* GetComponentTraceAt(uint32_t index) = 0;
};

} // namespace QTV::v1
