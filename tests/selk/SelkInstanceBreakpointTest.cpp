#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkRequest.h"

#include "SelkTestClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Words;

constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kRwMode("rwMode");
constexpr SelkU64JsonEncodedName kDontStop("dontStop");
constexpr SelkU64JsonEncodedName kNoCallback("noCallback");
constexpr SelkU64JsonEncodedName kAction("action");
constexpr SelkU64JsonEncodedName kConditions("conditions");
constexpr SelkU64JsonEncodedName kBptId("bptId");

// The model behind the instance: records what it is asked to arm and disarm, refusing or raising on demand.
struct Owner {
    int32_t set(BreakpointInfo& breakpoint)
    {
        sets.push_back(breakpoint);
        if (raise)
            throw SelkErrorExceptionString(E_error_setting_breakpoint, "the model gave up", std::string());
        return setCode;
    }
    int32_t remove(BreakpointInfo& breakpoint)
    {
        deletes.push_back(breakpoint.bptId);
        return deleteCode;
    }
    std::vector<BreakpointInfo> sets;
    std::vector<uint64_t> deletes;
    int32_t setCode = E_ok;
    int32_t deleteCode = E_ok;
    bool raise = false;
};

using Params = std::function<void(SelkRequest&)>;

class Breakpoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        SelkInstanceComposer& composer = instance.getComposer();
        composer.setForwardedBreakpointSetDelegate(BreakpointDelegate::fromMember<Owner, &Owner::set>(&owner));
        composer.setForwardedBreakpointDeleteDelegate(BreakpointDelegate::fromMember<Owner, &Owner::remove>(&owner));
        addOn = &composer.getBreakpointAddOn();
    }

    int32_t call(const char* method, const Params& params, SelkValue* result = nullptr)
    {
        SelkRequest request;
        request.setMethod(method, instance.getInstanceId());
        params(request);
        SelkValue answer;
        const int32_t code = caller.getReturningCaller().call(request, answer);
        if (result != nullptr)
            *result = answer;
        return code;
    }
    std::string lastError() { return caller.getReturningCaller().getLastError(); }

    // A code breakpoint at the address with extra arguments; its id, or all ones when refused.
    uint64_t setCode(
        uint64_t address, const Params& extra = [](SelkRequest&) {})
    {
        SelkValue id;
        const int32_t code = call(
            "breakpoint_set",
            [&](SelkRequest& r) {
                r.addParam(kType, std::string("code"));
                r.addParam(kAddress, address);
                r.addParam(kSpaceId, uint64_t(0));
                extra(r);
            },
            &id);
        return code == E_ok ? id.getU64() : ~uint64_t(0);
    }
    int32_t remove(uint64_t id)
    {
        return call("breakpoint_delete", [&](SelkRequest& r) { r.addParam(kBptId, id); });
    }
    std::vector<std::map<std::string, SelkValue>> list()
    {
        SelkValue answer;
        EXPECT_EQ(call(
                      "breakpoint_getList", [](SelkRequest&) {}, &answer),
                  E_ok);
        std::vector<std::map<std::string, SelkValue>> entries;
        SelkU64JsonReader reader;
        reader.init(answer);
        SelkU64JsonObjectReader array = reader.openArray();
        for (uint64_t i = 0; i < array.count(); ++i) {
            entries.emplace_back();
            array.reader().readMap(entries.back());
        }
        return entries;
    }
    std::vector<std::map<std::string, SelkValue>> hits()
    {
        std::vector<std::map<std::string, SelkValue>> fields;
        for (const selktest::Event& event : events.events())
            if (event.esId == hitStream)
                fields.push_back(event.fields);
        return fields;
    }
    void subscribeHits()
    {
        ASSERT_EQ(events.subscribe(
                      "SELK_BREAKPOINT_HIT", hitStream, [](auto&) {}, id()),
                  E_ok);
    }
    uint64_t id() const { return instance.getInstanceId(); }

    SelkGlobalInstance global;
    SelkInstance instance{&global, "component.board.core", SelkInstance::THROW_ON_ERROR};
    SelkInstance caller{&global, "client.caller", SelkInstance::THROW_ON_ERROR};
    selktest::Client events{global, "client.events"};
    Owner owner;
    SelkInstanceBreakpoint* addOn = nullptr;
    uint64_t hitStream = ~uint64_t(0);
};

