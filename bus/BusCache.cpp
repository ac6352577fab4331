/*
 * Routes the accesses of four upstream ports to a downstream port, to an aborting end or to the
 * cache's owner, and stores the line bytes the owner works with. doAccess asks the owner's
 * routeTransaction where a request goes; one that ends here comes through serve, beat by beat, to
 * the owner's cacheRead or cacheWrite. The owner can answer through `control`, by copying to or
 * from a line or by passing the access to bus_out. revoke drops the channels when routes or the
 * downstream map change. A line has no memory until getLineContentsForWrite is called for it, and
 * line accesses abort before that.
 */
#include "bus/BusCache.h"

#include "bus/BusMaster.h"
#include "bus/TransactionWindow.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pv {

namespace {

const char* const kBadLineSize = "parameter \"line_size\" must be a power of two";
const char* const kNoLineTable = "parameter \"line_count\": the line table cannot be allocated";

// Ends the channels whose route the owner answered outside the ports: every access aborts.
template <class A>
class AbortingEnd : public DownstreamRequestEndpoint<A> {
public:
    void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override
    {
        // A burst has a result for each beat to settle; for a single beat the returned status is
        // enough.
        if (request->transaction->beats > 1)
            request->transaction->abortAllBeats();
        result = Tx_Result(Tx_Result::ABORT);
    }
};

bool copyableBeat(uint64_t beatSize)
{
    // Beats of other sizes move no data in the line copies, which then just advance the beat
    // count.
    return beatSize == 1 || beatSize == 2 || beatSize == 4 || beatSize == 8;
}

// Puts a record back at `beat`, its data pointer with it.
void setCurrentBeat(TransactionRecord& record, uint32_t beat)
{
    const uint64_t size = record.beatSize();
    if (record.data != nullptr) {
        // A finished record has its data pointer back at beat 0.
        const uint32_t at = record.beatsDone >= record.beats ? 0 : record.beatsDone;
        // First back to beat 0, then forward: with 4-byte beats and beatsDone 2 the pointer goes
        // back 8 bytes, and for beat 1 forward 4.
        record.data -= uint64_t(at) * size;
        if (beat < record.beats)
            record.data += uint64_t(beat) * size;
    }
    record.beatsDone = beat;
}

} // namespace

// The end of one upstream port for reads and writes. doReadAccess and doWriteAccess take requests
// that still need a route, handleAccess takes those that end here. Refused requests go to two
// separate endpoints, so their channels are not mixed with the served ones.
class BusCache::SlaveInterface : public DownstreamRequestEndpoint<AccessRead>,
                                 public DownstreamRequestEndpoint<AccessWrite> {
public:
    SlaveInterface(BusCache& cache, uint32_t index) : cache_(cache), adapter_(index, cache), index_(index) {}
    // Runs while the endpoint bases and the abort ends still exist, so no channel is left pointing
    // at a destroyed end.
    ~SlaveInterface() override { revokeAll(); }

    void handleAccess(Tx_Result& result, DownstreamRequest<AccessRead>* request) override
    {
        result = cache_.serve(index_, request);
    }
    void handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request) override
    {
        result = cache_.serve(index_, request);
    }

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request) { return cache_.doAccess(index_, request); }
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request) { return cache_.doAccess(index_, request); }

    Tx_Result end(DownstreamRequest<AccessRead>* request)
    {
        Tx_Result result;
        return DownstreamRequestEndpoint<AccessRead>::terminateRequest(result, request);
    }
    Tx_Result end(DownstreamRequest<AccessWrite>* request)
    {
        Tx_Result result;
        return DownstreamRequestEndpoint<AccessWrite>::terminateRequest(result, request);
    }
    Tx_Result abort(DownstreamRequest<AccessRead>* request)
    {
        Tx_Result result;
        return abortRead_.terminateRequest(result, request);
    }
    Tx_Result abort(DownstreamRequest<AccessWrite>* request)
    {
        Tx_Result result;
        return abortWrite_.terminateRequest(result, request);
    }

    // Write channels first, then read channels.
    void revokeAll()
    {
        // The class name selects the base, as both endpoint bases have a member of this name.
        DownstreamRequestEndpoint<AccessWrite>::revokeAllChannels();
        DownstreamRequestEndpoint<AccessRead>::revokeAllChannels();
        abortWrite_.revokeAllChannels();
        abortRead_.revokeAllChannels();
    }

    size_t channels() const
    {
        // Channels held by the abort ends are left out, since the owner does not serve them.
        return DownstreamRequestEndpoint<AccessRead>::channelCount() +
               DownstreamRequestEndpoint<AccessWrite>::channelCount();
    }

    BusCache::CacheDevice& adapter() { return adapter_; }

