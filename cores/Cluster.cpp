/*
 * Joins four cores to one bus master, one interrupt controller and the simulation's scheduler, and
 * gives the debug engine its targets. Lines driven from outside pass through SignalInput into the
 * controller, whose outputs come back to the cores as interrupt levels. Scheduler ticks, shifted
 * by a shared offset, become the timer's count, and the same arithmetic is inverted to find when a
 * count is due. The cores report idleness and program ends here, where they merge into one state
 * for the whole simulation. Construction makes the cores, populateVEXIMap makes the debug targets,
 * and terminate or the destructor takes down what refers to them first.
 */
#include "cores/Cluster.h"

#include "Framework/Runtime/SCXExitStatus.h"
#include "cores/ClusterCheckpoint.h"
#include "cores/CoreRecords.h"
#include "cores/ElfLoader.h"
#include "cores/ImageMemory.h"
#include "debug/Runnable.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/IdleSimulation.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tavcores {

namespace {

// The bus takes an access width as a power of two, so 4 bytes become 2 and 8 bytes become 3. Every
// other size, 3 or 16 for instance, gives -1, which debugAccess turns into a refusal.
int32_t log2Size(uint32_t size)
{
    switch (size) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return -1;
    }
}

// The block at PERIPHBASE when the parameter is missing or unreadable.
constexpr uint32_t kDefaultPeriphBase = 0x13080000;

// The result can be null, so both callers test it before they register or unregister the
// checkpoint.
eslapi::CAInterfaceRegistryIF* registryOf(kl::VEXIBase& target)
{
    return static_cast<eslapi::CAInterfaceRegistryIF*>(
        target.ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
}

} // namespace

InstructionCountPort::InstructionCountPort()
{
    addBehaviour("getValue", &getValue);
    addBehaviour("getRunState", &getRunState);
}

InstructionCountPort::~InstructionCountPort() = default;

SignalInput::SignalInput()
{
    kl::bindMemberBehaviour<&SignalInput::setValue>(port.setValue, this);
}

// The level is stored before the handler runs, so a handler that asks level() already sees the new
// one. The handler is called on every drive, also on one that repeats the current level.
void SignalInput::setValue(kl::Signal::State state)
{
    level_ = state;
    if (change_)
        change_(state);
}

// The range is ignored and each core drops all its direct regions. The null test matters because
// the constructor adds this observer before it makes the cores, and the destructor empties the
// slots one by one.
void Cluster::Revocations::rangeRevoked(const pv::range&)
{
    for (auto& core : cluster_.cores_) {
        if (core)
            core->hart().invalidateDirect();
    }
}

