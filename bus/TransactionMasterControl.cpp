#include "bus/TransactionMasterControl.h"

namespace pv {

TransactionMasterControl::TransactionMasterControl()
{
#define PV_TRANSACTION_MASTER_CONTROL_ADD(name, kind, signature) addBehaviour(#name, &name);
    PV_TRANSACTION_MASTER_CONTROL_BEHAVIOURS(PV_TRANSACTION_MASTER_CONTROL_ADD)
#undef PV_TRANSACTION_MASTER_CONTROL_ADD
}

// The connectors are members: each unlinks itself as it is destroyed.
TransactionMasterControl::~TransactionMasterControl() = default;

} // namespace pv
