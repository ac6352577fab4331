#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace eslapi {

// Packet kinds of the debug-interface wire protocol.
enum : uint32_t {
    QPDI_KIND_CALL = 0,
    QPDI_KIND_CALLBACK = 1,
    QPDI_KIND_CALLBACK_REPLY = 2,
    QPDI_SEQUENCE_PREFIX = 3,
};

// The wire protocol's call and callback names, by id; they only serve diagnostics.
class QPDICallNames {
public:
    QPDICallNames();
    virtual ~QPDICallNames() {}
    // Kind 0 names a call, kinds 1 and 2 a callback; "Unknown Call" / "Unknown Call Type" otherwise.
    const char* lookup(uint32_t kind, uint32_t id) const;
    // header: the first four words of a packet; a leading 3 is the sequence prefix.
    const char* packetName(const uint32_t header[4]) const;
    // Empties the tables; done before deletion.
    virtual void clear();

private:
    std::map<uint32_t, const char*> calls_;
    std::map<uint32_t, const char*> callbacks_;
};

} // namespace eslapi
