#include "bus/Transaction.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pv {

const char* const kTransactionAttributesDescription =
    "Transaction Attributes: [12] Instruction fetch [11] Non-secure, [10] Privileged, [9:8] shareability domain "
    "(0=nsh, 1=ish, 2=osh, 3=system), [7:4] outer memory attributes, [3:0] inner memory attributes ([7]/[3] "
    "Allocate (Other Allocate when read), [6]/[2] Allocate (Other Allocate when write), [5]/[1] Modifiable, [4]/[0] "
    "Bufferable). All other bits are implementation defined";

const char* Tx_Result::name(uint32_t status)
{
    static const char* const names[] = {"Undefined",      "OK",           "ABORT",         "WAIT",
                                        nullptr,          "WONTPREFETCH", "DECODEABORT",   "EXCLUSIVEABORT",
                                        "ALIGNMENTABORT", "TRANSFAULT",   "RESET_OCCURRED"};
    if (status < sizeof(names) / sizeof(names[0]) && names[status] != nullptr)
        return names[status];
    return "Unknown";
}

bool TransactionAttributes::operator<(const TransactionAttributes& o) const
{
    if (flags != o.flags)
        return flags < o.flags;
    const uint64_t mine = uint64_t(extra) << 32 | userFlags;
    const uint64_t theirs = uint64_t(o.extra) << 32 | o.userFlags;
    if (mine != theirs)
        return mine < theirs;
    if (masterId != o.masterId)
        return masterId < o.masterId;
    return reinterpret_cast<uintptr_t>(extension) < reinterpret_cast<uintptr_t>(o.extension);
}

namespace {

void appendBits4(std::string& out, uint32_t nibble)
{
    for (int bit = 3; bit >= 0; --bit)
        out += (nibble >> bit) & 1 ? '1' : '0';
}

} // namespace

std::string describeAccess(const TransactionAttributes& attributes, uint64_t address, uint64_t size, uint32_t beats)
{
    char head[96];
    std::snprintf(head, sizeof(head), "id:%" PRIu32 "-%s-%016" PRIx64 "-%" PRIu64 "Bx%" PRIu32 "-", attributes.masterId,
                  attributes.isNonSecure() ? "ns" : "s", address, size, beats);
    std::string out = head;
    out += attributes.isInstruction() ? 'I' : 'i';
    out += attributes.isNonSecure() ? 'N' : 'S';
    out += attributes.isPrivileged() ? 'P' : 'p';
    if (attributes.isLocked())
        out += "-lock";
    if (attributes.isExclusive())
        out += "-excl";
    out += "-ic";
    appendBits4(out, (attributes.flags >> attr::kInnerShift) & 0xF);
    out += "-oc";
    appendBits4(out, (attributes.flags >> attr::kOuterShift) & 0xF);
    if (attributes.userFlags != 0) {
        char user[16];
        std::snprintf(user, sizeof(user), "-u%" PRIx32, attributes.userFlags);
        out += user;
    }
    static const char* const translation[] = {"", "-ATSTranslatedAccess", "-NonStallable", "-TransFaultFlow"};
    out += translation[attributes.translationCode()];
    return out;
}

const char* hqxOperationName(uint32_t code)
{
    static const char* const names[kHQXOperationCount] = {
        "ReadNoSnoop",     "ReadOnce",           "ReadClean",
        "ReadShared",      "ReadNotSharedDirty", "ReadUnique",
        "CleanShared",     "CleanInvalid",       "MakeInvalid",
        "CleanUnique",     "MakeUnique",         "WriteNoSnoop",
        "PseudoWriteOnce", "WriteUnique",        "WriteLineUnique",
        "WriteBack",       "WriteClean",         "Evict",
        "Default",         "MemoryBarrier",      "SynchronisationBarrier",
        "NoOperation",     "DebugRead",          "DebugWrite"};
    return code < kHQXOperationCount ? names[code] : "<Error>";
}

// clang-format off
const uint8_t pageOperationTable[2 * kHQXOperationCount] = {
    // non-shareable and system
    0, 0, 0, 0, 0, 0, 6, 7, 8, 21, 21, 11, 11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23,
    // inner and outer shareable
    1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
};
// clang-format on

void MetadataWindow::mapToUpstream(uint64_t downLow, uint64_t downHigh, uint64_t upLow)
{
    if (empty())
        return;
    const uint64_t start = std::max(base, downLow);
    const uint64_t end = std::min(top, downHigh);
    if (downHigh < downLow || end < start) {
        reset();
        return;
    }
    if (buffer != nullptr)
        buffer += (start - base) / 16;
    base = start + (upLow - downLow);
    top = end + (upLow - downLow);
}

void TransactionRecord::requestDirectAccess(bool want, bool watch)
{
    wantDirectAccess = want;
    watchWrites = watch;
    directReadPointer = nullptr;
    directWritePointer = nullptr;
    directWindow = range();
}

