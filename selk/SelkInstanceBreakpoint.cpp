/*
 * Keeps the breakpoints of one instance, serves the four breakpoint_* requests on them and turns
 * reported hits into SELK_BREAKPOINT_HIT events. attachTo registers the request handlers with the
 * instance's decoder, and setEventHandler declares the event source and creates the stream set,
 * without which hits emit no event. Setting and deleting go through two delegates, and a
 * breakpoint counts as set or gone only when its delegate answers E_ok. A breakpoint's id is its
 * index in table_; freed ids wait in freeIds_ for reuse, and actions_ holds the optional action of
 * an id. The notify methods share beginBreakpointHit, which runs the action and opens the event,
 * then add their own fields and close it.
 */
#include "selk/SelkInstanceBreakpoint.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkStrings.h"
#include "selk/SelkU64Json.h"

#include <algorithm>

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceBreakpoint";
constexpr const char* kHitSource = "SELK_BREAKPOINT_HIT";

// The names from here to bptTypes are request arguments and members of the JSON records; those in
// capitals are fields of the hit event. They are part of the wire format, so changing a spelling
// breaks clients.
constexpr SelkU64JsonEncodedName kBptId("bptId");
constexpr SelkU64JsonEncodedName kInstId("instId");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kRwMode("rwMode");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kDontStop("dontStop");
constexpr SelkU64JsonEncodedName kNoCallback("noCallback");
constexpr SelkU64JsonEncodedName kConditions("conditions");
constexpr SelkU64JsonEncodedName kAction("action");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kBptTypes("bptTypes");
constexpr SelkU64JsonEncodedName kPc("PC");
constexpr SelkU64JsonEncodedName kHitBptId("BPT_ID");
constexpr SelkU64JsonEncodedName kPcSpaceId("PC_SPACE_ID");
constexpr SelkU64JsonEncodedName kHitDontStop("DONTSTOP");
constexpr SelkU64JsonEncodedName kAccessAddr("ACCESS_ADDR");
constexpr SelkU64JsonEncodedName kAccessSize("ACCESS_SIZE");
constexpr SelkU64JsonEncodedName kAccessRw("ACCESS_RW");
constexpr SelkU64JsonEncodedName kAccessData("ACCESS_DATA");

// The help texts given to the decoder at registration are a loose JSON with single-quoted strings.
// A text that itself contains single quotes, like those of rwMode and type here, has to be
// enclosed in escaped double quotes instead.
constexpr const char* kSetInfo =
    "{description:'Sets and adds a breakpoint on a specific instance.',"
    "args:{action:{type:'BreakpointAction', description:'Action to perform at every hit: enable or disable an event "
    "stream (eventStream_* functions).', optional:true},"
    "address:{type:'NumberU64', description:'Address, or first address of the range, of a code or data breakpoint. "
    "Mandatory for code and data breakpoints, ignored otherwise.', optional:true},"
    "conditions:{type:'Map[String]Value', description:'Component-specific key-value conditions (see "
    "breakpoint_getAdditionalConditions).', optional:true},"
    "dontStop:{type:'Boolean', description:'Do not stop the simulation at a hit but still emit SELK_BREAKPOINT_HIT "
    "with DONTSTOP=true: for trace trigger points, or with a synchronous callback to check conditions in the "
    "client.', optional:true},"
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'},"
    "noCallback:{type:'Boolean', description:'Emit no SELK_BREAKPOINT_HIT event; the action and the simulation "
    "stop still happen.', optional:true},"
    "rscId:{type:'NumberU64', description:'Resource id of the register of a register breakpoint. Mandatory for "
    "register breakpoints, ignored otherwise.', optional:true},"
    "rwMode:{type:'String', description:\"'r', 'w' or 'rw' (read-only, write-only, read-write). Only relevant for "
    "data and register breakpoints.\", optional:true, defval:'rw'},"
    "size:{type:'NumberU64', description:'Size of the range in bytes; 0 means an exact match.', optional:true},"
    "spaceId:{type:'NumberU64', description:'Memory space id of the address. Mandatory for code and data "
    "breakpoints, ignored otherwise.', optional:true},"
    "syncEc:{type:'Boolean', description:'Call the SELK_BREAKPOINT_HIT callback synchronously for this breakpoint, "
    "overriding the syncEc of the stream.', optional:true, defval:false},"
    "type:{type:'String', description:\"code: hit just before the instruction at address (or any instruction in the "
    "range address to address+size-1) executes. data: hit while or shortly after an access matching rwMode to "
    "the address or range; implicitly requests sync level 2 (POST_INSN_IO). register: hit while or shortly after "
    "register rscId is accessed with an access matching rwMode. A type the instance does not support yields "
    "E_unsupported_breakpoint_type.\"}},"
    "errors:['E_unknown_instance_id','E_unsupported_argument_combination','E_invalid_rwMode',"
    "'E_invalid_breakpoint_condition','E_error_setting_breakpoint'],"
    "retval:{type:'NumberU64', description:'The new bptId, specific to the instance.'}}";
