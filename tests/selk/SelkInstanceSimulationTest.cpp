/*
 * Tests the simulation time and simulation add-ons on one engine instance, with an owner object
 * behind their delegates. A test sets the codes and values the owner gives back, calls a method as
 * a client, then checks the answer, the events and what the owner recorded. Many methods are
 * called both with the engine's id and with id 0, which addresses the global instance, and must
 * behave alike. Control over the parameter, reset and waiting functions follows the life of the
 * simulation: a successful instantiation swaps the available methods, and phase 11 releases
 * waiting clients. The later tests use the time event as a source for exercising event streams:
 * destruction during a send, reuse of ids and counter modes.
 */
#include "selk/SelkInstanceSimulation.h"
#include "selk/SelkInstanceSimulationTime.h"

#include "SelkTestClient.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using selktest::Client;
using selktest::Event;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kPrefix("prefix");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kAllowPartialReset("allowPartialReset");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kValue("value");
constexpr SelkU64JsonEncodedName kEsIdArg("esId");

// The engine's side of both add-ons: answers what the test sets and records the calls.
class Owner {
public:
    int32_t run()
    {
        ++runs;
        return runCode;
    }
    int32_t stop() { return stopCode; }
    // The outputs have the same names as the members, hence this->. With fillTime off they are
    // left untouched while the code is still returned, which shows what the add-on put there
    // beforehand.
    int32_t get(uint64_t& ticks, uint64_t& tickHz, bool& isRunning)
    {
        ++gets;
        if (fillTime) {
            ticks = this->ticks;
            tickHz = this->tickHz;
            isRunning = running;
        }
        return getCode;
    }
    // Reports a warning whatever code it returns, so a successful instantiation is also tested
    // with a non-empty issue list.
    int32_t instantiate(InstantiationResult& result)
    {
        result.errors.push_back(InstantiationIssue{"warning", "W_x", "A warning.", "p"});
        return instantiateCode;
    }
    // Records the option before the code is returned, so refused resets appear in the list as
    // well.
    int32_t reset(const SimulationResetOptions& options)
    {
        resets.push_back(options.allowPartialReset);
        return resetCode;
    }
    int32_t shutdown() { return shutdownCode; }
    // Records the mode it is called with and counts its calls, from which the listing test tells a
    // cached answer from a fresh one.
    int32_t infos(std::vector<ResourceInfo>& list, int32_t mode)
    {
        ++infoCalls;
        modes.push_back(mode);
        list.clear();
        // The names are chosen for prefix matching: "ramdevice" begins with the same letters as
        // "ram" but is not below it, while "ram.bank0" is.
        for (const char* name : {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice",
                                 "component.root.uart.baud"}) {
            ResourceInfo info;
            info.name = name;
            info.isParameter = true;
            info.bitWidth = 32;
            list.push_back(info);
        }
        return E_ok;
    }
    // Refuses every value, so that a test can show the refusal doesn't reach the client and
    // doesn't stop the elements after it.
    int32_t setValue(const InstantiationParameterValue& value)
    {
        values.push_back(value.name);
        return E_type_mismatch;
    }

    int32_t runCode = E_ok, stopCode = E_ok, getCode = E_ok, instantiateCode = E_ok, resetCode = E_ok,
            shutdownCode = E_ok;
    // Decides whether get() writes its outputs; it has no effect on the returned code.
    bool fillTime = true;
    uint64_t ticks = 1000, tickHz = 1000000;
    bool running = false;
    int runs = 0, gets = 0, infoCalls = 0;
    std::vector<int32_t> modes;
    std::vector<bool> resets;
    std::vector<std::string> values;
};

int32_t codeOf(const Words& answer)
{
    return Client::codeOf(answer);
}

// Reads the message of a refused call. The first four words of an answer come before its payload,
// so the reader starts behind them; the answer must be at least that long.
std::string messageOf(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    return reader.readString();
}

// Reads an answer whose payload is an object. It must be called on a successful answer, since a
// refused one holds a message instead.
std::map<std::string, SelkValue> objectOf(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    std::map<std::string, SelkValue> members;
    reader.readMap(members);
    return members;
}

// Reduces a parameter listing to its names and keeps their order, which the comparisons depend on.
std::vector<std::string> namesOf(const Words& answer)
{
    SelkU64JsonReader reader(answer.data() + 4, answer.size() - 4);
    std::vector<ResourceInfo> list;
    readResourceInfoArray(reader, list);
    std::vector<std::string> names;
    for (const ResourceInfo& info : list)
        names.push_back(info.name);
    return names;
}

