#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace selk::impl {

// SHA-1 (FIPS 180-4) of the bytes: 20 raw bytes.
std::string sha1Digest(const std::string& bytes);
bool sha1Available();
// Base64 with the standard alphabet and "=" padding.
std::string base64Encode(const std::string& bytes);
// The Sec-WebSocket-Accept value of a client's key.
std::string computeWebSocketAcceptKey(const std::string& key);

// One WebSocket frame, its payload held unmasked; `next` chains the fragments of one message.
struct WebSocketFrame {
    WebSocketFrame() = default;
    WebSocketFrame(const std::string& data, int code) : opcode(code), payload(data) {}

    uint8_t fin = 1;
    uint8_t rsv1 = 0;
    uint8_t rsv2 = 0;
    uint8_t rsv3 = 0;
    int opcode = 15;
    uint8_t masked = 0;
    uint8_t maskingKey[4] = {0, 0, 0, 0};
    std::string payload;
    std::unique_ptr<WebSocketFrame> next;

    std::string serialize() const;
    ~WebSocketFrame();
};

enum WebSocketOpcode { kWsContinuation = 0, kWsText = 1, kWsBinary = 2, kWsClose = 8, kWsPing = 9, kWsPong = 10 };

// Payloads above this are refused before they are buffered.
constexpr uint64_t kWebSocketMaxPayload = 0x10400000;

enum class WebSocketParse { Complete, Incomplete, TooLarge };

// One frame from the front of the bytes at `offset`; `consumed` is its header plus payload length. While
// Incomplete, `wanted` (when given) is the size the bytes must reach before the frame can be read further.
WebSocketParse parseWebSocketFrame(const char* bytes, size_t size, std::unique_ptr<WebSocketFrame>& frame,
                                   size_t& consumed, size_t* wanted = nullptr);

// Joins the frames of one message as they arrive. Each complete frame is taken at once, so that its bytes
// can be released and a long message is never parsed twice; continuations add their payload to the first
// frame, so that the message holds what was sent and no more. The first frame of another kind inside the
// message is chained behind it (which makes the message mixed).
class WebSocketMessageReader {
public:
    // Reads one frame from the front of the bytes. Complete: the frame ended a message, which takeMessage
    // hands over. Incomplete with `consumed` above 0: a fragment was taken and the message goes on.
    // Incomplete with nothing consumed: the frame needs `wanted` bytes. TooLarge: a frame or the joined
    // payload exceeds the limit.
    WebSocketParse feed(const char* bytes, size_t size, size_t& consumed, size_t& wanted);
    std::unique_ptr<WebSocketFrame> takeMessage();

private:
    std::unique_ptr<WebSocketFrame> first_;
    uint64_t total_ = 0;
};
// One complete message (a first frame and its continuations up to one with FIN), walked without
// recursion; TooLarge when a frame or the joined payload would exceed the limit.
WebSocketParse parseWebSocketMessage(const char* bytes, size_t size, std::unique_ptr<WebSocketFrame>& message,
                                     size_t& consumed);
bool containsFinalFrame(const WebSocketFrame* frame);

} // namespace selk::impl