// periphBase_ is read through parameter(), which needs params_; that works because params_ is
// declared, and so initialised, ahead of it.
Cluster::Cluster(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    : kl::Component(instanceName, context), params_(params), periphBase_(parameter("PERIPHBASE", kDefaultPeriphBase))
{
    kl::KLControlProtocol& control = controlPort();
    kl::bindMemberBehaviour<&Cluster::init>(control.init, this);
    kl::bindMemberBehaviour<&Cluster::reset>(control.reset, this);
    kl::bindMemberBehaviour<&Cluster::terminate>(control.terminate, this);
    kl::bindMemberBehaviour<&Cluster::loadApplicationFile>(control.loadApplicationFile, this);
    kl::bindMemberBehaviour<&Cluster::populateVEXIMap>(control.populateVEXIMap, this);

    // Nothing is served behind acp_s: all six of its calls, debug ones included, are bound to
    // handlers that abort.
    kl::bindMemberBehaviour<&Cluster::abortRead>(acp_s_.doReadAccess, this);
    kl::bindMemberBehaviour<&Cluster::abortWrite>(acp_s_.doWriteAccess, this);
    kl::bindMemberBehaviour<&Cluster::abortTransaction>(acp_s_.read, this);
    kl::bindMemberBehaviour<&Cluster::abortWriteTransaction>(acp_s_.write, this);
    kl::bindMemberBehaviour<&Cluster::abortTransaction>(acp_s_.debugRead, this);
    kl::bindMemberBehaviour<&Cluster::abortWriteTransaction>(acp_s_.debugWrite, this);

    master_ = new pv::BusMasterImpl(childInstanceName("bus_master"), context);
    addSubcomponent(master_);
    masterControl_.connect(&master_->control);
    master_->pvbus_m.connect(&pvbus_m0_);
    generator_.reset(masterControl_.createTransactionGenerator());
    busGenerator_ = masterControl_.createRandomContextTransactionGenerator();
    if (busGenerator_ != nullptr)
        busGenerator_->addBusMasterObserver(&revocations_);

    // Each service found here may be absent. Without a scheduler the cluster's time stands at 0
    // ticks and a cycle counts as one tick; without a status sink the exit status is only kept
    // locally.
    if (context != nullptr && context->getInterfaceRegistry() != nullptr) {
        scheduler_ = static_cast<Core::Scheduler*>(
            kl::obtainComponentInterface(context->getInterfaceRegistry(), "scheduler", Core::Scheduler::IFNAME(),
                                         Core::Scheduler::IFREVISION(), nullptr, nullptr));
        exitStatusSink_ = static_cast<scx::ExitStatusInterface*>(kl::obtainComponentInterface(
            context->getInterfaceRegistry(), scx::ExitStatusInterface::kComponentName,
            scx::ExitStatusInterface::IFNAME(), scx::ExitStatusInterface::IFREVISION(), nullptr, nullptr));
    }
    // A scheduler without a global quantum (the standalone one) shows no synchronisation point, so
    // the cores could not end a run at a device's event: they give it their own run length as one.
    if (scheduler_ != nullptr && scheduler_->getGlobalQuantum() == 0)
        scheduler_->setGlobalQuantum(uint64_t(double(Core::kFallbackQuantumCycles) * ticksPerCycle()));
    if (scheduler_ != nullptr)
        idleSimulation_ = static_cast<kl::IdleSimulationInterface*>(scheduler_->ObtainInterface(
            kl::IdleSimulationInterface::IFNAME(), kl::IdleSimulationInterface::IFREVISION(), nullptr));
    // The cores have to exist before the callbacks and tick bindings below, which use cores_[i]
    // without testing it for null.
    for (unsigned i = 0; i < kCores; ++i) {
        cores_[i] = std::make_unique<Core>(i, *this, scheduler_);
        applySemihostingSettings(i);
    }
    controller_.setOutputChange([this](unsigned hart, uint32_t mipBit, bool level) {
        if (hart < kCores)
            cores_[hart]->interruptOutput(mipBit, level);
    });
    controller_.setCompareChange([this] {
        for (auto& core : cores_)
            core->recheckIdleWait();
    });
    for (unsigned i = 0; i < kInterrupts; ++i)
        ints_[i].onChange([this, i](kl::Signal::State state) { controller_.setLine(i, state == kl::Signal::Set); });
    for (unsigned i = 0; i < kCores; ++i)
        reset_[i].onChange([this, i](kl::Signal::State state) { cores_[i]->setHeld(state == kl::Signal::Set); });
    for (unsigned i = 0; i < kCores; ++i) {
        kl::bindMemberBehaviour<&Core::ticksValue>(ticks_[i].getValue, cores_[i].get());
        kl::bindMemberBehaviour<&Core::ticksRunState>(ticks_[i].getRunState, cores_[i].get());
    }

    publishPeerPort("clk_in", &clk_in_);
    publishPeerPort("periphclk_in", &periphclk_in_);
    for (unsigned i = 0; i < kInterrupts; ++i)
        publishPeerPort("ints", &ints_[i].port, i);
    for (unsigned i = 0; i < kCores; ++i) {
        publishPeerPort("reset", &reset_[i].port, i);
        publishPeerPort("cfgend", &cfgend_[i].port, i);
        publishPeerPort("vinithi", &vinithi_[i].port, i);
        publishPeerPort("teinit", &teinit_[i].port, i);
    }
    publishPeerPort("pvbus_m0", &pvbus_m0_);
    publishPeerPort("acp_s", &acp_s_);
    for (unsigned i = 0; i < kCores; ++i)
        publishPeerPort("ticks", &ticks_[i], i);

    // The registry pointer must be set before publishRegistrars, which makes the registrars either
    // way but enters them only when there is a registry.
    if (context != nullptr && context->getInterfaceRegistry() != nullptr)
        components_ = eslapi::obtainInterface<kl::ComponentRegistry>(context->getInterfaceRegistry());
    publishRegistrars();
    // A console read that waits for the host's input serves the engine's peers meanwhile.
    eslapi::CAInterface* simulation = components_ != nullptr ? components_->findComponent("vexiSimulation") : nullptr;
    if (auto* runner = simulation != nullptr ? eslapi::obtainInterface<kl::DebugCallRunner>(simulation) : nullptr)
        for (auto& core : cores_) {
            // Both pointers are borrowed from the engine, and withdrawRegistrars sets them back to
            // null when the simulation goes.
            core->semihosting().settings().peers = runner;
            core->semihosting().settings().consoleWake = runner->consoleWake();
        }
}

// Works with or without an earlier terminate: by then simulationIdle_ is false, components_ is
// null and the targets are gone, so those steps find little to do. The debug targets go before the
// cores because they were built with references to them.
Cluster::~Cluster()
{
    if (simulationIdle_ && idleSimulation_ != nullptr)
        idleSimulation_->setIdle(false);
    withdrawRegistrars();
    dropDebugTargets();
    for (auto& core : cores_)
        core.reset();
    generator_.reset();
}

// Base 0 lets the text be decimal, hexadecimal with 0x or octal with a leading 0, so "010" is 8.
// The whole text must be a number that fits 32 bits: "12k", an empty text and 0x100000000 all give
// the fallback.
uint32_t Cluster::parameter(const std::string& name, uint32_t fallback) const
{
    std::string text;
    if (!params_.getText(name, text) || text.empty())
        return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || value > 0xFFFFFFFFull)
        return fallback;
    return uint32_t(value);
}

