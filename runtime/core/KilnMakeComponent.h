#pragma once

#include "debug/VEXIParameterAccessor.h"
#include "debug/VEXIProtocol.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXIRegisterEntry.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/services/SerializationInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace eslapi {
class VEXI;
}
namespace kr {
class KrPrintfHelper;
}
namespace selk::r0master {
class SelkInstance;
}
namespace kl {
class EventSourceBase;
struct MTDomainConfig;
class SimulationContext;
class VEXIBase;
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
} // namespace kl

// The base of every generated component: names from the factory's instance
// name, the "$control" port and the internal control peer that reaches every
// child, messages held until the init step, typed parameter reads, and the
// component's debug and JSON-RPC set-up.
class KilnMakeComponent : public kl::ComponentWithPorts, public cp::Serializable {
public:
    // An entry of the property table; a null key ends the table. A length of 0
    // means the value is NUL-terminated, any other length is its exact size.
    struct PropertyEntry {
        const char* key;
        const char* value;
        uint64_t length;
    };

    enum MessageLevel : int { Fatal = -2, Error = -1, Warning = 0, Info = 1, Debug = 2 };

    // "a.b:c" gives the name "c" and the hierarchical name "a.b.c".
    KilnMakeComponent(const char* instanceName, kl::SimulationContext* context, const kl::Params& params,
                      const PropertyEntry* properties);
    ~KilnMakeComponent() override;

    // The name stored at construction, not rebuilt from the parent chain.
    std::string getHierarchicalName() const override;
    void onSubcomponentAdded(kl::ComponentBase* child) override;
    void onSubcomponentRemoved(kl::ComponentBase* child) override;
    // Hands the children "<name>." (the given prefix only when the name is empty).
    void populateSubcomponentVEXIMap(kl::VEXIMap& map, const std::string& prefix) override;
    // Reports that the component cannot be checkpointed; nothing is saved or restored.
    // The default checkpoint entry: serializeNotImplemented.
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    // Reports that the component saves and restores nothing, and does nothing more.
    void serializeNotImplemented(const char* name, cp::SerializationInterface* serializer);

    // Clamped to [min, max] only when max >= min; the default is clamped too.
    static int64_t intParameter(const kl::Params& params, const std::string& name, int64_t defaultValue,
                                int64_t min, int64_t max);
    static bool boolParameter(const kl::Params& params, const std::string& name, bool defaultValue);
    static std::string stringParameter(const kl::Params& params, const std::string& name,
                                       const std::string& defaultValue);

    // Sent through "$control" when messages are released and "message" is bound,
    // else queued; a fatal message that cannot be sent prints the queue and
    // itself and aborts the process.
    void message(const std::string& text, int level);
    void messagef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void releaseMessages();
    // Without print, nothing happens while messages are held. Unsent messages are dropped.
    void flushMessages(bool print);

    // The hierarchical name without its first element.
    std::string getInstancePath() const;
    // Needs the debug object. The companion count is not used. An "executes_software" value that is no
    // number throws std::invalid_argument, one beyond 64 bits std::out_of_range.
    void initDebugInterface(const kl::VEXIRegisterEntry* registers, uint32_t registerCount,
                            const kl::VEXIRegisterDelegates* companions, uint32_t companionCount,
                            const kl::VEXIParameterAccessor* bindings, uint32_t bindingCount);
    // Reads and checks "mtdomains_tool_config" and "mtdomains"; any fault is
    // reported as one error message and marks the component's prior errors.
    void readMTDomainConfig(kl::MTDomainConfig& config);
    // The engine's global interface registry through its "simExec" port, or null.
    eslapi::CAInterface* getGlobalInterface();
    void findScheduler();
    eslapi::VEXI* getDebugInterface();
    // The debug object's component trace takes the source over; without a debug object nothing happens.
    void addOwnedTraceSource(kl::EventSourceBase* source);
    void notifyBreakpointHit(uint32_t breakpointId);
    void appendExtendedTargetFeatures(const std::string& text);
    void notePriorError() { priorErrors_ = true; }
    // Called when the component's instance is made, before its debug interface is described there: a
    // device opens its register events here. None by default.
    virtual void declareRegisterEvents(selk::r0master::SelkInstance&) {}
    bool hasPriorErrors() const { return priorErrors_; }

protected:
    kl::SimulationContext* context_;
    kl::VEXIBase* debugObject_ = nullptr; // created by the generated code, not owned
    kl::VEXIMap vexiMap_;
    kl::Params params_;
    std::map<std::string, std::string> componentInfo_;
    kl::VEXIProtocol debugPort_;
    std::map<std::string, std::string> applications_;
    std::unique_ptr<selk::r0master::SelkInstance> selkInstance_;
    std::string childPrefix_;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    std::vector<eslapi::VEXIParameterInfo_t> parameterInfos_;
    std::string hierarchicalName_;
    std::string extendedTargetFeatures_;
    kl::KLControlProtocol control_;
    kl::KLControlProtocol controlPeer_;

private:
    void publishSelkProperties();
    void sendQueue();

    std::vector<std::pair<std::string, int>> messageQueue_;
    bool holdMessages_ = true;
    bool priorErrors_ = false;
    std::unique_ptr<kr::KrPrintfHelper> formatter_;
};
