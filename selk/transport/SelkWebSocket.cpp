/*
 * Turns WebSocket frames into bytes and back, and computes the accept key of the opening
 * handshake. Incoming bytes go through parseWebSocketFrame(), which yields one unmasked frame;
 * WebSocketMessageReader gathers fragments across calls until the final one, and
 * parseWebSocketMessage() does the same in one go over a single buffer. Incomplete input is
 * reported, not treated as an error, and the caller comes back with more bytes. The payload limit
 * holds for a single frame and for the sum of a message's fragments.
 */
#include "selk/transport/SelkWebSocket.h"

#include <cstring>

namespace selk::impl {

namespace {

// `bits` must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
uint32_t rotateLeft(uint32_t value, unsigned bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

// Returns the 20 raw bytes of the SHA-1 digest, not hexadecimal text. The input may hold any
// bytes, zeros included, and may be empty.
std::string sha1Digest(const std::string& bytes)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string data = bytes;
    const uint64_t bitLength = static_cast<uint64_t>(bytes.size()) * 8;
    data.push_back(static_cast<char>(0x80));
    // Zeros up to 56 bytes modulo 64 leave room for the 8-byte length. A 3-byte input gets the
    // 0x80 byte and 52 zeros, then the length, 64 in all; a 60-byte input no longer fits one block
    // and grows to 128.
    while (data.size() % 64 != 56)
        data.push_back('\0');
    for (int i = 7; i >= 0; --i)
        data.push_back(static_cast<char>((bitLength >> (i * 8)) & 0xFF));
    for (size_t block = 0; block < data.size(); block += 64) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data() + block + t * 4);
            // Words are read high byte first whatever the machine's byte order; the unsigned bytes
            // avoid sign extension.
            w[t] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
        }
        for (int t = 16; t < 80; ++t)
            w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t temp = rotateLeft(a, 5) + f + e + k + w[t];
            e = d;
            d = c;
            c = rotateLeft(b, 30);
            b = a;
            a = temp;
        }
        // Each block's result is added to the running state, so blocks have to be processed in
        // order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::string digest;
    for (uint32_t word : h)
        for (int i = 3; i >= 0; --i)
            digest.push_back(static_cast<char>((word >> (i * 8)) & 0xFF));
    return digest;
}

bool sha1Available()
{
    return true;
}

std::string base64Encode(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    // Three bytes become four characters of 6 bits each. The casts to uint8_t matter: a negative
    // char would otherwise spread its sign over the higher bits.
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint32_t(uint8_t(bytes[i + 2]));
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += kAlphabet[v & 63];
    }
    // One or two bytes may remain, and padding brings the text to a multiple of four: "M" gives
    // "TQ==" and "Ma" gives "TWE=".
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
        text += kAlphabet[(v >> 18) & 63];
        text += kAlphabet[(v >> 12) & 63];
        text += kAlphabet[(v >> 6) & 63];
        text += '=';
    }
    return text;
}

