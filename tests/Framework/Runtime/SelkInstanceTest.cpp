/*
 * Tests how the engine serves JSON-RPC requests, mainly on which thread a message is handled. A
 * message routed from a foreign thread is queued by the engine's proxy and handled later by
 * processProxiedMessages on the simulation thread, while simulation threads are served at once. In
 * these tests the thread that calls makeEngine is the simulation thread. Other tests cover server
 * start, the thread id registers, checkpoints, reset, simulation time and instantiation
 * parameters. Environment variables have to be set before makeEngine, because the engine reads
 * them while it is being set up.
 */
#include "SelkDoubles.h"

#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using selktest::events;
using selktest::RecordingEndpoint;
using selktest::server;
using Strings = std::vector<std::string>;
using Words = std::vector<uint64_t>;

namespace E = selk::r0master;

uint32_t self()
{
    return kl::platform::currentThreadId();
}

// Runs body on a thread of its own and waits for it; returns that thread's id.
template <typename Body>
uint32_t onForeignThread(Body body)
{
    // Written on the new thread and read after join.
    std::atomic<uint32_t> id{0};
    std::thread thread([&] {
        // The id is stored before body runs, on the same thread, so it matches what body sees.
        id = self();
        body();
    });
    thread.join();
    return id.load();
}

TEST(SelkInstance, SetUpInstallsTheProxyFirstAndNamesTheComponent)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // The event list belongs to the whole process and makeEngine doesn't clear it, so entries 0
    // and 1 are this engine's only when no earlier engine was created in the process.
    const Strings all = events().all();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0], "setProxyInterface(engine)");
    EXPECT_EQ(all[1], "createEngineInstance");
    EXPECT_EQ(server().connection.proxy.load(), engine->selkProxy());

    selktest::DoubleInstance& instance = server().engineInstance.instance;
    // Made raising errors, the instance answers error codes to the engine.
    EXPECT_FALSE(instance.caller.throwsOnError());
    // The component name is published as a string property of the instance during set-up.
    const auto property = instance.getProperties().find("componentName");
    ASSERT_NE(property, instance.getProperties().end());
    EXPECT_EQ(property->second.getType(), E::SelkValue::String);
    EXPECT_EQ(property->second.text(), "scx::SimulationEngine");
}

// One combination of the two environment variables and whether the server is expected to start. A
// null pointer means the variable is removed, which is different from setting it to "0".
struct StartVariables {
    const char* name;
    const char* startServer; // null: unset
    const char* allowRemote;
    bool starts;
};

// Lets the test framework print a row by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const StartVariables& row)
{
    return out << row.name;
}

class SelkServerAtConstruction : public testing::TestWithParam<StartVariables> {};

TEST_P(SelkServerAtConstruction, TheFirstVariableSetDecides)
{
    const StartVariables& row = GetParam();
    // Both variables are set or removed for each row, so nothing inherited from the surrounding
    // environment can influence the result.
    for (const auto& [name, value] : {std::make_pair("SELK_START_SERVER", row.startServer),
                                      std::make_pair("SELK_ALLOW_REMOTE_CONNECTION", row.allowRemote)}) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    selktest::makeEngine();
    const Strings all = events().all();
    // The start call is recognised by its exact event text, which also fixes the range of ports
    // tried: 7100 to 7163.
    const bool started = std::find(all.begin(), all.end(), "tcpServer_start(7100, 7163)") != all.end();
    EXPECT_EQ(started, row.starts);
}

// SELK_START_SERVER decides whenever it is set: "0" there keeps the server off although remote
// connections are allowed. SELK_ALLOW_REMOTE_CONNECTION counts only when the first one is unset,
// as in the last two rows.
INSTANTIATE_TEST_SUITE_P(Rows, SelkServerAtConstruction,
                         testing::Values(StartVariables{"Neither", nullptr, nullptr, false},
                                         StartVariables{"StartServer", "1", nullptr, true},
                                         StartVariables{"StartServerOffWinsOverRemote", "0", "1", false},
                                         StartVariables{"RemoteAlone", nullptr, "true", true},
                                         StartVariables{"RemoteOff", nullptr, "0", false}),
                         [](const testing::TestParamInfo<StartVariables>& info) {
                             // The row name becomes part of the test's name, so it must be unique
                             // and made of letters and digits.
                             return std::string(info.param.name);
                         });

