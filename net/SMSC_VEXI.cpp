#include "net/SMSC_VEXI.h"

#include "net/SMSC.h"
#include "net/SMSCcore.h"

namespace {

const char* const kGroups[] = {"Bank0", "Bank1", "Bank2", "Bank3"};

const SMSCRegisterRow* rowOf(uint32_t id)
{
    for (const SMSCRegisterRow& row : kSMSCRegisterRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

SMSC_VEXI::SMSC_VEXI(SMSC* controller, kl::SimulationContext* context)
    : kr::VEXIInterface(controller->getName(), context), controller_(controller)
{
    eslapi::copyTextField(features_.targetName, "SMSC_91C111");
    eslapi::copyTextField(features_.targetVersion, "1.00");
    uint32_t bank = 4;
    for (const SMSCRegisterRow& row : kSMSCRegisterRows) {
        if (row.bank != bank) {
            bank = row.bank;
            setRegisterGroup(kGroups[bank], kl::Delegate{}, kl::Delegate{}, false);
        }
        addRegister(row.name, row.id, row.bits, row.description,
                    row.readOnly ? eslapi::VEXI_REG_READ_ONLY : eslapi::VEXI_REG_READ_WRITE, row.sideEffects,
                    eslapi::VEXI_REGTYPE_HEX, -1);
    }
}

SMSC_VEXI::~SMSC_VEXI() = default;

uint32_t SMSC_VEXI::readRegister(uint32_t userValue, void* value, bool doSideEffects)
{
    const SMSCRegisterRow* found = rowOf(userValue);
    if (found == nullptr || value == nullptr)
        return 0;
    const SMSCRegisterRow& row = *found;
    const uint32_t bytes = row.bits / 8;
    uint32_t word = 0;
    if (controller_->enabled()) {
        SMSCcore& core = controller_->core();
        if (!doSideEffects || row.id == SMSCcore::kBankSelect) {
            word = core.debugRead(row.id, 2);
        } else {
            const uint8_t saved = core.registerByte(SMSCcore::kBankSelect);
            core.setRegisterByte(SMSCcore::kBankSelect, static_cast<uint8_t>(row.id / 16));
            controller_->busRead(row.id % 16, bytes, word);
            core.setRegisterByte(SMSCcore::kBankSelect, saved);
        }
    }
    auto* out = static_cast<uint8_t*>(value);
    for (uint32_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(word >> (8 * i));
    return 0;
}

uint32_t SMSC_VEXI::writeRegister(uint32_t userValue, const void* value, bool doSideEffects)
{
    const SMSCRegisterRow* found = rowOf(userValue);
    if (found == nullptr || value == nullptr || !controller_->enabled())
        return 0;
    const SMSCRegisterRow& row = *found;
    const uint32_t bytes = row.bits / 8;
    const auto* in = static_cast<const uint8_t*>(value);
    uint32_t word = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        word |= static_cast<uint32_t>(in[i]) << (8 * i);
    SMSCcore& core = controller_->core();
    if (!doSideEffects || row.id == SMSCcore::kBankSelect) {
        core.debugWrite(row.id, word, bytes);
        core.updateInterrupt();
        return 0;
    }
    const uint8_t saved = core.registerByte(SMSCcore::kBankSelect);
    core.setRegisterByte(SMSCcore::kBankSelect, static_cast<uint8_t>(row.id / 16));
    controller_->busWrite(row.id % 16, bytes, word);
    core.setRegisterByte(SMSCcore::kBankSelect, saved);
    return 0;
}
