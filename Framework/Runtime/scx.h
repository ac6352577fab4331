#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace eslapi {
class CAInterface;
struct VEXITargetInfo_t;
struct VEXIParameterInfo_t;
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
// Refused with a warning once a parameter has been read or set.
void scx_load_plugin(std::string spec);
// Deprecated: warns on the first call of the process; loads on every call.
void scx_load_trace_plugin(std::string spec);
// Ends the process with status 1 after reporting every faulty line.
void scx_load_parameters_file(std::string file);
bool scx_set_parameter(std::string name, std::string value);
bool scx_get_parameter(std::string name, std::string& value);
// The value text converted to the type of `value`: numbers in C notation (0x hexadecimal, a leading 0
// octal, a leading "-" negates), wholly used and in the type's range; long and unsigned long take
// the 32-bit ranges. False, with `value` unchanged, when there is no such parameter or the text
// does not convert.
bool scx_get_parameter(std::string name, short& value);
bool scx_get_parameter(std::string name, unsigned short& value);
bool scx_get_parameter(std::string name, int& value);
bool scx_get_parameter(std::string name, unsigned int& value);
bool scx_get_parameter(std::string name, long& value);
bool scx_get_parameter(std::string name, unsigned long& value);
bool scx_get_parameter(std::string name, long long& value);
bool scx_get_parameter(std::string name, unsigned long long& value);
bool scx_get_parameter(std::string name, bool& value);
void scx_get_parameter_infos(std::vector<eslapi::VEXIParameterInfo_t>& infos);
// Name to description text; the first description of a name wins.
std::map<std::string, std::string> scx_get_parameter_descriptions();
std::map<std::string, std::string> scx_get_parameter_list();

// Applications, data, breakpoints and start addresses.
// An empty instance means the platform's only core.
void scx_add_breakpoint(std::string instance, uint64_t address, bool threadGiven, int thread);
void scx_set_start_address(std::string instance, uint64_t address);
void scx_load_application(std::string instance, std::string file);
void scx_load_application_all(std::string file);
// address is [SPACE:]ADDRESS.
void scx_load_data(std::string instance, std::string file, std::string address);
void scx_load_data_all(std::string file, std::string address);

// Checkpoints, limits and threads.
void scx_restore_checkpoint(std::string directory);
void scx_save_checkpoint(std::string directory);
void scx_cpu_limit(double seconds);
void scx_time_limit(double seconds);
// Stops the CPU-time and wall-clock limits caused (they count in the engine's error count).
uint32_t scx_get_limit_stop_count();
// A host thread synchronised with the simulation thread: its debugger calls are not moved over.
void scx_register_synchronous_thread(int threadId);
// Loads the built-in per-class CPI plug-in with the file; a name holding the plug-in list's
// separators (";" or "|") is refused with an error.
void scx_load_cpi_file(std::string file);
// Only one exported subsystem may register.
void scx_set_single_evs();

// Debug servers and call logging.
void scx_vexi_log(bool on);
void scx_debug_server(bool vexiServer, bool runSimulation, bool debugOnly);
void scx_selk_log_level(uint32_t level);
// On starts the JSON-RPC TCP server, off stops it.
void scx_selk_server(bool on);
void scx_selk_port_range(uint16_t minimum, uint16_t maximum);
void scx_selk_port(int port);

// Listings, dumps and statistics. An empty file name means the standard output.
void scx_list_instances(std::string file);
void scx_list_registers(std::string file);
void scx_check_registers(std::string file);
void scx_list_memory(std::string file);
void scx_dump_memory(std::string instance, std::string file, std::string memorySpace, uint64_t address, uint64_t size);
void scx_port_number_printing(bool on);
// Switched on only before the engine's init step; any later call switches it off.
void scx_statistics_printing(bool on);

} // namespace scx
