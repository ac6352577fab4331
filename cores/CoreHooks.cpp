/*
 * Registers observers on one hart and chooses, after each change, what the hart should call for
 * instructions, CPI and data. Listener changes rebuild fanned_ in updateListeners(), which then
 * calls updateObservers(); a trace change goes straight to updateObservers(). Data listeners
 * follow a shorter path of their own, with this object as distributor when there are several. All
 * pointers are borrowed, so a listener has to be removed before it is destroyed.
 */
#include "cores/CoreHooks.h"

#include <algorithm>

namespace tavcores {

CoreHooks::~CoreHooks()
{
    // The hart may hold raw pointers to this object, fanOut_ or a listener, so all three slots are
    // cleared; hart_ is a reference and must still be alive here.
    hart_.setInstructionObserver(nullptr);
    hart_.setCpiHandler(nullptr, 0);
    hart_.setDataObserver(nullptr);
}

void CoreHooks::setTrace(rv::InstructionObserver* trace)
{
    trace_ = trace;
    updateObservers();
}

void CoreHooks::addInstructionListener(rv::InstructionObserver* listener, kl::CpiPluginHandlerInterface* cpi,
                                       int32_t codeType)
{
    instructions_.push_back({listener, cpi, codeType});
    updateListeners();
}

void CoreHooks::removeInstructionListener(rv::InstructionObserver* listener)
{
    instructions_.erase(std::remove_if(instructions_.begin(), instructions_.end(),
                                       [listener](const Listener& l) { return l.observer == listener; }),
                        instructions_.end());
    updateListeners();
}

void CoreHooks::addDataListener(rv::DataObserver* listener)
{
    data_.push_back(listener);
    hart_.setDataObserver(data_.size() == 1 ? data_.front() : this);
}

void CoreHooks::removeDataListener(rv::DataObserver* listener)
{
    data_.erase(std::remove(data_.begin(), data_.end(), listener), data_.end());
    hart_.setDataObserver(data_.empty() ? nullptr : data_.size() == 1 ? data_.front() : this);
}

void CoreHooks::instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc)
{
    // The trace source may leave during its call; listeners do not change while the core runs.
    if (trace_ != nullptr)
        trace_->instructionExecuted(pc, opcode, size, nextPc);
    for (const Listener& listener : instructions_)
        listener.observer->instructionExecuted(pc, opcode, size, nextPc);
}

void CoreHooks::FanOut::instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc)
{
    if (hooks_.trace_ != nullptr)
        hooks_.trace_->instructionExecuted(pc, opcode, size, nextPc);
    for (rv::InstructionObserver* listener : hooks_.fanned_)
        listener->instructionExecuted(pc, opcode, size, nextPc);
}

void CoreHooks::dataAccessed(uint32_t address, uint8_t size, bool write)
{
    for (rv::DataObserver* listener : data_)
        listener->dataAccessed(address, size, write);
}

void CoreHooks::updateListeners()
{
    // With listeners A and B, where B was added last with a cpi, fanned_ becomes {A} and B's
    // handler goes to the hart. Adding a plain C afterwards gives {A, B, C} and clears the
    // handler, so B's CPIs are counted through one route at a time.
    const bool direct = !instructions_.empty() && instructions_.back().cpi != nullptr;
    fanned_.clear();
    for (size_t i = 0; i + (direct ? 1 : 0) < instructions_.size(); ++i)
        fanned_.push_back(instructions_[i].observer);
    if (direct)
        hart_.setCpiHandler(instructions_.back().cpi, instructions_.back().codeType);
    else
        hart_.setCpiHandler(nullptr, 0);
    updateObservers();
}

// An empty fanned_ with no trace passes null, which leaves the hart without an instruction
// observer.
void CoreHooks::updateObservers()
{
    // One observer is called straight from the hart; more go through the fan-out.
    if (fanned_.empty())
        hart_.setInstructionObserver(trace_);
    else if (trace_ == nullptr && fanned_.size() == 1)
        hart_.setInstructionObserver(fanned_.front());
    else
        hart_.setInstructionObserver(&fanOut_);
}

} // namespace tavcores