TEST(SelkInstance, AForeignThreadsMessageIsCopiedAndHandledOnTheSimulationThread)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // Static because the queue refers to the endpoint by pointer and the engine lives until exit,
    // longer than the test body.
    static RecordingEndpoint endpoint;
    const Words sent = selktest::message(6);
    Words noHeader = sent;
    // The length is still 6, but the top byte is 0xB0 where a message has 0xE1, so the word is no
    // message header.
    noHeader[0] = 0xB000000000000006ull;
    Words noLength = sent;
    // A proper message header whose length field is 0.
    noLength[0] = 0xE100000000000000ull;

    const uint32_t foreign = onForeignThread([&] {
        Words buffer = sent;
        // The buffer now has 7 words while the header says 6; the extra word must not appear in
        // the copy.
        buffer.push_back(0xDEAD); // beyond the header's length
        server().connection.route(&endpoint, 1, buffer.data());
        // The sender's buffer is gone once the call returns.
        std::fill(buffer.begin(), buffer.end(), 0);
        // Neither malformed message is refused on the sending thread, as the next checks show.
        server().connection.route(&endpoint, 1, noHeader.data());
        server().connection.route(&endpoint, 1, noLength.data());
    });
    ASSERT_NE(foreign, self());
    EXPECT_TRUE(endpoint.handled().empty());
    // The malformed two are counted as pending too: they are sorted out when the queue is
    // processed.
    EXPECT_EQ(engine->pendingWork(), 3u);

    // With false the call works off what is queued and returns without waiting for more.
    EXPECT_EQ(engine->processProxiedMessages(false), E::E_ok);
    const std::vector<RecordingEndpoint::Handled> handled = endpoint.handled();
    // The word without the message header and the header of no words are dropped.
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].thread, self());
    // The sender's buffer was zeroed after the call, so equality with the original shows that the
    // words were copied at queueing time.
    EXPECT_EQ(handled[0].words, sent);
    EXPECT_EQ(engine->pendingWork(), 0u);
}

// An endpoint that fails on its first message.
class FailingOnceEndpoint : public RecordingEndpoint {
public:
    void selkHandleMessage(const uint64_t* message) override
    {
        // exchange returns the previous value: false for the first message, which throws, and true
        // for later ones, which are recorded.
        if (!failed_.exchange(true))
            throw std::runtime_error("handler failed");
        RecordingEndpoint::selkHandleMessage(message);
    }

private:
    std::atomic<bool> failed_{false};
};

TEST(SelkInstance, AQueuedMessageWhoseHandlerFailsIsDroppedAndTheNextOneHandled)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    static FailingOnceEndpoint endpoint;
    const Words sent = selktest::message(3);
    onForeignThread([&] {
        // The same message is queued twice: the first delivery throws, the second must still
        // arrive.
        server().connection.route(&endpoint, 1, sent.data());
        server().connection.route(&endpoint, 1, sent.data());
    });
    // The handler's exception stays inside the processing loop; the caller sees success and an
    // empty queue.
    EXPECT_EQ(engine->processProxiedMessages(false), E::E_ok);
    ASSERT_EQ(endpoint.handled().size(), 1u);
    EXPECT_EQ(endpoint.handled()[0].words, sent);
    EXPECT_EQ(engine->pendingWork(), 0u);
}

