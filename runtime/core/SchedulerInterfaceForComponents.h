#pragma once

#include "runtime/core/CAInterface.h"

namespace kl::v1_scheduler {

// The scheduler through which components reach simulated time; registered by
// the component "scheduler" of a simulation's component registry.
class SchedulerInterfaceForComponents : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "kl.SchedulerInterfaceForComponents"; }
    static eslapi::if_rev_t IFREVISION() { return 1; }
};

} // namespace kl::v1_scheduler
