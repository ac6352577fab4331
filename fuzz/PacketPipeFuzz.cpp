// The packet pipe fed arbitrary bytes by its server: whatever arrives, the receive thread ends cleanly
// when the server closes, and every queued frame is whole and no longer than a message allows.
#include "net/InternalPacket.h"
#include "net/PktPipe.h"
#include "net/VirtualEthernet.h"
#include "runtime/platform/Socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Listener : PktInterface::Listener {
    VirtualEthernet& ethernetPort() override { return port; }
    VirtualEthernet port;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static kl::platform::Socket server = kl::platform::listenLoopback(0, 4);
    if (!server.valid())
        std::abort();
    Listener listener;
    MsgInterface sink;
    PktPipe pipe(&listener, &sink);
    if (!pipe.open(std::to_string(server.localPort()), false) || !pipe.start())
        std::abort();
    if (!kl::platform::waitReadable(server.fd(), 10000))
        std::abort();
    {
        kl::platform::Socket client = kl::platform::acceptConnection(server);
        client.sendAll(data, size, 10000);
    }
    for (int waited = 0; !pipe.receiveEnded(); ++waited) {
        if (waited > 10000)
            std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pipe.stop();
    while (pipe.hasPacket()) {
        PacketRecord* record = pipe.takePacket();
        if (record->length > DataPacket::kLargestFrame)
            std::abort();
        pipe.freePacket(record);
    }
    return 0;
}
