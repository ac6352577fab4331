// Placeholder until the executor lands: a hart that holds its state and executes nothing.
#include "cores/rv/Hart.h"

namespace tavcores::rv {

struct Hart::Impl {
    uint32_t hartId = 0;
    HartBus* bus = nullptr;
    HartEnvironment* environment = nullptr;
    uint32_t x[32] = {};
    uint32_t pc = 0;
};

Hart::Hart(uint32_t hartId, HartBus& bus, HartEnvironment* environment) : impl_(std::make_unique<Impl>())
{
    impl_->hartId = hartId;
    impl_->bus = &bus;
    impl_->environment = environment;
}

Hart::~Hart() = default;

void Hart::reset(uint32_t pc)
{
    *impl_ = Impl{impl_->hartId, impl_->bus, impl_->environment, {}, pc};
}

Hart::RunResult Hart::run(uint64_t)
{
    return {};
}

void Hart::requestStop()
{
}
void Hart::setInterruptPending(uint32_t, bool)
{
}
bool Hart::sleeping() const
{
    return false;
}
void Hart::wake()
{
}
void Hart::addIdleCycles(uint64_t)
{
}
uint32_t Hart::hartId() const
{
    return impl_->hartId;
}
uint32_t Hart::reg(unsigned index) const
{
    return index < 32 ? impl_->x[index] : 0;
}
void Hart::setReg(unsigned index, uint32_t value)
{
    if (index > 0 && index < 32)
        impl_->x[index] = value;
}
uint32_t Hart::pc() const
{
    return impl_->pc;
}
void Hart::setPc(uint32_t pc)
{
    impl_->pc = pc;
}
bool Hart::readCsr(uint16_t, uint32_t&) const
{
    return false;
}
bool Hart::writeCsr(uint16_t, uint32_t)
{
    return false;
}
uint64_t Hart::instructionsRetired() const
{
    return 0;
}
uint64_t Hart::cycles() const
{
    return 0;
}
void Hart::addBreakpoint(uint32_t)
{
}
void Hart::removeBreakpoint(uint32_t)
{
}
void Hart::clearBreakpoints()
{
}
void Hart::invalidateCode()
{
}
void Hart::invalidateCode(uint32_t, uint32_t)
{
}
void Hart::invalidateDirect()
{
}

} // namespace tavcores::rv
