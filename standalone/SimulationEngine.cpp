#include "standalone/SimulationEngine.h"

#include "debug/Runnable.h"
#include "debug/VEXI.h"
#include "debug/VEXISimulationCallback.h"
#include "frontend/Analytics.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/MessageLevel.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/ServingWait.h"
#include "runtime/platform/Process.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "runtime/services/SingletonRegistry.h"
#include "selk/GlobalInstanceEngineFactory.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkValue.h"
#include "selk/adapter/VEXISelkAdapterManager.h"
#include "standalone/StandaloneSchedulerControlInterface.h"
#include "trace/KLTraceManager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <pthread.h>
#include <system_error>

namespace kl {

namespace {

const char* const kUnknownModelError = "an unknown error has occurred inside the model";
const char* const kUnexpectedModelError = "an unexpected exception error has occurred inside the model\n";
const char* const kNoModelError = "the component factory made no model";
const char* const kFatalErrorText = "Fatal error occurred. Must reset before resuming execution.";

// Events being executed on this thread; single-threaded mode nests them.
thread_local int t_processingDepth = 0;

const char* eventName(uint32_t event)
{
    switch (event) {
    case SimulationEngine::INITIALISE: return "INITIALISE";
    case SimulationEngine::DESTROY: return "DESTROY";
    case SimulationEngine::KL_RESET: return "KL_RESET";
    case SimulationEngine::SHUTDOWN: return "SHUTDOWN";
    default: return nullptr;
    }
}

bool envTrue(const char* name)
{
    std::string value;
    return QZEnvironmentVariables::try_get_env(name, value, true) && stringToBool(value);
}

} // namespace

// Holds one of the engine's named locks for a scope.
class SimulationEngine::EngineLock {
public:
    EngineLock(NamedMutex& mutex, int site) : mutex_(mutex), site_(site) { mutex_.lock(site_); }
    ~EngineLock() { mutex_.unlock(site_); }
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    NamedMutex& mutex_;
    int site_;
};

void SimulationEngine::NamedMutex::lock(int site)
{
    if ((engine_.verbose_.load() & kLockTrace) != 0)
        std::printf("    %s->lock() %d threadId=%u\n", name_, site, platform::currentThreadId());
    mutex_.lock();
}

void SimulationEngine::NamedMutex::unlock(int site)
{
    if ((engine_.verbose_.load() & kLockTrace) != 0)
        std::printf("    %s->unlock() %d threadId=%u\n", name_, site, platform::currentThreadId());
    mutex_.unlock();
}

KlSimEngineAsyncEvent::KlSimEngineAsyncEvent(bool synchronous, SimulationEngine* engine, uint32_t event,
                                             const SimEngineEventParameters& parameters)
    : KLAsyncEvent(synchronous), engine_(engine), event_(event), parameters_(parameters)
{
}

bool KlSimEngineAsyncEvent::process()
{
    // Nothing escapes: a synchronous event holds its lock while it executes.
    return engine_ != nullptr ? engine_->processGuarded(event_, parameters_) : false;
}

void KlSimEngineAsyncIdler::idle()
{
    if (engine_ != nullptr)
        engine_->idleModel();
}

// Single-threaded: has the run under way serve the debugger calls handed over to it.
class SimulationEngine::ServedCallsAsyncEvent : public AsyncEvent {
public:
    explicit ServedCallsAsyncEvent(SimulationEngine* engine) : engine_(engine) {}
    bool run() override
    {
        SimulationEngine* engine = engine_;
        delete this;
        engine->serveQueuedCalls();
        return false;
    }
    void cancel() override { delete this; }

private:
    SimulationEngine* engine_;
};

ComponentBase* KRSimulationContext::getSimulationEngine()
{
    return engine_;
}

eslapi::CAInterface* SimulationEngine::SelkInterface::ObtainInterface(eslapi::if_name_t name,
                                                                      eslapi::if_rev_t minRev,
                                                                      eslapi::if_rev_t* actualRev)
{
    return globalRegistry_ != nullptr ? globalRegistry_->ObtainInterface(name, minRev, actualRev) : nullptr;
}

bool SimulationEngine::SelkMessageAsyncEvent::run()
{
    SimulationEngine* engine = engine_;
    delete this;
    if (engine != nullptr)
        engine->processQueuedSelkMessages();
    return false;
}

void SimulationEngine::SelkMessageAsyncEvent::cancel()
{
    delete this;
}

SimulationEngine::SimulationEngine(ComponentFactory* factory, eslapi::CAInterfaceRegistryIF* globalRegistry,
                                   eslapi::CAInterfaceRegistryIF* simulationRegistry, const std::string& instanceName,
                                   eslapi::VEXISimulationCallback* simulationCallback,
                                   eslapi::VEXIErrorCallback* errorCallback)
    : ComponentWithPorts("SimulationEngine"), factory_(factory), instanceName_(instanceName),
      simulationCallback_(simulationCallback), errorCallback_(errorCallback), globalRegistry_(globalRegistry),
      simulationRegistry_(simulationRegistry), traceRegistry_("SimulationEngine::qtvRegistryComponent", true),
      globalInstance_(std::make_unique<selk::r0master::SelkGlobalInstance>()),
      selkRoot_(globalRegistry, globalInstance_.get()), selkEngineSide_(*this), context_(this, globalRegistry),
      eventQueueMutex_(*this, "eventQueueMutex"), execModeMutex_(*this, "execModeMutex"),
      simulationStateMutex_(*this, "simulationStateMutex"), stopSimulationMutex_(*this, "stopSimulationMutex"),
      targetMapMutex_(*this, "targetMapMutex"), simConnectCountMutex_(*this, "simConnectCountMutex")
{
    // What the constructor starts (the simulation thread, a server) serves this simulation.
    kl::PeerWaitsContext peerWaitsContext(peerWaits_);
    if (globalRegistry_ != nullptr)
        globalRegistry_->RegisterInterface(CASelkInterface::IFNAME(), 0, &selkRoot_);

    std::string value;
    if (QZEnvironmentVariables::try_get_env("KL_SIMULATION_ENGINE_VERBOSE", value, true)) {
        verbose_ = kl::readUnsignedLong32(value.c_str());
        if (verbose_ != 0) {
            allocateConsole();
            std::printf("SimulationEngine::SimulationEngine(): enabling verbose messages because "
                        "KL_SIMULATION_ENGINE_VERBOSE is set to 0x%08X\n",
                        verbose_.load());
        }
    }
    if (QZEnvironmentVariables::try_get_env("KL_USE_SCHEDULER_EVENT_LOOP", value, true) && !stringToBool(value)) {
        queueMode_ = QueueMode::InternalEventLoop;
        trace("SimulationEngine::SimulationEngine(): Using internal event loop.\n");
    }
    if (QZEnvironmentVariables::is_env_present("KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI")) {
        queueMode_ = QueueMode::SingleThreaded;
        trace("SimulationEngine::SimulationEngine(): Enabling single-threaded mode. Undefine "
              "KL_SIMULATION_ENGINE_SINGLE_THREADED_NOT_VEXI in your environment for normal operation.\n");
        trace("SimulationEngine::SimulationEngine(): Using internal event loop because of single threaded mode.\n");
    }

    simulationThreadId_ = platform::currentThreadId();
    bindBehaviours();

    control_ = std::make_unique<StandaloneSchedulerControlInterface>(globalRegistry_, simulationRegistry_);
    scheduler_ = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(
        control_->ObtainInterface(v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr));
    auto* components =
        globalRegistry_ != nullptr
            ? static_cast<ComponentRegistry*>(globalRegistry_->ObtainInterface(ComponentRegistry::IFNAME(),
                                                                                ComponentRegistry::IFREVISION(), nullptr))
            : nullptr;
    if (components != nullptr)
        components->registerComponent("qtvRegistry", &traceRegistry_);
    else
        std::printf("SimulationEngine::SimulationEngine(): cannot get hold of global ComponentRegistry: not "
                    "registering QTV SystemTraceInterface!\n");

    publishPeerPort("vexiExec", &vexiExecPort_);
    publishPeerPort("simExec", &simExecPort_);
    publishPeerPort("$analytics", &analyticsPort_);
    publishPeerPort("systemControl", &systemControlPort_);

    newEvent_.create(false, false);
    completion_.create(false, false);
    servedCallWake_.create(false, false);
    started_.create(false, false);

    if (!isSingleThreaded()) {
        thread_ = std::thread(kl::withCurrentPeerWaits([this] { runThread(); }));
        started_.wait();
    }
    // The constructing thread would be lowered below normal priority here. Linux lets an unprivileged
    // process lower a thread's priority but never raise it again, and the thread is the debugger's own:
    // it keeps its priority.
}

SimulationEngine::~SimulationEngine()
{
    trace("SimulationEngine::~SimulationEngine(); enter\n");
    // The global instance's last events are sent from here.
    kl::PeerWaitsContext peerWaitsContext(peerWaits_);
    if (control_ != nullptr)
        control_->setIdler(nullptr);
    deleting_ = true;
    {
        EngineLock lock(stopSimulationMutex_, 1);
        stopRequested_ = true;
    }
    {
        EngineLock lock(simConnectCountMutex_, 2);
        connectionCount_ = 0;
    }
    destroy();
    // Without the scheduler's main loop nobody has cancelled what is left in its queue (JSON-RPC
    // wake-ups, a debugger's runnable); the loop, shut down by DESTROY, only does that now.
    if (!usesSchedulerEventLoop() && control_ != nullptr) {
        control_->requestShutdown();
        control_->mainEventLoop();
    }
    newEvent_.close();
    completion_.close();
    servedCallWake_.close();
    started_.close();
    traceManager_.reset();
    adapterManager_.reset();
    selkInstance_ = nullptr;
    engineInstance_.reset();
    control_.reset();
    scheduler_ = nullptr;
    idler_.reset();
    if (verbose_ != 0)
        trace("SimulationEngine::~SimulationEngine(); leave\n");
    {
        std::lock_guard<std::mutex> lock(analyticsMutex_);
        analytics_.reset();
    }
    // Nothing may find this engine's interfaces once it is gone.
    if (globalRegistry_ != nullptr &&
        globalRegistry_->ObtainInterface(CASelkInterface::IFNAME(), 0, nullptr) == &selkRoot_)
        globalRegistry_->UnregisterInterface(CASelkInterface::IFNAME());
    auto* components =
        globalRegistry_ != nullptr
            ? static_cast<ComponentRegistry*>(globalRegistry_->ObtainInterface(ComponentRegistry::IFNAME(),
                                                                                ComponentRegistry::IFREVISION(), nullptr))
            : nullptr;
    if (components != nullptr && components->findComponent("qtvRegistry") == &traceRegistry_)
        components->unregisterComponent("qtvRegistry");
    {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        proxyQueue_.clear();
    }
    globalInstance_.reset();
}

void SimulationEngine::trace(const char* format, ...) const
{
    if (verbose_.load() == 0)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

void SimulationEngine::bindBehaviours()
{
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_run>(vexiExecPort_.run, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_stepCycle>(vexiExecPort_.stepCycle, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_stopRequest>(vexiExecPort_.stop, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_reset>(vexiExecPort_.reset, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_getSystemProperty>(vexiExecPort_.getSystemProperty, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_getTargetInfo>(vexiExecPort_.getTargetInfo, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_getExecMode>(vexiExecPort_.getExecMode, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_lockSimState>(vexiExecPort_.lockSimState, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_releaseSimState>(vexiExecPort_.releaseSimState, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_runRunnable>(vexiExecPort_.runRunnable, this);
    bindMemberBehaviour<&SimulationEngine::vexiExecPort_getProxyingOK>(vexiExecPort_.getProxyingOK, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_stop>(simExecPort_.stop, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_stopAndFatalError>(simExecPort_.stopAndFatalError, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_shutdown>(simExecPort_.simShutdown, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_simMessage>(simExecPort_.simMessage, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_simKilled>(simExecPort_.simKilled, this);
    bindMemberBehaviour<&SimulationEngine::simExecPort_getGlobalInterface>(simExecPort_.getGlobalInterface, this);
    bindMemberBehaviour<&SimulationEngine::track_data>(analyticsPort_.track_data, this);
    bindMemberBehaviour<&SimulationEngine::systemControlPort_quit>(systemControlPort_.quit, this);
    bindMemberBehaviour<&SimulationEngine::message>(systemControlPort_.message, this);
}

std::string SimulationEngine::getErrorText() const
{
    std::lock_guard<std::mutex> lock(errorTextMutex_);
    return errorText_;
}

void SimulationEngine::setError(int32_t status, const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(errorTextMutex_);
        errorText_ = text;
    }
    errorStatus_ = status;
}

void SimulationEngine::reportUnknownFailure(const char* where)
{
    setError(ErrorOther, kUnknownModelError);
    std::printf("ERROR (%s): %s\n", where, kUnknownModelError);
    message(kUnknownModelError, -1);
}

bool SimulationEngine::onSimulationThread() const
{
    // Single-threaded, the thread that drains is the simulation thread only while it drains.
    const uint32_t self = platform::currentThreadId();
    return isSingleThreaded() ? self == drainerId_.load() : self == simulationThreadId_.load();
}

SchedulerControlInterface* SimulationEngine::getSchedulerControl() const
{
    return control_.get();
}

bool SimulationEngine::isRunning()
{
    EngineLock lock(stopSimulationMutex_, 3);
    return running_;
}

bool SimulationEngine::isStopRequested()
{
    EngineLock lock(stopSimulationMutex_, 4);
    return stopRequested_;
}

void SimulationEngine::setStopRequested(bool value)
{
    EngineLock lock(stopSimulationMutex_, 5);
    stopRequested_ = value;
}

void SimulationEngine::setVerbose(uint32_t mask)
{
    if (mask == 0)
        return;
    verbose_ |= mask;
    std::printf("SimulationEngine::setVerbose(): verbose messages enabled by calling setVerbose(0x%08X): 0x%08X\n",
                mask, verbose_.load());
}

void SimulationEngine::initialize(const Params& params)
{
    trace("SimulationEngine::initialize(); enter\n");
    params_ = params;
    pushEvent(INITIALISE, true);
    trace("SimulationEngine::initialize(); leave\n");
}

void SimulationEngine::pushEvent(uint32_t event, bool waitForCompletion)
{
    SimEngineEventParameters parameters;
    parameters.resetLevel = resetLevel_.load();
    parameters.stepCount = stepCount_.load();
    parameters.runnable = pendingRunnable_.load();
    pushEventWith(event, waitForCompletion, parameters);
}

void SimulationEngine::pushEventWith(uint32_t event, bool waitForCompletion,
                                     const SimEngineEventParameters& given)
{
    SimEngineEventParameters parameters = given;
    // An end belongs to the program before every reset not yet done; a run or step asked for after a
    // reset was asked for belongs to the program after it.
    if (event == SHUTDOWN)
        parameters.resets = resets_.load();
    else if (event == RUN || event == STEP)
        parameters.resets = resetsAsked_.load();
    trace("SimulationEngine::pushEvent(event=%d, waitForCompletion=%d); enter\n", static_cast<int>(event),
          waitForCompletion ? 1 : 0);
    if (terminated_) {
        trace("SimulationEngine::pushEvent(event=%d): event ignored as simulation is deleted;\n",
              static_cast<int>(event));
        return;
    }
    if (threadExited_ && !isSingleThreaded()) {
        // The simulation thread has ended after a failure: nothing would execute the event.
        trace("SimulationEngine::pushEvent(event=%d): event ignored as the simulation thread has ended;\n",
              static_cast<int>(event));
        return;
    }
    // Only this thread executes events: a wait here would never end.
    if (waitForCompletion && onSimulationThread() && (!isSingleThreaded() || t_processingDepth > 0)) {
        processGuarded(event, parameters);
        return;
    }
    // Once the teardown has begun nothing runs a waited event and its waiter leaves; DESTROY's own
    // waiter waits for the teardown itself.
    const bool leavesAtTeardown = waitForCompletion && event != DESTROY;
    switch (queueMode_) {
    case QueueMode::SchedulerEventLoop: {
        trace("SimulationEngine::pushEvent(event=%d): using scheduler->pushAsyncEvent(KlSimEngineAsyncEvent());\n",
              static_cast<int>(event));
        auto* asyncEvent = new KlSimEngineAsyncEvent(waitForCompletion, this, event, parameters);
        control_->pushAsyncEvent(asyncEvent);
        if (waitForCompletion) {
            trace("SimulationEngine::pushEvent(event=%d): waiting for asyncEvent to complete ...\n",
                  static_cast<int>(event));
            asyncEvent->wait(0);
            trace("SimulationEngine::pushEvent(event=%d): asyncEvent completed\n", static_cast<int>(event));
        }
        return;
    }
    case QueueMode::SingleThreaded: {
        uint64_t ticket = 0;
        bool drainHere = false;
        {
            EngineLock lock(eventQueueMutex_, 6);
            if (leavesAtTeardown && teardownBegun_)
                return;
            eventQueue_.push_back({event, parameters});
            // A waiting push returns once its own event has run, whichever thread drains.
            if (waitForCompletion) {
                eventQueue_.push_back({kWaiterCompletion, SimEngineEventParameters()});
                ticket = ++ticketsIssued_;
            }
            // Inside an event the drain under way takes it next, after the event that pushed it.
            if (t_processingDepth == 0 && !draining_) {
                draining_ = true;
                drainHere = true;
            }
        }
        if (drainHere) {
            trace("SimulationEngine::pushEvent(event=%d): using single threaded mode, processing event "
                  "synchronously now\n",
                  static_cast<int>(event));
            drainSingleThreaded();
        }
        if (waitForCompletion)
            waitForTicket(ticket, leavesAtTeardown);
        return;
    }
    case QueueMode::InternalEventLoop: {
        trace("SimulationEngine::pushEvent(event=%d): using built-in evel loop: pushing event\n",
              static_cast<int>(event));
        // Each waiting push has its own completion: one shared signal could release another waiter
        // whose event has not run yet.
        uint64_t ticket = 0;
        {
            EngineLock lock(eventQueueMutex_, 7);
            if (leavesAtTeardown && teardownBegun_)
                return;
            // A debugger's call is answered busy rather than queued behind a run, also one that has
            // begun but not yet said so, or is still queued: it is left unrun.
            if (event == RUN_RUNNABLE &&
                (runTaken_ || std::any_of(eventQueue_.begin(), eventQueue_.end(), [](const QueuedEvent& queued) {
                     return queued.code == RUN || queued.code == STEP;
                 })))
                return;
            eventQueue_.push_back({event, parameters});
            if (waitForCompletion) {
                eventQueue_.push_back({kWaiterCompletion, SimEngineEventParameters()});
                ticket = ++ticketsIssued_;
            }
        }
        trace("SimulationEngine::pushEvent(event=%d): newEvent->SetEvent\n", static_cast<int>(event));
        newEvent_.set();
        if (waitForCompletion)
            waitForTicket(ticket, leavesAtTeardown);
        return;
    }
    }
}

void SimulationEngine::waitForTicket(uint64_t ticket, bool leavesAtTeardown)
{
    // The loop (single-threaded, the drain) also releases every waiter when it ends.
    std::unique_lock<std::mutex> lock(completionMutex_);
    completionCondition_.wait(lock, [&] {
        return ticketsDone_ >= ticket || threadExited_ || terminated_ || (leavesAtTeardown && teardownBegun_);
    });
}

bool SimulationEngine::processGuarded(uint32_t event, const SimEngineEventParameters& parameters)
{
    // Only the executing thread stores them now: the handlers read the event's own values.
    switch (event) {
    case KL_RESET: resetLevel_ = parameters.resetLevel; resetTicket_ = parameters.resets; break;
    case STEP:
        if (resets_.load() > parameters.resets)
            return false;
        stepCount_ = parameters.stepCount;
        break;
    case RUN_RUNNABLE: pendingRunnable_ = parameters.runnable; break;
    case RUN:
        // A reset asked for after the run came first: its stop ended that run, and the model waits at
        // the reset for the next run.
        if (resets_.load() > parameters.resets)
            return false;
        break;
    case SHUTDOWN:
        // A reset came after the end was asked for: the end of the run before it is not told.
        if (parameters.resets != resets_.load())
            return false;
        break;
    default: break;
    }
    ++t_processingDepth;
    bool result = false;
    try {
        if (event == kServeMessages) {
            processQueuedSelkMessages();
            if (isSingleThreaded())
                serveQueuedCalls();
        } else
            result = processEvent(event);
    } catch (const std::exception& failure) {
        setError(ErrorStdException, failure.what());
    } catch (...) {
        setError(ErrorOther, kUnexpectedModelError);
        message(kUnexpectedModelError, -1);
        // The model's state is unknown: it is no longer touched, not even to tear it down.
        (void)topComponent_.release();
    }
    --t_processingDepth;
    return result;
}

bool SimulationEngine::processEvent(uint32_t event)
{
    trace("SimulationEngine::processEvent(%d); enter\n", static_cast<int>(event));
    if (const char* name = eventName(event))
        trace("SimulationEngine::processEvent(%d): %s\n", static_cast<int>(event), name);
    switch (event) {
    case INITIALISE: handleInitialiseEvent(); break;
    case DESTROY: return processDestroy();
    case KL_RESET: handleResetEvent(); break;
    case STEP: simulationStepCycles(stepCount_.load()); break;
    case RUN: simulationRun(); break;
    case STOP:
        vexiExecPort_stop();
        trace("SimulationEngine::processEvent(%d); STOP: leave (return true: scheduler will leave event loop)\n",
              static_cast<int>(event));
        return true;
    case MODE_CHANGE_STOP: modeChangeStop(); break;
    case SHUTDOWN:
        if (shutdownDone_ || shutdownAfterRun_)
            break;
        // Told of the end, the host reads the model: it is told once every core has finished its
        // last quantum. A stop asked for before this run began was dropped by it: asked again.
        if (isRunning()) {
            shutdownAfterRun_ = true;
            vexiExecPort_stop();
            break;
        }
        announceShutdown();
        break;
    case IDLER_OFF:
        idlingEnabled_ = false;
        control_->setIdler(nullptr);
        break;
    case IDLER_ON:
        idlingEnabled_ = true;
        control_->setIdler(idler_.get());
        break;
    case COMPLETION: completion_.set(); break;
    case RUN_RUNNABLE:
        if (Runnable* runnable = pendingRunnable_.exchange(nullptr))
            runnable->run();
        break;
    default: break;
    }
    trace("SimulationEngine::processEvent(%d); leave (return false: scheduler will stay in event loop)\n",
          static_cast<int>(event));
    return false;
}

void SimulationEngine::announceShutdown()
{
    std::lock_guard<std::recursive_mutex> telling(endTellingMutex_);
    notifySimulationPhase(16);
    trace("SimulationEngine::processEvent(%d): SHUTDOWN;\n", static_cast<int>(SHUTDOWN));
    shutdownDone_ = true;
    // Before the host hears of it: a continue from its callback or after it finds the run ended.
    endTold_ = true;
    announce({17, 18});
    if (simulationCallback_ != nullptr)
        simulationCallback_->simShutdown();
    notifySimulationPhase(19);
}

bool SimulationEngine::shutdownQueued()
{
    if (usesSchedulerEventLoop())
        return false;
    EngineLock lock(eventQueueMutex_, 37);
    return std::any_of(eventQueue_.begin(), eventQueue_.end(),
                       [](const QueuedEvent& queued) { return queued.code == SHUTDOWN; });
}

void SimulationEngine::announceShutdownAfterRun()
{
    if (!shutdownAfterRun_)
        return;
    shutdownAfterRun_ = false;
    if (!shutdownDone_)
        announceShutdown();
}

void SimulationEngine::drainSingleThreaded()
{
    // One thread drains at a time: an event runs once and alone. The drain is given up with the queue
    // empty, under its lock, so that whoever pushes next drains.
    drainerId_ = platform::currentThreadId();
    for (;;) {
        runThread();
        EngineLock lock(eventQueueMutex_, 32);
        if (eventQueue_.empty() || terminated_) {
            drainerId_ = 0;
            draining_ = false;
            break;
        }
    }
    // Waiters whose events the teardown left queued leave with it.
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
    }
    completionCondition_.notify_all();
}

void SimulationEngine::queueMessageService()
{
    if (terminated_ || messagesQueued_.exchange(true))
        return;
    bool startDrainer = false;
    {
        EngineLock lock(eventQueueMutex_, 35);
        eventQueue_.push_back({kServeMessages, SimEngineEventParameters()});
        // A drain under way takes it; otherwise a thread of its own drains.
        if (isSingleThreaded() && !draining_) {
            draining_ = true;
            startDrainer = true;
        }
    }
    if (!isSingleThreaded())
        newEvent_.set();
    else if (startDrainer)
        startMessageDrainer();
}

void SimulationEngine::startMessageDrainer()
{
    {
        std::lock_guard<std::mutex> guard(messageDrainerMutex_);
        if (!messageDrainersEnded_) {
            // The one before has given up its drain: it has ended, or is about to.
            if (messageDrainer_.joinable())
                messageDrainer_.join();
            try {
                messageDrainer_ = std::thread(kl::withCurrentPeerWaits([this] { drainSingleThreaded(); }));
                // Not the name of the server thread that started it.
                pthread_setname_np(messageDrainer_.native_handle(), "SimEngineDrain");
                return;
            } catch (const std::system_error&) {
                // Left queued, as after the teardown.
            }
        }
    }
    // The teardown has joined the last drainer: what is left stays queued.
    EngineLock lock(eventQueueMutex_, 36);
    draining_ = false;
}

void SimulationEngine::joinMessageDrainer()
{
    std::lock_guard<std::mutex> guard(messageDrainerMutex_);
    if (messageDrainer_.get_id() == std::this_thread::get_id())
        return;
    // A message that comes as the teardown ends starts none.
    messageDrainersEnded_ = true;
    if (messageDrainer_.joinable())
        messageDrainer_.join();
}

bool SimulationEngine::processDestroy()
{
    // A second DESTROY queued before the first ran (single-threaded, several threads tear down).
    if (terminated_)
        return true;
    if (isRunning()) {
        trace("SimulationEngine::processEvent(DESTROY): simulation is still running, waiting for it to stop, "
              "re-injecting DESTROY event until DERSTROY gets scheduled by StandaloneScheduler::mainEventLoop()\n");
        pushEvent(DESTROY, false);
        control_->stop();
        return true;
    }
    beginTeardown();
    handleDestroyEvent();
    control_->requestShutdown();
    terminated_ = true;
    trace("SimulationEngine::processEvent(%d); leave (terminated simulation thread) (return true: scheduler will "
          "leave event loop)\n",
          static_cast<int>(DESTROY));
    return true;
}

void SimulationEngine::beginTeardown()
{
    teardownBegun_ = true;
    if (usesSchedulerEventLoop()) {
        control_->refuseWaitedEvents();
    } else {
        // Their runnables live on their waiters' stacks, which leave now.
        EngineLock lock(eventQueueMutex_, 33);
        eventQueue_.erase(std::remove_if(eventQueue_.begin(), eventQueue_.end(),
                                         [](const QueuedEvent& queued) { return queued.code == RUN_RUNNABLE; }),
                          eventQueue_.end());
    }
    {
        std::lock_guard<std::mutex> lock(completionMutex_);
    }
    completionCondition_.notify_all();
    std::deque<AsyncEvent*> refused;
    {
        std::lock_guard<HostMutex> hold(servedCallsMutex_);
        refused.swap(servedCalls_);
    }
    for (AsyncEvent* call : refused)
        call->cancel();
}

void SimulationEngine::runThread()
{
    kl::PeerWaitsContext peerWaitsContext(peerWaits_);
    simulationThreadId_ = platform::currentThreadId();
    if (!isSingleThreaded())
        started_.set();
    try {
        if (usesSchedulerEventLoop()) {
            trace("SimulationEngine::runThread(): scheduler->mainEventLoop();\n");
            control_->mainEventLoop();
            trace("SimulationEngine::runThread(); leave (after scheduler->mainEventLoop())\n");
        } else {
            while (!terminated_) {
                if (!deleting_)
                    setStopRequested(false);
                bool taken = false;
                QueuedEvent queued{0, SimEngineEventParameters()};
                Runnable* takenRunnable = nullptr;
                {
                    EngineLock lock(eventQueueMutex_, 8);
                    if (!eventQueue_.empty()) {
                        queued = eventQueue_.front();
                        eventQueue_.pop_front();
                        taken = true;
                        runTaken_ = !isSingleThreaded() && (queued.code == RUN || queued.code == STEP);
                        if (queued.code == RUN_RUNNABLE && queued.parameters.runnable != nullptr) {
                            takenRunnable = queued.parameters.runnable;
                            std::lock_guard<std::mutex> mark(takenRunnableMutex_);
                            takenRunnable_ = takenRunnable;
                        }
                    }
                }
                if (taken && queued.code == kServeMessages)
                    messagesQueued_ = false;
                if (taken && queued.code == kWaiterCompletion) {
                    {
                        std::lock_guard<std::mutex> lock(completionMutex_);
                        ++ticketsDone_;
                    }
                    completionCondition_.notify_all();
                    completion_.set();
                    continue;
                }
                if (taken) {
                    processGuarded(queued.code, queued.parameters);
                    if (runTaken_) {
                        EngineLock lock(eventQueueMutex_, 38);
                        runTaken_ = false;
                    }
                    if (takenRunnable != nullptr) {
                        {
                            std::lock_guard<std::mutex> mark(takenRunnableMutex_);
                            takenRunnable_ = nullptr;
                        }
                        takenRunnableDone_.notify_all();
                    }
                    if (terminated_)
                        break;
                    continue;
                }
                if (isSingleThreaded())
                    return;
                if (idlingEnabled_ && systemControlPort_.idle.isBound()) {
                    systemControlPort_.idle();
                    newEvent_.waitFor(kIdleTimeoutMs);
                } else {
                    newEvent_.wait();
                }
            }
        }
    } catch (const std::exception& failure) {
        const std::string text = std::string(kUnexpectedModelError) + "  what: " + failure.what() + "\n";
        setError(ErrorOther, text);
        message(text, -1);
    } catch (...) {
        setError(ErrorOther, kUnexpectedModelError);
        message(kUnexpectedModelError, -1);
    }
    if (!isSingleThreaded()) {
        {
            std::lock_guard<std::mutex> lock(completionMutex_);
            threadExited_ = true;
        }
        completionCondition_.notify_all();
        completion_.set();
    }
}

void SimulationEngine::idleModel()
{
    if (idlingEnabled_ && systemControlPort_.idle.isBound())
        systemControlPort_.idle();
}

void SimulationEngine::announce(std::initializer_list<uint32_t> phases)
{
    for (uint32_t phase : phases)
        notifySimulationPhase(phase);
}

void SimulationEngine::startSelkServer()
{
    uint16_t port = 0;
    if (selk::r0master::SelkInstance* instance = engineInstance_ ? engineInstance_->getInstance() : nullptr) {
        const int32_t result = instance->getFunctionCaller().tcpServer_start(kSelkMinPort, kSelkMaxPort, port);
        // A model built again after a failed first attempt finds its server running.
        if (result == selk::r0master::E_server_already_running) {
            if (instance->getFunctionCaller().tcpServer_getPort(port) != selk::r0master::E_ok)
                port = 0;
        } else if (result != selk::r0master::E_ok) {
            port = 0;
        }
    }
    if (envTrue("SELK_PRINT_PORT_NUMBER")) {
        std::cout << std::flush;
        std::fflush(stdout);
        std::printf("Selk server started listening to port %d\n", static_cast<int>(port));
        std::fflush(stdout);
    }
    track_data("DebugServer", "Selk");
}

void SimulationEngine::handleInitialiseEvent()
{
    shutdownDone_ = false;
    endTold_ = false;
    initialised_ = false;
    if (topComponent_ == nullptr) {
        setupSelkInstance();
        std::string value;
        if (QZEnvironmentVariables::try_get_env("SELK_START_SERVER", value, true) ||
            QZEnvironmentVariables::try_get_env("SELK_ALLOW_REMOTE_CONNECTION", value, true)) {
            if (stringToBool(value))
                startSelkServer();
        }
        announce({1, 2});

        ComponentBase* top = nullptr;
        try {
            if (factory_ != nullptr)
                top = factory_->instantiate(instanceName_, &context_, params_);
        } catch (const std::exception& failure) {
            setError(ErrorStdException, failure.what());
            return;
        } catch (...) {
            reportUnknownFailure("initialize");
            throw;
        }
        if (top == nullptr) {
            // Nothing to connect or run: reported like any other failure to build the model.
            setError(ErrorOther, kNoModelError);
            std::printf("ERROR (initialize): %s\n", kNoModelError);
            message(kNoModelError, -1);
            return;
        }
        topComponent_.reset(top);
        systemControlPort_.connect(top->findPort("$control"));

        if (usesSchedulerEventLoop() && systemControlPort_.idle.isBound()) {
            idler_ = std::make_unique<KlSimEngineAsyncIdler>(this, kIdleTimeoutMs);
            if (idlingEnabled_)
                control_->setIdler(idler_.get());
        }
        announce({3, 4, 5});
        if (selkInstance_ != nullptr)
            selkInstance_->unregisterFunctions();

        if (systemControlPort_.getProperty.isBound())
            singleStepped_ = systemControlPort_.getProperty("is_single_stepped") == "1";

        trace("SimulationEngine::runThread(): INITIALIZE: configure(...);\n");
        if (systemControlPort_.configure.isBound())
            systemControlPort_.configure(params_);
        trace("SimulationEngine::runThread(): INITIALIZE: init();\n");
        try {
            if (systemControlPort_.init.isBound())
                systemControlPort_.init();
        } catch (const std::exception& failure) {
            setError(ErrorStdException, failure.what());
            return;
        } catch (...) {
            reportUnknownFailure("initialize");
            throw;
        }
        trace("SimulationEngine::runThread(): INITIALIZE: interconnect();\n");
        if (systemControlPort_.interconnect.isBound())
            systemControlPort_.interconnect();
        trace("SimulationEngine::runThread(): INITIALIZE: populateVEXIMap();\n");
        CAInterfaceMap targets;
        if (systemControlPort_.populateVEXIMap.isBound())
            systemControlPort_.populateVEXIMap(targets, "");
        {
            EngineLock lock(targetMapMutex_, 9);
            targetNameMap_ = targets;
        }
        trace("SimulationEngine::runThread(): INITIALIZE: creating KLTraceManager\n");
        traceManager_ = std::make_unique<KLTraceManager>(targets);
        traceRegistry_.RegisterInterface("SystemTraceInterface1", 0, traceManager_.get());
        for (const auto& [name, iface] : targets) {
            if (iface == nullptr)
                continue;
            auto* vexi = static_cast<eslapi::VEXI*>(iface->ObtainInterface("eslapi.VEXI2", 0, nullptr));
            if (vexi != nullptr) {
                EngineLock lock(targetMapMutex_, 10);
                targetMap_[name] = vexi;
            }
        }
        announce({6, 9, 10});
        trace("SimulationEngine::runThread(): INITIALIZE: reset(HARD);\n");
        if (systemControlPort_.reset.isBound())
            systemControlPort_.reset(0);
        announce({11});
        if (engineInstance_ != nullptr)
            adapterManager_ = std::make_unique<VEXISelkAdapterManager>(context_);
        announce({0, 12});
        // Each broadcast gathers its group of every target's port at its first call: done here, so
        // that the first run and stop a debugger asks for do not wait for it.
        vexiExecPort_.callbackModeChangeRun.updateInvoker();
        vexiExecPort_.callbackModeChangeStop.updateInvoker();
        systemControlPort_.interrupt.updateInvoker();
    }
    initialised_ = true;
    {
        // Debugger threads read the count under its lock.
        EngineLock lock(simConnectCountMutex_, 31);
        ++connectionCount_;
    }
    doAnalytics();
}

void SimulationEngine::handleDestroyEvent()
{
    trace("SimulationEngine::runThread(): DESTROY;\n");
    if (topComponent_ == nullptr)
        return;
    try {
        notifySimulationPhase(17);
        {
            EngineLock lock(simConnectCountMutex_, 11);
            connectionCount_ = 0;
        }
        {
            EngineLock lock(targetMapMutex_, 12);
            targetMap_.clear();
        }
        adapterManager_.reset();
        try {
            {
                EngineLock lock(targetMapMutex_, 13);
                targetNameMap_.clear();
            }
            notifySimulationPhase(18);
            if (initialised_) {
                trace("SimulationEngine::runThread(): DESTROY: disconnect;\n");
                if (systemControlPort_.disconnect.isBound())
                    systemControlPort_.disconnect();
                trace("SimulationEngine::runThread(): DESTROY: terminate;\n");
                if (systemControlPort_.terminate.isBound()) {
                    systemControlPort_.terminate();
                    releaseSingletonRegistry(&context_);
                }
            }
            notifySimulationPhase(19);
            topComponent_.reset();
        } catch (const std::exception& failure) {
            setError(ErrorStdException, failure.what());
            std::printf("SimulationEngine::RuntThread(): DESTROY: Exception has occurred: %s\n", failure.what());
        }
    } catch (...) {
        reportUnknownFailure("destroy");
        throw;
    }
    (void)topComponent_.release();
    if (traceManager_ != nullptr) {
        traceRegistry_.UnregisterInterface("SystemTraceInterface1");
        traceManager_.reset();
    }
}

void SimulationEngine::handleResetEvent()
{
    trace("SimulationEngine::runThread(): KL_RESET;\n");
    fatalError_ = false;
    // A reset begins a new run: the program may run again after its end, which is told again. An end
    // asked for before it and not yet told is not told.
    // Done in the order asked for; one pushed without a ticket is counted as asked now.
    const uint64_t ticket = resetTicket_.exchange(0);
    resets_ = ticket != 0 ? std::max(ticket, resets_.load()) : ++resetsAsked_;
    shutdownAfterRun_ = false;
    endTold_ = false;
    shutdownDone_ = false;
    const int32_t level = resetLevel_.load();
    try {
        if (systemControlPort_.reset.isBound())
            systemControlPort_.reset(level);
    } catch (const std::exception& failure) {
        setError(ErrorStdException, failure.what());
        std::printf("SimulationEngine::RuntThread(): RESET: Exception has occurred: %s\n", failure.what());
    } catch (...) {
        reportUnknownFailure("reset");
        throw;
    }
    if (vexiExecPort_.callbackReset.isBound())
        vexiExecPort_.callbackReset(static_cast<uint32_t>(level));
    if (vexiExecPort_.callbackModeChangeStop.isBound())
        vexiExecPort_.callbackModeChangeStop();
}

void SimulationEngine::destroy()
{
    trace("SimulationEngine::destroy(); enter\n");
    // From here no run starts: a run queued before the teardown would otherwise start after the stop
    // request below found nothing running, and the teardown behind it would wait for it for ever.
    deleting_ = true;
    setStopRequested(true);
    // The teardown waits for no peer: a wait under way ends with its peer taken as gone.
    kl::PeerWaitsContext peerWaitsContext(peerWaits_);
    peerWaits_->end();
    if (!isSingleThreaded() && onSimulationThread()) {
        // The simulation thread cannot wait for its own events nor join itself: the teardown is
        // queued, and the next destroy from outside joins.
        if (!terminated_) {
            stopRequest();
            if (selkInstance_ != nullptr)
                selkInstance_->withdrawProxy();
            pushEvent(DESTROY, false);
        }
        trace("SimulationEngine::destroy(); leave\n");
        return;
    }
    // One teardown at a time: a second caller (the last release on one thread, the debugger's own on
    // another) waits for the first and then finds it done. Single-threaded, the queue's drain does it.
    std::unique_lock<std::mutex> one(destroyMutex_, std::defer_lock);
    if (!isSingleThreaded())
        one.lock();
    if (!terminated_) {
        stopRequest();
        if (selkInstance_ != nullptr)
            selkInstance_->withdrawProxy();
        pushEvent(DESTROY, true);
    }
    trace("SimulationEngine::destroy(); wait for thread to die\n");
    if (thread_.joinable())
        thread_.join();
    joinMessageDrainer();
    trace("SimulationEngine::destroy(); leave\n");
}

// ---- execution control ----

void SimulationEngine::stopRequest()
{
    trace("SimulationEngine::vexiExecPort_stop();\n");
    // A console read waiting for input gives way to the stop; in the scheduler's loop the stop itself
    // is taken only once the read has.
    consoleWake_.raise();
    // On the simulation thread (a JSON-RPC stop or reset, served in the run or in a read's wait) the stop
    // is taken before any later message: a queued STOP would come after the messages queued before it.
    if (usesSchedulerEventLoop() && !singleStepped_ && !onSimulationThread())
        pushEvent(STOP, false);
    else
        vexiExecPort_stop();
}

bool SimulationEngine::endTold()
{
    std::lock_guard<std::recursive_mutex> told(endTellingMutex_);
    return endTold_;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_run()
{
    trace("SimulationEngine::vexiExecPort_run();\n");
    if (fatalError_) {
        setError(errorStatus_.load(), kFatalErrorText);
        return eslapi::VEXI_STATUS_GeneralError;
    }
    // As after a fatal error, the ended model runs again only after a reset.
    if (endTold())
        return eslapi::VEXI_STATUS_GeneralError;
    pushEvent(RUN, false);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_stepCycle(uint64_t count)
{
    trace("SimulationEngine::vexiExecPort_stepCycle(0x%08llxX);\n", static_cast<unsigned long long>(count));
    if (fatalError_) {
        setError(errorStatus_.load(), kFatalErrorText);
        return eslapi::VEXI_STATUS_GeneralError;
    }
    if (endTold())
        return eslapi::VEXI_STATUS_GeneralError;
    SimEngineEventParameters parameters;
    parameters.stepCount = count;
    pushEventWith(STEP, false, parameters);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_stopRequest()
{
    stopRequest();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_reset(uint32_t level)
{
    trace("SimulationEngine::vexiExecPort_reset(%d); enter\n", static_cast<int32_t>(level));
    // Served on the simulation thread during a run (a JSON-RPC reset), the stop is taken at once: the
    // reset model waits for the next run, its time where the reset left it.
    stopRequest();
    SimEngineEventParameters parameters;
    parameters.resetLevel = static_cast<int32_t>(level);
    parameters.resets = ++resetsAsked_;
    pushEventWith(KL_RESET, true, parameters);
    trace("SimulationEngine::vexiExecPort_reset(%d); leave\n", static_cast<int32_t>(level));
    return eslapi::VEXI_STATUS_OK;
}

std::string SimulationEngine::vexiExecPort_getSystemProperty(const std::string& name)
{
    trace("SimulationEngine::vexiExecPort_getProperty: %s\n", name.c_str());
    if (systemControlPort_.getProperty.isUnbound())
        return std::string();
    return systemControlPort_.getProperty(name);
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_getTargetInfo(eslapi::VEXI* target,
                                                                  eslapi::VEXITargetInfo_t* record)
{
    if (target == nullptr || record == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    EngineLock lock(targetMapMutex_, 14);
    auto found = targetInfoMap_.find(target);
    if (found == targetInfoMap_.end() || found->second == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *record = *found->second;
    return eslapi::VEXI_STATUS_OK;
}

uint32_t SimulationEngine::vexiExecPort_getExecMode()
{
    EngineLock lock(execModeMutex_, 15);
    return execMode_;
}

void* SimulationEngine::vexiExecPort_lockSimState()
{
    trace("SimulationEngine::vexiExecPort_lockSimState\n");
    if (isRunning()) {
        if (singleStepped_)
            setStopRequested(true);
        else
            control_->stop();
    }
    simulationStateMutex_.lock(16);
    return nullptr;
}

void SimulationEngine::vexiExecPort_releaseSimState(void*)
{
    trace("SimulationEngine::vexiExecPort_releaseSimState\n");
    simulationStateMutex_.unlock(17);
}

void SimulationEngine::leaveQueuedRunnable(Runnable* runnable)
{
    // The runnable lives on the leaving caller's stack: still queued, it goes with it; taken by a
    // drain, it is waited for.
    bool taken = false;
    {
        EngineLock lock(eventQueueMutex_, 34);
        const auto queued = std::find_if(eventQueue_.begin(), eventQueue_.end(), [runnable](const QueuedEvent& event) {
            return event.code == RUN_RUNNABLE && event.parameters.runnable == runnable;
        });
        if (queued != eventQueue_.end()) {
            eventQueue_.erase(queued);
            return;
        }
        std::lock_guard<std::mutex> mark(takenRunnableMutex_);
        taken = takenRunnable_ == runnable;
    }
    if (!taken)
        return;
    std::unique_lock<std::mutex> mark(takenRunnableMutex_);
    takenRunnableDone_.wait(mark, [&] { return takenRunnable_ != runnable; });
}

eslapi::VEXIReturn_t SimulationEngine::vexiExecPort_runRunnable(Runnable& runnable)
{
    const bool verbose = (verbose_.load() & kRunRunnableTrace) != 0;
    if (verbose)
        std::printf("SimulationEngine::vexiExecPort_runRunnable(): enter\n");
    eslapi::VEXIReturn_t result = eslapi::VEXI_STATUS_OK;
    if (onSimulationThread()) {
        runnable.run();
    } else if (terminated_ || teardownBegun_) {
        // Nobody serves the queue any more.
        result = eslapi::VEXI_STATUS_TargetBusy;
    } else if (usesSchedulerEventLoop()) {
        bool ran = false;
        auto* event = new KLRunnableVEXIEvent(&runnable, &ran);
        control_->pushAsyncEvent(event);
        // A cancelled runnable (the teardown, the main loop's end) never ran.
        if (event->wait(0) || !ran)
            result = eslapi::VEXI_STATUS_TargetBusy;
    } else if (queueToServingWait(runnable, result)) {
        // The simulation thread waits for a debugger and serves the call meanwhile.
    } else if (vexiExecPort_getExecMode() == 1) {
        result = eslapi::VEXI_STATUS_TargetBusy;
    } else {
        // Left unrun where the teardown began first.
        struct Tracked : Runnable {
            explicit Tracked(Runnable& call) : call(call) {}
            eslapi::VEXIReturn_t run() override
            {
                ran = true;
                return call.run();
            }
            Runnable& call;
            std::atomic<bool> ran{false};
        } tracked(runnable);
        SimEngineEventParameters parameters;
        parameters.runnable = &tracked;
        pushEventWith(RUN_RUNNABLE, true, parameters);
        // Left at the teardown, the call may still be queued or under way on a drain.
        leaveQueuedRunnable(&tracked);
        if (!tracked.ran)
            result = eslapi::VEXI_STATUS_TargetBusy;
    }
    if (verbose)
        std::printf("SimulationEngine::vexiExecPort_runRunnable(): leave\n");
    return result;
}

bool SimulationEngine::serveDebuggerCalls(const std::function<bool()>& done,
                                          std::chrono::steady_clock::time_point deadline,
                                          const std::function<bool()>& refuse, std::recursive_mutex* gate)
{
    // The debugger calls and the JSON-RPC messages of every other peer.
    return serveWaiting(done, deadline, refuse, gate, nullptr);
}

kl::AsyncEvent* SimulationEngine::takeProxiedMessage(
    const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
{
    std::lock_guard<std::mutex> lock(proxyMutex_);
    for (auto it = proxyQueue_.begin(); it != proxyQueue_.end(); ++it) {
        if (heldBack && (*it)->hasMessage() && heldBack((*it)->target(), (*it)->message()))
            continue;
        kl::AsyncEvent* event = it->release();
        proxyQueue_.erase(it);
        return event;
    }
    return nullptr;
}

bool SimulationEngine::serveWaiting(
    const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
    const std::function<bool()>& refuse, std::recursive_mutex* gate,
    const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
{
    if (!onSimulationThread() || control_ == nullptr)
        return false;
    auto refused = [this, &refuse] { return terminated_.load() || deleting_.load() || (refuse && refuse()); };
    // Taken under the queue's lock, before the messages' own (never the other way round).
    auto takeMessage = [this, &heldBack]() { return takeProxiedMessage(heldBack); };
    if (usesSchedulerEventLoop())
        return control_->serveDebuggerCalls(done, deadline, refused, gate, takeMessage);
    // The other modes queue no call while the model runs (or, single-threaded, run it on the
    // caller's thread): during this wait calls are queued to it instead.
    {
        std::lock_guard<HostMutex> hold(servedCallsMutex_);
        ++servingDepth_;
    }
    const bool served = kl::serveDebuggerCalls(
        servedCallsMutex_, done, deadline,
        [this, &takeMessage]() -> AsyncEvent* {
            if (servedCalls_.empty())
                return takeMessage();
            AsyncEvent* call = servedCalls_.front();
            servedCalls_.pop_front();
            return call;
        },
        [this](uint32_t milliseconds) {
            // An auto-reset signal: a push or wake between the test of done() and this wait is not lost.
            servedCallsMutex_.unlock();
            servedCallWake_.waitFor(milliseconds);
            servedCallsMutex_.lock();
        },
        refused, gate);
    // Calls queued as the wait ended are served too; later ones take the mode's own way again. One
    // that cannot enter the gate now is answered busy: the wait is over and nothing else would run it.
    for (;;) {
        AsyncEvent* call = nullptr;
        {
            std::lock_guard<HostMutex> hold(servedCallsMutex_);
            if (servedCalls_.empty() || servingDepth_ > 1) {
                --servingDepth_;
                break;
            }
            call = servedCalls_.front();
            servedCalls_.pop_front();
        }
        const bool entered = gate == nullptr || gate->try_lock();
        if (!entered || refused())
            call->cancel();
        else
            call->run();
        if (entered && gate != nullptr)
            gate->unlock();
    }
    return served;
}

bool SimulationEngine::queueToServingWait(Runnable& runnable, eslapi::VEXIReturn_t& result)
{
    bool ran = false;
    auto* event = new KLRunnableVEXIEvent(&runnable, &ran);
    bool byRun = false;
    bool byDrain = false;
    {
        std::lock_guard<HostMutex> hold(servedCallsMutex_);
        if (servingDepth_ == 0 && !isSingleThreaded()) {
            delete event;
            return false;
        }
        if (teardownBegun_) {
            delete event;
            result = eslapi::VEXI_STATUS_TargetBusy;
            return true;
        }
        servedCalls_.push_back(event);
        // Single-threaded, no thread of a server runs it: the model's own thread does, between the
        // steps of a run or in the drain (one with a run first takes it as the run begins).
        byRun = servingDepth_ == 0 && runServesCalls_;
        byDrain = servingDepth_ == 0 && !runServesCalls_;
    }
    servedCallWake_.set();
    if (byRun)
        control_->pushAsyncEvent(new ServedCallsAsyncEvent(this));
    else if (byDrain)
        queueMessageService();
    // A cancelled call (the engine ends, the simulation is released) never ran.
    result = event->wait(0) || !ran ? eslapi::VEXI_STATUS_TargetBusy : eslapi::VEXI_STATUS_OK;
    return true;
}

void SimulationEngine::serveQueuedCalls()
{
    for (;;) {
        AsyncEvent* call = nullptr;
        {
            std::lock_guard<HostMutex> hold(servedCallsMutex_);
            if (servedCalls_.empty())
                return;
            call = servedCalls_.front();
            servedCalls_.pop_front();
        }
        if (terminated_ || deleting_)
            call->cancel();
        else
            call->run();
    }
}

void SimulationEngine::serveCallsInRun(bool serving)
{
    if (!isSingleThreaded())
        return;
    bool pending = false;
    {
        std::lock_guard<HostMutex> hold(servedCallsMutex_);
        runServesCalls_ = serving;
        pending = !servedCalls_.empty() && servingDepth_ == 0;
    }
    // Calls handed to the drain before the run began are the run's; those left at its end the drain's.
    if (pending && serving)
        control_->pushAsyncEvent(new ServedCallsAsyncEvent(this));
    else if (pending)
        queueMessageService();
}

void SimulationEngine::wakeDebuggerCalls()
{
    if (usesSchedulerEventLoop() && control_ != nullptr)
        control_->wakeDebuggerCalls();
    else
        servedCallWake_.set();
}

bool SimulationEngine::vexiExecPort_getProxyingOK()
{
    return usesSchedulerEventLoop();
}

void SimulationEngine::simExecPort_stop()
{
    trace("SimulationEngine::simExecPort_stop();\n");
    if (systemControlPort_.interrupt.isBound())
        systemControlPort_.interrupt();
    if (singleStepped_)
        setStopRequested(true);
    else
        control_->stop();
}

void SimulationEngine::simExecPort_stopAndFatalError(const std::string& text)
{
    allocateConsole();
    std::printf("SimulationEngine::simExecPort_stopAndFatalError(%s);\n", text.c_str());
    trace("SimulationEngine::simExecPort_shutdown();\n");
    fatalError_ = true;
    simExecPort_stop();
    pushEvent(SHUTDOWN, false);
}

void SimulationEngine::simExecPort_shutdown()
{
    trace("SimulationEngine::simExecPort_shutdown();\n");
    simExecPort_stop();
    pushEvent(SHUTDOWN, false);
}

void SimulationEngine::systemControlPort_quit()
{
    trace("SimulationEngine::systemControlPort_quit;\n");
    simExecPort_stop();
    pushEvent(SHUTDOWN, false);
}

void SimulationEngine::simExecPort_simMessage(const char* text)
{
    trace("SimulationEngine::simExecPort_simMessage(%s);\n", text != nullptr ? text : "");
}

void SimulationEngine::simExecPort_simKilled()
{
    trace("SimulationEngine::simExecPort_simKilled();\n");
    destroy();
}

eslapi::CAInterface* SimulationEngine::simExecPort_getGlobalInterface()
{
    trace("SimulationEngine::simExecPort_getGlobalInterface();\n");
    return globalRegistry_;
}

void SimulationEngine::message(const std::string& text, int32_t level)
{
    const std::string prefixed = std::string(messageLevelPrefix(level)) + text;
    const bool isError = level == -2 || level == -1;
    trace("SimulationEngine::message(msg=%s, msgType=%d);\n", prefixed.c_str(), level);
    std::cout << std::flush;
    std::cerr << std::flush;
    std::fflush(stdout);
    std::fflush(stderr);
    if (simulationCallback_ != nullptr) {
        if (isError && errorCallback_ != nullptr) {
            trace("SimulationEngine::message(): calling vexiErrorCallback->Error()\n");
            errorCallback_->Error(2, 12, 0, prefixed.c_str());
        } else {
            simulationCallback_->simMessage(prefixed.c_str());
        }
    } else if (vexiExecPort_.callbackMessage.isBound()) {
        const bool ended = !prefixed.empty() && prefixed.back() == '\n';
        vexiExecPort_.callbackMessage(ended ? prefixed : prefixed + "\n");
    } else {
        std::printf("%s\n", prefixed.c_str());
        std::fflush(stdout);
    }
    if (level == -2) {
        trace("SimulationEngine::simExecPort_shutdown();\n");
        simExecPort_stop();
        pushEvent(SHUTDOWN, false);
    }
}

void SimulationEngine::simulationRun()
{
    trace("SimulationEngine::simulationRun(); enter\n");
    // After its end the model stays as the host was told of it, until a reset.
    if (vexiExecPort_getExecMode() == 1 || endTold_)
        return;
    modeChangeRun();
    try {
        if (!isStopRequested()) {
            if (singleStepped_) {
                while (!isStopRequested())
                    simulationStepSingleCycle();
            } else {
                EngineLock lock(simulationStateMutex_, 18);
                // A stop asked for while a debugger held the simulation state is not lost: the
                // scheduler's go forgets every stop from before it began. Outside the scheduler's queue
                // a shutdown queued behind this run (its stop came first) would wait for it for ever.
                if (!isStopRequested() && !shutdownQueued()) {
                    struct ServingRun {
                        explicit ServingRun(SimulationEngine& engine) : engine(engine) { engine.serveCallsInRun(true); }
                        ~ServingRun() { engine.serveCallsInRun(false); }
                        SimulationEngine& engine;
                    } serving(*this);
                    control_->go();
                }
            }
        }
    } catch (...) {
        // The debuggers still hear of the end of the run.
        modeChangeStop();
        announceShutdownAfterRun();
        throw;
    }
    modeChangeStop();
    announceShutdownAfterRun();
    trace("SimulationEngine::simulationRun(); leave\n");
}

void SimulationEngine::simulationStepSingleCycle()
{
    trace("SimulationEngine::simulationStepSingleCycle(); enter\n");
    {
        EngineLock lock(simulationStateMutex_, 19);
        if (systemControlPort_.step.isBound())
            systemControlPort_.step();
    }
    trace("SimulationEngine::simulationStepSingleCycle(); leave\n");
}

void SimulationEngine::simulationStepCycles(uint64_t count)
{
    trace("SimulationEngine::simulationStepCycles(%llxd); enter\n", static_cast<unsigned long long>(count));
    if (endTold_)
        return;
    modeChangeRun();
    uint64_t served = 0;
    try {
        while (!isStopRequested() && count > 0) {
            simulationStepSingleCycle();
            count -= 1;
            if (usesSchedulerEventLoop() && served == kStepsPerAsyncService) {
                control_->processAsyncEvents();
                served = 0;
            }
            served += 1;
        }
    } catch (const std::exception& failure) {
        trace("SimulationEngine::simulationStepCycles(...); caught exception (what=%s)\n", failure.what());
        simulationStoppedMessage(failure.what());
    } catch (...) {
        trace("SimulationEngine::simulationStepCycles(...); caught ... exception\n");
        simulationStoppedMessage("(unknown exception)");
    }
    modeChangeStop();
    announceShutdownAfterRun();
    trace("SimulationEngine::simulationStepCycles(...); leave\n");
}

void SimulationEngine::vexiExecPort_stop()
{
    // Outside the scheduler's queue a stop takes effect at once, ahead of the queue: a run asked for
    // before it and still queued would begin after it.
    if (!usesSchedulerEventLoop()) {
        EngineLock lock(eventQueueMutex_, 39);
        eventQueue_.erase(std::remove_if(eventQueue_.begin(), eventQueue_.end(),
                                         [](const QueuedEvent& queued) { return queued.code == RUN; }),
                          eventQueue_.end());
    }
    if (isRunning()) {
        trace("SimulationEngine::vexiExecPort_stop(): simulator is running, stopping it\n");
        if (!singleStepped_)
            control_->stop();
        setStopRequested(true);
        return;
    }
    trace("SimulationEngine::vexiExecPort_stop(): simulator is not running, only sending STOP callback to update "
          "debuggers\n");
    if (usesSchedulerEventLoop())
        modeChangeStop();
    else
        pushEvent(MODE_CHANGE_STOP, false);
}

void SimulationEngine::modeChangeRun()
{
    trace("SimulationEngine::modeChangeRun();\n");
    bool changed = false;
    {
        EngineLock lock(execModeMutex_, 20);
        if (execMode_ != 1) {
            execMode_ = 1;
            changed = true;
        }
    }
    {
        EngineLock lock(stopSimulationMutex_, 21);
        running_ = true;
        if (!deleting_)
            stopRequested_ = false;
    }
    if (changed) {
        if (vexiExecPort_.callbackModeChangeRun.isBound())
            vexiExecPort_.callbackModeChangeRun();
        if (selkInstance_ != nullptr)
            selkInstance_->notifySimulationTimeEvent(0);
    }
}

void SimulationEngine::modeChangeStop()
{
    trace("SimulationEngine::modeChangeStop(); enter\n");
    // The stop has taken effect, or there was no run to stop: console reads wait for input again.
    consoleWake_.lower();
    bool changed = false;
    {
        EngineLock lock(execModeMutex_, 22);
        if (execMode_ != 0) {
            execMode_ = 0;
            changed = true;
        }
    }
    if (queueMode_ == QueueMode::InternalEventLoop) {
        // Told of the stop, a debugger's call is queued again, to run after it.
        EngineLock lock(eventQueueMutex_, 41);
        runTaken_ = false;
    }
    if (changed) {
        if (vexiExecPort_.callbackModeChangeStop.isBound())
            vexiExecPort_.callbackModeChangeStop();
        if (selkInstance_ != nullptr)
            selkInstance_->notifySimulationTimeEvent(0);
    }
    {
        EngineLock lock(stopSimulationMutex_, 23);
        running_ = false;
        if (!deleting_)
            stopRequested_ = false;
    }
    trace("SimulationEngine::modeChangeStop(); leave\n");
}

void SimulationEngine::simulationStoppedMessage(const std::string& text)
{
    trace("SimulationEngine::simulationStoppedMessage(%s);\n", text.c_str());
    const std::string line = "Simulation stopped: " + text + "\n";
    if (vexiExecPort_.callbackMessage.isBound()) {
        vexiExecPort_.callbackMessage(line);
    } else {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

// ---- connections and targets ----

void SimulationEngine::addReference()
{
    trace("SimulationEngine::addReference(); enter\n");
    {
        EngineLock lock(simConnectCountMutex_, 24);
        ++connectionCount_;
    }
    trace("SimulationEngine::addReference(); leave\n");
}

bool SimulationEngine::simulationRelease(bool shutdown)
{
    int32_t count = 0;
    kl::PeerWaitsContext peerWaitsContext(peerWaits_);
    if (shutdown)
        peerWaits_->end();
    {
        EngineLock lock(simConnectCountMutex_, 25);
        if (shutdown)
            connectionCount_ = 0;
        else if (connectionCount_ > 0)
            connectionCount_ -= 1;
        count = connectionCount_;
        trace("    sim connect count now %d\n", count);
    }
    if (count == 0)
        destroy();
    return count == 0;
}

int32_t SimulationEngine::getConnectionCount()
{
    EngineLock lock(simConnectCountMutex_, 26);
    return connectionCount_;
}

bool SimulationEngine::hasTarget(const std::string& name)
{
    EngineLock lock(targetMapMutex_, 27);
    return targetNameMap_.count(name) != 0;
}

std::vector<std::string> SimulationEngine::getTargetNames()
{
    EngineLock lock(targetMapMutex_, 28);
    std::vector<std::string> names;
    for (const auto& entry : targetNameMap_)
        names.push_back(entry.first);
    return names;
}

eslapi::VEXI* SimulationEngine::connectToTarget(const std::string& name)
{
    trace("SimulationEngine::connectToTarget; enter\n");
    eslapi::VEXI* result = nullptr;
    if (errorStatus_.load() == ErrorNone) {
        EngineLock lock(targetMapMutex_, 29);
        auto found = targetMap_.find(name);
        if (found != targetMap_.end())
            result = found->second;
    }
    trace("SimulationEngine::connectToTarget; leave\n");
    return result;
}

void SimulationEngine::registerTargetInfo(eslapi::VEXI* target, const eslapi::VEXITargetInfo_t* record)
{
    EngineLock lock(targetMapMutex_, 30);
    targetInfoMap_[target] = record;
}

// ---- JSON-RPC ----

void SimulationEngine::setupSelkInstance()
{
    if (engineInstance_ != nullptr)
        return;
    // Installs the engine as the global instance's proxy before the instance registers.
    engineInstance_ =
        std::make_unique<selk::EngineSelkInstance>(selkEngineSide_, globalInstance_.get(), globalInstance_.get());
    if (selk::r0master::SelkInstance* instance = engineInstance_->getInstance()) {
        instance->setThrowOnError(false);
        instance->setProperty(selk::engineinstance::kComponentNameProperty,
                              selk::r0master::SelkValue("kl::SimulationEngine"));
    }
    selkInstance_ = engineInstance_.get();
}

void SimulationEngine::forwardMessage(selk::r0master::SelkInterface* target, uint64_t, const uint64_t* message)
{
    proxySelkMessage(target, message);
}

void SimulationEngine::proxySelkMessage(selk::r0master::SelkInterface* target, const uint64_t* message)
{
    if (onSimulationThread()) {
        if (target != nullptr)
            target->selkHandleMessage(message);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        proxyQueue_.push_back(std::make_unique<selk::SelkMessageAsyncEvent>(target, message));
    }
    proxyCondition_.notify_all();
    // A serving wait of the other modes sleeps on its own signal.
    if (!usesSchedulerEventLoop())
        servedCallWake_.set();
    control_->pushAsyncEvent(new SelkMessageAsyncEvent(this));
    // The scheduler's queue is served only while the model runs in the other modes: a standing model's
    // peers are served through the engine's own queue.
    if (!usesSchedulerEventLoop())
        queueMessageService();
}

void SimulationEngine::processQueuedSelkMessages()
{
    // Once the teardown has withdrawn the proxy, later messages reach their targets on their servers'
    // threads: the ones still queued are left to the teardown, which drops them with the queue.
    if (deleting_)
        return;
    std::deque<std::unique_ptr<selk::SelkMessageAsyncEvent>> taken;
    {
        std::lock_guard<std::mutex> lock(proxyMutex_);
        taken.swap(proxyQueue_);
    }
    // Each entry hands its copy to its target and deletes itself.
    for (auto& entry : taken)
        entry.release()->run();
}

bool SimulationEngine::deliverWhileWaiting(
    const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
    const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
{
    // The messages not held back and the debugger calls of every peer.
    return serveWaiting(done, deadline, nullptr, nullptr, heldBack);
}

int32_t SimulationEngine::processProxiedMessages(bool wait)
{
    if (!onSimulationThread())
        return selk::r0master::E_current_thread_does_not_have_a_message_queue;
    // The teardown serves no queued message (see processQueuedSelkMessages): a waiting loop ends.
    if (deleting_)
        return selk::r0master::E_not_connected;
    bool ended = false;
    if (wait) {
        // The caller waits for a peer's answer. Once the run is being ended it waits a poll at most and
        // is told so when nothing came: a loop around this (also one in a model's library, with state of
        // its own) ends instead of spinning.
        std::unique_lock<std::mutex> lock(proxyMutex_);
        while (proxyQueue_.empty()) {
            ended = peerWaits_->ended();
            proxyCondition_.wait_for(lock, std::chrono::milliseconds(kl::kPeerWaitPollMs));
            if (ended) {
                ended = proxyQueue_.empty();
                break;
            }
        }
    }
    processQueuedSelkMessages();
    return ended ? selk::r0master::E_not_connected : selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimTimeRun()
{
    trace("SimulationEngine::selkSimTimeRun();\n");
    // The ended model runs again only after a reset: answered as a call once the simulation is gone.
    if (endTold_)
        return selk::r0master::E_not_connected;
    // Ignored while time runs (on this thread the mode is the run's): outside the scheduler's queue a
    // queued run would begin again once a stop had ended this one.
    if (vexiExecPort_getExecMode() != 1)
        pushEvent(RUN, false);
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimTimeStop()
{
    trace("SimulationEngine::selkSimTimeStop();\n");
    // As a debugger's stop: a waiting console read gives way to it.
    stopRequest();
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimTimeGet(uint64_t& ticks, uint64_t& tickRate, bool& running)
{
    ticks = 0;
    tickRate = 0;
    if (scheduler_ != nullptr) {
        ticks = scheduler_->getCurrentTime();
        const double period = scheduler_->getTickPeriodSeconds();
        const double rate = period > 0 ? 1.0 / period : 0.0;
        // Outside the integer's range the conversion is undefined.
        if (rate >= 0 && rate < 18446744073709551615.0)
            tickRate = static_cast<uint64_t>(rate);
    }
    running = vexiExecPort_getExecMode() == 1;
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkRequestShutdown()
{
    peerWaits_->end();
    trace("SimulationEngine::simExecPort_shutdown();\n");
    simExecPort_stop();
    pushEvent(SHUTDOWN, false);
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkReset()
{
    vexiExecPort_reset(0);
    return selk::r0master::E_ok;
}

void SimulationEngine::notifySimulationPhase(uint32_t phase)
{
    if (selkInstance_ == nullptr)
        return;
    selkInstance_->notifySimulationPhase(scheduler_ != nullptr ? scheduler_->getCurrentTime() : 0, phase);
}

int32_t SimulationEngine::readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                               selk::r0master::ResourceReadResult& result)
{
    if (resource.name == selk::engineinstance::kThreadIdSimulation) {
        result.strings.push_back(std::to_string(simulationThreadId_.load()));
        return selk::r0master::E_ok;
    }
    if (resource.name == selk::engineinstance::kThreadIdResourceRd) {
        result.strings.push_back(std::to_string(platform::currentThreadId()));
        return selk::r0master::E_ok;
    }
    return selk::r0master::E_unknown_resource_id;
}

int32_t SimulationEngine::writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                                const selk::r0master::ResourceWriteValue&)
{
    if (resource.name == selk::engineinstance::kThreadIdSimulation ||
        resource.name == selk::engineinstance::kThreadIdResourceRd)
        return selk::r0master::E_error_writing_read_only_resource;
    return selk::r0master::E_unknown_resource_id;
}

int32_t SimulationEngine::SelkEngineSide::readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                                               selk::r0master::ResourceReadResult& result)
{
    return engine_.readThreadIdRegister(resource, result);
}

int32_t SimulationEngine::SelkEngineSide::writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                                                const selk::r0master::ResourceWriteValue& value)
{
    return engine_.writeThreadIdRegister(resource, value);
}

int32_t SimulationEngine::SelkEngineSide::selkRequestShutdown()
{
    return engine_.selkRequestShutdown();
}

int32_t SimulationEngine::SelkEngineSide::selkSimulationReset(uint32_t)
{
    return engine_.selkReset();
}

int32_t SimulationEngine::SelkEngineSide::setInstantiationParameterValue(
    const selk::r0master::InstantiationParameterValue&)
{
    // The model is built by the debugger's instantiation, never over JSON-RPC.
    return selk::r0master::E_not_implemented;
}

void SimulationEngine::SelkEngineSide::getParameterResourceInfos(std::vector<selk::r0master::ResourceInfo>& infos)
{
    infos.clear();
}

int32_t SimulationEngine::SelkEngineSide::selkSimulationTimeRun()
{
    return engine_.selkSimTimeRun();
}

int32_t SimulationEngine::SelkEngineSide::selkSimulationTimeStop()
{
    return engine_.selkSimTimeStop();
}

int32_t SimulationEngine::SelkEngineSide::selkSimulationTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond,
                                                                bool& running)
{
    return engine_.selkSimTimeGet(ticks, ticksPerSecond, running);
}

// ---- analytics and console ----

bool SimulationEngine::track_data(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(analyticsMutex_);
    if (analytics_ != nullptr && analytics_->hasClient())
        return sendAnalyticsEvent(analytics_.get(), key, value);
    pendingAnalytics_.emplace_back(key, value);
    return true;
}

std::vector<std::pair<std::string, std::string>> SimulationEngine::getPendingAnalytics()
{
    std::lock_guard<std::mutex> lock(analyticsMutex_);
    return pendingAnalytics_;
}

void SimulationEngine::doAnalytics()
{
    if (instanceName_.find("Validation_") != std::string::npos)
        return;
    trace("SimulationEngine::doAnalytics()\n");
    std::lock_guard<std::mutex> lock(analyticsMutex_);
    Analytics::create(analytics_, instanceName_);
    if (analytics_ == nullptr || !analytics_->hasClient())
        return;
    std::string plugins;
    if (QZEnvironmentVariables::try_get_env("QZ_PLUGINS", plugins, true) &&
        plugins.find("VEXIServer=<<internal><VEXIIPCRemoteConnection>>") != std::string::npos)
        sendAnalyticsEvent(analytics_.get(), "DebugServer", "VEXI");
    for (const auto& [key, value] : pendingAnalytics_)
        sendAnalyticsEvent(analytics_.get(), key, value);
}

void SimulationEngine::allocateConsole()
{
    // A Linux process has its terminal (or none) from its parent; there is no console to allocate.
}

} // namespace kl