// Core 1, for example, has its block at 0x80400000: its heap runs from 0x80480000 to 0x80580000,
// and its stack from 0x80780000 down to 0x80680000. Every value can be overridden alone by a
// parameter such as "cpu1.semihosting-heap_base". The core must already exist.
void Cluster::applySemihostingSettings(unsigned core)
{
    // Defaults: each core's block of 4 MiB from the start of DRAM.
    const uint32_t block = 0x80000000u + core * 0x400000u;
    const std::string prefix = "cpu" + std::to_string(core) + ".semihosting-";
    SemihostSettings& settings = cores_[core]->semihosting().settings();
    settings.heapBase = parameter(prefix + "heap_base", block + 0x80000);
    settings.heapLimit = parameter(prefix + "heap_limit", block + 0x180000);
    settings.stackBase = parameter(prefix + "stack_base", block + 0x380000);
    settings.stackLimit = parameter(prefix + "stack_limit", block + 0x280000);
}

// A 16-byte access is not atomic: when the second half is refused the result is false, yet the
// first half has already been transferred. When the first half is refused the second is not tried.
bool Cluster::debugAccess(uint64_t address, uint32_t size, uint8_t* data, bool write)
{
    // A debugger's 16-byte unit goes out as two double words, the lower address first; the bus's
    // widest beat is eight bytes.
    if (size == 16)
        return debugAccess(address, 8, data, write) && debugAccess(address + 8, 8, data + 8, write);
    const int32_t width = log2Size(size);
    if (width < 0 || !generator_)
        return false;
    return write ? generator_->write(address, width, data, true, nullptr)
                 : generator_->read(address, width, data, true, nullptr);
}

// The port is asked on every call, so a rate that changes during the run takes effect at once. A
// rate of zero or less counts as no rate.
double Cluster::clockHz()
{
    if (clk_in_.rateInHz.isBound()) {
        const double rate = clk_in_.rateInHz();
        if (rate > 0)
            return rate;
    }
    return kDefaultClockHz;
}

double Cluster::periphClockHz()
{
    if (periphclk_in_.rateInHz.isBound()) {
        const double rate = periphclk_in_.rateInHz();
        if (rate > 0)
            return rate;
    }
    return clockHz() / 2;
}