constexpr const char* kDeleteInfo =
    "{description:'Deletes the specified breakpoint.',"
    "args:{bptId:{type:'NumberU64', description:'The breakpoint to delete.'},"
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}},"
    "errors:['E_unknown_instance_id','E_unknown_breakpoint_id','E_error_deleting_breakpoint'],"
    "retval:{type:'Null', description:'Function has no return value.'}}";
constexpr const char* kGetListInfo =
    "{description:'Gets information about one or all breakpoints that have been set.',"
    "args:{bptId:{type:'NumberU64', description:'Only this breakpoint; all breakpoints when absent.', "
    "optional:true},"
    "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'}},"
    "errors:['E_unknown_instance_id','E_unknown_breakpoint_id'],"
    "retval:{type:'BreakpointInfo[]', description:'The breakpoints.'}}";
constexpr const char* kConditionsInfo =
    "{description:'Discovers the component-specific breakpoint conditions the instance supports.',"
    "args:{instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'},"
    "type:{type:'String', description:\"Only the conditions applicable to this breakpoint type: 'code', 'data' or "
    "'register'.\", optional:true}},"
    "errors:['E_unknown_instance_id','E_unsupported_breakpoint_type'],"
    "retval:{type:'BreakpointConditionInfo[]', description:'The conditions.'}}";

// The names must match the type strings given to addCondition exactly, since breakpoint_set
// compares the two as text. A value of another kind, such as an array, yields the empty string,
// which breakpoint_set treats as not usable for a condition.
const char* typeName(SelkValue::Type type)
{
    switch (type) {
    case SelkValue::Boolean: return "Boolean";
    case SelkValue::NumberU64: return "NumberU64";
    case SelkValue::NumberS64: return "NumberS64";
    case SelkValue::NumberDouble: return "NumberDouble";
    case SelkValue::String: return "String";
    default: return "";
    }
}

// The empty mode is accepted and means that none was given; selkWriteValue then leaves rwMode out.
// The match is exact, so "rw" passes while "wr" and "R" do not.
bool validRwMode(const std::string& mode)
{
    return mode.empty() || mode == "r" || mode == "w" || mode == "rw";
}

// The error data of a condition failure: {"name": ..., key: value}.
std::string conditionData(const std::string& name, const char* key, const std::string& value)
{
    // Only the name and the value are quoted by quoteJsonString; the key is pasted in as it is and
    // must be a plain literal. With the name "count", the key "expectedType" and the value
    // "NumberU64", the result is {"name":"count","expectedType":"NumberU64"}. A null key gives
    // just {"name":"count"}.
    std::string data = "{\"name\":" + quoteJsonString(name, true);
    if (key != nullptr)
        data += std::string(",\"") + key + "\":" + quoteJsonString(value, true);
    return data + "}";
}

} // namespace

void selkReadValue(SelkU64JsonReader& reader, BreakpointAction& action)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kAction, action.action);
    // Preset so that an absent esId reads as 0 and not as whatever the caller's struct held
    // before.
    action.esId = 0;
    object.getOptionalMember(kEsId, action.esId);
}

