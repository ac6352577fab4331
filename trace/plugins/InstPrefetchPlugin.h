#pragma once

#include "runtime/core/CAInterface.h"
#include "trace/plugins/GenericPlugin.h"

#include <cstdint>
#include <vector>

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

class InstPrefetchHandler : public InstPrefetchHandlerInterface {
public:
    InstPrefetchHandler(InstPrefetchCoreInterface* core, uint32_t depth, uint32_t context, uint32_t lineSize);
    void release() override { delete this; }
    uint64_t onInstruction(uint64_t address, uint32_t isa, uint64_t nextAddress, uint32_t nextIsa,
                           uint8_t nonSequential, uint8_t, uint32_t) override;
    // Requests the line at x and the missing lines of the next depth lines; the address after them.
    uint64_t prefetchAhead(uint64_t x);

private:
    uint64_t currentAddress_ = 0;
    uint32_t currentIsa_ = 0;
    uint64_t frontier_ = 0;
    uint32_t nextIsa_ = 0;
    uint8_t nonSequential_ = 0;
    InstPrefetchCoreInterface* core_;
    uint32_t depth_;
    uint32_t context_;
    uint32_t lineSize_;
};

class InstPrefetchPlugin : public InstPrefetchPluginInterface {
public:
    InstPrefetchHandlerInterface* createHandler(InstPrefetchCoreInterface* core, uint32_t depth, uint32_t context,
                                                uint32_t lineSize) override;
};

// The built-in instance "InstPrefetch": no parameters, registers with the cluster's component.
class InstPrefetchFactoryPlugin : public kl::FactoryPlugin<InstPrefetchPluginInterface> {
public:
    using kl::FactoryPlugin<InstPrefetchPluginInterface>::FactoryPlugin;

    InstPrefetchPluginInterface* create() override { return new InstPrefetchPlugin; }

    static const char* type() { return "InstPrefetch"; }
    static void initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>&) {}
    static eslapi::CAInterface* instantiate(const char* name, uint32_t, const eslapi::VEXIParameterValue_t*)
    {
        return new InstPrefetchFactoryPlugin(name);
    }
};

// The built-in's entry point: its static factory.
eslapi::CAInterface* InstPrefetchGetCAInterface();
