#pragma once

#include "runtime/core/CAInterface.h"
#include "trace/plugins/GenericPlugin.h"
#include "trace/plugins/PrefetchInterfaces.h"

#include <cstdint>
#include <vector>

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
