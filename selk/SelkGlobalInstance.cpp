/*
 * Routes encoded messages between instances and keeps the registry that ties instance ids and
 * names to channels. A message enters at selkHandleMessage, which finds the target's channel,
 * counts a delivery on it and gives the endpoint to the current proxy. The registry is itself
 * instance 0 and is reached by the same path, so its functions run as ordinary handlers behind a
 * decoder. A channel is registered before the instances on it; detaching removes the instances
 * first and gives the channel's number back last. Registry changes prepare their events under the
 * registry lock and send them after its release.
 */
#include "selk/SelkGlobalInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkRequest.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkStrings.h"
#include "selk/SelkU64Json.h"

#include "runtime/BuildVersion.h"
#include "runtime/platform/DynamicLibrary.h"
#include "runtime/platform/Process.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <utility>

namespace selk::r0master {

// A delivery under way on its thread; the thread's marks form a list from the innermost out.
struct SelkDeliveryMark {
    // The global instance the delivery belongs to. The list is per thread, not per object, so a
    // channel number alone would not tell two global instances apart.
    const void* owner = nullptr;
    uint64_t channelId = 0;
    // The delivery that was innermost when this one began; null ends the list.
    SelkDeliveryMark* outer = nullptr;
};

namespace {

// Serves both as the log channel's name and as the registry name of instance 0.
const char kGlobalName[] = "framework.GlobalInstance";
// Registering under exactly this name yields instance id 1; see enterInstance.
const char kEngineName[] = "framework.SimulationEngine";
const char kGlobalType[] = "SelkGlobalInstance";
// Method name of an internal notification. It goes through the proxy straight to releaser_, so it
// is neither registered with the decoder nor looked up in the registry.
const char kReleaseChannel[] = "releaseChannel";

// Argument and member names, encoded at compile time. Each argument name has to be spelled as in
// the matching description text, since callers build their requests from that.
constexpr SelkU64JsonEncodedName kInstName("instName");
constexpr SelkU64JsonEncodedName kChannelId("channelId");
constexpr SelkU64JsonEncodedName kUniquify("uniquify");
constexpr SelkU64JsonEncodedName kAInstId("aInstId");
constexpr SelkU64JsonEncodedName kPrefix("prefix");
constexpr SelkU64JsonEncodedName kInstanceSet("instanceSet");
constexpr SelkU64JsonEncodedName kEnable("enable");
constexpr SelkU64JsonEncodedName kEnabledSet("enabledSet");
constexpr SelkU64JsonEncodedName kDisabledSet("disabledSet");
constexpr SelkU64JsonEncodedName kPath("path");
// Field names of the registry event. They must match the names declared in declareEventSources,
// which is what a subscriber sees of the event's layout.
constexpr SelkU64JsonEncodedName kEventField("EVENT");
constexpr SelkU64JsonEncodedName kInstIdField("INST_ID");
constexpr SelkU64JsonEncodedName kInstNameField("INST_NAME");

const char kRegistryChanged[] = "SELK_INSTANCE_REGISTRY_CHANGED";
const char kShutdownEnter[] = "SELK_SHUTDOWN_ENTER";
const char kShutdownLeave[] = "SELK_SHUTDOWN_LEAVE";


// Name and description of one function. The description is JSON in a relaxed form, with bare
// member names, single quotes and trailing commas, and is parsed when the function is registered.
struct FunctionText {
    const char* name;
    const char* info;
};

// Descriptions that quote names are written in double quotes.
#define SELK_NOT_CALLED_INST_ID                                                                                        \
    "This argument is intentionally not called 'instId' because this function is not targeted at the instance "     \
    "identified by this argument, but is targeted at the instance registry."

const FunctionText kRegisterInstance = {
    "instanceRegistry_registerInstance",
    "{description:\"Registers a new instance in the global instance registry and assigns an instance id ('instId') "
    "to it.\",args:{instName:{type:'String', description:\"Hierarchical instance name. Hierarchy levels are "
    "separated by dots ('.'). The first hierarchy level defines the class this instance belongs to, namely "
    "'component', 'client', or 'framework'. Instance names must not start or end with a dot and must not contain two "
    "adjacent dots. The instance name elements that are separated by dots must be C identifiers. For invalid "
    "instance names, E_invalid_instName is returned.\"},channelId:{type:'NumberU64', optional:true, description:'For "
    "in-process instances, this is mandatory. It indicates the SelkInterface communication of the caller of this "
    "function. For out-of-process instances, for example ones that are connected using TCP, this is ignored and "
    "should be omitted.'},uniquify:{type:'Boolean', optional:true, defval:false, description:\"Iff True, uniquify "
    "name if 'instName' already exists, by appending a suffix to 'instName' such that 'instance' + 'suffix' is a "
    "unique instance name. This should only ever be used by 'client' instances, for example debuggers and plug-ins, "
    "not by 'component' instances, which should choose a unique name based on the system hierarchy. Instances should "
    "use a meaningful stem as 'instName', for example the name of a debugger or a plug-in instance name.\"},},"
    "errors:['E_invalid_instName','E_instance_already_registered'],"
    "retval:{type:'InstanceInfo', description:'The instance id and the registered name.'}}"};
const FunctionText kUnregisterInstance = {
    "instanceRegistry_unregisterInstance",
    "{description:'Unregisters an instance from the instance registry.',args:{aInstId:{type:'NumberU64', "
    "description:\"Instance to unregister. " SELK_NOT_CALLED_INST_ID "\"},},"
    "errors:['E_unknown_instance_id'],retval:{type:'Null', description:''}}"};
const FunctionText kGetList = {
    "instanceRegistry_getList",
    "{description:'Gets a list of all instances, optionally filtered by a specific prefix.',args:{prefix:{type:"
    "'String', optional:true, defval:'', description:'Only complete parts of hierarchical names match. A missing or "
    "empty prefix returns all instances; no match returns an empty list.'},},errors:[],"
    "retval:{type:'InstanceInfo[]', description:'The matching instances.'}}"};
const FunctionText kGetInfoById = {
    "instanceRegistry_getInstanceInfoByInstId",
    "{description:'Gets the instance name for an instance id.',args:{aInstId:{type:'NumberU64', description:\"The "
    "instance id to look up. " SELK_NOT_CALLED_INST_ID "\"},},errors:['E_unknown_instance_id'],"
    "retval:{type:'InstanceInfo', description:''}}"};
const FunctionText kGetInfoByName = {
    "instanceRegistry_getInstanceInfoByName",
    "{description:'Gets the instance Id for a named instance.',args:{instName:{type:'String', description:'The "
    "instance name to look up.'},},errors:['E_unknown_instance_name'],retval:{type:'InstanceInfo', "
    "description:''}}"};
const FunctionText kSetStateAll = {
    "perInstanceExecution_setStateAll",
    "{description:'Updates the execution state of all instances in the system that support per-instance execution "
    "control. This is a convenience function, calling perInstanceExecution_setState() on all instances in the system "
    "that support it.',args:{enable:{type:'Boolean', description:\"Iff True, enable execution of instructions or "
    "processing of work items for instances in 'instanceSet' and disable execution for all other instances. Iff "
    "False, disable execution for instances in 'instanceSet' and enable execution for all other instances.\"},"
    "instanceSet:{type:'NumberU64[]', description:'Can be empty.'},},errors:['E_unknown_instance_id'],"
    "retval:{type:'Null', description:''}}"};
const FunctionText kGetStateAll = {
    "perInstanceExecution_getStateAll",
    "{description:'Gets the execution state of all instances in the system that support per-instance execution "
    "control. This is a convenience function, calling perInstanceExecution_getState() on all instances in the system "
    "that support it.',args:{},errors:[],retval:{type:'Object', description:\"Object containing two members: "
    "'enabledSet' and 'disabledSet'. Each member is an array of NumberU64 containing the set of instance ids for "
    "which execution is enabled or disabled, respectively.\"}}"};
const FunctionText kPluginLoad = {
    "plugin_load",
    "{description:'Loads a plug-in library.',args:{path:{type:'String', description:'Path of the plug-in library. A "
    "library is loaded once per path text.'},},errors:['E_error_loading_plugin'],retval:{type:'InstanceInfo[]', "
    "description:'The instances the plug-in registered.'}}"};
// The constructor pairs these with their handlers by position, so an entry added, removed or moved
// here needs the same change in transportHandlers.
const FunctionText kTransportFunctions[] = {
    {"tcpServer_start",
     "{description:'Starts the Selk server listening on a port in the range [minPort to maxPort].',args:{maxPort:{"
     "type:'NumberU64', description:''},minPort:{type:'NumberU64', description:''},},errors:["
     "'E_server_already_running','E_data_size_error'],retval:{type:'NumberU64', description:'The port.'}}"},
    {"tcpServer_stop",
     "{description:'Stops the running Selk server. Any instances connected using TCP are automatically unregistered "
     "in the process.',args:{},errors:['E_server_not_running'],retval:{type:'Null', description:''}}"},
    {"tcpServer_getPort",
     "{description:'Gets the TCP port number that the Selk server is listening on.',args:{},errors:["
     "'E_server_not_running'],retval:{type:'NumberU64', description:''}}"},
    {"service_connect",
     "{description:'Connects to a local or remote Selk service server.',args:{hostname:{type:'String', "
     "description:''},port:{type:'NumberU64', description:''},},errors:['E_already_connected','E_unknown_hostname',"
     "'E_socket_error','E_not_compatible','E_connection_refused','E_timeout'],retval:{type:'Null', description:''}}"},
    {"service_disconnect",
     "{description:'Disconnects from an already connected Selk service server.',args:{hostname:{type:'String', "
     "description:''},port:{type:'NumberU64', description:''},},errors:['E_socket_error','E_not_connected'],"
     "retval:{type:'Null', description:''}}"},
};

// The innermost delivery under way on this thread, so that detaching a channel does not wait for itself.
// A plain pointer, not an object with a destructor: an engine ended by an exit handler still delivers on
// the thread that called exit(), whose thread-local objects are destroyed first.
thread_local SelkDeliveryMark* tInnermostDelivery = nullptr;

// Counts the calling thread's own nested deliveries on one channel. If a handler on channel 3
// sends to channel 5, whose handler sends back to channel 3, the list reads 3, 5, 3 and the result
// for channel 3 is 2.
size_t ownDeliveries(const void* owner, uint64_t channelId)
{
    size_t count = 0;
    for (const SelkDeliveryMark* at = tInnermostDelivery; at != nullptr; at = at->outer)
        count += at->owner == owner && at->channelId == channelId ? 1 : 0;
    return count;
}

} // namespace

int32_t SelkGlobalInstance::DirectProxy::processProxiedMessages(bool)
{
    // There is no queue to work off, so the wait flag is ignored and the call returns at once
    // instead of blocking.
    return E_current_thread_does_not_have_a_message_queue;
}

// Brings up the registry with itself as its first entry. That entry is made directly through
// enterInstance, without a request: there is no registry to ask yet, and no event source is
// declared yet that could report it.
SelkGlobalInstance::SelkGlobalInstance()
    : log_(kGlobalName), instance_(nullptr, std::string(), SelkInstance::THROW_ON_ERROR), events_(nullptr)
{
    // Set before the first registration, so that instance 0 is logged as well.
    setLogMessages(getEnvU64("SELK_GLOBAL_INSTANCE_LOG_MESSAGES", 0));
    instance_.setConnectionInterface(this);
    const uint64_t channel = registerChannel(&instance_.getDecoder());
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        // The table is still empty, so this entry takes id 0. The growTable call after it adds
        // slot 1 and leaves it free, which reserves that id for the engine; ordinary instances
        // therefore start at 2.
        enterInstance(kGlobalName, channel, &instance_.getDecoder());
        growTable();
    }
    // The identity is set by hand because no registration answer arrives to deliver it. The 0 must
    // agree with the slot taken above.
    instance_.setRegisteredIdentity(0, kGlobalName);
    instance_.getLogChannel().setPrefix(kGlobalName);
    instance_.setProperty("version", SelkValue(TOLVEX_RELEASE_VERSION_TEXT));
    instance_.setProperty("componentName", SelkValue(kGlobalType));
    instance_.setProperty("pid", SelkValue(static_cast<uint64_t>(kl::platform::processId())));
    events_.attachTo(instance_);
    declareEventSources();

