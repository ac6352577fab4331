#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace scx {

struct OptionRecord;

// What the command line asks of the engine and the scx layer. The program's form forwards each
// call to the scx function or engine operation of the same meaning.
class CommandLineTarget {
public:
    virtual ~CommandLineTarget() = default;

    // Exported subsystems registered with the engine: options of subsystems need one.
    virtual size_t subsystemCount() = 0;

    // Acted on while the options are read.
    virtual void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, int thread) = 0;
    virtual void setStartAddress(const std::string& instance, uint64_t address) = 0;
    virtual void dumpMemory(const std::string& instance, const std::string& file, const std::string& memorySpace,
                            uint64_t address, uint64_t size) = 0;
    virtual void selkPortRange(uint16_t minimum, uint16_t maximum) = 0;
    virtual void skipValueCheck() = 0;
    virtual void loadPlugin(const std::string& spec) = 0;

    // Acted on after all options were read.
    virtual void loadConfigurationFile(const std::string& file) = 0;
    virtual bool setParameter(const std::string& name, const std::string& value) = 0;
    virtual void printParameterList(std::ostream& out, bool json) = 0;
    virtual void setQuiet(bool on) = 0;
    virtual void setRestoreDirectory(const std::string& directory) = 0;
    virtual void setSaveDirectory(const std::string& directory) = 0;
    virtual void listInstances(const std::string& file) = 0;
    virtual void listRegisters(const std::string& file) = 0;
    virtual void checkRegisters(const std::string& file) = 0;
    virtual void listMemory(const std::string& file) = 0;
    virtual void loadApplicationToTarget(const std::string& instance, const std::string& file) = 0;
    virtual void loadApplication(const std::string& file) = 0;
    virtual void loadDataToTarget(const std::string& instance, const std::string& file, const std::string& address) = 0;
    virtual void loadData(const std::string& file, const std::string& address) = 0;
    virtual void debugServer(bool vexiServer, bool run, bool debugPlugin) = 0;
    virtual void vexiLog(bool on) = 0;
    virtual void portNumberPrinting(bool on) = 0;
    virtual void selkServer(bool on) = 0;
    virtual void selkLogLevel(uint32_t count) = 0;
    virtual void shutdownOnRelease(bool on) = 0;
    virtual void cpuLimit(double seconds) = 0;
    virtual void timeLimit(double seconds) = 0;
    virtual void cycleLimit(uint64_t cycles) = 0;
    virtual void simulatedTimeLimit(double seconds) = 0;
    virtual void doAnalytics() = 0;
    virtual void statisticsPrinting(bool on) = 0;
};

// The target that drives the process's engine.
CommandLineTarget& engineCommandLineTarget();

// Builds the active option list, scans argv and acts on it through target. Returns -1 when the
// simulation is to run, else the status the process ends with (0 after help and listings, 1 after
// errors). Messages go to the standard streams.
int processCommandLine(int argc, char** argv, const char* helpExtra, bool ctrlHandler, CommandLineTarget& target);

// Fills the active option list in registration order; the options of subsystems only withSubsystem.
void registerCommandLineOptions(bool withSubsystem);

// The active option list, ended by the all-zero record once finish_option_table has run.
const std::vector<OptionRecord>& activeOptions();
void clearActiveOptions();

// A plug-in specification's file: the text after the last "=" or "|", whichever comes last.
std::string pluginPath(const std::string& spec);

} // namespace scx
