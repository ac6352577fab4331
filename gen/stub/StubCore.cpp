#include "gen/stub/StubCore.h"

#include "debug/Runnable.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace stubboard {

using eslapi::VEXIReturn_t;

template <class Call>
VEXIReturn_t StubCore::onSimulationThread(Call&& call)
{
    if (vexiExec_.getProxyingOK.isUnbound() || !vexiExec_.getProxyingOK())
        return call();
    struct Marshalled : kl::Runnable {
        explicit Marshalled(Call& c) : call(c) {}
        VEXIReturn_t run() override { return result = call(); }
        Call& call;
        VEXIReturn_t result = eslapi::VEXI_STATUS_GeneralError;
    } runnable(call);
    const VEXIReturn_t status = vexiExec_.runRunnable(runnable);
    return status != eslapi::VEXI_STATUS_OK ? status : runnable.result;
}

StubCore::StubCore(const std::string& name, kl::SimulationContext* context, Scheduler* scheduler)
    : ComponentWithPorts(name), scheduler_(scheduler), body_([this] { execute(); }, name), memory_(kMemorySize, 0)
{
    addVEXIInterface("", static_cast<eslapi::VEXI*>(this));
    if (context != nullptr) {
        if (kl::ComponentBase* engine = context->getSimulationEngine())
            connectEngine(engine);
        if (scheduler_ == nullptr)
            scheduler_ = static_cast<Scheduler*>(
                kl::obtainComponentInterface(context->getInterfaceRegistry(), "scheduler", Scheduler::IFNAME(),
                                             Scheduler::IFREVISION(), nullptr, nullptr));
    }
    if (scheduler_ != nullptr) {
        thread_ = scheduler_->createThread(name.c_str(), &body_);
        if (thread_ != nullptr)
            thread_->start();
    }
}

// The thread goes before the scheduler that made it, which the caller keeps alive longer.
StubCore::~StubCore()
{
    delete thread_;
    removeVEXIInterface("");
}

void StubCore::connectEngine(kl::ComponentBase* engine)
{
    vexiExec_.connect(engine->findPort("vexiExec"));
    simExec_.connect(engine->findPort("simExec"));
}

eslapi::VEXITargetInfo_t StubCore::targetInfo(const std::string& instanceName)
{
    return eslapi::VEXITargetInfo_t(0, "StubCore", instanceName.c_str(), "1.0", "Core stand-in for engine tests",
                                    "Core", 0, true, 0, "", 0, "", false);
}

eslapi::CAInterface* StubCore::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                               eslapi::if_rev_t* actualRev)
{
    if (ifName == nullptr || minRev > eslapi::VEXI::IFREVISION())
        return nullptr;
    if (std::strcmp(ifName, eslapi::VEXI::IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0)
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = eslapi::VEXI::IFREVISION();
    return static_cast<eslapi::VEXI*>(this);
}

VEXIReturn_t StubCore::VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* features)
{
    if (features == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *features = eslapi::VEXITargetFeatures_t();
    eslapi::copyTextField(features->targetName, "StubCore");
    eslapi::copyTextField(features->targetVersion, "1.0");
    features->nrMemSpaces = 1;
    features->nPCRegNum = kPcRegister;
    features->nrOfHWThreads = 1;
    return eslapi::VEXI_STATUS_OK;
}

VEXIReturn_t StubCore::VEXIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                       char* response)
{
    if (command == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (response != nullptr && maxResponseLength > 0)
        response[0] = '\0';
    const std::string text(command, strnlen(command, commandLength));
    const size_t prefix = std::strlen(kStepBypass);
    if (text.compare(0, prefix, kStepBypass) != 0)
        return eslapi::VEXI_STATUS_UnknownCommand;
    uint64_t cycles = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + prefix, end, cycles);
    if (error != std::errc() || next != end || cycles == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    return onSimulationThread([&] { return startStep(cycles); });
}

VEXIReturn_t StubCore::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info)
{
    if (info == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    *info = targetInfo(getName());
    return eslapi::VEXI_STATUS_OK;
}

VEXIReturn_t StubCore::VEXIExecSingleStep(uint32_t count, bool, bool)
{
    if (count == 0)
        return eslapi::VEXI_STATUS_IllegalArgument;
    return startStep(count);
}

VEXIReturn_t StubCore::VEXIExecContinue()
{
    stepRemaining_ = 0;
    return vexiExec_.run.isBound() ? vexiExec_.run() : eslapi::VEXI_STATUS_TargetNotResponding;
}

VEXIReturn_t StubCore::VEXIExecStop()
{
    return vexiExec_.stop.isBound() ? vexiExec_.stop() : eslapi::VEXI_STATUS_TargetNotResponding;
}

VEXIReturn_t StubCore::VEXIGetInstructionCount(uint64_t& count)
{
    count = instructions_;
    return eslapi::VEXI_STATUS_OK;
}

VEXIReturn_t StubCore::VEXIGetCycleCount(uint64_t& count, bool)
{
    count = cycles_;
    return eslapi::VEXI_STATUS_OK;
}

VEXIReturn_t StubCore::VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount, uint8_t)
{
    uint32_t done = 0;
    for (; done < count; ++done) {
        if (values == nullptr || values[done].regNumber != kPcRegister || values[done].offset128 != 0)
            break;
        const uint8_t* b = values[done].bytes;
        pc_ = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    if (actualCount != nullptr)
        *actualCount = done;
    return done == count ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_IllegalArgument;
}

VEXIReturn_t StubCore::VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount, uint8_t)
{
    uint32_t done = 0;
    for (; done < count; ++done) {
        if (values == nullptr || values[done].regNumber != kPcRegister || values[done].offset128 != 0)
            break;
        eslapi::VEXIRegValue_t& value = values[done];
        const uint32_t pc = pc_;
        std::memset(value.bytes, 0, sizeof value.bytes);
        for (int i = 0; i < 4; ++i)
            value.bytes[i] = uint8_t(pc >> (8 * i));
        value.isUndefined = false;
        value.attribute = eslapi::VEXI_REG_READ_WRITE;
    }
    if (actualCount != nullptr)
        *actualCount = done;
    return done == count ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_IllegalArgument;
}

