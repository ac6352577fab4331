#include "net/SMSC.h"

#include "bus/slave/BusSlave.h"
#include "net/HSIF.h"
#include "net/SMSCEeprom.h"
#include "net/SMSC_91C111Description.h"
#include "net/SMSC_VEXI.h"
#include "net/SMSCcore.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostClock.h"
#include "runtime/platform/Process.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <random>

namespace {

// The packet memory cannot use more: 64 packets of 8 pages of 256 bytes.
constexpr uint32_t kLargestCacheSize = 131072;

const char* const kAutoAddress = "Ethernet: mac_address(auto generated)=%2X:%2X:%2X:%2X:%2X:%2X";
const char* const kSpecifiedAddress = "Ethernet: mac_address(specified)=%02x:%02x:%02x:%02x:%02x:%02x";
const char* const kOverrideAddress = "Ethernet: override mac_address with %02x:%02x:%02x:%02x:%02x:%02x";
const char* const kCacheSizeCapped = "cache_size %u is larger than the packet memory can use; using %u";

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

SMSC::SMSC(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    : SMSC_91C111(instanceName, context), packetReceivedSignal_("SMSC::packet_received", context)
{
    static std::atomic<uint32_t> boards{0};
    defaultStationAddress(macAddress_, kl::platform::processId(), boards.fetch_add(1));
    readParameters(params);
    if (cacheSize_ > kLargestCacheSize) {
        messagef(0, kCacheSizeCapped, cacheSize_, kLargestCacheSize);
        cacheSize_ = kLargestCacheSize;
    }
    core_ = std::make_unique<SMSCcore>(*this, cacheSize_);
    hostInterface_ = std::make_unique<HSIF>(*this);
    eeprom_ = std::make_unique<SMSCEeprom>();

    busSlave_ = pv::createBusSlave(instanceName + ":" + "SMSC slave", context, 4096, 3);
    addSubcomponent(busSlave_);

    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("clock", &clock_);
    publishPeerPort("intr", &intr_);
    publishPeerPort("eth", &eth_);
    publishPeerPort("state", &state_);

    kl::bindMemberBehaviour<&SMSC::deviceRead>(device_.read, this);
    kl::bindMemberBehaviour<&SMSC::deviceRead>(device_.debugRead, this);
    kl::bindMemberBehaviour<&SMSC::deviceWrite>(device_.write, this);
    kl::bindMemberBehaviour<&SMSC::deviceWrite>(device_.debugWrite, this);
    kl::bindMemberBehaviour<&SMSC::receivePendingPackets>(packetReceivedSignal_.asyncCallback().signal, this);
    kl::bindMemberBehaviour<&SMSC::selectHostInterface>(controlPort().interconnect, this);
    kl::bindMemberBehaviour<&SMSC::reset>(controlPort().reset, this);
    kl::bindMemberBehaviour<&SMSC::disconnect>(controlPort().disconnect, this);
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));

    pvbus_.connect(&busSlave_->pvbus_s);
    busSlave_->device.connect(&device_);

    vexi_ = std::make_unique<SMSC_VEXI>(this, context);
    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    // A debugger reads the parameters as this controller took them: the address it chose unless one
    // was given.
    kl::Params shown = params;
    if (!macSpecified_)
        shown.setText("mac_address", stationAddressText(macAddress_));
    vexi_->createParameterStore(smsc91C111Description().table(), shown);
}

SMSC::~SMSC()
{
    if (hostInterface_)
        hostInterface_->stop();
    eeprom_.reset();
    hostInterface_.reset();
    core_.reset();
    removeVEXIInterface("");
    vexi_.reset();
}

void SMSC::readParameters(const kl::Params& params)
{
    bool flag = false;
    if (params["enabled"].get(flag))
        setEnabled(flag);
    if (!enabled_)
        return;
    std::string text;
    // The process's published default reaches every board's parameters: as given, it leaves each
    // board its own default address.
    if ((params.getText("mac_address", text) && text != processDefaultMacAddressText()) ||
        params.getText("ethernet_mac", text))
        setMacAddress(text);
    if (params["promiscuous"].get(flag))
        setPromiscuous(flag);
    uint32_t size = 0;
    if (params["cache_size"].get(size))
        cacheSize_ = size;
    if (params["not_lan911x"].get(flag))
        notLan911x_ = flag;
}

void SMSC::setMacAddress(const std::string& text)
{
    if (text == "auto" || text == "automatic") {
        std::mt19937 generator(static_cast<std::mt19937::result_type>(kl::hostSeed()));
        for (uint8_t& byte : macAddress_)
            byte = static_cast<uint8_t>(generator());
        macAddress_[0] = static_cast<uint8_t>((macAddress_[0] & ~0x01) | 0x02);
        debugMessage(kAutoAddress, macAddress_[0], macAddress_[1], macAddress_[2], macAddress_[3], macAddress_[4],
                     macAddress_[5]);
    } else {
        const char* at = text.c_str();
        for (uint8_t& byte : macAddress_) {
            uint32_t value = 0;
            for (int digits = 0; digits < 2 && hexDigit(*at) >= 0; ++digits, ++at)
                value = value * 16 + static_cast<uint32_t>(hexDigit(*at));
            byte = static_cast<uint8_t>(value);
            if (*at == '\0')
                break;
            if (hexDigit(*at) < 0)
                ++at;
        }
        debugMessage(kSpecifiedAddress, macAddress_[0], macAddress_[1], macAddress_[2], macAddress_[3], macAddress_[4],
                     macAddress_[5]);
    }
    macSpecified_ = true;
}

