#pragma once

#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"

#include <string>

// The terminal behind a UART: its parameters and its `serial` port. No socket is opened and no
// client started yet; `serial` is an idle line.
class TelnetTerminal : public kl::ComponentWithPorts {
public:
    TelnetTerminal(const std::string& instanceName, const kl::Params& params);
    ~TelnetTerminal() override;
    std::string getTypeName() const override;

private:
    kl::KLControlProtocol control_;
    IoT_Halvane_48_NMS::SerialData_1F serial_;
};

kl::ComponentFactory* TelnetTerminal_GetFactory();
