/*
 * Stands in for the server side of the engine, so that tests can drive it without a network or
 * real JSON-RPC clients. makeEngine installs the factory double and creates the engine, which asks
 * the factory for a connection and an instance; the factory in turn installs the engine's proxy on
 * the connection. Messages given to DoubleConnection::route then go through that proxy, or
 * straight to the endpoint when there is none. Doubles for targets and call loggers cover callback
 * registration. They share one ordered event list, so a test can check the order of calls between
 * objects.
 */
#pragma once

#include "EngineFixtures.h"

#include "selk/SelkEngine.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXILogger.h"
#include "runtime/platform/Process.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInterfaces.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Doubles of the JSON-RPC server, the engine's instance and the call logger, as the engine's
// debug-server and JSON-RPC tests use them. They live until exit, like the engine.
namespace selktest {

// What happened, in order, across targets, loggers and the JSON-RPC doubles.
struct Events {
    // Guards list, since doubles may be called from foreign threads as well as from the simulation
    // thread.
    std::mutex mutex;
    std::vector<std::string> list;

    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        list.push_back(text);
    }
    // Returns a copy taken under the lock, so the caller can walk it while other threads go on
    // adding.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

inline Events& events()
{
    // Allocated and never deleted, so late calls during exit still find the list whatever the
    // order of static destruction.
    static Events* instance = new Events;
    return *instance;
}

// The global instance's server functions, answered from a script.
class ScriptedCaller : public selk::r0master::SelkFunctionCaller {
public:
    ScriptedCaller() : SelkFunctionCaller(nullptr, true) {}

    int32_t tcpServer_start(uint64_t minPort, uint64_t maxPort, uint16_t& port) override
    {
        events().add("tcpServer_start(" + std::to_string(minPort) + ", " + std::to_string(maxPort) + ")");
        // The port is filled in whatever startResult says, so a test that chooses an error still
        // gets serverPort back.
        port = serverPort;
        return startResult;
    }
    int32_t tcpServer_getPort(uint16_t& port) override
    {
        events().add("tcpServer_getPort()");
        port = serverPort;
        return getPortResult;
    }
    int32_t tcpServer_stop() override
    {
        events().add("tcpServer_stop()");
        return stopResult;
    }

    // The results are public so that a test can choose the answer of each server function before
    // the engine calls it.
    int32_t startResult = selk::r0master::E_ok;
    int32_t getPortResult = selk::r0master::E_ok;
    int32_t stopResult = selk::r0master::E_ok;
    uint16_t serverPort = 7100;
};

// The instance "framework.SimulationEngine" as the factory makes it: raising errors by default.
class DoubleInstance : public selk::r0master::SelkInstance {
public:
    DoubleInstance() : SelkInstance(nullptr, selk::engineinstance::kInstanceName, selk::engineinstance::kInstanceFlags) {}
    selk::r0master::SelkFunctionCaller& getFunctionCaller() override { return caller; }

    ScriptedCaller caller;
};

// The global instance's connection: it keeps the proxy installed and routes through it.
class DoubleConnection : public selk::r0master::SelkConnectionInterface {
public:
    // Channels are not tracked: registration answers 0 and removal does nothing, because route is
    // given its endpoint directly.
    uint64_t registerChannel(selk::r0master::SelkInterface*) override { return 0; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool wait) override
    {
        // The pointer is read once, so the null check and the call see the same proxy even if
        // another thread withdraws it in between.
        selk::r0master::SelkProxyInterface* active = proxy;
        return active != nullptr ? active->processProxiedMessages(wait)
                                 : selk::r0master::E_current_thread_does_not_have_a_message_queue;
    }
    selk::r0master::SelkInterface* getRemoteInterface() override { return nullptr; }
    void setProxyInterface(selk::r0master::SelkProxyInterface* p) override
    {
        // The event is recorded before the pointer changes, which keeps its place ahead of
        // whatever the installer records next.
        events().add(p != nullptr ? "setProxyInterface(engine)" : "setProxyInterface(none)");
        proxy = p;
    }