TEST(SelkInstance, SimulationThreadsAreServedAtOnce)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    static RecordingEndpoint endpoint;
    const Words sent = selktest::message(4);

    // Sent from the simulation thread itself, so it is handled before route returns and never
    // waits in the queue.
    server().connection.route(&endpoint, 1, sent.data());
    // A thread declared synchronous with the simulation counts as one of its threads.
    const uint32_t registered = onForeignThread([&] {
        // Has to come before route: an unregistered thread's message would be queued and not
        // handled here.
        engine->addSimulationThreadId(self());
        server().connection.route(&endpoint, 1, sent.data());
    });

    const std::vector<RecordingEndpoint::Handled> handled = endpoint.handled();
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].thread, self());
    EXPECT_EQ(handled[1].thread, registered);
    EXPECT_EQ(handled[1].words, sent);
    EXPECT_EQ(engine->pendingWork(), 0u);
}

TEST(SelkInstance, WithProxyingDisabledAForeignThreadsMessageIsHandledThereAtOnce)
{
    // Set before makeEngine, since the engine takes the setting over when it is created.
    setenv("QZ_SCX_DISABLE_VEXI_PROXYING", "1", 1);
    scx::SimulationEngine* engine = selktest::makeEngine();
    ASSERT_FALSE(engine->proxyingEnabled());
    static RecordingEndpoint endpoint;
    const Words sent = selktest::message(3);
    // The proxy is still installed but handles the message on the calling thread, so the recorded
    // thread is the foreign one.
    const uint32_t foreign = onForeignThread([&] { server().connection.route(&endpoint, 1, sent.data()); });
    ASSERT_EQ(endpoint.handled().size(), 1u);
    EXPECT_EQ(endpoint.handled()[0].thread, foreign);
    EXPECT_EQ(engine->pendingWork(), 0u);
}

TEST(SelkInstance, QueuedMessagesAreOnlyProcessedOnSimulationThreads)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    int32_t offThread = 0;
    // The proxy is installed at this point, so the refusal comes from the engine and not from the
    // double's own answer for a missing proxy.
    onForeignThread([&] { offThread = server().connection.processAsyncMessages(false); });
    EXPECT_EQ(offThread, E::E_current_thread_does_not_have_a_message_queue);
    // Nothing queued, no wait: at once.
    EXPECT_EQ(server().connection.processAsyncMessages(false), E::E_ok);

    // Waiting, the simulation thread handles the message that a foreign thread queues later.
    static RecordingEndpoint endpoint;
    const Words sent = selktest::message(5);
    std::thread sender([&] {
        // The pause makes it likely that the main thread is already waiting when the message
        // comes. The checks hold in the other order too, since a message queued earlier is handled
        // as well.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server().connection.route(&endpoint, 1, sent.data());
    });
    // With true the call blocks until there is work, handles it and then returns, so the endpoint
    // can be checked right after.
    EXPECT_EQ(server().connection.processAsyncMessages(true), E::E_ok);
    sender.join();
    ASSERT_EQ(endpoint.handled().size(), 1u);
    EXPECT_EQ(endpoint.handled()[0].thread, self());
    EXPECT_EQ(engine->pendingWork(), 0u);
}

TEST(SelkInstance, EndDropsQueuedMessagesAndWithdrawsTheProxy)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    static RecordingEndpoint endpoint;
    const Words sent = selktest::message(4);
    onForeignThread([&] { server().connection.route(&endpoint, 1, sent.data()); });
    // Makes sure there is something to drop; otherwise the zero after end would prove nothing.
    ASSERT_EQ(engine->pendingWork(), 1u);

    // Ending empties the queue without calling the endpoints, so a request still waiting at this
    // point gets no handling at all.
    engine->end();
    EXPECT_EQ(engine->pendingWork(), 0u);
    EXPECT_TRUE(endpoint.handled().empty());
    EXPECT_EQ(server().connection.proxy.load(), nullptr);
    // Without the engine's proxy the message is delivered on the receiving thread.
    const uint32_t foreign = onForeignThread([&] { server().connection.route(&endpoint, 1, sent.data()); });
    ASSERT_EQ(endpoint.handled().size(), 1u);
    EXPECT_EQ(endpoint.handled()[0].thread, foreign);
}

// Builds a register description with just the name filled in, which is what the engine uses to
// tell the registers apart.
E::ResourceInfo resource(const char* name)
{
    E::ResourceInfo info;
    info.name = name;
    return info;
}

