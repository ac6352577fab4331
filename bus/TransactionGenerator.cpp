#include "bus/TransactionGenerator.h"

#include "bus/AtomicRequest.h"
#include "bus/BusMaster.h"
#include "bus/ChannelBusMaster.h"

#include <type_traits>

namespace pv {

namespace {

constexpr uint64_t kReadPermissionBits = 0x5555555555555555ull;
constexpr uint64_t kWritePermissionBits = 0xAAAAAAAAAAAAAAAAull;

} // namespace

DirectAccessGrant directAccessGrantOf(const TransactionRecord& record, Tx_Result status, bool read)
{
    DirectAccessGrant grant;
    const uint32_t probed = read ? DirectAccessGrant::kRead : DirectAccessGrant::kWrite;
    range window = record.directWindow;
    const MetadataWindow& metadata = record.metadataWindow;
    if (!metadata.empty())
        window = window.empty() ? range{metadata.base, metadata.top}
                                : intersectRanges(window, range{metadata.base, metadata.top});
    grant.base = window.low;
    grant.top = window.high;
    const uint8_t* own = read ? record.directReadPointer : record.directWritePointer;
    const uint8_t* other = read ? record.directWritePointer : record.directReadPointer;
    if (status.isOK() && own != nullptr && !window.empty() && !record.directWindow.empty()) {
        grant.hostPointer = const_cast<uint8_t*>(own) + (window.low - record.directWindow.low);
        grant.access = other != nullptr ? uint32_t(DirectAccessGrant::kReadWrite) : probed;
        grant.readTime = record.directReadTime;
        grant.writeTime = record.directWriteTime;
        return grant;
    }
    grant.access = record.uniformAnswer ? uint32_t(DirectAccessGrant::kReadWrite) : probed;
    return grant;
}

bool TransactionGeneratorBase::probeDirectAccess(bool, const TransactionAttributes&, void*, uint64_t,
                                                 DirectAccessGrant*, UserPayloadBase*)
{
    return false;
}

TransactionGeneratorBase::~TransactionGeneratorBase() = default;

TransactionGeneratorImpl::TransactionGeneratorImpl(LegacyTransactionGeneratorFactory* owner, ChannelBusMaster* master)
    : owner_(owner), master_(master), readRoute_(master), writeRoute_(master)
{
}

TransactionGeneratorImpl::~TransactionGeneratorImpl()
{
    if (owner_ != nullptr)
        owner_->forgetGenerator(this);
    readRoute_.forget();
    writeRoute_.forget();
}

bool probeDirectAccessThrough(ChannelBusMaster& master, bool read, const TransactionAttributes& attributes, void* head,
                              uint64_t address, DirectAccessGrant* grant, UserPayloadBase* payload)
{
    TransactionRecord record;
    loadRecordHead(record, head);
    record.data = nullptr;
    record.payload = payload;
    record.wantDirectAccess = 1;
    record.beats = 0;
    record.width = -1;
    const Tx_Result status = read ? master.readThroughCache(master.readHead(), address, &record, attributes).status
                                  : master.writeThroughCache(master.writeHead(), address, &record, attributes).status;
    storeRecordHead(head, record);
    const DirectAccessGrant answer = directAccessGrantOf(record, status, read);
    if (grant != nullptr)
        *grant = answer;
    return answer.hostPointer != nullptr;
}

bool TransactionGeneratorImpl::probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head,
                                                 uint64_t address, DirectAccessGrant* grant, UserPayloadBase* payload)
{
    return probeDirectAccessThrough(*master_, read, attributes, head, address, grant, payload);
}

bool TransactionGeneratorImpl::probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head,
                                                 uint64_t address, DirectAccessGrant* grant)
{
    return probeDirectAccess(read, attributes, head, address, grant, nullptr);
}

void TransactionGeneratorImpl::addBusMasterObserver(BusMasterObserver* observer)
{
    master_->setBusMasterObserver(observer);
}

uint32_t TransactionGeneratorImpl::emitTraceEvent(uint32_t masterReset, uint32_t interconnectReset, uint32_t slaveReset)
{
    return master_->busDeadlockTrace.fire(masterReset, interconnectReset, slaveReset);
}

void TransactionGeneratorImpl::setFlag(uint32_t bit, bool value)
{
    attributes_.flags = value ? attributes_.flags | bit : attributes_.flags & ~bit;
    checkAttributes();
}

void TransactionGeneratorImpl::setAttributes(const TransactionAttributes& attributes)
{
    attributes_ = attributes;
    checkAttributes();
}

void TransactionGeneratorImpl::setUserFlags(uint32_t flags)
{
    attributes_.userFlags = flags;
    checkAttributes();
}

void TransactionGeneratorImpl::setMasterId(uint32_t id)
{
    attributes_.masterId = id;
    checkAttributes();
}

bool TransactionGeneratorImpl::lastAccessFlagged() const
{
    return record_.readServedDirectly != 0 || record_.writeServedDirectly != 0;
}

void TransactionGeneratorImpl::checkAttributes()
{
    auto check = [this](auto& route) {
        if (route.attributes == attributes_)
            return;
        route.forget();
        route.attributes = attributes_;
    };
    check(readRoute_);
    check(writeRoute_);
}