    SelkFunctionDecoder& decoder = instance_.getDecoder();
    decoder.registerFunction(this, kRegisterInstance.name, &SelkGlobalInstance::instanceRegistry_registerInstance,
                             kRegisterInstance.info, kGlobalType);
    decoder.registerFunction(this, kUnregisterInstance.name, &SelkGlobalInstance::instanceRegistry_unregisterInstance,
                             kUnregisterInstance.info, kGlobalType);
    decoder.registerFunction(this, kGetList.name, &SelkGlobalInstance::instanceRegistry_getList, kGetList.info,
                             kGlobalType);
    decoder.registerFunction(this, kGetInfoById.name, &SelkGlobalInstance::instanceRegistry_getInstanceInfoByInstId,
                             kGetInfoById.info, kGlobalType);
    decoder.registerFunction(this, kGetInfoByName.name, &SelkGlobalInstance::instanceRegistry_getInstanceInfoByName,
                             kGetInfoByName.info, kGlobalType);
    decoder.registerFunction(this, kSetStateAll.name, &SelkGlobalInstance::perInstanceExecution_setStateAll,
                             kSetStateAll.info, kGlobalType);
    decoder.registerFunction(this, kGetStateAll.name, &SelkGlobalInstance::perInstanceExecution_getStateAll,
                             kGetStateAll.info, kGlobalType);
    // In the order of kTransportFunctions; the loop below joins the two arrays by index.
    void (SelkGlobalInstance::*const transportHandlers[])(SelkIncomingRequest&) = {
        &SelkGlobalInstance::tcpServer_start, &SelkGlobalInstance::tcpServer_stop, &SelkGlobalInstance::tcpServer_getPort,
        &SelkGlobalInstance::service_connect, &SelkGlobalInstance::service_disconnect};
    for (size_t i = 0; i < sizeof kTransportFunctions / sizeof kTransportFunctions[0]; ++i)
        decoder.registerFunction(this, kTransportFunctions[i].name, transportHandlers[i], kTransportFunctions[i].info,
                                 kGlobalType);
    decoder.registerFunction(this, kPluginLoad.name, &SelkGlobalInstance::plugin_load, kPluginLoad.info, kGlobalType);
}