TEST(SelkInstance, ThreadIdRegistersNameTheSimulationThreadAndTheReader)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    const std::string simulation = std::to_string(self());
    E::ResourceReadResult result;
    EXPECT_EQ(engine->readThreadIdRegister(resource("ThreadIdSimulation"), result), E::E_ok);
    EXPECT_EQ(engine->readThreadIdRegister(resource("ThreadIdResourceRd"), result), E::E_ok);
    // Each read appends to the result, so two reads into one object leave two strings in order.
    // Both name the same thread because the reader is the simulation thread.
    EXPECT_EQ(result.strings, (Strings{simulation, simulation}));

    E::ResourceReadResult foreignResult;
    const uint32_t foreign = onForeignThread([&] {
        // The engine is called directly here, without the message queue, so the reading thread
        // really is the foreign one. The simulation id stays the same, whoever asks.
        engine->readThreadIdRegister(resource("ThreadIdSimulation"), foreignResult);
        engine->readThreadIdRegister(resource("ThreadIdResourceRd"), foreignResult);
    });
    EXPECT_EQ(foreignResult.strings, (Strings{simulation, std::to_string(foreign)}));

    E::ResourceReadResult unknown;
    // An unknown name gives an error and leaves the result empty.
    EXPECT_EQ(engine->readThreadIdRegister(resource("ThreadIdOther"), unknown), E::E_unknown_resource_id);
    EXPECT_TRUE(unknown.strings.empty());
    EXPECT_TRUE(unknown.data.empty());

    const std::string text = "1";
    E::ResourceWriteValue value;
    // Holds a pointer to text, which therefore has to stay alive during the writes below.
    value.str = &text;
    EXPECT_EQ(engine->writeThreadIdRegister(resource("ThreadIdSimulation"), value),
              E::E_error_writing_read_only_resource);
    EXPECT_EQ(engine->writeThreadIdRegister(resource("ThreadIdResourceRd"), value),
              E::E_error_writing_read_only_resource);
    // The name is looked up first: an unknown register is reported as unknown, not as read-only.
    EXPECT_EQ(engine->writeThreadIdRegister(resource(""), value), E::E_unknown_resource_id);
}

// A request from a foreign thread that reads the reader's register while it is handled.
class RegisterReadingEndpoint : public E::SelkInterface {
public:
    explicit RegisterReadingEndpoint(scx::SimulationEngine* engine) : engine_(engine) {}
    void selkHandleMessage(const uint64_t*) override
    {
        // Reads the register from inside the handler, so the result names the thread on which the
        // engine runs the request.
        engine_->readThreadIdRegister(resource("ThreadIdResourceRd"), result);
    }
    E::ResourceReadResult result;

private:
    scx::SimulationEngine* engine_;
};

TEST(SelkInstance, ARegisterReadByAForeignRequestNamesTheSimulationThread)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    static RegisterReadingEndpoint endpoint(engine);
    const Words sent = selktest::message(3);
    onForeignThread([&] { server().connection.route(&endpoint, 1, sent.data()); });
    // Handling happens here, on the simulation thread. The register therefore names that thread
    // and not the sender, in contrast to the direct call from a foreign thread in the previous
    // test.
    engine->processProxiedMessages(false);
    EXPECT_EQ(endpoint.result.strings, (Strings{std::to_string(engine->simulationThreadId())}));
}

