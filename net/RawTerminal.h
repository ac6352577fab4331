#pragma once

#include "net/SocketIO.h"
#include "net/Terminal.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace kl {
class SimulationContext;
}

// A terminal that carries a serial line's characters, untouched, to and from one TCP client through a
// socket worker, with the modem signals the UART shows and optional CTS flow control. Everything on the
// simulation side happens inside the UART's calls; the worker runs on its own thread.
class RawTerminal : public Terminal {
public:
    static constexpr uint32_t kRingSize = 16384;
    // Signal byte: bits 0-3 are the terminal's (CTS, DSR and DCD set), bits 4-7 the device's.
    static constexpr uint8_t kTerminalSignals = 0x0E;
    static constexpr uint8_t kClearToSend = 0x02;
    static constexpr uint16_t kNoCharacter = 0x1000;

    RawTerminal(const std::string& instanceName, kl::SimulationContext* context);
    // Stops and joins the socket thread before the worker goes.
    ~RawTerminal() override;

    SerialData& serialPort() override { return port_; }
    virtual void dataTransmit(uint16_t character);
    virtual uint16_t dataReceive();
    void signalsSet(uint8_t signals);
    uint8_t signalsGet();

    // Switches CTS flow control on or off; switching it on tells, once, about characters dropped before.
    void setClearToSend(bool on);
    void setQuiet(bool quiet);
    bool dataLost() const { return dataLost_.load(std::memory_order_acquire); }
    SocketIO& socketIO() { return worker_; }

protected:
    // Called once by the derived constructor after the worker is configured.
    void start();
    // Stops the worker and joins its thread; a derived class whose handler the thread calls does this
    // before the handler goes.
    void stopSocketThread();

private:
    void bindSerialBehaviours();
    void stopSocket();

    std::thread thread_;
    uint8_t signals_ = 0;
    SerialData port_;
    std::atomic<bool> clearToSend_{false};
    std::atomic<bool> dataLost_{false};
    SocketIO worker_;
    std::atomic<bool> quiet_{false};
    bool serialBound_ = false;
};
