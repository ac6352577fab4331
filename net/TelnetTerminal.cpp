#include "net/TelnetTerminal.h"

#include "net/TelnetTerminalDescription.h"

namespace {

class TelnetTerminalFactory : public kl::BasicComponentFactory {
public:
    TelnetTerminalFactory() { addComponentInfo(telnetTerminalDescription().entry(), ""); }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        return new TelnetTerminal(instanceName, params);
    }
};

} // namespace

TelnetTerminal::TelnetTerminal(const std::string& instanceName, const kl::Params&)
    : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1))
{
    publishPeerPort("$control", &control_);
    publishPeerPort("serial", &serial_);
}

TelnetTerminal::~TelnetTerminal() = default;

std::string TelnetTerminal::getTypeName() const
{
    return "TelnetTerminal";
}

kl::ComponentFactory* TelnetTerminal_GetFactory()
{
    return new TelnetTerminalFactory();
}
