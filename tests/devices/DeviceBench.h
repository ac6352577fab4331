#pragma once

// The device test bench: a real bus master, decoder and bus slave in front of a device port; recorders
// of the device's outputs; a terminal, key and mouse events and a JSON-RPC caller standing in for the
// host side; clocks and timers on the SystemC kernel.

#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "gen/GeneratedPorts.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInterfaces.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devbench {

// One bus access and how it ended.
struct Outcome {
    bool ok = false;
    uint64_t value = 0;
};

// cpu -> decoder -> bus slave ("device" mode over the whole window) -> the device's pv::Device port.
// The device window sits at `base` of the master's address space.
class BusBench {
public:
    explicit BusBench(pv::Device& device, uint64_t size = 0x1000, uint64_t base = 0x10000);
    // In front of a device's own bus-slave child instead.
    explicit BusBench(pv::BusSlave& slave, uint64_t size = 0x1000, uint64_t base = 0x10000);
    // In front of a component's bus port (a port that leads on to the component's own slaves).
    explicit BusBench(kl::Port& busPort, uint64_t size = 0x1000, uint64_t base = 0x10000);
    // The same for a port that may not exist: a null port throws std::invalid_argument.
    explicit BusBench(kl::Port* busPort, uint64_t size = 0x1000, uint64_t base = 0x10000);
    ~BusBench();
    BusBench(const BusBench&) = delete;
    BusBench& operator=(const BusBench&) = delete;

    // width is the access size code: 0 = 1 byte ... 3 = 8 bytes; offsets are within the window.
    Outcome read(uint64_t offset, int32_t width, bool nonSecure = false, bool debug = false);
    bool write(uint64_t offset, int32_t width, uint64_t value, bool nonSecure = false, bool debug = false);
    uint32_t read32(uint64_t offset) { return static_cast<uint32_t>(read(offset, 2).value); }
    bool write32(uint64_t offset, uint32_t value) { return write(offset, 2, value); }

    pv::BusSlave& slave() { return *slave_; }
    uint64_t base() const { return base_; }

private:
    uint64_t base_;
    pv::BusMasterImpl master_{"cpu", nullptr};
    pv::BusDecoder decoder_{"bus", nullptr};
    pv::AddressMapControl control_;
    std::unique_ptr<pv::BusSlave> ownSlave_;
    pv::BusSlave* slave_ = nullptr;
    pv::TransactionGenerator* generator_ = nullptr;

    void wire(uint64_t size, kl::Port* target = nullptr);
};

// Every state a device drove on a signal output, in order (0 = Set, 1 = Clear).
class SignalRecorder {
public:
    SignalRecorder();
    // Connects to a device's signal port.
    bool attach(kl::Port& output) { return port.connect(&output); }
    IoT_Halvane_48_NMS::Signal_1F port;
    std::vector<int32_t> states;
    // The last state, or -1 when none was driven.
    int32_t last() const { return states.empty() ? -1 : states.back(); }

private:
    void setValue(kl::Signal::State state) { states.push_back(state); }
};

// Every value a device sent on a Value output, in order.
class ValueRecorder {
public:
    ValueRecorder();
    bool attach(kl::Port& output) { return port.connect(&output); }
    IoT_Halvane_48_NMS::Value_1F port;
    std::vector<uint32_t> values;

private:
    void setValue(uint32_t value) { values.push_back(value); }
};

// The far end of a serial line: received characters come from a script, transmitted ones go to a log,
// and clear-to-send follows a switch.
class FakeTerminal {
public:
    static constexpr uint16_t kNothing = 0x1000;
    static constexpr uint8_t kClearToSend = 0x02;

    FakeTerminal();
    bool attach(kl::Port& serial) { return port.connect(&serial); }

    // Queues characters for the device to receive.
    void script(const std::string& text);
    void script(uint16_t word) { receive.push_back(word); }
    void setClearToSend(bool on) { clearToSend = on; }
    // The transmitted characters as text.
    std::string transmitted() const;

    IoT_Halvane_48_NMS::SerialData_1F port;
    std::deque<uint16_t> receive;
    std::vector<uint16_t> transmitLog;
    bool clearToSend = true;
    uint8_t lowSignals = 0;    // terminal-driven bits 3:0 besides clear to send
    uint8_t deviceSignals = 0; // bits 7:4 as the device last set them
    uint32_t receivePolls = 0; // dataReceive calls, answered or not
    // When set, each transmitted character is stamped with its value in transmitTimes.
    std::function<uint64_t()> clock;
    std::vector<uint64_t> transmitTimes;

private:
    void dataTransmit(uint16_t data)
    {
        transmitLog.push_back(data);
        if (clock)
            transmitTimes.push_back(clock());
    }
    uint16_t dataReceive();
    void signalsSet(uint8_t signals) { deviceSignals = signals & 0xF0; }
    uint8_t signalsGet();
};

