#include "net/TelnetTerminal.h"

#include "net/TelnetTerminalDescription.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/DetachedProcess.h"
#include "runtime/services/QZEnvironmentVariables.h"

namespace {

std::vector<std::string> splitWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Replaces the first marker found in any word; false when there is none.
bool replaceFirst(std::vector<std::string>& words, const std::string& marker, const std::string& text)
{
    for (std::string& word : words) {
        const size_t at = word.find(marker);
        if (at != std::string::npos) {
            word.replace(at, marker.size(), text);
            return true;
        }
    }
    return false;
}

// The port is the system's choice: a debugger cannot move it.
uint32_t refusePortWrite(uint32_t, const void*, bool)
{
    return eslapi::VEXI_STATUS_ArgNotSupported;
}

} // namespace

std::vector<std::string> terminalLaunchWords(const std::string& command, const std::string& port,
                                             const std::string& title)
{
    std::vector<std::string> words = splitWords(command);
    if (!replaceFirst(words, "%port", port)) {
        words = splitWords(TelnetTerminal::kDefaultCommand);
        replaceFirst(words, "%port", port);
    }
    replaceFirst(words, "%title", title);
    return words;
}

TelnetTerminal_VEXI::TelnetTerminal_VEXI(const std::string& name, kl::SimulationContext* context,
                                         TelnetTerminal* terminal)
    : kr::VEXIInterface(name, context), terminal_(terminal)
{
    eslapi::copyTextField(features_.targetName, "TelnetTerminal");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
    setRegisterGroup("Default", kl::makeMemberDelegate<&TelnetTerminal::readPortRegister>(terminal_),
                     kl::makeFunctionDelegate(&refusePortWrite), false);
    addRegister("Port", 0, 16, "Telnet TCP Port Number", 0, false, 0, -1);
}

TelnetTerminal_VEXI::~TelnetTerminal_VEXI() = default;

TelnetTerminal::TelnetTerminal(const std::string& instanceName, kl::SimulationContext* context,
                               const kl::Params& params)
    : RawTerminal(instanceName, context), telnetIO_(std::make_unique<TelnetIO>(this))
{
    telnetIO_->setSocket(&socketIO());
    telnetMode_ = params.stringValue("mode", "telnet") == "telnet";
    socketIO().setStartPort(static_cast<uint16_t>(params.intValue("start_port", 5000)));
    terminalCommand_ = params.stringValue("terminal_command", "");
    setQuiet(params.boolValue("quiet", false));
    telnetIO_->setNegotiate(telnetMode_);
    startTelnet_ = params.boolValue("start_telnet", true);
    // Nothing is dropped while the launched client starts.
    if (startTelnet_)
        setClearToSend(true);
    start();
    vexi_ = std::make_unique<TelnetTerminal_VEXI>(getName(), context, this);
    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));
}

TelnetTerminal::~TelnetTerminal()
{
    // The socket thread calls the handler: it must have ended first.
    stopSocketThread();
    telnetIO_->setSocket(nullptr);
    removeVEXIInterface("");
}

TelnetTerminal* TelnetTerminal::create(const char* instanceName, kl::SimulationContext* context,
                                       const kl::Params& params)
{
    return new TelnetTerminal(instanceName != nullptr ? instanceName : "", context, params);
}

std::string TelnetTerminal::getTypeName() const
{
    return "TelnetTerminal";
}

void TelnetTerminal::dataTransmit(uint16_t character)
{
    if (!launchTried_)
        launchClient();
    RawTerminal::dataTransmit(character);
}

uint16_t TelnetTerminal::dataReceive()
{
    if (!launchTried_)
        launchClient();
    return RawTerminal::dataReceive();
}

void TelnetTerminal::setMode(const std::string& name, const std::string& value)
{
    if (name == "mode")
        telnetIO_->setNegotiate(value == "telnet");
}

uint32_t TelnetTerminal::readPortRegister(uint32_t, void* value, bool)
{
    const uint16_t port = socketIO().getPort();
    auto* bytes = static_cast<uint8_t*>(value);
    bytes[0] = static_cast<uint8_t>(port);
    bytes[1] = static_cast<uint8_t>(port >> 8);
    return 0;
}

void TelnetTerminal::launchClient()
{
    launchTried_ = true;
    if (socketIO().isConnected() || !startTelnet_)
        return;
    // A launch that fails is silent: the port stays open for a client started by hand.
    const std::vector<std::string> words =
        terminalLaunchWords(terminalCommand_, std::to_string(socketIO().getPort()), getName());
    QZEnvironmentVariables::with_environment(
        [&words](char* const* environment) { kl::platform::spawnDetached(words, environment); });
}

TelnetTerminal_Factory::TelnetTerminal_Factory()
{
    addComponentInfo(telnetTerminalDescription().entry(), "");
}

kl::ComponentBase* TelnetTerminal_Factory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                                       const kl::Params& params)
{
    return new TelnetTerminal(instanceName, context, params);
}

TelnetTerminal_Factory* TelnetTerminal_GetFactory()
{
    return new TelnetTerminal_Factory();
}
