#pragma once

#include "bus/Transaction.h"

#include <memory>
#include <string>

namespace kl {
class Component;
}

namespace pv {

class Bus;
class pvbusmaster_t;

// Serves the transaction behaviours of a slave port that only routes: each call becomes an ordinary access by an
// internal bus master whose port leads back to the port's own doReadAccess and doWriteAccess.
class LegacyAccessAdapter {
public:
    LegacyAccessAdapter();
    ~LegacyAccessAdapter();
    LegacyAccessAdapter(const LegacyAccessAdapter&) = delete;
    LegacyAccessAdapter& operator=(const LegacyAccessAdapter&) = delete;

    // Stores the three and binds read, write, debugRead and debugWrite of `port` to this adapter.
    void setUp(Bus* port, const std::string& name, kl::Component* owner);

    Tx_Result read(ReadTransaction transaction);
    Tx_Result write(WriteTransaction transaction);
    Tx_Result debugRead(ReadTransaction transaction);
    Tx_Result debugWrite(WriteTransaction transaction);

    // The owner's map changed over [base, base + size - 1]: the internal master drops the routes it
    // cached there, so that later calls follow the new map. Nothing to do before the first call.
    void mapChanged(uint64_t base, uint64_t size);

    const std::string& name() const { return name_; }
    // Null until the first transaction call.
    pvbusmaster_t* master() const { return master_.get(); }

private:
    pvbusmaster_t& internalMaster();
    Tx_Result access(const Transaction& transaction, bool write, bool debug);

    Bus* port_ = nullptr;
    std::string name_;
    kl::Component* owner_ = nullptr;
    std::unique_ptr<pvbusmaster_t> master_;
};

} // namespace pv
