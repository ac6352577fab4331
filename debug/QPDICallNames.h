#pragma once

#include <cstdint>
#include <map>

namespace eslapi {

// The names of the wire protocol's call and callback identifiers, for diagnostics.
class QPDICallNames {
public:
    static constexpr uint32_t kCallPacket = 0;
    static constexpr uint32_t kCallbackPacket = 1;
    static constexpr uint32_t kCallbackReplyPacket = 2;
    // First word of a packet that carries a sequence prefix.
    static constexpr uint32_t kSequencePrefix = 3;
    // Profiling callbacks travel under these call ids.
    static constexpr uint32_t kProfileResourceAccess = 150;
    static constexpr uint32_t kProfileRegisterHazard = 151;

    QPDICallNames();
    virtual ~QPDICallNames() {}

    // Kind 0 looks in the call map, kinds 1 and 2 in the callback map.
    const char* lookup(uint32_t kind, uint32_t id) const;
    // Names a header of four words, with or without a sequence prefix.
    const char* packetName(const uint32_t header[4]) const;
    // Empties the tables; done before deletion.
    virtual void clear();

private:
    std::map<uint32_t, const char*> calls_;
    std::map<uint32_t, const char*> callbacks_;
};

} // namespace eslapi