TEST_F(Breakpoints, IdsStartAtZeroAndTheLastFreedIsReusedFirst)
{
    EXPECT_EQ(setCode(0x100), 0u);
    EXPECT_EQ(setCode(0x104), 1u);
    EXPECT_EQ(remove(0), E_ok);
    EXPECT_EQ(remove(1), E_ok);
    EXPECT_EQ(setCode(0x108), 1u);
    EXPECT_EQ(setCode(0x10C), 0u);
    EXPECT_EQ(owner.deletes, (std::vector<uint64_t>{0, 1}));
    ASSERT_EQ(owner.sets.size(), 4u);
    EXPECT_EQ(owner.sets[3].bptId, 0u);
    EXPECT_EQ(owner.sets[3].address, 0x10Cu);
    EXPECT_EQ(owner.sets[3].instId, caller.getInstanceId());
}

TEST_F(Breakpoints, ARefusedOrRaisingSetDelegateFreesTheIdAndListsNothing)
{
    owner.setCode = E_unsupported_breakpoint_type;
    EXPECT_EQ(setCode(0x100), ~uint64_t(0));
    EXPECT_EQ(lastError(), "Fail to set the breakpoint");
    owner.setCode = E_ok;
    owner.raise = true;
    EXPECT_EQ(setCode(0x100), ~uint64_t(0));
    EXPECT_TRUE(list().empty());
    // Both refusals gave id 0 back.
    owner.raise = false;
    EXPECT_EQ(setCode(0x100), 0u);
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(Breakpoints, RefusedArgumentsAnswerTheirErrorAndLeaveTheTableAlone)
{
    instance.getComposer().getBreakpointAddOn().addCondition("hits", "NumberU64", "Hit count.", {"data"});
    const std::string code = "code";
    const std::string data = "data";
    struct Row {
        const char* what;
        Params params;
        int32_t code;
        const char* message;
    };
    const Row rows[] = {
        {"capital type", [&](SelkRequest& r) { r.addParam(kType, std::string("Code")); }, E_unsupported_breakpoint_type,
         "Breakpoint type must be one of: code, data or register"},
        {"no type", [](SelkRequest&) {}, E_missing_mandatory_argument,
         "Missing mandatory argument., data={\"name\":\"type\"}"},
        {"no space",
         [&](SelkRequest& r) {
             r.addParam(kType, code);
             r.addParam(kAddress, uint64_t(4));
         },
         E_missing_mandatory_argument, "Missing mandatory argument., data={\"name\":\"spaceId\"}"},
        {"register without rscId",
         [&](SelkRequest& r) {
             r.addParam(kType, std::string("register"));
             r.addParam(kAddress, uint64_t(4));
         },
         E_missing_mandatory_argument, "Missing mandatory argument., data={\"name\":\"rscId\"}"},
        {"data rwMode wr",
         [&](SelkRequest& r) {
             r.addParam(kType, data);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kRwMode, std::string("wr"));
         },
         E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\""},
        {"action not a stream function",
         [&](SelkRequest& r) {
             r.addParam(kType, code);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kAction, BreakpointAction{"simulationTime_stop"});
         },
         E_unsupported_argument_combination, "The action must be eventStream_*"},
        {"action without its name",
         [&](SelkRequest& r) {
             r.addParam(kType, code);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kAction, std::map<std::string, SelkValue>{{"esId", SelkValue(uint64_t(1))}});
         },
         E_unknown_member, nullptr},
        {"unknown condition",
         [&](SelkRequest& r) {
             r.addParam(kType, data);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kConditions, std::map<std::string, SelkValue>{{"misses", SelkValue(uint64_t(1))}});
         },
         E_invalid_breakpoint_condition, "Invalid breakpoint condition, data={\"name\":\"misses\"}"},
        {"condition of another type",
         [&](SelkRequest& r) {
             r.addParam(kType, data);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kConditions, std::map<std::string, SelkValue>{{"hits", SelkValue(int64_t(-1))}});
         },
         E_invalid_breakpoint_condition,
         "Breakpoint condition has invalid type, data={\"name\":\"hits\",\"expectedType\":\"NumberU64\"}"},
        {"condition of another breakpoint type",
         [&](SelkRequest& r) {
             r.addParam(kType, code);
             r.addParam(kAddress, uint64_t(4));
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kConditions, std::map<std::string, SelkValue>{{"hits", SelkValue(uint64_t(2))}});
         },
         E_invalid_breakpoint_condition,
         "Breakpoint condition is not valid for this breakpoint type, data={\"name\":\"hits\",\"bptType\":\"code\"}"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(call("breakpoint_set", row.params), row.code) << row.what;
        if (row.message != nullptr) {
            EXPECT_EQ(lastError(), row.message) << row.what;
        }
    }
    EXPECT_TRUE(owner.sets.empty());
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(setCode(4), 0u);
}

