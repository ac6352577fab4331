#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"
#include "trace/SystemTraceInterface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kl {

class EventSourceBase;

// The registry of one component's trace sources: trace consumers reach it as "ComponentTraceInterface1",
// the component's code under "kl.ComponentTrace".
class ComponentTrace : public QTV::v1::ComponentTraceInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.ComponentTrace"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Hidden sources are listed too when KORROW_SHOW_HIDDEN_TRACE_SOURCES is set to a number other than 0.
    ComponentTrace();
    // Name and version given here (each cut to 1023 characters); no debug interface is asked.
    ComponentTrace(const char* name, const char* version);
    // Deletes the owned sources in the order they were added; listed sources that
    // live on no longer refer to it.
    ~ComponentTrace() override;
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;

    // "ComponentTraceInterface1" up to revision 2 is this object; anything else is the debug
    // interface's answer, or null without one.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    uint32_t GetNumOfTraceSources() override;
    QTV::v1::TraceSource* GetTraceSourceAt(uint32_t index) override;
    uint32_t GetComponentTraceFlags() override { return 0; }
    // The target name and version of the component's debug interface, fetched until it answers.
    const char* GetComponentName() override;
    const char* GetComponentVersion() override;

    // The component's debug interface and its instance name, set by its owner; may stay null.
    void setDebugInterface(eslapi::CAInterface* debugInterface, const std::string& instanceName = std::string())
    {
        debugInterface_ = debugInterface;
        debugInstanceName_ = instanceName;
    }
    const std::string& debugInstanceName() const { return debugInstanceName_; }

    void addTraceSource(EventSourceBase* source);
    // The same, and the registry deletes the source when it is destroyed.
    void addOwnedTraceSource(EventSourceBase* source);
    // A source found by name but neither counted nor listed (unless hidden sources are shown).
    void addHiddenTraceSource(EventSourceBase* source);
    void addOwnedHiddenTraceSource(EventSourceBase* source);
    EventSourceBase* getHiddenTraceSourceAt(uint32_t index);
    uint32_t getNumHiddenTraceSources() const { return static_cast<uint32_t>(hidden_.size()); }
    bool showsHiddenSources() const { return showHidden_; }
    // The first source of exactly that name in name order, visible ones first, or null.
    QTV::v1::TraceSource* GetTraceSource(const char* name) override;
    // Position of the first source of that name in name order, or 0xFFFFFFFF.
    uint32_t findTraceSourceIndex(const char* name);
    void sortTraceSources();

private:
    friend class EventSourceBase;
    // A source that goes away leaves the lists.
    void forgetTraceSource(EventSourceBase* source);
    void fetchTargetFeatures();

    eslapi::CAInterface* debugInterface_ = nullptr;
    std::string debugInstanceName_;
    eslapi::VEXITargetFeatures_t features_;
    bool featuresFetched_ = false;

    std::vector<EventSourceBase*> sources_;
    bool sorted_ = true;
    std::vector<EventSourceBase*> hidden_;
    bool hiddenSorted_ = true;
    bool showHidden_ = false;
    std::vector<EventSourceBase*> owned_;
};

} // namespace kl
