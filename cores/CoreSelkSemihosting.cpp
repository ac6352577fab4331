#include "cores/CoreSelkSemihosting.h"

#include "cores/Core.h"
#include "cores/CoreTarget.h"
#include "debug/Runnable.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceSemihosting.h"
#include "selk/SelkLog.h"

#include <exception>

namespace tavcores {

namespace sr = selk::r0master;

CoreSelkSemihosting::CoreSelkSemihosting(CoreSelkOwner& owner)
    : owner_(owner), semihosting_(owner.composer().getSemihostingAddOn())
{
    semihosting_.enableExtensions();
    owner.core().semihosting().settings().client = this;
}

CoreSelkSemihosting::~CoreSelkSemihosting()
{
    SemihostSettings& settings = owner_.core().semihosting().settings();
    if (settings.client == this)
        settings.client = nullptr;
}

bool CoreSelkSemihosting::offer(uint32_t operation, uint32_t parameter, uint32_t& value)
{
    // Nothing the service raises reaches the model: the model then serves the call itself.
    try {
        const sr::SelkInstanceSemihosting::CallResult result = semihosting_.semihostingCall(operation, parameter);
        if (result.handled)
            value = uint32_t(result.value);
        return result.handled;
    } catch (const std::exception& e) {
        sr::selkLogError(owner_.instance().getLogChannel(), "semihosting call 0x%x not offered: %s\n", operation,
                         e.what());
        return false;
    }
}

bool CoreSelkSemihosting::takesOutput(uint32_t stream, const uint8_t* data, size_t length)
{
    // Only clients that take application output: the text fallback would not show it as output. The debug
    // server is such a client; without a debugger of its own it prints the output itself.
    auto& callbacks = owner_.target().callbackObj();
    if (!callbacks.anyClientEnables(eslapi::VEXI_CB_AppliOutput))
        return false;
    uint32_t written = 0;
    callbacks.appliOutput(stream, uint32_t(length), &written, reinterpret_cast<const char*>(data));
    return true;
}

void CoreSelkSemihosting::output(uint32_t stream, const uint8_t* data, size_t length)
{
    try {
        semihosting_.writeOutput(stream, data, length);
    } catch (const std::exception& e) {
        sr::selkLogError(owner_.instance().getLogChannel(), "semihosting output not sent: %s\n", e.what());
    }
}

bool CoreSelkSemihosting::input(uint32_t length, bool raw, std::vector<uint8_t>& bytes)
{
    try {
        if (!semihosting_.servesInput(0))
            return false;
        Semihosting& host = owner_.core().semihosting();
        sr::SelkInstanceSemihosting::InputWait wait;
        wait.givesWay = [&host] { return host.stopComing(); };
        // The simulation thread waits here: every peer is served meanwhile, as during a read of stdin.
        if (kl::DebugCallRunner* peers = host.settings().peers)
            wait.serve = [peers](const std::function<bool()>& over) {
                return peers->serveWhileWaiting(over, kl::DebugCallRunner::Clock::time_point::max(), nullptr);
            };
        bytes = semihosting_.readInput(0, length, raw ? uint32_t(sr::SelkInstanceSemihosting::kReadRaw) : 0u, wait);
    } catch (const std::exception& e) {
        sr::selkLogError(owner_.instance().getLogChannel(), "semihosting input not read: %s\n", e.what());
        bytes.clear();
    }
    return true;
}

} // namespace tavcores