auto noArgs = [](SelkU64JsonRequestWriter&) {};

class SimulationAddOns : public ::testing::Test {
protected:
    // Leaves both add-ons attached and with their event handler set: the time add-on gets both in
    // its constructor, the other gets its handler by a separate call. The tests for a second
    // attach and a second handler build on this.
    void SetUp() override
    {
        time = std::make_unique<SelkInstanceSimulationTime>(&engine, &engine.getComposer().getEventAddOn());
        time->setRunDelegate(SimulationTimeRunDelegate::fromMember<Owner, &Owner::run>(&owner));
        time->setStopDelegate(SimulationTimeStopDelegate::fromMember<Owner, &Owner::stop>(&owner));
        time->setGetDelegate(SimulationTimeGetDelegate::fromMember<Owner, &Owner::get>(&owner));
        simulation = std::make_unique<SelkInstanceSimulation>(&engine);
        simulation->setEventHandler(engine.getComposer().getEventAddOn());
        simulation->setInstantiateDelegate(
            SimulationInstantiateDelegate::fromMember<Owner, &Owner::instantiate>(&owner));
        simulation->setResetDelegate(SimulationResetDelegate::fromMember<Owner, &Owner::reset>(&owner));
        simulation->setRequestShutdownDelegate(
            SimulationRequestShutdownDelegate::fromMember<Owner, &Owner::shutdown>(&owner));
        simulation->setGetInstantiationParameterInfoDelegate(
            GetInstantiationParameterInfoDelegate::fromMember<Owner, &Owner::infos>(&owner));
        simulation->setSetInstantiationParameterValueDelegate(
            SetInstantiationParameterValueDelegate::fromMember<Owner, &Owner::setValue>(&owner));
    }
    // Removes the add-ons while the engine and the owner still exist. Resetting an empty pointer
    // does nothing, so a test may have removed them already.
    void TearDown() override
    {
        simulation.reset();
        time.reset();
    }
    uint64_t id() const { return engine.getInstanceId(); }
    // A null prefix leaves the parameter out, while "" sends an empty one; both cases have to list
    // everything.
    Words listing(const char* prefix)
    {
        return client.call("simulation_getInstantiationParameterInfo", id(), [&](SelkU64JsonRequestWriter& w) {
            if (prefix != nullptr)
                w.addParam(kPrefix, std::string(prefix));
        });
    }

    // The order of these members matters: the engine and the client are built on the global
    // instance, and the add-ons refer to the engine and the owner, so they come last and are
    // destroyed first.
    SelkGlobalInstance global;
    SelkInstance engine{&global, "framework.SimulationEngine", SelkInstance::THROW_ON_ERROR};
    Client client{global, "client.test"};
    Owner owner;
    std::unique_ptr<SelkInstanceSimulationTime> time;
    std::unique_ptr<SelkInstanceSimulation> simulation;
};

TEST_F(SimulationAddOns, TimeFunctionsAnswerTheDelegatesOnTheInstanceAndTheGlobalInstance)
{
    // Each row points at the owner's code for its method, so one loop can switch the delegate
    // between success and failure.
    const struct {
        const char* method;
        int32_t* code;
        const char* failure;
    } rows[] = {{"simulationTime_run", &owner.runCode, "Failed to run simulation time"},
                {"simulationTime_stop", &owner.stopCode, "Failed to stop simulation time"},
                {"simulationTime_get", &owner.getCode, "Failed to get simulation time"}};
    for (const auto& row : rows) {
        // Target 0 is the global instance, which must give the same answers as the engine's own
        // id.
        for (uint64_t target : {id(), uint64_t(0)}) {
            *row.code = E_ok;
            EXPECT_EQ(codeOf(client.call(row.method, target, noArgs)), E_ok) << row.method << target;
            *row.code = E_simulation_running;
            // The delegate's code is passed on unchanged, and the message is one fixed text for
            // each method.
            const Words failed = client.call(row.method, target, noArgs);
            EXPECT_EQ(codeOf(failed), E_simulation_running) << row.method << target;
            EXPECT_EQ(messageOf(failed), row.failure) << row.method;
            *row.code = E_ok;
        }
    }

    // The codes are back at E_ok after the loop, so the answer now carries the time object.
    owner.running = true;
    std::map<std::string, SelkValue> answer = objectOf(client.call("simulationTime_get", 0, noArgs));
    EXPECT_EQ(answer.at("ticks").getU64(), 1000u);
    EXPECT_EQ(answer.at("tickHz").getU64(), 1000000u);
    EXPECT_TRUE(answer.at("running").getBool());
    // A delegate that leaves its outputs alone: all ones and stopped.
    owner.fillTime = false;
    // The owner's ticks and running state are still set, so these values can come only from
    // defaults in place before the delegate was called.
    answer = objectOf(client.call("simulationTime_get", id(), noArgs));
    EXPECT_EQ(answer.at("ticks").getU64(), ~uint64_t(0));
    EXPECT_EQ(answer.at("tickHz").getU64(), ~uint64_t(0));
    EXPECT_FALSE(answer.at("running").getBool());
}

