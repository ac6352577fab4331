#pragma once

#include "cores/PluginRegistrar.h"
#include "cores/rv/Hart.h"
#include "trace/plugins/cpi/CPIPluginInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace tavcores {

class Core;

// One core's CPI source: every executed instruction adds its CPI to the hart's cycles (the hart asks
// the handler itself while this is the core's last listener).
class CoreCpi : public rv::InstructionObserver {
public:
    CoreCpi(rv::Hart& hart, CPIPluginInterface& plugin, kl::CpiPluginHandlerInterface* handler);
    ~CoreCpi() override;
    CoreCpi(const CoreCpi&) = delete;
    CoreCpi& operator=(const CoreCpi&) = delete;

    void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;

private:
    double& sum_;
    CPIPluginInterface& plugin_;
    kl::CpiPluginHandlerInterface* handler_;
};

// The cluster's "CPIPluginInterface": each core asks the first plug-in that has one for a handler,
// under its instance path and the library's model name.
class CpiRegistrar : public PluginRegistrar<CPIPluginInterface> {
public:
    // What the cores give as their type.
    static constexpr const char* kCpuType = "TAV_Pellix-K2";
    // The cores give their instructions as 4-byte opcodes of instruction set 0 (Y32), a compressed one
    // as its 32-bit expansion.
    static constexpr int32_t kCodeType = 0;

    explicit CpiRegistrar(Cluster& cluster);
    ~CpiRegistrar() override;

    // The core's instance path, as the handler is asked for.
    std::string instancePath(unsigned core) const;
    const CoreCpi* cpi(unsigned core) const { return cpis_[core].get(); }

protected:
    void bind(CPIPluginInterface& object) override;
    void unbind() override;

private:
    std::vector<std::unique_ptr<CoreCpi>> cpis_;
};

} // namespace tavcores