void SMSC::selectHostInterface()
{
    std::string value;
    std::string kind;
    std::string arguments;
    if (QZEnvironmentVariables::try_get_env("KORROW_SMSC_INTERFACE", value, true)) {
        const size_t colon = value.find(':');
        kind = value.substr(0, colon);
        if (colon != std::string::npos)
            arguments = value.substr(colon + 1);
    } else {
        kind = enabled_ ? "vep" : "none";
    }
    hostInterface_->createPacketInterface(kind, arguments, promiscuous_);
}

void SMSC::reset(int)
{
    resetController();
}

void SMSC::resetController()
{
    core_->softReset();
    hostInterface_->resetReceiver();
    core_->loadDefaults();
    core_->resetState();
    if (hostInterface_->dropWhenFull() && !state_.getValue.isUnbound()) {
        state_.setValue(4);
        const uint64_t value = state_.getValue();
        if (value != 0) {
            for (int i = 0; i < 6; ++i)
                macAddress_[i] = static_cast<uint8_t>(value >> (8 * i));
            if (macSpecified_)
                debugMessage(kOverrideAddress, macAddress_[0], macAddress_[1], macAddress_[2], macAddress_[3],
                             macAddress_[4], macAddress_[5]);
        }
        state_.setValue(1);
        state_.setValue(2);
    }
    for (uint32_t i = 0; i < 3; ++i)
        core_->debugWrite(20 + 2 * i, static_cast<uint32_t>(macAddress_[2 * i] | macAddress_[2 * i + 1] << 8), 2);
    hostInterface_->setMacAddress(macAddress_);
}

void SMSC::disconnect()
{
    hostInterface_->stop();
}

void SMSC::packetReceived(PktInterface*)
{
    if (hostInterface_->dropWhenFull())
        receivePendingPackets();
    else
        packetReceivedSignal_.signal();
}

void SMSC::receivePendingPackets()
{
    while (hostInterface_->hasPacket()) {
        const uint32_t length = hostInterface_->nextPacketLength();
        if (!core_->canReceive(length)) {
            if (hostInterface_->dropWhenFull())
                hostInterface_->freePacket(hostInterface_->takePacket());
            break;
        }
        PacketRecord* record = hostInterface_->takePacket();
        if (record == nullptr)
            break;
        core_->receive(record->length, record->channel, record->data);
        hostInterface_->freePacket(record);
    }
    core_->updateInterrupt();
}

void SMSC::setInterruptLine(bool pending)
{
    intr_.setValue(pending ? kl::Signal::Set : kl::Signal::Clear);
}

void SMSC::performCoreOperation(uint32_t operation, uint8_t)
{
    switch (operation) {
    case 1: core_->softReset(); break;
    case 2: core_->startMmuCommand(); break;
    case 3: hostInterface_->setMulticastTable(core_->multicastTable()); break;
    default: break;
    }
}

void SMSC::completeMmuOperation()
{
    core_->completeMmuCommand();
}

void SMSC::completeEepromOperation(uint32_t)
{
    core_->endEepromBusy();
}

void SMSC::debugMessage(const char* format, ...)
{
    if (!diagnosticSink_)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    diagnosticSink_(text);
}

bool SMSC::busRead(uint32_t offset, uint32_t width, uint32_t& value, bool quiet)
{
    value = 0;
    if (!enabled_)
        return true;
    const bool handled = core_->readRegister(offset, value, width, quiet);
    core_->updateInterrupt();
    if (handled)
        return true;
    if (notLan911x_ && offset == 0x64) {
        value = 0xFFFFFFFF;
        return true;
    }
    if (notLan911x_ && offset == 0x84) {
        value = 0;
        return true;
    }
    return false;
}

bool SMSC::busWrite(uint32_t offset, uint32_t width, uint32_t value)
{
    if (!enabled_)
        return true;
    const bool handled = core_->writeRegister(offset, value, width);
    core_->updateInterrupt();
    return handled;
}

pv::Tx_Result SMSC::deviceRead(pv::ReadTransaction transaction)
{
    const uint64_t width = transaction.getAccessByteWidth();
    const uint64_t offset = transaction.getAddress();
    uint32_t value = 0;
    if ((width != 1 && width != 2 && width != 4) || offset >= 4096 ||
        !busRead(static_cast<uint32_t>(offset), static_cast<uint32_t>(width), value, transaction.isDebug()))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    switch (width) {
    case 1: return transaction.setData8(static_cast<uint8_t>(value));
    case 2: return transaction.setData16(static_cast<uint16_t>(value));
    default: return transaction.setData32(value);
    }
}

pv::Tx_Result SMSC::deviceWrite(pv::WriteTransaction transaction)
{
    const uint64_t width = transaction.getAccessByteWidth();
    const uint64_t offset = transaction.getAddress();
    if ((width != 1 && width != 2 && width != 4) || offset >= 4096)
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    const uint32_t value = width == 1   ? transaction.getData8()
                           : width == 2 ? transaction.getData16()
                                        : transaction.getData32();
    return pv::Tx_Result(busWrite(static_cast<uint32_t>(offset), static_cast<uint32_t>(width), value)
                             ? pv::Tx_Result::OK
                             : pv::Tx_Result::ABORT);
}
