/*
 * Converts invalidate, sync and hint messages to and from a pair of 64-bit words, and prints them
 * as dash-joined text. `fromPacket` picks the class from bits 14:12 of the operation word and lets
 * its `decode` fill in the fields; `encode` goes the other way. Optional fields travel with a
 * presence bit, and the invalidate decoders leave a field's old value alone when that bit is
 * clear. The `encode` and `decode` methods here do not consult `isValid`; `print` does, and puts
 * "ERROR-" in front of a combination it rejects.
 */
#include "bus/DVMMessage.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace DVM {

namespace {

constexpr const char* unknownText = "<unknown>";

// Keeps a stream's flags, width and fill across a print.
class StreamStateGuard {
public:
    explicit StreamStateGuard(std::ostream& os) : os_(os), flags_(os.flags()), width_(os.width()), fill_(os.fill())
    {
        // Replaces all flags, so a caller's hex or showbase setting cannot change how VMIDs and
        // ASIDs are printed.
        os_.flags(std::ios_base::dec);
        // A pending width would otherwise pad just the first piece of the text. The destructor
        // puts it back, so it applies to whatever the caller prints next.
        os_.width(0);
    }
    ~StreamStateGuard()
    {
        os_.flags(flags_);
        os_.width(width_);
        os_.fill(fill_);
    }
    StreamStateGuard(const StreamStateGuard&) = delete;
    StreamStateGuard& operator=(const StreamStateGuard&) = delete;

private:
    std::ostream& os_;
    std::ios_base::fmtflags flags_;
    std::streamsize width_;
    char fill_;
};

void printAddress(std::ostream& os, uint64_t address)
{
    // Room for "0x", 16 digits and the terminator, 19 characters in all. Formatting here leaves
    // the stream's own flags out of it: 0x1000 prints as 0x0000000000001000.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, address);
    os << text;
}

// Every kind but the TLB invalidate prints its shareability only when it is not inner.
void printOptionalShareability(std::ostream& os, int32_t shareability)
{
    if (shareability != shareability_inner) {
        os << '-' << shareabilityText(shareability);
    }
}

uint64_t wireScope(int32_t scope)
{
    // Monitor has a wire code of its own, 1; other scopes are sent as their low two bits.
    // `scopeFromWire` must stay the inverse of this.
    return scope == scope_monitor ? 1u : static_cast<uint64_t>(scope) & 3u;
}

int32_t scopeFromWire(uint64_t operationWord)
{
    // Indexed by bits 11:10 of the operation word: 0xC00 selects entry 3, hyp.
    static const int32_t scopes[4] = {scope_hyp_and_guest, scope_monitor, scope_guest, scope_hyp};
    return scopes[(operationWord >> 10) & 3u];
}

// Addresses masked with this lose bits 3:0, so 0x1238 becomes 0x1230.
constexpr uint64_t lowFourCleared = ~uint64_t(0xf);

} // namespace

// This and the other text functions return string literals: the caller frees nothing, and a value
// outside the listed ones gives the unknown text instead of null.
const char* kindText(int32_t kind)
{
    switch (kind) {
    case kind_tlb_invalidate: return "tlbinv";
    case kind_bp_invalidate: return "bpinv";
    case kind_phys_icache_invalidate: return "phyicinv";
    case kind_virt_icache_invalidate: return "virticinv";
    case kind_sync: return "sync";
    case kind_hint: return "hint";
    case kind_simulator: return "simulator";
    default: return unknownText;
    }
}

const char* scopeText(int32_t scope)
{
    switch (scope) {
    case scope_hyp_and_guest: return "hyp+guest";
    case scope_reserved: return "reserved";
    case scope_guest: return "guest";
    case scope_hyp: return "hyp";
    case scope_monitor: return "monitor";
    default: return unknownText;
    }
}

const char* securityText(int32_t security)
{
    switch (security) {
    case security_any: return "s+ns";
    case security_reserved: return "reserved";
    case security_secure: return "s";
    case security_nonsecure: return "ns";
    default: return unknownText;
    }
}

const char* shareabilityText(int32_t shareability)
{
    switch (shareability) {
    case shareability_inner: return "inner";
    case shareability_outer: return "outer";
    default: return unknownText;
    }
}

const char* responseText(int32_t response)
{
    switch (response) {
    case response_ok: return "ok";
    case response_error: return "error";
    default: return unknownText;
    }
}

