#include "net/TelnetTerminal.h"

#include "net/TelnetTerminalDescription.h"

#include "runtime/core/TypedConnector.h"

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
    kl::bindMemberBehaviour<&TelnetTerminal::bindSerialBehaviours>(control_.init, this);
}

TelnetTerminal::~TelnetTerminal() = default;

std::string TelnetTerminal::getTypeName() const
{
    return "TelnetTerminal";
}

void TelnetTerminal::bindSerialBehaviours()
{
    if (serialBound_)
        return;
    serialBound_ = true;
    kl::bindMemberBehaviour<&TelnetTerminal::dataTransmit>(serial_.dataTransmit, this);
    kl::bindMemberBehaviour<&TelnetTerminal::dataReceive>(serial_.dataReceive, this);
    kl::bindMemberBehaviour<&TelnetTerminal::signalsSet>(serial_.signalsSet, this);
    kl::bindMemberBehaviour<&TelnetTerminal::signalsGet>(serial_.signalsGet, this);
}

// No client: the character has nowhere to go.
void TelnetTerminal::dataTransmit(uint16_t)
{
}

uint16_t TelnetTerminal::dataReceive()
{
    return kNoCharacter;
}

void TelnetTerminal::signalsSet(uint8_t signals)
{
    signals_ = static_cast<uint8_t>((signals_ & 0x0F) | (signals & 0xF0));
}

uint8_t TelnetTerminal::signalsGet()
{
    return signals_;
}

kl::ComponentFactory* TelnetTerminal_GetFactory()
{
    return new TelnetTerminalFactory();
}
