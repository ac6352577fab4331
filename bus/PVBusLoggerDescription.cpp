/*
 * Describes the bus logger and its two switches, both off by default, in a table built on the
 * first call and shared from then on.
 */
#include "bus/PVBusLoggerDescription.h"

namespace pv {

const kl::ComponentDescription& busLoggerDescription()
{
    static const kl::ComponentDescription description(
        "PVBusLogger", "Bus", "Bus Logger", kl::kUnreleasedVersion,
        {
            {0, "trace_snoops", eslapi::VEXI_PARAM_BOOL, "Enable tracing of HQX snoop requests", 0, 0, 0, 0, ""},
            {1, "trace_debug", eslapi::VEXI_PARAM_BOOL, "Enable tracing of debug transactions", 0, 0, 0, 0, ""},
        });
    return description;
}

} // namespace pv