TEST_F(SimulationAddOns, TimeEventsCarryReasonOnlyWhenStopped)
{
    // No stream: the owner is not asked for the time.
    time->notifySimulationTimeEvent(2);
    EXPECT_EQ(owner.gets, 0);
    uint64_t esId = 0;
    ASSERT_EQ(client.subscribe("SELK_SIMULATION_TIME_EVENT", esId, noArgs, id()), E_ok);
    // A reason is sent only when the simulation is stopped and the reason isn't 0. Reason 2 is
    // therefore left out while running and sent when stopped, and -1 shows that negative reasons
    // count too.
    const struct {
        bool running;
        int32_t reason;
        bool hasReason;
    } rows[] = {{true, 0, false}, {true, 2, false}, {false, 0, false}, {false, 2, true}, {false, -1, true}};
    for (const auto& row : rows) {
        owner.running = row.running;
        // The ticks grow by 5 for each row, from 1005 to 1025, so an event with the time of an
        // earlier row would be noticed.
        owner.ticks += 5;
        time->notifySimulationTimeEvent(row.reason);
        const std::vector<Event> events = client.events();
        ASSERT_FALSE(events.empty());
        const Event& event = events.back();
        // The event's own time stamp and its TICKS field must both come from the owner's current
        // time.
        EXPECT_EQ(event.time, owner.ticks);
        EXPECT_EQ(event.esId, esId);
        EXPECT_EQ(event.fields.at("TICKS").getU64(), owner.ticks);
        EXPECT_EQ(event.fields.at("TICK_HZ").getU64(), owner.tickHz);
        EXPECT_EQ(event.fields.at("RUNNING").getBool(), row.running);
        // Asserted rather than expected, because the next step reads the field with at(), which
        // throws if it is absent.
        ASSERT_EQ(event.fields.count("REASON"), row.hasReason ? 1u : 0u) << row.running << row.reason;
        if (row.hasReason) {
            EXPECT_EQ(event.fields.at("REASON").getS64(), row.reason);
        }
        EXPECT_EQ(event.fields.count("INST_ID"), 0u);
    }
    // One event for each row; the notification made before subscribing left nothing behind.
    EXPECT_EQ(client.events().size(), std::size(rows));
}

TEST_F(SimulationAddOns, SecondAttachOrHandlerAndEventsBeforeTheHandlerAreInternalErrors)
{
    // Has neither instance nor event handler, so it shows what the add-on does before either is
    // set.
    SelkInstanceSimulationTime bare(nullptr, nullptr);
    // The valid phases are 0 to 19, so 20 is the first invalid one. The value with all bits set
    // would pass as -1 if the limit were checked on a signed number.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } rows[] = {
        {"time event", [&] { bare.notifySimulationTimeEvent(0); }, "Event handler not set on SimulationTime add-on"},
        {"time attach", [&] { time->attachTo(&engine); }, "SimulationTime add-on already attached to SelkInstance"},
        {"time handler", [&] { time->setEventHandler(engine.getComposer().getEventAddOn()); },
         "SimulationTime event handler is already set"},
        {"time null", [&] { bare.attachTo(nullptr); }, "Cannot attach to a nullptr Selk instance"},
        {"simulation attach", [&] { simulation->attachTo(&engine); },
         "SelkInstanceSimulation object already attached to an Selk instance."},
        {"simulation handler", [&] { simulation->setEventHandler(engine.getComposer().getEventAddOn()); },
         "Simulation event handler is already set"},
        {"phase 20", [&] { simulation->notifySimulationPhase(0, 20); }, "Invalid simulation phase"},
        {"phase ~0", [&] { simulation->notifySimulationPhase(0, ~0u); }, "Invalid simulation phase"},
    };
    for (const auto& row : rows) {
        try {
            row.call();
            // Reached only when nothing was thrown. It records the failure without leaving the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << row.what;
        } catch (const SelkInternalError& e) {
            EXPECT_EQ(e.getMessage(), row.message) << row.what;
            EXPECT_EQ(e.getErrorCode(), E_internal_error);
        }
    }
    // Phase 3 is valid, so the exception here comes from the missing event handler and not from
    // the range check.
    SelkInstanceSimulation unset(nullptr);
    EXPECT_THROW(unset.notifySimulationPhase(0, 3), SelkInternalError);
}

