// The library's broker, factory and simulation over the toy board and the real engine: parameter
// numbering and the persistent parameter map, the instantiation refusals, targets, the listing and
// selection of simulations, and the forwarding of the engine's messages.
#include "standalone/broker/KlVEXI2Broker.h"
#include "standalone/broker/KlVEXI2Simulation.h"
#include "tests/standalone/ToyBoard.h"
#include "tests/support/Eventually.h"
#include "tests/support/OutputCapture.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/platform/Process.h"
#include "standalone/SimulationEngine.h"
#include "runtime/services/GlobalSystemAttributes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace eslapi;

namespace {

class AllVisible : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

struct ErrorEntry {
    uint32_t severity;
    uint32_t code;
    uint32_t parameterId;
    std::string text;
};

class RecordingCallbacks : public VEXISimulationCallback, public VEXIErrorCallback {
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void simMessage(const char* message) override { messages.push_back(message); }
    void simShutdown() override { ++shutdowns; }
    void simKilled() override { ++kills; }
    void Error(uint32_t severity, uint32_t code, uint32_t parameterId, const char* text) override
    {
        errors.push_back({severity, code, parameterId, text});
    }

    std::vector<std::string> messages;
    std::vector<ErrorEntry> errors;
    int shutdowns = 0;
    int kills = 0;
};

const bool kAllOn[3] = {true, true, true};

// Each case runs in each of the engine's queue modes, chosen from the environment when it is made.
class BrokerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        unsetenv("KL_USE_SCHEDULER_EVENT_LOOP");
        unsetenv("KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI");
        if (GetParam() == "internal")
            setenv("KL_USE_SCHEDULER_EVENT_LOOP", "0", 1);
        else if (GetParam() == "single")
            setenv("KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI", "1", 1);
        toyboard::record().configured.clear();
        toyboard::record().failure = toyboard::Failure::None;
        broker_ = new KlVEXI2Broker(new toyboard::ToyFactory, "Toy");
        factory_ = &broker_->factory();
    }
    void TearDown() override { broker_->Release(); }

    std::vector<VEXIParameterInfo_t> parameters()
    {
        std::vector<VEXIParameterInfo_t> infos(16);
        uint32_t actual = 0;
        EXPECT_EQ(factory_->GetParameterInfos(0, 16, infos.data(), &actual), VEXI_STATUS_OK);
        infos.resize(actual);
        return infos;
    }

    uint32_t idOf(const std::string& name)
    {
        for (const VEXIParameterInfo_t& info : parameters()) {
            if (name == info.name)
                return info.id;
        }
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    VEXISimulation* instantiate(std::vector<VEXIParameterValue_t> values, const bool* enable = kAllOn)
    {
        VEXIParameterValue_t end;
        end.parameterID = KlVEXI2SimulationFactory::kEndOfValues;
        values.push_back(end);
        return factory_->Instantiate(values.data(), &callbacks_, &callbacks_, enable);
    }

    kl::Params lastConfigured()
    {
        std::lock_guard<std::mutex> guard(toyboard::record().mutex);
        EXPECT_FALSE(toyboard::record().configured.empty());
        return toyboard::record().configured.empty() ? kl::Params() : toyboard::record().configured.back();
    }

    AllVisible attributes_;
    KlVEXI2Broker* broker_ = nullptr;
    KlVEXI2SimulationFactory* factory_ = nullptr;
    RecordingCallbacks callbacks_;
};

TEST_P(BrokerTest, ParametersAreNumberedInListOrderUnderTheirPathsAndNullDescriptionsAreHidden)
{
    const std::vector<VEXIParameterInfo_t> infos = parameters();
    std::vector<std::tuple<uint32_t, std::string>> listed;
    for (const VEXIParameterInfo_t& info : infos)
        listed.emplace_back(info.id, info.name);
    const std::vector<std::tuple<uint32_t, std::string>> expected{
        {0x20000000, "s"}, {0x20000001, "n"}, {0x20000002, "sub.m"}};
    EXPECT_EQ(listed, expected);
    // The hidden parameter's default is still in the map, and reaches the model.
    ASSERT_NE(instantiate({}), nullptr);
    const kl::Params seen = lastConfigured();
    EXPECT_EQ(seen.value("hidden"), "42");
    EXPECT_EQ(seen.value("s"), "default text");
    EXPECT_EQ(seen.value("sub.m"), "7");
}