void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointAction& action)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kAction, action.action);
    // An esId with all bits set stands for no stream id and is not written.
    if (action.esId != ~uint64_t(0))
        object.addMember(kEsId, action.esId);
}

// Writes only the members that mean something for the breakpoint's type, so a register breakpoint
// shows rscId but no address, spaceId or size. Flags that are false and empty conditions are left
// out too, which a client has to read as the default.
void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointInfo& info)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kBptId, info.bptId);
    object.addMember(kInstId, info.instId);
    object.addMember(kType, info.type);
    const bool located = info.type == "code" || info.type == "data";
    if (located) {
        object.addMember(kAddress, info.address);
        object.addMember(kSpaceId, info.spaceId);
        object.addMember(kSize, info.size);
    }
    if ((info.type == "data" || info.type == "register") && !info.rwMode.empty())
        object.addMember(kRwMode, info.rwMode);
    if (info.type == "register")
        object.addMember(kRscId, info.rscId);
    if (info.dontStop)
        object.addMember(kDontStop, true);
    if (info.noCallback)
        object.addMember(kNoCallback, true);
    if (!info.conditions.empty())
        object.addMember(kConditions, info.conditions);
}

void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointConditionInfo& info)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, info.name);
    object.addMember(kType, info.type);
    object.addMember(kDescription, info.description);
    // An empty list means that the condition fits every breakpoint type, as breakpoint_set also
    // takes it; the member is then absent.
    if (!info.bptTypes.empty())
        object.addMember(kBptTypes, info.bptTypes);
}

// Both checks come before the insertion, so a throw leaves the set as it was. The id is not
// checked for duplicates: adding the same bptId twice makes two entries, and remove takes out one
// of them per call.
void RegisterBreakpointSet::add(const BreakpointInfo& breakpoint)
{
    if (breakpoint.rscId == BreakpointInfo::kNone)
        throw SelkInternalError("Tried to set a register breakpoint with an invalid rscId");
    if (!validRwMode(breakpoint.rwMode))
        throw SelkInternalError("Invalid register breakpoint");
    entries_.push_back(breakpoint);
}

// An unknown id is ignored, so the call is harmless for a breakpoint that was never added here.
void RegisterBreakpointSet::remove(uint64_t bptId)
{
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [bptId](const BreakpointInfo& entry) { return entry.bptId == bptId; });
    if (found != entries_.end())
        entries_.erase(found);
}

// A null instance leaves the add-on detached; attachTo must then be called before it can answer
// requests or take hits, because both go through instance_.
SelkInstanceBreakpoint::SelkInstanceBreakpoint(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

SelkInstanceBreakpoint::~SelkInstanceBreakpoint()
{
    // The set disables its streams while the rest of the add-on still stands.
    streams_.reset();
}

// The decoder is given this object's address for the four handlers, so the add-on must stay in
// place and live as long as the decoder may call them. The log prefix is the instance name at this
// moment and does not follow a later change of name.
void SelkInstanceBreakpoint::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    instance_ = instance;
    log_.setPrefix(instance->getInstanceName());
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "breakpoint_set", &SelkInstanceBreakpoint::breakpoint_set, kSetInfo, kInstanceType);
    decoder.registerFunction(this, "breakpoint_delete", &SelkInstanceBreakpoint::breakpoint_delete, kDeleteInfo,
                             kInstanceType);
    decoder.registerFunction(this, "breakpoint_getList", &SelkInstanceBreakpoint::breakpoint_getList, kGetListInfo,
                             kInstanceType);
    decoder.registerFunction(this, "breakpoint_getAdditionalConditions",
                             &SelkInstanceBreakpoint::breakpoint_getAdditionalConditions, kConditionsInfo,
                             kInstanceType);
}