// Ends the traffic before freeing what it uses: shutdown sends the last events and ends the
// transport, then the plug-in libraries are closed, and the table that entry() reads goes last.
SelkGlobalInstance::~SelkGlobalInstance()
{
    shutdown();
    {
        std::lock_guard<std::mutex> lock(pluginMutex_);
        for (auto& [path, plugin] : plugins_)
            kl::platform::closeLibrary(plugin->library);
        plugins_.clear();
    }
    for (std::atomic<InstanceEntry*>& chunk : chunks_)
        delete[] chunk.load();
}

// Runs once: the exchange lets the first caller through and turns back later ones, so an explicit
// call followed by the destructor sends the events a single time. A second caller returns at once
// and does not wait for the first.
void SelkGlobalInstance::shutdown()
{
    if (shutDown_.exchange(true))
        return;
    // The last messages the global instance sends.
    if (!shutdownEnterStreams_.empty() || !shutdownLeaveStreams_.empty()) {
        // Asked once, so that the enter and leave events carry the same time. It is 0 when no
        // engine is registered or it does not answer.
        const uint64_t time = currentSimulationTime();
        PreparedEvents events;
        prepareShutdownEvents(shutdownEnterStreams_, time, events);
        // The enter events are sent and their answers waited for before the leave events are even
        // prepared. Subscribers can thus still call others while handling the first, and one that
        // unregisters in that time gets no leave event.
        sendEvents(events);
        prepareShutdownEvents(shutdownLeaveStreams_, time, events);
        sendEvents(events);
    }
    endTransport();
}

// Finds a slot without a lock: the upper bits of the id choose the chunk, the lower kChunkBits
// bits the slot in it. Returns null for an id beyond the table. A non-null slot may still be free,
// so callers also compare its channelId with kFreeChannel.
SelkGlobalInstance::InstanceEntry* SelkGlobalInstance::entry(uint64_t instId) const
{
    if (instId >= tableSize())
        return nullptr;
    return &chunks_[instId >> kChunkBits].load(std::memory_order_acquire)[instId & (kChunkSize - 1)];
}

// Adds one slot at the end. Chunks are never moved or freed before the destructor, so slot
// pointers from entry() stay good while the table grows. Callers hold registryMutex_, which keeps
// two threads from growing it at once.
void SelkGlobalInstance::growTable()
{
    const uint64_t size = tableSize();
    if (size >= kChunks * kChunkSize)
        throw SelkErrorExceptionCString(E_index_out_of_range, "instance registry is full");
    std::atomic<InstanceEntry*>& chunk = chunks_[size >> kChunkBits];
    // A chunk is allocated when its first slot is needed. It is stored before the new size, so a
    // reader that sees the size also finds the chunk.
    if (chunk.load() == nullptr)
        chunk.store(new InstanceEntry[kChunkSize], std::memory_order_release);
    tableSize_.store(size + 1, std::memory_order_release);
}

// Fills a slot and makes the instance routable. The caller holds registryMutex_ and has made sure
// that the name is not taken; a name already in the map would have its id overwritten.
uint64_t SelkGlobalInstance::enterInstance(const std::string& name, uint64_t channelId, SelkInterface* iface)
{
    uint64_t id;
    // The full name must match. A second engine made unique as "framework.SimulationEngine_1" is
    // an ordinary instance with an ordinary id.
    if (name == kEngineName) {
        id = 1;
    } else if (!freeInstIds_.empty()) {
        // The id freed last is used first. After 4 and then 7 are freed, the next instance gets 7
        // and the one after it 4, so an id does not identify an instance for good.
        id = freeInstIds_.back();
        freeInstIds_.pop_back();
    } else {
        id = tableSize();
        growTable();
    }
    InstanceEntry& slot = *entry(id);
    slot.instName = name;
    slot.iface = iface;
    // A reused slot must not pass on the path of its former instance, or plugin_load would list
    // the new one under that library.
    slot.pluginPath.clear();
    {
        std::lock_guard<std::mutex> lock(pathMutex_);
        const auto recorded = channelPluginPaths_.find(channelId);
        // A plug-in's channel has its path on record until the first instance registers on it. The
        // record is used up here, so later instances on the same channel carry no path.
        if (recorded != channelPluginPaths_.end()) {
            slot.pluginPath = recorded->second;
            channelPluginPaths_.erase(recorded);
        }
    }
    // Stored after the other fields of the slot: selkHandleMessage reads channelId without the
    // lock, and from this store on it routes messages to the instance.
    slot.channelId.store(channelId, std::memory_order_release);
    nameToInstId_[name] = id;
    if (getLogMessages() != 0)
        std::printf("SelkGlobalInstance: registered new instance '%s' with instId=%llu\n", name.c_str(),
                    static_cast<unsigned long long>(id));
    return id;
}

// Registers a name and tells the subscribers. With uniquify, name is changed in place to the one
// really registered, and the caller reports it back.
uint64_t SelkGlobalInstance::addInstanceToRegistry(std::string& name, uint64_t channelId, bool uniquify,
                                                   SelkInterface* iface)
{
    // Nobody listening: no time to ask for. The time call is synchronous, so it comes before the lock.
    const uint64_t time = registryChangedStreams_.empty() ? 0 : currentSimulationTime();
    // A subscriber that arrives after the check for listeners still gets its event, with time 0.
    PreparedEvents events;
    uint64_t id;
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        // Looking up the name and entering it happen under one lock, so two threads that register
        // the same name cannot both find it free.
        if (nameToInstId_.count(name) != 0) {
            if (!uniquify)
                throw SelkErrorException(E_instance_already_registered);
            // Tries suffixes from 1 upward until one is free. With "client.dbg" and "client.dbg_1"
            // taken, a further "client.dbg" becomes "client.dbg_2". A gap left by an instance that
            // has gone is filled again.
            for (unsigned long long suffix = 1;; ++suffix) {
                char text[32];
                std::snprintf(text, sizeof(text), "_%llu", suffix);
                if (nameToInstId_.count(name + text) == 0) {
                    name += text;
                    break;
                }
            }
        }
        id = enterInstance(name, channelId, iface);
        // Prepared under the lock, so the event describes the registry as it is at this change.
        // Sending waits until the lock is gone, because a subscriber's handler may call the
        // registry from another thread. A newcomer leaves no one out, hence kFreeChannel as the
        // excluded id.
        prepareRegistryEvents("added", id, name, time, kFreeChannel, events);
    }
    sendEvents(events);
    return id;
}

// Asks instance 1 for the time and falls back to 0, so that a missing or failing engine cannot
// stop a registry change. The caller must not hold registryMutex_: the call waits for an answer,
// and the engine may need the registry to give it.
uint64_t SelkGlobalInstance::currentSimulationTime()
{
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        // Slot 1 exists from the constructor on, but it is free until an engine registers. The
        // lock ends with this block, before the call goes out.
        const InstanceEntry* engine = entry(1);
        if (engine == nullptr || engine->channelId.load() == kFreeChannel)
            return 0;
    }
    SimulationTimeAnswer answer;
    try {
        if (instance_.getReturningCaller().simulationTime_get(1, answer) != E_ok)
            return 0;
    } catch (const SelkErrorException&) {
        return 0;
    }
    return answer.ticks;
}