TEST_P(BrokerTest, GetParameterInfosChecksItsOutputsAndAnswersNothingPastTheEnd)
{
    VEXIParameterInfo_t info;
    uint32_t actual = 99;
    EXPECT_EQ(factory_->GetParameterInfos(0, 1, &info, nullptr), VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(factory_->GetParameterInfos(0, 1, nullptr, &actual), VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 0u);
    actual = 99;
    EXPECT_EQ(factory_->GetParameterInfos(3, 1, &info, &actual), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(factory_->GetParameterInfos(2, 5, &info, &actual), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_STREQ(info.name, "sub.m");
}

TEST_P(BrokerTest, ValuesOfOneInstantiateRemainForTheNext)
{
    VEXISimulation* first = instantiate({VEXIParameterValue_t(idOf("s"), VEXI_PARAM_STRING, 0, "first"),
                                         VEXIParameterValue_t(idOf("n"), VEXI_PARAM_INT, 9, "")});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lastConfigured().value("s"), "first");
    first->Release(true);
    VEXISimulation* second = instantiate({VEXIParameterValue_t(idOf("n"), VEXI_PARAM_INT, 10, "")});
    ASSERT_NE(second, nullptr);
    const kl::Params seen = lastConfigured();
    EXPECT_EQ(seen.value("s"), "first");
    EXPECT_EQ(seen.value("n"), "10");
    // A null list instantiates with what the map already holds.
    ASSERT_NE(factory_->Instantiate(nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(lastConfigured().value("n"), "10");
}

TEST_P(BrokerTest, TextValuesAreReadWithinTheirField)
{
    VEXIParameterValue_t value(idOf("s"), VEXI_PARAM_STRING, 0, "");
    std::memset(value.stringValue, 'x', sizeof value.stringValue);
    ASSERT_NE(instantiate({value}), nullptr);
    EXPECT_EQ(lastConfigured().value("s"), std::string(VEXI_TEXT_SIZE, 'x'));
}

TEST_P(BrokerTest, AnEnableByteOtherThanZeroOrOneIsRefusedAfterTheValuesAreStored)
{
    const unsigned char bytes[3] = {1, 2, 1};
    EXPECT_EQ(instantiate({VEXIParameterValue_t(idOf("s"), VEXI_PARAM_STRING, 0, "kept")},
                          reinterpret_cast<const bool*>(bytes)),
              nullptr);
    ASSERT_EQ(callbacks_.errors.size(), 1u);
    EXPECT_EQ(callbacks_.errors[0].severity, 2u);
    EXPECT_EQ(callbacks_.errors[0].code, 13u);
    EXPECT_EQ(callbacks_.errors[0].parameterId, 0u);
    EXPECT_EQ(callbacks_.errors[0].text,
              "KlVEXI2SimulationFactory: Invalid value found in simulationCallbacksEnable.  Must be 0 or 1.");
    EXPECT_EQ(factory_->simulationCount(), 0u);
    EXPECT_TRUE(toyboard::record().configured.empty());
    EXPECT_EQ(factory_->parameterMap().value("s"), "kept");
}

TEST_P(BrokerTest, AnIdentifierNamingNoListedParameterIsReportedAndIgnored)
{
    // Past the model's list, just below the plug-ins' numbers, and below the model's numbers.
    for (uint32_t id : {0x20000003u, 0x2FFFFFFFu, 0x1234u}) {
        SCOPED_TRACE(id);
        callbacks_.errors.clear();
        ASSERT_NE(instantiate({VEXIParameterValue_t(id, VEXI_PARAM_INT, 77, "")}), nullptr);
        ASSERT_EQ(callbacks_.errors.size(), 1u);
        EXPECT_EQ(callbacks_.errors[0].severity, 1u);
        EXPECT_EQ(callbacks_.errors[0].code, 3u);
        EXPECT_EQ(callbacks_.errors[0].parameterId, id);
        const kl::Params seen = lastConfigured();
        EXPECT_EQ(seen.value("n"), "5");
        EXPECT_EQ(seen.value("hidden"), "42");
    }
}

TEST_P(BrokerTest, AFailingModelGivesCode12WithTheEngineText)
{
    const struct {
        toyboard::Failure failure;
        const char* text;
    } cases[] = {
        {toyboard::Failure::StdException, "the toy refuses"},
        // The engine's text for a failure that is no std::exception (its loop words it last).
        {toyboard::Failure::OtherException, "an unexpected exception error has occurred inside the model\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        toyboard::record().failure = c.failure;
        callbacks_.errors.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(instantiate({}), nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(callbacks_.errors.empty());
        const ErrorEntry& last = callbacks_.errors.back();
        EXPECT_EQ(last.severity, 2u);
        EXPECT_EQ(last.code, 12u);
        EXPECT_EQ(last.parameterId, 0u);
        EXPECT_EQ(last.text, c.text);
        EXPECT_EQ(factory_->simulationCount(), 0u);
    }
}

TEST_P(BrokerTest, ModelTargetsComeFirstWithTheirPathsAndTheSystemName)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    VEXITargetInfo_t infos[4];
    uint32_t actual = 0;
    ASSERT_EQ(simulation->GetTargetInfos(0, 4, infos, &actual), VEXI_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_EQ(infos[0].id, 0u);
    EXPECT_STREQ(infos[0].instanceName, "");
    EXPECT_STREQ(infos[0].targetName, "ToyTop");
    EXPECT_EQ(infos[1].id, 1u);
    EXPECT_STREQ(infos[1].instanceName, "sub");
    for (const VEXITargetInfo_t& info : {infos[0], infos[1]})
        EXPECT_STREQ(info.systemName, "Kiln Maker:Toy");
    actual = 9;
    EXPECT_EQ(simulation->GetTargetInfos(2, 4, infos, &actual), VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(simulation->GetTargetInfos(0, 4, nullptr, &actual), VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(simulation->GetTarget(5), nullptr);
}

TEST_P(BrokerTest, SimulationsAreListedAndSelectedByPosition)
{
    VEXISimulation* first = instantiate({});
    VEXISimulation* second = instantiate({});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    VEXISimulationInfo_t infos[4];
    uint32_t actual = 0;
    ASSERT_EQ(broker_->GetSimulationInfos(1, 4, infos, &actual), VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    EXPECT_EQ(infos[0].id, 1u);
    EXPECT_STREQ(infos[0].name, "Toy");
    EXPECT_STREQ(infos[0].description, "Toy");
    EXPECT_EQ(broker_->SelectSimulation(1, nullptr, nullptr, nullptr), second);
    EXPECT_EQ(broker_->SelectSimulation(2, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(broker_->GetSimulationInfos(0, 4, nullptr, &actual), VEXI_STATUS_IllegalArgument);

    VEXISimulationFactory* factories[2] = {};
    EXPECT_EQ(broker_->GetSimulationFactories(0, 0, factories, &actual), VEXI_STATUS_IllegalArgument);
    ASSERT_EQ(broker_->GetSimulationFactories(0, 2, factories, &actual), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(factories[0], factory_);
    ASSERT_EQ(broker_->GetSimulationFactories(1, 2, factories, &actual), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
}

TEST_P(BrokerTest, AReleasedSimulationStaysListedButCannotBeSelected)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    simulation->Release(true);
    EXPECT_EQ(callbacks_.shutdowns, 1);
    VEXISimulationInfo_t info;
    uint32_t actual = 0;
    ASSERT_EQ(broker_->GetSimulationInfos(0, 1, &info, &actual), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(broker_->SelectSimulation(0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(simulation->GetTarget(0), nullptr);
}

TEST_P(BrokerTest, ASelectedDebuggerKeepsTheModelUntilItReleasesToo)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    RecordingCallbacks other;
    const unsigned char bytes[3] = {0, 1, 0};
    ASSERT_EQ(broker_->SelectSimulation(0, &other, &other, reinterpret_cast<const bool*>(bytes)), simulation);
    simulation->Release(false);
    EXPECT_NE(broker_->SelectSimulation(0, nullptr, nullptr, nullptr), nullptr);
    simulation->Release(true);
    EXPECT_EQ(other.shutdowns, 1);
    EXPECT_EQ(callbacks_.shutdowns, 1);
    EXPECT_EQ(broker_->SelectSimulation(0, nullptr, nullptr, nullptr), nullptr);
}

TEST_P(BrokerTest, MessagesGoToTheCallbacksThatEnabledThemElseToStandardOutput)
{
    const unsigned char noMessages[3] = {0, 1, 1};
    auto* simulation =
        static_cast<KlVEXI2Simulation*>(instantiate({}, reinterpret_cast<const bool*>(noMessages)));
    ASSERT_NE(simulation, nullptr);
    {
        testsupport::OutputCapture capture;
        simulation->simMessage("nobody listens\n");
        EXPECT_EQ(capture.stop(), "nobody listens\n");
    }
    EXPECT_TRUE(callbacks_.messages.empty());
    RecordingCallbacks listener;
    simulation->AddCallbackObject(&listener);
    {
        testsupport::OutputCapture capture;
        simulation->simMessage("heard");
        simulation->simMessage(nullptr);
        EXPECT_EQ(capture.stop(), "");
    }
    EXPECT_EQ(listener.messages, std::vector<std::string>{"heard"});
    simulation->simKilled();
    EXPECT_EQ(listener.kills, 1);
    EXPECT_EQ(callbacks_.kills, 1);
    simulation->RemoveCallbackObject(&listener);
    simulation->simKilled();
    EXPECT_EQ(listener.kills, 1);
}

TEST_P(BrokerTest, RegistriesPublishTheSimulationItsFacesAndTheBroker)
{
    VEXISimulation* simulation = instantiate({});
    ASSERT_NE(simulation, nullptr);
    EXPECT_EQ(simulation->ObtainInterface("eslapi.VEXISimulation2", 0, nullptr), simulation);
    EXPECT_EQ(simulation->ObtainInterface("eslapi.VEXIBroker2", 0, nullptr), broker_);
    EXPECT_NE(simulation->ObtainInterface("eslapi.VEXIErrorCallback2", 0, nullptr), nullptr);
    EXPECT_EQ(broker_->ObtainInterface("eslapi.VEXIBroker2", 0, nullptr), broker_);
    EXPECT_EQ(factory_->ObtainInterface("eslapi.VEXISimulationFactory2", 0, nullptr), factory_);
}

// A board whose descriptions cannot be made (its cores' library is missing, say).
class FailingDescriptions : public toyboard::ToyFactory {
public:
    explicit FailingDescriptions(bool& released) : released_(released) {}
    uint32_t getTargetInfoCount() override { throw std::runtime_error("no descriptions"); }
    void release() override
    {
        released_ = true;
        delete this;
    }

private:
    bool& released_;
};

TEST(BrokerCreation, AFactoryWhoseDescriptionsFailIsReleasedAndTheFailurePassesOn)
{
    bool released = false;
    EXPECT_THROW(KlVEXI2Broker(new FailingDescriptions(released), "Toy"), std::runtime_error);
    EXPECT_TRUE(released);
}

// A remote debugger's call, run where the simulation's call runner puts it.
class RecordingCall : public kl::Runnable {
public:
    VEXIReturn_t run() override
    {
        thread = kl::platform::currentThreadId();
        ++runs;
        return VEXI_STATUS_OK;
    }
    uint32_t thread = 0;
    int runs = 0;
};

TEST_P(BrokerTest, RemoteDebuggerCallsRunOnTheSimulationThreadOnce)
{
    auto* simulation = static_cast<KlVEXI2Simulation*>(instantiate({}));
    ASSERT_NE(simulation, nullptr);
    auto* runner = static_cast<kl::DebugCallRunner*>(
        simulation->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    ASSERT_NE(runner, nullptr);
    RecordingCall call;
    EXPECT_EQ(runner->runDebuggerCall(call), VEXI_STATUS_OK);
    EXPECT_EQ(call.runs, 1);
    EXPECT_EQ(call.thread, simulation->engine()->getSimulationThreadId());
    // Once the model is gone nobody may reach it: the call is refused busy and never runs.
    simulation->Release(true);
    RecordingCall late;
    EXPECT_EQ(runner->runDebuggerCall(late), VEXI_STATUS_TargetBusy);
    EXPECT_EQ(late.runs, 0);
}

// A call that runs the given work.
class WorkCall : public kl::Runnable {
public:
    explicit WorkCall(std::function<void()> work) : work_(std::move(work)) {}
    VEXIReturn_t run() override
    {
        work_();
        return VEXI_STATUS_OK;
    }

private:
    std::function<void()> work_;
};

// While the simulation thread waits for one debugger (a callback's answer), the calls of the
// others are run there; from the teardown's start the calls queued meanwhile are answered busy and
// never run. In each queue mode: single-threaded, the waiting thread is the one that runs the
// engine's queue, and it serves the others' calls instead of holding them.
TEST_P(BrokerTest, AWaitOnTheSimulationThreadServesTheOtherDebuggersCalls)
{
    auto* simulation = static_cast<KlVEXI2Simulation*>(instantiate({}));
    ASSERT_NE(simulation, nullptr);
    auto* runner = static_cast<kl::DebugCallRunner*>(
        simulation->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    ASSERT_NE(runner, nullptr);
    std::atomic<bool> answered{false};
    std::atomic<bool> waiting{false};
    std::atomic<int> served{-1};
    std::atomic<uint32_t> waitingThread{0};
    WorkCall waiter([&] {
        waitingThread = kl::platform::currentThreadId();
        waiting = true;
        served = runner->serveWhileWaiting([&] { return answered.load(); },
                                           std::chrono::steady_clock::now() + std::chrono::seconds(60), nullptr);
    });
    std::thread first([&] { EXPECT_EQ(runner->runDebuggerCall(waiter), VEXI_STATUS_OK); });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    // Another thread asking is answered false at once.
    EXPECT_FALSE(
        runner->serveWhileWaiting([] { return false; }, std::chrono::steady_clock::now() + std::chrono::hours(1),
                                  nullptr));
    RecordingCall other;
    EXPECT_EQ(runner->runDebuggerCall(other), VEXI_STATUS_OK);
    EXPECT_EQ(other.runs, 1);
    EXPECT_EQ(other.thread, simulation->engine()->getSimulationThreadId());
    // Single-threaded too: the waiting thread ran it, not this one beside the wait.
    EXPECT_EQ(other.thread, waitingThread.load());
    EXPECT_EQ(served.load(), -1) << "the waiting call ended before the other was run";

    std::thread teardown([&] { simulation->Release(true); });
    ASSERT_TRUE(eventually([&] { return simulation->engine()->isDestroying(); }));
    RecordingCall queued;
    EXPECT_EQ(simulation->engine()->vexiExecPort_runRunnable(queued), VEXI_STATUS_TargetBusy);
    EXPECT_EQ(queued.runs, 0);
    RecordingCall refused;
    EXPECT_EQ(runner->runDebuggerCall(refused), VEXI_STATUS_TargetBusy);
    EXPECT_EQ(refused.runs, 0);
    answered = true;
    runner->wakeWaiting();
    first.join();
    teardown.join();
    EXPECT_EQ(served.load(), 1);
}

// A serving wait never blocks on the lock the calls take (the server's target lock, which another
// thread may hold while it waits for a lock of the waiting thread): held elsewhere, the calls wait
// and the wait still ends when its answer comes; free again, they are run.
TEST_P(BrokerTest, AServingWaitDoesNotBlockOnTheCallsLock)
{
    auto* simulation = static_cast<KlVEXI2Simulation*>(instantiate({}));
    ASSERT_NE(simulation, nullptr);
    auto* runner = static_cast<kl::DebugCallRunner*>(
        simulation->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    ASSERT_NE(runner, nullptr);
    std::recursive_mutex gate;
    std::atomic<bool> answered{false};
    std::atomic<bool> waiting{false};
    std::atomic<int> served{-1};
    std::atomic<int> gatedRuns{0};
    WorkCall waiter([&] {
        waiting = true;
        served = runner->serveWhileWaiting([&] { return answered.load(); },
                                           std::chrono::steady_clock::now() + std::chrono::seconds(60), &gate);
    });
    std::thread first([&] { EXPECT_EQ(runner->runDebuggerCall(waiter), VEXI_STATUS_OK); });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));

    // Entered around each call: a free gate lets them run during the wait.
    WorkCall entered([&] {
        if (gate.try_lock()) {
            // Re-entered by the serving thread, which holds it.
            ++gatedRuns;
            gate.unlock();
        }
    });
    EXPECT_EQ(runner->runDebuggerCall(entered), VEXI_STATUS_OK);
    EXPECT_EQ(gatedRuns.load(), 1);

    // Held by another thread: the call is not run, and the answer still ends the wait.
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> hold(gate);
        held = true;
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::atomic<int> blockedRuns{0};
    std::atomic<VEXIReturn_t> blockedStatus{VEXI_STATUS_OK};
    WorkCall blocked([&] { ++blockedRuns; });
    std::thread caller([&] { blockedStatus = runner->runDebuggerCall(blocked); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(blockedRuns.load(), 0);
    answered = true;
    runner->wakeWaiting();
    EXPECT_TRUE(eventually([&] { return served.load() == 1; })) << "the wait blocked on the held gate";
    release = true;
    holder.join();
    caller.join();
    first.join();
    // Left in the scheduler's queue, the call runs from its main loop; the other modes have nothing
    // that would run it after the wait, which answers it busy.
    if (GetParam() == "scheduler") {
        EXPECT_EQ(blockedStatus.load(), VEXI_STATUS_OK);
        EXPECT_EQ(blockedRuns.load(), 1);
    } else {
        EXPECT_EQ(blockedStatus.load(), VEXI_STATUS_TargetBusy);
        EXPECT_EQ(blockedRuns.load(), 0);
    }
    simulation->Release(true);
}

// The debug-interface server lists simulations on its own threads while the debugger
// goes on creating them.
TEST_P(BrokerTest, SimulationsAreListedFromAnotherThreadWhileTheDebuggerCreatesThem)
{
    std::atomic<bool> done{false};
    std::atomic<uint32_t> mostSeen{0};
    std::atomic<bool> wrong{false};
    std::thread lister([&] {
        while (!done.load()) {
            VEXISimulationInfo_t infos[8];
            uint32_t actual = 0;
            if (broker_->GetSimulationInfos(0, 8, infos, &actual) != VEXI_STATUS_OK)
                wrong = true;
            for (uint32_t i = 0; i < actual; ++i)
                if (infos[i].id != i || std::strcmp(infos[i].name, "Toy") != 0)
                    wrong = true;
            mostSeen = std::max(mostSeen.load(), actual);
        }
    });
    std::vector<VEXISimulation*> made;
    for (int i = 0; i < 4; ++i)
        made.push_back(instantiate({}));
    done = true;
    lister.join();
    for (VEXISimulation* simulation : made)
        EXPECT_NE(simulation, nullptr);
    EXPECT_FALSE(wrong.load());
    EXPECT_LE(mostSeen.load(), 4u);
}

INSTANTIATE_TEST_SUITE_P(QueueModes, BrokerTest, ::testing::Values("scheduler", "internal", "single"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
