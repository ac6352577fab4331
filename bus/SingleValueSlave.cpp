#include "bus/SingleValueSlave.h"

#include "bus/AtomicRequest.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostPageMapping.h"

#include <algorithm>
#include <cstring>
#include <new>

using pv::Tx_Result;

namespace {

// Used when the pattern is empty.
constexpr size_t kZeroPatternSize = 144;

// Operations that carry no data: CleanShared .. MakeUnique, Evict, MemoryBarrier, SynchronisationBarrier.
constexpr uint32_t kDatalessOperations = 0x1A07C0;

bool isDataless(const pv::TransactionRecord& record)
{
    const uint32_t code = record.operationCode();
    return code < 32 && ((kDatalessOperations >> code) & 1) != 0;
}

// Codes above 2 are used by no creator; they abort.
Tx_Result mapResponse(uint32_t code)
{
    if (code == 0)
        return Tx_Result(Tx_Result::OK);
    if (code == 2)
        return Tx_Result(Tx_Result::DECODEABORT);
    return Tx_Result(Tx_Result::ABORT);
}

far_atomic::AtomicRequest* atomicOf(const pv::TransactionRecord& record)
{
    if (record.payload == nullptr || record.payload->kind != pv::UserPayloadBase::kAtomic)
        return nullptr;
    return static_cast<far_atomic::AtomicRequest*>(record.payload->data);
}

// Copies `size` bytes of the page from `offset` on, wrapping to the page start.
void copyWrapped(uint8_t* out, const uint8_t* page, uint64_t offset, uint64_t size)
{
    offset &= SingleValueSlave::kPageSize - 1;
    while (size != 0) {
        const uint64_t chunk = std::min<uint64_t>(size, SingleValueSlave::kPageSize - offset);
        std::memcpy(out, page + offset, chunk);
        out += chunk;
        size -= chunk;
        offset = 0;
    }
}

} // namespace

SingleValueSlave::SingleValueSlave(const pv::SingleValueSlaveConfig& config)
    : readResponse_(config.readResponse), writeResponse_(config.writeResponse),
      grantsDirectAccess_(config.grantsDirectAccess != 0)
{
    page_ = static_cast<uint8_t*>(kl::mmap::allocate(kPageSize, kl::mmap::READ_WRITE));
    if (page_ == nullptr)
        throw std::bad_alloc();
    const std::vector<uint8_t> zeros(kZeroPatternSize, 0);
    const std::vector<uint8_t>& pattern = config.pattern.empty() ? zeros : config.pattern;
    for (size_t filled = 0; filled < kPageSize;) {
        const size_t chunk = std::min(pattern.size(), kPageSize - filled);
        std::memcpy(page_ + filled, pattern.data(), chunk);
        filled += chunk;
    }
    kl::mmap::protect(page_, kPageSize, kl::mmap::READ);

    kl::bindMemberBehaviour<&SingleValueSlave::readAccess>(read, this);
    kl::bindMemberBehaviour<&SingleValueSlave::writeAccess>(write, this);
    kl::bindMemberBehaviour<&SingleValueSlave::readAccess>(debugRead, this);
    kl::bindMemberBehaviour<&SingleValueSlave::writeAccess>(debugWrite, this);
    kl::bindMemberBehaviour<&SingleValueSlave::routeRead>(doReadAccess, this);
    kl::bindMemberBehaviour<&SingleValueSlave::routeWrite>(doWriteAccess, this);
}

SingleValueSlave::~SingleValueSlave()
{
    kl::mmap::release(page_);
}

Tx_Result SingleValueSlave::readAccess(pv::ReadTransaction transaction)
{
    return serve(*transaction.getAttributes(), *transaction.getRecord(), transaction.getAddress(), true);
}

Tx_Result SingleValueSlave::writeAccess(pv::WriteTransaction transaction)
{
    return serve(*transaction.getAttributes(), *transaction.getRecord(), transaction.getAddress(), false);
}

void SingleValueSlave::handleAccess(Tx_Result& result, pv::DownstreamRequest<pv::AccessRead>* request)
{
    result = serve(request->channel->attributes, *request->transaction, request->address, true);
}

