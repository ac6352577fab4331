#include "net/RawTerminal.h"

#include "runtime/core/TypedConnector.h"

#include <cstdio>

namespace {

const char* const kLostData =
    "%s: warning: lost data because CTS flow control was disabled (now enabling CTS flow control)\n";

} // namespace

RawTerminal::RawTerminal(const std::string& instanceName, kl::SimulationContext* context)
    : Terminal(instanceName, context), worker_(getName(), kRingSize)
{
}

RawTerminal::~RawTerminal()
{
    stopSocketThread();
}

void RawTerminal::stopSocketThread()
{
    worker_.stop();
    if (thread_.joinable())
        thread_.join();
}

void RawTerminal::start()
{
    thread_ = std::thread(&SocketIO::threadMain, &worker_);
    signals_ = kTerminalSignals;
    publishPeerPort("serial", &port_);
    kl::bindMemberBehaviour<&RawTerminal::bindSerialBehaviours>(controlPort().init, this);
    kl::bindMemberBehaviour<&RawTerminal::stopSocket>(controlPort().terminate, this);
}

void RawTerminal::bindSerialBehaviours()
{
    if (serialBound_)
        return;
    serialBound_ = true;
    kl::bindMemberBehaviour<&RawTerminal::dataTransmit>(port_.dataTransmit, this);
    kl::bindMemberBehaviour<&RawTerminal::dataReceive>(port_.dataReceive, this);
    kl::bindMemberBehaviour<&RawTerminal::signalsSet>(port_.signalsSet, this);
    kl::bindMemberBehaviour<&RawTerminal::signalsGet>(port_.signalsGet, this);
}

void RawTerminal::stopSocket()
{
    worker_.stop();
}

void RawTerminal::dataTransmit(uint16_t character)
{
    ByteRing& ring = worker_.txRing();
    if (ring.isFull()) {
        dataLost_.store(true, std::memory_order_release);
        ring.pop();
    }
    ring.push(static_cast<uint8_t>(character));
}

uint16_t RawTerminal::dataReceive()
{
    const int byte = worker_.rxRing().pop();
    return byte < 0 ? kNoCharacter : static_cast<uint16_t>(byte);
}

void RawTerminal::signalsSet(uint8_t signals)
{
    signals_ = static_cast<uint8_t>((signals_ & 0x0F) | (signals & 0xF0));
}

uint8_t RawTerminal::signalsGet()
{
    signals_ &= static_cast<uint8_t>(~kClearToSend);
    if (!worker_.txRing().isFull() || !clearToSend_.load(std::memory_order_acquire))
        signals_ |= kClearToSend;
    return signals_;
}

void RawTerminal::setClearToSend(bool on)
{
    // The socket thread switches it on at every connection: the exchange lets only the first tell.
    const bool wasOn = clearToSend_.exchange(on, std::memory_order_acq_rel);
    if (on && !wasOn && dataLost() && !quiet_.load(std::memory_order_acquire))
        std::fprintf(stderr, kLostData, getName().c_str());
}

void RawTerminal::setQuiet(bool quiet)
{
    quiet_.store(quiet, std::memory_order_release);
    worker_.setQuiet(quiet);
}
