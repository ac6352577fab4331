#include "devices/ram/RamDevice.h"

#include "bus/slave/PVBusSlaveMemoryCP.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/services/CheckpointInterface.h"

#include <algorithm>
#include <cstring>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kMemoryName = "ram_contents";
const char* const kSlaveControlPort = "control";
constexpr uint32_t kMemorySpaceId = 0;
constexpr uint64_t kMaxAddress = 0xFFFFFFFFFF;
constexpr uint64_t kBlockSize = 0x10000000000;
constexpr uint8_t kLittleEndian = 1;
constexpr uint16_t kNoParent = 0xFFFF;
constexpr uint32_t kByteUnitsOnly[32] = {1};

eslapi::CAInterfaceRegistryIF* registryOf(kl::VEXIBase& debug)
{
    return static_cast<eslapi::CAInterfaceRegistryIF*>(
        debug.ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
}

} // namespace

Component__RAMDevice::Component__RAMDevice(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    publishPeerPort("pvbus", &pvbus_);
    kl::ComponentBase* slave = children()[0];
    if (slave != nullptr) {
        pvbus_.connect(slave->findPort("pvbus_s"));
        slaveControl_.connect(slave->findPort(kSlaveControlPort));
    }
}

Component__RAMDevice::~Component__RAMDevice()
{
    // Normally gone with terminate already; a tree deleted without it must not leave the registration.
    dropCheckpoint();
}

void Component__RAMDevice::modelInit()
{
    GeneratedComponent::modelInit();
    initMemory();
}

void Component__RAMDevice::modelTerminate()
{
    GeneratedComponent::modelTerminate();
    dropCheckpoint();
}

void Component__RAMDevice::initMemory()
{
    kl::ComponentBase* slave = children()[0];
    if (slave == nullptr)
        return;
    if (!memoryControlConnected_)
        memoryControlConnected_ = memoryControl_.connect(slave->findPort(kSlaveControlPort));
    if (!memoryControlConnected_)
        return;
    memoryControl_.setFillPattern(fill1(), fill2());
    memoryControl_.setAccess(0, size(), pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);

    // The checkpoint object belongs to the debug object `configure` made; without one there is nothing
    // to register it with yet.
    kl::VEXIBase* debug = debugObject();
    if (debug == nullptr || checkpoint_ != nullptr)
        return;
    checkpoint_ = std::make_unique<PVBusSlaveMemoryCP>(debug, &memoryControl_, size());
    checkpointOwner_ = debug;
    if (eslapi::CAInterfaceRegistryIF* registry = registryOf(*debug))
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, checkpoint_.get());
}

void Component__RAMDevice::dropCheckpoint()
{
    if (checkpoint_ == nullptr)
        return;
    if (checkpointOwner_ != nullptr && checkpointOwner_ == debugObject())
        if (eslapi::CAInterfaceRegistryIF* registry = registryOf(*checkpointOwner_))
            registry->UnregisterInterface(cp::CheckpointInterface::IFNAME());
    checkpoint_.reset();
    checkpointOwner_ = nullptr;
}

void Component__RAMDevice::addDeviceMemorySpaces(kl::VEXIBase& debug)
{
    debug.AddMemorySpace(kMemoryName, kMemoryName, kMemorySpaceId, 8, kMaxAddress, 0, kLittleEndian, 0, 0, 0);
    kl::VEXIMemBlockRecord* block =
        debug.AddMemoryBlock(kMemorySpaceId, kMemoryName, kMemoryName, kNoParent, 0, kBlockSize, 0,
                             eslapi::VEXI_MEM_ReadWrite, kByteUnitsOnly, 0, 0, 0);
    if (block == nullptr)
        return;
    block->readUnits = kl::makeMemberDelegate<&Component__RAMDevice::readRamContents>(this);
    block->writeUnits = kl::makeMemberDelegate<&Component__RAMDevice::writeRamContents>(this);
}

template <class Bytes, class Copy>
uint32_t Component__RAMDevice::walkStorage(uint64_t address, uint32_t count, Bytes lookUp, Copy copy)
{
    // A size of 0 is the whole 64-bit space: nothing wraps.
    const uint64_t span = size();
    auto wrap = [span](uint64_t a) { return span == 0 ? a : a % span; };
    address = wrap(address);
    for (uint32_t done = 0; done < count;) {
        uint64_t limit = 0;
        auto* storage = lookUp(address, &limit);
        if (storage == nullptr || limit <= address)
            return eslapi::VEXI_STATUS_GeneralError;
        uint64_t run = std::min<uint64_t>(limit - address, count - done);
        if (span != 0)
            run = std::min<uint64_t>(run, span - address);
        copy(storage, done, static_cast<size_t>(run));
        done += static_cast<uint32_t>(run);
        address = wrap(address + run);
    }
    return eslapi::VEXI_STATUS_OK;
}

uint32_t Component__RAMDevice::readRamContents(uint64_t, uint64_t offset, uint64_t blockStart, uint8_t* data,
                                               uint32_t unitSize, bool)
{
    return walkStorage(
        blockStart + offset, unitSize,
        [this](uint64_t a, uint64_t* limit) { return slaveControl_.getReadStorage(a, limit); },
        [data](const uint8_t* storage, uint32_t done, size_t run) { std::memcpy(data + done, storage, run); });
}

uint32_t Component__RAMDevice::writeRamContents(uint64_t, uint64_t offset, uint64_t blockStart, const uint8_t* data,
                                                uint32_t unitSize, bool)
{
    return walkStorage(
        blockStart + offset, unitSize,
        [this](uint64_t a, uint64_t* limit) { return slaveControl_.getWriteStorage(a, limit); },
        [data](uint8_t* storage, uint32_t done, size_t run) { std::memcpy(storage, data + done, run); });
}

} // namespace IoT_Halvane_48_NMS
