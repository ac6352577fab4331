#pragma once

#include "bus/BusProtocol.h"
#include "bus/Channel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pv {

// Response codes: 0 OK, 1 ABORT, 2 DECODEABORT.
struct SingleValueSlaveConfig {
    explicit SingleValueSlaveConfig(uint32_t response) : readResponse(response), writeResponse(response) {}

    std::vector<uint8_t> pattern;
    uint32_t readResponse;
    uint32_t writeResponse;
    uint64_t grantsDirectAccess = 0;
};

} // namespace pv

// The smallest bus slave: reads return a constant pattern, writes are discarded and every access ends with one
// configured response, whatever the address. It can also be the end point of a channel.
class SingleValueSlave : public pv::Bus,
                         public pv::Channel<pv::AccessRead>::Handler,
                         public pv::Channel<pv::AccessWrite>::Handler {
public:
    static constexpr size_t kPageSize = 4096;

    explicit SingleValueSlave(const pv::SingleValueSlaveConfig& config);
    ~SingleValueSlave() override;
    SingleValueSlave(const SingleValueSlave&) = delete;
    SingleValueSlave& operator=(const SingleValueSlave&) = delete;

    pv::Tx_Result readAccess(pv::ReadTransaction transaction);
    pv::Tx_Result writeAccess(pv::WriteTransaction transaction);
    pv::Tx_Result routeRead(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result routeWrite(pv::DownstreamRequest<pv::AccessWrite>* request);

    void handleAccess(pv::Tx_Result& result, pv::DownstreamRequest<pv::AccessRead>* request) override;
    void handleAccess(pv::Tx_Result& result, pv::DownstreamRequest<pv::AccessWrite>* request) override;

    // The read-only host page every read is served from.
    const uint8_t* page() const { return page_; }

private:
    pv::Tx_Result serve(const pv::TransactionAttributes& attributes, pv::TransactionRecord& record, uint64_t address,
                        bool isRead);
    void answerAtomic(pv::TransactionRecord& record, uint64_t address) const;
    void offerPage(const pv::TransactionAttributes& attributes, pv::TransactionRecord& record, uint64_t address,
                   bool isRead) const;

    uint8_t* page_ = nullptr;
    uint32_t readResponse_;
    uint32_t writeResponse_;
    bool grantsDirectAccess_;
};

namespace pv {

std::unique_ptr<SingleValueSlave> createSingleValueSlave(const SingleValueSlaveConfig& config);

} // namespace pv
