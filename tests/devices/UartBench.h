#pragma once

// A UART on the device bench: the bus master in front of its own bus-slave child, a fake terminal on
// `serial_out`, a recorder on `intr`, a driver on "$control" (init and the first reset done) and a
// probe on the debug-interface port that counts shutdown requests.

#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"

#include "devices/uart/Uart.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "trace/EventFieldType.h"
#include "trace/KLEventClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace uartbench {

using Uart = IoT_Halvane_48_NMS::Component__KX201_Uart;

constexpr uint32_t DR = 0x000, RSR = 0x004, FR = 0x018, IBRD = 0x024, FBRD = 0x028, LCR_H = 0x02C, CR = 0x030,
                   IFLS = 0x034, IMSC = 0x038, RIS = 0x03C, MIS = 0x040, ICR = 0x044;

inline kl::Params params(std::initializer_list<std::pair<const char*, const char*>> values)
{
    kl::Params result;
    for (const auto& [name, value] : values)
        result[name] = value;
    return result;
}

// The clock children need a scheduler: one bench per process for rigs that bring no context of their own.
inline kl::SimulationContext* defaultContext()
{
    static auto* clock = new devbench::ClockBench(14745600);
    return clock->context();
}

struct ShutdownProbe {
    ShutdownProbe() { kl::bindMemberBehaviour<&ShutdownProbe::shutdown>(port.simShutdown, this); }
    void shutdown() { ++requests; }
    kl::VEXIProtocol port;
    int requests = 0;
};

class UartRig {
public:
    explicit UartRig(const kl::Params& parameters = kl::Params(), kl::SimulationContext* context = nullptr,
                     bool start = true)
        : uart("board.css:uart_0", context != nullptr ? context : defaultContext(), parameters), bus(slaveOf(uart))
    {
        EXPECT_TRUE(terminal.attach(*uart.findPort("serial_out")));
        EXPECT_TRUE(irq.attach(*uart.findPort("intr")));
        EXPECT_TRUE(control.connect(uart.findPort("$control")));
        EXPECT_TRUE(probe.port.connect(&uart.debugInterfacePort()));
        if (start) {
            control.init();
            control.reset(0);
        }
    }

    uint32_t read(uint32_t offset) { return bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { EXPECT_TRUE(bus.write32(offset, value)); }
    void send(const std::string& text)
    {
        for (unsigned char c : text)
            write(DR, c);
    }
    // FIFOs and the UART on, `text` at the terminal and two data reads: the first character taken, the
    // second waiting in the receive FIFO, the rest at the terminal.
    void takeFirstOf(const std::string& text)
    {
        write(LCR_H, 0x70);
        write(CR, 0x301);
        terminal.script(text);
        read(DR); // the FIFO is empty; the step after the read takes the first character
        read(DR); // pops it; the step takes the second
    }
    // Reads the data register until the receive FIFO stays empty; every read is a character step.
    std::string receiveAll(int quietReads = 4)
    {
        std::string text;
        for (int quiet = 0, guard = 0; quiet < quietReads && guard < 2000; ++guard) {
            if ((read(FR) & Uart::kReceiveEmpty) == 0) {
                text.push_back(static_cast<char>(read(DR) & 0xFF));
                quiet = 0;
            } else {
                read(DR);
                ++quiet;
            }
        }
        return text;
    }

    Uart uart;
    devbench::BusBench bus;
    devbench::FakeTerminal terminal;
    devbench::SignalRecorder irq;
    kl::KLControlProtocol control;
    ShutdownProbe probe;

private:
    static pv::BusSlave& slaveOf(Uart& device)
    {
        auto* slave = dynamic_cast<pv::BusSlave*>(device.busSlave("busslave"));
        EXPECT_NE(slave, nullptr);
        return *slave;
    }
};

// Every event of one trace source, numeric fields by name and text fields as text.
class TraceRecorder {
public:
    explicit TraceRecorder(kl::EventSourceBase& source) : source_(source)
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(~0u));
        eventClass_->RegisterCallback(&TraceRecorder::keep, this);
    }
    ~TraceRecorder() { eventClass_->UnregisterCallback(&TraceRecorder::keep, this); }

    std::vector<std::map<std::string, uint64_t>> events;
    std::vector<std::string> texts;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        auto* me = static_cast<TraceRecorder*>(self);
        std::map<std::string, uint64_t> event;
        for (uint32_t i = 0; i < me->source_.GetNumFields(); ++i) {
            const auto* field = me->source_.GetField(i);
            const uint8_t* at = record + eventClass->GetFieldOffset(i);
            if (field->GetType() == kl::EventSourceBase::kTextType) {
                const char* text = reinterpret_cast<const char*>(at);
                me->texts.emplace_back(text, strnlen(text, field->GetMaxSize()));
                continue;
            }
            uint64_t value = 0;
            std::memcpy(&value, at, std::min<uint32_t>(field->GetSize(), 8));
            event[field->GetName()] = value;
        }
        me->events.push_back(event);
    }

    kl::EventSourceBase& source_;
    kl::KLEventClass* eventClass_;
};

} // namespace uartbench
