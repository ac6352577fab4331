#include "debug/VEXIRunnables.h"

#include "debug/VEXIBase.h"

namespace kl {

VEXIMemReadRunnable::VEXIMemReadRunnable(VEXIBase* base, eslapi::VEXIAddrComplete_t startAddress, uint32_t units,
                                         uint32_t unitSize, uint8_t* data, uint32_t* actualUnits,
                                         uint8_t doSideEffects)
    : VEXIRunnable(base), startAddress_(startAddress), units_(units), unitSize_(unitSize), data_(data),
      actualUnits_(actualUnits), doSideEffects_(doSideEffects)
{
}

eslapi::VEXIReturn_t VEXIMemReadRunnable::run()
{
    result_ = base_->memReadImpl(startAddress_, units_, unitSize_, data_, actualUnits_, doSideEffects_);
    return result_;
}

VEXIMemWriteRunnable::VEXIMemWriteRunnable(VEXIBase* base, eslapi::VEXIAddrComplete_t startAddress, uint32_t units,
                                           uint32_t unitSize, const uint8_t* data, uint32_t* actualUnits,
                                           uint8_t doSideEffects)
    : VEXIRunnable(base), startAddress_(startAddress), units_(units), unitSize_(unitSize), data_(data),
      actualUnits_(actualUnits), doSideEffects_(doSideEffects)
{
}

eslapi::VEXIReturn_t VEXIMemWriteRunnable::run()
{
    result_ = base_->memWriteImpl(startAddress_, units_, unitSize_, data_, actualUnits_, doSideEffects_);
    return result_;
}

VEXIExecLoadApplicationRunnable::VEXIExecLoadApplicationRunnable(VEXIBase* base, const char* fileName, bool loadData,
                                                                 bool verbose, const char* parameters)
    : VEXIRunnable(base), fileName_(fileName), loadData_(loadData), verbose_(verbose), parameters_(parameters)
{
}

eslapi::VEXIReturn_t VEXIExecLoadApplicationRunnable::run()
{
    result_ = base_->loadApplicationImpl(fileName_, loadData_, verbose_, parameters_);
    return result_;
}

VEXIXfaceBypassRunnable::VEXIXfaceBypassRunnable(VEXIBase* base, uint32_t commandLength, const char* command,
                                                 uint32_t maxResponseLength, char* response)
    : VEXIRunnable(base), commandLength_(commandLength), command_(command), maxResponseLength_(maxResponseLength),
      response_(response)
{
}

eslapi::VEXIReturn_t VEXIXfaceBypassRunnable::run()
{
    result_ = base_->handleBypassCommand(commandLength_, command_, maxResponseLength_, response_);
    return result_;
}

} // namespace kl
