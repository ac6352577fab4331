#include "cores/CoreHooks.h"

#include <algorithm>

namespace tavcores {

CoreHooks::~CoreHooks()
{
    hart_.setInstructionObserver(nullptr);
    hart_.setDataObserver(nullptr);
}

void CoreHooks::setTrace(rv::InstructionObserver* trace)
{
    trace_ = trace;
    update();
}

void CoreHooks::addInstructionListener(rv::InstructionObserver* listener)
{
    instructions_.push_back(listener);
    update();
}

void CoreHooks::removeInstructionListener(rv::InstructionObserver* listener)
{
    instructions_.erase(std::remove(instructions_.begin(), instructions_.end(), listener), instructions_.end());
    update();
}

void CoreHooks::addDataListener(rv::DataObserver* listener)
{
    data_.push_back(listener);
    update();
}

void CoreHooks::removeDataListener(rv::DataObserver* listener)
{
    data_.erase(std::remove(data_.begin(), data_.end(), listener), data_.end());
    update();
}

void CoreHooks::instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc)
{
    // The trace source may leave during its call; listeners do not change while the core runs.
    if (trace_ != nullptr)
        trace_->instructionExecuted(pc, opcode, size, nextPc);
    for (rv::InstructionObserver* listener : instructions_)
        listener->instructionExecuted(pc, opcode, size, nextPc);
}

void CoreHooks::dataAccessed(uint32_t address, uint8_t size, bool write)
{
    for (rv::DataObserver* listener : data_)
        listener->dataAccessed(address, size, write);
}

void CoreHooks::update()
{
    if (instructions_.empty())
        hart_.setInstructionObserver(trace_);
    else
        hart_.setInstructionObserver(this);
    hart_.setDataObserver(data_.empty() ? nullptr : this);
}

} // namespace tavcores
