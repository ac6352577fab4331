/*
 * Performs bus accesses for a caller that supplies the attributes with each one. A plain read or
 * write first tries FastRAM and, if that declines, builds a transaction record, runs it through
 * the bus master and copies the results back into the caller's request. Payload requests and the
 * record-based calls do not try FastRAM. FastRAM may call back for platform memory, and that call
 * uses the attributes remembered from the latest attempt.
 */
#include "bus/RandomContextTransactionGenerator.h"

#include "bus/BusMaster.h"
#include "bus/ChannelBusMaster.h"
#include "bus/TransactionWindow.h"

#include <cstring>
#include <type_traits>

namespace pv {

RandomContextTransactionGenerator::~RandomContextTransactionGenerator() = default;

RandomContextTransactionGeneratorImpl::RandomContextTransactionGeneratorImpl(
    RandomContextTransactionGeneratorFactory* owner, ChannelBusMaster* master)
    : owner_(owner), probeMaster_(master), master_(master)
{
    // Taken at construction; without direct memory, reads and writes start out on the bus path.
    enabled = master->directMemory() != nullptr;
}

RandomContextTransactionGeneratorImpl::~RandomContextTransactionGeneratorImpl()
{
    // Lets the owner drop its pointer before the generator is gone.
    if (owner_ != nullptr)
        owner_->forgetGenerator(this);
}

bool RandomContextTransactionGeneratorImpl::probeDirectAccess(bool read, const TransactionAttributes& attributes,
                                                              void* head, uint64_t address, DirectAccessGrant* grant,
                                                              UserPayloadBase* payload)
{
    return probeDirectAccessThrough(*probeMaster_, read, attributes, head, address, grant, payload);
}

bool RandomContextTransactionGeneratorImpl::probeDirectAccess(bool read, const TransactionAttributes& attributes,
                                                              void* head, uint64_t address, DirectAccessGrant* grant)
{
    return probeDirectAccess(read, attributes, head, address, grant, nullptr);
}

void RandomContextTransactionGeneratorImpl::addBusMasterObserver(BusMasterObserver* observer)
{
    master_->setBusMasterObserver(observer);
}

uint32_t RandomContextTransactionGeneratorImpl::emitTraceEvent(uint32_t masterReset, uint32_t interconnectReset,
                                                               uint32_t slaveReset)
{
    return master_->busDeadlockTrace.fire(masterReset, interconnectReset, slaveReset);
}

template <class A>
Tx_Result RandomContextTransactionGeneratorImpl::busAccess(const TransactionAttributes& attributes, void* head,
                                                           uint64_t address, RandomContextAccessRequest* request)
{
    constexpr bool kRead = std::is_same_v<A, AccessRead>;
    TransactionRecord record;
    loadRecordHead(record, head);
    record.width = request->width;
    record.data = request->data;
    record.beats = request->beats;
    record.responses = request->responses;
    record.timeDownstream = request->timeDownstream;
    record.payload = request->payload;
    record.metadataBuffer = request->metadataBuffer;
    record.metadataPosition = 0;
    // Old pointers and the old window are cleared so that nothing left over from the head or
    // defaults reaches the grant.
    if (request->grant != nullptr) {
        record.wantDirectAccess = 1;
        record.directReadPointer = nullptr;
        record.directWritePointer = nullptr;
        record.directWindow = range();
        record.watchWrites = request->watchWrites;
    }

    Tx_Result status;
    if constexpr (kRead)
        status = master_->readThroughCache(master_->readHead(), address, &record, attributes).status;
    else
        status = master_->writeThroughCache(master_->writeHead(), address, &record, attributes).status;

    // Results are copied back whatever the status, so a failed access also updates the head and
    // the time.
    storeRecordHead(head, record);
    request->timeDownstream = record.timeDownstream;
    request->servedDirectly = kRead ? record.readServedDirectly : record.writeServedDirectly;
    if (request->grant != nullptr)
        *request->grant = directAccessGrantOf(record, status, kRead);
    if (request->metadataBuffer != nullptr) {
        // OK is passed in place of the real status, so the window does not depend on whether the
        // access succeeded. It is delivered only when both metadataBuffer and metadataResult are
        // set.
        const DirectAccessGrant narrowed = directAccessGrantOf(record, Tx_Result(Tx_Result::OK), kRead);
        const MetadataWindow window = rebase(record.metadataWindow, range{narrowed.base, narrowed.top});
        if (request->metadataResult != nullptr)
            *request->metadataResult = window;
    }
    return status;
}

template <class A>
bool RandomContextTransactionGeneratorImpl::directMemoryAccess(const TransactionAttributes& attributes,
                                                               uint64_t address,
                                                               const RandomContextAccessRequest& request)
{
    if (!enabled || request.data == nullptr)
        return false;
    FastRAM::BusMaster* service = master_->directMemory();
    uint64_t bytes = 0;
    // A width of -1 leaves bytes at 0. Otherwise width 3 with 4 beats gives 4 << 3 = 32 bytes.
    if (request.width >= 0) {
        // A transfer wider than a slab cannot lie in one.
        if (request.width > int32_t(FastRAM::kSlabBits) ||
            uint64_t(request.beats) > (FastRAM::kSlabSize >> request.width))
            return false;
        // The test above keeps this at one slab or less, so the shift cannot overflow.
        bytes = uint64_t(request.beats) << request.width;
    }
    // An access that is not covered goes to the bus whole; nothing is split.
    if (!service->covers(address, bytes))
        return false;
    // Stored before the call because the service, given this object, may call getPlatformDMI(),
    // which asks for memory with these attributes. They stay stored even if the service then
    // declines.
    latestAttributes_ = attributes;
    if constexpr (Channel<A>::kRead)
        return service->read(address, bytes, request.data, this);
    else
        return service->write(address, bytes, request.data, this);
}

void RandomContextTransactionGeneratorImpl::read(Tx_Result* status, const TransactionAttributes& attributes, void* head,
                                                 uint64_t address, RandomContextAccessRequest* request)
{
    // A FastRAM hit leaves the head and the request's grant, time and served flag untouched; the
    // bus path is what fills them.
    if (directMemoryAccess<AccessRead>(attributes, address, *request)) {
        *status = Tx_Result(Tx_Result::OK);
        return;
    }
    *status = busAccess<AccessRead>(attributes, head, address, request);
}

void RandomContextTransactionGeneratorImpl::readWithStatusFlag(Tx_Result* status,
                                                               const TransactionAttributes& attributes, void* head,
                                                               uint64_t address, RandomContextAccessRequest* request,
                                                               uint8_t* servedDirectly)
{
    // Works on the caller's own request, so the bus path updates its served flag and time, unlike
    // the write counterpart.
    read(status, attributes, head, address, request);
    if (servedDirectly != nullptr)
        *servedDirectly = request->servedDirectly;
}

void RandomContextTransactionGeneratorImpl::write(Tx_Result* status, const TransactionAttributes& attributes,
                                                  void* head, uint64_t address, RandomContextAccessRequest* request)
{
    if (directMemoryAccess<AccessWrite>(attributes, address, *request)) {
        *status = Tx_Result(Tx_Result::OK);
        return;
    }
    *status = busAccess<AccessWrite>(attributes, head, address, request);
}

void RandomContextTransactionGeneratorImpl::writeWithStatusFlag(Tx_Result* status,
                                                                const TransactionAttributes& attributes, void* head,
                                                                uint64_t address, RandomContextAccessRequest* request,
                                                                uint8_t* servedDirectly)
{
    // The caller's request keeps its own served flag and time.
    RandomContextAccessRequest copy = *request;
    // The copy still points at the caller's buffers, so the grant, responses and metadata reach
    // the caller; the served flag is handed over separately below.
    write(status, attributes, head, address, &copy);
    if (servedDirectly != nullptr)
        *servedDirectly = copy.servedDirectly;
}

bool RandomContextTransactionGeneratorImpl::payloadRequest(uint64_t size, void* data,
                                                           const TransactionAttributes& attributes, uint64_t address,
                                                           uint8_t* metadata)
{
    UserPayloadBase payload;
    payload.kind = UserPayloadBase::kAtomic;
    payload.size = size;
    payload.data = data;
    TransactionRecord record;
    // Width -1 with no beats makes this a request without data of its own; size and data travel in
    // the payload, which lives on this stack until the call returns.
    record.width = -1;
    record.beats = 0;
    record.wantDirectAccess = 1;
    record.payload = &payload;
    record.metadataBuffer = metadata;
    master_->readThroughCache(master_->readHead(), address, &record, attributes);
    // True says that the request was issued; its bus status is not passed on.
    return true;
}

// The caller's record goes straight to the master, with no copying of head or results, so what the
// bus writes there is seen directly.
void RandomContextTransactionGeneratorImpl::readWithAttributes(Tx_Result* status,
                                                               const TransactionAttributes& attributes,
                                                               uint64_t address, TransactionRecord* record)
{
    *status = master_->readThroughCache(master_->readHead(), address, record, attributes).status;
}

void RandomContextTransactionGeneratorImpl::writeWithAttributes(Tx_Result* status,
                                                                const TransactionAttributes& attributes,
                                                                uint64_t address, TransactionRecord* record)
{
    *status = master_->writeThroughCache(master_->writeHead(), address, record, attributes).status;
}

uint8_t* RandomContextTransactionGeneratorImpl::getPlatformDMI(uint64_t base, uint64_t size)
{
    // The callback carries no attributes, so those stored by directMemoryAccess() are used; before
    // the first such access they are the defaults.
    return master_->contiguousDirectMemory(latestAttributes_, base, size);
}

} // namespace pv
