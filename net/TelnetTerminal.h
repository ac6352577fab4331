#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"

#include <cstdint>
#include <string>

// The terminal behind a UART: its parameters and its `serial` port. No socket is opened and no
// client started yet: from "init" on, the port behaves as a terminal with room and no client
// (clear to send, data set ready and carrier detect set; what it is sent is dropped; nothing is
// ever received).
class TelnetTerminal : public kl::ComponentWithPorts {
public:
    // Signal byte bits driven by the terminal: clear to send, data set ready, carrier detect.
    static constexpr uint8_t kTerminalSignals = 0x0E;
    static constexpr uint16_t kNoCharacter = 0x1000;

    TelnetTerminal(const std::string& instanceName, const kl::Params& params);
    ~TelnetTerminal() override;
    std::string getTypeName() const override;

    uint8_t signals() const { return signals_; }

private:
    void bindSerialBehaviours();
    void dataTransmit(uint16_t character);
    uint16_t dataReceive();
    void signalsSet(uint8_t signals);
    uint8_t signalsGet();

    kl::KLControlProtocol control_;
    IoT_Halvane_48_NMS::SerialData_1F serial_;
    // Bits 0-3 are the terminal's, bits 4-7 as last set by the UART.
    uint8_t signals_ = kTerminalSignals;
    bool serialBound_ = false;
};

kl::ComponentFactory* TelnetTerminal_GetFactory();
