#include "trace/plugins/InstPrefetchPlugin.h"

namespace {

// Bytes per instruction of each instruction-set code; unknown codes are not aligned.
uint64_t instructionSize(uint32_t isa)
{
    static const uint64_t sizes[] = {4, 2, 1, 2, 4, 2};
    return isa < sizeof(sizes) / sizeof(sizes[0]) ? sizes[isa] : 1;
}

uint64_t align(uint64_t address, uint32_t isa)
{
    return address & ~(instructionSize(isa) - 1);
}

} // namespace

InstPrefetchHandler::InstPrefetchHandler(InstPrefetchCoreInterface* core, uint32_t depth, uint32_t context,
                                         uint32_t lineSize)
    : core_(core), depth_(depth), context_(context), lineSize_(lineSize)
{
}

uint64_t InstPrefetchHandler::prefetchAhead(uint64_t x)
{
    core_->prefetchLine(x, context_);
    const uint64_t end = x + uint64_t(lineSize_) * depth_;
    uint64_t y = x + lineSize_;
    for (; y <= end; y += lineSize_) {
        if ((core_->isLinePresent(y, context_) & 0xFF) == 0)
            core_->prefetchLine(y, context_);
    }
    return y;
}

uint64_t InstPrefetchHandler::onInstruction(uint64_t address, uint32_t isa, uint64_t nextAddress, uint32_t nextIsa,
                                            uint8_t nonSequential, uint8_t, uint32_t)
{
    const uint64_t a = align(address, isa);
    const uint64_t b = align(nextAddress, nextIsa);
    // A jump far beyond the frontier would make the walk visit every line in between.
    if (a > frontier_ && a - frontier_ > uint64_t(depth_ + 1) * lineSize_)
        frontier_ = a;
    while (a >= frontier_) {
        if ((core_->isLinePresent(frontier_, context_) & 0xFF) == 0)
            frontier_ = prefetchAhead(frontier_);
        frontier_ += lineSize_;
    }
    currentAddress_ = a;
    currentIsa_ = isa;
    nextIsa_ = nextIsa;
    nonSequential_ = nonSequential;
    frontier_ = nonSequential == 0 ? a + instructionSize(isa) : b;
    const uint64_t present = core_->isLinePresent(frontier_, context_);
    if ((present & 0xFF) != 0)
        return present;
    return prefetchAhead(frontier_);
}

InstPrefetchHandlerInterface* InstPrefetchPlugin::createHandler(InstPrefetchCoreInterface* core, uint32_t depth,
                                                                uint32_t context, uint32_t lineSize)
{
    if (core == nullptr || lineSize == 0)
        return nullptr;
    return new InstPrefetchHandler(core, depth, context, lineSize);
}

eslapi::CAInterface* InstPrefetchGetCAInterface()
{
    static kl::GenericPluginFactory<InstPrefetchFactoryPlugin> factory;
    return &factory;
}