void TransactionGeneratorImpl::matchDebug(bool debug)
{
    if (debug == attributes_.isDebug())
        return;
    setFlag(attr::kDebug, debug);
}

template <class A>
bool TransactionGeneratorImpl::access(StoredChannel<A>& route, uint64_t address, int32_t width, uint8_t* data,
                                      bool debug, uint8_t* responses)
{
    constexpr bool kRead = std::is_same_v<A, AccessRead>;
    matchDebug(debug);

    TransactionRecord& r = record_;
    r.width = width;
    r.data = data;
    r.beatsDone = 0;
    if (kRead) {
        r.directReadPointer = nullptr;
        r.readServedDirectly = 0;
        r.metadataWindow.permissions &= ~kReadPermissionBits;
    } else {
        r.directWritePointer = nullptr;
        r.writeServedDirectly = 0;
        r.metadataWindow.permissions &= ~kWritePermissionBits;
    }
    const bool pointerLeft = r.directReadPointer != nullptr || r.directWritePointer != nullptr;
    if (!(pointerLeft && r.wantDirectAccess && !r.directWindow.empty()))
        r.metadataWindow.reset();
    r.responses = responses;

    Tx_Result status;
    Channel<A>* channel = route.channel;
    if (channel != nullptr && channel->routeState() != Channel<A>::kBuilding && channel->upstream.low <= address &&
        address <= channel->upstream.high) {
        DownstreamRequest<A> request;
        request.address = address - channel->upstream.low + channel->downstream.low;
        request.transaction = &r;
        request.channel = channel;
        channel->addReference();
        channel->access(status, &request, false);
        channel->release();
        return status.isOK();
    }
    return accessByLookup(route, address);
}

template <class A>
[[gnu::noinline]] bool TransactionGeneratorImpl::accessByLookup(StoredChannel<A>& route, uint64_t address)
{
    constexpr bool kRead = std::is_same_v<A, AccessRead>;
    TransactionRecord& r = record_;
    Tx_Result status;
    route.forget();

    if constexpr (kRead) {
        const ChannelLookup<AccessRead> found =
            master_->readThroughCache(master_->readHead(), address, &r, route.attributes);
        status = found.status;
        route.store(found.channel);
    } else {
        const ChannelLookup<AccessWrite> found =
            master_->writeThroughCache(master_->writeHead(), address, &r, route.attributes);
        status = found.status;
        route.store(found.channel);
    }
    return status.isOK();
}

bool TransactionGeneratorImpl::read(uint64_t address, int32_t width, void* data, bool debug, uint8_t* responses)
{
    return access(readRoute_, address, width, static_cast<uint8_t*>(data), debug, responses);
}

bool TransactionGeneratorImpl::write(uint64_t address, int32_t width, const void* data, bool debug, uint8_t* responses)
{
    return access(writeRoute_, address, width, static_cast<uint8_t*>(const_cast<void*>(data)), debug, responses);
}

bool TransactionGeneratorImpl::readBurst(uint64_t address, void* data, int32_t width, uint32_t beats, bool debug,
                                         uint8_t* responses)
{
    record_.beats = beats;
    record_.beatsDone = 0;
    const bool ok = read(address, width, data, debug, responses);
    record_.beats = 1;
    return ok;
}

bool TransactionGeneratorImpl::writeBurst(uint64_t address, const void* data, int32_t width, uint32_t beats, bool debug,
                                          uint8_t* responses)
{
    record_.beats = beats;
    record_.beatsDone = 0;
    const bool ok = write(address, width, data, debug, responses);
    record_.beats = 1;
    return ok;
}

bool TransactionGeneratorImpl::readWithMetadata(uint64_t address, int32_t width, void* data, uint8_t* responses,
                                                uint8_t* metadata)
{
    matchDebug(false);
    alignas(16) uint8_t scratch[16] = {};
    record_.metadataBuffer = metadata;
    record_.metadataPosition = 0;
    const bool ok = read(address, width, data != nullptr ? data : scratch, false, responses);
    record_.metadataBuffer = nullptr;
    record_.metadataPosition = 0;
    return ok;
}

bool TransactionGeneratorImpl::writeWithMetadata(uint64_t address, int32_t width, const void* data, uint8_t* responses,
                                                 uint8_t* metadata)
{
    matchDebug(false);
    if (data != nullptr) {
        record_.metadataBuffer = metadata;
        record_.metadataPosition = 0;
        const bool ok = write(address, width, data, false, responses);
        record_.metadataBuffer = nullptr;
        record_.metadataPosition = 0;
        return ok;
    }
    if (metadata == nullptr)
        return false;
    far_atomic::AtomicRequest request;
    const uint8_t zero = 0;
    far_atomic::setAtomicOperands(request, far_atomic::atomic_metadata_op, false, false, &zero, 1);
    return atomicAccess(&request, address, metadata);
}

bool TransactionGeneratorImpl::atomicAccess(far_atomic::AtomicRequest* request, uint64_t address, uint8_t* metadata)
{
    return master_->atomicAccess(request, attributes_, address, metadata);
}

} // namespace pv