TEST(SelkInstance, TheEngineCheckpointIsServedByTheInstancesCheckpointAddOn)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // The add-on is checked only when there is a checkpoint object for it to serve.
    if (engine->checkpointObject() == nullptr)
        GTEST_SKIP() << "the engine has no checkpoint object";
    selk::r0master::SelkInstance& instance = server().engineInstance.instance;
    ASSERT_TRUE(instance.getComposer().hasCheckpointAddOn());
    selk::r0master::SelkInstanceCheckpoint& checkpoint = instance.getComposer().getCheckpointAddOn();
    char pattern[] = "/tmp/enginecpXXXXXX";
    // mkdtemp changes the pattern in place and creates the directory, which must exist before a
    // save.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    EXPECT_EQ(checkpoint.getSaveDelegate()(dir), E::E_ok);
    // Saving writes the stream "root" under the prefix SIMULATIONENGINE, joined by a dash. The
    // restore that follows reads from the same directory.
    EXPECT_TRUE(std::filesystem::exists(dir + "/SIMULATIONENGINE-root"));
    EXPECT_EQ(checkpoint.getRestoreDelegate()(dir), E::E_ok);
    // A missing directory and a regular file in its place are refused.
    std::ofstream(dir + "/plain") << "x";
    // Neither path is a directory: one doesn't exist, the other is a regular file. Save and
    // restore each answer with their own error code.
    for (const std::string& bad : {dir + "/missing", dir + "/plain"}) {
        EXPECT_EQ(checkpoint.getSaveDelegate()(bad), E::E_error_saving_checkpoint) << bad;
        EXPECT_EQ(checkpoint.getRestoreDelegate()(bad), E::E_error_restoring_checkpoint) << bad;
    }
    std::filesystem::remove_all(dir);
}

TEST(SelkInstance, ResetNeedsPartialResetOrASingleSubsystem)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // The argument 0 asks for a full reset, which is refused while the engine is not in
    // single-subsystem mode; 1 asks for a partial one.
    EXPECT_EQ(engine->selkSimulationReset(0), E::E_full_reset_not_supported);
    // Counted after the refused call, so that phases emitted earlier are left out and the
    // comparison sees just the two resets that follow.
    const size_t before = server().engineInstance.phases().size();
    EXPECT_EQ(engine->selkSimulationReset(1), E::E_ok);
    engine->setSingleSubsystemMode(true);
    EXPECT_EQ(engine->selkSimulationReset(0), E::E_ok);
    // Each reset that is carried out emits the reset phases.
    const std::vector<uint32_t> phases = server().engineInstance.phases();
    // Two accepted resets, one partial and one in single-subsystem mode, each contribute 13, 14,
    // 15 in this order.
    EXPECT_EQ(std::vector<uint32_t>(phases.begin() + static_cast<long>(before), phases.end()),
              (std::vector<uint32_t>{13, 14, 15, 13, 14, 15}));
}

TEST(SelkInstance, WhileTheSimulationRunsResetIsRefusedAndTimeIsRunning)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // Static, so the simulation's lambdas use them without capturing references to locals of the
    // test; atomic, since they are written on another thread.
    static std::atomic<int32_t> resetResult{-1};
    static std::atomic<bool> running{false};
    static std::atomic<uint64_t> ticks{0}, rate{0};
    // The scenario must be set before the top module is created and the simulation starts, because
    // its hook starts the thread that does the probing.
    enginetest::scenario().onReset = [engine](kl::KLControlProtocol&, kl::SimulationContext* context) {
        enginetest::startThread(context, [engine, context] {
            // Lets 10 ticks pass first, which is the exact tick count expected after the run.
            enginetest::schedulerOf(context)->wait(10);
            resetResult = engine->selkSimulationReset(1);
            uint64_t t = 0, r = 0;
            bool on = false;
            engine->selkSimulationTimeGet(t, r, on);
            ticks = t;
            rate = r;
            running = on;
            // The request made inside the run is what lets sc_start return.
            EXPECT_EQ(engine->selkRequestShutdown(), E::E_ok);
            // The thread doesn't return after its request; it keeps yielding to the scheduler
            // until the stop takes effect.
            for (;;)
                enginetest::schedulerOf(context)->wait(10);
        });
    };
    // Created before sc_start, as SystemC needs its modules in place when elaboration begins.
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    sc_core::sc_start();

    // Even a partial reset, accepted before the run, is refused while the simulation is running.
    EXPECT_EQ(resetResult.load(), E::E_simulation_running);
    EXPECT_TRUE(running.load());
    EXPECT_EQ(ticks.load(), 10u);
    // The rate is ticks per second, the inverse of the tick period, cut to a whole number in the
    // same way as the engine's answer.
    EXPECT_EQ(rate.load(), static_cast<uint64_t>(1.0 / engine->scheduler()->getTickPeriodSeconds()));
    EXPECT_TRUE(engine->stopRequested());
}