    // What the routing step does with a message for a registered instance.
    void route(selk::r0master::SelkInterface* endpoint, uint64_t targetInstId, const uint64_t* message)
    {
        selk::r0master::SelkProxyInterface* active = proxy;
        if (active != nullptr)
            active->forwardMessage(endpoint, targetInstId, message);
        else
            endpoint->selkHandleMessage(message);
    }

    // Atomic because foreign threads route messages while the engine's thread may install or
    // withdraw the proxy.
    std::atomic<selk::r0master::SelkProxyInterface*> proxy{nullptr};
};

class DoubleEngineInstance : public selk::SelkEngineInstance {
public:
    explicit DoubleEngineInstance(DoubleConnection& connection) : connection_(connection) {}
    void notifySimulationPhase(uint64_t, uint32_t phase) override
    {
        // Phases are kept in order of arrival, without the first argument; phases() hands out a
        // copy under the same lock.
        std::lock_guard<std::mutex> lock(mutex_);
        phases_.push_back(phase);
    }
    std::vector<uint32_t> phases()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return phases_;
    }
    void notifySimulationTimeEvent(uint32_t) override {}
    void unregisterFunctions() override {}
    // Goes through setProxyInterface, so the withdrawal also shows in the event list as
    // "setProxyInterface(none)".
    void withdrawProxy() override { connection_.setProxyInterface(nullptr); }
    selk::r0master::SelkInstance* getInstance() override { return &instance; }
    void setLogMessages(uint64_t level) override { events().add("setLogMessages(" + std::to_string(level) + ")"); }

    DoubleInstance instance;

private:
    DoubleConnection& connection_;
    std::mutex mutex_;
    std::vector<uint32_t> phases_;
};

class DoubleFactory : public selk::SelkEngineFactory {
public:
    selk::r0master::SelkConnectionInterface* createGlobalInstance() override { return &connection; }
    selk::SelkEngineInstance* createEngineInstance(selk::SelkEngine& engine,
                                                   selk::r0master::SelkConnectionInterface* c) override
    {
        // The proxy is installed before the creation event is recorded. A test checks this order,
        // which means that messages arriving once the instance exists already find the proxy.
        c->setProxyInterface(engine.selkProxy());
        events().add("createEngineInstance");
        return &engineInstance;
    }

    // Declared before engineInstance, which keeps a reference to it: members are built in order of
    // declaration and destroyed in reverse.
    DoubleConnection connection;
    DoubleEngineInstance engineInstance{connection};
};

inline DoubleFactory& server()
{
    static DoubleFactory* instance = new DoubleFactory;
    return *instance;
}

// The engine on the process's controller, with the JSON-RPC doubles above.
inline scx::SimulationEngine* makeEngine()
{
    // The report handler, the engine factory and the top factory must be in place before create,
    // because the engine uses the factory while it is being set up.
    scx::setReportHandler(&enginetest::reports());
    selk::installSelkEngineFactory(&server());
    IoT_Halvane_48_NMS::setTopFactoryGetter(&enginetest::stubFactory);
    scx::SimulationEngine::create("IoT_Halvane_48", scx::default_simcontroller());
    return scx::getSimulationEngine();
}

// An endpoint that keeps each message it handles (by its header's length) and the handling thread.
class RecordingEndpoint : public selk::r0master::SelkInterface {
public:
    struct Handled {
        uint32_t thread;
        std::vector<uint64_t> words;
    };

    void selkHandleMessage(const uint64_t* message) override
    {
        // The thread id is taken on the handling thread itself; this is how tests tell proxied
        // handling from direct handling.
        Handled handled{kl::platform::currentThreadId(), {}};
        // The low 48 bits of the header word give the length in words, header included.
        // 0xE100000000000006 therefore keeps 6 words, and a null message is recorded with no
        // words.
        if (message != nullptr)
            handled.words.assign(message, message + (message[0] & 0xFFFFFFFFFFFFull));
        std::lock_guard<std::mutex> lock(mutex_);
        handled_.push_back(handled);
    }
    std::vector<Handled> handled()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return handled_;
    }

private:
    std::mutex mutex_;
    std::vector<Handled> handled_;
};

