#pragma once

#include "net/MMU.h"
#include "net/PHY.h"

#include <cstdint>
#include <memory>

class SMSC;

// One register of the controller's file as software and the debugger see it. The debug view lists the
// rows in order, one group per bank; the reset walks them for the values the chip resets.
struct SMSCRegisterRow {
    uint8_t bank;
    const char* name;
    uint8_t id; // bank * 16 + offset in the window
    uint8_t bits;
    uint16_t reset;
    bool hasReset; // the data register keeps what it held
    bool readOnly;
    bool sideEffects;
    const char* description;
};

inline constexpr SMSCRegisterRow kSMSCRegisterRows[] = {
    {0, "TCR", 0, 16, 0x0000, true, false, true, "Transmit control"},
    {0, "EPH", 2, 16, 0x0000, true, true, true, "Status of last transmitted frame"},
    {0, "RCR", 4, 16, 0x0000, true, false, true, "Receive control"},
    {0, "COUNTER", 6, 16, 0x0000, true, false, true, "Counts of MAC statistics"},
    {0, "MIR", 8, 16, 0x0404, true, false, true, "Memory information"},
    {0, "RPCR", 10, 16, 0x0000, true, false, true, "Receive/Phy control"},
    {0, "BANK", 14, 16, 0x0000, true, false, true, "Bank select"},
    {1, "CONFIG", 16, 16, 0xA0B1, true, false, true, "Configuration"},
    {1, "BASE", 18, 16, 0x1800, true, false, true, "Base address"},
    {1, "IA0_1", 20, 16, 0x0000, true, false, true, "MAC address 0,1"},
    {1, "IA2_3", 22, 16, 0x0000, true, false, true, "MAC address 2,3"},
    {1, "IA4_5", 24, 16, 0x0000, true, false, true, "MAC address 4,5"},
    {1, "GP", 26, 16, 0x0000, true, false, true, "General purpose"},
    {1, "CONTROL", 28, 16, 0x1210, true, false, true, "Control"},
    {1, "BANK", 14, 16, 0x0000, true, false, true, "Bank select"},
    {2, "MMU_COMMAND", 32, 16, 0x0000, true, false, true, "MMU commands"},
    {2, "PNR", 34, 8, 0x00, true, false, true, "Packet number"},
    {2, "ALLOCATED", 35, 8, 0x80, true, false, true, "Allocated packet number"},
    {2, "FIFO_PORTS", 36, 16, 0x8080, true, false, true, "TX/RX fifo packet number"},
    {2, "POINTER", 38, 16, 0x0000, true, false, true, "Address to access in tx/rx"},
    {2, "DATA", 40, 16, 0x0000, false, false, true, "Data register"},
    {2, "INTERRUPT", 44, 8, 0x04, true, false, true, "Interrupt status"},
    {2, "INTERRUPT_MASK", 45, 8, 0x00, true, false, true, "Interrupt masks"},
    {2, "BANK", 14, 16, 0x0000, true, false, true, "Bank select"},
    {3, "MT0_1", 48, 16, 0x0000, true, false, true, "Multicast table 0,1"},
    {3, "MT2_3", 50, 16, 0x0000, true, false, true, "Multicast table 2,3"},
    {3, "MT4_5", 52, 16, 0x0000, true, false, true, "Multicast table 4,5"},
    {3, "MT6_7", 54, 16, 0x0000, true, false, true, "Multicast table 6,7"},
    {3, "MGMT", 56, 16, 0x3330, true, false, true, "Management interface"},
    {3, "REVISION", 58, 16, 0x3391, true, true, false, "chip revision id"},
    {3, "ERCV", 60, 16, 0x001F, true, false, true, "Early receive"},
    {3, "BANK", 14, 16, 0x0000, true, false, true, "Bank select"},
};

// The LAN91C111 register core: the bank-switched register file, the packet memory and the PHY.
class SMSCcore {
public:
    static constexpr uint32_t kTransmitControl = 0;
    static constexpr uint32_t kReceiveControl = 4;
    static constexpr uint32_t kBankSelect = 14;
    static constexpr uint32_t kControl = 28;
    static constexpr uint32_t kMmuCommand = 32;
    static constexpr uint32_t kPacketNumber = 34;
    static constexpr uint32_t kAllocationResult = 35;
    static constexpr uint32_t kPointer = 38;
    static constexpr uint32_t kInterruptStatus = 44;
    static constexpr uint32_t kInterruptMask = 45;
    static constexpr uint32_t kMulticastTable = 48;
    static constexpr uint32_t kRevision = 58;

    SMSCcore(SMSC& owner, uint32_t cacheSize);
    ~SMSCcore();
    SMSCcore(const SMSCcore&) = delete;
    SMSCcore& operator=(const SMSCcore&) = delete;

    // The 16-byte window plus offset 0x50 (reads 0); false for what the core does not handle. A quiet
    // read gives the data register's last byte delivered, without advancing.
    bool readRegister(uint32_t offset, uint32_t& value, uint32_t width, bool quiet = false);
    bool writeRegister(uint32_t offset, uint32_t value, uint32_t width);
    // By absolute index 0-63; the data register reads the last byte delivered, without advancing.
    uint32_t debugRead(uint32_t index, uint32_t width);
    void debugWrite(uint32_t index, uint32_t value, uint32_t width);

    void softReset();
    void loadDefaults();
    void resetState();
    void updateInterrupt();
    void updateLoopback();

    bool canReceive(uint32_t length) const { return mmu_->canReceive(length); }
    void receive(uint32_t length, uint16_t channel, const uint8_t* frame) { mmu_->receive(length, channel, frame); }
    void startMmuCommand() { mmu_->startCommand(registers_[kMmuCommand]); }
    void completeMmuCommand() { mmu_->completeCommand(); }
    const uint8_t* multicastTable() const { return &registers_[kMulticastTable]; }
    // An EEPROM reload or store: busy until the controller ends it (at once, through its hook).
    void startEepromOperation();
    void endEepromBusy() { eepromBusy_ = false; }
    bool eepromBusy() const { return eepromBusy_; }

    // Raw file access, no side effects.
    uint8_t registerByte(uint32_t index) const { return registers_[index & 63]; }
    void setRegisterByte(uint32_t index, uint8_t value) { registers_[index & 63] = value; }
    uint16_t registerWord(uint32_t index) const
    {
        return static_cast<uint16_t>(registers_[index & 63] | registers_[(index + 1) & 63] << 8);
    }
    void setRegisterWord(uint32_t index, uint16_t value);
    void setStatusBits(uint8_t bits) { registers_[kInterruptStatus] |= bits; }
    void clearStatusBits(uint8_t bits) { registers_[kInterruptStatus] &= static_cast<uint8_t>(~bits); }
    // The bank in force: the select byte as written, kept within the four banks.
    uint32_t bank() const { return registers_[kBankSelect] & 3u; }

    MMU& mmu() { return *mmu_; }
    PHY& phy() { return *phy_; }
    bool interruptLevel() const { return level_; }

private:
    uint8_t readRegisterByte(uint32_t index);
    uint8_t readByte(uint32_t index, bool quiet);
    void writeRegisterByte(uint32_t index, uint8_t value);
    void writeRegisterHalf(uint32_t index, uint16_t value);
    void warn(uint8_t value, uint8_t bit, const char* name);

    SMSC& owner_;
    std::unique_ptr<MMU> mmu_;
    std::unique_ptr<PHY> phy_;
    bool level_ = false;
    bool eepromBusy_ = false;
    uint8_t registers_[64] = {};
};
