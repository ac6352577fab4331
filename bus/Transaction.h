#pragma once

#include "bus/Range.h"
#include "runtime/core/ZeroResult.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace pv {

// Direction tags of the direction-dependent templates.
struct AccessRead {};
struct AccessWrite {};

template <class A>
class Channel;
template <class A>
struct DownstreamRequest;

// Opaque handle of whatever granted direct access (a memory page).
class RevokeTransaction;

// The status of one access; only 1 is success.
class Tx_Result {
public:
    enum : uint32_t {
        UNDEFINED = 0,
        OK = 1,
        ABORT = 2,
        WAIT = 3,
        WONTPREFETCH = 5,
        DECODEABORT = 6,
        EXCLUSIVEABORT = 7,
        ALIGNMENTABORT = 8,
        TRANSFAULT = 9,
        RESET_OCCURRED = 10,
    };

    constexpr Tx_Result() = default;
    constexpr explicit Tx_Result(uint32_t status) : status_(status) {}

    constexpr uint32_t status() const { return status_; }
    constexpr bool isOK() const { return status_ == OK; }
    constexpr bool operator==(const Tx_Result& other) const { return status_ == other.status_; }
    constexpr bool operator!=(const Tx_Result& other) const { return status_ != other.status_; }

    // "OK", "ABORT", ...; codes without a name give "Unknown".
    static const char* name(uint32_t status);
    const char* name() const { return name(status_); }

private:
    uint32_t status_ = UNDEFINED;
};

} // namespace pv

namespace kl {
// A call that nothing answers yields status 0, whatever the default constructor gives.
template <>
struct ZeroResult<pv::Tx_Result> {
    static pv::Tx_Result value() { return pv::Tx_Result(0u); }
};
} // namespace kl

namespace pv {

// `flags` bits of the attribute record.
namespace attr {
constexpr uint32_t kInnerShift = 0;
constexpr uint32_t kOuterShift = 4;
constexpr uint32_t kDomainShift = 8;
constexpr uint32_t kPrivileged = 1u << 10;
constexpr uint32_t kNonSecure = 1u << 11;
constexpr uint32_t kInstruction = 1u << 12;
constexpr uint32_t kExclusive = 1u << 17;
constexpr uint32_t kDebug = 1u << 18;
constexpr uint32_t kBit19 = 1u << 19;
constexpr uint32_t kLocked = 1u << 20;
constexpr uint32_t kTranslationLow = 1u << 21;
constexpr uint32_t kNotRoutedByAddress = 1u << 22;
constexpr uint32_t kTranslationHigh = 1u << 24;
constexpr uint32_t kSpecialMask = 0xF; // `extra` bits 3:0
constexpr uint32_t kSpecialAtomic = 2;
} // namespace attr

// The trace description of the `flags` word.
extern const char* const kTransactionAttributesDescription;

// The attribute record that travels with every access.
struct TransactionAttributes {
    uint32_t flags = 0;
    uint32_t masterId = 0xFFFFFFFF;
    uint32_t userFlags = 0;
    uint32_t extra = 0;
    void* extension = nullptr;

    uint32_t domain() const { return (flags >> attr::kDomainShift) & 3; }
    bool isNonSecure() const { return (flags & attr::kNonSecure) != 0; }
    bool isPrivileged() const { return (flags & attr::kPrivileged) != 0; }
    bool isInstruction() const { return (flags & attr::kInstruction) != 0; }
    bool isExclusive() const { return (flags & attr::kExclusive) != 0; }
    bool isDebug() const { return (flags & attr::kDebug) != 0; }
    bool isLocked() const { return (flags & attr::kLocked) != 0; }
    // (bit 24, bit 21): 1 translated, 2 non-stallable, 3 translation-fault flow.
    uint32_t translationCode() const
    {
        return ((flags & attr::kTranslationHigh) ? 2u : 0u) | ((flags & attr::kTranslationLow) ? 1u : 0u);
    }
    uint32_t special() const { return extra & attr::kSpecialMask; }

