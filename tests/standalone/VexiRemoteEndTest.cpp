// The end of a simulation that a remote debugger selected through the debug server plug-in, in each
// queue mode: the remote debugger's broker channel closes before, while or after the simulation's own
// debugger releases it, closed by a thread pinned to one processor beside a thread that keeps that
// processor busy. No thread deadlocks or joins itself, and a remote debugger that goes never ends the
// simulation under its own debugger.
#include "debug/IPCReceiver.h"
#include "debug/VEXIIPCRemoteConnection.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "standalone/SimulationEngine.h"
#include "standalone/broker/KlVEXI2Broker.h"
#include "standalone/broker/KlVEXI2Simulation.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/standalone/ToyBoard.h"
#include "tests/support/Eventually.h"
#include "trace/plugins/TracePluginManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace eslapi;
using transporttest::Bytes;
using transporttest::putWord;
using transporttest::RawClient;
using transporttest::withText;
using transporttest::wordAt;
using transporttest::words;

namespace {

class AllVisible : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

// The toy board with targets the debug server can reach.
class ReachableTarget : public VEXIAllUnsupported {
public:
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
    {
        return name != nullptr && std::strcmp(name, VEXI::IFNAME()) == 0 ? this : nullptr;
    }
};

class ReachableTop : public kl::Component {
public:
    ReachableTop(const std::string& instanceName, kl::SimulationContext* context)
        : kl::Component(instanceName, context), instanceName_(instanceName)
    {
        kl::bindMemberBehaviour<&ReachableTop::populate>(controlPort().populateVEXIMap, this);
    }

private:
    void populate(kl::CAInterfaceMap& map, const std::string& prefix)
    {
        map[prefix + instanceName_] = &top_;
        map[prefix + instanceName_ + ".sub"] = &sub_;
    }

    std::string instanceName_;
    ReachableTarget top_;
    ReachableTarget sub_;
};

class ReachableFactory : public toyboard::ToyFactory {
public:
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params&) override
    {
        return new ReachableTop(instanceName, context);
    }
};

eslapi::VEXIParameterValue_t value(uint32_t id, int64_t number, const char* text = nullptr)
{
    eslapi::VEXIParameterValue_t v;
    v.parameterID = id;
    v.intValue = number;
    if (text != nullptr)
        std::strncpy(v.stringValue, text, sizeof v.stringValue - 1);
    return v;
}

// The debug server plug-in on a port the system picks, on loopback.
class RemoteServerManager : public kl::TracePluginManager {
public:
    bool loadFromEnvironment() override { return true; }
    std::vector<VEXIParameterInfo_t>& getParameterInfos(std::vector<VEXIParameterInfo_t>& infos) override
    {
        infos.clear();
        return infos;
    }
    std::vector<QTV::v0::PluginInstance*>& instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                                                          const std::vector<VEXIParameterValue_t>&) override
    {
        const VEXIParameterValue_t values[] = {value(0, 1), value(1, 0, "127.0.0.1"), value(2, 0), value(3, 0)};
        auto* factory = static_cast<QTV::v0::PluginFactory*>(VEXIIPCRemoteConnection::getPluginFactory());
        CAInterface* made = factory->Instantiate("VEXIServer", 4, values);
        server = static_cast<VEXIIPCRemoteConnection::Plugin*>(static_cast<QTV::v0::PluginInstance*>(made));
        instances.push_back(server);
        return instances;
    }
    void setSelkInstance(selk::r0master::SelkInstance*) override {}
    bool selkLoadPlugin(const std::string&) override { return false; }
    bool selkInstantiatePlugin(const std::string&, const std::string&) override { return false; }

    static VEXIIPCRemoteConnection::Plugin* server;
};

VEXIIPCRemoteConnection::Plugin* RemoteServerManager::server = nullptr;

constexpr uint32_t kSequence = 3;
constexpr uint32_t kCall = 0;

// A remote debugger on the broker channel: bound, past the version handshake, the simulation selected.
bool selectRemotely(RawClient& client, int port)
{
    if (!client.connect(port) || client.greeting().first != IPCReceiver::kGreeting)
        return false;
    client.sendFrame(withText(words({7}), "_BROKER_CHANNEL_"));
    if (client.frame() != words({7, 0}))
        return false;
    const std::string version = "QPDI_VERSION 7.2";
    Bytes handshake = words({kCall, 6, static_cast<uint32_t>(version.size() + 1)});
    handshake = withText(handshake, version);
    putWord(handshake, 0);
    client.sendFrame(handshake);
    if (client.frame() != words({kCall, 6, 0}))
        return false;
    // Selection 0, error and simulation handles, every notice enabled.
    Bytes select = words({kSequence, 1, kCall, 163, 0, 0x1111, 0, 0x2222, 0});
    select.insert(select.end(), {1, 1, 1});
    client.sendFrame(select);
    const Bytes reply = client.frame();
    return reply.size() == 24 && wordAt(reply, 0) == kSequence && wordAt(reply, 12) == 163 &&
           (wordAt(reply, 16) != 0 || wordAt(reply, 20) != 0);
}

