#include "Framework/Runtime/SCXSimulationEngineCP.h"

#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/SCXStreamInterface.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/JSONValue.h"

#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#define SCX_CP_TRACE(...) getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

const char* const kEnginePrefix = "SIMULATIONENGINE";
const char* const kRootStream = "root";
const char* const kSchedulerArray = "scx::Scheduler";
const char* const kGlobalQuantum = "global_quantum";
const char* const kMinSyncLatency = "min_sync_latency";
const char* const kCurrentTime = "current_simulated_time";
const uint32_t kErrorSavingCheckpoint = 0xE151;
const uint32_t kErrorRestoringCheckpoint = 0xE152;

// The texts of one direction of the passes and handlers.
struct PassTexts {
    const char* messageType;
    const char* targetFailed;
    const char* engineFailed;
    const char* targetException;
    const char* missingDirectory;
    uint32_t errorCode;
};

const PassTexts kSaveTexts = {"save command failed",
                              "Target %s checkpoint did not save correctly.\n",
                              "Simulation engine checkpoint did not save correctly.\n",
                              "Target %s checkpoint: %s\n",
                              "Checkpoint directory '%s' does not exist.\n",
                              kErrorSavingCheckpoint};
const PassTexts kRestoreTexts = {"restore command failed",
                                 "Target %s checkpoint did not restore correctly.\n",
                                 "Simulation engine checkpoint did not restore correctly.\n",
                                 "Target %s checkpoint: %s\n",
                                 "Checkpoint directory '%s' does not exist.\n",
                                 kErrorRestoringCheckpoint};

const PassTexts& textsOf(bool save)
{
    return save ? kSaveTexts : kRestoreTexts;
}

// A time the scheduler is given stays in the range of every simulated time of the system, the
// signed 64-bit counts of ticks (a larger quantum would never end).
void checkTicks(const char* name, uint64_t ticks)
{
    if (ticks > uint64_t(std::numeric_limits<int64_t>::max()))
        throw kl::JSONValue::SerializationException("\"" + std::string(name) + "\" out of range: " +
                                                    std::to_string(ticks));
}

// Containers keep nothing of their own: their children are named instead.
const char* const kContainerType = "System";
const char* const kAtResetType = "checkpoint";
const char* const kAtResetText =
    "Instances a checkpoint brings back at their reset values (they keep no checkpoint): %s";

bool isContainer(const eslapi::VEXITargetInfo_t& record)
{
    return std::strcmp(record.componentType, kContainerType) == 0;
}

// True when `name` lies under one of the instances in `owners` (whose checkpoint holds it).
bool coveredBy(const std::string& name, const std::vector<std::string>& owners)
{
    for (const std::string& owner : owners)
        if (name.size() > owner.size() && name.compare(0, owner.size(), owner) == 0 && name[owner.size()] == '.')
            return true;
    return false;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One save or restore of one checkpoint object, on a store of its own. An exception that
// leaves the object (a target's own error) ends that object's pass as a failure.
bool runObject(cp::CheckpointInterface* object, const std::string& directory, const std::string& prefix, bool save,
               std::string& exceptionText)
{
    SCXStreamInterface store(directory, prefix);
    try {
        return save ? object->save(&store) : object->restore(&store);
    } catch (const std::exception& e) {
        exceptionText = e.what();
    } catch (...) {
        exceptionText = "unknown exception";
    }
    return false;
}

} // namespace

SCXSimulationEngineCP::SCXSimulationEngineCP(eslapi::CAInterface* simulation, SimulationEngine* engine)
    : cp::BaseCheckpoint(simulation), engine_(engine)
{
}

std::string SCXSimulationEngineCP::componentName()
{
    return "scx::SimulationEngine";
}

void SCXSimulationEngineCP::serializeState(cp::StreamInterface*, int32_t mode)
{
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler = engine_->scheduler();
    cp::SerializationInterface* root = openStream(kRootStream);
    uint64_t count = 1;
    root->start_array(kSchedulerArray, &count);
    root->start_object(nullptr);
    if (mode == kSaving) {
        uint64_t quantum = scheduler->getGlobalQuantum();
        uint64_t latency = scheduler->getMinSyncLatency();
        uint64_t time = scheduler->getCurrentTime();
        root->field(kGlobalQuantum, quantum);
        root->field(kMinSyncLatency, latency);
        root->field(kCurrentTime, time);
        root->end_object(nullptr);
        root->end_array(kSchedulerArray);
        return;
    }
    // Both values are read and checked before the scheduler takes either.
    uint64_t quantum = 0;
    uint64_t latency = 0;
    root->field(kGlobalQuantum, quantum);
    root->field(kMinSyncLatency, latency);
    root->end_object(nullptr);
    root->end_array(kSchedulerArray);
    checkTicks(kGlobalQuantum, quantum);
    checkTicks(kMinSyncLatency, latency);
    scheduler->setGlobalQuantum(quantum);
    scheduler->setMinSyncLatency(latency);
}

void SimulationEngine::CheckpointDeleter::operator()(SCXSimulationEngineCP* object) const
{
    delete object;
}