    bool operator==(const TransactionAttributes& o) const
    {
        return flags == o.flags && masterId == o.masterId && userFlags == o.userFlags && extra == o.extra &&
               extension == o.extension;
    }
    bool operator!=(const TransactionAttributes& o) const { return !(*this == o); }
    // By flags, then (extra << 32 | userFlags), then masterId, then extension.
    bool operator<(const TransactionAttributes& o) const;
};

// "id:<master>-<s|ns>-<address>-<size>Bx<beats>-<IiNSPp>..." as the logger prints an access.
std::string describeAccess(const TransactionAttributes& attributes, uint64_t address, uint64_t size, uint32_t beats);

// Coherency operations; an ordinary access carries `Default`.
enum class HQXOperation : uint32_t {
    ReadNoSnoop = 0,
    ReadOnce = 1,
    ReadClean = 2,
    ReadShared = 3,
    ReadNotSharedDirty = 4,
    ReadUnique = 5,
    CleanShared = 6,
    CleanInvalid = 7,
    MakeInvalid = 8,
    CleanUnique = 9,
    MakeUnique = 10,
    WriteNoSnoop = 11,
    PseudoWriteOnce = 12,
    WriteUnique = 13,
    WriteLineUnique = 14,
    WriteBack = 15,
    WriteClean = 16,
    Evict = 17,
    Default = 18,
    MemoryBarrier = 19,
    SynchronisationBarrier = 20,
    NoOperation = 21,
    DebugRead = 22,
    DebugWrite = 23,
};
constexpr uint32_t kHQXOperationCount = 24;
constexpr uint32_t kOperationCodeMask = 0x3F;

// The operation's name; codes above 23 give "<Error>".
const char* hqxOperationName(uint32_t code);

// Two rows of 24 effective operations: row 0 for domains 0 and 3, row 1 for domains 1 and 2.
extern const uint8_t pageOperationTable[2 * kHQXOperationCount];

// Extension data of special accesses; kind 2 is an atomic descriptor.
class UserPayloadBase {
public:
    enum : int32_t { kAtomic = 2 };

    virtual ~UserPayloadBase() = default;

    uint64_t size = 0;
    void* data = nullptr;
    int32_t kind = 0;
};

// Host metadata bytes (one per 16-byte granule) over [base, top], and the
// permission pairs: even bits reading, odd bits writing.
struct MetadataWindow {
    uint8_t* buffer = nullptr;
    uint64_t base = 1;
    uint64_t top = 0;
    uint64_t permissions = 3;

    bool empty() const { return top < base; }
    void reset()
    {
        buffer = nullptr;
        base = 1;
        top = 0;
        permissions = 0;
    }
    // Intersects with a channel's downstream window and moves to its upstream addresses.
    void mapToUpstream(uint64_t downLow, uint64_t downHigh, uint64_t upLow);
    template <class A>
    void mapToUpstream(const Channel<A>& channel);
};

// The state of one access, owned by its issuer and reused for its next one.
struct TransactionRecord {
    uint32_t operation = static_cast<uint32_t>(HQXOperation::Default);
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t responseFlags = 0;
    uint8_t headPadding[3] = {0, 0, 0};
    uint8_t* data = nullptr;
    UserPayloadBase* payload = nullptr;
    uint8_t* directWritePointer = nullptr;
    const uint8_t* directReadPointer = nullptr;
    RevokeTransaction* directProvider = nullptr;
    range directWindow;
    uint8_t wantDirectAccess = 0;
    uint8_t watchWrites = 0;
    uint8_t uniformAnswer = 0;
    uint8_t readServedDirectly = 0;
    uint8_t writeServedDirectly = 0;
    uint64_t metadataPosition = 0;
    uint8_t* metadataBuffer = nullptr;
    MetadataWindow metadataWindow;
    uint64_t timeDownstream = 0;
    uint64_t directReadTime = 0;
    uint64_t directWriteTime = 0;
    uint32_t beats = 1;
    uint8_t* responses = nullptr;
    uint32_t beatsDone = 0;
    int32_t width = -1;

    // Bytes per beat: 2^width, 0 for width -1 (or any width without data).
    uint64_t beatSize() const { return width >= 0 && width < 64 ? uint64_t(1) << width : 0; }
    uint32_t operationCode() const { return operation & kOperationCodeMask; }

    void requestDirectAccess(bool want, bool watch);
    void resetProgress();
    // Records one beat's status; true while beats remain.
    bool recordBeatResult(uint8_t status);
    // Fills every remaining response byte with 2 and counts all beats done.
    void abortAllBeats();
    // Moves direct pointers and windows from a channel's downstream to its upstream addresses.
    void mapToUpstream(uint64_t downLow, uint64_t downHigh, uint64_t upLow);
    template <class A>
    void mapToUpstream(const Channel<A>& channel);
};

static_assert(offsetof(TransactionRecord, data) == 16, "the record's head is 16 bytes");

// An access as a slave sees it: the address in its own space and the records.
class Transaction {
public:
    Transaction(uint64_t address, TransactionRecord* record, const TransactionAttributes* attributes)
        : address_(address), record_(record), attributes_(attributes)
    {
    }
    // Written out, so a transaction is passed by reference to a copy the caller makes: passed by value,
    // its 24 bytes go through memory, and a copy that loads them in other widths than they were stored
    // with stalls on store forwarding at every hop. Each word is copied on its own, through a register.
    Transaction(const Transaction& other)
        : address_(wordCopy(other.address_)), record_(wordCopy(other.record_)), attributes_(wordCopy(other.attributes_))
    {
    }
    Transaction& operator=(const Transaction&) = default;

