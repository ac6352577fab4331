#pragma once

// Shared by the server's own sources only: the call being served and the helpers several of its
// parts use.

#include "debug/VEXIServerImpl.h"

#include <algorithm>
#include <new>

namespace eslapi {

// Records that a channel's handshake gave version 0.
void markZeroVersion(IChannel* channel, bool zero);

namespace {

using M = VEXIMarshaller;

inline bool sizeFits(uint64_t count, uint64_t size)
{
    return size == 0 || count <= VEXIServerImpl::kMaxReplyBytes / size;
}

// Room for count records, or false when it cannot be had.
template <class T> bool allocate(std::vector<T>& records, uint64_t count)
{
    if (!sizeFits(count, sizeof(T)))
        return false;
    try {
        // Never empty: the target always gets an array to write into.
        records.assign(count == 0 ? 1 : static_cast<size_t>(count), T());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Record lists answered [count][records][status] (or with the status before the records).
template <class T, class Invoke>
void answerList(VEXIServerImpl&, WireReader&, WireBuffer& out, const VEXIMarshaller& m, uint32_t desired,
                Invoke invoke, bool statusFirst = false)
{
    std::vector<T> records;
    if (!allocate(records, desired)) {
        M::writeU32(out, 0);
        M::writeU32(out, VEXI_STATUS_InsufficientResources);
        return;
    }
    uint32_t actual = 0;
    uint32_t status = invoke(records.data(), &actual);
    actual = std::min(actual, desired);
    M::writeU32(out, actual);
    if (statusFirst)
        M::writeU32(out, status);
    for (uint32_t i = 0; i < actual; ++i)
        m.write(out, records[i]);
    if (!statusFirst)
        M::writeU32(out, status);
}

} // namespace

struct VEXIServerImpl::Call {
    Call(ChannelPacket request)
        : channel(request.channel), m(channelVersion(request.channel)), in(request.data, request.length)
    {
    }
    bool failed() const { return in.failed; }
    void header(uint32_t callId, bool prefixed, uint32_t sequence)
    {
        id = callId;
        out.reserve(256);
        if (prefixed) {
            M::writeU32(out, QPDICallNames::kSequencePrefix);
            M::writeU32(out, sequence);
        }
        M::writeU32(out, QPDICallNames::kCallPacket);
        M::writeU32(out, id);
        headerSize = out.size();
    }
    void status(uint32_t value) { M::writeU32(out, value); }

    IChannel* channel;
    VEXIMarshaller m;
    WireReader in;
    WireBuffer out;
    size_t headerSize = 0;
    uint32_t id = 0;
    bool reply = true;
    std::string badInput;
    // The target this call reaches; a refused call reaches one that answers 8 to everything.
    VEXI* target = nullptr;
    bool refused = false;
};

} // namespace eslapi
