/*
 * Publishes bus traffic as trace events while an inner mapper carries it. The constructor wires
 * that mapper between the two published ports and registers the event sources. When an access
 * source is switched, updateAccessTracing works out one shared flag and, if it changed, announces
 * a bus map change; remap then puts the logger on the routes it is asked about, or leaves it off.
 * On those routes readHook and writeHook fire a start event, run the access and fire a completion
 * event. Snoops take their own path through handleSnoopRequest, which depends on the parameters
 * and not on that flag.
 */
#include "bus/PVBusLogger.h"

#include "bus/PVBusLoggerDescription.h"
#include "bus/PVBusMapper.h"
#include "bus/SnoopRequest.h"
#include "debug/VEXITraceStub.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "trace/EventSource.h"
#include "trace/KLEventClass.h"

#include <algorithm>

namespace pv {

namespace {

// Type codes for addField: numbers and byte data use the first, yes/no fields the second.
constexpr int32_t kUnsigned = 0;
constexpr int32_t kBoolean = 2;

// Namespace scope keeps this byte alive after accessData and snoopData have returned its address.
const uint8_t kZeroByte = 0;

const char* const kAccessDescription = "Trace access at this point in the PVBus hierarchy";

// A source counts as enabled through bypass as well as through activation. The route decision and
// the hooks share this test; if they differed, routes could be hooked with no event to fire, or an
// enabled source could stay silent.
bool enabled(kl::EventSourceBase& source)
{
    return source.isActive() || source.bypassEnabled();
}

// Builds the value names of an operation field from the codes 0 to kHQXOperationCount - 1. The
// flag decides whether PseudoWriteOnce and NoOperation are named too: the completion event asks
// for them, while the start event and the snoop events do not.
TraceFieldDescription operationList(const char* description, bool withPseudoAndNoOperation)
{
    TraceFieldDescription list(description);
    for (uint32_t code = 0; code < kHQXOperationCount; ++code) {
        if (!withPseudoAndNoOperation &&
            (code == uint32_t(HQXOperation::PseudoWriteOnce) || code == uint32_t(HQXOperation::NoOperation)))
            continue;
        list.add(int32_t(code), hqxOperationName(code));
    }
    return list;
}

TraceFieldDescription snoopOperationList()
{
    TraceFieldDescription list("Encodes the HQX operation");
    // The codes have gaps, so they are listed one by one: 0, 11, 12 and 14 to 17 get no name here.
    for (uint32_t code : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 13u, 18u, 19u, 20u})
        list.add(int32_t(code), hqxOperationName(code));
    return list;
}

// The leading fields of both access events, up to and with HQX.
template <class Source>
void defineAccessHead(Source& source, bool withPseudoAndNoOperation)
{
    // The order and widths of these fields must follow the type list of the source and the
    // argument order in fire: PADDR is 8 bytes for uint64_t, NUMBER_OF_BEATS is 2 for uint16_t. A
    // field added or moved here needs the same change in both other places.
    source.addField(&source, "PADDR", TraceFieldDescription("Physical address of access"), kUnsigned, 8, 0);
    source.addField(&source, "ACCESS_SIZE",
                    TraceFieldDescription("Log2 of access size (i.e. 0=byte, 1=halfword, 2=word, 3=doubleword ...)"),
                    kUnsigned, 1, 0);
    source.addField(&source, "NUMBER_OF_BEATS",
                    TraceFieldDescription("The number of data transfers (beats) in this burst"), kUnsigned, 2, 0);
    source.addField(&source, "MASTER_ID", TraceFieldDescription("The QHB Master ID"), kUnsigned, 4, 0);
    source.addField(&source, "ATTR", TraceFieldDescription(kTransactionAttributesDescription), kUnsigned, 4, 0);
    source.addField(&source, "HQX", operationList("Encodes the HQX operation", withPseudoAndNoOperation), kUnsigned, 1,
                    0);
}

// Declares the six fields that the snoop request and the snoop response have in common, in the
// order in which both fire methods pass them. The response adds its own fields after these.
template <class Source>
void defineSnoopHead(Source& source)
{
    source.addField(&source, "PADDR", TraceFieldDescription("Physical address of snoop"), kUnsigned, 8, 0);
    source.addField(&source, "SIZE", TraceFieldDescription("Number of bytes snooped"), kUnsigned, 4, 0);
    source.addField(&source, "NS", TraceFieldDescription("Non-secure"), kBoolean, 1, 0);
    source.addField(
        &source, "DOMAIN",
        TraceFieldDescription("Shareability domain").add(0, "nsh").add(1, "ish").add(2, "osh").add(3, "sys"), kUnsigned,
        1, 0);
    source.addField(&source, "HQX_OPERATION", snoopOperationList(), kUnsigned, 1, 0);
    source.addField(&source, "FOR_HQX_OPERATION",
                    operationList("Encodes the downstream HQX operation that triggered the snoop", false), kUnsigned, 1,
                    0);
}

// Supplies defaults without overwriting a name or description that the source already has.
void nameIfUnnamed(kl::EventSourceBase& source, const char* name, const char* description)
{
    if (*source.GetName() == '\0')
        source.setName(name);
    if (*source.GetDescription() == '\0')
        source.setDescription(description);
}

// DATA of an access: its bytes, at most 2048 of them, or one zero byte when it carries none.
kl::size_and_pointer<PVBusLogger::kMaxTracedBytes> accessData(const TransactionRecord& record, bool zeroByte)
{
    // Reads pass zeroByte for their start event, since their data has not arrived yet. The event
    // then still carries one valid byte instead of a null pointer.
    if (zeroByte || record.data == nullptr)
        return {1, &kZeroByte};
    // A beat of 2048 bytes or more fills the cut alone; below that the product cannot overflow.
    const uint64_t beatSize = record.beatSize();
    const uint64_t cut = PVBusLogger::kMaxTracedBytes;
    // For example, 16 beats of 8 bytes give 128 bytes, while 64 beats of 64 bytes come to 4096 and
    // are cut to 2048.
    const uint64_t length = beatSize >= cut ? cut : std::min<uint64_t>(beatSize * record.beats, cut);
    return {uint32_t(length), record.data};
}

// Collects what the start and completion events share. The master ID, attributes and user flags
// come from the generator, the rest from the record and the address given to the hook. Each hook
// calls it anew for each event, because the access in between may change the record.
PVBusLogger::AccessFields accessFields(uint64_t address, const TransactionRecord& record,
                                       const RemapContextTransactionGenerator& generator, bool zeroByte)
{
    const TransactionAttributes& attributes = generator.transactionAttributes();
    PVBusLogger::AccessFields fields;
    fields.paddr = address;
    fields.accessSize = uint8_t(record.width);
    fields.beats = uint16_t(record.beats);
    fields.masterId = attributes.masterId;
    fields.attributes = attributes.flags;
    fields.operation = uint8_t(record.operationCode());
    fields.userFlags = attributes.userFlags;
    fields.data = accessData(record, zeroByte);
    return fields;
}

uint8_t responseOf(Tx_Result result, uint32_t flags)
{
    // An exclusive access that succeeds reports EXOKAY, and one that loses its reservation reports
    // plain OKAY, as on an AXI bus; so OKAY on an exclusive access means that the store was not
    // done. Statuses not named here end up as DECERR.
    switch (result.status()) {
    case Tx_Result::OK: return (flags & attr::kExclusive) != 0 ? PVBusLogger::kExOkay : PVBusLogger::kOkay;
    case Tx_Result::EXCLUSIVEABORT: return PVBusLogger::kOkay;
    case Tx_Result::ABORT: return PVBusLogger::kSlvErr;
    default: return PVBusLogger::kDecErr;
    }
}

PVBusLogger::SnoopFields snoopFields(const HQX::SnoopRequest& request)
{
    PVBusLogger::SnoopFields fields;
    // The secure state travels as a flag bit inside the address. It is masked out of PADDR and
    // reported on its own as NS.
    fields.paddr = request.firstAddress & ~HQX::SnoopRequest::kNonSecure;
    // Both ends belong to the range, hence the + 1: 0x1000 to 0x103f gives 64. A last address
    // below the first counts as empty, where the subtraction would wrap to a huge number.
    fields.size =
        request.lastAddress < request.firstAddress ? 0 : uint32_t(request.lastAddress - request.firstAddress + 1);
    fields.nonSecure = (request.firstAddress & HQX::SnoopRequest::kNonSecure) != 0;
    fields.domain = uint8_t(request.domain);
    fields.operation = uint8_t(request.operation);
    fields.downstreamOperation = uint8_t(request.downstreamOperation);
    return fields;
}

// The line a snoop answer transferred, at most 128 bytes, or one zero byte.
kl::size_and_pointer<PVBusLogger::kMaxSnoopBytes> snoopData(const HQX::SnoopRequest& request)
{
    // The data pointer counts only when the answer has the transfer flag set; without the flag the
    // bytes behind it are not part of the response.
    if ((request.responseFlags & HQX::SnoopRequest::kDataTransfer) == 0 || request.data == nullptr)
        return {1, &kZeroByte};
    const uint64_t size =
        request.lastAddress < request.firstAddress ? 0 : request.lastAddress - request.firstAddress + 1;
    // A 64-byte range is reported whole, and one of 256 bytes is cut to its first 128.
    return {uint32_t(std::min<uint64_t>(size, PVBusLogger::kMaxSnoopBytes)), request.data};
}

} // namespace