private:
    BusCache& cache_;
    BusCache::CacheDevice adapter_;
    uint32_t index_;
    AbortingEnd<AccessRead> abortRead_;
    AbortingEnd<AccessWrite> abortWrite_;
};

Tx_Result BusCache::CacheDevice::read(ReadTransaction transaction)
{
    // The index tells the owner which upstream port the access came through.
    return cache_.device.cacheRead(index_, transaction);
}

Tx_Result BusCache::CacheDevice::write(WriteTransaction transaction)
{
    return cache_.device.cacheWrite(index_, transaction);
}

const char* BusCache::CacheDevice::name() const
{
    return cache_.getName().c_str();
}

BusCache::BusCache(uint32_t lineSize, uint32_t lineCount, const std::string& instanceName)
    : kl::Component(instanceName, nullptr), lineCount_(lineCount), lineSize_(lineSize)
{
    // Offsets are taken with the mask lineSize - 1, which works for powers of two alone: 32 & 31
    // is 0, while 48 & 47 is 32. Zero needs its own test, as it would pass the mask test.
    if (lineSize_ == 0 || (lineSize_ & (lineSize_ - 1)) != 0)
        message(kBadLineSize, -2);
    // The trailing parentheses set each entry to null, meaning a line without storage. A count of
    // 0 still gets one entry, and nothrow turns a failed allocation into the null tested below.
    lines_ = new (std::nothrow) uint8_t*[lineCount_ == 0 ? 1 : lineCount_]();
    if (lines_ == nullptr)
        message(kNoLineTable, -2);

    for (uint32_t n = 0; n < kPorts; ++n) {
        // Owned through raw pointers and deleted in the destructor.
        interfaces_[n] = new SlaveInterface(*this, n);
        kl::bindMemberBehaviour<&SlaveInterface::doReadAccess>(bus_in[n].doReadAccess, interfaces_[n]);
        kl::bindMemberBehaviour<&SlaveInterface::doWriteAccess>(bus_in[n].doWriteAccess, interfaces_[n]);
    }

    BusMasterFactory* factory = BusMaster_GetFactory();
    for (uint32_t n = 0; n < kPorts; ++n) {
        // One master per port drives bus_out[n], so transactions from the generator of
        // masterControl[n] leave by the same downstream port as routed traffic.
        masters_[n] = dynamic_cast<BusMaster*>(factory->instantiate("factory", nullptr, kl::Params()));
        masterControl[n].connect(&masters_[n]->control);
        masters_[n]->pvbus_m.connect(&bus_out[n]);
        // The four downstream ports share one handler: a map change behind any of them can affect
        // each upstream port.
        kl::bindMemberBehaviour<&BusCache::busMapChanged>(bus_out[n].busMapChanged, this);
    }
    factory->release();

    kl::bindMemberBehaviour<&BusCache::createTransactionGenerator>(control.createTransactionGenerator, this);
    kl::bindMemberBehaviour<&BusCache::revokeRoutingDecisions>(control.revokeRoutingDecisions, this);
    kl::bindMemberBehaviour<&BusCache::passThroughRead>(control.passThroughRead, this);
    kl::bindMemberBehaviour<&BusCache::passThroughWrite>(control.passThroughWrite, this);
    kl::bindMemberBehaviour<&BusCache::readFromLine>(control.readFromLine, this);
    kl::bindMemberBehaviour<&BusCache::writeToLine>(control.writeToLine, this);
    kl::bindMemberBehaviour<&BusCache::writeToLineAndPassThrough>(control.writeToLineAndPassThrough, this);
    kl::bindMemberBehaviour<&BusCache::invalidateLineHit>(control.invalidateLineHit, this);
    kl::bindMemberBehaviour<&BusCache::getLineContentsForWrite>(control.getLineContentsForWrite, this);
    kl::bindMemberBehaviour<&BusCache::getLineContentsForRead>(control.getLineContentsForRead, this);
    kl::bindMemberBehaviour<&BusCache::setTimingAnnotationConfig>(control.setTimingAnnotationConfig, this);

    for (unsigned n = 0; n < kPorts; ++n)
        publishPeerPort("bus_in", &bus_in[n], n);
    for (unsigned n = 0; n < kPorts; ++n)
        publishPeerPort("bus_out", &bus_out[n], n);
    publishPeerPort("device", &device);
    publishPeerPort("control", &control);
    perBeatLatency_ = 0;
}

BusCache::~BusCache()
{
    if (lines_ != nullptr) {
        // Lines never written have a null entry, for which delete[] does nothing.
        for (uint32_t i = 0; i < lineCount_; ++i)
            delete[] lines_[i];
        delete[] lines_;
    }
    for (SlaveInterface*& iface : interfaces_) {
        delete iface;
        iface = nullptr;
    }
    for (BusMaster*& master : masters_) {
        delete master;
        master = nullptr;
    }
}