void SelkInstanceBreakpoint::setEventHandler(SelkInstanceEvent& events)
{
    // The stream set doubles as the mark that the handler has been set, so a second call throws
    // before it can declare the event source again.
    if (streams_ != nullptr)
        throw SelkInternalError("Breakpoint event handler is already set");
    EventSourceInfo source;
    source.name = kHitSource;
    source.description = "This event is generated whenever a breakpoint is hit.";
    source.addField("BPT_ID", "uint", 8, "Breakpoint id of the breakpoint which was hit.");
    source.addField("PC", "uint", 8, "PC value when the breakpoint was hit.");
    source.addField("PC_SPACE_ID", "uint", 8, "Memory space id of the PC value when the breakpoint was hit.");
    source.addField("ACCESS_ADDR", "uint", 8, "Address of the access which hit a data breakpoint.");
    source.addField("ACCESS_SIZE", "uint", 8, "Size in bytes of the access which hit a data breakpoint.");
    source.addField("ACCESS_RW", "string", 0,
                    "Either \"r\" or \"w\": rwMode of the access which hit a data or register breakpoints.");
    source.addField("ACCESS_DATA", "uint", 8,
                    "Array of NumberU64. Transferred read-data or write-data of the access which hit a data "
                    "breakpoint.");
    source.addField("TYPE", "string", 0, "Breakpoint type. Is one of: code, data or register.");
    source.addField("DONT_STOP", "bool", 1,
                    "If true: The simulation time did not stop because of this breakpoint hit.");
    events.addEventSource(
        source,
        CreateEventStreamDelegate::fromMember<SelkInstanceBreakpoint, &SelkInstanceBreakpoint::createEventStream>(
            this));
    // Created last, so that if addEventSource throws, streams_ stays null and the handler does not
    // count as set.
    streams_ = std::make_unique<EventStreamSet>();
}

// Binds each new stream to the shared set, through which the notify methods write an event once
// for all streams. The source and the requested fields are not looked at here. The set must exist
// by then, so no stream may be created before setEventHandler has finished.
int32_t SelkInstanceBreakpoint::createEventStream(EventStream*& stream, const EventSourceInfo&,
                                                  const std::vector<std::string>&)
{
    stream = new SelkEventStream(streams_.get());
    return E_ok;
}

void SelkInstanceBreakpoint::addCondition(const std::string& name, const std::string& type,
                                          const std::string& description, std::vector<std::string> bptTypes)
{
    conditions_.push_back({name, type, description, std::move(bptTypes)});
}

// Gives null for an id beyond the table and for a freed slot, whose bptId is kNone. The pointer
// leads into the table itself, and after a deletion the same slot can come to hold another
// breakpoint, so it should not be kept across calls that set or delete.
BreakpointInfo* SelkInstanceBreakpoint::getBreakpointInfo(uint64_t bptId)
{
    if (bptId >= table_.size() || table_[bptId].bptId == BreakpointInfo::kNone)
        return nullptr;
    return &table_[bptId];
}

// The id must belong to a live breakpoint, since the table is indexed without a check; both
// callers here ask getBreakpointInfo first. The delegate goes first: if it refuses, its code is
// returned and the breakpoint, its action and its id all stay as they were.
int32_t SelkInstanceBreakpoint::deleteBreakpoint(uint64_t bptId)
{
    const int32_t code = delete_(table_[bptId]);
    if (code != E_ok)
        return code;
    // Erased together with the id, otherwise a later breakpoint that reuses the id would inherit
    // this action.
    actions_.erase(bptId);
    freeIds_.push_back(bptId);
    // Only the id is cleared. The other members of the slot keep their values until the id is
    // reused, and beginBreakpointHit relies on this when a hit deletes its own breakpoint.
    table_[bptId].bptId = BreakpointInfo::kNone;
    return E_ok;
}

// To be called before an object bound to a delegate goes away. The two are tested separately
// because setting and deleting may be bound to different objects.
void SelkInstanceBreakpoint::dropDelegatesOf(const void* object)
{
    if (set_.getObject() == object)
        set_ = BreakpointDelegate();
    if (delete_.getObject() == object)
        delete_ = BreakpointDelegate();
}

// Sends the error as the answer to the request, so a handler must return right after it and send
// nothing more. The data is JSON text, or empty when there is none.
void SelkInstanceBreakpoint::fail(SelkIncomingRequest& request, int32_t code, const std::string& message,
                                  const std::string& data)
{
    instance_->getDecoder().sendResponse(request, request.setError(code, message, data));
}

