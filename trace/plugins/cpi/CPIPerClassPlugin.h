#pragma once

#include "trace/plugins/GenericPlugin.h"
#include "trace/plugins/cpi/CPIPluginInterface.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <array>
#include <string>
#include <vector>

namespace CPIPerClass {

class HandlerImplementation : public kl::CpiPluginHandlerInterface {
public:
    explicit HandlerImplementation(const CorePerformanceProfile& profile) : profile_(profile) {}
    double ComputeCpi(uint32_t opcode, int32_t codeType) override;

private:
    // The answers for recent opcodes, direct-mapped by a hash of the opcode; an answer counts while
    // its table's revision is the one it was found under (revisions of indexed tables are never 0).
    struct Recent {
        uint32_t opcode = 0;
        EnumInstructSet set = Utils::Y32;
        uint32_t revision = 0;
        double cpi = 0;
    };
    static constexpr unsigned kRecentBits = 8;
    static uint32_t slotOf(uint32_t opcode, EnumInstructSet set)
    {
        return ((opcode + static_cast<uint32_t>(set)) * 0x9E3779B1u) >> (32 - kRecentBits);
    }

    // Out of line, so that a remembered answer needs no stack frame.
    [[gnu::noinline]] double lookUp(uint32_t opcode, EnumInstructSet set, uint32_t revision);
    [[gnu::noinline]] static double unknownCodeType();
    [[gnu::noinline]] static double corvaneCode();

    const CorePerformanceProfile& profile_;
    std::array<Recent, 1u << kRecentBits> recent_{};
};

class PluginImplementation : public CPIPluginInterface {
public:
    explicit PluginImplementation(ProfileSet& profileSet) : profileSet_(profileSet) {}
    bool loadCpiFile(const char* path) override;
    kl::CpiPluginHandlerInterface* createHandler(const char* instanceName, const char* typeName) override;
    void releaseHandler(kl::CpiPluginHandlerInterface* handler) override;

private:
    ProfileSet& profileSet_;
};

} // namespace CPIPerClass

// The built-in "CPIPerClass": reads its CPI file at construction and hands the cores handlers
// that answer the cycles of each instruction from it.
class CPIPerClassPlugin : public kl::FactoryPlugin<CPIPluginInterface> {
public:
    CPIPerClassPlugin(uint32_t count, const eslapi::VEXIParameterValue_t* values);
    ~CPIPerClassPlugin() override;

    CPIPluginInterface* create() override;
    bool loaded() const { return loaded_; }
    CPIPerClass::ProfileSet& profileSet() { return profileSet_; }

    static const char* type() { return "CPI"; }
    static void initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos);
    static eslapi::CAInterface* instantiate(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values);

private:
    void say(const char* text) const;

    CPIPerClass::ProfileSet profileSet_;
    bool loaded_ = false;
};

// The built-in's entry point: its static factory.
eslapi::CAInterface* CPIPerClassGetCAInterface();
