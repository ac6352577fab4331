// Frames and messages parsed from arbitrary bytes stay within the bytes, and a parsed frame written
// again (unmasked) reads back to the same frame.
#include "selk/transport/SelkWebSocket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace selk::impl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    std::unique_ptr<WebSocketFrame> frame;
    size_t consumed = 0;
    if (parseWebSocketFrame(bytes, size, frame, consumed) == WebSocketParse::Complete) {
        // A frame header is at least 2 bytes long, so a 5-byte payload needs 7 or more consumed
        // bytes.
        if (consumed > size || consumed < 2 + frame->payload.size())
            std::abort();
        // Without the mask the written frame may be shorter than the input. Hence the second parse
        // is checked against the length of wire and not against the first consumed count.
        frame->masked = 0;
        const std::string wire = frame->serialize();
        std::unique_ptr<WebSocketFrame> again;
        size_t used = 0;
        if (parseWebSocketFrame(wire.data(), wire.size(), again, used) != WebSocketParse::Complete ||
            used != wire.size() || again->payload != frame->payload || again->opcode != frame->opcode ||
            again->fin != frame->fin)
            std::abort();
    }
    std::unique_ptr<WebSocketFrame> message;
    // Starts again from the first byte and overwrites consumed. A complete message must include a
    // final frame.
    if (parseWebSocketMessage(bytes, size, message, consumed) == WebSocketParse::Complete) {
        if (consumed > size || !containsFinalFrame(message.get()))
            std::abort();
    }
    return 0;
}
