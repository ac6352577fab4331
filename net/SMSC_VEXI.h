#pragma once

#include "debug/VEXIInterface.h"

class SMSC;

// The controller's registers for a debugger: one group per bank, the rows of the register table.
class SMSC_VEXI : public kr::VEXIInterface {
public:
    SMSC_VEXI(SMSC* controller, kl::SimulationContext* context);
    ~SMSC_VEXI() override;

    // userValue is the register id, bank * 16 + offset. Only the row's own bytes are read or
    // written. Without side effects the file is reached directly; with them the row's bank is selected,
    // the access goes the bus's way and the bank is restored. A disabled controller reads 0.
    uint32_t readRegister(uint32_t userValue, void* value, bool doSideEffects) override;
    uint32_t writeRegister(uint32_t userValue, const void* value, bool doSideEffects) override;

private:
    SMSC* controller_;
};
