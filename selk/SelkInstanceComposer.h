#pragma once

#include "selk/SelkEventEmitter.h"
#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkInstanceCheckpoint.h"
#include "selk/SelkInstanceDisassembler.h"
#include "selk/SelkInstanceDebuggableState.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkInstanceImage.h"
#include "selk/SelkInstanceImageCallback.h"
#include "selk/SelkInstanceMemory.h"
#include "selk/SelkInstancePerInstanceExecution.h"
#include "selk/SelkInstanceResource.h"
#include "selk/SelkInstanceSemihosting.h"
#include "selk/SelkInstanceStep.h"
#include "selk/SelkInstanceTable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkInstance;
class SelkInstanceComposer;

// A declared parameter. Holds the resource's id: a later declaration may move the stored entry.
class ParameterBuilder {
public:
    ParameterBuilder(SelkInstanceResource& resources, uint64_t rscId) : resources_(&resources), rscId_(rscId) {}
    ResourceInfoAndAccess& entry() const { return *resources_->getResourceInfo(rscId_); }
    ResourceInfo& info() const { return entry().info; }
    uint64_t rscId() const { return rscId_; }

protected:
    SelkInstanceResource* resources_;
    uint64_t rscId_;
};

// A declared register or register field.
class RegisterBuilder : public ParameterBuilder {
public:
    RegisterBuilder(SelkInstanceResource& resources, uint64_t rscId) : ParameterBuilder(resources, rscId) {}
    // A child resource with this register's delegates and rwMode; lsbOffset all ones means none.
    RegisterBuilder addField(const std::string& name, uint64_t lsbOffset, uint64_t bitWidth,
                             const std::string& description);
    RegisterBuilder addField(const std::string& name, uint64_t bitWidth, const std::string& description);
};

// The builder of an instance's add-ons: creates each on first use, declares resources with the current
// default register delegates, and destroys the add-ons with itself (checkpoint first, resource last).
class SelkInstanceComposer {
public:
    static constexpr uint64_t kNone = ~uint64_t(0);

    // Creates the event add-on at once.
    explicit SelkInstanceComposer(SelkInstance& instance);
    ~SelkInstanceComposer();
    SelkInstanceComposer(const SelkInstanceComposer&) = delete;
    SelkInstanceComposer& operator=(const SelkInstanceComposer&) = delete;

    // The thirteen add-ons, each created on first use.
    SelkInstanceResource& getResourceAddOn();
    SelkInstanceEvent& getEventAddOn();
    // Created with the event add-on as its event handler and the register-breakpoint routing as its set
    // and delete delegates; what the routing does not take goes to the forwarded delegates.
    SelkInstanceBreakpoint& getBreakpointAddOn();
    SelkInstanceMemory& getMemoryAddOn();
    SelkInstanceImage& getImageAddOn();
    SelkInstanceImage_Callback& getImageCallbackAddOn();
    SelkInstanceStep& getStepAddOn();
    SelkInstancePerInstanceExecution& getPerInstanceExecutionAddOn();
    SelkInstanceTable& getTableAddOn();
    SelkInstanceDisassembler& getDisassemblerAddOn();
    SelkInstanceDebuggableState& getDebuggableStateAddOn();
    // Created with the event add-on's sources declared.
    SelkInstanceSemihosting& getSemihostingAddOn();
    SelkInstanceCheckpoint& getCheckpointAddOn();
    bool hasResourceAddOn() const { return resource_ != nullptr; }
    bool hasBreakpointAddOn() const { return breakpoint_ != nullptr; }
    bool hasMemoryAddOn() const { return memory_ != nullptr; }
    bool hasSemihostingAddOn() const { return semihosting_ != nullptr; }
    bool hasCheckpointAddOn() const { return checkpoint_ != nullptr; }

    void setForwardedBreakpointSetDelegate(const BreakpointDelegate& delegate) { forwardedSet_ = delegate; }
    void setForwardedBreakpointDeleteDelegate(const BreakpointDelegate& delegate) { forwardedDelete_ = delegate; }
    // Register breakpoints on a register of a finalized event with an emitter go to that emitter's set.
    int32_t routeBreakpointSet(BreakpointInfo& breakpoint);
    int32_t routeBreakpointDelete(BreakpointInfo& breakpoint);

    // Resources declared afterwards copy these; earlier ones keep theirs.
    void setDefaultRegisterReadDelegate(const ResourceReadDelegate& delegate) { defaultRead_ = delegate; }
    void setDefaultRegisterWriteDelegate(const ResourceWriteDelegate& delegate) { defaultWrite_ = delegate; }