void PVBusLogger::trace_access_base_t::defineEvent()
{
    // A default name; the constructor later gives the read and the write source their own.
    nameIfUnnamed(*this, "TRACE_ACCESS", kAccessDescription);
    defineAccessHead(*this, true);
    // RESPONSE stands between HQX and USER_FLAGS because fire passes it there.
    addField(this, "RESPONSE",
             TraceFieldDescription("Whether the transaction was successful, or an error occurred")
                 .add(kOkay, "OK")
                 .add(kExOkay, "EXOKAY")
                 .add(kSlvErr, "SLVERR")
                 .add(kDecErr, "DECERR"),
             kUnsigned, 1, 0);
    addField(this, "USER_FLAGS", TraceFieldDescription("Core specific additional signals"), kUnsigned, 4, 0);
    addField(this, "LATENCY", TraceFieldDescription("Time downstream (ticks)"), kUnsigned, 4, 0);
    // DATA has no fixed width: the size is 0 and the last argument gives the upper limit, the same
    // one that accessData cuts to.
    addField(this, "DATA", TraceFieldDescription("The data transferred"), kUnsigned, 0, kMaxTracedBytes);
}

void PVBusLogger::trace_access_base_t::fire(const AccessFields& f, uint8_t response, uint32_t latency)
{
    // The arguments follow the order in which defineEvent added the fields.
    kl::emitTraceEvent(*this, f.paddr, f.accessSize, f.beats, f.masterId, f.attributes, f.operation, response,
                       f.userFlags, latency, f.data);
}