void SingleValueSlave::handleAccess(Tx_Result& result, pv::DownstreamRequest<pv::AccessWrite>* request)
{
    result = serve(request->channel->attributes, *request->transaction, request->address, false);
}

template <class A>
static Tx_Result routeToPage(SingleValueSlave& slave, pv::DownstreamRequest<A>* request)
{
    const uint64_t pageBase = request->address & ~uint64_t(SingleValueSlave::kPageSize - 1);
    request->channel->restrictRange(pv::RangeRestriction{pageBase, pageBase | 0xFFF, pageBase});
    Tx_Result result;
    return request->complete(result, &slave);
}

Tx_Result SingleValueSlave::routeRead(pv::DownstreamRequest<pv::AccessRead>* request)
{
    return routeToPage(*this, request);
}

Tx_Result SingleValueSlave::routeWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
{
    return routeToPage(*this, request);
}

Tx_Result SingleValueSlave::serve(const pv::TransactionAttributes& attributes, pv::TransactionRecord& record,
                                  uint64_t address, bool isRead)
{
    Tx_Result result;
    if (attributes.special() != 0) {
        if (attributes.special() == pv::attr::kSpecialAtomic)
            answerAtomic(record, address);
        result = Tx_Result(Tx_Result::WONTPREFETCH);
    } else if (record.beats == 0 && !grantsDirectAccess_) {
        result = Tx_Result(Tx_Result::WONTPREFETCH);
    } else {
        if (isRead && record.beats != 0 && record.data != nullptr && !isDataless(record) &&
            (attributes.flags & pv::attr::kBit19) == 0)
            copyWrapped(record.data, page_, address, uint64_t(record.beats) * record.beatSize());
        result = mapResponse(isRead ? readResponse_ : writeResponse_);
        if (grantsDirectAccess_)
            offerPage(attributes, record, address, isRead);
    }
    if (record.responses != nullptr)
        std::memset(record.responses, int(result.status()), record.beats);
    record.beatsDone = record.beats;
    record.directReadTime = 0;
    record.directWriteTime = 0;
    return result;
}

void SingleValueSlave::answerAtomic(pv::TransactionRecord& record, uint64_t address) const
{
    far_atomic::AtomicRequest* request = atomicOf(record);
    if (request == nullptr)
        return;
    request->serviced = true;
    if (readResponse_ != 0) {
        far_atomic::setStatus(*request, int32_t(mapResponse(readResponse_).status()));
    } else if (writeResponse_ != 0) {
        far_atomic::setStatus(*request, int32_t(mapResponse(writeResponse_).status()));
    } else if (request->returnsPriorValue) {
        uint8_t prior[far_atomic::maxAtomicSize];
        copyWrapped(prior, page_, address, sizeof prior);
        far_atomic::completeWithValue(*request, prior);
    }
}

// Reads may be served from the page itself; writes never get a pointer.
void SingleValueSlave::offerPage(const pv::TransactionAttributes& attributes, pv::TransactionRecord& record,
                                 uint64_t address, bool isRead) const
{
    const bool readable = readResponse_ == 0 && (attributes.flags & (pv::attr::kExclusive | pv::attr::kBit19)) == 0;
    bool offered = false;
    if (record.wantDirectAccess) {
        const uint64_t base = address & ~uint64_t(kPageSize - 1);
        record.directWindow = pv::range{base, base | 0xFFF};
        record.directReadPointer = readable ? page_ : nullptr;
        record.readServedDirectly = readable ? 1 : 0;
        record.directWritePointer = nullptr;
        record.writeServedDirectly = 0;
        offered = readable;
    } else if (readable) {
        record.readServedDirectly = 1;
    }
    record.uniformAnswer = isRead || !offered ? 1 : 0;
}

namespace pv {

std::unique_ptr<SingleValueSlave> createSingleValueSlave(const SingleValueSlaveConfig& config)
{
    return std::make_unique<SingleValueSlave>(config);
}

} // namespace pv
