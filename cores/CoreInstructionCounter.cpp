/*
 * Publishes the core's retired instruction count as a 64-bit register through the instance's
 * composer. The constructor opens the group first, adds the register, then completes its entry
 * with access mode, delegates and tag. Each later read asks the core for the live value, so
 * nothing is cached here.
 */
#include "cores/CoreInstructionCounter.h"

#include "cores/Core.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceComposer.h"

namespace tavcores {

using namespace selk::r0master;

namespace {

constexpr const char* kGroup = "Simulation";
constexpr const char* kGroupDescription = "The core's simulation counters.";
constexpr const char* kName = "icount";
constexpr const char* kDescription = "Instructions retired since the core's last reset.";
constexpr const char* kCounterTag = "isInstructionCounter";

} // namespace

CoreInstructionCounter::CoreInstructionCounter(CoreSelkOwner& owner) : owner_(owner)
{
    SelkInstanceComposer& composer = owner.composer();
    composer.beginRegisterGroup(kGroup, kGroupDescription, SelkInstanceComposer::kNone, std::string());
    RegisterBuilder counter =
        composer.addRegister(kName, 64, kDescription, SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    ResourceInfoAndAccess& entry = counter.entry();
    entry.info.rwMode = "r";
    // Both delegates carry a raw this, so the object must outlive every access the instance can
    // make.
    entry.readDelegate = ResourceReadDelegate::fromMember<CoreInstructionCounter, &CoreInstructionCounter::read>(this);
    entry.writeDelegate =
        ResourceWriteDelegate::fromMember<CoreInstructionCounter, &CoreInstructionCounter::write>(this);
    composer.setTag(counter.rscId(), kCounterTag);
}

int32_t CoreInstructionCounter::read(const ResourceInfo&, ResourceReadResult& result)
{
    result.data.push_back(owner_.core().instructionCount());
    return E_ok;
}

// Leaves the count alone and answers with an error code instead of dropping the value silently.
int32_t CoreInstructionCounter::write(const ResourceInfo&, const ResourceWriteValue&)
{
    return E_error_writing_read_only_resource;
}

} // namespace tavcores