// The new state of this one source is ignored, because the logger's decision depends on all four
// access sources together.
void PVBusLogger::trace_access_t::OnActivationChanged(bool)
{
    logger_->updateAccessTracing();
}

void PVBusLogger::trace_pre_access_base_t::defineEvent()
{
    nameIfUnnamed(*this, "TRACE_PRE_ACCESS", kAccessDescription);
    // The start event leaves the two pseudo codes out of its name list, and it has neither
    // RESPONSE nor LATENCY, which are known only after the access.
    defineAccessHead(*this, false);
    addField(this, "USER_FLAGS", TraceFieldDescription("Core specific additional signals"), kUnsigned, 4, 0);
    addField(this, "DATA", TraceFieldDescription("The data transferred"), kUnsigned, 0, kMaxTracedBytes);
}

void PVBusLogger::trace_pre_access_base_t::fire(const AccessFields& f)
{
    kl::emitTraceEvent(*this, f.paddr, f.accessSize, f.beats, f.masterId, f.attributes, f.operation, f.userFlags,
                       f.data);
}

// Start sources count too: enabling just one of them is enough to put the logger on the routes.
void PVBusLogger::trace_pre_access_t::OnActivationChanged(bool)
{
    logger_->updateAccessTracing();
}

void PVBusLogger::trace_snoop_request_t::defineEvent()
{
    // The constructor gives the snoop sources no other name, so this default is the one they
    // appear under unless one was set before.
    nameIfUnnamed(*this, "SNOOP_REQUEST", "Trace upstream snoop request at this point in the PVBus hierarchy");
    defineSnoopHead(*this);
}