// With a tick of 1 ns and a 100 MHz clock the result is 10. The test is written as a negation so
// that a period that is not a number also falls back to 1.
double Cluster::ticksPerCycle()
{
    const double period = scheduler_ != nullptr ? scheduler_->getTickPeriodSeconds() : 0;
    if (!(period > 0))
        return 1;
    return 1.0 / (clockHz() * period);
}

// Takes a scheduler time and adds tickOffset_ itself, so a value from currentTicks or clusterTicks
// must not be passed in, or the offset would count twice. With a 1 ns tick, a 50 MHz peripheral
// clock and no offset, 105 ticks give 5.25, hence 5. A negative offset cannot take the count below
// 0.
uint64_t Cluster::mtimeAt(uint64_t ticks)
{
    const double period = scheduler_ != nullptr ? scheduler_->getTickPeriodSeconds() : 0;
    if (!(period > 0))
        return 0;
    const long double since = std::max((long double)ticks + tickOffset_, 0.0L);
    return uint64_t(std::floor(since * period * periphClockHz()));
}

// Inverse of mtimeAt, and like it in scheduler time without the offset. With a 1 ns tick and 50
// MHz, a count of 5 is reached at tick 100, or at tick 70 if the offset is 30.
uint64_t Cluster::ticksAtMtime(uint64_t mtime)
{
    const double period = scheduler_ != nullptr ? scheduler_->getTickPeriodSeconds() : 0;
    if (!(period > 0) || !(periphClockHz() > 0))
        return UINT64_MAX;
    const long double estimate = std::ceil((long double)mtime / ((long double)period * periphClockHz())) - tickOffset_;
    // The limit lies just under 2^64, so the conversion below stays in range; the negated form
    // also sends an estimate that is not a number to "never".
    if (!(estimate < 1.8e19L))
        return UINT64_MAX;
    uint64_t ticks = uint64_t(std::max(estimate, 0.0L));
    // The estimate's rounding, put right against mtimeAt itself.
    while (ticks != UINT64_MAX && mtimeAt(ticks) < mtime)
        ++ticks;
    // Steps back while the tick before would do as well, so that the result is the first such tick
    // and not merely one at which the count has been reached.
    while (ticks > 0 && mtimeAt(ticks - 1) >= mtime)
        --ticks;
    return ticks;
}

uint64_t Cluster::currentTicks() const
{
    return clusterTicks(scheduler_ != nullptr ? scheduler_->getCurrentTime() : 0);
}

// The sum is signed and stops at zero: time 200 with offset 500 gives 700, with offset -500 it
// gives 0.
uint64_t Cluster::clusterTicks(uint64_t ticks) const
{
    return uint64_t(std::max<int64_t>(int64_t(ticks) + tickOffset_, 0));
}

// All cores drop the range, whichever of them or whatever debugger wrote it, since each holds
// decoded code of its own.
void Cluster::codeChanged(uint32_t address, uint32_t length)
{
    for (auto& core : cores_)
        core->hart().invalidateCode(address, length);
}

bool Cluster::loadApplication(const std::string& file, const std::string& commandLine, std::string& error)
{
    ElfImage image;
    if (!readElf(file, image, error))
        return false;
    return loadApplication(image, commandLine, error);
}

bool Cluster::loadApplication(const ElfImage& image, const std::string& commandLine, std::string& error)
{
    // Loads go through core 0's view of the bus; the private block takes no image.
    ImageMemory memory(cores_[0]->bus(), periphBase_, CoreBus::kPrivateBlockSize,
                       [this](uint32_t address, uint32_t size, uint8_t* data, bool write) {
                           return debugAccess(address, size, data, write);
                       });
    // The result is examined only after the decoded code is dropped, so a failed load drops it
    // too. Entry point and command line change only on success.
    const bool loaded = loadElf(image, memory, error);
    // Written host memory bypassed the cores' decoded code: one drop for the whole image.
    for (auto& core : cores_)
        core->hart().invalidateCode();
    if (!loaded)
        return false;
    for (auto& core : cores_) {
        core->setResetAddress(image.entry);
        core->hart().setPc(image.entry);
        core->semihosting().settings().commandLine = commandLine;
    }
    return true;
}