// A processor this process may run on.
int someProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &allowed))
            return cpu;
    return -1;
}

void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Keeps one processor busy while it lives.
class BusyProcessor {
public:
    explicit BusyProcessor(int cpu)
        : thread_([this, cpu] {
              pinTo(cpu);
              while (!stop_.load(std::memory_order_relaxed)) {
              }
          })
    {
    }
    ~BusyProcessor()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Close { Before, During, After };

// A debugger call that holds the simulation thread until it is let go.
class HeldCall : public kl::Runnable {
public:
    VEXIReturn_t run() override
    {
        std::unique_lock<std::mutex> guard(lock_);
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(30), [this] { return !hold_; });
        return VEXI_STATUS_OK;
    }
    void waitHeld()
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(30), [this] { return held_; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = false;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool hold_ = true;
};

class RemoteEnd : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        unsetenv("KL_USE_SCHEDULER_EVENT_LOOP");
        unsetenv("KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI");
        unsetenv("QZ_PLUGINS");
        if (GetParam() == "internal")
            setenv("KL_USE_SCHEDULER_EVENT_LOOP", "0", 1);
        else if (GetParam() == "single")
            setenv("KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI", "1", 1);
        kl::setTracePluginManagerFactory([] { return new RemoteServerManager; });
    }
    void TearDown() override { kl::setTracePluginManagerFactory(nullptr); }

    // One simulation from its instantiation to its broker's release, the remote channel closed at `when`;
    // `busy`: meanwhile another debugger's call holds the simulation thread, so that the channel's
    // release waits behind it until the simulation's own release has begun.
    void endOnce(Close when, bool endAnnounced, bool busy, int cpu)
    {
        auto* broker = new KlVEXI2Broker(new ReachableFactory, "Toy");
        VEXIParameterValue_t end;
        end.parameterID = KlVEXI2SimulationFactory::kEndOfValues;
        auto* simulation =
            static_cast<KlVEXI2Simulation*>(broker->factory().Instantiate(&end, nullptr, nullptr, nullptr));
        ASSERT_NE(simulation, nullptr);
        ASSERT_NE(RemoteServerManager::server, nullptr);
        const int port = RemoteServerManager::server->getBoundPort();
        ASSERT_GT(port, 0);
        RawClient remote;
        ASSERT_TRUE(selectRemotely(remote, port));
        EXPECT_EQ(simulation->engine()->getConnectionCount(), 2);
        if (endAnnounced)
            simulation->simShutdown();

        std::atomic<bool> go{false};
        std::thread closer([&] {
            pinTo(cpu);
            while (!go.load())
                std::this_thread::yield();
            remote.close();
        });
        if (when == Close::Before) {
            go = true;
            closer.join();
            // The remote debugger's hold goes; the model stays for its own debugger.
            EXPECT_TRUE(eventually([&] { return simulation->engine()->getConnectionCount() == 1; }));
            EXPECT_FALSE(simulation->engine()->isDestroying());
            EXPECT_NE(simulation->GetTarget(0), nullptr);
        }
        HeldCall held;
        std::thread other;
        if (busy) {
            auto* runner = static_cast<kl::DebugCallRunner*>(
                simulation->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
            ASSERT_NE(runner, nullptr);
            other = std::thread([runner, &held] { runner->runDebuggerCall(held); });
            held.waitHeld();
        }
        if (when == Close::During)
            go = true;
        std::thread releasing;
        if (busy) {
            // The channel's release is queued behind the held call by now, the simulation's own after it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            releasing = std::thread([simulation] { simulation->Release(true); });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held.letGo();
            other.join();
            releasing.join();
        } else {
            simulation->Release(true);
        }
        if (when == Close::After)
            go = true;
        if (closer.joinable())
            closer.join();
        // The model and the server are gone once the release returns.
        EXPECT_TRUE(simulation->engine()->isTerminated());
        RawClient late;
        EXPECT_FALSE(late.connect(port));
        RemoteServerManager::server = nullptr;
        broker->Release();
    }

    AllVisible attributes_;
};

TEST_P(RemoteEnd, TheBrokerChannelClosesAtEachPointOfTheEnd)
{
    const int cpu = someProcessor();
    BusyProcessor busy(cpu);
    struct Case {
        const char* what;
        Close when;
        bool endAnnounced;
        bool busy;
    };
    const Case cases[] = {
        {"before the release", Close::Before, false, false},
        {"before the release, the end announced", Close::Before, true, false},
        {"during the release", Close::During, false, false},
        {"during the release, the end announced", Close::During, true, false},
        {"during the release, behind another debugger's call", Close::During, false, true},
        {"after the release", Close::After, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < (c.busy ? 2 : 8); ++round)
            endOnce(c.when, c.endAnnounced, c.busy, cpu);
    }
}

INSTANTIATE_TEST_SUITE_P(QueueModes, RemoteEnd, ::testing::Values("scheduler", "internal", "single"),
                         [](const auto& info) { return info.param; });

} // namespace
