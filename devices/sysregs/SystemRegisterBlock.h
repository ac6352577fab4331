#pragma once

#include "devices/kit/DecoderWindow.h"
#include "devices/kit/GeneratedRegisterDevice.h"
#include "devices/kit/IdBlock.h"
#include "devices/kit/RegisterAccessEvents.h"
#include "devices/kit/RegisterSwitchMessages.h"
#include "devices/kit/SwitchDebugRows.h"
#include "gen/GeneratedPorts.h"
#include "selk/SelkInstance.h"

#include <cstdint>
#include <vector>

namespace dev::sysregs {

// Identification of the two blocks: one maker, consecutive part numbers (control = identification + 1).
inline constexpr uint32_t kDesigner = 0x3B;
inline constexpr uint32_t kContinuation = 0x4;
inline constexpr IdBlock kIdentificationId{0x058, kDesigner, 0, kContinuation, true};
inline constexpr IdBlock kControlId{0x059, kDesigner, 0, kContinuation, true};

// The implementer identification word of the identification block: this maker's JEP106 code
// (continuation count in bits 11:8, identity in bits 6:0), revision, variant and product 0. The type
// table's `iidr` default is this value.
inline constexpr uint32_t kImplementerIdentification = (kContinuation << 8) | kDesigner;

// The nine identification registers, read-only, in the order of both register tables.
#define TOLVEX_SYSREG_ID_ROWS(id)                                                                                      \
    {0xFD0, "CNTPIDR4", 32, id.peripheralByte(4), Access::ReadOnly, "Peripheral ID [39:32] (in LSB)"},                 \
        {0xFE0, "CNTPIDR0", 32, id.peripheralByte(0), Access::ReadOnly, "Peripheral ID [7:0] (in LSB)"},               \
        {0xFE4, "CNTPIDR1", 32, id.peripheralByte(1), Access::ReadOnly, "Peripheral ID [15:8] (in LSB)"},              \
        {0xFE8, "CNTPIDR2", 32, id.peripheralByte(2), Access::ReadOnly, "Peripheral ID [23:16] (in LSB)"},             \
        {0xFEC, "CNTPIDR3", 32, id.peripheralByte(3), Access::ReadOnly, "Peripheral ID [31:24] (in LSB)"},             \
        {0xFF0, "CNTCIDR0", 32, IdBlock::componentByte(0), Access::ReadOnly, "Component ID [7:0] (in LSB)"},           \
        {0xFF4, "CNTCIDR1", 32, IdBlock::componentByte(1), Access::ReadOnly, "Component ID [15:8] (in LSB)"},          \
        {0xFF8, "CNTCIDR2", 32, IdBlock::componentByte(2), Access::ReadOnly, "Component ID [23:16] (in LSB)"},         \
    {                                                                                                                  \
        0xFFC, "CNTCIDR3", 32, IdBlock::componentByte(3), Access::ReadOnly, "Component ID [31:24] (in LSB)"            \
    }

// A system register block: a 64 KiB window behind the type's "busdecoder" child, a register switch that
// traces every access and warns about offsets without a register, a debug table that reaches the same
// switch for every row, and a reset that reloads the table and then the values the block computes.
template <const gen::TypeTable& Table>
class SystemRegisterBlock : public GeneratedRegisterDevice<Table> {
public:
    static constexpr uint64_t kWindowSize = 0x10000;

    SystemRegisterBlock(const char* instanceName, kl::SimulationContext* context, const kl::Params& params,
                        RegisterTable registers)
        : GeneratedRegisterDevice<Table>(instanceName, context, params, registers, WriteRule::AlignedWord)
    {
        // Every word reads 0 until the first reset.
        for (const RegisterRow& row : registers)
            this->registers().store(row.offset, 0);
        this->publishPeerPort("pvbus_s", &pvbus_s_);
        wireDecoderWindow(*this, pvbus_s_, "busdecoder", "pvbusslave", kWindowSize);
    }

    // An own integer parameter as held (clamped at construction, 32 bits).
    uint32_t parameter(const gen::ParameterIdRow& id) const
    {
        const int32_t row = this->parameterIndex(id.id);
        return row < 0 ? 0 : static_cast<uint32_t>(this->loadInteger(static_cast<uint32_t>(row)));
    }

    uint32_t readRegister(uint32_t offset, const RegisterRow* row) override
    {
        this->messages().say(switchtext::kReadTrace, offset);
        if (row == nullptr) {
            this->messages().say(switchtext::kInvalidRead, offset);
            return 0;
        }
        const uint32_t value = this->registers().value(offset);
        accessEvents_.read(row->name, value, this->registers().debuggerAccess());
        return value;
    }

    void writeRegister(uint32_t offset, const RegisterRow* row, uint32_t value) override
    {
        this->messages().say(switchtext::kWriteTrace, value, offset);
        if (row == nullptr) {
            this->messages().say(switchtext::kInvalidWrite, offset);
            return;
        }
        const uint32_t old = this->registers().value(offset);
        writeRow(*row, value);
        accessEvents_.update(row->name, old, this->registers().value(offset), value,
                             this->registers().debuggerAccess());
    }

    // The block's register events cover the registers of its debug table.
    void declareRegisterEvents(selk::r0master::SelkInstance& instance) override
    {
        accessEvents_.begin(instance.getComposer());
    }

    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override
    {
        const std::vector<kl::VEXIRegisterEntry> own = switchDebugRows(this->registers());
        rows.insert(rows.end(), own.begin(), own.end());
    }

protected:
    // A write that reached a register; by default the register is read-only.
    virtual void writeRow(const RegisterRow&, uint32_t) { this->messages().say(switchtext::kReadOnly); }

    void modelReset(int32_t level) override
    {
        this->messages().say(switchtext::kReset);
        GeneratedRegisterDevice<Table>::modelReset(level);
    }

    IoT_Halvane_48_NMS::PVBus_1F pvbus_s_;
    dev::RegisterAccessEvents accessEvents_{"REGISTER_READ", "REGISTER_UPDATE"};
};

} // namespace dev::sysregs