// Announces the three events of the global instance. The delegate is set first; it creates a
// stream that enters itself in the set of its event.
void SelkGlobalInstance::declareEventSources()
{
    events_.setCreateEventStreamDelegate(
        CreateEventStreamDelegate::fromMember<SelkGlobalInstance, &SelkGlobalInstance::createEventStream>(this));
    EventSourceInfo& changed = events_.addEventSource(kRegistryChanged, false);
    changed.description = "This event is generated whenever the list of registered instances changed.";
    // Names and order follow what prepareRegistryEvents writes; a change in one place needs the
    // same change in the other.
    changed.addField("EVENT", "string", 0, "Event which happened. Must be one of \"added\" or \"removed\"");
    changed.addField("INST_ID", "uint", 8, "Instance id of the instance which was just added/removed.");
    changed.addField("INST_NAME", "string", 1, "Instance name of the instance which was just added/removed.");
    events_.addEventSource(kShutdownEnter, false).description =
        "This event is generated when the Selk system is about to be shut down. This represents the last "
        "opportunity for instances to make calls to other remaining instances.";
    events_.addEventSource(kShutdownLeave, false).description =
        "This event is generated when the Selk system shut down is complete in the sense that from now on no "
        "instance should talk to any other instance. Instances can consider themselves unregistered from the "
        "instance registry upon receiving this event.";
}

// Chooses the set by the event's name. The prepare functions find their subscribers through these
// sets, so a new event source needs a branch here as well as a declaration.
int32_t SelkGlobalInstance::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                              const std::vector<std::string>&)
{
    EventStreamSet* set = nullptr;
    if (source.name == kRegistryChanged)
        set = &registryChangedStreams_;
    else if (source.name == kShutdownEnter)
        set = &shutdownEnterStreams_;
    else if (source.name == kShutdownLeave)
        set = &shutdownLeaveStreams_;
    // Handed out as a raw pointer: this class keeps no owning reference to it, so releasing the
    // stream falls to the receiving side.
    stream = new SelkEventStream(set);
    return E_ok;
}

// Builds one message per subscribed stream and sends nothing. It can therefore run under
// registryMutex_, as both callers do, while sendEvents follows without it.
void SelkGlobalInstance::prepareRegistryEvents(const char* what, uint64_t instId, const std::string& name,
                                               uint64_t time, uint64_t excludedInstId, PreparedEvents& events)
{
    std::lock_guard<std::recursive_mutex> hold(registryChangedStreams_.lock());
    for (EventStream* stream : registryChangedStreams_.streams()) {
        // On removal this is the instance that is leaving: its slot is already free, so an event
        // to it would end as an unknown instance id.
        if (stream->getEcInstId() == excludedInstId)
            continue;
        // Each stream writes into a request of its own, because the header is the stream's. The
        // fields have to come after the header and before endEventMessage.
        auto message = std::make_unique<SelkRequest>();
        stream->writeEventHeader(*message, time, EventStream::kNoPc);
        stream->fieldsWriter().addMember(kEventField, what);
        stream->addField(kInstIdField, instId);
        stream->fieldsWriter().addMember(kInstNameField, name);
        stream->endEventMessage(false);
        events.push_back(std::move(message));
    }
}

// Builds the messages of one shutdown event, which has no fields beyond the header. The stream set
// is locked before the registry, whereas registry events lock in the opposite order on
// registryChangedStreams_; that set must therefore not be passed in here.
void SelkGlobalInstance::prepareShutdownEvents(EventStreamSet& set, uint64_t time, PreparedEvents& events)
{
    std::lock_guard<std::recursive_mutex> hold(set.lock());
    std::lock_guard<std::recursive_mutex> registry(registryMutex_);
    for (EventStream* stream : set.streams()) {
        // An instance that has left keeps its streams here: nobody is there to hear them.
        const InstanceEntry* consumer = entry(stream->getEcInstId());
        if (consumer == nullptr || consumer->channelId.load() == kFreeChannel)
            continue;
        auto message = std::make_unique<SelkRequest>();
        stream->writeEventHeader(*message, time, EventStream::kNoPc);
        stream->endEventMessage(false);
        events.push_back(std::move(message));
    }
}

// Sends the prepared messages, logs failures and empties the list, so that the caller can fill it
// again. The caller holds no registry lock.
void SelkGlobalInstance::sendEvents(PreparedEvents& events)
{
    // All of them go out before any answer is waited for: one subscriber that takes its time holds back
    // no other's event.
    std::vector<SelkRequest*> messages;
    messages.reserve(events.size());
    for (std::unique_ptr<SelkRequest>& message : events)
        messages.push_back(message.get());
    try {
        // An exception is logged and not passed on: the registry change that caused the events has
        // already happened and stays valid. The loop below still looks at the messages that did go
        // out.
        callAndWaitAll(instance_.getCallContext(), messages);
    } catch (const std::exception& e) {
        selkLogError(log_, "event not sent: %s\n", e.what());
    }
    for (SelkRequest* message : messages) {
        if (!message->expectsResponse() || message->getErrorCode() == E_ok)
            continue;
        // A message still without an answer after the wait will not get one, so it is logged as
        // E_not_connected rather than as pending.
        const int32_t code = message->getErrorCode() == E_no_response_yet ? E_not_connected : message->getErrorCode();
        selkLogError(log_, "event answered %s: %s\n", selkErrorCodeToString(code).c_str(),
                     message->getErrorText().c_str());
    }
    events.clear();
}

// Frees a slot and prepares the "removed" events. The caller holds registryMutex_ and has checked
// that the id is registered, since the slot is used without a null check.
void SelkGlobalInstance::removeInstance(uint64_t instId, uint64_t time, PreparedEvents& events)
{
    if (getLogMessages() != 0)
        std::printf("SelkGlobalInstance:unregisterInstanceAndGenerateEvent entered with aInstId=%llu\n",
                    static_cast<unsigned long long>(instId));
    InstanceEntry& slot = *entry(instId);
    // Copied before the slot is cleared, because the event carries the name.
    const std::string name = slot.instName;
    nameToInstId_.erase(slot.instName);
    // From here on messages to this id count as sent to an unknown instance. A delivery that
    // looked the channel up earlier still runs to its end.
    slot.channelId.store(kFreeChannel, std::memory_order_release);
    slot.instName.clear();
    slot.iface = nullptr;
    slot.pluginPath.clear();
    // Ids 0 and 1 are never handed out to others. Slot 1 stays free for the next engine, which
    // finds it by name.
    if (instId > 1)
        freeInstIds_.push_back(instId);
    prepareRegistryEvents("removed", instId, name, time, instId, events);
    if (getLogMessages() != 0)
        std::printf("SelkGlobalInstance:unregisterInstanceAndGenerateEvent exit\n");
}

const char SelkGlobalInstance::kUnknownIdText[] = "instance with this id is not registered in the instance registry";

// A snapshot: the instance may leave as soon as the lock is released.
bool SelkGlobalInstance::isRegistered(uint64_t instId) const
{
    std::lock_guard<std::recursive_mutex> lock(registryMutex_);
    const InstanceEntry* slot = entry(instId);
    return slot != nullptr && slot->channelId.load() != kFreeChannel;
}