uint64_t StubCore::VEXIGetPC(bool* valid)
{
    if (valid != nullptr)
        *valid = true;
    return pc_;
}

uint64_t StubCore::VEXIGetPC()
{
    return pc_;
}

VEXIReturn_t StubCore::VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                        eslapi::VEXIMemSpaceInfo_t* spaces)
{
    if (actualNum == nullptr || (spaces == nullptr && desiredNum > 0))
        return eslapi::VEXI_STATUS_IllegalArgument;
    *actualNum = 0;
    if (startIndex > 0 || desiredNum == 0)
        return eslapi::VEXI_STATUS_OK;
    eslapi::VEXIMemSpaceInfo_t& space = spaces[0];
    space = eslapi::VEXIMemSpaceInfo_t();
    eslapi::copyTextField(space.name, "Program");
    eslapi::copyTextField(space.description, "Program memory");
    space.memSpaceId = 0;
    space.bitsPerMau = 8;
    space.minAddress = 0;
    space.maxAddress = kMemorySize - 1;
    space.isProgramMemory = 1;
    space.endianness = 1;
    *actualNum = 1;
    return eslapi::VEXI_STATUS_OK;
}

VEXIReturn_t StubCore::VEXIMemWrite(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                    uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                    uint8_t)
{
    return onSimulationThread([&] {
        uint8_t* target = memoryAt(startAddress, unitsToWrite, unitSizeInBytes);
        const bool ok = target != nullptr && (data != nullptr || unitsToWrite == 0);
        if (ok)
            std::copy_n(data, uint64_t(unitsToWrite) * unitSizeInBytes, target);
        if (actualNumOfUnitsWritten != nullptr)
            *actualNumOfUnitsWritten = ok ? unitsToWrite : 0;
        return ok ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_IllegalArgument;
    });
}

VEXIReturn_t StubCore::VEXIMemRead(eslapi::VEXIAddrComplete_t startAddress, uint32_t unitsToRead,
                                   uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead, uint8_t)
{
    return onSimulationThread([&] {
        const uint8_t* source = memoryAt(startAddress, unitsToRead, unitSizeInBytes);
        const bool ok = source != nullptr && (data != nullptr || unitsToRead == 0);
        if (ok)
            std::copy_n(source, uint64_t(unitsToRead) * unitSizeInBytes, data);
        if (actualNumOfUnitsRead != nullptr)
            *actualNumOfUnitsRead = ok ? unitsToRead : 0;
        return ok ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_IllegalArgument;
    });
}

void StubCore::execute()
{
    for (;;) {
        uint64_t step = stepRemaining_;
        const uint64_t cycles = step == 0 ? cyclesPerQuantum() : std::min(step, cyclesPerQuantum());
        scheduler_->wait(cycles * kTicksPerCycle);
        cycles_ += cycles;
        instructions_ += cycles;
        // A step that a debugger replaced meanwhile starts afresh from here.
        if (step != 0 && stepRemaining_.compare_exchange_strong(step, step - cycles) && step == cycles &&
            simExec_.stop.isBound())
            simExec_.stop();
    }
}

uint64_t StubCore::cyclesPerQuantum()
{
    const uint64_t quantum = scheduler_->getGlobalQuantum();
    return std::max<uint64_t>(1, (quantum == 0 ? kFallbackQuantumTicks : quantum) / kTicksPerCycle);
}

VEXIReturn_t StubCore::startStep(uint64_t cycles)
{
    stepRemaining_ = cycles;
    return vexiExec_.run.isBound() ? vexiExec_.run() : eslapi::VEXI_STATUS_OK;
}

uint8_t* StubCore::memoryAt(const eslapi::VEXIAddrComplete_t& address, uint32_t units, uint32_t unitSize)
{
    if (address.location.spaceId != 0 || (unitSize != 1 && unitSize != 2 && unitSize != 4 && unitSize != 8))
        return nullptr;
    const uint64_t bytes = uint64_t(units) * unitSize;
    if (address.location.addr >= kMemorySize || bytes > kMemorySize - address.location.addr)
        return nullptr;
    return memory_.data() + address.location.addr;
}

} // namespace stubboard