// Host key and pointer events, sent into a device's KeyboardStatus and MouseStatus ports.
class InputInjector {
public:
    bool attachKeyboard(kl::Port& keyboard) { return keys.connect(&keyboard); }
    bool attachMouse(kl::Port& mouse) { return pointer.connect(&mouse); }

    void keyDown(int code) { keys.keyDown(static_cast<ATKeyCode>(code)); }
    void keyUp(int code) { keys.keyUp(static_cast<ATKeyCode>(code)); }
    void press(int code)
    {
        keyDown(code);
        keyUp(code);
    }
    void move(int dx, int dy) { pointer.mouseMove(dx, dy); }
    void button(uint8_t button, bool down) { pointer.mouseButton(button, down); }

    IoT_Halvane_48_NMS::KeyboardStatus_1F keys;
    IoT_Halvane_48_NMS::MouseStatus_1F pointer;
};

// A connection whose presence is all a caller double needs: its calls never travel.
class SelkConnectionDouble : public selk::r0master::SelkConnectionInterface {
public:
    uint64_t registerChannel(selk::r0master::SelkInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return selk::r0master::E_ok; }
    selk::r0master::SelkInterface* getRemoteInterface() override { return nullptr; }
    void setProxyInterface(selk::r0master::SelkProxyInterface*) override {}
    static SelkConnectionDouble& shared()
    {
        static SelkConnectionDouble connection;
        return connection;
    }
};

// A JSON-RPC caller answering from a table of instances and their resources; every call is logged.
class SelkCallerDouble : public selk::r0master::SelkFunctionCaller {
public:
    struct Resource {
        selk::r0master::ResourceInfo info;
        std::string group;
        std::vector<uint64_t> data;
        int32_t readError = selk::r0master::E_ok;
        std::vector<std::string> strings{}; // text of a resource read without data words
    };
    struct Instance {
        selk::r0master::InstanceInfo info;
        std::vector<Resource> resources;
        std::map<std::string, selk::r0master::SelkValue> properties{};
        // When set, resource_getListOfResourceGroups fails with it.
        int32_t groupsError = selk::r0master::E_ok;
    };

    // Answers failures with their codes; after setThrowOnError(true) it raises them, as a component's
    // own caller does.
    SelkCallerDouble() : SelkFunctionCaller(&SelkConnectionDouble::shared(), false) {}

    // Adds an instance with the next id; answers it for adding resources.
    Instance& addInstance(const std::string& name);

    int32_t instanceRegistry_getList(std::vector<selk::r0master::InstanceInfo>& list,
                                     const std::string& prefix) override;
    int32_t resource_getList(uint64_t instId, std::vector<selk::r0master::ResourceInfo>& list, uint64_t rscId,
                             const std::string& group) override;
    int32_t resource_read(uint64_t instId, std::vector<uint64_t>& data, const std::vector<uint64_t>& rscIds) override;
    // Data words and the strings of the resources read.
    int32_t resource_read(uint64_t instId, selk::r0master::ResourceReadResult& result,
                          const std::vector<uint64_t>& rscIds) override;
    int32_t instance_getProperties(uint64_t instId,
                                   std::map<std::string, selk::r0master::SelkValue>& properties) override;
    // The groups of an instance's resources, in the order they first appear.
    int32_t resource_getListOfResourceGroups(uint64_t instId,
                                             std::vector<selk::r0master::ResourceGroupInfo>& list) override;

    std::vector<Instance> instances;
    std::vector<std::string> calls;
    // When set, instanceRegistry_getList fails with it.
    int32_t listError = selk::r0master::E_ok;

private:
    Instance* find(uint64_t instId);
    // The code, or SelkErrorExceptionString for a failure of a throwing caller.
    int32_t answer(int32_t code) const;
};

// A component's JSON-RPC instance whose calls go to a caller double.
class SelkInstanceDouble : public selk::r0master::SelkInstance {
public:
    explicit SelkInstanceDouble(selk::r0master::SelkFunctionCaller& caller)
        : SelkInstance(nullptr, "component.double", 0), caller_(caller)
    {
    }
    selk::r0master::SelkFunctionCaller& getFunctionCaller() override { return caller_; }

private:
    selk::r0master::SelkFunctionCaller& caller_;
};

} // namespace devbench
