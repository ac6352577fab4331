#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkLog.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace selk::r0master {

class EventStream;
class EventStreamSet;
class SelkIncomingRequest;
class SelkInstance;
class SelkInstanceEvent;
class SelkU64JsonEncoder;
class SelkU64JsonReader;
struct EventSourceInfo;

// One breakpoint: the table's element and the wire record of that name.
struct BreakpointInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);

    uint64_t bptId = kNone; // all ones: a free table slot
    std::string type;       // "code", "data" or "register"
    uint64_t address = kNone;
    uint64_t size = 0; // 0: the exact address
    uint64_t spaceId = kNone;
    uint64_t rscId = kNone;
    std::string rwMode; // "r", "w", "rw" or empty (read and write)
    bool dontStop = false;
    bool noCallback = false;
    uint64_t instId = 0; // the client that set it
    std::map<std::string, SelkValue> conditions;
};

// What a hit does besides its event: an eventStream_ function on one of the instance's streams.
struct BreakpointAction {
    std::string action;
    uint64_t esId = ~uint64_t(0); // all ones: none
};

// A component-specific condition the instance understands.
struct BreakpointConditionInfo {
    std::string name;
    std::string type; // "Boolean", "NumberU64", "NumberS64", "NumberDouble" or "String"
    std::string description;
    std::vector<std::string> bptTypes; // empty: every type
};

void selkReadValue(SelkU64JsonReader& reader, BreakpointAction& action);
void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointAction& action);
void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointInfo& info);
void selkWriteValue(SelkU64JsonEncoder& encoder, const BreakpointConditionInfo& info);

// The register breakpoints a register event emitter watches, in insertion order.
class RegisterBreakpointSet {
public:
    // Raises SelkInternalError for a breakpoint without rscId or with a bad rwMode.
    void add(const BreakpointInfo& breakpoint);
    // The first entry with the id; none, no change.
    void remove(uint64_t bptId);
    const std::vector<BreakpointInfo>& entries() const { return entries_; }

private:
    std::vector<BreakpointInfo> entries_;
};

// (breakpoint, which the delegate may change) -> error code.
typedef SelkDelegate<int32_t(BreakpointInfo& breakpoint)> BreakpointDelegate;

// The breakpoint add-on of an instance: its breakpoint table and the four breakpoint_ functions. The
// owner arms and disarms through the set and delete delegates and reports hits through the notify
// operations, which run the breakpoint's action and emit SELK_BREAKPOINT_HIT.
class SelkInstanceBreakpoint {
public:
    explicit SelkInstanceBreakpoint(SelkInstance* instance);
    ~SelkInstanceBreakpoint();
    SelkInstanceBreakpoint(const SelkInstanceBreakpoint&) = delete;
    SelkInstanceBreakpoint& operator=(const SelkInstanceBreakpoint&) = delete;

    // Registers the functions; a second attach fails in the decoder.
    void attachTo(SelkInstance* instance);
    // Declares SELK_BREAKPOINT_HIT; once only (else SelkInternalError).
    void setEventHandler(SelkInstanceEvent& events);
    void setBreakpointSetDelegate(const BreakpointDelegate& delegate) { set_ = delegate; }
    void setBreakpointDeleteDelegate(const BreakpointDelegate& delegate) { delete_ = delegate; }
    void addCondition(const std::string& name, const std::string& type, const std::string& description,
                      std::vector<std::string> bptTypes);
    // Null beyond the table or for a free slot.
    BreakpointInfo* getBreakpointInfo(uint64_t bptId);
    // For a valid id: the delete delegate, then the slot is freed; the delegate's code otherwise.
    int32_t deleteBreakpoint(uint64_t bptId);

    // Hits, on the thread that runs the model. True when an event was begun.
    bool beginBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    bool notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    bool notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId, uint64_t accessAddr,
                                 uint64_t accessSize, const std::string& accessRw, const std::vector<uint64_t>& data);
    // Also stops simulation time unless the breakpoint has dontStop.
    void notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                     const std::string& accessRw, const std::vector<uint64_t>& data);

    void dropDelegatesOf(const void* object);

private:
    void breakpoint_set(SelkIncomingRequest& request);
    void breakpoint_delete(SelkIncomingRequest& request);
    void breakpoint_getList(SelkIncomingRequest& request);
    void breakpoint_getAdditionalConditions(SelkIncomingRequest& request);
    void fail(SelkIncomingRequest& request, int32_t code, const std::string& message, const std::string& data);
    int32_t runAction(const BreakpointAction& action);
    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& fields);

    SelkInstance* instance_ = nullptr;
    std::unique_ptr<EventStreamSet> streams_;
    std::vector<BreakpointInfo> table_;
    std::vector<uint64_t> freeIds_;
    std::map<uint64_t, BreakpointAction> actions_;
    std::vector<BreakpointConditionInfo> conditions_;
    BreakpointDelegate set_;
    BreakpointDelegate delete_;
    SelkLogChannel log_{std::string()};
};

} // namespace selk::r0master