void PVBusLogger::trace_snoop_request_t::fire(const SnoopFields& f)
{
    kl::emitTraceEvent(*this, f.paddr, f.size, f.nonSecure, f.domain, f.operation, f.downstreamOperation);
}

void PVBusLogger::trace_snoop_response_t::defineEvent()
{
    nameIfUnnamed(*this, "SNOOP_RESPONSE", "Trace downstream snoop response at this point in the PVBus hierarchy");
    defineSnoopHead(*this);
    // The response flags are spread over five yes/no fields, in the order in which fire tests the
    // bits.
    addField(this, "CRRESP_DATA_TRANSFER", TraceFieldDescription("Snoop response includes a full cache line of data"),
             kBoolean, 1, 0);
    addField(this, "CRRESP_ERROR", TraceFieldDescription("Snoop request generated an error"), kBoolean, 1, 0);
    addField(this, "CRRESP_PASS_DIRTY",
             TraceFieldDescription("Cache line was dirty and is now passing the dirty responsibility downstream"),
             kBoolean, 1, 0);
    addField(this, "CRRESP_SHARED", TraceFieldDescription("Snooped cache retains a copy of the cache line"), kBoolean,
             1, 0);
    addField(this, "CRRESP_WAS_UNIQUE", TraceFieldDescription("Cache line was in the unique state"), kBoolean, 1, 0);
    addField(this, "DATA", TraceFieldDescription("Full cache line data"), kUnsigned, 0, kMaxSnoopBytes);
}

void PVBusLogger::trace_snoop_response_t::fire(const SnoopFields& f, uint8_t flags,
                                               kl::size_and_pointer<kMaxSnoopBytes> data)
{
    // Turns one bit of the flag byte into a bool, as the type list of the source expects.
    auto bit = [flags](uint8_t mask) { return (flags & mask) != 0; };
    kl::emitTraceEvent(*this, f.paddr, f.size, f.nonSecure, f.domain, f.operation, f.downstreamOperation,
                       bit(HQX::SnoopRequest::kDataTransfer), bit(HQX::SnoopRequest::kError),
                       bit(HQX::SnoopRequest::kPassDirty), bit(HQX::SnoopRequest::kShared),
                       bit(HQX::SnoopRequest::kWasUnique), data);
}

