// Any opening is answered or kept waiting, never crashes the server side; once connected, the rest of
// the bytes go through the frame splitter.
#include "SelkTransportFuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    selkfuzz::Pair pair;
    selk::impl::SelkRpcAdapterTcp adapter(selkfuzz::Pair::log());
    if (adapter.attachServer(0, pair.server.get(), nullptr, &selkfuzz::Pair::global()) != 0)
        std::abort();
    pair.deliver(std::string(reinterpret_cast<const char*>(data), size));
    for (int pass = 0; pass < 4 && pair.server->isConnected(); ++pass) {
        adapter.processServerConnection();
        if (adapter.isClosing())
            adapter.continueClosing();
    }
    adapter.closeConnection();
    adapter.failPendingRequests();
    return 0;
}