TEST(SelkInstance, TimeBeforeTheRunIsZeroAndStopped)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // The outputs start at values other than the expected ones, so each must have been written by
    // the call.
    uint64_t ticks = 99, rate = 0;
    bool running = true;
    EXPECT_EQ(engine->selkSimulationTimeGet(ticks, rate, running), E::E_ok);
    EXPECT_EQ(ticks, 0u);
    // Before the run the rate is 10 to the power of 12 ticks per second, that is one tick per
    // picosecond.
    EXPECT_EQ(rate, 1000000000000u);
    EXPECT_FALSE(running);
}

// Wraps raw words as an array value; no check is made here, so rows can hold malformed data on
// purpose.
E::SelkValue arrayValue(const Words& words)
{
    E::SelkValue value;
    value.setU64JsonDataForObjectOrArray(E::SelkValue::Array, words.data(), words.size());
    return value;
}

TEST(SelkInstance, InstantiationParameterValuesAreTextOrExactlyOneNumber)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    E::SelkValue object;
    // An object of two words, its header and a zero entry count.
    const Words emptyObject{0xB000000000000002ull, 0};
    object.setU64JsonDataForObjectOrArray(E::SelkValue::Object, emptyObject.data(), emptyObject.size());
    // Packed arrays start with 0x8 and carry the number of elements in the low bits:
    // 0x8000000000000001, 42 is one number. General arrays start with 0xA, carry their total words
    // in the low bits and their element count in the second word; the long number takes two words,
    // so one element makes 4 words. A complete array with a count other than one gives a size
    // error. Missing words are found first: 0x8000000000000003 followed by a single number is a
    // type mismatch, although its count is wrong too.
    const struct {
        const char* name;
        E::SelkValue value;
        int32_t result;
    } rows[] = {
        {"text", E::SelkValue("7"), E::E_ok},
        {"packed one", arrayValue({0x8000000000000001ull, 42}), E::E_ok},
        {"array of one long number", arrayValue({0xA000000000000004ull, 1, 0xC000000000000000ull, 1ull << 62}),
         E::E_ok},
        {"packed two", arrayValue({0x8000000000000002ull, 1, 2}), E::E_data_size_error},
        {"array of two", arrayValue({0xA000000000000004ull, 2, 7, 8}), E::E_data_size_error},
        {"packed none", arrayValue({0x8000000000000000ull}), E::E_data_size_error},
        {"array holding a text", arrayValue({0xA000000000000003ull, 1, 0x2000000000000000ull}), E::E_type_mismatch},
        {"packed cut short", arrayValue({0x8000000000000003ull, 1}), E::E_type_mismatch},
        {"array cut short", arrayValue({0xA000000000000009ull, 1, 5}), E::E_type_mismatch},
        {"no words", arrayValue({}), E::E_type_mismatch},
        {"number", E::SelkValue(uint64_t{5}), E::E_type_mismatch},
        {"boolean", E::SelkValue(true), E::E_type_mismatch},
        {"object", object, E::E_type_mismatch},
    };
    for (const auto& row : rows) {
        E::InstantiationParameterValue value{"board.param", row.value};
        // The row name is printed on failure, since the loop would otherwise not show which value
        // was answered wrongly.
        EXPECT_EQ(engine->setInstantiationParameterValue(value), row.result) << row.name;
    }
}

TEST(SelkInstance, ShutdownRequestStopsTheRun)
{
    scx::SimulationEngine* engine = selktest::makeEngine();
    // No simulation has been started, so the request is simply remembered and can be read back
    // through stopRequested.
    EXPECT_EQ(engine->selkRequestShutdown(), E::E_ok);
    EXPECT_TRUE(engine->stopRequested());
}

} // namespace