    // subRscIdStart all ones: no sub-resource numbering; an empty cname is derived from the name.
    void beginRegisterGroup(const std::string& name, const std::string& description, uint64_t subRscIdStart,
                            const std::string& cname);
    ParameterBuilder addParameter(const std::string& name, uint64_t bitWidth, const std::string& description);
    ParameterBuilder addStringParameter(const std::string& name, const std::string& description);
    // addressOffset and canonicalRn all ones: none.
    RegisterBuilder addRegister(const std::string& name, uint64_t bitWidth, const std::string& description,
                                uint64_t addressOffset, uint64_t canonicalRn);
    RegisterBuilder addStringRegister(const std::string& name, const std::string& description);
    RegisterBuilder addNoValueRegister(const std::string& name, const std::string& description,
                                       const std::string& format);
    void setTag(uint64_t rscId, const std::string& tagName);
    void setPropertyCanonicalRnScheme(const std::string& scheme);
    void setPropertyCanonicalMsnScheme(const std::string& scheme);

    // Register events: registers declared afterwards (not parameters or fields) join the current event of
    // each kind. Beginning a pending name reopens it; a non-empty description replaces the old one.
    void beginRegisterReadEvent(const std::string& name, const std::string& description);
    void beginRegisterUpdateEvent(const std::string& name, const std::string& description);
    // The same, with the emitter whose streams the event's streams are (not owned); the emitter gets the
    // composer's instance and breakpoint add-on now and its evSrcId at finalization.
    void beginRegisterReadEvent(const std::string& name, RegisterEventEmitter* emitter);
    void beginRegisterUpdateEvent(const std::string& name, RegisterEventEmitter* emitter);
    // Adds every pending event of the kind to the event add-on, its value fields typed and sized from its
    // registers. A failure raises SelkInternalError and drops the kind's events not yet added.
    void finalizeRegisterReadEvents();
    void finalizeRegisterUpdateEvents();

    SelkInstance& getInstance() const { return instance_; }
    // Every delegate of every add-on, and each default, bound to the object answers E_not_implemented.
    void dropDelegatesOf(const void* object);

private:
    struct RegisterEvent {
        EventSourceInfo info;
        CreateEventStreamDelegate createDelegate;
        std::vector<uint64_t> registers;
        RegisterEventEmitter* emitter = nullptr;
    };
    typedef std::vector<std::unique_ptr<RegisterEvent>> RegisterEvents;

    // The add-ons only a processor model asks for (step, per-instance execution, disassembler, tables,
    // debuggable state) are held through this base and made in a source of their own, so that a
    // module whose instances never ask for them (vexi_system) holds none of their code.
    struct ProcessorService {
        virtual ~ProcessorService() = default;
        virtual void dropDelegatesOf(const void* object) = 0;
    };
    template <class Service> struct ProcessorServiceOf;
    template <class Service> Service& processorService(std::unique_ptr<ProcessorService>& slot);

    void finalizeRegisterEvents(RegisterEvents& pending, RegisterEvent*& current, bool isRead);
    void finalizeRegisterEvent(RegisterEvent* event, bool isRead);
    RegisterEvent* findOrCreateRegisterEvent(RegisterEvents& pending, const std::string& name, bool isRead);
    RegisterEvent* beginRegisterEvent(RegisterEvents& pending, const std::string& name, bool isRead,
                                      RegisterEventEmitter* emitter);
    void joinRegisterEvents(uint64_t rscId);
    ResourceInfoAndAccess& declare(const std::string& type, const std::string& name, const std::string& description);

    SelkInstance& instance_;
    // Destroyed in reverse (checkpoint first, resource last): the event add-on outlives the breakpoint and
    // semihosting add-ons that emit through it.
    std::unique_ptr<SelkInstanceResource> resource_;
    std::unique_ptr<SelkInstanceEvent> event_;
    std::unique_ptr<SelkInstanceBreakpoint> breakpoint_;
    std::unique_ptr<SelkInstanceMemory> memory_;
    std::unique_ptr<SelkInstanceImage> image_;
    std::unique_ptr<SelkInstanceImage_Callback> imageCallback_;
    std::unique_ptr<ProcessorService> step_;
    std::unique_ptr<ProcessorService> perInstanceExecution_;
    std::unique_ptr<ProcessorService> table_;
    std::unique_ptr<ProcessorService> disassembler_;
    std::unique_ptr<ProcessorService> debuggableState_;
    std::unique_ptr<SelkInstanceSemihosting> semihosting_;
    std::unique_ptr<SelkInstanceCheckpoint> checkpoint_;
    ResourceReadDelegate defaultRead_;
    ResourceWriteDelegate defaultWrite_;
    RegisterEvents pendingRead_;
    RegisterEvents pendingUpdate_;
    RegisterEvent* currentRead_ = nullptr;
    RegisterEvent* currentUpdate_ = nullptr;
    struct RegisterRoute {
        RegisterEventEmitter* read = nullptr;
        RegisterEventEmitter* update = nullptr;
    };
    std::map<uint64_t, RegisterRoute> registerRoutes_;
    BreakpointDelegate forwardedSet_;
    BreakpointDelegate forwardedDelete_;
    // Which of a route's emitters an rwMode chooses; false for a bad rwMode.
    static bool chooseEmitters(const std::string& rwMode, bool& read, bool& update);
};

} // namespace selk::r0master
