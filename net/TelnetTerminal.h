#pragma once

#include "debug/VEXIInterface.h"
#include "net/RawTerminal.h"
#include "net/TelnetIO.h"
#include "runtime/core/KRComponentFactory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl {
class Params;
class SimulationContext;
} // namespace kl

class TelnetTerminal;

// The terminal's debug object: one register, "Port", the listening port.
class TelnetTerminal_VEXI : public kr::VEXIInterface {
public:
    TelnetTerminal_VEXI(const std::string& name, kl::SimulationContext* context, TelnetTerminal* terminal);
    ~TelnetTerminal_VEXI() override;

private:
    TelnetTerminal* terminal_;
};

// The terminal the board puts behind each UART: a raw terminal with its parameters, telnet
// negotiation on every connection (mode "telnet"), the port as a debug register, and the launch of a
// terminal program that connects to the port on the UART's first use of the line.
class TelnetTerminal : public RawTerminal {
public:
    // The launch when terminal_command is empty or names no port.
    static constexpr const char* kDefaultCommand = "xterm -T %title -e telnet localhost %port";

    TelnetTerminal(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~TelnetTerminal() override;
    static TelnetTerminal* create(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    std::string getTypeName() const override;

    void dataTransmit(uint16_t character) override;
    uint16_t dataReceive() override;

    void setMode(const std::string& name, const std::string& value);
    void setNegotiate(bool negotiate) { telnetIO_->setNegotiate(negotiate); }
    bool launchTried() const { return launchTried_; }
    // The register "Port": the listening port, low byte first.
    uint32_t readPortRegister(uint32_t userValue, void* value, bool doSideEffects);

private:
    void launchClient();

    std::unique_ptr<TelnetIO> telnetIO_;
    std::unique_ptr<TelnetTerminal_VEXI> vexi_;
    bool telnetMode_ = true;
    std::string terminalCommand_;
    bool launchTried_ = false;
    bool startTelnet_ = true;
};

// The program and arguments of a launch: the command split into words at blanks (double quotes group
// and are dropped), then the first "%port" in a word replaced by the port and after it the first
// "%title" by the title. A command without "%port" gives the default command's words.
std::vector<std::string> terminalLaunchWords(const std::string& command, const std::string& port,
                                             const std::string& title);

class TelnetTerminal_Factory : public kl::KRComponentFactory {
public:
    TelnetTerminal_Factory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

TelnetTerminal_Factory* TelnetTerminal_GetFactory();
