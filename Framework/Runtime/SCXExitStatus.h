#pragma once

#include "runtime/core/CAInterface.h"

namespace scx {

// The engine's record of the status a simulated program ended with. Models reach it through the
// simulation's component registry as the component kComponentName; the simulator exits with it when
// it is not 0. A header of its own: models in separately linked libraries share only this layout.
class ExitStatusInterface : public eslapi::CAInterface {
public:
    static constexpr const char* kComponentName = "programExitStatus";
    static eslapi::if_name_t IFNAME() { return "scx.ExitStatusInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual void setExitStatus(int status) = 0;
    virtual int exitStatus() = 0;
};

} // namespace scx

namespace scx {

// The process's record, which the engine publishes in every simulation's component registry.
ExitStatusInterface* exit_status_record();
// The status a program ended with (0 when none ended with another).
int program_exit_status();
// The process status for a program status: its low byte, or 1 when that is 0 for a non-zero status
// (the system keeps only the low byte, so 256 would read as success).
int process_exit_status(int programStatus);

} // namespace scx
