#pragma once

#include "cores/rv/Hart.h"

#include <vector>

namespace kl {
class CpiPluginHandlerInterface;
}

namespace tavcores {

// Who hears of one core's instructions and data accesses: the "INST" trace source and the handlers
// plug-ins gave the cluster. The hart calls out only while someone listens, and straight to the one
// observer when there is only one; a CPI listener added last is left to the hart itself.
class CoreHooks : public rv::InstructionObserver, public rv::DataObserver {
public:
    explicit CoreHooks(rv::Hart& hart) : hart_(hart) {}
    ~CoreHooks() override;
    CoreHooks(const CoreHooks&) = delete;
    CoreHooks& operator=(const CoreHooks&) = delete;

    // The trace source while it wants events; null while it does not.
    void setTrace(rv::InstructionObserver* trace);
    // Listeners are called in the order they were added, after the trace source. A listener given
    // `cpi` does nothing but add that handler's CPIs (code type `codeType`, 1 for a fetch that
    // faulted) to the hart's sum; while it is the last one, the hart asks the handler directly.
    void addInstructionListener(rv::InstructionObserver* listener, kl::CpiPluginHandlerInterface* cpi = nullptr,
                                int32_t codeType = 0);
    void removeInstructionListener(rv::InstructionObserver* listener);
    void addDataListener(rv::DataObserver* listener);
    void removeDataListener(rv::DataObserver* listener);

    // Every listener, the direct CPI one included.
    void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;
    void dataAccessed(uint32_t address, uint8_t size, bool write) override;

private:
    struct Listener {
        rv::InstructionObserver* observer;
        kl::CpiPluginHandlerInterface* cpi;
        int32_t codeType;
    };
    // What the hart calls when more than one observer is left to it.
    class FanOut : public rv::InstructionObserver {
    public:
        explicit FanOut(CoreHooks& hooks) : hooks_(hooks) {}
        void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t nextPc) override;

    private:
        CoreHooks& hooks_;
    };

    void updateListeners();
    void updateObservers();

    rv::Hart& hart_;
    rv::InstructionObserver* trace_ = nullptr;
    std::vector<Listener> instructions_;
    // The listeners the hart leaves to the fan-out: all but a last CPI one.
    std::vector<rv::InstructionObserver*> fanned_;
    FanOut fanOut_{*this};
    std::vector<rv::DataObserver*> data_;
};

} // namespace tavcores