// The access sources just store the logger pointer at this point, so passing it before the logger
// is complete does no harm.
PVBusLogger::PVBusLogger(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    : kl::Component(instanceName, context), WRITE_ACCESS(this), READ_ACCESS(this), WRITE_ACCESS_START(this),
      READ_ACCESS_START(this)
{
    // Read first, because the mapper's parameters and the registration of the snoop sources below
    // depend on traceSnoops_.
    params["trace_snoops"].get(traceSnoops_);
    params["trace_debug"].get(traceDebug_);

    traceStub_ = new kr::VEXITraceStub(context, "PVBusLogger", getName(), this);
    traceStub_->createParameterStore(busLoggerDescription().table(), params);

    kl::Params mapperParams;
    // The policy has to be set before instantiate, which is where the mapper receives its
    // parameters. With "handle" the mapper binds its own snoop methods on its downstream ports
    // instead of joining them straight to the upstream port. Without snoop tracing the parameter
    // stays unset and the mapper keeps its own default.
    if (traceSnoops_)
        mapperParams.setText("handling_of_upstream_snoop_requests", "handle");
    kl::ComponentFactory* factory = PVBusMapper_GetFactory();
    mapper_ = static_cast<PVBusMapperCore*>(
        static_cast<kl::Component*>(factory->instantiate(childInstanceName("mapper"), context, mapperParams)));
    addSubcomponent(mapper_);
    // Gives back the one reference the factory was created with, after its last use here.
    factory->release();

    mapper_->findPort("control")->connect(&control);
    upstream.connect(mapper_->findPort("pvbus_s"));
    // Of the mapper's 64 outputs just number 0 is connected, which is why remap returns 0.
    mapper_->findPort("pvbus_m", 0)->connect(&downstream);

    kl::bindMemberBehaviour<&PVBusLogger::remap>(control.remap, this);
    kl::bindMemberBehaviour<&PVBusLogger::handleSnoopRequest>(control.handleSnoopRequest, this);
    publishPeerPort("pvbus_s", &upstream);
    publishPeerPort("pvbus_m", &downstream);

    kl::ComponentTrace& trace = traceStub_->trace();
    // Holds each source under two base types: one is needed to define the event, the other to
    // register, name and own it.
    struct Named {
        kl::EventSourceBase* source;
        trace_source_details::base* definition;
        const char* name;
    };
    const Named accessSources[] = {{&READ_ACCESS, &READ_ACCESS, "READ_ACCESS"},
                                   {&WRITE_ACCESS, &WRITE_ACCESS, "WRITE_ACCESS"},
                                   {&READ_ACCESS_START, &READ_ACCESS_START, "READ_ACCESS_START"},
                                   {&WRITE_ACCESS_START, &WRITE_ACCESS_START, "WRITE_ACCESS_START"}};
    for (const Named& named : accessSources) {
        named.definition->defineEvent();
        trace.addTraceSource(named.source);
    }
    // The names are set after defineEvent has filled in its defaults, so they replace TRACE_ACCESS
    // and TRACE_PRE_ACCESS while the descriptions stay.
    for (const Named& named : accessSources) {
        named.source->setName(named.name);
        named.source->setOwner(this);
    }

    // Without trace_snoops the two snoop sources are neither defined nor registered, and
    // handleSnoopRequest does not fire them.
    if (traceSnoops_) {
        SNOOP_REQUEST.defineEvent();
        trace.addTraceSource(&SNOOP_REQUEST);
        SNOOP_RESPONSE.defineEvent();
        trace.addTraceSource(&SNOOP_RESPONSE);
    }
}

PVBusLogger::~PVBusLogger()
{
    // The stub goes first, while the event sources registered with it still exist: members are
    // destroyed after this body. The mapper is not deleted here; it was handed to addSubcomponent.
    delete traceStub_;
    traceStub_ = nullptr;
}

void PVBusLogger::updateAccessTracing()
{
    kl::EventSourceBase* const sources[] = {&READ_ACCESS, &WRITE_ACCESS, &READ_ACCESS_START, &WRITE_ACCESS_START};
    bool tracing = false;
    for (kl::EventSourceBase* source : sources) {
        if (enabled(*source)) {
            tracing = true;
            break;
        }
    }
    // Switching a second source on changes nothing for the routes. With READ_ACCESS already
    // enabled, enabling WRITE_ACCESS leaves the flag true and returns here; the flag falls only
    // when the last of the four is disabled.
    if (tracing == accessTracing_)
        return;
    // The flag must be stored before the announcement, because remap reads it when a route is
    // asked for again and would otherwise decide by the old value.
    accessTracing_ = tracing;
    control.allBusMapChanging();
}

uint32_t PVBusLogger::remap(RemapRequest& request)
{
    // Debug accesses are hooked only with trace_debug. A route left without the logger as
    // intermediary bypasses readHook and writeHook, so an idle logger adds no hook call to an
    // access.
    if (accessTracing_ && (traceDebug_ || (request.liveAttributes->flags & attr::kDebug) == 0)) {
        request.intermediary = this;
        request.contextWord = 0;
    }
    // Set for traced and untraced routes alike.
    request.noNarrowing = 1;
    return 0;
}

Tx_Result* PVBusLogger::readHook(Tx_Result* result, uint64_t address, ReadTransaction* transaction,
                                 RemapContextTransactionGenerator* generator)
{
    TransactionRecord& record = *transaction->getRecord();
    // The record's downstream time is read before and after the access, and the latency is the
    // difference: 100 before and 140 after gives 40.
    const uint64_t before = record.timeDownstream;
    // A record without beats transfers nothing and gets no event, neither here nor after the
    // access.
    if (record.beats != 0 && enabled(READ_ACCESS_START))
        READ_ACCESS_START.fire(accessFields(address, record, *generator, true));
    // Runs the access whether or not an event fires. The completion event has to wait for it,
    // since the result, the read data and the downstream time are settled by then.
    generator->access(*result, address, &record, false);
    if (record.beats != 0 && enabled(READ_ACCESS)) {
        const AccessFields fields = accessFields(address, record, *generator, false);
        READ_ACCESS.fire(fields, responseOf(*result, fields.attributes), uint32_t(record.timeDownstream - before));
    }
    return result;
}

Tx_Result* PVBusLogger::writeHook(Tx_Result* result, uint64_t address, WriteTransaction* transaction,
                                  RemapContextTransactionGenerator* generator)
{
    TransactionRecord& record = *transaction->getRecord();
    const uint64_t before = record.timeDownstream;
    // Unlike a read, a write has its data before the access, so the start event already carries
    // it.
    if (record.beats != 0 && enabled(WRITE_ACCESS_START))
        WRITE_ACCESS_START.fire(accessFields(address, record, *generator, false));
    generator->access(*result, address, &record, false);
    // The source is tested again and not remembered from before the access, and the fields are
    // collected afresh.
    if (record.beats != 0 && enabled(WRITE_ACCESS)) {
        const AccessFields fields = accessFields(address, record, *generator, false);
        WRITE_ACCESS.fire(fields, responseOf(*result, fields.attributes), uint32_t(record.timeDownstream - before));
    }
    return result;
}

void PVBusLogger::handleSnoopRequest(HQX::SnoopRequest* request, bool debug)
{
    // Debug snoops are traced only when trace_debug is set as well as trace_snoops.
    const bool traced = traceSnoops_ && (traceDebug_ || !debug);
    if (traced)
        SNOOP_REQUEST.fire(snoopFields(*request));
    // Needed even when nothing is traced: the mapper has handed the snoop over, and this call is
    // what sends it on upstream.
    control.injectSnoopRequest(request, debug);
    // The answer is written into the same request object, so the flags and data are read from it
    // only after the injection.
    if (traced)
        SNOOP_RESPONSE.fire(snoopFields(*request), request->responseFlags, snoopData(*request));
}

PVBusLoggerFactory::PVBusLoggerFactory()
{
    // The constructor takes its parameter table from the same description, so what the factory
    // announces and what an instance offers agree.
    addComponentInfo(busLoggerDescription().entry(), std::string());
}

kl::ComponentBase* PVBusLoggerFactory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                                   const kl::Params& params)
{
    return new PVBusLogger(instanceName, context, params);
}

PVBusLoggerFactory* PVBusLogger_GetFactory()
{
    return new PVBusLoggerFactory();
}

} // namespace pv
