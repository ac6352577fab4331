#include "selk/SelkEngine.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "gen/scx_simcontrol_if.h"
#include "runtime/core/ServingWait.h"
#include "runtime/platform/Process.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "Framework/Runtime/SCXSimulationEngineCP.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkValue.h"

#include <memory>
#include <string>
#include <vector>

namespace scx {

namespace {

// SELK_START_SERVER, or else SELK_ALLOW_REMOTE_CONNECTION, set to a true value.
bool selkServerRequested()
{
    std::string value;
    if (QZEnvironmentVariables::try_get_env("SELK_START_SERVER", value, true) ||
        QZEnvironmentVariables::try_get_env("SELK_ALLOW_REMOTE_CONNECTION", value, true))
        return kl::stringToBool(value);
    return false;
}

// checkpoint_save and checkpoint_restore of the engine's instance, answered by the engine's handlers.
class InstanceCheckpointFunctions : public SelkCheckpointFunctions {
public:
    explicit InstanceCheckpointFunctions(selk::r0master::SelkInstance& instance) : instance_(instance) {}

    void installCheckpointHandlers(SimulationEngine& engine, Handler save, Handler restore) override
    {
        engine_ = &engine;
        save_ = save;
        restore_ = restore;
        selk::r0master::SelkInstanceCheckpoint& checkpoint = instance_.getComposer().getCheckpointAddOn();
        checkpoint.setSaveDelegate(
            selk::r0master::CheckpointDelegate::fromMember<InstanceCheckpointFunctions,
                                                           &InstanceCheckpointFunctions::save>(this));
        checkpoint.setRestoreDelegate(
            selk::r0master::CheckpointDelegate::fromMember<InstanceCheckpointFunctions,
                                                           &InstanceCheckpointFunctions::restore>(this));
    }

private:
    int32_t save(const std::string& directory) { return static_cast<int32_t>((engine_->*save_)(directory)); }
    int32_t restore(const std::string& directory) { return static_cast<int32_t>((engine_->*restore_)(directory)); }

    selk::r0master::SelkInstance& instance_;
    SimulationEngine* engine_ = nullptr;
    Handler save_ = nullptr;
    Handler restore_ = nullptr;
};

// One engine per process: its instance's checkpoint functions live to the end of the process.
std::unique_ptr<InstanceCheckpointFunctions>& instanceCheckpointFunctions()
{
    static std::unique_ptr<InstanceCheckpointFunctions> functions;
    return functions;
}

} // namespace

void SimulationEngine::SelkProxy::forwardMessage(selk::r0master::SelkInterface* channelEndpoint, uint64_t,
                                                 const uint64_t* message)
{
    engine_->proxySelkMessage(channelEndpoint, message);
}

int32_t SimulationEngine::SelkProxy::processProxiedMessages(bool waitForAMessage)
{
    return engine_->processProxiedMessages(waitForAMessage);
}

bool SimulationEngine::SelkProxy::deliverWhileWaiting(
    const std::function<bool()>& done, Clock::time_point deadline,
    const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack)
{
    return engine_->deliverSelkWhileWaiting(done, deadline, heldBack);
}

void SimulationEngine::setupSelkInstance()
{
    selk::SelkEngineFactory* factory = selk::selkEngineFactory();
    if (factory == nullptr)
        return;
    selkInstance_ = factory->createEngineInstance(*this, selkConnection_);
    if (selkInstance_ == nullptr)
        return;
    if (selk::r0master::SelkInstance* instance = selkInstance_->getInstance()) {
        instance->setThrowOnError(false);
        instance->setProperty(selk::engineinstance::kComponentNameProperty,
                              selk::r0master::SelkValue(selk::engineinstance::kComponentName));
        if (selkCheckpointFunctions_ == nullptr) {
            instanceCheckpointFunctions() = std::make_unique<InstanceCheckpointFunctions>(*instance);
            selkCheckpointFunctions_ = instanceCheckpointFunctions().get();
        }
    }
    if (selkServerRequested())
        startSelkServer();
    registerCheckpointFunctions();
}

void SimulationEngine::proxySelkMessage(selk::r0master::SelkInterface* target, const uint64_t* message)
{
    if (isSimulationThread() || !proxyingEnabled_) {
        if (target != nullptr)
            target->selkHandleMessage(message);
        return;
    }
    queueDebugEvent(new selk::SelkMessageAsyncEvent(target, message));
}

int32_t SimulationEngine::processProxiedMessages(bool wait)
{
    if (!isSimulationThread())
        return selk::r0master::E_current_thread_does_not_have_a_message_queue;
    bool ended = false;
    if (wait) {
        // The caller waits for a peer's answer. Once the run is being ended it waits a poll at most and
        // is told so when nothing came: a loop around this (also one in a model's library, with state of
        // its own) ends instead of spinning.
        kl::NamedLock lock(workMutex_, "work queue mutex for processProxiedMessages");
        while (workQueue_.empty()) {
            ended = kl::peerWaitsEnded();
            workCondition_.waitFor(workMutex_, kl::kPeerWaitPollMs);
            if (ended) {
                ended = workQueue_.empty();
                break;
            }
        }
    }
    processDebug(false);
    return ended ? selk::r0master::E_not_connected : selk::r0master::E_ok;
}

bool SimulationEngine::deliverSelkWhileWaiting(
    const std::function<bool()>& done, Clock::time_point deadline,
    const std::function<bool(selk::r0master::SelkInterface*, const uint64_t*)>& heldBack, std::recursive_mutex* gate)
{
    if (!isSimulationThread())
        return false;
    // Called with the queue's mutex held: the first debugger call or message not held back.
    auto take = [&]() -> kl::AsyncEvent* {
        for (auto it = workQueue_.begin(); it != workQueue_.end(); ++it) {
            kl::AsyncEvent* event = *it;
            auto* message = dynamic_cast<selk::SelkMessageAsyncEvent*>(event);
            const bool servable =
                message != nullptr
                    ? !message->hasMessage() || !heldBack || !heldBack(message->target(), message->message())
                    : dynamic_cast<KLRunnableVEXIEvent*>(event) != nullptr;
            if (servable) {
                workQueue_.erase(it);
                return event;
            }
        }
        return nullptr;
    };
    return kl::serveDebuggerCalls(
        workMutex_, done, deadline, take,
        [this](uint32_t milliseconds) { workCondition_.waitFor(workMutex_, milliseconds); },
        [this] { return ended_ || stopRequested_.load(); }, gate);
}

int32_t SimulationEngine::readThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                               selk::r0master::ResourceReadResult& result)
{
    if (resource.name == selk::engineinstance::kThreadIdSimulation) {
        result.strings.push_back(std::to_string(simulationThreadId_));
        return selk::r0master::E_ok;
    }
    if (resource.name == selk::engineinstance::kThreadIdResourceRd) {
        result.strings.push_back(std::to_string(kl::platform::currentThreadId()));
        return selk::r0master::E_ok;
    }
    return selk::r0master::E_unknown_resource_id;
}

