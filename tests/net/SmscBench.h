#pragma once

// The Ethernet controller on the device bench: the bus master in front of its "pvbus", a recorder on
// "intr", a host-bridge double on "eth" and "state", a driver on "$control" (interconnect and the
// first reset done), and helpers that drive the registers as a guest driver would.

#include "tests/devices/DeviceBench.h"

#include "net/HSIF.h"
#include "net/SMSC.h"
#include "net/SMSCcore.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/core/ValuePorts.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace smscbench {

inline kl::Params params(std::initializer_list<std::pair<const char*, const char*>> values)
{
    kl::Params result;
    for (const auto& [name, value] : values)
        result[name] = value;
    return result;
}

// The host bridge's side of "eth" and "state": frames the controller sends, the state calls it makes.
class BridgeDouble {
public:
    BridgeDouble()
    {
        kl::bindMemberBehaviour<&BridgeDouble::frameFromController>(eth.sendToSlave, this);
        kl::bindMemberBehaviour<&BridgeDouble::setValue>(state.setValue, this);
        kl::bindMemberBehaviour<&BridgeDouble::getValue>(state.getValue, this);
    }
    // Delivers a frame to the controller, as the bridge does on the simulation thread.
    void deliver(std::vector<uint8_t> frame)
    {
        EthernetFrame view(frame.data(), static_cast<int32_t>(frame.size()));
        eth.sendToMaster(&view);
    }

    VirtualEthernet eth;
    kl::ValueStatePort64 state;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> stateCalls;
    uint64_t answer = 0;

private:
    void frameFromController(EthernetFrame* frame) { sent.emplace_back(frame->data, frame->data + frame->length); }
    void setValue(uint64_t value) { stateCalls.push_back("set " + std::to_string(value)); }
    uint64_t getValue()
    {
        stateCalls.push_back("get");
        return answer;
    }
};

// Settings the controller hands its packet interface, one line per call.
class InterfaceRecorder : public PktInterface {
public:
    InterfaceRecorder(Listener* listener, std::vector<std::string>& log) : PktInterface(listener, nullptr), log_(log) {}
    void setMacAddress(const uint8_t a[6]) override
    {
        char text[40];
        std::snprintf(text, sizeof text, "mac %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
        log_.push_back(text);
    }
    void setAddressFilter(bool on) override { log_.push_back(std::string("filter ") + (on ? "1" : "0")); }
    void setReceiveEnable(bool on) override { log_.push_back(std::string("receive ") + (on ? "1" : "0")); }
    void setAllMulticast(bool on) override { log_.push_back(std::string("allmulti ") + (on ? "1" : "0")); }
    void setMulticastTable(const uint8_t t[8]) override { log_.push_back("table " + std::to_string(t[0])); }
    bool open(const std::string&, bool) override { return true; }
    void resetReceiver() override { log_.push_back("resetReceiver"); }
    bool start() override { return true; }
    void stop() override {}
    bool send(const uint8_t* frame, uint32_t length) override
    {
        sent.emplace_back(frame, frame + length);
        return true;
    }
    bool hasPacket() override { return !queue.empty(); }
    uint32_t nextPacketLength() override { return static_cast<uint32_t>(queue.front().size()); }
    PacketRecord* takePacket() override
    {
        auto* record = new PacketRecord;
        record->length = static_cast<uint32_t>(queue.front().size());
        record->data = new uint8_t[record->length + 1];
        std::copy(queue.front().begin(), queue.front().end(), record->data);
        record->channel = channel;
        queue.erase(queue.begin());
        return record;
    }
    void freePacket(PacketRecord* record) override
    {
        delete[] record->data;
        delete record;
    }
    void idle() override {}

    std::vector<std::vector<uint8_t>> queue;
    std::vector<std::vector<uint8_t>> sent;
    uint16_t channel = 0;

private:
    std::vector<std::string>& log_;
};

// Register offsets within their banks, and MMU commands.
constexpr uint32_t TCR = 0, EPH = 2, RCR = 4, COUNTER = 6, MIR = 8, RPCR = 10;
constexpr uint32_t CONFIG = 0, BASE = 2, IA0 = 4, IA2 = 6, IA4 = 8, GP = 10, CONTROL = 12;
constexpr uint32_t MMU_CMD = 0, PNR = 2, FIFO = 4, POINTER = 6, DATA = 8, INT = 12;
constexpr uint32_t MT0 = 0, MGMT = 8, REVISION = 10, ERCV = 12;
constexpr uint32_t BANK = 14;
constexpr uint8_t kAllocate = 0x20, kResetMmu = 0x40, kRemove = 0x60, kRemoveRelease = 0x80, kRelease = 0xA0,
                  kEnqueue = 0xC0, kResetTxFifos = 0xE0;

constexpr uint16_t kPointerReceive = 0x8000, kPointerAutoIncrement = 0x4000;

class SmscRig {
public:
    explicit SmscRig(const kl::Params& parameters = params({{"enabled", "1"}}), bool start = true)
        : smsc("board.smsc_91c111", &context, parameters), bus(smsc.pvbus())
    {
        EXPECT_TRUE(irq.attach(smsc.intr()));
        // The controller is the connecting side, as the board wires it.
        EXPECT_TRUE(smsc.eth().connect(&bridge.eth));
        EXPECT_TRUE(smsc.state().connect(&bridge.state));
        EXPECT_TRUE(control.connect(smsc.findPort("$control")));
        smsc.setDiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
        if (start) {
            control.interconnect();
            control.reset(0);
        }
    }
    ~SmscRig() { control.disconnect(); }

