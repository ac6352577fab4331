#include "debug/VEXIBase.h"

#include "debug/SVEXI.h"
#include "debug/VEXIParameterStore.h"
#include "debug/VEXIRunnables.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/NullPort.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kl {

namespace {

const char* const kNewerRevisionRequested =
    "Error: Newer revision '%u' of interface '%s' requested than available (%u).\n"
    "You need a newer release of the model to work with this trace plugin.\n";

const char* const kPcMemSpaceRegisterName = "PC_MEMSPACE";

} // namespace

VEXIBase::VEXIBase() : VEXIBase(std::string(), nullptr)
{
}

VEXIBase::VEXIBase(const std::string& name, ComponentBase* engine) : name_(name), registry_(name_.c_str(), true)
{
    features_.nPCRegNum = 0xFFFFFFFFu;
    features_.nExtendedTargetFeaturesRegNum = 0xFFFFFFFFu;
    init(engine);
}

VEXIBase::~VEXIBase()
{
    registry_.UnregisterInterface("eslapi.SVEXI2");
    svexi_.reset();
    parameterStore_.reset();
}

void VEXIBase::init(ComponentBase* engine)
{
    callbackObj_.setOwner(this);
    tablesFinalised_ = false;
    eslapi::copyTextField(features_.targetName, "VEXI");
    eslapi::copyTextField(features_.targetVersion, "1.0");
    resetLevels_.push_back("Hard reset");
    features_.nrResetLevels = static_cast<uint32_t>(resetLevels_.size());
    for (const char* mode : {"Stop", "Run", "Bpt", "Error", "HighLevelStep", "ResetDone"})
        execModes_.push_back(mode);
    features_.nrExecModes = static_cast<uint32_t>(execModes_.size());

    // The members are virtual: a subclass's override is what the engine and the component reach.
    bindMemberBehaviour<&VEXIBase::notifyRunning>(vexiExecPort_.callbackModeChangeRun, this);
    bindMemberBehaviour<&VEXIBase::notifyStopped>(vexiExecPort_.callbackModeChangeStop, this);
    bindMemberBehaviour<&VEXIBase::onCallbackReset>(vexiExecPort_.callbackReset, this);
    bindMemberBehaviour<&VEXIBase::notifyKilled>(vexiExecPort_.callbackKillInterface, this);
    bindMemberBehaviour<&VEXIBase::notifyMessage>(vexiExecPort_.callbackMessage, this);
    bindMemberBehaviour<&VEXIBase::forwardSimShutdown>(vexiPort_.simShutdown, this);
    bindMemberBehaviour<&VEXIBase::notifyRefresh>(vexiPort_.vexiRefresh, this);

    connectExecutionPorts(engine);
    svexi_.reset(new SVEXI(this));

    registry_.RegisterInterface("eslapi.CAInterface", 0, this);
    registry_.RegisterInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), this);
    trace_.setDebugInterface(this, name_);
    registry_.RegisterInterface("ComponentTraceInterface1", 2, &trace_);
    registry_.RegisterInterface(ComponentTrace::IFNAME(), ComponentTrace::IFREVISION(), &trace_);
    registry_.RegisterInterface("eslapi.SVEXI2", 0, svexi_.get());
    registry_.RegisterInterface(VEXICallbackClients::IFNAME(), VEXICallbackClients::IFREVISION(), &clientCount_);
}

namespace {

// A missing engine port is the shared null port; linking to it would join unrelated objects.
void connectToEnginePort(Port& own, Port* enginePort)
{
    if (enginePort != nullptr && enginePort != NullPort::instance())
        own.connect(enginePort);
}

} // namespace

void VEXIBase::connectExecutionPorts(ComponentBase* engine)
{
    if (engine == nullptr)
        return;
    connectToEnginePort(vexiExecPort_, engine->findPort("vexiExec"));
    connectToEnginePort(simExecPort_, engine->findPort("simExec"));
}

void VEXIBase::onCallbackReset(uint32_t)
{
    notifyResetDone();
}