// A status of 0 is kept here but not passed on, so a core that ends well does not replace a
// failure the sink has already been given.
void Cluster::setExitStatus(int status)
{
    exitStatus_ = status;
    if (exitStatusSink_ != nullptr && status != 0)
        exitStatusSink_->setExitStatus(status);
}

void Cluster::programEnded(unsigned core)
{
    if (ended_)
        return;
    // Set before coreIdle, which reads it: an ended simulation must not count as idle, or the
    // scheduler would go on waiting for host input. It also makes later calls return early until
    // reset clears it, so the shutdown is asked for once.
    ended_ = true;
    coreIdle(core, true);
    CoreTarget* target = targets_[core].get();
    if (target != nullptr && target->simExecPort().simShutdown.isBound())
        target->simExecPort().simShutdown();
    else if (controlPort().quit.isBound())
        controlPort().quit();
}

// The status is set before programEnded because that call may shut the simulation down. A
// program's earlier status of 3 stays 3, while 0 becomes 1.
void Cluster::coreFailed(unsigned core)
{
    if (exitStatus_ == 0)
        setExitStatus(1);
    programEnded(core);
}

void Cluster::init()
{
}

// ended_ is cleared before the cores are reset, so that idle reports they make from then on count
// again. Core 0 alone is reset with true.
void Cluster::reset(int)
{
    controller_.reset();
    ended_ = false;
    for (unsigned i = 0; i < kCores; ++i)
        cores_[i]->reset(i == 0);
}

// The command line is empty on this path. With no message port bound, the reason for a refusal is
// dropped.
void Cluster::loadApplicationFile(const std::string& file)
{
    std::string error;
    if (!loadApplication(file, "", error) && controlPort().message.isBound())
        controlPort().message(error, -1);
}

// Each core owns one bit. With cores 0 to 2 idle the mask is 7 and the simulation still runs; core
// 3 makes it 15 and the scheduler is told. Only a change of the combined state is passed on, so
// repeated reports cost nothing.
void Cluster::coreIdle(unsigned core, bool idle)
{
    const uint32_t bit = 1u << core;
    idleCores_ = idle ? (idleCores_ | bit) : (idleCores_ & ~bit);
    const bool simulationIdle = !ended_ && idleCores_ == (1u << kCores) - 1;
    if (simulationIdle == simulationIdle_)
        return;
    simulationIdle_ = simulationIdle;
    if (idleSimulation_ != nullptr)
        idleSimulation_->setIdle(simulationIdle);
}

// Idleness is taken back first so that the scheduler is not left waiting, and the flag is cleared
// so that the destructor does not do it again.
void Cluster::terminate()
{
    if (simulationIdle_ && idleSimulation_ != nullptr)
        idleSimulation_->setIdle(false);
    simulationIdle_ = false;
    withdrawRegistrars();
    dropDebugTargets();
}

void Cluster::publishRegistrars()
{
    registrars_ = makePluginRegistrars(*this);
    if (components_ == nullptr)
        return;
    for (const auto& registrar : registrars_)
        components_->registerComponent(registrar->componentName(), registrar->component());
}

void Cluster::withdrawRegistrars()
{
    // The simulation's registry is not used past here.
    for (auto& core : cores_)
        if (core != nullptr) {
            core->semihosting().settings().peers = nullptr;
            core->semihosting().settings().consoleWake = nullptr;
        }
    // Handlers go back to their plug-ins before the plug-in instances are released.
    for (const auto& registrar : registrars_) {
        registrar->releaseAll();
        // The name is removed only while it still leads to this cluster's own component; an entry
        // someone else holds under that name stays.
        if (components_ != nullptr && components_->findComponent(registrar->componentName()) == registrar->component())
            components_->unregisterComponent(registrar->componentName());
    }
    // A second call, from the destructor after terminate, thereby leaves the registry alone.
    components_ = nullptr;
}

PluginRegistrarBase* Cluster::registrar(const char* componentName) const
{
    for (const auto& registrar : registrars_)
        if (std::strcmp(registrar->componentName(), componentName) == 0)
            return registrar.get();
    return nullptr;
}

