#pragma once

#include "devices/kit/DeviceMessages.h"
#include "devices/kit/RegisterTable.h"
#include "gen/GeneratedComponent.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace dev {

// A generated component type whose registers are one kit table: its bus-slave child hands every access
// of the window to the bank, its debug table lists the table's rows ahead of "ETFR", and its reset clears
// what the device clears ahead of its children, resets the children, then puts the rows back to their
// reset values and runs the device's own reset body.
template <const gen::TypeTable& Table>
class GeneratedRegisterDevice : public gen::GeneratedComponent<Table>, public RegisterDevice {
public:
    GeneratedRegisterDevice(const char* instanceName, kl::SimulationContext* context, const kl::Params& params,
                            RegisterTable registers, WriteRule writes, const char* slaveChild = "pvbusslave")
        : gen::GeneratedComponent<Table>(instanceName, context, params), bank_(registers, writes, *this),
          messages_(DeviceMessages::withInstancePath(*this))
    {
        bank_.bindDevicePort(device_);
        kl::Port* slaveDevice = nullptr;
        bool named = false;
        for (uint32_t i = 0; i < this->childCount(); ++i) {
            if (std::strcmp(Table.children[i].name, slaveChild) != 0)
                continue;
            named = true;
            if (this->children()[i] != nullptr)
                slaveDevice = this->children()[i]->lookupPort("device");
        }
        // A child that publishes no device port (a stand-in in a test) leaves the window unserved.
        if (!named || (slaveDevice != nullptr && !slaveDevice->connect(&device_)))
            throw std::runtime_error(std::string("no bus slave child '") + slaveChild + "' to serve the registers");
    }

    RegisterBank& registers() { return bank_; }
    // The device's messages, prefixed with its instance path (or name, after useInstanceNameInMessages)
    // and gated by its `diagnostics` parameter where the type has one.
    DeviceMessages& messages()
    {
        const int32_t row = this->parameterIndex(gen::param::diagnostics.id);
        messages_.setDiagnostics(row >= 0 ? static_cast<uint32_t>(this->loadInteger(static_cast<uint32_t>(row))) : 0);
        return messages_;
    }
    void useInstanceNameInMessages() { messages_.setPrefix(this->getName()); }
    // The bus-slave child, whose "pvbus_s" takes the window's traffic.
    kl::ComponentBase* busSlave(const char* slaveChild = "pvbusslave") const
    {
        for (uint32_t i = 0; i < this->childCount(); ++i)
            if (std::strcmp(Table.children[i].name, slaveChild) == 0)
                return this->children()[i];
        return nullptr;
    }

    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override
    {
        const std::vector<kl::VEXIRegisterEntry> own = bank_.debugRows();
        rows.insert(rows.end(), own.begin(), own.end());
    }

protected:
    // Register state the device clears before its children are reset; none by default.
    virtual void clearRegisters() {}
    // The device's own reset, after its registers hold their reset values.
    virtual void resetBody(int32_t) {}

    void modelReset(int32_t level) override
    {
        clearRegisters();
        gen::GeneratedComponent<Table>::modelReset(level);
        bank_.reset();
        resetBody(level);
    }

private:
    pv::Device device_;
    RegisterBank bank_;
    DeviceMessages messages_;
};

} // namespace dev
