#pragma once

#include "cores/rv/Hart.h"

#include <vector>

namespace tavcores {

// Who hears of one core's instructions and data accesses: the "INST" trace source and the handlers
// plug-ins gave the cluster. The hart calls out only while someone listens; the trace source alone
// is called straight from the hart.
class CoreHooks : public rv::InstructionObserver, public rv::DataObserver {
public:
    explicit CoreHooks(rv::Hart& hart) : hart_(hart) {}
    ~CoreHooks() override;
    CoreHooks(const CoreHooks&) = delete;
    CoreHooks& operator=(const CoreHooks&) = delete;

    // The trace source while it wants events; null while it does not.
    void setTrace(rv::InstructionObserver* trace);
    // Listeners are called in the order they were added, after the trace source.
    void addInstructionListener(rv::InstructionObserver* listener);
    void removeInstructionListener(rv::InstructionObserver* listener);
    void addDataListener(rv::DataObserver* listener);
    void removeDataListener(rv::DataObserver* listener);

    void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;
    void dataAccessed(uint32_t address, uint8_t size, bool write) override;

private:
    void update();

    rv::Hart& hart_;
    rv::InstructionObserver* trace_ = nullptr;
    std::vector<rv::InstructionObserver*> instructions_;
    std::vector<rv::DataObserver*> data_;
};

} // namespace tavcores