    uint64_t getAddress() const { return address_; }
    TransactionRecord* getRecord() const { return record_; }
    const TransactionAttributes* getAttributes() const { return attributes_; }
    int32_t getWidth() const { return record_->width; }
    uint64_t getAccessByteWidth() const { return record_->beatSize(); }
    bool isDebug() const { return attributes_->isDebug(); }
    bool isExclusive() const { return attributes_->isExclusive(); }
    bool isNonSecure() const { return attributes_->isNonSecure(); }
    bool isPrivileged() const { return attributes_->isPrivileged(); }
    bool isInstruction() const { return attributes_->isInstruction(); }

private:
    template <class T>
    static T wordCopy(T value)
    {
        asm("" : "+r"(value));
        return value;
    }

protected:
    uint64_t address_;
    TransactionRecord* record_;
    const TransactionAttributes* attributes_;
};

class ReadTransaction : public Transaction {
public:
    using Transaction::Transaction;

    // Store a register value at the access's width; each answers status 1.
    // Only bytes inside the value are copied, from the address's lane in it;
    // bytes of the access beyond the value are zero.
    Tx_Result setData8(uint8_t value) const;
    Tx_Result setData16(uint16_t value) const;
    Tx_Result setData32(uint32_t value) const
    {
        // The common case, an access as wide as the value, stays in line.
        if (getRecord()->width == 2 && getRecord()->data != nullptr) {
            const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
            std::memcpy(getRecord()->data, bytes, 4);
            return Tx_Result(Tx_Result::OK);
        }
        return setDataLanes32(value);
    }
    Tx_Result setData64(uint64_t value) const
    {
        if (getRecord()->width == 3 && getRecord()->data != nullptr) {
            const uint8_t bytes[8] = {uint8_t(value),       uint8_t(value >> 8),  uint8_t(value >> 16),
                                      uint8_t(value >> 24), uint8_t(value >> 32), uint8_t(value >> 40),
                                      uint8_t(value >> 48), uint8_t(value >> 56)};
            std::memcpy(getRecord()->data, bytes, 8);
            return Tx_Result(Tx_Result::OK);
        }
        return setDataLanes64(value);
    }
    Tx_Result setData128(uint64_t low, uint64_t high) const;

private:
    Tx_Result setDataLanes32(uint32_t value) const;
    Tx_Result setDataLanes64(uint64_t value) const;
    void store(const uint8_t* bytes, unsigned size) const;
};

class WriteTransaction : public Transaction {
public:
    using Transaction::Transaction;

    // The beat's bytes from the address's lane of a register of that size;
    // lanes outside the access read 0.
    uint8_t getData8() const;
    uint16_t getData16() const;
    uint32_t getData32() const
    {
        if (getRecord()->width == 2 && getRecord()->data != nullptr) {
            uint8_t bytes[4];
            std::memcpy(bytes, getRecord()->data, 4);
            return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        }
        return getDataLanes32();
    }
    uint64_t getData64() const;

private:
    uint32_t getDataLanes32() const;
    void load(uint8_t* bytes, unsigned size) const;
};

// The answer of a direct-access probe.
struct DirectAccessGrant {
    enum : uint32_t { kRead = 1, kWrite = 2, kReadWrite = 3 };

    uint64_t base = 1;
    uint64_t top = 0;
    uint8_t* hostPointer = nullptr;
    uint32_t access = 0;
    uint64_t readTime = 0;
    uint64_t writeTime = 0;
};

// The effective operation of an access at a memory: the operation code looked up
// by shareability domain; codes above 23 come back unchanged.
inline uint32_t attributeClass(const TransactionRecord& record, const TransactionAttributes& attributes)
{
    const uint32_t code = record.operationCode();
    if (code >= kHQXOperationCount)
        return code;
    const uint32_t domain = attributes.domain();
    const uint32_t row = domain == 1 || domain == 2 ? 1 : 0;
    return pageOperationTable[row * kHQXOperationCount + code];
}

} // namespace pv
