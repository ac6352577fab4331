#include "net/SMSCcore.h"

#include "net/HSIF.h"
#include "net/SMSC.h"
#include "net/SMSCEeprom.h"

#include <mutex>
#include <set>
#include <string>

namespace {

const char* const kUnsupported = "LAN91C111 simulation does not support %s";
const char* const kEepromOperation = "EEPROM op x%X";
constexpr uint32_t kEepromBusyTime = 100;

// One report per feature name for the whole process, whatever the number of controllers.
bool firstReport(const char* name)
{
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> lock(mutex);
    return reported.insert(name).second;
}

bool changed(uint8_t before, uint8_t after, uint8_t bit)
{
    return ((before ^ after) & (1u << bit)) != 0;
}

bool rose(uint8_t before, uint8_t after, uint8_t bit)
{
    return (before & (1u << bit)) == 0 && (after & (1u << bit)) != 0;
}

} // namespace

SMSCcore::SMSCcore(SMSC& owner, uint32_t cacheSize)
    : owner_(owner), mmu_(std::make_unique<MMU>(owner, *this, cacheSize)), phy_(std::make_unique<PHY>(*this))
{
}

SMSCcore::~SMSCcore() = default;

void SMSCcore::setRegisterWord(uint32_t index, uint16_t value)
{
    registers_[index & 63] = static_cast<uint8_t>(value);
    registers_[(index + 1) & 63] = static_cast<uint8_t>(value >> 8);
}

void SMSCcore::warn(uint8_t value, uint8_t bit, const char* name)
{
    if ((value & (1u << bit)) != 0 && firstReport(name))
        owner_.debugMessage(kUnsupported, name);
}

bool SMSCcore::readRegister(uint32_t offset, uint32_t& value, uint32_t width, bool quiet)
{
    if (offset == 0x50) {
        value = 0;
        return true;
    }
    if (offset >= 16 || (width != 1 && width != 2 && width != 4))
        return false;
    const uint32_t base = bank() * 16 + offset;
    value = 0;
    for (uint32_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(readByte((base + i) & 63, quiet)) << (8 * i);
    return true;
}

bool SMSCcore::writeRegister(uint32_t offset, uint32_t value, uint32_t width)
{
    if (offset >= 16 || (width != 1 && width != 2 && width != 4))
        return false;
    const uint32_t base = bank() * 16 + offset;
    if (width == 1) {
        writeRegisterByte(base, static_cast<uint8_t>(value));
    } else if (width == 2) {
        writeRegisterHalf(base, static_cast<uint16_t>(value));
    } else if (offset == 12) {
        registers_[kBankSelect] = static_cast<uint8_t>(value >> 16);
    } else {
        writeRegisterHalf(base, static_cast<uint16_t>(value));
        writeRegisterHalf((base + 2) & 63, static_cast<uint16_t>(value >> 16));
    }
    return true;
}

void SMSCcore::writeRegisterHalf(uint32_t index, uint16_t value)
{
    if ((index & 63) == kRevision)
        return;
    writeRegisterByte(index & 63, static_cast<uint8_t>(value));
    writeRegisterByte((index + 1) & 63, static_cast<uint8_t>(value >> 8));
}

uint32_t SMSCcore::debugRead(uint32_t index, uint32_t width)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < width && i < 4; ++i)
        value |= static_cast<uint32_t>(readByte((index + i) & 63, true)) << (8 * i);
    return value;
}

uint8_t SMSCcore::readByte(uint32_t index, bool quiet)
{
    return quiet && index >= 40 && index < 44 ? mmu_->lastDataByte() : readRegisterByte(index);
}

void SMSCcore::debugWrite(uint32_t index, uint32_t value, uint32_t width)
{
    index &= 63;
    if (width == 1) {
        writeRegisterByte(index, static_cast<uint8_t>(value));
    } else if (width == 2) {
        writeRegisterHalf(index, static_cast<uint16_t>(value));
    } else if (width == 4) {
        if ((index & 15) == 12) {
            registers_[kBankSelect] = static_cast<uint8_t>(value >> 16);
            return;
        }
        writeRegisterHalf(index, static_cast<uint16_t>(value));
        writeRegisterHalf((index + 2) & 63, static_cast<uint16_t>(value >> 16));
    }
}

uint8_t SMSCcore::readRegisterByte(uint32_t index)
{
    const uint32_t offset = index & 15;
    if (offset == 14)
        return registers_[kBankSelect];
    if (offset == 15)
        return 0x33;
    switch (index) {
    case 8: return mmu_->memorySizeRegister();
    case 9: return mmu_->freeMemoryRegister();
    case 28: return registers_[28] & 0xFC;
    case 32: return static_cast<uint8_t>((registers_[32] & ~1u) | (mmu_->busy() ? 1 : 0));
    case 36: return mmu_->transmitDoneRegister();
    case 37: return mmu_->receiveFifoRegister();
    case 39: return registers_[39] & ~0x08u;
    case 40:
    case 41:
    case 42:
    case 43: return mmu_->dataRead();
    case 44: mmu_->updateStatus(); return registers_[44];
    case 56: return phy_->managementRead();
    case 58: return 0x91;
    case 59: return 0x33;
    default: return registers_[index];
    }
}