TEST_F(SimulationAddOns, ParameterListingFollowsCacheModeAndPrefix)
{
    // A prefix matches whole dotted parts: "component.root.ram" takes itself and what lies below
    // it, but not "component.root.ramdevice". The cut-off "component.root.ra" and the one with a
    // trailing dot match nothing.
    const struct {
        const char* prefix;
        std::vector<std::string> names;
    } prefixes[] = {
        {nullptr,
         {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice", "component.root.uart.baud"}},
        {"", {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice", "component.root.uart.baud"}},
        {"component.root.ram", {"component.root.ram", "component.root.ram.bank0"}},
        {"component.root.ram.bank0", {"component.root.ram.bank0"}},
        {"component.root.ra", {}},
        {"component.root.uart.", {}},
        {"x", {}},
    };
    // Mode 0 asks the delegate for every listing. Mode 1 asks it once and answers the other
    // prefixes from the stored list, which therefore has to be the whole list and not one already
    // filtered.
    for (int32_t mode : {0, 1}) {
        owner.infoCalls = 0;
        owner.modes.clear();
        simulation->setParameterInfoCacheMode(mode);
        for (const auto& row : prefixes) {
            const Words answer = listing(row.prefix);
            ASSERT_EQ(codeOf(answer), E_ok);
            EXPECT_EQ(namesOf(answer), row.names) << mode << (row.prefix ? row.prefix : "<none>");
        }
        // Seven prefixes make seven delegate calls in mode 0 and a single one in mode 1.
        EXPECT_EQ(owner.infoCalls, mode == 0 ? int(std::size(prefixes)) : 1) << mode;
        // The delegate is told the mode that was set, before the first listing changes it.
        EXPECT_EQ(owner.modes.front(), mode);
        // Filling the cache moves mode 1 on to 2, while mode 0 stays as it is.
        EXPECT_EQ(simulation->getParameterInfoCacheMode(), mode == 0 ? 0 : 2);
    }
    // A prefix given as a number is refused instead of being treated as absent.
    const Words mismatch = client.call("simulation_getInstantiationParameterInfo", 0,
                                       [](SelkU64JsonRequestWriter& w) { w.addParam(kPrefix, uint64_t(3)); });
    EXPECT_EQ(codeOf(mismatch), E_argument_type_mismatch);
}

TEST_F(SimulationAddOns, ParameterValuesAreHandedOverUpToABadElementAndAnsweredNull)
{
    // The array of objects is written by hand through the encoder, so the key, the value and the
    // item count must each be supplied here, in that order.
    const Words good = client.call("simulation_setInstantiationParameterValues", 0, [](SelkU64JsonRequestWriter& w) {
        SelkU64JsonObjectWriter& params = w.params();
        params.encoder().writeString("data");
        {
            // The array has no close() of its own. It ends with this block, which must happen
            // before the parameter is counted.
            SelkU64JsonObjectWriter array = params.encoder().beginArray();
            for (const char* name : {"a.x", "b.y"}) {
                SelkU64JsonObjectWriter element = params.encoder().beginObject();
                element.addMember(kName, std::string(name));
                element.addMember(kValue, std::string("1"));
                // An element has to be closed before the array counts it, or the next one would be
                // written inside it.
                element.close();
                array.countItem();
            }
        }
        params.countItem();
    });
    // The delegate refused both: still Null.
    EXPECT_EQ(codeOf(good), E_ok);
    // Both names arrived although the first was refused, so one refusal doesn't end the loop over
    // the elements.
    EXPECT_EQ(owner.values, (std::vector<std::string>{"a.x", "b.y"}));

    owner.values.clear();
    const Words bad = client.call("simulation_setInstantiationParameterValues", 0, [](SelkU64JsonRequestWriter& w) {
        SelkU64JsonObjectWriter& params = w.params();
        params.encoder().writeString("data");
        {
            SelkU64JsonObjectWriter array = params.encoder().beginArray();
            SelkU64JsonObjectWriter element = params.encoder().beginObject();
            element.addMember(kName, std::string("first"));
            // This value is a number, where the first call sent strings; the element is handed
            // over just the same.
            element.addMember(kValue, uint64_t(1));
            element.close();
            array.countItem();
            // A bare 7 stands where an object with a name and a value is needed.
            params.encoder().writeU64(7);
            array.countItem();
        }
        params.countItem();
    });
    // Only the failure is checked here; the exact code is left open.
    EXPECT_NE(codeOf(bad), E_ok);
    // Elements are handed over as they are read, with no check of the whole array beforehand. The
    // first one has already reached the delegate when the second proves unreadable, and it isn't
    // taken back.
    EXPECT_EQ(owner.values, (std::vector<std::string>{"first"}));
    EXPECT_EQ(codeOf(client.call("simulation_setInstantiationParameterValues", 0, noArgs)),
              E_missing_mandatory_argument);
}

TEST_F(SimulationAddOns, InstantiationSwitchesToResetAndReleasesWaitersAtInitialResetLeave)
{
    // A failing delegate doesn't make the call itself fail: the answer is still a result object,
    // with success set to false.
    owner.instantiateCode = E_not_implemented;
    std::map<std::string, SelkValue> result = objectOf(client.call("simulation_instantiate", 0, noArgs));
    EXPECT_FALSE(result.at("success").getBool());
    // The failed attempt made no switch, so reset isn't available yet.
    EXPECT_EQ(codeOf(client.call("simulation_reset", 0, noArgs)), E_function_not_supported_by_instance);

    // Waiters queue until phase 11, whatever the calls between.
    const uint64_t first = client.post("simulation_waitForInstantiation", 0, noArgs);
    const uint64_t second = client.post("simulation_waitForInstantiation", id(), noArgs);
    EXPECT_TRUE(client.takeAnswers().empty());

    owner.instantiateCode = E_ok;
    // The failed attempt can be repeated. The owner's warning is in the issue list again and
    // doesn't turn success into false.
    result = objectOf(client.call("simulation_instantiate", 0, noArgs));
    EXPECT_TRUE(result.at("success").getBool());
    // After the switch these methods are gone on the global instance as well as on the engine.
    for (const char* gone : {"simulation_instantiate", "simulation_getInstantiationParameterInfo",
                             "simulation_setInstantiationParameterValues"}) {
        EXPECT_EQ(codeOf(client.call(gone, 0, noArgs)), E_function_not_supported_by_instance) << gone;
        EXPECT_EQ(codeOf(client.call(gone, id(), noArgs)), E_function_not_supported_by_instance) << gone;
    }
    // Reset without the argument passes false, with it the value; a refusal carries the message.
    EXPECT_EQ(codeOf(client.call("simulation_reset", 0, noArgs)), E_ok);
    EXPECT_EQ(codeOf(client.call("simulation_reset", id(),
                                 [](SelkU64JsonRequestWriter& w) { w.addParam(kAllowPartialReset, true); })),
              E_ok);
    owner.resetCode = E_simulation_running;
    const Words refused = client.call("simulation_reset", 0, noArgs);
    EXPECT_EQ(codeOf(refused), E_simulation_running);
    EXPECT_EQ(messageOf(refused), "Failed to reset simulation.");
    // The third entry is the refused reset, which did reach the delegate.
    EXPECT_EQ(owner.resets, (std::vector<bool>{false, true, false}));
    // The switch is made once.
    EXPECT_ANY_THROW(simulation->switchToInstantiatedFunctions());

    // Phases 0 to 10 must not release anyone, and neither did the successful instantiate call
    // before them.
    for (uint32_t phase = 0; phase < 11; ++phase)
        simulation->notifySimulationPhase(phase, phase);
    EXPECT_TRUE(client.takeAnswers().empty());
    // Having instantiated isn't enough: the add-on counts as instantiated only from phase 11 on.
    EXPECT_FALSE(simulation->isInstantiated());
    simulation->notifySimulationPhase(11, 11);
    const std::vector<Words> released = client.takeAnswers();
    ASSERT_EQ(released.size(), 2u);
    // The second word of an answer holds the request id, so this shows that waiters are answered
    // in the order they asked, across both targets.
    EXPECT_EQ(released[0][1], first);
    EXPECT_EQ(released[1][1], second);
    EXPECT_EQ(codeOf(released[0]), E_ok);
    // The payload behind the first four words is Null, so the waiter learns only that the wait is
    // over.
    SelkU64JsonReader nullResult(released[0].data() + 4, released[0].size() - 4);
    EXPECT_EQ(nullResult.peekType(), SelkValue::Null);
    // From now on it answers at once.
    EXPECT_EQ(codeOf(client.call("simulation_waitForInstantiation", 0, noArgs)), E_ok);
}

// The delegate's refusal reaches the client with its own code and a fixed message, on the engine's
// id and on the global instance.
TEST_F(SimulationAddOns, ShutdownAnswersTheDelegate)
{
    EXPECT_EQ(codeOf(client.call("simulation_requestShutdown", 0, noArgs)), E_ok);
    owner.shutdownCode = E_not_implemented;
    const Words refused = client.call("simulation_requestShutdown", id(), noArgs);
    EXPECT_EQ(codeOf(refused), E_not_implemented);
    EXPECT_EQ(messageOf(refused), "Failed to request shutdown.");
}

TEST_F(SimulationAddOns, PhaseEventsGoToTheirOwnStreamsInOrder)
{
    uint64_t enter = 0, reset = 0, leave = 0;
    ASSERT_EQ(client.subscribe("SELK_SIM_PHASE_RESET_ENTER", enter, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SIM_PHASE_RESET", reset, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SIM_PHASE_RESET_LEAVE", leave, noArgs, id()), E_ok);
    // Every phase is notified, but only three have a stream. The time is 100 plus the phase, so
    // each event tells which phase it came from.
    for (uint32_t phase = 0; phase < SelkInstanceSimulation::kPhaseCount; ++phase)
        simulation->notifySimulationPhase(100 + phase, phase);
    const std::vector<Event> events = client.events();
    ASSERT_EQ(events.size(), 3u);
    // Phases 13, 14 and 15 are reset enter, reset and reset leave, hence the times 113 to 115.
    const uint64_t expected[][2] = {{enter, 113}, {reset, 114}, {leave, 115}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].esId, expected[i][0]);
        EXPECT_EQ(events[i].time, expected[i][1]);
        // Phase events have no fields of their own; the stream id alone tells the phase.
        EXPECT_TRUE(events[i].fields.empty());
    }
    // Each of the twenty sources is listed with its description.
    for (uint32_t phase = 0; phase < SelkInstanceSimulation::kPhaseCount; ++phase) {
        SelkInstanceEvent::SourceEntry* source =
            engine.getComposer().getEventAddOn().findSource(SelkInstanceSimulation::phaseName(phase));
        // Asserted because the next line reads through the pointer.
        ASSERT_NE(source, nullptr) << phase;
        EXPECT_FALSE(source->info.description.empty());
    }
}

TEST_F(SimulationAddOns, AddOnsGoingFirstTakeTheirStreamsAndFunctionsAlong)
{
    uint64_t timeStream = 0, phaseStream = 0;
    ASSERT_EQ(client.subscribe("SELK_SIMULATION_TIME_EVENT", timeStream, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SIM_PHASE_INIT", phaseStream, noArgs, id()), E_ok);
    // The event add-on belongs to the engine, which stays alive, so this reference remains valid
    // after both add-ons are gone.
    SelkInstanceEvent& events = engine.getComposer().getEventAddOn();
    EXPECT_NE(events.getEventStream(timeStream), nullptr);
    // Here the time add-on goes first, the reverse of the order in TearDown, so neither may depend
    // on the other still being there.
    time.reset();
    simulation.reset();
    EXPECT_EQ(events.getEventStream(timeStream), nullptr);
    EXPECT_EQ(events.getEventStream(phaseStream), nullptr);
    EXPECT_EQ(codeOf(client.call("simulationTime_get", id(), noArgs)), E_function_not_supported_by_instance);
    // The id is unknown to the client's methods too, not just absent from the lookup above.
    EXPECT_EQ(codeOf(client.call("eventStream_enable", id(),
                                 [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsIdArg, timeStream); })),
              E_unknown_event_stream_id);
}

TEST_F(SimulationAddOns, StreamsDestroyedOrDisabledDuringASynchronousSendAreSkippedOrDeletedAfterIt)
{
    Client second{global, "client.second"};
    Client third{global, "client.third"};
    Client* clients[] = {&client, &second, &third};
    constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
    uint64_t esIds[3] = {};
    // The first two streams are synchronous and the third gets notifications, so both ways of
    // delivery take part in the same send.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(clients[i]->subscribe(
                      "SELK_SIMULATION_TIME_EVENT", esIds[i],
                      [&](SelkU64JsonRequestWriter& w) { w.addParam(kSyncEc, i != 2); }, id()),
                  E_ok);
    }
    // Whichever stream is sent first: its client destroys its own stream (still sending) and one other, and
    // disables the last.
    int received = 0;
    for (int i = 0; i < 3; ++i) {
        // Copied into the handler by value together with i, because the handler runs after this
        // loop has ended.
        Client* self = clients[i];
        self->onEvent = [&, self, i](const Event&) {
            // Only the first delivery acts. Later ones would still be counted, which would make
            // the check for a single delivery fail.
            if (received++ != 0)
                return;
            // The indices wrap around: if the second client is first, it destroys streams 1 and 2
            // and disables stream 0.
            const uint64_t own = esIds[i], other = esIds[(i + 1) % 3], last = esIds[(i + 2) % 3];
            for (const auto& [method, esId] : {std::pair<const char*, uint64_t>{"eventStream_destroy", own},
                                               {"eventStream_destroy", other},
                                               {"eventStream_disable", last}}) {
                // A plain copy is needed because C++17 doesn't allow a lambda to capture a
                // structured binding.
                const uint64_t target = esId;
                self->post(method, id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsIdArg, target); });
            }
        };
    }
    owner.running = false;
    time->notifySimulationTimeEvent(1);
    // The other two streams were destroyed or disabled before their turn, so the send that was
    // already under way had to pass over them.
    EXPECT_EQ(received, 1);
    SelkInstanceEvent& events = engine.getComposer().getEventAddOn();
    int destroyed = 0;
    for (uint64_t esId : esIds)
        destroyed += events.getEventStream(esId) == nullptr ? 1 : 0;
    // The stream being sent and the other destroyed one are gone once the send is over; the
    // disabled one still exists.
    EXPECT_EQ(destroyed, 2);
    // The set holds nothing although the disabled stream still exists, so it has to contain
    // enabled streams only.
    EXPECT_TRUE(time->getEventStreamSet()->empty());
    time->notifySimulationTimeEvent(1);
    EXPECT_EQ(received, 1);
    // The handlers refer to local variables of this test, and the fixture's client outlives them.
    for (Client* each : clients)
        each->onEvent = nullptr;
}

