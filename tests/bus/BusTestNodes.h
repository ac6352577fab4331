#pragma once

#include "bus/BusMap.h"
#include "bus/BusProtocol.h"
#include "bus/Channel.h"
#include "runtime/core/TypedConnector.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bustest {

// Where a completed route ends in these tests: records the address each first access arrives with.
template <class A>
class RecordingEndPoint : public pv::Channel<A>::Handler {
public:
    void handleAccess(pv::Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        addresses.push_back(request->address);
        result = pv::Tx_Result(pv::Tx_Result::OK);
    }
    std::vector<uint64_t> addresses;
};

// A bus component double of any kind: an optional slave port "in" that completes routes at a recording end
// point, and master ports "out[i]" that it discovers from when probed (or, for a master, when discovery starts).
// It names its node after its first discovery, as the real components do.
class TestNode : public pv::BusNode, public pv::BusNode::Handler {
public:
    TestNode(uint32_t kind, std::string name, size_t outPorts, uint64_t size = 0x1000)
        : kind_(kind), intendedName_(std::move(name)), size_(size)
    {
        for (size_t i = 0; i < outPorts; ++i)
            out.push_back(std::make_unique<pv::Bus>());
        kl::bindMemberBehaviour<&TestNode::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&TestNode::doWrite>(in.doWriteAccess, this);
    }

    uint32_t kind() const override { return kind_; }
    bool isMaster() const override { return kind_ == 1; }
    void dumpDetails(std::ostream& os) const override
    {
        if (kind_ == 5)
            pv::writeSlaveNodeDetails(os, *this, size_);
    }

    bool handleMessage(uint32_t kind, const char* text) override
    {
        messages.emplace_back(kind, text ? text : "");
        if (kind == pv::BusMapSingleton::kStartDiscovery && kind_ == 1)
            discover();
        return takeKinds.count(kind) != 0;
    }

    void discover()
    {
        for (auto& port : out)
            links.push_back(discoverBus(*port, intendedName_));
        setName(intendedName_, false);
    }

    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        if (pv::busDiscovery(this)) {
            ++probes;
            if (onProbe)
                onProbe();
            discover();
            return pv::Tx_Result(pv::Tx_Result::OK);
        }
        pv::Tx_Result result;
        return request->complete(result, &readEnd);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        pv::Tx_Result result;
        return request->complete(result, &writeEnd);
    }

    pv::Bus in;
    std::vector<std::unique_ptr<pv::Bus>> out;
    std::vector<pv::BusLink*> links;
    std::vector<std::pair<uint32_t, std::string>> messages;
    std::set<uint32_t> takeKinds;
    int probes = 0;
    std::function<void()> onProbe;
    RecordingEndPoint<pv::AccessRead> readEnd;
    RecordingEndPoint<pv::AccessWrite> writeEnd;

private:
    uint32_t kind_;
    std::string intendedName_;
    uint64_t size_;
};

// A master's side of a route: sends the first access down its port, then reuses the cached channel.
template <class A>
class TestRoute {
public:
    explicit TestRoute(pv::Bus& port, pv::TransactionAttributes attributes = pv::TransactionAttributes())
        : port_(port), channel_(new pv::Channel<A>(attributes))
    {
    }
    ~TestRoute() { channel_->release(); }
    TestRoute(const TestRoute&) = delete;
    TestRoute& operator=(const TestRoute&) = delete;

    // The first access builds the route; later ones run through the channel.
    pv::Tx_Result access(uint64_t address, uint32_t beats = 1)
    {
        responses.assign(beats, 0);
        record = pv::TransactionRecord();
        record.beats = beats;
        record.responses = responses.data();
        pv::DownstreamRequest<A> request;
        request.address = address;
        request.transaction = &record;
        request.channel = channel_;
        pv::Tx_Result result;
        if (channel_->routeState() == pv::Channel<A>::kComplete)
            return channel_->access(result, &request, false);
        if constexpr (std::is_same_v<A, pv::AccessRead>)
            return port_.doReadAccess(&request);
        else
            return port_.doWriteAccess(&request);
    }

    pv::Channel<A>& channel() { return *channel_; }
    pv::TransactionRecord record;
    std::vector<uint8_t> responses;

private:
    pv::Bus& port_;
    pv::Channel<A>* channel_;
};

// Starts every test from an empty map and leaves one behind.
class BusMapFixture {
public:
    BusMapFixture() { pv::BusMapSingleton::instance()->clear(); }
    ~BusMapFixture() { pv::BusMapSingleton::instance()->clear(); }
    pv::BusMapSingleton& map() { return *pv::BusMapSingleton::instance(); }
    bool listed(const pv::BusNode* node)
    {
        for (size_t i = 0; i < map().nodeCount(); ++i) {
            if (map().node(i) == node)
                return true;
        }
        return false;
    }
};

} // namespace bustest