size_t BusCache::channelsAtCache(uint32_t port) const
{
    return port < kPorts ? interfaces_[port]->channels() : 0;
}

template <class A>
Tx_Result BusCache::doAccess(uint32_t port, DownstreamRequest<A>* request)
{
    SlaveInterface& iface = *interfaces_[port];
    // With no routeTransaction bound, requests all end at this cache.
    if (device.routeTransaction.isBound()) {
        const Transaction transaction(request->address, request->transaction, &request->channel->attributes);
        const int32_t decision = device.routeTransaction(port, transaction);
        // A value from 0 to 3 names the downstream port, which need not match the upstream one:
        // port 0 may get decision 2 and leave by bus_out[2]. The request is handed on as it is,
        // and no endpoint of this cache terminates it.
        if (decision >= 0 && decision < int32_t(kPorts)) {
            if constexpr (Channel<A>::kRead)
                return bus_out[decision].doReadAccess(request);
            else
                return bus_out[decision].doWriteAccess(request);
        }
        // Neither a port nor kRouteToCache: the request ends in the aborting endpoint.
        if (decision != kRouteToCache)
            return iface.abort(request);
    }
    return iface.end(request);
}

// Calls the owner until the burst is finished. The record, not a local counter, holds the
// progress, because the owner may complete several beats in one call, as writeToLine does.
template <class A>
Tx_Result BusCache::serve(uint32_t port, DownstreamRequest<A>* request)
{
    TransactionRecord& record = *request->transaction;
    const TransactionAttributes* attributes = &request->channel->attributes;
    CacheDevice& adapter = interfaces_[port]->adapter();
    auto call = [&](uint64_t address) {
        if constexpr (Channel<A>::kRead)
            return adapter.read(ReadTransaction(address, &record, attributes));
        else
            return adapter.write(WriteTransaction(address, &record, attributes));
    };

    Tx_Result status = call(request->address);
    Tx_Result combined = status;
    // A single beat skips recordBeatResult, so a read's response byte is filled in here.
    if (record.beats <= 1) {
        if (Channel<A>::kRead && record.responses != nullptr)
            record.responses[0] = uint8_t(status.status());
        return status;
    }
    bool more = record.recordBeatResult(uint8_t(status.status()));
    while (more) {
        // With base 0x1000, 4-byte beats and beatsDone 2, the next call gets 0x1008.
        status = call(request->address + uint64_t(record.beatsDone) * record.beatSize());
        // A failure sticks: results OK, ABORT, OK combine to ABORT. Of several failures the last
        // is returned.
        if (!status.isOK())
            combined = status;
        more = record.recordBeatResult(uint8_t(status.status()));
    }
    return combined;
}

TransactionGenerator* BusCache::createTransactionGenerator(uint32_t port)
{
    // The port number comes from the owner and indexes an array, so it is checked first.
    if (port >= kPorts)
        return nullptr;
    return masterControl[port].createTransactionGenerator();
}

void BusCache::revokeRoutingDecisions()
{
    // Covers 2^43 bytes from address 0.
    revoke(0, kRevokeAllSize);
}

void BusCache::busMapChanged(uint64_t base, uint64_t size)
{
    revoke(base, size);
}

void BusCache::revoke(uint64_t base, uint64_t size)
{
    // Upstream is told first, then the channels ending here are dropped. The range narrows just
    // the message: the channels go whatever `base` and `size` are.
    for (Bus& port : bus_in) {
        if (port.busMapChanged.isBound())
            port.busMapChanged(base, size);
    }
    for (SlaveInterface* iface : interfaces_)
        iface->revokeAll();
}

Tx_Result BusCache::passThroughRead(uint32_t port, ReadTransaction transaction)
{
    if (port >= kPorts)
        return Tx_Result(Tx_Result::ABORT);
    // A named local, so the window lasts until the downstream call has returned.
    TransactionWindow window(transaction, lineSize_);
    return bus_out[port].read(transaction);
}

Tx_Result BusCache::passThroughWrite(uint32_t port, WriteTransaction transaction)
{
    if (port >= kPorts)
        return Tx_Result(Tx_Result::ABORT);
    TransactionWindow window(transaction, lineSize_);
    return bus_out[port].write(transaction);
}

uint8_t* BusCache::storedLine(uint32_t line) const
{
    // A line size that is not a power of two was reported fatal; no line is usable then.
    if (lineSize_ == 0 || (lineSize_ & (lineSize_ - 1)) != 0)
        return nullptr;
    // Null also for a line that getLineContentsForWrite has not given storage yet.
    return line < lineCount_ && lines_ != nullptr ? lines_[line] : nullptr;
}