// Returns a copy of the name, since the slot's string is cleared when the instance leaves. Unknown
// ids get a text instead of an error, so that the log can show them; id 9 gives "(unknown instId
// 9)".
std::string SelkGlobalInstance::instanceLabel(uint64_t instId) const
{
    std::lock_guard<std::recursive_mutex> lock(registryMutex_);
    const InstanceEntry* slot = entry(instId);
    if (slot == nullptr || slot->channelId.load() == kFreeChannel)
        return "(unknown instId " + std::to_string(instId) + ")";
    return slot->instName;
}

// The ids come out in ascending order, and perInstanceExecution_setStateAll relies on that for its
// binary search. The list is a snapshot that callers work through without the lock.
std::vector<uint64_t> SelkGlobalInstance::idsInUse() const
{
    std::lock_guard<std::recursive_mutex> lock(registryMutex_);
    std::vector<uint64_t> ids;
    for (uint64_t id = 0; id < tableSize(); ++id) {
        if (entry(id)->channelId.load() != kFreeChannel)
            ids.push_back(id);
    }
    return ids;
}

// Slots are kept when a channel is released, so free ones are subtracted: 5 slots with 2 on the
// free list give 3. A detached channel counts until releaseChannel has run.
size_t SelkGlobalInstance::channelsInUse() const
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    return channels_.size() - freeChannelIds_.size();
}

// Keeps the plain pointer without owning it. The endpoint must live until unregisterChannel has
// returned.
uint64_t SelkGlobalInstance::registerChannel(SelkInterface* endpoint)
{
    auto channel = std::make_unique<Channel>();
    channel->endpoint = endpoint;
    return addChannel(std::move(channel));
}

// The channel's id is its index, so slots are reused but never removed. With 3 slots and none free
// the new channel gets id 3.
uint64_t SelkGlobalInstance::addChannel(std::unique_ptr<Channel> channel)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    if (freeChannelIds_.empty()) {
        channels_.push_back(std::move(channel));
        return channels_.size() - 1;
    }
    const uint64_t id = freeChannelIds_.back();
    freeChannelIds_.pop_back();
    channels_[id] = std::move(channel);
    return id;
}

namespace {

// A plug-in's channel: its C function with its context.
class CChannel : public SelkInterface {
public:
    explicit CChannel(const SelkCChannelRecord& record) : function_(record.handleMessage), context_(record.context) {}
    void selkHandleMessage(const uint64_t* message) override
    {
        // The C function reports failure by its return value. It becomes an exception here, so
        // that callers treat a plug-in's endpoint like one written in C++.
        const int32_t code = function_(context_, message);
        if (code != E_ok)
            throw SelkErrorException(code);
    }

private:
    SelkCMessageFunction function_;
    void* context_;
};

// Runs a C table function: no exception crosses the library boundary.
template <typename Body>
int32_t barrier(Body body)
{
    // The reverse of CChannel: an error keeps its own code, while anything else thrown, including
    // standard exceptions, is reduced to E_internal_error.
    try {
        return body();
    } catch (const SelkErrorException& e) {
        return e.getErrorCode();
    } catch (...) {
        return E_internal_error;
    }
}

} // namespace

// The wrapper is owned by the channel and is destroyed when the channel is released. The path is
// recorded under the new id before the plug-in learns that id, so it is there when the first
// instance registers.
uint64_t SelkGlobalInstance::addCChannel(const SelkCChannelRecord& record, const std::string& pluginPath)
{
    auto channel = std::make_unique<Channel>();
    channel->owned = std::make_unique<CChannel>(record);
    channel->endpoint = channel->owned.get();
    const uint64_t id = addChannel(std::move(channel));
    std::lock_guard<std::mutex> lock(pathMutex_);
    channelPluginPaths_[id] = pluginPath;
    return id;
}

// The context is the LoadedPlugin that loadPlugin put into the table; through it the call finds
// its global instance and the library's path. Arguments are checked before anything is registered,
// and channelIdOut may be null.
int32_t SelkGlobalInstance::cRegisterChannel(void* context, const SelkCChannelRecord* channel, uint64_t* channelIdOut)
{
    if (channel == nullptr || channel->handleMessage == nullptr)
        return E_unsupported_argument_value;
    if (context == nullptr)
        return E_invalid_context;
    return barrier([&] {
        auto* plugin = static_cast<LoadedPlugin*>(context);
        const uint64_t id = plugin->owner->addCChannel(*channel, plugin->path);
        if (channelIdOut != nullptr)
            *channelIdOut = id;
        return int32_t(E_ok);
    });
}

int32_t SelkGlobalInstance::cUnregisterChannel(void* context, uint64_t channelId)
{
    if (context == nullptr)
        return E_invalid_context;
    return barrier([&] {
        static_cast<LoadedPlugin*>(context)->owner->unregisterChannel(channelId);
        return int32_t(E_ok);
    });
}

int32_t SelkGlobalInstance::cHandleMessage(void* context, const uint64_t* message)
{
    if (context == nullptr)
        return E_invalid_context;
    // The top four bits mark an encoded message. Testing them here gives the plug-in
    // E_malformatted_request, where the router itself would raise E_u64json_encoding_error.
    if (message == nullptr || (message[0] >> 60) != 0xE)
        return E_malformatted_request;
    return barrier([&] {
        static_cast<LoadedPlugin*>(context)->owner->selkHandleMessage(message);
        return int32_t(E_ok);
    });
}

int32_t SelkGlobalInstance::cProcessAsyncMessages(void* context, bool waitForAMessage)
{
    if (context == nullptr)
        return E_invalid_context;
    // The result of the message pump is passed through unchanged, so the plug-in sees the code for
    // a thread without a queue.
    return barrier([&] { return static_cast<LoadedPlugin*>(context)->owner->processAsyncMessages(waitForAMessage); });
}

SelkCConnectionTable SelkGlobalInstance::cConnectionTable(void* context)
{
    return {0,
            context,
            &SelkGlobalInstance::cRegisterChannel,
            &SelkGlobalInstance::cUnregisterChannel,
            &SelkGlobalInstance::cHandleMessage,
            &SelkGlobalInstance::cProcessAsyncMessages};
}

// Opens a library, finds its entry point and runs it with a connection table. The path is recorded
// last, so an attempt that ends in an error leaves it free for another try. Paths are compared as
// text: two spellings of one file count as two plug-ins.
void SelkGlobalInstance::loadPlugin(const std::string& path)
{
    // Held through the plug-in's initialisation, so loads run one after the other and two requests
    // for one path cannot both pass the check below.
    std::lock_guard<std::mutex> lock(pluginMutex_);
    if (plugins_.count(path) != 0)
        throw SelkErrorExceptionString(E_plugin_already_loaded, "Plugin \"" + path + "\" has already been loaded",
                                       std::string());
    auto plugin = std::make_unique<LoadedPlugin>();
    plugin->path = path;
    plugin->owner = this;
    // Mapped for good only once it has an entry point: a library that cannot serve is released, so that
    // a corrected one at the same path loads.
    plugin->library = kl::platform::openLibrary(path.c_str(), true, false);
    if (plugin->library == nullptr)
        throw SelkErrorExceptionString(E_error_loading_dso, "Failed to open DSO \"" + path + "\"", std::string());
    void* symbol = kl::platform::findSymbol(plugin->library, "selkInitPlugin");
    if (symbol == nullptr) {
        // Fetched before the library is closed, so that the text still concerns the failed lookup.
        const std::string reason = kl::platform::libraryError();
        kl::platform::closeLibrary(plugin->library);
        if (!reason.empty())
            throw SelkInternalError("Failed to find symbol \"selkInitPlugin\": " + reason);
        throw SelkErrorExceptionString(E_invalid_plugin, "Invalid plugin entry point", std::string());
    }
    // Channels and instances of the library may outlive its load.
    kl::platform::keepLibraryLoaded(path.c_str());
    // The table is a local variable, so the pointer given to the plug-in is good for the length of
    // the call. The context inside it lives on, as the LoadedPlugin moves into plugins_ without
    // changing its address.
    const SelkCConnectionTable table = cConnectionTable(plugin.get());
    reinterpret_cast<SelkInitPluginFunction>(symbol)(&table);
    plugins_[path] = std::move(plugin);
}

