#pragma once

#include "runtime/core/Port.h"

namespace pv {

class TransactionGenerator;
class StreamingTransactionGenerator;
class RandomContextTransactionGenerator;

// The control port of a bus master: generators are made through it, each owned by the caller.
// X(name, connector kind, signature), in protocol order.
#define PV_TRANSACTION_MASTER_CONTROL_BEHAVIOURS(X)                                                                    \
    X(createTransactionGenerator, SlaveConnector, pv::TransactionGenerator*())                                         \
    X(createStreamingTransactionGenerator, SlaveConnector, pv::StreamingTransactionGenerator*())                       \
    X(createRandomContextTransactionGenerator, SlaveConnector, pv::RandomContextTransactionGenerator*())               \
    X(reset, SlaveConnector, void())

class TransactionMasterControl : public kl::Port {
public:
    TransactionMasterControl();
    ~TransactionMasterControl() override;

#define PV_TRANSACTION_MASTER_CONTROL_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_TRANSACTION_MASTER_CONTROL_BEHAVIOURS(PV_TRANSACTION_MASTER_CONTROL_MEMBER)
#undef PV_TRANSACTION_MASTER_CONTROL_MEMBER
};

} // namespace pv