void TransactionRecord::resetProgress()
{
    directReadPointer = nullptr;
    directWritePointer = nullptr;
    readServedDirectly = 0;
    writeServedDirectly = 0;
    uniformAnswer = 0;
    directWindow = range();
    metadataWindow.reset();
}

bool TransactionRecord::recordBeatResult(uint8_t status)
{
    if (beatsDone >= beats)
        return false;
    if (responses != nullptr)
        responses[beatsDone] = status;
    ++beatsDone;
    const uint64_t size = beatSize();
    if (beatsDone == beats) {
        if (data != nullptr)
            data -= uint64_t(beats - 1) * size;
        return false;
    }
    if (data != nullptr)
        data += size;
    return true;
}

void TransactionRecord::abortAllBeats()
{
    if (responses != nullptr)
        std::memset(responses, Tx_Result::ABORT, beats);
    beatsDone = beats;
}

void TransactionRecord::mapToUpstream(uint64_t downLow, uint64_t downHigh, uint64_t upLow)
{
    if (!directWindow.empty()) {
        const uint64_t start = std::max(directWindow.low, downLow);
        const uint64_t end = std::min(directWindow.high, downHigh);
        if (downHigh < downLow || end < start) {
            // Pointers past their window would point outside what was granted.
            directReadPointer = nullptr;
            directWritePointer = nullptr;
            directWindow = range();
        } else {
            const uint64_t skip = start - directWindow.low;
            if (directReadPointer != nullptr)
                directReadPointer += skip;
            if (directWritePointer != nullptr)
                directWritePointer += skip;
            directWindow.low = start + (upLow - downLow);
            directWindow.high = end + (upLow - downLow);
        }
    }
    metadataWindow.mapToUpstream(downLow, downHigh, upLow);
}

void ReadTransaction::store(const uint8_t* bytes, unsigned size) const
{
    const int32_t width = record_->width;
    uint8_t* data = record_->data;
    if (data == nullptr || width < 0 || width > 4)
        return;
    const unsigned n = 1u << width;
    if (n == size) {
        std::memcpy(data, bytes, n);
        return;
    }
    const unsigned offset = size == 1 ? 0 : unsigned(address_ & (size - 1));
    const unsigned copied = std::min(n, size - offset);
    std::memcpy(data, bytes + offset, copied);
    std::memset(data + copied, 0, n - copied);
}

namespace {

template <class T>
void toBytes(T value, uint8_t* bytes)
{
    for (unsigned i = 0; i < sizeof(T); ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}

template <class T>
T fromBytes(const uint8_t* bytes)
{
    T value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        value |= T(bytes[i]) << (8 * i);
    return value;
}

} // namespace

Tx_Result ReadTransaction::setData8(uint8_t value) const
{
    store(&value, 1);
    return Tx_Result(Tx_Result::OK);
}

Tx_Result ReadTransaction::setData16(uint16_t value) const
{
    uint8_t bytes[2];
    toBytes(value, bytes);
    store(bytes, 2);
    return Tx_Result(Tx_Result::OK);
}

Tx_Result ReadTransaction::setDataLanes32(uint32_t value) const
{
    uint8_t bytes[4];
    toBytes(value, bytes);
    store(bytes, 4);
    return Tx_Result(Tx_Result::OK);
}

Tx_Result ReadTransaction::setDataLanes64(uint64_t value) const
{
    uint8_t bytes[8];
    toBytes(value, bytes);
    store(bytes, 8);
    return Tx_Result(Tx_Result::OK);
}

Tx_Result ReadTransaction::setData128(uint64_t low, uint64_t high) const
{
    if (record_->width != 4)
        return setDataLanes64(low);
    uint8_t bytes[16];
    toBytes(low, bytes);
    toBytes(high, bytes + 8);
    store(bytes, 16);
    return Tx_Result(Tx_Result::OK);
}

void WriteTransaction::load(uint8_t* bytes, unsigned size) const
{
    std::memset(bytes, 0, size);
    const int32_t width = record_->width;
    const uint8_t* data = record_->data;
    if (data == nullptr || width < 0 || width > 4)
        return;
    const unsigned n = 1u << width;
    if (n == size) {
        std::memcpy(bytes, data, n);
        return;
    }
    const unsigned offset = size == 1 ? 0 : unsigned(address_ & (size - 1));
    std::memcpy(bytes + offset, data, std::min(n, size - offset));
}

uint8_t WriteTransaction::getData8() const
{
    uint8_t bytes[1];
    load(bytes, 1);
    return bytes[0];
}

uint16_t WriteTransaction::getData16() const
{
    uint8_t bytes[2];
    load(bytes, 2);
    return fromBytes<uint16_t>(bytes);
}

uint32_t WriteTransaction::getDataLanes32() const
{
    uint8_t bytes[4];
    load(bytes, 4);
    return fromBytes<uint32_t>(bytes);
}

uint64_t WriteTransaction::getData64() const
{
    uint8_t bytes[8];
    load(bytes, 8);
    return fromBytes<uint64_t>(bytes);
}

} // namespace pv
