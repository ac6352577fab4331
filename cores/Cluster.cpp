#include "cores/Cluster.h"

#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"

namespace tavcores {

namespace {

constexpr uint64_t kMemoryBlockSize = uint64_t(1) << 40;
// The block record takes 32 entries, zero-terminated.
constexpr uint32_t kUnitSizes[32] = {1, 2, 4, 8};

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

CoreTarget::CoreTarget(const std::string& name, Cluster& cluster, kl::ComponentBase* engine)
    : kl::VEXIBase(name, engine), cluster_(cluster)
{
    AddMemorySpace("Memory", "Physical memory seen by the core", kMemorySpace, 8, kMemoryBlockSize - 1, 1, 0, 0, 0, 0);
    kl::VEXIMemBlockRecord* block =
        AddMemoryBlock(kMemorySpace, "Memory", "Physical memory seen by the core", 0xFFFF, 0, kMemoryBlockSize, 0,
                       eslapi::VEXI_MEM_ReadWrite, kUnitSizes, 0, 0, 0);
    block->readUnits = kl::makeMemberDelegate<&CoreTarget::readUnit>(this);
    block->writeUnits = kl::makeMemberDelegate<&CoreTarget::writeUnit>(this);
}

uint32_t CoreTarget::readUnit(uint64_t, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize, bool)
{
    return cluster_.debugAccess(blockStart + offset, unitSize, data, false) ? eslapi::VEXI_STATUS_OK
                                                                            : eslapi::VEXI_STATUS_GeneralError;
}

uint32_t CoreTarget::writeUnit(uint64_t, uint64_t offset, uint64_t blockStart, const uint8_t* data, uint32_t unitSize,
                               bool)
{
    return cluster_.debugAccess(blockStart + offset, unitSize, const_cast<uint8_t*>(data), true)
               ? eslapi::VEXI_STATUS_OK
               : eslapi::VEXI_STATUS_GeneralError;
}

Cluster::Cluster(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    : kl::Component(instanceName, context), params_(params)
{
    kl::KLControlProtocol& control = controlPort();
    kl::bindMemberBehaviour<&Cluster::init>(control.init, this);
    kl::bindMemberBehaviour<&Cluster::reset>(control.reset, this);
    kl::bindMemberBehaviour<&Cluster::terminate>(control.terminate, this);
    kl::bindMemberBehaviour<&Cluster::populateVEXIMap>(control.populateVEXIMap, this);

    kl::bindMemberBehaviour<&Cluster::abortRead>(acp_s_.doReadAccess, this);
    kl::bindMemberBehaviour<&Cluster::abortWrite>(acp_s_.doWriteAccess, this);
    kl::bindMemberBehaviour<&Cluster::abortTransaction>(acp_s_.read, this);
    kl::bindMemberBehaviour<&Cluster::abortWriteTransaction>(acp_s_.write, this);
    kl::bindMemberBehaviour<&Cluster::abortTransaction>(acp_s_.debugRead, this);
    kl::bindMemberBehaviour<&Cluster::abortWriteTransaction>(acp_s_.debugWrite, this);
    for (InstructionCountPort& port : ticks_) {
        kl::bindMemberBehaviour<&Cluster::instructionCount>(port.getValue, this);
        kl::bindMemberBehaviour<&Cluster::runState>(port.getRunState, this);
    }

    master_ = new pv::BusMasterImpl(childInstanceName("bus_master"), context);
    addSubcomponent(master_);
    masterControl_.connect(&master_->control);
    master_->pvbus_m.connect(&pvbus_m0_);
    generator_.reset(masterControl_.createTransactionGenerator());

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
}

Cluster::~Cluster()
{
    dropDebugTargets();
    generator_.reset();
}

bool Cluster::debugAccess(uint64_t address, uint32_t size, uint8_t* data, bool write)
{
    const int32_t width = log2Size(size);
    if (width < 0 || !generator_)
        return false;
    return write ? generator_->write(address, width, data, true, nullptr)
                 : generator_->read(address, width, data, true, nullptr);
}

void Cluster::init()
{
}

void Cluster::reset(int)
{
}

void Cluster::terminate()
{
    dropDebugTargets();
}

void Cluster::populateVEXIMap(kl::VEXIMap& map, const std::string& prefix)
{
    makeDebugTargets();
    map[prefix + getName()] = clusterTarget_.get();
    for (unsigned i = 0; i < kCores; ++i)
        map[prefix + getName() + ".cpu" + std::to_string(i)] = cores_[i].get();
}

void Cluster::makeDebugTargets()
{
    if (clusterTarget_)
        return;
    kl::SimulationContext* context = getSimulationContext();
    kl::ComponentBase* engine = context != nullptr ? context->getSimulationEngine() : nullptr;
    clusterTarget_ = std::make_unique<kl::VEXIBase>(getName(), engine);
    for (unsigned i = 0; i < kCores; ++i)
        cores_[i] = std::make_unique<CoreTarget>("cpu" + std::to_string(i), *this, engine);
}

void Cluster::dropDebugTargets()
{
    for (auto& core : cores_)
        core.reset();
    clusterTarget_.reset();
}

uint64_t Cluster::instructionCount()
{
    return 0;
}

uint32_t Cluster::runState()
{
    return kRunState;
}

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