TEST_F(Breakpoints, ListingWritesOnlyTheMembersOfTheType)
{
    ASSERT_EQ(setCode(0x200, [](SelkRequest& r) { r.addParam(kRwMode, std::string("xyz")); }), 0u);
    SelkValue id;
    ASSERT_EQ(call(
                  "breakpoint_set",
                  [](SelkRequest& r) {
                      r.addParam(kType, std::string("data"));
                      r.addParam(kAddress, uint64_t(0x300));
                      r.addParam(kSpaceId, uint64_t(1));
                      r.addParam(kSize, uint64_t(8));
                      r.addParam(kRwMode, std::string(""));
                      r.addParam(kNoCallback, true);
                  },
                  &id),
              E_ok);
    ASSERT_EQ(call(
                  "breakpoint_set",
                  [](SelkRequest& r) {
                      r.addParam(kType, std::string("register"));
                      r.addParam(kRscId, uint64_t(7));
                      r.addParam(kRwMode, std::string("w"));
                      r.addParam(kDontStop, true);
                  },
                  &id),
              E_ok);
    const auto entries = list();
    ASSERT_EQ(entries.size(), 3u);
    auto names = [](const std::map<std::string, SelkValue>& entry) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : entry)
            keys.push_back(key);
        return keys;
    };
    EXPECT_EQ(names(entries[0]), (std::vector<std::string>{"address", "bptId", "instId", "size", "spaceId", "type"}));
    EXPECT_EQ(names(entries[1]),
              (std::vector<std::string>{"address", "bptId", "instId", "noCallback", "size", "spaceId", "type"}));
    EXPECT_EQ(names(entries[2]), (std::vector<std::string>{"bptId", "dontStop", "instId", "rscId", "rwMode", "type"}));
    EXPECT_EQ(entries[2].at("rwMode").getString(), "w");
    EXPECT_EQ(entries[1].at("size").getU64(), 8u);
    EXPECT_EQ(remove(2), E_ok);
    EXPECT_EQ(remove(2), E_unknown_breakpoint_id);
    EXPECT_EQ(lastError(), "Unknown breakpoint id");
    EXPECT_EQ(call("breakpoint_getList", [](SelkRequest& r) { r.addParam(kBptId, uint64_t(2)); }),
              E_unknown_breakpoint_id);
}

TEST_F(Breakpoints, ARefusedDeleteKeepsTheBreakpoint)
{
    ASSERT_EQ(setCode(0x100), 0u);
    owner.deleteCode = E_error_deleting_breakpoint;
    EXPECT_EQ(remove(0), E_error_deleting_breakpoint);
    EXPECT_EQ(lastError(), "Failed to delete the breakpoint");
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(Breakpoints, HitsCarryIdPcAndSpaceAndDontStopOnlyWhenSet)
{
    subscribeHits();
    const uint64_t plain = setCode(0x100);
    const uint64_t running = setCode(0x104, [](SelkRequest& r) { r.addParam(kDontStop, true); });
    const uint64_t silent = setCode(0x108, [](SelkRequest& r) { r.addParam(kNoCallback, true); });
    EXPECT_TRUE(addOn->notifyBreakpointHit(plain, 50, 0x100, 1));
    EXPECT_TRUE(addOn->notifyBreakpointHit(running, 60, 0x104, 0));
    EXPECT_FALSE(addOn->notifyBreakpointHit(silent, 70, 0x108, 0));
    EXPECT_FALSE(addOn->notifyBreakpointHit(99, 80, 0x10C, 0));
    const auto got = hits();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].at("BPT_ID").getU64(), plain);
    EXPECT_EQ(got[0].at("PC").getU64(), 0x100u);
    EXPECT_EQ(got[0].at("PC_SPACE_ID").getU64(), 1u);
    EXPECT_EQ(got[0].count("DONTSTOP") + got[0].count("TYPE"), 0u);
    EXPECT_TRUE(got[1].at("DONTSTOP").getBool());
    EXPECT_EQ(events.events().back().time, 60u);
}

