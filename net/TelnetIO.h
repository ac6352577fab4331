#pragma once

#include "net/SocketIO.h"

#include <atomic>
#include <cstdint>

class RawTerminal;

// The telnet terminal's socket handler: on every connection it negotiates a few options (telnet mode
// only), then switches the terminal's CTS flow control on. Bytes pass through untouched afterwards.
class TelnetIO : public SocketIO::EventHandler {
public:
    static constexpr uint8_t kIAC = 255;
    static constexpr uint8_t kDONT = 254;
    static constexpr uint8_t kDO = 253;
    static constexpr uint8_t kWONT = 252;
    static constexpr uint8_t kWILL = 251;
    static constexpr uint8_t kTransmitBinary = 0;
    static constexpr uint8_t kEcho = 1;
    static constexpr uint8_t kSuppressGoAhead = 3;
    // How long one option waits for the client's answer.
    static constexpr int kAnswerWaitMs = 2000;

    explicit TelnetIO(RawTerminal* terminal);
    ~TelnetIO() override;

    void connected(const kl::platform::Socket& client) override;

    // Leaves the current worker (which falls back to its built-in handler) and installs itself in
    // `worker`, or in none.
    void setSocket(SocketIO* worker);
    void setNegotiate(bool negotiate) { negotiate_.store(negotiate, std::memory_order_release); }
    bool negotiate() const { return negotiate_.load(std::memory_order_acquire); }
    void setStartPort(uint16_t port);

    // Sends IAC verb option and checks the client's answer: 0 when it matches, a negative code telling
    // what went wrong otherwise (see the definition).
    int negotiateOption(const kl::platform::Socket& client, uint8_t verb, uint8_t option);

private:
    SocketIO* worker_ = nullptr;
    RawTerminal* terminal_;
    std::atomic<bool> negotiate_{true};
};