std::ostream& printNodeId(std::ostream& os, int32_t id)
{
    StreamStateGuard guard(os);
    // The cast makes a negative id print as a large number: -1 becomes id:4294967295.
    return os << "id:" << std::dec << static_cast<uint32_t>(id);
}

// Returns a new message that the caller must delete, or null when bits 14:12 name no kind listed
// here. Bit 15 is not looked at: a word of 0xC000, as `Sync::encode` writes it, gives 4.
Message* Message::fromPacket(uint64_t operationWord, uint64_t addressWord)
{
    Message* message = nullptr;
    switch ((operationWord >> 12) & 7u) {
    case kind_tlb_invalidate: message = new TLBInvalidate; break;
    case kind_bp_invalidate: message = new BranchPredictorInvalidate; break;
    case kind_phys_icache_invalidate: message = new PhysicalInstructionCacheInvalidate; break;
    case kind_virt_icache_invalidate: message = new VirtualInstructionCacheInvalidate; break;
    case kind_sync: message = new Sync; break;
    case kind_hint: message = new Hint; break;
    default: return nullptr;
    }
    message->decode(operationWord, addressWord);
    return message;
}

// TLB invalidate

uint64_t TLBInvalidate::encode(uint64_t* addressWord) const
{
    // Scope sits in bits 11:10 and security in 9:8. The kind field, bits 14:12, stays 0 for this
    // message.
    uint64_t w = wireScope(scope) << 10 | (static_cast<uint64_t>(security) & 3u) << 8;
    if (hasVmid) {
        // VMID in bits 31:24 with its presence flag in bit 6: VMID 5 adds 0x05000040.
        w |= uint64_t(vmid & 0xffu) << 24 | 1u << 6;
    }
    if (hasAsid) {
        // The ASID is split, low byte in bits 23:16 and high byte in 39:32: 0x1234 puts 0x34 in
        // the first and 0x12 in the second. Bit 5 marks it present.
        w |= uint64_t(asid & 0xffu) << 16 | uint64_t((asid >> 8) & 0xffu) << 32 | 1u << 5;
    }
    if (leaf) {
        w |= 1u << 4;
    }
    // Bits 3:2 hold one code, 2 for an intermediate address and 1 for stage 1. If both members are
    // set, `ipa` wins and `stage1` is not sent.
    if (ipa) {
        w |= 2u << 2;
    } else if (stage1) {
        w |= 1u << 2;
    }
    uint64_t a = 0;
    if (hasAddress) {
        w |= 1u;
        // Address bits 48:45 and 56:53 do not go into the address word; they ride here in bits
        // 43:40 and 47:44. Address 0x200000000000, which is bit 45 alone, sets bit 40 of this word
        // and leaves the address word 0.
        w |= ((address >> 45) & 0xfu) << 40;
        w |= ((address >> 53) & 0xfu) << 44;
        // Bits 3:0 of the address are not sent, which frees bit 3 of the word to carry address bit
        // 40.
        a = (address & 0xfffffffff0ull);     // bits 39:4 in place
        a |= ((address >> 40) & 1u) << 3;    // bit 40
        a |= ((address >> 41) & 0xfu) << 40; // bits 44:41
        a |= ((address >> 49) & 0xfu) << 44; // bits 52:49
    }
    *addressWord = a;
    return w;
}

void TLBInvalidate::decode(uint64_t w, uint64_t a)
{
    scope = scopeFromWire(w);
    security = static_cast<int32_t>((w >> 8) & 3u);
    hasVmid = (w >> 6) & 1u;
    if (hasVmid) {
        vmid = static_cast<uint32_t>((w >> 24) & 0xffu);
    }
    hasAsid = (w >> 5) & 1u;
    if (hasAsid) {
        // Joins the two bytes again: 0x34 from bits 23:16 and 0x12 from bits 39:32 give 0x1234.
        asid = static_cast<uint32_t>(((w >> 16) & 0xffu) | ((w >> 32) & 0xffu) << 8);
    }
    leaf = (w >> 4) & 1u;
    ipa = ((w >> 2) & 3u) == 2u;
    stage1 = ((w >> 2) & 3u) == 1u;
    hasAddress = w & 1u;
    if (hasAddress) {
        // Undoes the scattering in `encode`, so the two must change together. An address word of
        // 0x8 yields address 0x10000000000, as bit 3 stands for bit 40. Bits 63:57 and 3:0 come
        // back as 0.
        address = (a & 0xfffffffff0ull) | ((a >> 3) & 1u) << 40 | ((a >> 40) & 0xfu) << 41 | ((w >> 40) & 0xfu) << 45 |
                  ((a >> 44) & 0xfu) << 49 | ((w >> 44) & 0xfu) << 53;
    }
}

