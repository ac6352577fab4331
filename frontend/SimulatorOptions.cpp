/*
 * Filters the command line in one pass: classify names each argument, unknown ones are moved
 * forward in argv, and known ones are consumed with their values. The quantum, the latency and the
 * version request come back in the result, while the log file and the environment changes take
 * effect during the scan.
 */
#include "frontend/SimulatorOptions.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <systemc>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

const char* const kSimulatorOptionsHelp =
    "-Q, --quantum N            Number of ticks to simulate per quantum (default to 10000)\n"
    "-M, --min-sync-latency N   Number of ticks to simulate before synchronizing. Events occurring\n"
    "                           at a higher frequency than this are missed\n"
    "                           (default to 100)\n"
    "    --log FILE             Log all SystemC reports into given FILE\n"
    "    --version              Print version info\n";

namespace {

enum class SimulatorOption { None, Quantum, MinSyncLatency, Log, Version };

// The character after the name decides: "--quantum" and "--quantum=500" match, "--quantums" and
// "-Q500" do not and stay in argv for the next parser.
bool exactlyOrWithValue(const char* argument, const char* name)
{
    const size_t length = std::strlen(name);
    return std::strncmp(argument, name, length) == 0 && (argument[length] == '\0' || argument[length] == '=');
}

SimulatorOption classify(const char* argument)
{
    if (exactlyOrWithValue(argument, "-Q") || exactlyOrWithValue(argument, "--quantum"))
        return SimulatorOption::Quantum;
    if (exactlyOrWithValue(argument, "-M") || exactlyOrWithValue(argument, "--min-sync-latency"))
        return SimulatorOption::MinSyncLatency;
    if (exactlyOrWithValue(argument, "--log"))
        return SimulatorOption::Log;
    // Takes no value, so "--version=1" is not recognised and is kept.
    if (std::strcmp(argument, "--version") == 0)
        return SimulatorOption::Version;
    return SimulatorOption::None;
}

} // namespace

SimulatorOptions scan_simulator_options(int& argc, char** argv)
{
    SimulatorOptions options;
    // Slot 0, the program name, stays. kept never passes i, so a move never overwrites an argument
    // still to be read.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const SimulatorOption option = classify(argument);
        if (option == SimulatorOption::None) {
            argv[kept++] = argv[i];
            continue;
        }
        if (option == SimulatorOption::Version) {
            // runSystem sets this variable before the scan; removing it here lets the banner
            // appear for a version request.
            QZEnvironmentVariables::unset_env("QZ_SCX_DISABLE_BANNER");
            QZEnvironmentVariables::set_env_nonempty("TAV_DISABLE_ANALYTICS", "1");
            options.versionRequested = true;
            continue;
        }
        std::string value;
        // classify allows "=" only right after the name, so the first one ends it: "--log=a=b"
        // gives "a=b", and "--log=" gives an empty value.
        if (const char* equals = std::strchr(argument, '=')) {
            value = equals + 1;
        } else if (i + 1 < argc) {
            // Advancing i consumes the value too, so it is not classified as an option.
            value = argv[++i];
        } else {
            std::fprintf(stderr, "%s: option '%s' requires an argument\n", argv[0], argument);
            std::exit(1);
        }
        switch (option) {
        case SimulatorOption::Quantum: options.quantum = static_cast<double>(std::atol(value.c_str())); break;
        case SimulatorOption::MinSyncLatency:
            options.minSyncLatency = static_cast<double>(std::atol(value.c_str()));
            break;
        case SimulatorOption::Log:
            sc_core::sc_report_handler::set_log_file_name(value.c_str());
            sc_core::sc_report_handler::suppress(sc_core::SC_DISPLAY);
            break;
        default: break;
        }
    }
    for (int i = kept; i < argc; ++i)
        argv[i] = nullptr;
    argc = kept;
    return options;
}
