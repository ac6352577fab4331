// The Ethernet controller driven by an access script: bus reads and writes of any width and offset,
// debugger accesses with and without side effects, frames from the host side and resets. The packet
// memory's lists must stay consistent after every step.
#include "bus/AddressMapControl.h"
#include "bus/BusMaster.h"
#include "bus/TransactionMasterControl.h"
#include "bus/decoder/BusDecoder.h"
#include "net/MMU.h"
#include "net/SMSC.h"
#include "net/SMSC_VEXI.h"
#include "net/SMSCcore.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/core/ValuePorts.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBase = 0x4020'0000;

// The host bridge's side: frames the controller sends are dropped, state calls answered with 0.
struct Bridge {
    // The port behaviours are bound to this object's address, so a Bridge must stay where it was
    // built.
    Bridge()
    {
        kl::bindMemberBehaviour<&Bridge::frame>(eth.sendToSlave, this);
        kl::bindMemberBehaviour<&Bridge::getValue>(state.getValue, this);
    }
    void frame(EthernetFrame*) {}
    uint64_t getValue() { return 0; }
    VirtualEthernet eth;
    kl::ValueStatePort64 state;
};

// Wires the controller to a bus, a control port and the bridge. The controller is created first
// because the later connections need its ports, and the traffic generator last, once the path from
// master to decoder to controller is in place.
struct World {
    World()
    {
        kl::Params params;
        params.setText("enabled", "1");
        params.setText("not_lan911x", "1");
        smsc = std::make_unique<SMSC>("fuzz.soc:smsc_91c111", &context, params);
        smsc->eth().connect(&bridge.eth);
        smsc->state().connect(&bridge.state);
        control.connect(smsc->findPort("$control"));
        control.interconnect();
        control.reset(0);
        map.connect(&decoder.controlPortRange());
        // Maps 4 KiB of bus addresses onto controller offsets from 0, so bus address kBase + 0xE
        // arrives as offset 0xE.
        static_cast<kl::Port*>(map.mapRange(kBase, kBase + 0xFFF, 0, 0xFFF))->connect(&smsc->pvbus());
        masterControl.connect(&master.control);
        master.pvbus_m.connect(&decoder.slavePort());
        generator = masterControl.createTransactionGenerator();
    }

    testsupport::PeriodSchedulerContext context;
    std::unique_ptr<SMSC> smsc;
    Bridge bridge;
    kl::KLControlProtocol control;
    pv::BusDecoder decoder{"fuzz:bus", nullptr};
    pv::AddressMapControl map;
    pv::BusMasterImpl master{"fuzz:cpu_bus", nullptr};
    pv::TransactionMasterControl masterControl;
    pv::TransactionGenerator* generator = nullptr;
};

// Built on first use and kept, which spares each input the wiring. The reset at the start of an
// input is what separates it from the one before.
World& world()
{
    static World* made = new World();
    return *made;
}

// Reads past the end give 0, so a step cut short still runs with zero operands.
class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Least significant byte first: 78 56 34 12 gives 0x12345678.
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    w.control.reset(0);
    Script script(data, size);
    while (!script.done()) {
        // The low three bits select the action and the upper bits modify it. Offset and width are
        // read for every action, even those that do not use them, so each step starts with the
        // same layout.
        const uint8_t op = script.byte();
        // Offsets mostly inside the 16-byte window, sometimes anywhere in the 4 KiB.
        const uint32_t offset = (op & 0x80) != 0 ? (script.byte() | script.byte() << 8) & 0xFFF : script.byte() & 0x1F;
        const int32_t width = script.byte() & 3;
        switch (op & 7) {
        case 0:
        case 1: {
            alignas(16) uint8_t buffer[16] = {};
            w.generator->read(kBase + offset, width, buffer, (op & 0x40) != 0, nullptr);
            break;
        }
        case 2:
        case 3: {
            alignas(16) uint8_t buffer[16] = {};
            const uint32_t value = script.word();
            // Puts the value back in little-endian order whatever the host's byte order; the other
            // 12 bytes stay 0.
            for (int i = 0; i < 4; ++i)
                buffer[i] = static_cast<uint8_t>(value >> (8 * i));
            w.generator->write(kBase + offset, width, buffer, (op & 0x40) != 0, nullptr);
            break;
        }
        case 4: {
            // At most 4095 bytes, with 0 for an empty frame. A few script bytes can make a long
            // frame, as its missing content is filled with zeros.
            const uint32_t length = (script.byte() | script.byte() << 8) & 0xFFF;
            std::vector<uint8_t> frame(length);
            for (uint8_t& b : frame)
                b = script.byte();
            EthernetFrame view(frame.data(), static_cast<int32_t>(frame.size()));
            w.bridge.eth.sendToMaster(&view);
            break;
        }
        case 5: {
            uint8_t buffer[4] = {script.byte(), script.byte(), 0, 0};
            const uint32_t record = offset % 33; // one past the last row: an unknown record
            if ((op & 0x40) != 0)
                w.smsc->vexi().RegisterWrite(record, buffer, (op & 0x20) != 0);
            else
                w.smsc->vexi().RegisterRead(record, buffer, (op & 0x20) != 0);
            break;
        }
        case 6: w.smsc->receivePendingPackets(); break;
        default:
            // A reset in mid-script needs three more bits set, as in op 0x77, so that it stays
            // rare and packet state can build up. Otherwise the step does nothing.
            if ((op & 0x70) == 0x70)
                w.control.reset(0);
            break;
        }
        // Checked after each step, so an abort points at the step that broke the lists and not at
        // a later one.
        if (!w.smsc->core().mmu().selfCheck())
            std::abort();
    }
    return 0;
}