void SimulationEngine::createCheckpointObject()
{
    eslapi::CAInterface* simulation = kl::obtainComponentInterface(
        context_.getInterfaceRegistry(), "vexiSimulation", eslapi::VEXISimulation::IFNAME(), 0, nullptr, nullptr);
    if (simulation == nullptr)
        return;
    checkpoint_.reset(new SCXSimulationEngineCP(simulation, this));
    eslapi::registerInterface<cp::CheckpointInterface>(&vexiSimulationRegistry_, checkpoint_.get());
}

void SimulationEngine::setSaveDirectory(const std::string& directory)
{
    SCX_CP_TRACE("setSaveDirectory('%s')", directory.c_str());
    saveDirectory_ = directory;
}

void SimulationEngine::setRestoreDirectory(const std::string& directory)
{
    SCX_CP_TRACE("setRestoreDirectory('%s')", directory.c_str());
    restoreDirectory_ = directory;
}

void SimulationEngine::saveCheckpoint()
{
    SCX_CP_TRACE("saveCheckpoint()");
    if (!saveDirectory_.empty())
        runCheckpointPass(std::string(saveDirectory_), true);
}

void SimulationEngine::restoreCheckpoint()
{
    SCX_CP_TRACE("restoreCheckpoint()");
    if (!restoreDirectory_.empty())
        runCheckpointPass(std::string(restoreDirectory_), false);
}

void SimulationEngine::runCheckpointPass(const std::string& directory, bool save)
{
    const PassTexts& texts = textsOf(save);
    std::vector<std::string> withCheckpoint;
    std::vector<const eslapi::VEXITargetInfo_t*> without;
    for (const eslapi::VEXITargetInfo_t* record : targets_) {
        eslapi::VEXI* vexi = GetTarget(record->id);
        if (vexi == nullptr)
            continue;
        auto* object = static_cast<cp::CheckpointInterface*>(
            vexi->ObtainInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
        if (object == nullptr) {
            without.push_back(record);
            continue;
        }
        const std::string instanceName = record->instanceName;
        withCheckpoint.push_back(instanceName);
        // A name with "/" would place the target's files outside the directory.
        std::string exceptionText;
        const bool ok = SCXStreamInterface::isValidPrefix(instanceName) &&
                        runObject(object, directory, instanceName, save, exceptionText);
        if (!exceptionText.empty())
            getReportHandler()->warning(texts.messageType, __FILE__, __LINE__, texts.targetException,
                                        instanceName.c_str(), exceptionText.c_str());
        if (!ok)
            getReportHandler()->warning(texts.messageType, __FILE__, __LINE__, texts.targetFailed,
                                        instanceName.c_str());
    }

    // The instances of the tree walked here that the checkpoint does not hold, said once, so that a
    // restored run that waits for a timer or a connection is not a mystery.
    std::string atReset;
    for (const eslapi::VEXITargetInfo_t* record : without) {
        if (isContainer(*record) || coveredBy(record->instanceName, withCheckpoint))
            continue;
        atReset += (atReset.empty() ? "" : ", ") + std::string(record->instanceName);
    }
    if (!atReset.empty())
        getReportHandler()->info(kAtResetType, __FILE__, __LINE__, kAtResetText, atReset.c_str());

    eslapi::CAInterface* simulation = kl::obtainComponentInterface(
        context_.getInterfaceRegistry(), "vexiSimulation", eslapi::VEXISimulation::IFNAME(), 0, nullptr, nullptr);
    if (simulation == nullptr)
        return;
    auto* object = static_cast<cp::CheckpointInterface*>(
        simulation->ObtainInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
    if (object == nullptr)
        return;
    std::string exceptionText;
    if (!runObject(object, directory, kEnginePrefix, save, exceptionText))
        getReportHandler()->warning(texts.messageType, __FILE__, __LINE__, "%s", texts.engineFailed);
}

namespace {

uint32_t engineCheckpoint(SCXSimulationEngineCP* object, const std::string& directory, bool save)
{
    if (object == nullptr)
        return 0;
    const PassTexts& texts = textsOf(save);
    bool ok = false;
    // Outside input: the directory must already be there; an empty one would name the root.
    if (!isDirectory(directory)) {
        getReportHandler()->warning(texts.messageType, __FILE__, __LINE__, texts.missingDirectory, directory.c_str());
    } else {
        std::string exceptionText;
        ok = runObject(object, directory, kEnginePrefix, save, exceptionText);
    }
    if (ok)
        return 0;
    getReportHandler()->warning(texts.messageType, __FILE__, __LINE__, "%s", texts.engineFailed);
    return texts.errorCode;
}

} // namespace

uint32_t SimulationEngine::saveEngineCheckpoint(const std::string& directory)
{
    SCX_CP_TRACE("saveEngineCheckpoint('%s')", directory.c_str());
    return engineCheckpoint(checkpoint_.get(), directory, true);
}

uint32_t SimulationEngine::restoreEngineCheckpoint(const std::string& directory)
{
    SCX_CP_TRACE("restoreEngineCheckpoint('%s')", directory.c_str());
    return engineCheckpoint(checkpoint_.get(), directory, false);
}

void SimulationEngine::registerCheckpointFunctions()
{
    SCX_CP_TRACE("registerCheckpointFunctions()");
    if (checkpoint_ == nullptr || selkCheckpointFunctions_ == nullptr)
        return;
    selkCheckpointFunctions_->installCheckpointHandlers(*this, &SimulationEngine::saveEngineCheckpoint,
                                                        &SimulationEngine::restoreEngineCheckpoint);
}

} // namespace scx
