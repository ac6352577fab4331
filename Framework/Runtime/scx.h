#pragma once

#include <cstdint>
#include <string>

namespace eslapi {
class CAInterface;
struct VEXITargetInfo_t;
} // namespace eslapi

namespace kl::v1_scheduler {
class SchedulerInterfaceForComponents;
}

namespace selk::r0master {
class SelkConnectionInterface;
}

// The functions through which an application that hosts the simulation configures the
// process's one engine. Each finds the engine first: called before scx_initialize, it ends
// the process with the fatal text and status 1.
namespace scx {

// Ends the run once simulated time reaches the limit. The first positive limit of the
// process wins; a limit of 0 or below does nothing, not even look for the engine.
void scx_simulated_time_limit(double seconds);
void scx_cycle_limit(uint64_t cycles);

void scx_min_sync_latency_seconds(double seconds);
void scx_min_sync_latency(uint64_t ticks);
uint64_t scx_get_min_sync_latency();
double scx_get_min_sync_latency_seconds();
kl::v1_scheduler::SchedulerInterfaceForComponents* scx_get_scheduler();
// Deprecated: warns on every call, then adds a synchronisation point.
void scx_sync(double seconds);

// A null record does nothing.
void scx_register_target(eslapi::VEXITargetInfo_t* targetInfo, eslapi::CAInterface* debugInterface);
void scx_unregister_target(const std::string& instanceName);
eslapi::CAInterface* scx_get_interface_registry();
selk::r0master::SelkConnectionInterface* scx_get_selk_interface();

// Plug-ins and parameters.

// Applications, data, breakpoints and start addresses.

// Checkpoints.

// Debug servers and call logging.
void scx_vexi_log(bool on);
void scx_debug_server(bool vexiServer, bool runSimulation, bool debugOnly);
void scx_selk_log_level(uint32_t level);
// On starts the JSON-RPC TCP server, off stops it.
void scx_selk_server(bool on);
void scx_selk_port_range(uint16_t minimum, uint16_t maximum);

// Listings, dumps and statistics.

} // namespace scx