TEST_F(Breakpoints, TraceRangesPassOnlyTheHitsInsideThem)
{
    subscribeHits();
    const uint64_t low = setCode(0x1800);
    const uint64_t high = setCode(0x2000);
    SelkInstance* target = &instance;
    auto setRanges = [&](const std::string& aspect, const std::vector<uint64_t>& ranges) {
        SelkRequest request;
        request.setMethod("eventStream_setTraceRanges", target->getInstanceId());
        request.addParam(SelkU64JsonEncodedName("esId"), hitStream);
        request.addParam(SelkU64JsonEncodedName("ranges"), ranges);
        request.addParam(SelkU64JsonEncodedName("aspect"), aspect);
        return caller.getReturningCaller().call(request);
    };
    ASSERT_EQ(setRanges(":pc", {0x1000, 0x1FFF, ~uint64_t(0)}), E_ok);
    addOn->notifyBreakpointHit(low, 1, 0x1800, 0);
    addOn->notifyBreakpointHit(high, 2, 0x2000, 0);
    ASSERT_EQ(hits().size(), 1u);
    EXPECT_EQ(hits()[0].at("BPT_ID").getU64(), low);
    // A mask/value match on a field; then no filter at all.
    ASSERT_EQ(setRanges("BPT_ID", {high, high, 0xF}), E_ok);
    addOn->notifyBreakpointHit(low, 3, 0x1800, 0);
    addOn->notifyBreakpointHit(high, 4, 0x2000, 0);
    ASSERT_EQ(hits().size(), 2u);
    EXPECT_EQ(hits()[1].at("BPT_ID").getU64(), high);
    ASSERT_EQ(setRanges("BPT_ID", {}), E_ok);
    addOn->notifyBreakpointHit(low, 5, 0x1800, 0);
    EXPECT_EQ(hits().size(), 3u);
    for (const auto& [aspect, ranges] : std::vector<std::pair<std::string, std::vector<uint64_t>>>{
             {":pc", {1, 2, 3, 4}}, {"ACCESS_RW", {0, 1, 1}}, {"NO_SUCH_FIELD", {0, 1, 1}}}) {
        EXPECT_EQ(setRanges(aspect, ranges), E_not_supported_for_event_source) << aspect;
        EXPECT_EQ(lastError(), "Failed to set ranges for the given aspect");
    }
}

TEST_F(Breakpoints, AFailingActionDeletesItsBreakpointAndTheHitIsStillReported)
{
    subscribeHits();
    const uint64_t id = setCode(0x100, [](SelkRequest& r) {
        r.addParam(kAction, BreakpointAction{"eventStream_enable", 12345});
    });
    ASSERT_NE(id, ~uint64_t(0));
    EXPECT_TRUE(addOn->notifyBreakpointHit(id, 1, 0x100, 0));
    EXPECT_EQ(hits().size(), 1u);
    EXPECT_TRUE(list().empty());
    EXPECT_EQ(owner.deletes, std::vector<uint64_t>{id});
}