std::string computeWebSocketAcceptKey(const std::string& key)
{
    // The client's key is used as the text it sent, without decoding it, followed by the fixed
    // string of the WebSocket standard. The 20-byte digest makes 28 characters, the last one '='.
    return base64Encode(sha1Digest(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
}

WebSocketFrame::~WebSocketFrame()
{
    // Unchains the fragments one by one, so that a long chain is not freed by deep recursion.
    std::unique_ptr<WebSocketFrame> rest = std::move(next);
    // Each assignment first takes the following frame out of its owner and then deletes that
    // owner, whose `next` is by now empty, so destructors do not nest.
    while (rest)
        rest = std::move(rest->next);
}

// Writes this one frame; frames chained in `next` are not included.
std::string WebSocketFrame::serialize() const
{
    std::string bytes;
    // The flags must be 0 or 1. A final frame with opcode 1 gives 0x81.
    bytes.push_back(static_cast<char>((fin << 7) | (rsv1 << 6) | (rsv2 << 5) | (rsv3 << 4) | (opcode & 0x0F)));
    const uint64_t n = payload.size();
    const uint8_t mask = masked ? 0x80 : 0;
    // Lengths up to 125 fit the second byte; 126 and 127 there announce a 2-byte or 8-byte length,
    // high byte first. 200 is written as 126, 0x00, 0xC8, while 70000 needs the 8-byte form.
    if (n <= 125) {
        bytes.push_back(static_cast<char>(mask | n));
    } else if (n <= 0xFFFF) {
        bytes.push_back(static_cast<char>(mask | 126));
        bytes.push_back(static_cast<char>(n >> 8));
        bytes.push_back(static_cast<char>(n & 0xFF));
    } else {
        bytes.push_back(static_cast<char>(mask | 127));
        for (int i = 7; i >= 0; --i)
            bytes.push_back(static_cast<char>((n >> (i * 8)) & 0xFF));
    }
    if (!masked)
        return bytes + payload;
    bytes.append(reinterpret_cast<const char*>(maskingKey), 4);
    // The payload is held unmasked and masked only on its way out, byte i with key byte i modulo
    // 4.
    for (size_t i = 0; i < payload.size(); ++i)
        bytes.push_back(static_cast<char>(payload[i] ^ maskingKey[i % 4]));
    return bytes;
}

WebSocketParse parseWebSocketFrame(const char* bytes, size_t size, std::unique_ptr<WebSocketFrame>& frame,
                                   size_t& consumed, size_t* wanted)
{
    // `wanted` is a total counted from the start of the frame, not the number of bytes missing. It
    // is a lower bound that may rise as more of the header becomes readable.
    auto incomplete = [&](size_t needed) {
        if (wanted != nullptr)
            *wanted = needed;
        return WebSocketParse::Incomplete;
    };
    if (size < 2)
        return incomplete(2);
    const auto* b = reinterpret_cast<const uint8_t*>(bytes);
    const bool masked = (b[1] & 0x80) != 0;
    const size_t maskBytes = masked ? 4 : 0;
    size_t header = 2;
    uint64_t length = b[1] & 0x7F;
    // With only 2 bytes of a masked frame marked 126, wanted is 8: 2 fixed bytes, 2 of length and
    // 4 of key. The payload's size is added once the length itself can be read.
    if (length == 126) {
        header += 2;
        if (size < header)
            return incomplete(header + maskBytes);
        length = (uint64_t(b[2]) << 8) | b[3];
    } else if (length == 127) {
        header += 8;
        if (size < header)
            return incomplete(header + maskBytes);
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | b[2 + i];
    }
    // Tested before waiting for the payload, so an oversized frame is refused on its header alone,
    // and before the length is cast to size_t.
    if (length > kWebSocketMaxPayload)
        return WebSocketParse::TooLarge;
    header += maskBytes;
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow.
    if (size < header || size - header < length)
        return incomplete(header + static_cast<size_t>(length));
    auto result = std::make_unique<WebSocketFrame>();
    result->fin = (b[0] >> 7) & 1;
    result->rsv1 = (b[0] >> 6) & 1;
    result->rsv2 = (b[0] >> 5) & 1;
    result->rsv3 = (b[0] >> 4) & 1;
    result->opcode = b[0] & 0x0F;
    result->masked = masked ? 1 : 0;
    result->payload.assign(bytes + header, static_cast<size_t>(length));
    // The key is the last 4 bytes of the header. Applying it a second time restores the plain
    // bytes, which is what later code sees.
    if (masked) {
        std::memcpy(result->maskingKey, b + header - 4, 4);
        for (size_t i = 0; i < result->payload.size(); ++i)
            result->payload[i] = static_cast<char>(result->payload[i] ^ result->maskingKey[i % 4]);
    }
    // `frame` and `consumed` are written only for a complete frame. Bytes after it belong to the
    // next one.
    consumed = header + static_cast<size_t>(length);
    frame = std::move(result);
    return WebSocketParse::Complete;
}

// Takes at most one frame per call. Incomplete has two meanings, told apart by `consumed`: 0 means
// the frame needs more bytes, `wanted` in total; otherwise a fragment was taken and the caller
// should go on after it.
WebSocketParse WebSocketMessageReader::feed(const char* bytes, size_t size, size_t& consumed, size_t& wanted)
{
    consumed = 0;
    std::unique_ptr<WebSocketFrame> frame;
    size_t used = 0;
    const WebSocketParse result = parseWebSocketFrame(bytes, size, frame, used, &wanted);
    if (result != WebSocketParse::Complete)
        return result;
    // Counted over all fragments, so a message cannot pass the limit by being split into small
    // frames.
    total_ += frame->payload.size();
    if (total_ > kWebSocketMaxPayload)
        return WebSocketParse::TooLarge;
    consumed = used;
    // Read now, because `frame` may be moved from below.
    const bool fin = frame->fin != 0;
    if (!first_)
        first_ = std::move(frame);
    else if (first_->next)
        first_->next->fin = frame->fin;
    else if (frame->opcode == kWsContinuation)
        first_->payload += frame->payload;
    else
        first_->next = std::move(frame);
    // The first frame stands for the message: "Hel" with opcode 1 followed by a final continuation
    // "lo" leaves one frame with opcode 1, payload "Hello" and fin set.
    first_->fin = fin ? 1 : 0;
    return fin ? WebSocketParse::Complete : WebSocketParse::Incomplete;
}

std::unique_ptr<WebSocketFrame> WebSocketMessageReader::takeMessage()
{
    // Taking the message empties first_ and the count, so the next feed() starts a new message. To
    // be called after feed() returned Complete; earlier it would hand out a partial message, or
    // null.
    total_ = 0;
    return std::move(first_);
}

WebSocketParse parseWebSocketMessage(const char* bytes, size_t size, std::unique_ptr<WebSocketFrame>& message,
                                     size_t& consumed)
{
    // The reader lives for this call only: after Incomplete the caller must pass the message again
    // from its first byte, and `consumed` and `message` have not been set.
    WebSocketMessageReader reader;
    size_t offset = 0;
    for (;;) {
        size_t used = 0;
        size_t wanted = 0;
        const WebSocketParse result = reader.feed(bytes + offset, size - offset, used, wanted);
        offset += used;
        if (result == WebSocketParse::Complete)
            break;
        // Incomplete with bytes used is a fragment taken, so the loop continues; with none used
        // the buffer has run out.
        if (result == WebSocketParse::TooLarge || used == 0)
            return result;
    }
    consumed = offset;
    message = reader.takeMessage();
    return WebSocketParse::Complete;
}

bool containsFinalFrame(const WebSocketFrame* frame)
{
    // A null frame, like a chain without a final one, gives false.
    for (; frame != nullptr; frame = frame->next.get())
        if (frame->fin)
            return true;
    return false;
}

} // namespace selk::impl