// In process a notification reaches its receiver while it is being sent, as a synchronous call does.
TEST_F(SimulationAddOns, ANotificationStreamDestroyedByItsReceiverDuringDeliveryGoesAfterTheSend)
{
    constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
    uint64_t esId = 0;
    // syncEc is given as false explicitly, so this is a notification stream even though its
    // receiver runs during the send.
    ASSERT_EQ(client.subscribe(
                  "SELK_SIMULATION_TIME_EVENT", esId, [&](SelkU64JsonRequestWriter& w) { w.addParam(kSyncEc, false); },
                  id()),
              E_ok);
    int received = 0;
    client.onEvent = [&](const Event&) {
        ++received;
        // The stream destroys itself while its own event is being delivered, so its removal has to
        // wait until the send no longer needs it.
        client.post("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsIdArg, esId); });
    };
    owner.running = false;
    time->notifySimulationTimeEvent(1);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(engine.getComposer().getEventAddOn().getEventStream(esId), nullptr);
    EXPECT_TRUE(time->getEventStreamSet()->empty());
    // A second event finds no stream left, which shows that the send didn't put the destroyed one
    // back.
    time->notifySimulationTimeEvent(1);
    EXPECT_EQ(received, 1);
    client.onEvent = nullptr;
}

TEST_F(SimulationAddOns, ADestroyedStreamsIdIsTheNextOneGivenOut)
{
    uint64_t a = 0, b = 0, c = 0;
    ASSERT_EQ(client.subscribe("SELK_SIMULATION_TIME_EVENT", a, noArgs, id()), E_ok);
    ASSERT_EQ(client.subscribe("SELK_SIMULATION_TIME_EVENT", b, noArgs, id()), E_ok);
    EXPECT_NE(a, b);
    EXPECT_EQ(codeOf(client.call("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) {
                  w.addParam(kEsIdArg, a);
              })),
              E_ok);
    // The second attempt with the same id must fail; the id is free until a new stream takes it.
    EXPECT_EQ(codeOf(client.call("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) {
                  w.addParam(kEsIdArg, a);
              })),
              E_unknown_event_stream_id);
    ASSERT_EQ(client.subscribe("SELK_SIM_PHASE_INIT", c, noArgs, id()), E_ok);
    // The new stream belongs to a different source, so ids come from one pool shared by the
    // sources of the instance.
    EXPECT_EQ(c, a);
    // Only b and the new stream of another source are left: one time event reaches b alone.
    time->notifySimulationTimeEvent(0);
    ASSERT_EQ(client.events().size(), 1u);
    EXPECT_EQ(client.events()[0].esId, b);
}