// Works in three stages: read and check all arguments, reserve an id and ask the delegate, then
// store the result and answer. Nothing in the table changes during the first stage, so each early
// return there needs no cleanup.
void SelkInstanceBreakpoint::breakpoint_set(SelkIncomingRequest& request)
{
    BreakpointInfo record;
    request.getArg(kType, record.type);
    record.instId = request.getRequesterInstId();
    if (record.type == "code" || record.type == "data") {
        request.getArg(kAddress, record.address);
        request.getArg(kSpaceId, record.spaceId);
        request.getOptionalArg(kSize, record.size);
    } else if (record.type == "register") {
        request.getArg(kRscId, record.rscId);
    } else {
        return fail(request, E_unsupported_breakpoint_type, "Breakpoint type must be one of: code, data or register",
                    std::string());
    }
    // For a code breakpoint rwMode is not even read, so an invalid mode passes unnoticed there.
    // For the other types an absent mode leaves the record's default in place.
    if (record.type != "code") {
        std::string mode;
        if (request.getOptionalArg(kRwMode, mode)) {
            if (!validRwMode(mode))
                return fail(request, E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\"", std::string());
            record.rwMode = mode;
        }
    }
    request.getOptionalArg(kDontStop, record.dontStop);
    request.getOptionalArg(kNoCallback, record.noCallback);
    BreakpointAction action;
    const bool hasAction = request.getOptionalArg(kAction, action);
    // The prefix has 12 characters, and a shorter name simply compares as unequal.
    // "eventStream_enable" passes, while "simulationTime_stop" is refused here and not only at the
    // first hit.
    if (hasAction && action.action.compare(0, 12, "eventStream_") != 0)
        return fail(request, E_unsupported_argument_combination, "The action must be eventStream_*", std::string());
    request.getOptionalArg(kConditions, record.conditions);
    for (const auto& condition : record.conditions) {
        const std::string& name = condition.first;
        const SelkValue& value = condition.second;
        const auto info = std::find_if(conditions_.begin(), conditions_.end(),
                                       [&name](const BreakpointConditionInfo& entry) { return entry.name == name; });
        if (info == conditions_.end())
            return fail(request, E_invalid_breakpoint_condition, "Invalid breakpoint condition",
                        conditionData(name, nullptr, std::string()));
        // The types must agree exactly, with no conversion: a condition declared as "NumberU64"
        // refuses the string "5" and also a value held as NumberS64. The second test refuses
        // values for which typeName has no name, even if the condition was declared with an empty
        // type.
        if (info->type != typeName(value.getType()) || typeName(value.getType())[0] == '\0')
            return fail(request, E_invalid_breakpoint_condition, "Breakpoint condition has invalid type",
                        conditionData(name, "expectedType", info->type));
        // A condition without listed types is valid for all of them. One listing only "data" is
        // refused on a code breakpoint, with bptType "code" in the error data.
        if (!info->bptTypes.empty() &&
            std::find(info->bptTypes.begin(), info->bptTypes.end(), record.type) == info->bptTypes.end())
            return fail(request, E_invalid_breakpoint_condition,
                        "Breakpoint condition is not valid for this breakpoint type",
                        conditionData(name, "bptType", record.type));
    }

    uint64_t id;
    // Freed ids are reused before the table grows, the last freed first. Starting from an empty
    // table, three breakpoints get 0, 1 and 2; after deleting 1 and then 0, the next two get 0 and
    // 1. A client must therefore not take an old id as still meaning the same breakpoint.
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        id = table_.size();
        table_.emplace_back();
    }
    record.bptId = id;
    // Entered before the delegate runs, so that the id already resolves through getBreakpointInfo
    // during that call. The action is not stored yet, so a hit reported from inside the delegate
    // runs none.
    table_[id] = record;
    int32_t code;
    try {
        code = set_(record);
    } catch (...) {
        // A raising delegate frees the id first, as a refusing one does.
        freeIds_.push_back(id);
        table_[id].bptId = BreakpointInfo::kNone;
        throw;
    }
    if (code != E_ok) {
        freeIds_.push_back(id);
        table_[id].bptId = BreakpointInfo::kNone;
        return fail(request, code, "Fail to set the breakpoint", std::string());
    }
    // Should the delegate have changed the record, those changes are stored, but the id is put
    // back because it must stay equal to the index of the slot.
    record.bptId = id;
    table_[id] = record;
    // Stored only after the delegate has accepted, so a refused breakpoint leaves no action behind
    // for the next user of the id.
    if (hasAction)
        actions_[id] = action;
    request.beginResult().writeU64(id);
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