// Claims a channel for one delivery and links the mark into the thread's list. Null comes back for
// two cases told apart by known: false for a channel that does not exist, true for one being
// detached. After null there is nothing to end; after an endpoint, endDelivery must follow on the
// same thread, and the mark must live until then.
SelkInterface* SelkGlobalInstance::beginDelivery(uint64_t channelId, bool& known, SelkDeliveryMark& mark)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    known = channelId < channels_.size() && channels_[channelId] != nullptr;
    if (!known || channels_[channelId]->detached)
        return nullptr;
    // Counted under the same lock under which unregisterChannel sets detached. A delivery is thus
    // either seen by its wait or turned away above.
    ++channels_[channelId]->deliveries;
    mark = SelkDeliveryMark{this, channelId, tInnermostDelivery};
    tInnermostDelivery = &mark;
    return channels_[channelId]->endpoint;
}

// Takes the mark off the thread's list and lowers the channel's count, after which the endpoint
// may no longer be used.
void SelkGlobalInstance::endDelivery(SelkDeliveryMark& mark)
{
    for (SelkDeliveryMark** at = &tInnermostDelivery; *at != nullptr; at = &(*at)->outer)
        if (*at == &mark) {
            *at = mark.outer;
            break;
        }
    const uint64_t channelId = mark.channelId;
    std::lock_guard<std::mutex> lock(channelMutex_);
    // A handler may detach the channel it is running on. The channel can then be gone by the time
    // its own delivery ends, hence the null test.
    if (channelId < channels_.size() && channels_[channelId] != nullptr) {
        --channels_[channelId]->deliveries;
        // One condition variable serves all channels, so every waiter is woken and checks its own
        // count.
        deliveriesDone_.notify_all();
    }
}

// Detaches an endpoint in steps: refuse new deliveries, wait for those of other threads, remove
// the channel's instances, then release its number. Once it returns, no other thread is inside a
// delivery it began on this channel.
void SelkGlobalInstance::unregisterChannel(uint64_t channelId)
{
    {
        std::unique_lock<std::mutex> lock(channelMutex_);
        // A second call for the same channel fails here even if the first is still waiting, so the
        // channel is taken down once.
        if (channelId >= channels_.size() || channels_[channelId] == nullptr || channels_[channelId]->detached)
            throw SelkErrorException(E_index_out_of_range);
        // The reference stays good during the wait, although the lock is dropped and channels_ may
        // grow: the vector holds pointers, and the channel itself does not move.
        Channel& channel = *channels_[channelId];
        channel.detached = true;
        // The endpoint may be freed once this returns: deliveries under way on other threads finish first.
        const size_t own = ownDeliveries(this, channelId);
        deliveriesDone_.wait(lock, [&] { return channel.deliveries <= own; });
    }

    std::vector<uint64_t> ids;
    {
        // Collected first and removed afterwards, since each removal takes this lock itself and
        // then sends events that need it released.
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        for (uint64_t id = 0; id < tableSize(); ++id) {
            if (entry(id)->channelId.load() == channelId)
                ids.push_back(id);
        }
    }
    // Notifications on the message path: delivered at once where the proxy allows, else queued in order.
    for (uint64_t id : ids) {
        SelkU64JsonEncoder words;
        {
            SelkU64JsonRequestWriter request = words.beginRequest(kUnregisterInstance.name, 0);
            request.setNotification(true);
            request.addParam(kAInstId, id);
        }
        selkHandleMessage(words.data());
    }
    // Takes the same proxy as the removals above, so where messages are queued it runs behind
    // them. Releasing the number directly could let a new channel take it while old entries still
    // point to it.
    SelkU64JsonEncoder release;
    {
        SelkU64JsonRequestWriter request = release.beginRequest(kReleaseChannel, 0);
        request.setNotification(true);
        request.addParam(kChannelId, channelId);
    }
    proxy_.load()->forwardMessage(&releaser_, 0, release.data());
}

void SelkGlobalInstance::ChannelReleaser::selkHandleMessage(const uint64_t* message)
{
    SelkIncomingRequest request(message);
    owner_.releaseChannel(request.getArg<uint64_t>(kChannelId));
}

// Frees the slot for reuse and destroys a plug-in's wrapper along with it. The entries that name
// this channel have to be gone by now, which the order in unregisterChannel sees to.
void SelkGlobalInstance::releaseChannel(uint64_t channelId)
{
    std::lock_guard<std::mutex> lock(channelMutex_);
    // A number that is unknown or already released is ignored; pushing it twice would hand one id
    // to two channels.
    if (channelId >= channels_.size() || channels_[channelId] == nullptr)
        return;
    channels_[channelId].reset();
    freeChannelIds_.push_back(channelId);
}

int32_t SelkGlobalInstance::processAsyncMessages(bool waitForAMessage)
{
    return proxy_.load()->processProxiedMessages(waitForAMessage);
}

// Null restores the default proxy, so proxy_ can be used without a null check. The old proxy is
// not waited for: calls that have already loaded it carry on with it.
void SelkGlobalInstance::setProxyInterface(SelkProxyInterface* proxy)
{
    proxy_.store(proxy != nullptr ? proxy : &defaultProxy_);
}

// Turns a request that cannot be delivered into an error response and routes that back to the
// requester. As a response is not a request, a requester that is gone as well is merely logged and
// the recursion ends after one step.
void SelkGlobalInstance::answerError(const uint64_t* message, int32_t code, const char* text)
{
    std::vector<uint64_t> response;
    try {
        SelkIncomingRequest request(message);
        response = request.setError(code, text, std::string());
    } catch (const SelkErrorException&) {
        // A malformed request is not answered.
        return;
    }
    selkHandleMessage(response.data());
}