void SMSCcore::writeRegisterByte(uint32_t index, uint8_t value)
{
    index &= 63;
    const uint32_t offset = index & 15;
    if (offset == 14) {
        registers_[kBankSelect] = value;
        return;
    }
    if (offset == 15)
        return;
    const uint8_t old = registers_[index];
    switch (index) {
    case 0:
        warn(value, 7, "TCR_LO_PAD_EN");
        warn(value, 2, "TCR_LO_FORCOL");
        warn(value, 1, "TCR_LO_LOOP");
        if (rose(old, value, 0))
            mmu_->transmitPending();
        registers_[index] = value;
        break;
    case 1:
        registers_[index] = value;
        warn(value, 7, "TCR_HI_SWFDUP");
        if (changed(old, value, 5))
            updateLoopback();
        warn(value, 4, "TCR_HI_STP_SQET");
        if (changed(old, value, 3))
            owner_.hostInterface().setFullDuplex((value & 0x08) != 0);
        warn(value, 2, "TCR_HI_MON_CSN");
        warn(value, 0, "TCR_HI_NOCRC");
        break;
    case 2:
    case 6:
    case 8:
    case 35:
    case 36:
    case 37:
    case 58:
    case 59: break;
    case 4:
        if (changed(old, value, 1))
            owner_.hostInterface().setAddressFilter((value & 0x02) == 0);
        if (changed(old, value, 2))
            owner_.hostInterface().setAllMulticast((value & 0x04) != 0);
        warn(value, 0, "RCR_LO_RX_ABORT");
        registers_[index] = value;
        break;
    case 5:
        if (rose(old, value, 7))
            owner_.performCoreOperation(1, value);
        warn(value, 6, "RCR_HI_FILT_CAR");
        warn(value, 5, "RCR_HI_ABORT_ENB");
        warn(value, 1, "RCR_HI_STRIP_CRC");
        if (changed(old, value, 0))
            owner_.hostInterface().setReceiveEnable((value & 0x01) != 0);
        registers_[index] = value;
        break;
    case 17:
        warn(value, 7, "CR_HI_EPH_POWER_EN");
        warn(value, 4, "CR_HI_NO_WAIT");
        warn(value, 2, "CR_HI_GPCNTRL");
        warn(value, 1, "CR_HI_EXT_PHY");
        registers_[index] = value;
        break;
    case 28:
        warn(value, 7, "CTR_LO_LE_ENABLE");
        warn(value, 6, "CTR_LO_CR_ENABLE");
        warn(value, 5, "CTR_LO_TE_ENABLE");
        registers_[index] = value & 0xFC;
        if (((value >> 1) & 1) != (value & 1)) {
            owner_.debugMessage(kEepromOperation, value);
            if (owner_.eeprom().present())
                startEepromOperation();
        }
        break;
    case 29:
        warn(value, 6, "CTR_HI_RCV_BAD");
        registers_[index] = value;
        break;
    case 32:
        registers_[index] = value;
        owner_.performCoreOperation(2, value);
        break;
    case 39:
        warn(value, 4, "PTR_HI_ETEN");
        registers_[index] = value;
        break;
    case 40:
    case 41:
    case 42:
    case 43: mmu_->dataWrite(value); break;
    case 44:
        if ((value & 0x02) != 0 && (registers_[44] & 0x02) != 0)
            mmu_->ackTransmit();
        registers_[44] &= static_cast<uint8_t>(~(value & 0xD6));
        break;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
        registers_[index] = value;
        owner_.performCoreOperation(3, value);
        break;
    case 56: phy_->managementWrite(value); break;
    case 57:
        warn(value, 6, "MGMT_HI_MSK_CRS100");
        registers_[index] = value;
        break;
    default: registers_[index] = value; break;
    }
}

void SMSCcore::softReset()
{
    phy_->reset();
    mmu_->reset();
}

void SMSCcore::loadDefaults()
{
    for (const SMSCRegisterRow& row : kSMSCRegisterRows) {
        if (!row.hasReset)
            continue;
        registers_[row.id] = static_cast<uint8_t>(row.reset);
        if (row.bits > 8)
            registers_[row.id + 1] = static_cast<uint8_t>(row.reset >> 8);
    }
}

void SMSCcore::resetState()
{
    level_ = false;
    owner_.setInterruptLine(false);
    writeRegisterByte(18, 0x00);
    writeRegisterByte(19, 0x18);
    writeRegisterByte(kBankSelect, 0);
}

void SMSCcore::startEepromOperation()
{
    // The image holds no configuration block to load or store; only the busy time runs.
    eepromBusy_ = true;
    owner_.completeEepromOperation(kEepromBusyTime);
}

void SMSCcore::updateInterrupt()
{
    mmu_->updateStatus();
    const bool level = (registers_[kInterruptStatus] & registers_[kInterruptMask]) != 0;
    if (level != level_) {
        level_ = level;
        owner_.setInterruptLine(level);
    }
}

void SMSCcore::updateLoopback()
{
    owner_.hostInterface().setLoopback((registers_[1] & 0x20) != 0 || phy_->loopback());
}
