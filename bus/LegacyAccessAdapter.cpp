/*
 * Turns each of the four transaction calls on a bus port into one access by a private
 * pvbusmaster_t. The entry points differ only in the write and debug flags they pass to access(),
 * which moves the record's fields into a request and calls the master's read or write. That master
 * is built on the first call from the port, name and owner stored by setUp(), so setUp() has to
 * come first.
 */
#include "bus/LegacyAccessAdapter.h"

#include "bus/BusProtocol.h"
#include "bus/pvbusmaster_t.h"
#include "runtime/core/TypedConnector.h"

namespace pv {

namespace {

// doReadAccess and doWriteAccess; 0x20 and 0x40 bind nothing.
constexpr uint32_t kRouteBehaviours = 0x3060;

// The first 16 bytes of a fresh record: operation Default, everything else 0.
struct RecordHead {
    uint32_t operation = static_cast<uint32_t>(HQXOperation::Default);
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t responseFlags = 0;
    // Explicit bytes bring 4 + 4 + 4 + 1 up to 16, so the tail of the head is zero instead of
    // indeterminate.
    uint8_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(RecordHead) == 16, "a record head is 16 bytes");

} // namespace

LegacyAccessAdapter::LegacyAccessAdapter() = default;

LegacyAccessAdapter::~LegacyAccessAdapter() = default;

void LegacyAccessAdapter::setUp(Bus* port, const std::string& name, kl::Component* owner)
{
    port_ = port;
    name_ = name;
    owner_ = owner;
    // The bindings are given this adapter's address, so it must stay in place for as long as the
    // port can be called.
    kl::bindMemberBehaviour<&LegacyAccessAdapter::read>(port->read, this);
    kl::bindMemberBehaviour<&LegacyAccessAdapter::write>(port->write, this);
    kl::bindMemberBehaviour<&LegacyAccessAdapter::debugRead>(port->debugRead, this);
    kl::bindMemberBehaviour<&LegacyAccessAdapter::debugWrite>(port->debugWrite, this);
}

pvbusmaster_t& LegacyAccessAdapter::internalMaster()
{
    if (!master_) {
        master_ = std::make_unique<pvbusmaster_t>();
        master_->createSubComponents(0, name_, owner_, nullptr);
        master_->bindBehaviours(*port_, kRouteBehaviours);
    }
    return *master_;
}

void LegacyAccessAdapter::mapChanged(uint64_t base, uint64_t size)
{
    // The internal master's port hears only the two routing behaviours of the owner's port, so the
    // owner tells it of map changes directly.
    if (master_)
        master_->busMapChanged(base, size);
}

Tx_Result LegacyAccessAdapter::access(const Transaction& transaction, bool write, bool debug)
{
    TransactionAttributes attributes;
    if (transaction.getAttributes() != nullptr)
        attributes = *transaction.getAttributes();
    // The debug argument alone decides the debug bit: a kDebug flag left in the caller's
    // attributes must not turn a plain read into a debug one.
    attributes.flags &= ~(attr::kDebug | attr::kBit19);
    if (debug)
        attributes.flags |= attr::kDebug;

    // Used without a check, so the transaction has to carry a record.
    TransactionRecord* record = transaction.getRecord();
    RecordHead head;
    RandomContextAccessRequest request;
    request.width = record->width;
    request.data = record->data;
    request.beats = record->beats;
    request.responses = record->responses;
    request.metadataBuffer = record->metadataBuffer;

    Tx_Result result;
    if (write)
        internalMaster().write(&result, attributes, &head, transaction.getAddress(), &request);
    else
        internalMaster().read(&result, attributes, &head, transaction.getAddress(), &request);
    // Set without looking at the result, so callers judge success by the returned status, not by
    // this count.
    record->beatsDone = record->beats;
    return result;
}

Tx_Result LegacyAccessAdapter::read(ReadTransaction transaction)
{
    return access(transaction, false, false);
}

Tx_Result LegacyAccessAdapter::write(WriteTransaction transaction)
{
    return access(transaction, true, false);
}

Tx_Result LegacyAccessAdapter::debugRead(ReadTransaction transaction)
{
    return access(transaction, false, true);
}

Tx_Result LegacyAccessAdapter::debugWrite(WriteTransaction transaction)
{
    return access(transaction, true, true);
}

} // namespace pv