int32_t SimulationEngine::writeThreadIdRegister(const selk::r0master::ResourceInfo& resource,
                                                const selk::r0master::ResourceWriteValue&)
{
    if (resource.name == selk::engineinstance::kThreadIdSimulation || resource.name == selk::engineinstance::kThreadIdResourceRd)
        return selk::r0master::E_error_writing_read_only_resource;
    return selk::r0master::E_unknown_resource_id;
}

int32_t SimulationEngine::selkRequestShutdown()
{
    kl::endPeerWaits();
    requestStop();
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimulationReset(uint32_t flags)
{
    if ((flags & 1) == 0 && !singleSubsystem_)
        return selk::r0master::E_full_reset_not_supported;
    if (controller_ != nullptr && controller_->status())
        return selk::r0master::E_simulation_running;
    resetSimulation();
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::setInstantiationParameterValue(const selk::r0master::InstantiationParameterValue& value)
{
    if (value.value.getType() == selk::r0master::SelkValue::String) {
        setParameter(value.name, value.value.text());
        return selk::r0master::E_ok;
    }
    std::vector<uint64_t> words;
    std::vector<uint64_t> numbers;
    if (value.value.getType() != selk::r0master::SelkValue::Array ||
        !value.value.getU64JsonDataForObjectOrArray(words) ||
        !selk::r0master::readU64Array(words.data(), words.size(), numbers))
        return selk::r0master::E_type_mismatch;
    if (numbers.size() != 1)
        return selk::r0master::E_data_size_error;
    setParameter(value.name, std::to_string(numbers[0]));
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimulationTimeRun()
{
    if (controller_ != nullptr)
        controller_->run();
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimulationTimeStop()
{
    if (controller_ != nullptr)
        controller_->stop();
    return selk::r0master::E_ok;
}

int32_t SimulationEngine::selkSimulationTimeGet(uint64_t& ticks, uint64_t& ticksPerSecond, bool& running)
{
    ticks = 0;
    ticksPerSecond = 0;
    if (scheduler_ != nullptr) {
        ticks = scheduler_->getCurrentTime();
        const double period = scheduler_->getTickPeriodSeconds();
        const double rate = period > 0 ? 1.0 / period : 0.0;
        // Out of the integer's range the conversion would be undefined.
        if (rate >= 0 && rate < 18446744073709551615.0)
            ticksPerSecond = static_cast<uint64_t>(rate);
    }
    running = controller_ != nullptr && controller_->status();
    return selk::r0master::E_ok;
}

} // namespace scx
