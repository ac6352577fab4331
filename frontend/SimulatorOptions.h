#pragma once

// The simulator's own options, taken out of the command line before the option parser sees it.
struct SimulatorOptions {
    double quantum = 10000;      // ticks of 10 ns per quantum
    double minSyncLatency = 100; // ticks
    bool versionRequested = false;
};

// The help lines of the options scan_simulator_options consumes.
extern const char* const kSimulatorOptionsHelp;

// Removes -Q/--quantum, -M/--min-sync-latency, --log and --version from argv in place and lowers
// argc; the slots behind the kept arguments become null. A value is the text after the first "="
// or the next argument. A missing value ends the process with status 1.
SimulatorOptions scan_simulator_options(int& argc, char** argv);