// Delivers one message to the instance named in word 2. The endpoint is held by a delivery until
// the proxy returns. Failures are answered for requests; notifications and responses have nobody
// waiting and are dropped, after a log entry if the id is unknown.
void SelkGlobalInstance::selkHandleMessage(const uint64_t* message)
{
    if (getLogMessages() != 0)
        logRoutedMessage(message);
    if ((message[0] >> 60) != 0xE)
        throw SelkErrorException(E_u64json_encoding_error);
    // The top byte 0xE0 is a request that expects an answer. A notification has 0xE1, so it fails
    // this test and gets no error response.
    const bool isRequest = (message[0] >> 56) == 0xE0;
    const uint64_t target = message[2];
    const InstanceEntry* slot = entry(target);
    uint64_t channelId = slot != nullptr ? slot->channelId.load(std::memory_order_acquire) : kFreeChannel;
    SelkInterface* endpoint = nullptr;
    SelkDeliveryMark mark;
    // The entry may change while the channel is looked up: a channel is released only after its
    // entries, so a changed entry is read again.
    while (channelId != kFreeChannel) {
        bool known = false;
        endpoint = beginDelivery(channelId, known, mark);
        // Suppose the slot showed channel 4, and the instance left and the id was reused on
        // channel 6 before the claim. The second read gives 6, the claim on 4 is undone and the
        // loop starts over with 6.
        const uint64_t now = slot->channelId.load(std::memory_order_acquire);
        if (now == channelId) {
            // The entry still names this channel, yet the channel does not exist. Since channels
            // outlive their entries, this is an internal inconsistency and not a late message.
            if (!known)
                throw SelkInternalError("Invalid channelId");
            break;
        }
        if (endpoint != nullptr)
            endDelivery(mark);
        endpoint = nullptr;
        channelId = now;
    }
    if (channelId == kFreeChannel) {
        selkLogError(log_, "SelkGlobalInstance::selkHandleMessage(): unknown instance id %llu\n",
                     static_cast<unsigned long long>(target));
        if (isRequest)
            answerError(message, E_unknown_instance_id,
                        "unknown instance id in selkHandleMessage(), instance id not registered in instance registry");
        return;
    }
    // The channel is known but being detached: its instance is still registered and can no longer
    // be reached. The requester gets a different code than for an unknown id.
    if (endpoint == nullptr) {
        if (isRequest)
            answerError(message, E_not_connected, "the channel of the target instance is closed");
        return;
    }
    try {
        proxy_.load()->forwardMessage(endpoint, target, message);
    } catch (...) {
        // An exception from the handler goes on to the sender, but the delivery has to end first,
        // or unregisterChannel would wait for it without end.
        endDelivery(mark);
        throw;
    }
    endDelivery(mark);
}

// Writes one message as a short readable line. Word 1 holds the requester's id in its upper half
// and the request number in its lower half: 0x0000000500000007 prints as "REQ:7:" followed by the
// label of instance 5.
void SelkGlobalInstance::logMessage(std::ostream& out, const uint64_t* message) const
{
    if (message == nullptr) {
        out << "(null message)";
        return;
    }
    out << std::dec;
    const unsigned top = static_cast<unsigned>(message[0] >> 56);
    // Ignoring the lowest bit covers both 0xE0 and 0xE1, request and notification; what remains is
    // read as a response.
    if ((top & 0xFE) == 0xE0) {
        SelkU64JsonReader reader(message, selkU64JsonCheckedLength(message[0]));
        SelkRequestView view = reader.readRequest();
        if (top == 0xE1) {
            out << "NOT:";
        } else {
            out << "REQ:" << (message[1] & 0xFFFFFFFFu) << ":";
            if (view.method != kRegisterInstance.name)
                out << " " << instanceLabel(message[1] >> 32);
        }
        // A second reader starts at the method name in word 3 and skips it, which leaves its
        // position at the parameters. Their text loses its first and last character, the enclosing
        // braces, to look like a call's argument list.
        SelkU64JsonReader method(message + 3, static_cast<size_t>(view.messageEnd - (message + 3)));
        method.readString();
        const std::string params = u64JsonToString(method.position());
        out << " -> " << instanceLabel(message[2]) << " " << view.method << "("
            << (params.size() >= 2 ? params.substr(1, params.size() - 2) : params) << ")";
        return;
    }
    SelkU64JsonReader reader(message, selkU64JsonCheckedLength(message[0]));
    SelkU64JsonObjectReader body = reader.readResponse();
    out << "RES:" << (message[1] & 0xFFFFFFFFu) << ": " << instanceLabel(message[2]) << " <- ";
    // A response carries its error code in the lower half of word 3, and what follows starts at
    // word 4: the result on success, otherwise the error text and, if the body goes on, further
    // data.
    const int32_t code = static_cast<int32_t>(message[3] & 0xFFFFFFFFu);
    reader.setPosition(message + 4);
    if (code != E_ok) {
        out << "error.code=" << code << ", error.message=" << reader.readString();
        if (reader.position() < body.end())
            out << u64JsonToString(reader.position());
        return;
    }
    out << "result=" << u64JsonToString(message + 4);
}

// Level 1 prints a summary, level 2 the whole message as JSON, and anything else a dump, with
// level 4 setting its last flag. The text is put together first and written in one go, so that
// output from several threads mixes less.
void SelkGlobalInstance::logRoutedMessage(const uint64_t* message) const
{
    const uint64_t level = getLogMessages();
    std::ostringstream text;
    if (level == 1) {
        text << "SelkGI:";
        logMessage(text, message);
        text << "\n";
    } else if (level == 2) {
        text << "SelkGI:" << u64JsonToString(message) << "\n";
    } else {
        dumpU64JsonMessage("SelkGlobalInstance::selkHandleMessage: ", text, message, level == 4);
    }
    std::cout << text.str() << std::flush;
}

// Registers the caller's instance on a channel and answers straight to that channel's endpoint.
// The delivery claimed on it lasts until the answer is out, so a detach on another thread waits
// and then finds the new entry among those to remove.
void SelkGlobalInstance::instanceRegistry_registerInstance(SelkIncomingRequest& request)
{
    std::string name = request.getArg<std::string>(kInstName);
    // addInstanceToRegistry may append a suffix to name, while the error text should show what was
    // asked for.
    const std::string requested = name;
    bool uniquify = false;
    request.getOptionalArg(kUniquify, uniquify);
    const uint64_t channelId = request.getArg<uint64_t>(kChannelId);

    bool known = false;
    SelkDeliveryMark mark;
    SelkInterface* endpoint = beginDelivery(channelId, known, mark);
    if (endpoint == nullptr) {
        selkLogError(log_, "SelkGlobalInstance::instanceRegistry_registerInstance(): channelId is not a valid "
                           "channel\n");
        instance_.getDecoder().sendResponse(
            request, request.setError(E_unsupported_argument_value, "channelId is not a valid channel", std::string()));
        return;
    }
    std::vector<uint64_t> response;
    try {
        InstanceInfo info;
        info.instId = addInstanceToRegistry(name, channelId, uniquify, endpoint);
        info.instName = name;
        writeInstanceInfo(request.beginResult(), info);
        response = request.closeResponse();
    } catch (const SelkErrorException& e) {
        const std::string text = e.getErrorCode() == E_instance_already_registered
                                     ? "instance \"" + requested + "\" already registered and uniquify=false"
                                     : std::string("failed to add instance");
        response = request.setError(e.getErrorCode(), text, std::string());
    }
    // This answer does not pass through selkHandleMessage, where messages are otherwise logged.
    if (getLogMessages() != 0)
        logRoutedMessage(response.data());
    // The caller has no id yet: its channel gets the answer.
    try {
        if (!request.isNotification())
            endpoint->selkHandleMessage(response.data());
    } catch (...) {
        endDelivery(mark);
        throw;
    }
    endDelivery(mark);
}