bool TLBInvalidate::isValid() const
{
    // Two single bits of `extension` take part in the rules: bit 0 can stand in for an address
    // when `ipa` is set, and bit 63 rules out some guest forms.
    const bool ext0 = extension & 1u;
    const bool ext63 = (extension >> 63) & 1u;
    switch (scope) {
    case scope_guest:
        if (security == security_secure) {
            // Secure guest: with `ipa` an address or extension bit 0 is required; without it,
            // extension bit 63 must be clear.
            return ipa ? (hasAddress || ext0) : !ext63;
        }
        if (security == security_nonsecure) {
            if ((ipa && !hasAddress && !ext0) || ext63) {
                return false;
            }
            if (hasVmid) {
                return true;
            }
            // A non-secure guest message without a VMID is accepted just in its bare form. With
            // ASID 7 and no VMID it is rejected and prints with the error prefix.
            return !hasAsid && !ipa && !stage1 && !hasAddress;
        }
        return false;
    case scope_hyp: return (security == security_secure || security == security_nonsecure) && !hasVmid;
    case scope_monitor: return security == security_secure;
    default: return false;
    }
}

// A valid non-secure guest message with VMID 5, address 0x1000, the leaf flag and inner
// shareability prints as tlbinv-guest-ns-vmid:5-va:0x0000000000001000-leaf-inner.
std::ostream& TLBInvalidate::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    os << std::dec;
    if (!isValid()) {
        os << "ERROR-";
    }
    os << "tlbinv-" << scopeText(scope) << '-' << securityText(security);
    if (hasVmid) {
        os << "-vmid:" << vmid;
    }
    if (hasAsid) {
        os << "-asid:" << asid;
    }
    if (hasAddress) {
        os << (ipa ? "-ipa:" : "-va:");
        printAddress(os, address);
    }
    if (stage1) {
        os << "-stage1";
    }
    if (leaf) {
        os << "-leaf";
    }
    return os << '-' << shareabilityText(shareability);
}

// Branch-predictor invalidate

uint64_t BranchPredictorInvalidate::encode(uint64_t* addressWord) const
{
    uint64_t w = 0x1000;
    *addressWord = 0;
    if (hasAddress) {
        // Bit 0 says that the address word counts, which keeps address 0 distinct from no address.
        // Address 0x1238 gives the words 0x1001 and 0x1230.
        w |= 1u;
        *addressWord = address & lowFourCleared;
    }
    return w;
}

void BranchPredictorInvalidate::decode(uint64_t w, uint64_t a)
{
    hasAddress = w & 1u;
    if (hasAddress) {
        address = a & lowFourCleared;
    }
}

std::ostream& BranchPredictorInvalidate::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    os << "bpinv";
    if (hasAddress) {
        os << "-va:";
        printAddress(os, address);
    }
    printOptionalShareability(os, shareability);
    return os;
}

// Physical instruction-cache invalidate

uint64_t PhysicalInstructionCacheInvalidate::encode(uint64_t* addressWord) const
{
    uint64_t w = 0x2000 | (static_cast<uint64_t>(security) & 3u) << 8;
    if (hasVaIndex) {
        // Bits 27:12 of the index go to bits 31:16, and bits 6 and 5 are both set to mark it.
        // Index 0x3000 adds 0x30060; its low 12 bits are not sent.
        w |= ((vaIndex >> 12) & 0xffffu) << 16 | 3u << 5;
    }
    *addressWord = 0;
    if (hasAddress) {
        w |= 1u;
        *addressWord = address & lowFourCleared;
    }
    return w;
}

void PhysicalInstructionCacheInvalidate::decode(uint64_t w, uint64_t a)
{
    security = static_cast<int32_t>((w >> 8) & 3u);
    hasAddress = w & 1u;
    if (hasAddress) {
        address = a;
    }
    hasVaIndex = false;
}

bool PhysicalInstructionCacheInvalidate::isValid() const
{
    // An index qualifies a physical address, so it is rejected without one.
    return (security == security_secure || security == security_nonsecure) && !(hasVaIndex && !hasAddress);
}