TEST_F(SimulationAddOns, CounterStreamsSendOnlyWhatTheirModeNames)
{
    constexpr SelkU64JsonEncodedName kCounter("counter");
    constexpr SelkU64JsonEncodedName kStartVal("startVal");
    constexpr SelkU64JsonEncodedName kCounterMode("counterMode");
    // The counter goes up by one for each event and overflows when it wraps to 0. In the first row
    // it goes from ~0 - 1 to ~0, overflows, is sent and reloaded to ~0 - 1, then ends at ~0.
    // Without reload, a start of ~0 goes to 0, 1, 2. In the last row the overflow disables the
    // stream, so the counter stays at 0 and nothing is sent.
    const struct {
        const char* what;
        uint64_t startVal;
        std::vector<const char*> flags;
        size_t sent;
        uint64_t counterAfter;
    } rows[] = {
        {"overflow traced and reloaded", ~uint64_t(0) - 1, {"overflowTrace", "overflowReload"}, 1, ~uint64_t(0)},
        {"no flags", 7, {}, 0, 10},
        {"every non-overflow", 0, {"nonOverflowTrace"}, 3, 3},
        {"overflow without reload", ~uint64_t(0), {"overflowTrace"}, 1, 2},
        {"overflow disables", ~uint64_t(0), {"overflowDisableTrace", "nonOverflowTrace"}, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Client watcher{global, std::string("client.") + row.what};
        uint64_t esId = 0;
        ASSERT_EQ(watcher.subscribe(
                      "SELK_SIMULATION_TIME_EVENT", esId,
                      [&](SelkU64JsonRequestWriter& w) {
                          w.addParam(kCounter, true);
                          w.addParam(kStartVal, row.startVal);
                          // Only the flags a row names are put into the map; the ones left out
                          // count as off.
                          std::map<std::string, SelkValue> mode;
                          for (const char* flag : row.flags)
                              mode[flag] = SelkValue(true);
                          w.addParam(kCounterMode, mode);
                      },
                      id()),
                  E_ok);
        const Words before = watcher.call("eventStream_getCounter", id(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEsIdArg, esId);
        });
        ASSERT_EQ(codeOf(before), E_ok);
        // The result is a plain number, so it is the first payload word itself. Subscribing alone
        // must not have counted anything.
        EXPECT_EQ(before.at(4), row.startVal);
        for (int i = 0; i < 3; ++i)
            time->notifySimulationTimeEvent(0);
        // Counts what was sent and not what happened: there were three events in every row.
        EXPECT_EQ(watcher.events().size(), row.sent);
        const Words after = watcher.call("eventStream_getCounter", id(), [&](SelkU64JsonRequestWriter& w) {
            w.addParam(kEsIdArg, esId);
        });
        EXPECT_EQ(after.at(4), row.counterAfter);
        // Removes the stream before the next row, so that no row leaves a stream on the shared
        // time event source.
        watcher.call("eventStream_destroy", id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsIdArg, esId); });
    }
    uint64_t plain = 0;
    ASSERT_EQ(client.subscribe("SELK_SIMULATION_TIME_EVENT", plain, noArgs, id()), E_ok);
    // A stream made without the counter parameter has no counter to read, and says so instead of
    // answering 0.
    const Words refused =
        client.call("eventStream_getCounter", id(), [&](SelkU64JsonRequestWriter& w) { w.addParam(kEsIdArg, plain); });
    EXPECT_EQ(codeOf(refused), E_not_a_counter);
    EXPECT_EQ(messageOf(refused), "Not a counter");
}

} // namespace
