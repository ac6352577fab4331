#pragma once

#include "bus/BusProtocol.h"
#include "net/PktInterface.h"
#include "net/SMSC_91C111.h"
#include "net/VirtualEthernet.h"
#include "runtime/clocks/AsyncSignal.h"
#include "runtime/core/ValuePorts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace pv {
class BusSlave;
}

class HSIF;
class SMSCcore;
class SMSCEeprom;
class SMSC_VEXI;

// The LAN91C111 controller: a 4 KiB register window on the bus, the register core, the host side and
// the received-frame path. Every operation the chip takes time for completes at once.
class SMSC : public SMSC_91C111, public PktInterface::Listener {
public:
    SMSC(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~SMSC() override;

    void setMacAddress(const std::string& text) override;
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void setPromiscuous(bool promiscuous) override { promiscuous_ = promiscuous; }

    void packetReceived(PktInterface* from) override;
    VirtualEthernet& ethernetPort() override { return eth_; }

    // Hooks of the core, the MMU and the host side.
    void setInterruptLine(bool pending);
    // 1 soft reset, 2 start the MMU command, 3 pass the multicast table on.
    void performCoreOperation(uint32_t operation, uint8_t value);
    void completeMmuOperation();
    // The time is not used: the EEPROM's busy state ends at once.
    void completeEepromOperation(uint32_t busyTime);
    void receivePendingPackets();
    // The controller's diagnostic output; it shows nothing unless a sink is set (tests watch it).
    void debugMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void setDiagnosticSink(std::function<void(const std::string&)> sink) { diagnosticSink_ = std::move(sink); }

    // The register window as the bus and the debug view reach it: width in bytes; false aborts. A quiet
    // read (a debugger's) leaves the data pointer where it is.
    bool busRead(uint32_t offset, uint32_t width, uint32_t& value, bool quiet = false);
    bool busWrite(uint32_t offset, uint32_t width, uint32_t value);

    HSIF& hostInterface() { return *hostInterface_; }
    SMSCcore& core() { return *core_; }
    SMSCEeprom& eeprom() { return *eeprom_; }
    SMSC_VEXI& vexi() { return *vexi_; }
    pv::Bus& pvbus() { return pvbus_; }
    kl::Signal& intr() { return intr_; }
    VirtualEthernet& eth() { return eth_; }
    kl::ValueStatePort64& state() { return state_; }
    bool enabled() const { return enabled_; }
    bool promiscuous() const { return promiscuous_; }
    uint32_t cacheSize() const { return cacheSize_; }
    bool notLan911x() const { return notLan911x_; }
    const uint8_t* macAddress() const { return macAddress_; }
    bool macSpecified() const { return macSpecified_; }
    // Which EEPROM configuration block the core would load; always the first.
    uint32_t eepromSelect() const { return eepromSelect_; }

private:
    void readParameters(const kl::Params& params);
    void selectHostInterface();
    void reset(int level);
    void resetController();
    void disconnect();
    pv::Tx_Result deviceRead(pv::ReadTransaction transaction);
    pv::Tx_Result deviceWrite(pv::WriteTransaction transaction);

    pv::BusSlave* busSlave_ = nullptr;
    pv::Bus pvbus_;
    pv::Device device_;
    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
    kl::AsyncSignal packetReceivedSignal_;
    std::unique_ptr<HSIF> hostInterface_;
    std::unique_ptr<SMSCcore> core_;
    std::unique_ptr<SMSCEeprom> eeprom_;
    std::unique_ptr<SMSC_VEXI> vexi_;
    bool enabled_ = false;
    bool promiscuous_ = true;
    uint8_t macAddress_[6] = {};
    bool macSpecified_ = false;
    uint32_t cacheSize_ = 8192;
    bool notLan911x_ = false;
    uint32_t eepromSelect_ = 0;
    std::function<void(const std::string&)> diagnosticSink_;
};
