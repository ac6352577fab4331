#include "selk/SelkInstanceComposer.h"

#include "selk/SelkException.h"
#include "selk/SelkInstance.h"

namespace selk::r0master {

RegisterBuilder RegisterBuilder::addField(const std::string& name, uint64_t lsbOffset, uint64_t bitWidth,
                                          const std::string& description)
{
    SelkInstanceResource& resources = *resources_;
    // Copied first: adding may move the register's entry.
    const ResourceInfoAndAccess parent = entry();
    ResourceInfoAndAccess& field = resources.addResource(std::string(), name, description);
    field.readDelegate = parent.readDelegate;
    field.writeDelegate = parent.writeDelegate;
    field.info.parentRscId = parent.info.rscId;
    field.info.rwMode = parent.info.rwMode;
    field.info.bitWidth = bitWidth;
    field.info.isRegister = true;
    field.info.registerInfo.lsbOffset = lsbOffset;
    return RegisterBuilder(resources, field.info.rscId);
}

RegisterBuilder RegisterBuilder::addField(const std::string& name, uint64_t bitWidth, const std::string& description)
{
    return addField(name, ~uint64_t(0), bitWidth, description);
}

SelkInstanceComposer::SelkInstanceComposer(SelkInstance& instance) : instance_(instance)
{
    getEventAddOn();
}

SelkInstanceComposer::~SelkInstanceComposer() = default;

SelkInstanceResource& SelkInstanceComposer::getResourceAddOn()
{
    if (resource_ == nullptr)
        resource_ = std::make_unique<SelkInstanceResource>(&instance_);
    return *resource_;
}

SelkInstanceEvent& SelkInstanceComposer::getEventAddOn()
{
    if (event_ == nullptr) {
        event_ = std::make_unique<SelkInstanceEvent>(&instance_);
        // Every composed instance reports its state changes.
        instance_.setEventHandler(*event_);
    }
    return *event_;
}

SelkInstanceMemory& SelkInstanceComposer::getMemoryAddOn()
{
    if (memory_ == nullptr)
        memory_ = std::make_unique<SelkInstanceMemory>(&instance_);
    return *memory_;
}

SelkInstanceCheckpoint& SelkInstanceComposer::getCheckpointAddOn()
{
    if (checkpoint_ == nullptr)
        checkpoint_ = std::make_unique<SelkInstanceCheckpoint>(&instance_);
    return *checkpoint_;
}

SelkInstanceBreakpoint& SelkInstanceComposer::getBreakpointAddOn()
{
    if (breakpoint_ == nullptr) {
        breakpoint_ = std::make_unique<SelkInstanceBreakpoint>(&instance_);
        breakpoint_->setEventHandler(getEventAddOn());
        breakpoint_->setBreakpointSetDelegate(
            BreakpointDelegate::fromMember<SelkInstanceComposer, &SelkInstanceComposer::routeBreakpointSet>(this));
        breakpoint_->setBreakpointDeleteDelegate(
            BreakpointDelegate::fromMember<SelkInstanceComposer, &SelkInstanceComposer::routeBreakpointDelete>(this));
    }
    return *breakpoint_;
}

bool SelkInstanceComposer::chooseEmitters(const std::string& rwMode, bool& read, bool& update)
{
    read = rwMode.empty() || rwMode == "rw" || rwMode == "r";
    update = rwMode.empty() || rwMode == "rw" || rwMode == "w";
    return read || update;
}

int32_t SelkInstanceComposer::routeBreakpointSet(BreakpointInfo& breakpoint)
{
    const auto route = registerRoutes_.find(breakpoint.rscId);
    if (breakpoint.type != "register" || route == registerRoutes_.end())
        return forwardedSet_(breakpoint);
    bool read;
    bool update;
    if (!chooseEmitters(breakpoint.rwMode, read, update))
        return E_invalid_rwMode;
    read = read && route->second.read != nullptr;
    update = update && route->second.update != nullptr;
    if (!read && !update)
        return E_error_setting_breakpoint;
    breakpoint.rwMode = read && update ? "rw" : read ? "r" : "w";
    if (read)
        route->second.read->getRegisterBreakpoints().add(breakpoint);
    if (update)
        route->second.update->getRegisterBreakpoints().add(breakpoint);
    return E_ok;
}

int32_t SelkInstanceComposer::routeBreakpointDelete(BreakpointInfo& breakpoint)
{
    const auto route = registerRoutes_.find(breakpoint.rscId);
    if (breakpoint.type != "register" || route == registerRoutes_.end())
        return forwardedDelete_(breakpoint);
    bool read;
    bool update;
    if (!chooseEmitters(breakpoint.rwMode, read, update))
        return E_invalid_rwMode;
    if (read && route->second.read != nullptr)
        route->second.read->getRegisterBreakpoints().remove(breakpoint.bptId);
    if (update && route->second.update != nullptr)
        route->second.update->getRegisterBreakpoints().remove(breakpoint.bptId);
    return forwardedDelete_(breakpoint);
}

SelkInstanceImage& SelkInstanceComposer::getImageAddOn()
{
    if (image_ == nullptr)
        image_ = std::make_unique<SelkInstanceImage>(&instance_);
    return *image_;
}

SelkInstanceImage_Callback& SelkInstanceComposer::getImageCallbackAddOn()
{
    if (imageCallback_ == nullptr)
        imageCallback_ = std::make_unique<SelkInstanceImage_Callback>(&instance_);
    return *imageCallback_;
}

SelkInstanceSemihosting& SelkInstanceComposer::getSemihostingAddOn()
{
    if (semihosting_ == nullptr)
        semihosting_ = std::make_unique<SelkInstanceSemihosting>(&instance_, &getEventAddOn());
    return *semihosting_;
}

void SelkInstanceComposer::beginRegisterGroup(const std::string& name, const std::string& description,
                                              uint64_t subRscIdStart, const std::string& cname)
{
    getResourceAddOn().beginResourceGroup(name, description, subRscIdStart, cname);
}

ResourceInfoAndAccess& SelkInstanceComposer::declare(const std::string& type, const std::string& name,
                                                     const std::string& description)
{
    ResourceInfoAndAccess& entry = getResourceAddOn().addResource(type, name, description);
    entry.readDelegate = defaultRead_;
    entry.writeDelegate = defaultWrite_;
    return entry;
}

ParameterBuilder SelkInstanceComposer::addParameter(const std::string& name, uint64_t bitWidth,
                                                    const std::string& description)
{
    ResourceInfoAndAccess& entry = declare(std::string(), name, description);
    entry.info.bitWidth = bitWidth;
    entry.info.isParameter = true;
    return ParameterBuilder(*resource_, entry.info.rscId);
}

ParameterBuilder SelkInstanceComposer::addStringParameter(const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& entry = declare("string", name, description);
    entry.info.isParameter = true;
    return ParameterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addRegister(const std::string& name, uint64_t bitWidth,
                                                  const std::string& description, uint64_t addressOffset,
                                                  uint64_t canonicalRn)
{
    ResourceInfoAndAccess& entry = declare(std::string(), name, description);
    entry.info.bitWidth = bitWidth;
    entry.info.isRegister = true;
    joinRegisterEvents(entry.info.rscId);
    if (canonicalRn != kNone) {
        entry.info.registerInfo.canonicalRn = canonicalRn;
        entry.info.registerInfo.hasCanonicalRn = true;
    }
    if (addressOffset != kNone) {
        entry.info.registerInfo.addressOffset = addressOffset;
        entry.info.registerInfo.hasAddressOffset = true;
    }
    return RegisterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addStringRegister(const std::string& name, const std::string& description)
{
    ResourceInfoAndAccess& entry = declare("string", name, description);
    entry.info.isRegister = true;
    joinRegisterEvents(entry.info.rscId);
    return RegisterBuilder(*resource_, entry.info.rscId);
}

RegisterBuilder SelkInstanceComposer::addNoValueRegister(const std::string& name, const std::string& description,
                                                         const std::string& format)
{
    ResourceInfoAndAccess& entry = declare("noValue", name, description);
    entry.info.format = format;
    entry.info.isRegister = true;
    joinRegisterEvents(entry.info.rscId);
    return RegisterBuilder(*resource_, entry.info.rscId);
}

void SelkInstanceComposer::joinRegisterEvents(uint64_t rscId)
{
    if (currentRead_ != nullptr)
        currentRead_->registers.push_back(rscId);
    if (currentUpdate_ != nullptr)
        currentUpdate_->registers.push_back(rscId);
}

SelkInstanceComposer::RegisterEvent* SelkInstanceComposer::findOrCreateRegisterEvent(RegisterEvents& pending,
                                                                                    const std::string& name,
                                                                                    bool isRead)
{
    for (std::unique_ptr<RegisterEvent>& event : pending) {
        if (event->info.name == name)
            return event.get();
    }
    auto event = std::make_unique<RegisterEvent>();
    event->info.name = name;
    event->info.addField("REGISTER", "uint", 8, "The Selk rscId of the register accessed.");
    if (isRead) {
        event->info.addField("DEBUG", "bool", 1, "True if the read originated from a debug access.");
        event->info.addField("VALUE", "", 0, "The value that was read.");
    } else {
        event->info.addField("DEBUG", "bool", 1, "True if the update originated from a debug access.");
        event->info.addField("OLD_VALUE", "", 0, "The value that would have been read before the access was made.");
        event->info.addField("NEW_VALUE", "", 0, "The value that would be read after the access was made.");
    }
    pending.push_back(std::move(event));
    return pending.back().get();
}

void SelkInstanceComposer::beginRegisterReadEvent(const std::string& name, const std::string& description)
{
    currentRead_ = findOrCreateRegisterEvent(pendingRead_, name, true);
    if (!description.empty())
        currentRead_->info.description = description;
}

void SelkInstanceComposer::beginRegisterUpdateEvent(const std::string& name, const std::string& description)
{
    currentUpdate_ = findOrCreateRegisterEvent(pendingUpdate_, name, false);
    if (!description.empty())
        currentUpdate_->info.description = description;
}

SelkInstanceComposer::RegisterEvent* SelkInstanceComposer::beginRegisterEvent(RegisterEvents& pending,
                                                                             const std::string& name, bool isRead,
                                                                             RegisterEventEmitter* emitter)
{
    RegisterEvent* event = findOrCreateRegisterEvent(pending, name, isRead);
    event->emitter = emitter;
    if (emitter != nullptr) {
        event->createDelegate = emitter->getCreateEventStreamDelegate();
        emitter->setInstance(&instance_);
        emitter->setBreakpointAddOn(&getBreakpointAddOn());
    }
    return event;
}

void SelkInstanceComposer::beginRegisterReadEvent(const std::string& name, RegisterEventEmitter* emitter)
{
    currentRead_ = beginRegisterEvent(pendingRead_, name, true, emitter);
}

void SelkInstanceComposer::beginRegisterUpdateEvent(const std::string& name, RegisterEventEmitter* emitter)
{
    currentUpdate_ = beginRegisterEvent(pendingUpdate_, name, false, emitter);
}

void SelkInstanceComposer::finalizeRegisterReadEvents()
{
    finalizeRegisterEvents(pendingRead_, currentRead_, true);
}

void SelkInstanceComposer::finalizeRegisterUpdateEvents()
{
    finalizeRegisterEvents(pendingUpdate_, currentUpdate_, false);
}

void SelkInstanceComposer::finalizeRegisterEvents(RegisterEvents& pending, RegisterEvent*& current, bool isRead)
{
    // Taken out first: whatever happens, nothing of this kind stays pending.
    RegisterEvents events;
    events.swap(pending);
    current = nullptr;
    for (std::unique_ptr<RegisterEvent>& event : events)
        finalizeRegisterEvent(event.get(), isRead);
}

namespace {

// The event field type of a resource type; empty for a type events cannot carry.
std::string eventFieldType(const std::string& resourceType)
{
    if (resourceType.empty() || resourceType == "numeric" || resourceType == "noValue")
        return "uint";
    if (resourceType == "numericSigned")
        return "int";
    if (resourceType == "numericFp")
        return "float";
    if (resourceType == "string")
        return "string";
    return std::string();
}

} // namespace

void SelkInstanceComposer::finalizeRegisterEvent(RegisterEvent* record, bool isRead)
{
    if (record == nullptr)
        throw SelkInternalError("No register event to finalize.");
    RegisterEvent& event = *record;
    if (event.registers.empty())
        throw SelkInternalError("Register event has 0 associated registers.");
    // Fields: REGISTER, DEBUG, then VALUE, or OLD_VALUE and NEW_VALUE.
    EventSourceFieldInfo& registerField = event.info.fields[0];
    EventSourceFieldInfo& value = event.info.fields[2];
    EventSourceFieldInfo* newValue = isRead ? nullptr : &event.info.fields[3];
    static const uint64_t kSizes[] = {0, 1, 2, 4, 4, 8, 8, 8, 8};
    for (uint64_t rscId : event.registers) {
        const ResourceInfoAndAccess* entry = getResourceAddOn().getResourceInfo(rscId);
        if (entry == nullptr)
            throw SelkInternalError("Register event is associated with invalid resource");
        const ResourceInfo& resource = entry->info;
        registerField.addEnumElement(SelkValue(rscId), resource.name, resource.description);
        std::string type = eventFieldType(resource.type);
        if (type.empty())
            throw SelkInternalError("Invalid resource type");
        uint64_t size = 0;
        if (resource.bitWidth / 8 <= 8) {
            size = kSizes[resource.bitWidth / 8];
        } else {
            type = "uint[]";
            value.type.clear();
            value.size = 0;
            if (newValue != nullptr)
                newValue->size = 0;
        }
        if (value.type.empty()) {
            value.type = type;
            if (newValue != nullptr)
                newValue->type = type;
        } else if (value.type != type && !(value.type == "uint[]" && (type == "uint" || type == "int"))) {
            throw SelkInternalError("Register event has mismatched resource types");
        }
        if (size > value.size && value.type != "uint[]") {
            value.size = size;
            if (newValue != nullptr)
                newValue->size = size;
        }
        if (event.emitter != nullptr) {
            RegisterRoute& route = registerRoutes_[rscId];
            (isRead ? route.read : route.update) = event.emitter;
        }
    }
    const uint64_t evSrcId = getEventAddOn().addEventSource(event.info, event.createDelegate);
    if (event.emitter != nullptr)
        event.emitter->setEvSrcId(evSrcId);
}

void SelkInstanceComposer::setTag(uint64_t rscId, const std::string& tagName)
{
    getResourceAddOn().setTag(rscId, tagName);
}

void SelkInstanceComposer::setPropertyCanonicalRnScheme(const std::string& scheme)
{
    instance_.setProperty("register.canonicalRnScheme", SelkValue(scheme));
}

void SelkInstanceComposer::setPropertyCanonicalMsnScheme(const std::string& scheme)
{
    instance_.setProperty("memory.canonicalMsnScheme", SelkValue(scheme));
}

void SelkInstanceComposer::dropDelegatesOf(const void* object)
{
    if (defaultRead_.getObject() == object)
        defaultRead_ = ResourceReadDelegate();
    if (defaultWrite_.getObject() == object)
        defaultWrite_ = ResourceWriteDelegate();
    if (resource_ != nullptr)
        resource_->dropDelegatesOf(object);
    if (event_ != nullptr)
        event_->dropDelegatesOf(object);
    // An emitter that goes takes its breakpoint routes with it.
    for (auto route = registerRoutes_.begin(); route != registerRoutes_.end();) {
        if (static_cast<const void*>(route->second.read) == object)
            route->second.read = nullptr;
        if (static_cast<const void*>(route->second.update) == object)
            route->second.update = nullptr;
        route = route->second.read == nullptr && route->second.update == nullptr ? registerRoutes_.erase(route)
                                                                                 : std::next(route);
    }
    if (forwardedSet_.getObject() == object)
        forwardedSet_ = BreakpointDelegate();
    if (forwardedDelete_.getObject() == object)
        forwardedDelete_ = BreakpointDelegate();
    if (breakpoint_ != nullptr)
        breakpoint_->dropDelegatesOf(object);
    if (memory_ != nullptr)
        memory_->dropDelegatesOf(object);
    if (step_ != nullptr)
        step_->dropDelegatesOf(object);
    if (perInstanceExecution_ != nullptr)
        perInstanceExecution_->dropDelegatesOf(object);
    if (checkpoint_ != nullptr)
        checkpoint_->dropDelegatesOf(object);
    if (disassembler_ != nullptr)
        disassembler_->dropDelegatesOf(object);
    if (image_ != nullptr)
        image_->dropDelegatesOf(object);
    if (table_ != nullptr)
        table_->dropDelegatesOf(object);
    if (debuggableState_ != nullptr)
        debuggableState_->dropDelegatesOf(object);
}

} // namespace selk::r0master