// Checks the id before calling deleteBreakpoint, which does not. If the delegate refuses, its code
// becomes the error code of the answer and the breakpoint remains set.
void SelkInstanceBreakpoint::breakpoint_delete(SelkIncomingRequest& request)
{
    const uint64_t id = request.getArg<uint64_t>(kBptId);
    if (getBreakpointInfo(id) == nullptr)
        return fail(request, E_unknown_breakpoint_id, "Unknown breakpoint id", std::string());
    const int32_t code = deleteBreakpoint(id);
    if (code != E_ok)
        return fail(request, code, "Failed to delete the breakpoint", std::string());
    instance_->getDecoder().sendResponse(request, request.finishResponse());
}

void SelkInstanceBreakpoint::breakpoint_getList(SelkIncomingRequest& request)
{
    uint64_t id = 0;
    std::vector<BreakpointInfo> list;
    // With a bptId the answer is still an array, of one element, and an unknown id is an error.
    // Without it the table is scanned in order of id, skipping freed slots, and having no
    // breakpoints gives an empty array.
    if (request.getOptionalArg(kBptId, id)) {
        const BreakpointInfo* info = getBreakpointInfo(id);
        if (info == nullptr)
            return fail(request, E_unknown_breakpoint_id, "Unknown breakpoint id", std::string());
        list.push_back(*info);
    } else {
        for (const BreakpointInfo& entry : table_)
            if (entry.bptId != BreakpointInfo::kNone)
                list.push_back(entry);
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        // The inner block ends the writer's life, and with it the array, before closeResponse
        // completes the answer.
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const BreakpointInfo& entry : list)
            array.addElement(entry);
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

void SelkInstanceBreakpoint::breakpoint_getAdditionalConditions(SelkIncomingRequest& request)
{
    // An empty type is treated like an absent one and selects all conditions.
    const std::string type = request.getOptionalArg(kType, std::string());
    if (!type.empty() && type != "code" && type != "data" && type != "register")
        return fail(request, E_unsupported_breakpoint_type, "Cannot get conditions for unrecognised breakpoint type.",
                    std::string());
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const BreakpointConditionInfo& info : conditions_)
            if (type.empty() || std::find(info.bptTypes.begin(), info.bptTypes.end(), type) != info.bptTypes.end())
                array.addElement(info);
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

// Performs the action on this same instance. Enable and disable need only the stream id; other
// eventStream_ names go to eventStream_action with the whole action record. The last return covers
// names without the prefix, which breakpoint_set refuses to store.
int32_t SelkInstanceBreakpoint::runAction(const BreakpointAction& action)
{
    // The returning caller is used whatever setThrowOnError chose, because beginBreakpointHit
    // needs the failure as a code to remove the breakpoint.
    SelkFunctionCaller& caller = instance_->getReturningCaller();
    const uint64_t self = instance_->getInstanceId();
    if (action.action == "eventStream_enable")
        return caller.eventStream_enable(self, action.esId);
    if (action.action == "eventStream_disable")
        return caller.eventStream_disable(self, action.esId);
    if (action.action.compare(0, 12, "eventStream_") == 0)
        return caller.eventStream_action(self, action.esId, action);
    return E_unsupported_argument_combination;
}

// Returns true with an event left open: the caller must add its fields and then call endEvent.
// False means that no event was begun, because the id is unknown, the breakpoint has noCallback or
// no event handler is set; in the last two cases the action has still been run.
bool SelkInstanceBreakpoint::beginBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId)
{
    if (getBreakpointInfo(bptId) == nullptr) {
        selkLogError(log_, "SelkInstanceBreakpoint::beginBreakpointHit(): unknown breakpoint id %llu\n",
                     static_cast<unsigned long long>(bptId));
        return false;
    }
    const auto action = actions_.find(bptId);
    if (action != actions_.end()) {
        // A copy: the call may run nested requests that change the action map.
        const BreakpointAction running = action->second;
        const int32_t code = runAction(running);
        if (code != E_ok) {
            selkLogWarning(log_,
                           "SelkInstanceBreakpoint::beginBreakpointHit(): breakpoint action '%s' failed (%s), "
                           "deleting breakpoint\n",
                           running.action.c_str(), selkErrorCodeName(code));
            // Asked again because a request nested in the action may already have deleted the
            // breakpoint, and deleteBreakpoint needs a live id.
            if (getBreakpointInfo(bptId) != nullptr) {
                const int32_t deleted = deleteBreakpoint(bptId);
                if (deleted != E_ok) {
                    selkLogWarning(log_,
                                   "SelkInstanceBreakpoint::beginBreakpointHit(): deleting breakpoint failed (%s), "
                                   "disabling action\n",
                                   selkErrorCodeName(deleted));
                    // The breakpoint has to stay, so at least its action goes; otherwise it would
                    // be tried again, with another attempt to delete, at every hit.
                    actions_.erase(bptId);
                }
            }
        }
    }
    // The slot may have been freed just now: its flags still count.
    const BreakpointInfo& slot = table_[bptId];
    // A hit whose failed action has just removed its breakpoint is therefore still reported.
    if (slot.noCallback || streams_ == nullptr)
        return false;
    const bool dontStop = slot.dontStop;
    streams_->beginEvent(time, pc);
    streams_->addField(kPc, pc);
    streams_->addField(kHitBptId, bptId);
    streams_->addField(kPcSpaceId, pcSpaceId);
    // The field is left out when the flag is false.
    if (dontStop)
        streams_->addBoolField(kHitDontStop, true);
    return true;
}

