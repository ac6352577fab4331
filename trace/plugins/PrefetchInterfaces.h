#pragma once

// What a processor cluster and the built-in prefetch plug-ins exchange: the interfaces the cores
// offer their prefetchers, the handlers, and the plug-in objects a cluster obtains from the
// factories registered with it. Nothing here needs the simulator's runtime.
#include "runtime/core/CAInterface.h"

#include <cstdint>

// What a core offers its instruction prefetcher: whether a line is present, and a request for it.
class InstPrefetchCoreInterface {
public:
    virtual ~InstPrefetchCoreInterface() {}
    // The low byte is non-zero when the line at the address is present.
    virtual uint64_t isLinePresent(uint64_t address, uint32_t context) = 0;
    virtual void prefetchLine(uint64_t address, uint32_t context) = 0;
};

// One core's instruction prefetcher, told of every instruction the core executes.
class InstPrefetchHandlerInterface {
public:
    // Deletes the handler.
    virtual void release() = 0;
    // Addresses with their instruction-set codes; the last two arguments are the core's and unused.
    virtual uint64_t onInstruction(uint64_t address, uint32_t isa, uint64_t nextAddress, uint32_t nextIsa,
                                   uint8_t nonSequential, uint8_t, uint32_t) = 0;

protected:
    virtual ~InstPrefetchHandlerInterface() {}
};

// The object a cluster obtains from the plug-in: it makes one handler per core.
class InstPrefetchPluginInterface {
public:
    static eslapi::if_name_t IFNAME() { return "InstPrefetchPluginInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual ~InstPrefetchPluginInterface() {}
    // Null for a line size of 0, which no walk could step through.
    virtual InstPrefetchHandlerInterface* createHandler(InstPrefetchCoreInterface* core, uint32_t depth,
                                                        uint32_t context, uint32_t lineSize) = 0;
};

// What a core offers its data prefetcher.
class DataPrefetchCoreInterface {
public:
    virtual uint32_t cacheLevels() = 0;
    // True when the access hits; level 0xFFFF is no particular level.
    virtual bool lookup(uint64_t address, uint64_t size, uint32_t level) = 0;
    virtual void prefetch(uint64_t address, uint64_t size, uint32_t level) = 0;

protected:
    virtual ~DataPrefetchCoreInterface() {}
};

// One core's data prefetcher: reset before the first access, told of every data access.
class DataPrefetchHandlerInterface {
public:
    virtual void release() = 0;
    virtual void reset() = 0;
    // The first two values are the core's and unused.
    virtual void onAccess(uint64_t, uint64_t, uint64_t address, uint64_t size) = 0;

protected:
    virtual ~DataPrefetchHandlerInterface() {}
};

// The object a cluster obtains from the plug-in: which cores it serves, and their handlers.
class DataPrefetchPluginInterface {
public:
    static eslapi::if_name_t IFNAME() { return "DataPrefetchPluginInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual ~DataPrefetchPluginInterface() {}
    virtual bool bindsTo(uint32_t cluster, uint32_t subcluster, uint32_t core) = 0;
    virtual DataPrefetchHandlerInterface* createHandler(DataPrefetchCoreInterface* core) = 0;
};
