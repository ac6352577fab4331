#pragma once

#include "bus/DVMTypes.h"

#include <cstdint>
#include <iosfwd>

// Distributed-virtual-memory maintenance messages: their fields, two-word packet, text form and validity.

namespace DVM {

enum MessageKind : int32_t {
    kind_tlb_invalidate = 0,
    kind_bp_invalidate = 1,
    kind_phys_icache_invalidate = 2,
    kind_virt_icache_invalidate = 3,
    kind_sync = 4,
    kind_hint = 6,
    kind_simulator = 10000,
};

enum Scope : int32_t { scope_hyp_and_guest = 0, scope_reserved = 1, scope_guest = 2, scope_hyp = 3, scope_monitor = 4 };

enum Security : int32_t { security_any = 0, security_reserved = 1, security_secure = 2, security_nonsecure = 3 };

enum Shareability : int32_t { shareability_inner = 0, shareability_outer = 1 };

// Text of each enumeration; unknown values give "<unknown>".
const char* kindText(int32_t kind);
const char* scopeText(int32_t scope);
const char* securityText(int32_t security);
const char* shareabilityText(int32_t shareability);
const char* responseText(int32_t response);

// "id:" and the value as an unsigned decimal.
std::ostream& printNodeId(std::ostream& os, int32_t id);

// The larger of two answers; how answers from several deliveries combine.
inline error_response_t combine(error_response_t a, error_response_t b)
{
    return static_cast<int>(a) >= static_cast<int>(b) ? a : b;
}

class Message {
public:
    virtual ~Message() = default;
    // One line, no line end; the stream's flags, width and fill are left as they were.
    virtual std::ostream& print(std::ostream& os) const = 0;
    // The operation word; always writes the address word (0 when no address is carried).
    virtual uint64_t encode(uint64_t* addressWord) const = 0;
    // Fills the fields a packet carries; shareability is kept.
    virtual void decode(uint64_t operationWord, uint64_t addressWord) = 0;

    // A new message of the kind in bits 14:12 decoded from the packet, or null for an unassigned kind.
    static Message* fromPacket(uint64_t operationWord, uint64_t addressWord);

    int32_t kind;
    int32_t shareability = shareability_inner;

protected:
    explicit Message(int32_t messageKind) : kind(messageKind) {}
};

class TLBInvalidate : public Message {
public:
    TLBInvalidate() : Message(kind_tlb_invalidate) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t operationWord, uint64_t addressWord) override;
    bool isValid() const;

    int32_t scope = 0;
    int32_t security = 0;
    bool hasVmid = false;
    bool hasAsid = false;
    bool leaf = false;
    bool ipa = false;
    bool stage1 = false;
    bool hasAddress = false;
    uint32_t asid = 0;
    uint32_t vmid = 0;
    uint64_t address = 0;
    uint64_t extension = 0;
};

class BranchPredictorInvalidate : public Message {
public:
    BranchPredictorInvalidate() : Message(kind_bp_invalidate) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t operationWord, uint64_t addressWord) override;
    bool isValid() const { return true; }

    bool hasAddress = false;
    uint64_t address = 0;
};

class PhysicalInstructionCacheInvalidate : public Message {
public:
    PhysicalInstructionCacheInvalidate() : Message(kind_phys_icache_invalidate) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t operationWord, uint64_t addressWord) override;
    bool isValid() const;

    int32_t security = 0;
    bool hasAddress = false;
    bool hasVaIndex = false;
    uint64_t address = 0;
    uint64_t vaIndex = 0;
};

class VirtualInstructionCacheInvalidate : public Message {
public:
    VirtualInstructionCacheInvalidate() : Message(kind_virt_icache_invalidate) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t operationWord, uint64_t addressWord) override;
    bool isValid() const;

    int32_t scope = 0;
    int32_t security = 0;
    bool hasVmid = false;
    bool hasAsid = false;
    bool hasAddress = false;
    uint32_t vmid = 0;
    uint32_t asid = 0;
    uint64_t address = 0;
};

class Sync : public Message {
public:
    Sync() : Message(kind_sync) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t, uint64_t) override {}
    bool isValid() const { return true; }
};

class Hint : public Message {
public:
    Hint() : Message(kind_hint) {}
    std::ostream& print(std::ostream& os) const override;
    uint64_t encode(uint64_t* addressWord) const override;
    void decode(uint64_t, uint64_t) override {}
    bool isValid() const { return true; }
};

} // namespace DVM