eslapi::CAInterface* VEXIBase::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                               eslapi::if_rev_t* actualRev)
{
    if (eslapi::CAInterface* found = registry_.ObtainInterface(ifName, minRev, actualRev))
        return found;
    if (ifName != nullptr) {
        if (std::strcmp(ifName, "SystemTraceInterface1") == 0 && minRev != 0)
            std::fprintf(stderr, kNewerRevisionRequested, minRev, ifName, 0u);
        else if (std::strcmp(ifName, "ComponentTraceInterface1") == 0 && minRev > 2)
            std::fprintf(stderr, kNewerRevisionRequested, minRev, ifName, 2u);
    }
    return nullptr;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    if (actualLength == nullptr || buffer == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const size_t length = std::min<size_t>(maxLength, lastError_.size());
    std::memcpy(buffer, lastError_.data(), length);
    *actualLength = static_cast<uint32_t>(length);
    // A text that fills the buffer may have been cut: it stays for a larger buffer.
    if (length < maxLength) {
        buffer[length] = '\0';
        lastError_.clear();
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceAddCallback(eslapi::VEXICallbackObj* callback, const char* enable)
{
    return callbackObj_.addClient(callback, enable);
}

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceRemoveCallback(eslapi::VEXICallbackObj* callback)
{
    return callbackObj_.removeClient(callback);
}

namespace {

const char kLoadAppCommand[] = "LoadApp:";

bool isLoadAppCommand(uint32_t commandLength, const char* command)
{
    const size_t keywordLength = sizeof kLoadAppCommand - 1;
    return command != nullptr && commandLength > keywordLength &&
           std::strncmp(command, kLoadAppCommand, keywordLength) == 0;
}

} // namespace

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                               char* response)
{
    if (!isLoadAppCommand(commandLength, command) || !wantsProxying())
        return handleBypassCommand(commandLength, command, maxResponseLength, response);
    VEXIXfaceBypassRunnable runnable(this, commandLength, command, maxResponseLength, response);
    return runOnSimulationThread(runnable);
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                                       const char* parameters)
{
    if (!wantsProxying())
        return loadApplicationImpl(fileName, loadData, verbose, parameters);
    VEXIExecLoadApplicationRunnable runnable(this, fileName, loadData, verbose, parameters);
    return runOnSimulationThread(runnable);
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                            uint32_t unitSizeInBytes, const uint8_t* data,
                                            uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    if (!wantsProxying())
        return memWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten, doSideEffects);
    VEXIMemWriteRunnable runnable(this, startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                  doSideEffects);
    return runOnSimulationThread(runnable);
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                           uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                           uint8_t doSideEffects)
{
    if (!wantsProxying())
        return memReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
    VEXIMemReadRunnable runnable(this, startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                                 doSideEffects);
    return runOnSimulationThread(runnable);
}

void VEXIBase::notifyRunning()
{
    callbackObj_.modeChange(1, 0);
}

void VEXIBase::notifyStopped()
{
    const int64_t breakpoint = stopBreakpoint_.exchange(-1);
    if (breakpoint >= 0)
        callbackObj_.modeChange(eslapi::VEXI_EXECMODE_Bpt, static_cast<uint32_t>(breakpoint));
    callbackObj_.modeChange(0, 0);
}

void VEXIBase::notifyKilled()
{
    callbackObj_.killInterface();
}

void VEXIBase::notifyMessage(const std::string& text)
{
    if (callbackObj_.anyClientEnables(eslapi::VEXI_CB_String))
        callbackObj_.doString(text.c_str());
}

void VEXIBase::notifyResetDone()
{
    callbackObj_.modeChange(5, 0);
}

void VEXIBase::notifyModeChange(uint32_t mode, uint32_t bptNumber)
{
    callbackObj_.modeChange(mode, bptNumber);
}

void VEXIBase::forwardSimShutdown()
{
    if (!simExecPort_.simShutdown.isUnbound())
        simExecPort_.simShutdown();
}

void VEXIBase::notifyRefresh(uint32_t reason)
{
    // A refresh asked for while one is being delivered on this path is dropped.
    if (refreshDepth_ > 0)
        return;
    struct Depth {
        int32_t& depth;
        explicit Depth(int32_t& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(refreshDepth_);
    uint32_t mode = 0xFFFFFFFFu;
    if (VEXIExecGetMode(&mode) == eslapi::VEXI_STATUS_OK && mode == 0)
        callbackObj_.refresh(reason);
}

eslapi::VEXIReturn_t VEXIBase::stopSimulation()
{
    if (simExecPort_.stop.isUnbound())
        return eslapi::VEXI_STATUS_CmdNotSupported;
    simExecPort_.stop();
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIBase::unsupportedOperation()
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

bool VEXIBase::wantsProxying()
{
    return !vexiExecPort_.getProxyingOK.isUnbound() && vexiExecPort_.getProxyingOK();
}

eslapi::VEXIReturn_t VEXIBase::runOnSimulationThread(VEXIRunnable& runnable)
{
    // An engine that offers proxying without running anything leaves the runnable's busy answer.
    if (vexiExecPort_.runRunnable.isUnbound())
        return runnable.result();
    const eslapi::VEXIReturn_t status = vexiExecPort_.runRunnable(runnable);
    return status != eslapi::VEXI_STATUS_OK ? status : runnable.result();
}

namespace {

// The prefix followed by the formatted text, cut at 1024 characters in all.
std::string formatWithPrefix(const char* prefix, const char* format, va_list arguments)
{
    char text[1025];
    const int prefixLength = std::snprintf(text, sizeof text, "%s", prefix);
    std::vsnprintf(text + prefixLength, sizeof text - prefixLength, format, arguments);
    return text;
}

} // namespace

void VEXIBase::reportError(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    lastError_ = formatWithPrefix("Error in VEXI: ", format, arguments);
    va_end(arguments);
}

void VEXIBase::reportWarning(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatWithPrefix("Warning: ", format, arguments);
    va_end(arguments);
    callbackObj_.doString(text.c_str());
}

eslapi::VEXIReturn_t VEXIBase::AccessFuncResultToVexiStatus(uint32_t result)
{
    if (result <= eslapi::VEXI_STATUS_PermissionDenied)
        return static_cast<eslapi::VEXIReturn_t>(result);
    std::fprintf(stderr, "VEXIBase::AccessFuncResultToVexiStatus(): unknown AccessFuncResult value '%d'\n",
                 static_cast<int>(result));
    return eslapi::VEXI_STATUS_GeneralError;
}

void VEXIBase::runTableQueryPreamble()
{
    pcMemSpaceRegister_ = -1;
    lastPcWritten_ = -2;
    lastPcCycleCount_ = -1;
    if (!memSpaceCountKnown_) {
        features_.nrMemSpaces = static_cast<uint32_t>(memorySpaces_.size());
        memSpaceCountKnown_ = true;
    }
}

void VEXIBase::initDebugTables(const VEXIRegisterEntry* registers, uint32_t registerCount,
                               const VEXIRegisterDelegates* delegates, uint32_t delegateCount,
                               const VEXIParameterAccessor* accessors,
                               uint32_t accessorCount, const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    std::lock_guard<std::recursive_mutex> tables(tableMutex_);
    runTableQueryPreamble();
    if (tablesFinalised_)
        return;
    tablesFinalised_ = true;

    // Entries with extended access take the delegate records in turn, as far as there are records.
    uint32_t delegatesUsed = 0;
    for (uint32_t i = 0; registers != nullptr && i < registerCount; ++i) {
        const VEXIRegisterEntry& entry = registers[i];
        if (entry.hasExtendedAccess && delegates != nullptr && delegatesUsed < delegateCount) {
            AddRegister(entry, delegates[delegatesUsed]);
            ++delegatesUsed;
        } else {
            AddRegister(entry, VEXIRegisterDelegates{entry.value, entry.read, entry.write, entry.readBytes,
                                                     entry.readString, entry.writeBytes, entry.writeString});
        }
        if (entry.name != nullptr && std::strcmp(entry.name, kPcMemSpaceRegisterName) == 0)
            pcMemSpaceRegister_ = static_cast<int32_t>(i);
    }
    addParameterAccessors(accessors, accessorCount, infos, infoCount);
}

void VEXIBase::addParameterAccessors(const VEXIParameterAccessor* accessors, uint32_t accessorCount,
                                     const eslapi::VEXIParameterInfo_t* infos, uint32_t infoCount)
{
    for (uint32_t i = 0; accessors != nullptr && i < accessorCount; ++i) {
        parameterIdMap_[accessors[i].id] = parameterAccessors_.size();
        parameterAccessors_.push_back(accessors[i]);
    }
    if (infos != nullptr)
        parameterInfos_.insert(parameterInfos_.end(), infos, infos + infoCount);
}

const VEXIParameterAccessor* VEXIBase::findParameterAccessor(uint32_t id) const
{
    const auto found = parameterIdMap_.find(id);
    return found == parameterIdMap_.end() ? nullptr : &parameterAccessors_[found->second];
}

} // namespace kl
