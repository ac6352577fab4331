/*
 * Checks DVM messages through three views of one object: the operation and address words that
 * encode writes, the fields that decode or fromPacket rebuilds, and the text that print produces.
 * Most tests run a table of cases, so a new packet rule usually means a new row. The three views
 * differ on purpose: the text shows fields in full, while the words drop bits and merge some
 * values. Validity ties in through the text, where an invalid TLB message gains an "ERROR-" prefix
 * but still encodes.
 */
#include "bus/DVMMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>

namespace {

std::string text(const DVM::Message& m)
{
    std::ostringstream out;
    m.print(out);
    return out.str();
}

// Fills in just scope and security, the two fields that decide most validity rules; whatever else
// a case needs is set on the returned object.
std::unique_ptr<DVM::TLBInvalidate> tlb(int32_t scope, int32_t security)
{
    auto m = std::make_unique<DVM::TLBInvalidate>();
    m->scope = scope;
    m->security = security;
    return m;
}

// Monitor plus secure encodes as 0x600 and the address flag adds bit 0, so any difference from
// 0x601 in the operation word comes from the address itself.
std::unique_ptr<DVM::TLBInvalidate> tlbAt(uint64_t address)
{
    auto m = tlb(DVM::scope_monitor, DVM::security_secure);
    m->hasAddress = true;
    m->address = address;
    return m;
}

// One row per message. The factory builds a fresh object for each case, operationWord is what
// encode returns, addressWord is what it stores through its pointer, and a null printed skips the
// text check.
struct PacketCase {
    const char* name;
    std::function<std::unique_ptr<DVM::Message>()> make;
    uint64_t operationWord;
    uint64_t addressWord;
    const char* printed;
};

TEST(DVMMessage, EncodesAndPrintsEachKind)
{
    // In the operation word, bits 14:12 hold the kind, 11:10 the scope and 9:8 the security. TLB
    // address bits 39:4 stay in place in the address word, while the higher ones are scattered:
    // bit 40 goes to address word bit 3, 44:41 to its bits 43:40 and 52:49 to its bits 47:44. Bits
    // 48:45 and 56:53 travel in the operation word, at 43:40 and 47:44.
    const PacketCase cases[] = {
        {"tlb default", [] { return std::make_unique<DVM::TLBInvalidate>(); }, 0, 0,
         "ERROR-tlbinv-hyp+guest-s+ns-inner"},
        {"tlb monitor", [] { return tlb(DVM::scope_monitor, DVM::security_secure); }, 0x600, 0,
         "tlbinv-monitor-s-inner"},
        {"tlb reserved scope on the wire as monitor", [] { return tlb(DVM::scope_reserved, DVM::security_secure); },
         0x600, 0, "ERROR-tlbinv-reserved-s-inner"},
        {"tlb every field",
         [] {
             // Guest and non-secure give 0xB00; the flags add 0x75. Above them sit the low ASID
             // byte 0x56 at bits 23:16, the VMID 0x12 at 31:24 and the high ASID byte 0x34 at
             // 39:32, which makes 0x3412560B75.
             auto m = tlb(DVM::scope_guest, DVM::security_nonsecure);
             m->hasVmid = true;
             m->vmid = 0x12;
             m->hasAsid = true;
             m->asid = 0x3456;
             m->leaf = true;
             m->stage1 = true;
             m->hasAddress = true;
             // The low four bits are not sent, so the address word ends in 0 while the text still
             // ends in 7.
             m->address = 0x000000ABCDEF0127;
             return m;
         },
         0x3412560B75, 0x000000ABCDEF0120,
         "tlbinv-guest-ns-vmid:18-asid:13398-va:0x000000abcdef0127-stage1-leaf-inner"},
        {"tlb ipa wins over stage1",
         [] {
             // ipa and stage1 share the two-bit field at bits 3:2, where ipa is 2 and stage1 is 1.
             // With both set the field holds 2, hence 0x08 on top of 0xE00. The text still says
             // stage1, and mentions ipa only as the label of an address.
             auto m = tlb(DVM::scope_hyp, DVM::security_secure);
             m->ipa = true;
             m->stage1 = true;
             return m;
         },
         0xE08, 0, "tlbinv-hyp-s-stage1-inner"},
        {"tlb ipa address",
         [] {
             auto m = tlb(DVM::scope_guest, DVM::security_secure);
             m->ipa = true;
             m->hasAddress = true;
             m->address = 0x1000;
             // Shareability has no place in the packet: 0xA09 is guest, secure, ipa and the
             // address flag, and only the text shows outer.
             m->shareability = DVM::shareability_outer;
             return m;
         },
         0xA09, 0x1000, "tlbinv-guest-s-ipa:0x0000000000001000-outer"},
        {"tlb address bit 40", [] { return tlbAt(uint64_t(1) << 40); }, 0x601, 0x8,
         "tlbinv-monitor-s-va:0x0000010000000000-inner"},
        {"tlb address bits 44:41", [] { return tlbAt(uint64_t(0xF) << 41); }, 0x601, uint64_t(0xF) << 40, nullptr},
        {"tlb address bits 48:45", [] { return tlbAt(uint64_t(0xF) << 45); }, 0x601 | uint64_t(0xF) << 40, 0, nullptr},
        {"tlb address bits 52:49", [] { return tlbAt(uint64_t(0xF) << 49); }, 0x601, uint64_t(0xF) << 44, nullptr},
        {"tlb address bits 56:53", [] { return tlbAt(uint64_t(0xF) << 53); }, 0x601 | uint64_t(0xF) << 44, 0, nullptr},
        {"tlb address bits 63:57 and 3:0 dropped", [] { return tlbAt(0xFE0000000000000F); }, 0x601, 0, nullptr},
        {"bp no address", [] { return std::make_unique<DVM::BranchPredictorInvalidate>(); }, 0x1000, 0, "bpinv"},
        {"bp address",
         [] {
             auto m = std::make_unique<DVM::BranchPredictorInvalidate>();
             m->hasAddress = true;
             m->address = 0x123F;
             // Unlike a TLB message, this kind prints its shareability only when it is not inner.
             m->shareability = DVM::shareability_outer;
             return m;
         },
         0x1001, 0x1230, "bpinv-va:0x000000000000123f-outer"},
        {"bp odd shareability",
         [] {
             auto m = std::make_unique<DVM::BranchPredictorInvalidate>();
             m->shareability = 7;
             return m;
         },
         0x1000, 0, "bpinv-<unknown>"},
        {"phys address and index",
         [] {
             auto m = std::make_unique<DVM::PhysicalInstructionCacheInvalidate>();
             m->security = DVM::security_nonsecure;
             m->hasAddress = true;
             // A physical address is not scattered as a TLB address is: bit 63 stays where it was
             // and only bits 3:0 are cleared.
             m->address = 0x800012345678ABCF;
             m->hasVaIndex = true;
             // Bits 27:12 of the index go to operation bits 31:16, so 0xABCDE000 is sent as 0xBCDE
             // and its top digit is lost. The flag for the index is both bits of 0x60.
             m->vaIndex = 0xABCDE000;
             return m;
         },
         0xBCDE2361, 0x800012345678ABC0, "phyicinv-ns-pa:0x800012345678abcf-vaindex:0x00000000abcde000"},
        {"phys index without address",
         [] {
             auto m = std::make_unique<DVM::PhysicalInstructionCacheInvalidate>();
             m->security = DVM::security_secure;
             m->hasVaIndex = true;
             // An index without an address is invalid, yet encode still sends it; the text leaves
             // the index out.
             m->vaIndex = 0xABCDE000;
             return m;
         },
         0xBCDE2260, 0, "ERROR-phyicinv-s"},
        {"virt every field",
         [] {
             auto m = std::make_unique<DVM::VirtualInstructionCacheInvalidate>();
             m->scope = DVM::scope_guest;
             m->security = DVM::security_nonsecure;
             m->hasVmid = true;
             // Only eight bits of VMID and of ASID fit here: 0x1FF is sent as 0xFF and 0x1AB as
             // 0xAB, while the text prints 511 and 427.
             m->vmid = 0x1FF;
             m->hasAsid = true;
             m->asid = 0x1AB;
             m->hasAddress = true;
             m->address = 0x4567;
             return m;
         },
         0xFFAB3B61, 0x4560, "virticinv-guest-ns-vmid:511-asid:427-va:0x0000000000004567"},
        {"virt reserved scope",
         [] {
             auto m = std::make_unique<DVM::VirtualInstructionCacheInvalidate>();
             // The two-bit wire scope has no code for the reserved scope, so it is sent as
             // monitor. The text reads the field and still says reserved.
             m->scope = DVM::scope_reserved;
             m->security = DVM::security_secure;
             return m;
         },
         0x3600, 0, "ERROR-virticinv-reserved-s"},
        {"sync", [] { return std::make_unique<DVM::Sync>(); }, 0xC000, 0, "sync"},
        {"hint", [] { return std::make_unique<DVM::Hint>(); }, 0x6000, 0, "hint"},
    };
    for (const PacketCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = c.make();
        // Starts non-zero so that the rows expecting 0 prove that encode writes the address word
        // even when the message has no address.
        uint64_t addressWord = 0xDEAD;
        EXPECT_EQ(m->encode(&addressWord), c.operationWord);
        EXPECT_EQ(addressWord, c.addressWord);
        if (c.printed != nullptr) {
            EXPECT_EQ(text(*m), c.printed);
        }
    }
}

// A round trip with every optional field set shows what survives the wire, and a second decode
// shows what happens to fields the packet does not flag.
TEST(DVMMessage, TLBInvalidateDecodesWhatItEncodes)
{
    auto sent = tlb(DVM::scope_guest, DVM::security_nonsecure);
    sent->hasVmid = true;
    sent->vmid = 0xAB;
    sent->hasAsid = true;
    sent->asid = 0xBEEF;
    sent->leaf = true;
    sent->ipa = true;
    sent->stage1 = true;
    sent->hasAddress = true;
    // All ones reveals each address bit that is lost: 63:57 and 3:0 come back as zero.
    sent->address = 0xFFFFFFFFFFFFFFFF;
    uint64_t a = 0;
    uint64_t w = sent->encode(&a);

    DVM::TLBInvalidate got;
    // Set to something other than the default, so the last check proves that decode leaves
    // shareability alone instead of resetting it.
    got.shareability = DVM::shareability_outer;
    got.decode(w, a);
    EXPECT_EQ(got.scope, DVM::scope_guest);
    EXPECT_EQ(got.security, DVM::security_nonsecure);
    EXPECT_TRUE(got.hasVmid);
    EXPECT_EQ(got.vmid, 0xABu);
    EXPECT_TRUE(got.hasAsid);
    EXPECT_EQ(got.asid, 0xBEEFu);
    EXPECT_TRUE(got.leaf);
    EXPECT_TRUE(got.ipa);
    // Both flags were set before encoding, but ipa took the shared field, so stage1 comes back
    // false.
    EXPECT_FALSE(got.stage1);
    EXPECT_TRUE(got.hasAddress);
    EXPECT_EQ(got.address, 0x01FFFFFFFFFFFFF0u); // bits 56:4 survive
    EXPECT_EQ(got.shareability, DVM::shareability_outer);

    // Fields whose valid bit is clear keep their values.
    DVM::TLBInvalidate kept;
    kept.vmid = 7;
    kept.asid = 9;
    kept.address = 0x1230;
    // The address word is deliberately non-zero: with operation bit 0 clear, decode must ignore it
    // and keep 0x1230.
    kept.decode(0x600, 0xFFFF0);
    EXPECT_EQ(kept.scope, DVM::scope_monitor);
    EXPECT_EQ(kept.vmid, 7u);
    EXPECT_EQ(kept.asid, 9u);
    EXPECT_EQ(kept.address, 0x1230u);
    EXPECT_FALSE(kept.hasAddress);
}

// The wire order differs from the enumeration: wire 1 is monitor, whose enumeration value is 4.
// All four codes decode to something, so a decoded scope is never the reserved one.
TEST(DVMMessage, WireScopeDecodes)
{
    const int32_t expected[4] = {DVM::scope_hyp_and_guest, DVM::scope_monitor, DVM::scope_guest, DVM::scope_hyp};
    for (uint64_t wire = 0; wire < 4; ++wire) {
        DVM::TLBInvalidate t;
        t.decode(wire << 10, 0);
        EXPECT_EQ(t.scope, expected[wire]);
        DVM::VirtualInstructionCacheInvalidate v;
        // The shift binds tighter than the OR, so wire 3 gives 0x3C00: kind 3 with scope code 3.
        v.decode(0x3000 | wire << 10, 0);
        EXPECT_EQ(v.scope, expected[wire]);
    }
}

TEST(DVMMessage, InstructionCacheInvalidatesLoseWhatThePacketCannotCarry)
{
    DVM::VirtualInstructionCacheInvalidate v;
    // These are the words that the full virtual case encodes to, except for the low address bits,
    // which are set here to show that decode clears them.
    v.decode(0xFFAB3B61, 0x456F);
    EXPECT_EQ(v.asid, 0xABu);
    EXPECT_EQ(v.vmid, 0xFFu);
    EXPECT_EQ(v.address, 0x4560u);
    EXPECT_TRUE(v.hasVmid && v.hasAsid && v.hasAddress);

    DVM::PhysicalInstructionCacheInvalidate p;
    // Preset to true because decode must clear it: the word has both index bits set, yet the index
    // is not read back.
    p.hasVaIndex = true;
    p.decode(0xBCDE2361, 0x123F);
    EXPECT_FALSE(p.hasVaIndex);
    EXPECT_TRUE(p.hasAddress);
    EXPECT_EQ(p.address, 0x123Fu); // a received address keeps its low bits
    EXPECT_EQ(p.security, DVM::security_nonsecure);
}

TEST(DVMMessage, FromPacketBuildsTheKindInBits14To12)
{
    // Kinds 5 and 7 have no message class, so the result is null and a caller has to check it
    // before use.
    EXPECT_EQ(DVM::Message::fromPacket(0x5000, 0), nullptr);
    EXPECT_EQ(DVM::Message::fromPacket(0x7000, 0), nullptr);
    struct Case {
        uint64_t w;
        uint64_t a;
        int32_t kind;
        const char* printed;
    };
    const Case cases[] = {
        {0xC000, 0, DVM::kind_sync, "sync"},
        {0x6000, 0, DVM::kind_hint, "hint"},
        {0x601, 0x1008, DVM::kind_tlb_invalidate, "tlbinv-monitor-s-va:0x0000010000001000-inner"},
        {0x1001, 0x12345, DVM::kind_bp_invalidate, "bpinv-va:0x0000000000012340"},
        {0x2201, 0x12345, DVM::kind_phys_icache_invalidate, "phyicinv-s-pa:0x0000000000012345"},
        {0x3600, 0, DVM::kind_virt_icache_invalidate, "virticinv-monitor-s"},
    };
    for (const Case& c : cases) {
        // The caller owns the returned object. In the TLB row, bit 3 of address word 0x1008
        // becomes address bit 40, giving 0x10000001000.
        std::unique_ptr<DVM::Message> m(DVM::Message::fromPacket(c.w, c.a));
        ASSERT_NE(m, nullptr) << c.printed;
        EXPECT_EQ(m->kind, c.kind);
        EXPECT_EQ(m->shareability, DVM::shareability_inner);
        EXPECT_EQ(text(*m), c.printed);
    }
}

TEST(DVMMessage, TLBInvalidateValidity)
{
    struct Case {
        int32_t scope;
        int32_t security;
        bool hasVmid, hasAsid, ipa, stage1, hasAddress;
        // A non-zero extension can stand in for the address an ipa operation needs: the first
        // guest row is invalid with 0 and the third is valid with 1. Bit 63 turns an otherwise
        // valid plain guest row invalid.
        uint64_t extension;
        bool valid;
    };
    const uint64_t bit63 = uint64_t(1) << 63;
    // Columns follow the struct order. Non-secure guest operations need a VMID as soon as they
    // carry an ASID, stage1 or an address; the hypervisor takes either world but no VMID; monitor
    // takes secure only.
    const Case cases[] = {
        // guest, secure
        {2, 2, false, false, true, false, false, 0, false},
        {2, 2, false, false, true, false, true, 0, true},
        {2, 2, false, false, true, false, false, 1, true},
        {2, 2, false, false, false, false, false, 0, true},
        {2, 2, false, false, false, false, false, bit63, false},
        // guest, non-secure
        {2, 3, true, false, true, false, false, 0, false},
        {2, 3, true, true, false, true, true, bit63, false},
        {2, 3, true, true, true, true, true, 0, true},
        {2, 3, false, false, false, false, false, 0, true},
        {2, 3, false, true, false, false, false, 0, false},
        {2, 3, false, false, false, true, false, 0, false},
        {2, 3, false, false, false, false, true, 0, false},
        {2, 3, false, false, true, false, true, 0, false},
        // guest, other security
        {2, 0, true, false, false, false, false, 0, false},
        {2, 1, true, false, false, false, false, 0, false},
        // hypervisor
        {3, 2, false, true, false, true, true, 0, true},
        {3, 3, false, false, false, false, false, 0, true},
        {3, 3, true, false, false, false, false, 0, false},
        {3, 0, false, false, false, false, false, 0, false},
        // monitor
        {4, 2, false, false, false, false, false, 0, true},
        {4, 3, false, false, false, false, false, 0, false},
        // others
        {0, 0, false, false, false, false, false, 0, false},
        {1, 2, false, false, false, false, false, 0, false},
        {5, 2, false, false, false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        DVM::TLBInvalidate m;
        m.scope = c.scope;
        m.security = c.security;
        m.hasVmid = c.hasVmid;
        m.hasAsid = c.hasAsid;
        m.ipa = c.ipa;
        m.stage1 = c.stage1;
        m.hasAddress = c.hasAddress;
        m.extension = c.extension;
        EXPECT_EQ(m.isValid(), c.valid) << text(m) << " extension " << std::hex << c.extension;
        // Searching from position 0 backwards makes this a prefix test, so the prefix must appear
        // exactly when isValid is false.
        EXPECT_EQ(text(m).rfind("ERROR-", 0) == 0, !c.valid);
    }
}

TEST(DVMMessage, InstructionCacheInvalidateValidity)
{
    struct VirtCase {
        int32_t scope;
        int32_t security;
        bool hasVmid, hasAsid, hasAddress;
        bool valid;
    };
    // Columns are scope, security, VMID, ASID, address, valid. Scope 0 accepts security 0 or 3 and
    // no operands. Secure guest needs ASID and address without a VMID; non-secure guest needs a
    // VMID, and an ASID only together with an address. Scope 3 needs non-secure and an address,
    // without a VMID.
    const VirtCase virtCases[] = {
        {0, 0, false, false, false, true},  {0, 3, false, false, false, true},  {0, 2, false, false, false, false},
        {0, 3, true, false, false, false},  {0, 3, false, true, false, false},  {0, 3, false, false, true, false},
        {2, 2, false, true, true, true},    {2, 2, true, true, true, false},    {2, 2, false, false, true, false},
        {2, 3, true, false, false, true},   {2, 3, true, true, true, true},     {2, 3, true, true, false, false},
        {2, 3, false, false, false, false}, {2, 0, true, true, true, false},    {3, 3, false, false, true, true},
        {3, 3, false, true, true, true},    {3, 3, true, false, true, false},   {3, 3, false, false, false, false},
        {3, 2, false, false, true, false},  {4, 0, true, true, true, true},     {4, 3, false, false, false, true},
        {4, 1, false, false, false, false}, {1, 2, false, false, false, false}, {9, 2, false, false, false, false},
    };
    for (const VirtCase& c : virtCases) {
        DVM::VirtualInstructionCacheInvalidate m;
        m.scope = c.scope;
        m.security = c.security;
        m.hasVmid = c.hasVmid;
        m.hasAsid = c.hasAsid;
        m.hasAddress = c.hasAddress;
        EXPECT_EQ(m.isValid(), c.valid) << text(m);
    }

    struct PhysCase {
        int32_t security;
        bool hasAddress, hasVaIndex;
        bool valid;
    };
    // Only security 2 and 3 are accepted, and an index is valid only beside an address.
    const PhysCase physCases[] = {
        {2, false, false, true}, {3, true, true, true},    {3, false, true, false},
        {0, true, false, false}, {1, false, false, false},
    };
    for (const PhysCase& c : physCases) {
        DVM::PhysicalInstructionCacheInvalidate m;
        m.security = c.security;
        m.hasAddress = c.hasAddress;
        m.hasVaIndex = c.hasVaIndex;
        EXPECT_EQ(m.isValid(), c.valid) << text(m);
    }
}

TEST(DVMMessage, EnumerationTexts)
{
    EXPECT_STREQ(DVM::kindText(0), "tlbinv");
    EXPECT_STREQ(DVM::kindText(2), "phyicinv");
    EXPECT_STREQ(DVM::kindText(3), "virticinv");
    EXPECT_STREQ(DVM::kindText(5), "<unknown>");
    // Kind values are not contiguous, so the text cannot come from a plain index into a table.
    EXPECT_STREQ(DVM::kindText(10000), "simulator");
    EXPECT_STREQ(DVM::scopeText(0), "hyp+guest");
    EXPECT_STREQ(DVM::scopeText(4), "monitor");
    EXPECT_STREQ(DVM::scopeText(-1), "<unknown>");
    EXPECT_STREQ(DVM::securityText(0), "s+ns");
    EXPECT_STREQ(DVM::securityText(1), "reserved");
    EXPECT_STREQ(DVM::securityText(4), "<unknown>");
    EXPECT_STREQ(DVM::shareabilityText(1), "outer");
    EXPECT_STREQ(DVM::shareabilityText(2), "<unknown>");
    EXPECT_STREQ(DVM::responseText(0), "ok");
    EXPECT_STREQ(DVM::responseText(1), "<unknown>");
    EXPECT_STREQ(DVM::responseText(2), "error");

    std::ostringstream out;
    out << std::hex;
    // The id prints as unsigned decimal even on a hex stream, and the ff that follows proves the
    // stream's base was put back.
    DVM::printNodeId(out, -1) << ' ' << 255;
    EXPECT_EQ(out.str(), "id:4294967295 ff");

    // An error wins in either position, so the order in which answers are merged does not matter.
    EXPECT_EQ(DVM::combine(DVM::response_ok, DVM::response_error), DVM::response_error);
    EXPECT_EQ(DVM::combine(DVM::response_error, DVM::response_ok), DVM::response_error);
}

TEST(DVMMessage, PrintLeavesTheStreamsFormatAsItWas)
{
    DVM::TLBInvalidate m;
    m.scope = DVM::scope_guest;
    m.security = DVM::security_nonsecure;
    m.hasVmid = true;
    m.vmid = 18;
    std::ostringstream out;
    // The pending width of 6 would pad the first thing written. print must neither use it up nor
    // lose it, and must write VMID 18 in decimal despite hex.
    out << std::hex << std::showbase << std::setfill('*') << std::setw(6);
    m.print(out);
    out << std::noshowbase;
    EXPECT_EQ(out.width(), 6);
    // Clears the width that print preserved, so '|' is not padded; the next field then shows that
    // hex and the '*' fill survived.
    out << std::setw(0) << '|' << std::setw(4) << 255;
    EXPECT_EQ(out.str(), "tlbinv-guest-ns-vmid:18-inner|**ff");
}

} // namespace