// The targets must come first, since both the map and makeSelkOwners use them. The map receives
// plain pointers: the cluster keeps ownership, and they end with dropDebugTargets. A cluster "cl"
// under prefix "component." appears as "component.cl", its first core as "component.cl.cpu0".
void Cluster::populateVEXIMap(kl::VEXIMap& map, const std::string& prefix)
{
    makeDebugTargets();
    map[prefix + getName()] = clusterTarget_.get();
    for (unsigned i = 0; i < kCores; ++i)
        map[prefix + getName() + ".cpu" + std::to_string(i)] = targets_[i].get();
    makeSelkOwners();
}

// Can be called again: only empty slots are tried, so a core whose name was taken before gets
// another chance. An owner that failed to register is destroyed at the end of its turn.
void Cluster::makeSelkOwners()
{
    // The cores' targets are known to the engine under the cluster's full name: the adapters would name
    // their instances so.
    const std::string targetPrefix = "component." + getHierarchicalName() + ".cpu";
    selk::r0master::SelkConnectionInterface* connection = selkConnection();
    if (connection == nullptr)
        return;
    for (unsigned i = 0; i < kCores; ++i) {
        if (selkOwners_[i] != nullptr)
            continue;
        const kl::ComponentInfoRecord* record = coreRecord(i);
        auto owner = std::make_unique<CoreSelkOwner>(connection, targetPrefix + std::to_string(i),
                                                     *this, *cores_[i], *targets_[i], scheduler_,
                                                     record != nullptr ? record->targetInfo : nullptr);
        // A taken name leaves the core to the engine's adapters.
        if (owner->isRegistered())
            selkOwners_[i] = std::move(owner);
    }
}

// clusterTarget_ marks the whole set as made, so later calls keep the existing targets and the
// pointers handed out for them.
void Cluster::makeDebugTargets()
{
    if (clusterTarget_)
        return;
    kl::SimulationContext* context = getSimulationContext();
    kl::ComponentBase* engine = context != nullptr ? context->getSimulationEngine() : nullptr;
    clusterTarget_ = std::make_unique<kl::VEXIBase>(getName(), engine);
    for (unsigned i = 0; i < kCores; ++i) {
        targets_[i] = std::make_unique<CoreTarget>("cpu" + std::to_string(i), *this, *cores_[i], engine);
        cores_[i]->setTarget(targets_[i].get());
    }
    checkpoint_ = std::make_unique<ClusterCheckpoint>(clusterTarget_.get(), *this);
    if (eslapi::CAInterfaceRegistryIF* registry = registryOf(*clusterTarget_))
        eslapi::registerInterface<cp::CheckpointInterface>(registry, checkpoint_.get());
}

// The checkpoint is unregistered while both it and the cluster target's registry still exist, as
// the registry was given only a plain pointer. Owners go before the targets they refer to. Every
// step accepts empty members, so a repeated call does nothing.
void Cluster::dropDebugTargets()
{
    if (checkpoint_ != nullptr && clusterTarget_ != nullptr)
        if (eslapi::CAInterfaceRegistryIF* registry = registryOf(*clusterTarget_))
            registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint_.reset();
    for (auto& owner : selkOwners_)
        owner.reset();
    for (auto& target : targets_)
        target.reset();
    clusterTarget_.reset();
}

// The endpoint passed on is a member rather than a local, so its address stays valid after this
// call returns.
pv::Tx_Result Cluster::abortRead(pv::DownstreamRequest<pv::AccessRead>* request)
{
    pv::Tx_Result result;
    return request->complete(result, &readAborter_);
}

pv::Tx_Result Cluster::abortWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
{
    pv::Tx_Result result;
    return request->complete(result, &writeAborter_);
}

pv::Tx_Result Cluster::abortTransaction(pv::ReadTransaction)
{
    return pv::Tx_Result(pv::Tx_Result::ABORT);
}

pv::Tx_Result Cluster::abortWriteTransaction(pv::WriteTransaction)
{
    return pv::Tx_Result(pv::Tx_Result::ABORT);
}

} // namespace tavcores