// A notification of `length` words to instance 1: header, id word, target, then payload.
inline std::vector<uint64_t> message(uint64_t length)
{
    // The length must be at least 1, since the header word is written unconditionally. message(5)
    // gives 0xE100000000000005, 0, 1, 0x1003, 0x1004.
    std::vector<uint64_t> words(length, 0);
    words[0] = 0xE100000000000000ull | length;
    if (length > 2)
        words[2] = 1;
    // Payload words carry their own index, so a shifted or shortened copy would not compare equal.
    for (uint64_t i = 3; i < length; ++i)
        words[i] = 0x1000 + i;
    return words;
}

// A target whose callback registration answers a chosen status; it keeps what it was given.
class CallbackTarget : public VEXIAllUnsupported {
public:
    explicit CallbackTarget(std::string name, bool hasVEXI = true) : name_(std::move(name)), hasVEXI_(hasVEXI) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        // Answers by the text of the name and ignores the revision. With hasVEXI false the target
        // answers null to every name, like one that has no such interface.
        return hasVEXI_ && ifName != nullptr && std::strcmp(ifName, eslapi::VEXI::IFNAME()) == 0 ? this : nullptr;
    }
    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable) override
    {
        events().add("add " + name_);
        // The callback is kept even when addStatus is an error, so a test can see what was offered
        // as well as what was accepted.
        callback_ = callback;
        // Copied by count, not up to a terminator: the caller must pass VEXI_CALLBACK_ENABLE_COUNT
        // characters, and zero characters among them are kept.
        enable_.assign(enable, enable + eslapi::VEXI_CALLBACK_ENABLE_COUNT);
        return addStatus;
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override
    {
        events().add("remove " + name_);
        // Removing some other callback leaves the stored one in place, yet the event is recorded
        // and the status is OK.
        if (callback == callback_)
            callback_ = nullptr;
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXICallbackObj* callback() const { return callback_; }
    const std::string& enable() const { return enable_; }
    eslapi::VEXIReturn_t addStatus = eslapi::VEXI_STATUS_OK;

private:
    std::string name_;
    bool hasVEXI_;
    eslapi::VEXICallbackObj* callback_ = nullptr;
    std::string enable_;
};

// The call logger as the engine sees it: in front of its target, passing callbacks on.
class RecordingLogger : public VEXIAllUnsupported {
public:
    // The target is borrowed, not owned: deleting the logger leaves it alive, and it must outlive
    // the calls passed on to it.
    RecordingLogger(eslapi::VEXI* target, std::string name, std::string parameterFile)
        : target_(target), name_(std::move(name)), parameterFile_(std::move(parameterFile))
    {
        events().add("logger " + name_ + " file='" + parameterFile_ + "'");
    }
    ~RecordingLogger() override { events().add("delete " + name_); }

    eslapi::VEXIReturn_t VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable) override
    {
        // Recorded before forwarding, so a registration through a logger reads as "through" and
        // then the target's own "add".
        events().add("through " + name_);
        return target_->VEXIXfaceAddCallback(callback, enable);
    }
    eslapi::VEXIReturn_t VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback) override
    {
        // Removal adds no event of the logger's own; only the target's "remove" appears.
        return target_->VEXIXfaceRemoveCallback(callback);
    }

private:
    eslapi::VEXI* target_;
    std::string name_;
    std::string parameterFile_;
};

// Loggers are made for every name but this one.
inline std::string& refusedLoggerName()
{
    // Tests assign the name through this reference before the engine asks for loggers.
    static std::string* name = new std::string;
    return *name;
}

// The new logger is handed over by raw pointer, so whoever receives it has to delete it; its
// destructor records "delete" to make that visible. For the refused name an exception leaves
// before any logger or event is made.
inline eslapi::VEXI* makeRecordingLogger(eslapi::VEXI* target, const std::string& name, const std::string& file)
{
    if (name == refusedLoggerName())
        throw VEXI2Logger::VEXILoggerException("refused");
    return new RecordingLogger(target, name, file);
}

// Registers a target under its instance name; the engine owns the record.
inline void registerTarget(scx::SimulationEngine* engine, const char* instanceName, eslapi::CAInterface* iface)
{
    engine->registerTarget(
        new eslapi::VEXITargetInfo_t(0, "Target", instanceName, "1.0", "", "Peripheral", 0, false, 0, "", 0, "", false),
        iface, false);
}

} // namespace selktest
