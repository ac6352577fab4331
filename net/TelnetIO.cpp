#include "net/TelnetIO.h"

#include "net/RawTerminal.h"

TelnetIO::TelnetIO(RawTerminal* terminal) : terminal_(terminal)
{
}

TelnetIO::~TelnetIO()
{
    setSocket(nullptr);
}

void TelnetIO::setSocket(SocketIO* worker)
{
    if (worker_ != nullptr)
        worker_->setHandler(nullptr);
    worker_ = worker;
    if (worker_ != nullptr)
        worker_->setHandler(this);
}

void TelnetIO::setStartPort(uint16_t port)
{
    if (worker_ != nullptr)
        worker_->setStartPort(port);
}

void TelnetIO::connected(const kl::platform::Socket& client)
{
    if (negotiate()) {
        // The answers only tell; a client that gives none costs the wait per option.
        negotiateOption(client, kDO, kSuppressGoAhead);
        negotiateOption(client, kWILL, kSuppressGoAhead);
        negotiateOption(client, kDO, kTransmitBinary);
        negotiateOption(client, kWILL, kTransmitBinary);
        negotiateOption(client, kWILL, kEcho);
    }
    terminal_->setClearToSend(true);
}

// -1 the request was not sent whole, -2 no answer in time, -3 the client closed, -4 no IAC, -5 to -7
// the wrong answer verb, -8 the wrong option, -9 the receive failed or gave fewer than three bytes.
int TelnetIO::negotiateOption(const kl::platform::Socket& client, uint8_t verb, uint8_t option)
{
    const uint8_t request[3] = {kIAC, verb, option};
    if (client.send(request, sizeof request) != 3)
        return -1;
    if (!kl::platform::waitReadable(client.fd(), kAnswerWaitMs))
        return -2;
    uint8_t answer[3] = {};
    const ssize_t received = client.receive(answer, sizeof answer);
    if (received == 0)
        return -3;
    if (received < 0)
        return -9;
    if (answer[0] != kIAC)
        return -4;
    if (received < 2)
        return -9;
    switch (verb) {
    case kWILL:
        if (answer[1] != kDO)
            return -7;
        break;
    case kWONT:
        if (answer[1] != kDONT)
            return -6;
        break;
    case kDO:
        if (answer[1] != kWILL)
            return -5;
        break;
    case kDONT:
        if (answer[1] != kWONT)
            return -5;
        break;
    default: break;
    }
    if (received < 3)
        return -9;
    return answer[2] != option ? -8 : 0;
}