TEST_F(Breakpoints, ADisablingActionStopsTheStreamItNames)
{
    subscribeHits();
    const uint64_t stream = hitStream;
    const uint64_t id = setCode(0x100, [stream](SelkRequest& r) {
        r.addParam(kAction, BreakpointAction{"eventStream_disable", stream});
    });
    // The action runs before the event: the first hit already finds its stream disabled.
    EXPECT_TRUE(addOn->notifyBreakpointHit(id, 1, 0x100, 0));
    EXPECT_TRUE(hits().empty());
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(Breakpoints, AStreamCallWithAPreparedRequestSendsItUnchanged)
{
    subscribeHits();
    // Prepared for the hit stream: the call's own arguments are not encoded over it.
    SelkRequest prepared;
    prepared.setMethod("eventStream_disable", id());
    prepared.addParam(SelkU64JsonEncodedName("esId"), hitStream);
    EXPECT_EQ(caller.getReturningCaller().eventStream_disable(prepared, id(), 9999), E_ok);
    const uint64_t bpt = setCode(0x100);
    addOn->notifyBreakpointHit(bpt, 1, 0x100, 0);
    EXPECT_TRUE(hits().empty());
    SelkRequest fresh;
    EXPECT_EQ(caller.getReturningCaller().eventStream_enable(fresh, id(), hitStream), E_ok);
    addOn->notifyBreakpointHit(bpt, 2, 0x100, 0);
    EXPECT_EQ(hits().size(), 1u);
    SelkRequest unknown;
    EXPECT_EQ(caller.getReturningCaller().eventStream_action(unknown, id(), 9999, BreakpointAction{"eventStream_x", 1}),
              E_unknown_event_stream_id);
}

TEST_F(Breakpoints, AnInstanceWithAnEnabledHitStreamGoesCleanly)
{
    auto core = std::make_unique<SelkInstance>(&global, "component.board.other", SelkInstance::THROW_ON_ERROR);
    core->getComposer().getBreakpointAddOn();
    uint64_t esId = 0;
    ASSERT_EQ(events.subscribe(
                  "SELK_BREAKPOINT_HIT", esId, [](auto&) {}, core->getInstanceId()),
              E_ok);
    const uint64_t gone = core->getInstanceId();
    core.reset();
    EXPECT_NE(global.instanceLabel(gone).find("unknown"), std::string::npos);
    // The global instance serves on.
    EXPECT_EQ(setCode(0x10), 0u);
}

TEST_F(Breakpoints, RegisterBreakpointsFollowTheRoutesOfTheirRegister)
{
    // Register 0 has only a read event, register 1 only an update event, register 2 none; both events
    // have emitters, whose breakpoint sets the routes fill at finalization.
    RegisterEventEmitter readEmitter;
    RegisterEventEmitter updateEmitter;
    SelkInstanceComposer& composer = instance.getComposer();
    composer.beginRegisterGroup("Core", "", SelkInstanceComposer::kNone, "");
    composer.beginRegisterReadEvent("READS", &readEmitter);
    composer.addRegister("r", 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    composer.finalizeRegisterReadEvents();
    composer.beginRegisterUpdateEvent("UPDATES", &updateEmitter);
    composer.addRegister("u", 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    composer.finalizeRegisterUpdateEvents();
    composer.addRegister("plain", 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    EXPECT_EQ(readEmitter.getBreakpointAddOn(), addOn);
    EXPECT_EQ(readEmitter.getInstance(), &instance);
    EXPECT_EQ(readEmitter.getEvSrcId(), composer.getEventAddOn().findSource("READS")->info.evSrcId);
    EXPECT_EQ(updateEmitter.getEvSrcId(), composer.getEventAddOn().findSource("UPDATES")->info.evSrcId);
    const RegisterBreakpointSet& reads = readEmitter.getRegisterBreakpoints();
    const RegisterBreakpointSet& updates = updateEmitter.getRegisterBreakpoints();
    auto setRegister = [&](uint64_t rscId, const char* mode) {
        SelkValue id;
        const int32_t code = call(
            "breakpoint_set",
            [&](SelkRequest& r) {
                r.addParam(kType, std::string("register"));
                r.addParam(kRscId, rscId);
                r.addParam(kRwMode, std::string(mode));
            },
            &id);
        return code;
    };
    EXPECT_EQ(setRegister(0, "w"), E_error_setting_breakpoint);
    EXPECT_EQ(setRegister(1, "rw"), E_ok);
    ASSERT_EQ(updates.entries().size(), 1u);
    EXPECT_EQ(updates.entries()[0].rwMode, "w");
    EXPECT_TRUE(reads.entries().empty());
    // A register without a route and a code breakpoint go to the owner.
    EXPECT_EQ(setRegister(2, "r"), E_ok);
    EXPECT_EQ(setCode(0x40), 2u);
    EXPECT_EQ(owner.sets.size(), 2u);
    // Deleting a routed one leaves its set and still tells the owner.
    EXPECT_EQ(remove(0), E_ok);
    EXPECT_TRUE(updates.entries().empty());
    EXPECT_EQ(owner.deletes, std::vector<uint64_t>{0});
}

TEST(RegisterBreakpointSet, AddChecksTheRecordAndRemoveTakesOneEntryPerCall)
{
    RegisterBreakpointSet set;
    BreakpointInfo info;
    EXPECT_THROW(set.add(info), SelkInternalError);
    info.rscId = 1;
    for (const char* mode : {"", "r", "w", "rw"}) {
        info.rwMode = mode;
        EXPECT_NO_THROW(set.add(info)) << mode;
    }
    info.rwMode = "wr";
    EXPECT_THROW(set.add(info), SelkInternalError);
    info.rwMode = "r";
    info.bptId = 5;
    set.add(info);
    set.add(info);
    set.remove(6);
    EXPECT_EQ(set.entries().size(), 6u);
    set.remove(5);
    EXPECT_EQ(set.entries().size(), 5u);
}

} // namespace