Tx_Result BusCache::readFromLine(ReadTransaction transaction, uint32_t line)
{
    uint8_t* buffer = storedLine(line);
    if (buffer == nullptr)
        return Tx_Result(Tx_Result::ABORT);
    TransactionRecord& record = *transaction.getRecord();
    // The line size is a power of two here, so the mask yields the position in the line: 0x1234
    // with 32-byte lines gives 20.
    uint32_t offset = uint32_t(transaction.getAddress()) & (lineSize_ - 1);
    const uint64_t beatSize = record.beatSize();
    if (copyableBeat(beatSize)) {
        // One beat is copied per call, and recording it is left to serve. A beat that crosses the
        // line end is cut: at offset 30 of a 32-byte line, a 4-byte beat copies 2 bytes.
        if (record.data != nullptr)
            std::memcpy(record.data, buffer + offset, std::min<uint64_t>(beatSize, lineSize_ - offset));
        return Tx_Result(Tx_Result::OK);
    }
    // No data moves for these beat sizes. The beat that reaches the line end is not recorded here,
    // because serve records one beat after each call.
    for (;;) {
        record.timeDownstream += perBeatLatency_;
        offset += uint32_t(beatSize);
        if (offset >= lineSize_ || !record.recordBeatResult(Tx_Result::OK))
            break;
    }
    return Tx_Result(Tx_Result::OK);
}

Tx_Result BusCache::writeToLine(WriteTransaction transaction, uint32_t line)
{
    uint8_t* buffer = storedLine(line);
    if (buffer == nullptr)
        return Tx_Result(Tx_Result::ABORT);
    TransactionRecord& record = *transaction.getRecord();
    uint32_t offset = uint32_t(transaction.getAddress()) & (lineSize_ - 1);
    const uint64_t beatSize = record.beatSize();
    // Takes as many beats as fit in the line. With 32-byte lines, 8-byte beats and offset 16, two
    // beats are stored; the first is recorded here and the second by serve, whose next call then
    // starts at the following line.
    for (;;) {
        if (copyableBeat(beatSize) && record.data != nullptr && offset < lineSize_)
            std::memcpy(buffer + offset, record.data, std::min<uint64_t>(beatSize, lineSize_ - offset));
        record.timeDownstream += perBeatLatency_;
        offset += uint32_t(beatSize);
        if (offset >= lineSize_ || !record.recordBeatResult(Tx_Result::OK))
            break;
    }
    return Tx_Result(Tx_Result::OK);
}

Tx_Result BusCache::writeToLineAndPassThrough(WriteTransaction transaction, uint32_t line, uint32_t port)
{
    // Both conditions are tested before storing, so a bad port does not leave the line changed.
    if (storedLine(line) == nullptr || port >= kPorts)
        return Tx_Result(Tx_Result::ABORT);
    TransactionRecord& record = *transaction.getRecord();
    // writeToLine moves the beat count and the data pointer on; without putting them back, the
    // downstream write would miss the beats already stored.
    const uint32_t beat = record.beatsDone;
    // Its result can be ignored: a missing line is its one reason to abort, and that was ruled out
    // above.
    writeToLine(transaction, line);
    setCurrentBeat(record, beat);
    return passThroughWrite(port, transaction);
}

// Has no effect: lines are looked up by index on each access, so there is no remembered hit to
// drop.
void BusCache::invalidateLineHit(uint32_t, CacheRevocation)
{
}

char* BusCache::getLineContentsForWrite(uint32_t line)
{
    if (line >= lineCount_ || lines_ == nullptr || lineSize_ == 0 || (lineSize_ & (lineSize_ - 1)) != 0)
        return nullptr;
    // Storage is made on first use and its bytes are not initialised, so the owner has to fill the
    // line before reading it. The pointer then stays the same until the cache is destroyed.
    if (lines_[line] == nullptr)
        lines_[line] = new uint8_t[lineSize_];
    return reinterpret_cast<char*>(lines_[line]);
}

const char* BusCache::getLineContentsForRead(uint32_t line)
{
    return reinterpret_cast<const char*>(storedLine(line));
}

void BusCache::setTimingAnnotationConfig(PVBusCacheTAConfig config)
{
    perBeatLatency_ = config.perBeatLatency;
}

kl::ComponentBase* BusCacheFactory::instantiate(const std::string& instanceName, kl::SimulationContext*,
                                                const kl::Params& params)
{
    uint32_t lineSize = 32;
    params["line_size"].get(lineSize);
    // With 0 lines each index is out of range and line accesses abort, while routing still works.
    uint32_t lineCount = 0;
    params["line_count"].get(lineCount);
    return new BusCache(lineSize, lineCount, instanceName);
}

BusCacheFactory* BusCache_GetFactory()
{
    return new BusCacheFactory();
}

} // namespace pv