std::ostream& PhysicalInstructionCacheInvalidate::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    if (!isValid()) {
        os << "ERROR-";
    }
    os << "phyicinv-" << securityText(security);
    if (hasAddress) {
        os << "-pa:";
        printAddress(os, address);
        // Nested under the address: an index on its own is not printed and shows up just through
        // the error prefix.
        if (hasVaIndex) {
            os << "-vaindex:";
            printAddress(os, vaIndex);
        }
    }
    printOptionalShareability(os, shareability);
    return os;
}

// Virtual instruction-cache invalidate

uint64_t VirtualInstructionCacheInvalidate::encode(uint64_t* addressWord) const
{
    // Kind 3 in bits 14:12, then scope and security placed as in the TLB message.
    uint64_t w = 0x3000 | wireScope(scope) << 10 | (static_cast<uint64_t>(security) & 3u) << 8;
    if (hasVmid) {
        w |= uint64_t(vmid & 0xffu) << 24 | 1u << 6;
    }
    if (hasAsid) {
        // The ASID takes one byte, bits 23:16, where the TLB message adds a second byte in bits
        // 39:32.
        w |= uint64_t(asid & 0xffu) << 16 | 1u << 5;
    }
    *addressWord = 0;
    if (hasAddress) {
        w |= 1u;
        *addressWord = address & lowFourCleared;
    }
    return w;
}

void VirtualInstructionCacheInvalidate::decode(uint64_t w, uint64_t a)
{
    // Reads the same bit positions that `encode` fills. A VMID, ASID or address whose presence bit
    // is clear keeps the value the object had before.
    scope = scopeFromWire(w);
    security = static_cast<int32_t>((w >> 8) & 3u);
    hasVmid = (w >> 6) & 1u;
    if (hasVmid) {
        vmid = static_cast<uint32_t>((w >> 24) & 0xffu);
    }
    hasAsid = (w >> 5) & 1u;
    if (hasAsid) {
        asid = static_cast<uint32_t>((w >> 16) & 0xffu);
    }
    hasAddress = w & 1u;
    if (hasAddress) {
        address = a & lowFourCleared;
    }
}

bool VirtualInstructionCacheInvalidate::isValid() const
{
    switch (scope) {
    case scope_hyp_and_guest:
        // This scope covers everything at once, so it allows no VMID, ASID or address to narrow
        // it.
        return (security == security_any || security == security_nonsecure) && !hasVmid && !hasAsid && !hasAddress;
    case scope_guest:
        if (security == security_secure) {
            // Secure guest: ASID and address are both required, and a VMID is refused.
            return !hasVmid && hasAsid && hasAddress;
        }
        if (security == security_nonsecure) {
            // Non-secure guest: a VMID is required, with ASID and address either both present or
            // both absent. VMID 5 alone passes; VMID 5 with just an ASID does not.
            return hasVmid && hasAsid == hasAddress;
        }
        return false;
    case scope_hyp: return security == security_nonsecure && !hasVmid && hasAddress;
    // Monitor scope puts no condition on VMID, ASID or address.
    case scope_monitor: return security != security_reserved;
    default: return false;
    }
}

std::ostream& VirtualInstructionCacheInvalidate::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    os << std::dec;
    if (!isValid()) {
        os << "ERROR-";
    }
    os << "virticinv-" << scopeText(scope) << '-' << securityText(security);
    if (hasVmid) {
        os << "-vmid:" << vmid;
    }
    if (hasAsid) {
        os << "-asid:" << asid;
    }
    if (hasAddress) {
        os << "-va:";
        printAddress(os, address);
    }
    printOptionalShareability(os, shareability);
    return os;
}

// Synchronisation and hint

uint64_t Sync::encode(uint64_t* addressWord) const
{
    *addressWord = 0;
    // Puts 4 in the kind field, bits 14:12, and also sets bit 15. The message has no operands, so
    // both words are constant.
    return 0xC000;
}

std::ostream& Sync::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    os << "sync";
    printOptionalShareability(os, shareability);
    return os;
}

uint64_t Hint::encode(uint64_t* addressWord) const
{
    *addressWord = 0;
    // Kind field 6 with no operands; shareability is not part of either word.
    return 0x6000;
}

std::ostream& Hint::print(std::ostream& os) const
{
    StreamStateGuard guard(os);
    os << "hint";
    printOptionalShareability(os, shareability);
    return os;
}

} // namespace DVM
