// After a handshake chosen by the first byte (U64-JSON, JSON, HTTP or either WebSocket kind), arbitrary
// received bytes are cut into messages without crashing, reading past the data or stalling.
#include "SelkTransportFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 70000)
        return 0;
    static const char* const kOpenings[] = {
        "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkU64Json\r\n\r\n",
        "CONNECT / SelkRpc/1.0\r\nSupported-Formats: SelkJson\r\n\r\n",
        "POST / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a2V5\r\nSec-WebSocket-Protocol: SelkU64Json\r\n\r\n",
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a2V5\r\nSec-WebSocket-Protocol: SelkJson\r\n\r\n",
    };
    selkfuzz::Pair pair;
    selk::impl::SelkRpcAdapterTcp adapter(selkfuzz::Pair::log());
    if (adapter.attachServer(0, pair.server.get(), nullptr, &selkfuzz::Pair::global()) != 0)
        std::abort();
    pair.deliver(kOpenings[data[0] % 5]);
    adapter.processServerConnection();
    if (!adapter.isConnected())
        std::abort();
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Delivered in two pieces, so that frames split across reads are seen too.
    pair.deliver(rest.substr(0, rest.size() / 2));
    adapter.handleIncomingMessages();
    pair.deliver(rest.substr(rest.size() / 2));
    adapter.handleIncomingMessages();
    adapter.closeConnection();
    adapter.failPendingRequests();
    return 0;
}