    // Puts a recorder in place of the chosen interface; reset then runs again so it sees the settings.
    InterfaceRecorder& useRecorder()
    {
        auto owned = std::make_unique<InterfaceRecorder>(&smsc, interfaceLog);
        InterfaceRecorder* recorder = owned.get();
        smsc.hostInterface().installPacketInterface(std::move(owned), "", true, false);
        return *recorder;
    }

    void bank(uint32_t number) { ASSERT_TRUE(bus.write(BANK, 1, number)); }
    uint16_t read16(uint32_t bankNumber, uint32_t offset)
    {
        bank(bankNumber);
        return static_cast<uint16_t>(bus.read(offset, 1).value);
    }
    void write16(uint32_t bankNumber, uint32_t offset, uint16_t value)
    {
        bank(bankNumber);
        EXPECT_TRUE(bus.write(offset, 1, value));
    }
    uint8_t read8(uint32_t bankNumber, uint32_t offset)
    {
        bank(bankNumber);
        return static_cast<uint8_t>(bus.read(offset, 0).value);
    }
    void write8(uint32_t bankNumber, uint32_t offset, uint8_t value)
    {
        bank(bankNumber);
        EXPECT_TRUE(bus.write(offset, 0, value));
    }
    void command(uint8_t code) { write8(2, MMU_CMD, code); }
    // Allocates a packet and answers the allocation result.
    uint8_t allocate()
    {
        command(kAllocate);
        return read8(2, 3);
    }
    // Writes a transmit packet: status, byte count, frame, control byte, as a driver lays it out.
    void writeTransmitPacket(uint8_t packet, const std::vector<uint8_t>& frame)
    {
        write8(2, PNR, packet);
        write16(2, POINTER, kPointerAutoIncrement);
        const bool odd = frame.size() % 2 != 0;
        const uint32_t count = static_cast<uint32_t>(frame.size()) + (odd ? 5 : 6);
        std::vector<uint8_t> bytes = {0, 0, uint8_t(count), uint8_t(count >> 8)};
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        if (!odd)
            bytes.push_back(0);
        bytes.push_back(odd ? 0x20 : 0x00);
        for (uint8_t byte : bytes)
            EXPECT_TRUE(bus.write(DATA, 0, byte));
    }
    // Reads n bytes of the receive FIFO's head packet from offset 0.
    std::vector<uint8_t> readReceivePacket(uint32_t n)
    {
        write16(2, POINTER, kPointerReceive | kPointerAutoIncrement);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(bus.read(DATA, 0).value));
        return bytes;
    }

    testsupport::PeriodSchedulerContext context;
    SMSC smsc;
    devbench::BusBench bus;
    devbench::SignalRecorder irq;
    BridgeDouble bridge;
    kl::KLControlProtocol control;
    std::vector<std::string> diagnostics;
    std::vector<std::string> interfaceLog;
};

inline std::vector<uint8_t> frameOf(uint32_t length, uint8_t seed = 1)
{
    std::vector<uint8_t> frame(length);
    for (uint32_t i = 0; i < length; ++i)
        frame[i] = static_cast<uint8_t>(seed + i * 7);
    return frame;
}

} // namespace smscbench