// Removes an instance and then answers. An unknown id is an error for a request and is passed over
// for a notification, which suits the ones unregisterChannel sends: an instance may have left by
// itself in the meantime.
void SelkGlobalInstance::instanceRegistry_unregisterInstance(SelkIncomingRequest& request)
{
    const uint64_t id = request.getArg<uint64_t>(kAInstId);
    // The time would have to come from the engine, so it is 0 when the engine itself is leaving.
    const uint64_t time = id == 1 || registryChangedStreams_.empty() ? 0 : currentSimulationTime();
    // Set when the requester removes itself. The pointer is read before removeInstance clears the
    // slot, because the answer can no longer be routed by id.
    SelkInterface* direct = nullptr;
    PreparedEvents events;
    {
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        InstanceEntry* slot = entry(id);
        if (slot == nullptr || slot->channelId.load() == kFreeChannel) {
            if (!request.isNotification())
                instance_.getDecoder().sendResponse(
                    request, request.setError(E_unknown_instance_id, kUnknownIdText, std::string()));
            return;
        }
        // An instance that removes itself is no longer routable: its endpoint gets the answer.
        if (!request.isNotification() && id == request.getRequesterInstId())
            direct = slot->iface;
        removeInstance(id, time, events);
    }
    sendEvents(events);
    if (request.isNotification())
        return;
    const std::vector<uint64_t>& response = request.finishResponse();
    if (direct != nullptr)
        direct->selkHandleMessage(response.data());
    else
        instance_.getDecoder().sendResponse(request, response);
}

void SelkGlobalInstance::instanceRegistry_getList(SelkIncomingRequest& request)
{
    const std::string prefix = request.getOptionalArg(kPrefix, std::string());
    SelkU64JsonEncoder& result = request.beginResult();
    {
        // The block ends both the array writer and the registry lock before the response is closed
        // and sent.
        SelkU64JsonObjectWriter list = result.beginArray();
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        for (uint64_t id = 0; id < tableSize(); ++id) {
            const InstanceEntry& slot = *entry(id);
            if (slot.channelId.load() == kFreeChannel || !startsWith(slot.instName, prefix))
                continue;
            InstanceInfo info;
            info.instId = id;
            info.instName = slot.instName;
            list.addElement(info);
        }
    }
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

void SelkGlobalInstance::instanceRegistry_getInstanceInfoByInstId(SelkIncomingRequest& request)
{
    const uint64_t id = request.getArg<uint64_t>(kAInstId);
    std::lock_guard<std::recursive_mutex> lock(registryMutex_);
    const InstanceEntry* slot = entry(id);
    if (slot == nullptr || slot->channelId.load() == kFreeChannel) {
        instance_.getDecoder().sendResponse(request,
                                            request.setError(E_unknown_instance_id, kUnknownIdText, std::string()));
        return;
    }
    InstanceInfo info;
    info.instId = id;
    info.instName = slot->instName;
    writeInstanceInfo(request.beginResult(), info);
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

void SelkGlobalInstance::instanceRegistry_getInstanceInfoByName(SelkIncomingRequest& request)
{
    // Looks up the exact registered name. An instance that was given a suffix is found under the
    // suffixed name.
    const std::string name = request.getArg<std::string>(kInstName);
    std::lock_guard<std::recursive_mutex> lock(registryMutex_);
    const auto found = nameToInstId_.find(name);
    if (found == nameToInstId_.end()) {
        instance_.getDecoder().sendResponse(
            request,
            request.setError(E_unknown_instance_name,
                             "instance with this name is not registered in the instance registry", std::string()));
        return;
    }
    InstanceInfo info;
    info.instId = found->second;
    info.instName = name;
    writeInstanceInfo(request.beginResult(), info);
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

// Sets the state of every registered instance. With ids 0, 1, 4 and 5, instanceSet [4] and enable
// true, 4 is enabled and the rest are disabled; with enable false, 4 is disabled and the rest are
// enabled. An empty set gives all instances the opposite of enable.
void SelkGlobalInstance::perInstanceExecution_setStateAll(SelkIncomingRequest& request)
{
    std::vector<uint64_t> instanceSet;
    request.getArg(kInstanceSet, instanceSet);
    const bool enable = request.getArg<bool>(kEnable);
    const std::vector<uint64_t> ids = idsInUse();
    // Duplicates in the argument collapse here, and membership is quick to test below.
    const std::set<uint64_t> chosen(instanceSet.begin(), instanceSet.end());
    for (uint64_t id : chosen) {
        // The whole set is checked before the first call, so one unknown id leaves all states as
        // they were.
        if (!std::binary_search(ids.begin(), ids.end(), id)) {
            instance_.getDecoder().sendResponse(
                request,
                request.setError(E_unknown_instance_id, "Found an unknown instance id in instanceSet", std::string()));
            return;
        }
    }
    // Calls go out without the registry lock: their handlers may call into the registry.
    for (uint64_t id : ids) {
        // An instance without per-instance execution control, or one that has left since the
        // snapshot, answers with an error. That must not keep the others from being set, so it is
        // ignored and the request still succeeds.
        try {
            instance_.getReturningCaller().perInstanceExecution_setState(id, chosen.count(id) != 0 ? enable : !enable);
        } catch (const SelkErrorException&) {
        }
    }
    instance_.getDecoder().sendResponse(request, request.finishResponse());
}

void SelkGlobalInstance::perInstanceExecution_getStateAll(SelkIncomingRequest& request)
{
    std::vector<uint64_t> enabled;
    std::vector<uint64_t> disabled;
    // An instance that throws or answers anything but E_ok is left out of both sets, so the two
    // together can be smaller than the registry.
    for (uint64_t id : idsInUse()) {
        bool state = false;
        try {
            if (instance_.getReturningCaller().perInstanceExecution_getState(id, state) != E_ok)
                continue;
        } catch (const SelkErrorException&) {
            continue;
        }
        (state ? enabled : disabled).push_back(id);
    }
    SelkU64JsonEncoder& result = request.beginResult();
    {
        SelkU64JsonObjectWriter object = result.beginObject();
        object.addMember(kEnabledSet, enabled);
        object.addMember(kDisabledSet, disabled);
    }
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

// Loads the library and answers with the instances it registered meanwhile. Errors of loadPlugin
// keep their code and text; anything else thrown becomes E_internal_error.
void SelkGlobalInstance::plugin_load(SelkIncomingRequest& request)
{
    const std::string path = request.getArg<std::string>(kPath);
    try {
        loadPlugin(path);
    } catch (const SelkErrorException& e) {
        instance_.getDecoder().sendResponse(request, request.setError(e.getErrorCode(), e.getMessage(), std::string()));
        return;
    } catch (...) {
        instance_.getDecoder().sendResponse(request,
                                            request.setError(E_internal_error, "Error loading plugin", std::string()));
        return;
    }
    SelkU64JsonEncoder& result = request.beginResult();
    {
        SelkU64JsonObjectWriter list = result.beginArray();
        std::lock_guard<std::recursive_mutex> lock(registryMutex_);
        for (uint64_t id = 0; id < tableSize(); ++id) {
            const InstanceEntry& slot = *entry(id);
            // The path was copied into the slot by enterInstance. It is compared as the same text
            // the request gave, so instances of other plug-ins are left out.
            if (slot.channelId.load() == kFreeChannel || slot.pluginPath != path)
                continue;
            InstanceInfo info;
            info.instId = id;
            info.instName = slot.instName;
            list.addElement(info);
        }
    }
    instance_.getDecoder().sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master