// Reports a hit without access details. The result tells whether an event was sent; stopping the
// simulation is not done here, unlike in notifyBreakpointHitRegister.
bool SelkInstanceBreakpoint::notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId)
{
    if (!beginBreakpointHit(bptId, time, pc, pcSpaceId))
        return false;
    streams_->endEvent();
    return true;
}

bool SelkInstanceBreakpoint::notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                                     uint64_t accessAddr, uint64_t accessSize,
                                                     const std::string& accessRw, const std::vector<uint64_t>& data)
{
    if (!beginBreakpointHit(bptId, time, pc, pcSpaceId))
        return false;
    // Safe to add only because beginBreakpointHit returned true, which means that the set exists
    // and its event is open.
    streams_->addField(kAccessAddr, accessAddr);
    streams_->addField(kAccessSize, accessSize);
    streams_->addStringField(kAccessRw, accessRw);
    streams_->addU64ArrayField(kAccessData, data);
    streams_->endEvent();
    return true;
}

// Unlike the other two, this one stops the simulation itself after the event, unless the
// breakpoint has dontStop. It passes no access address or size, as a register access has none.
void SelkInstanceBreakpoint::notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                                         const std::string& accessRw, const std::vector<uint64_t>& data)
{
    if (!beginBreakpointHit(bptId, time, pc, pcSpaceId))
        return;
    streams_->addStringField(kAccessRw, accessRw);
    streams_->addU64ArrayField(kAccessData, data);
    streams_->endEvent();
    if (table_[bptId].dontStop)
        return;
    // The stop must come first, because notifyStateChanged sends its event only while the
    // simulation is known to be stopped. The call uses the caller chosen by setThrowOnError, so
    // with throwing switched on an error answer leaves this method before the state change is
    // announced.
    instance_->getFunctionCaller().simulationTime_stop(1);
    instance_->notifyStateChanged();
}

} // namespace selk::r0master
