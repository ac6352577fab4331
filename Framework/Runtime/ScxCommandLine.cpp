#include "Framework/Runtime/ScxCommandLine.h"

#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "runtime/platform/HostInputFile.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "runtime/services/TypedParameterValue.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace scx {

namespace {

// Option codes without a one-letter form.
enum : int {
    kCpuLimit = 0,
    kCycleLimit = 1,
    kListInstances = 2,
    kListMemory = 3,
    kData = 4,
    kDump = 5,
    kStat = 6,
    kStart = 7,
    kListRegs = 8,
    kPlugin = 9,
    kCheckRegs = 10,
    kTracePlugin = 11,
    kDisableAnalytics = 12,
    kSkipValueCheck = 13,
    kDumpParams = 15,
    kHHelp = 129,
    kShutdownOnRelease = 130,
    kSimLimit = 131,
    kCpiFile = 132,
    kSelkPortRange = 133,
    kSelkPort = 134,
};

// The value text follows the 0x01; it is written as a separate literal so that no letter joins the escape.
const OptionRecord kFirstTable[] = {
    {"application", 1, nullptr, 'a',
     "application to load, format: -a [INST=]FILE (use -a INST=FILE for a specific instance, use -a INST*=FILE to "
     "match multiple instances using wildcards e.g. for SMP cores)\x01"
     "FILE"},
    {"vexi-log", 0, nullptr, 'L', "log all VEXI calls into an XML logfile"},
    {"vexi-server", 0, nullptr, 'S', "start VEXI server allowing debuggers to connect to targets in the simulation"},
    {"cpulimit", 1, nullptr, kCpuLimit,
     "number of host active CPU seconds for the simulation to run, excluding simulation startup and shutdown.\n"
     "Ignored when debug server started (default: unlimited)\x01"
     "N"},
    {"cyclelimit", 1, nullptr, kCycleLimit,
     "number of cycles to run, ignored when debug server started (default: unlimited)\x01"
     "N"},
    {"help", 0, nullptr, 'h', "print this help message and exit"},
    {"keep-console", 0, nullptr, 'K', "keep console window open after completion (Windows only)"},
    {"list-instances", 0, nullptr, kListInstances, "print list of target instances to standard output"},
    {"list-params", 0, nullptr, 'l', "print list of model parameters to standard output"},
    {"dump-params", 0, nullptr, kDumpParams, "dump list of model parameters to JSON file"},
    {"list-regs", 0, nullptr, kListRegs, "print model register information to standard output"},
    {"check-regs", 0, nullptr, kCheckRegs,
     "same as --list-regs but do more consistency checks on the VEXI register API"},
    {"list-memory", 0, nullptr, kListMemory, "print model memory information to standard output"},
    {"output", 1, nullptr, 'o',
     "redirect parameters, memory and instance lists to output file FILE\x01"
     "FILE"},
    {"parameter", 1, nullptr, 'C',
     "set parameter, format: -C INST.PARAM=VALUE\x01"
     "SPEC"},
    {"prefix", 0, nullptr, 'P', "prefix semihosting output with target instance name"},
    {"print-port-number", 0, nullptr, 'p',
     "print port number debug server is listening to. Use in combination with --vexi-server or --selk-server"},
    {"run", 0, nullptr, 'R',
     "run the simulation immediately at start of simulation when a debug server is started. Use in combination "
     "with --vexi-server or --selk-server"},
    {"stat", 0, nullptr, kStat, "print some run statistics on simulation exit"},
    {"timelimit", 1, nullptr, 'T',
     "number of wall clock seconds for the simulator to run, excluding startup and shutdown.\n"
     "Ignored when debug server started (default: unlimited)\x01"
     "N"},
    {"break", 1, nullptr, 'b',
     "set breakpoint, format: -b [INST=]ADDRESS (may be specified multiple times)\x01"
     "ADDRESS"},
    {"start", 1, nullptr, kStart,
     "set initial PC to application start address, format: --start [INST=]ADDRESS\x01"
     "ADDRESS"},
    {"dump", 1, nullptr, kDump,
     "dump section of memory into FILE, format: --dump [INST=]FILE@[MEMSPACE:]ADDRESS,SIZE (may be specified "
     "multiple times)\x01"
     "FILE@ADDRESS,SIZE"},
    {"quiet", 0, nullptr, 'q', "run quiet, suppress informational output"},
    {"config-file", 1, nullptr, 'f',
     "load model parameters from configuration file FILE\x01"
     "FILE"},
    {"plugin", 1, nullptr, kPlugin,
     "load plugin FILE\x01"
     "FILE"},
    {"trace-plugin", 1, nullptr, kTracePlugin,
     "load trace plugin FILE\x01"
     "FILE (DEPRECATED: use --plugin)"},
    {"skip-value-check", 0, nullptr, kSkipValueCheck,
     "@Allow setting parameter values that are out of range reported by the model"},
    {"disable-analytics", 0, nullptr, kDisableAnalytics,
     "disable product analytics gathering for current run.\n"
     "For persistent disabling, set TAV_DISABLE_ANALYTICS env variable."},
    {nullptr, 0, nullptr, 0, nullptr},
};

// Options that need an exported subsystem.
const OptionRecord kSecondTable[] = {
    {"allow-debug-plugin", 0, nullptr, 'D', "allow a plugin to debug the simulation"},
    {"selk-server", 0, nullptr, 'I', "Start Selk server allowing debuggers to connect to targets in the simulation"},
    {"selk-log", 0, nullptr, 'i', "Selk log level (may be specified multiple times), example: -ii for level 2"},
    {"selk-allow-remote", 0, nullptr, 'A',
     "Allow remote connections from other machine to Selk server (default: disabled)"},
    {"save", 1, nullptr, 's',
     "Save checkpoint to DIR on simulation exit\x01"
     "DIR"},
    {"restore", 1, nullptr, 'r',
     "Restore checkpoint from DIR on simulation startup\x01"
     "DIR"},
    {"data", 1, nullptr, kData,
     "raw data to load at specified address, format: --data [INST=]FILE@[MEMSPACE:]ADDRESS (may be specified "
     "multiple times)\x01"
     "FILE@ADDRESS"},
    {nullptr, 0, nullptr, 0, nullptr},
};

const OptionRecord kThirdTable[] = {
    {"hhelp", 0, nullptr, kHHelp, "@Print this help message and exit"},
    {"shutdown-on-release", 0, nullptr, kShutdownOnRelease, "@Shutdown simulation when all debuggers are disconnected"},
    {"simlimit", 1, nullptr, kSimLimit,
     "Number of seconds to simulate, ignored when debug server started (default: unlimited)\x01"
     "N"},
    {"selk-port-range", 1, nullptr, kSelkPortRange,
     "Set the range of ports to scan when starting an Selk server.\n"
     "The first available port found will be used.\x01"
     "MIN:MAX"},
    {"selk-port", 1, nullptr, kSelkPort,
     "Set a specific port to use for the Selk server.\x01"
     "PORT"},
    {"cpi-file", 1, nullptr, kCpiFile,
     "Use FILE to set Cycle Per Instruction class\x01"
     "FILE"},
};
const size_t kThirdTableBlock = 5;

// Texts of the messages; the program name and ": " come first unless said otherwise.
const char* const kCtrlCSentence = "\nTo stop running simulation press Ctrl+C";
const char* const kInvalidValue = ": invalid value.\n";
const char* const kDataNoAddress = "--data: no address value is given.\n";
const char* const kDumpNoAddressAndSize = "--dump: no address and size is given\n";
const char* const kDumpNoAddress = "--dump: no address value is given\n";
const char* const kDumpNoSize = "--dump: no size value is given\n";
const char* const kDumpBadAddress = "--dump: invalid address value ";
const char* const kDumpBadSize = "--dump: invalid size value ";
const char* const kBreakBadThread = "--break: invalid thread ID ";
const char* const kBreakBadAddress = "--break: invalid address value ";
const char* const kStartBadAddress = "--start: invalid address value ";
const char* const kParameterFormat = "--parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n";
const char* const kConfigFileMissing = "--config-file: file ";
const char* const kConfigFileNoValue = "--config-file: option requires file argument\n";
const char* const kOutputNoValue = "--output: option requires file argument\n";
const char* const kNotADirectory = "The input argument provided is not a directory\n";
const char* const kSaveNoValue = "--save option requires checkpoint directory argument\n";
const char* const kRestoreNoValue = "--restore option requires checkpoint directory argument\n";
const char* const kSelkPortInvalid = "--selk-port: invalid value.\n";
const char* const kSelkRangeFormat = "--selk-port-range: invalid format. Range should be MIN:MAX\n";
const char* const kSelkRangeMin = "--selk-port-range: invalid MIN value.\n";
const char* const kSelkRangeMax = "--selk-port-range: invalid MAX value.\n";
const char* const kCpiFileSeparators = "--cpi-file: a CPI file name must not contain ';' or '|': ";
const char* const kPrefixRemoved = "--prefix has been removed. Use semihosting-prefix parameter instead.\n";
const char* const kTracePluginDeprecated = "--trace-plugin is deprecated. Use --plugin instead.\n";
const char* const kOutputCannotOpen = "--output: cannot open file for writing '";
const char* const kDumpParamsFile = "parameter_list.json";
const char* const kInternalPlugin = "<<internal><";

std::vector<OptionRecord>& optionList()
{
    static std::vector<OptionRecord> list;
    return list;
}

const OptionRecord* findRecord(const OptionRecord* table, const char* name)
{
    for (const OptionRecord* record = table; record->name != nullptr; ++record)
        if (std::strcmp(record->name, name) == 0)
            return record;
    return nullptr;
}

void appendRecords(const OptionRecord* first, size_t count)
{
    optionList().insert(optionList().end(), first, first + count);
}

// C's strtod over the whole text; an empty text is 0.
bool parseDouble(const std::string& text, double& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

// An unsigned 64-bit number over the whole text; base 0 reads C notation. An empty text is 0. A sign
// is refused: strtoull would turn "-1" into 2^64-1.
bool parseUnsigned(const std::string& text, int base, uint64_t& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    const size_t first = text.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos && (text[first] == '-' || text[first] == '+'))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    if (errno == ERANGE || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

// A port number: decimal, saturated at 32 bits like the platform's unsigned long, low 16 bits kept.
bool parsePort(const std::string& text, uint16_t& port)
{
    if (text.empty()) {
        port = 0;
        return true;
    }
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (end != text.c_str() + text.size())
        return false;
    if (parsed > 0xFFFFFFFFull)
        parsed = 0xFFFFFFFFull;
    port = static_cast<uint16_t>(parsed & 0xFFFF);
    return true;
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "INST=" in front of a value: true and both parts when there is one.
bool splitInstance(const std::string& value, std::string& instance, std::string& rest)
{
    const size_t equals = value.find('=');
    if (equals == std::string::npos) {
        rest = value;
        return false;
    }
    instance = value.substr(0, equals);
    rest = value.substr(equals + 1);
    return true;
}

bool allTargets(const std::string& instance)
{
    return instance == "*" || instance == "*.*";
}

// The state of one parse.
class CommandLine {
public:
    CommandLine(int argc, char** argv, const char* helpExtra, bool ctrlHandler, CommandLineTarget& target)
        : argc_(argc), argv_(argv), target_(target)
    {
        program_ = optionProgramName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
        usage_ = "Usage: " + program_ + " [OPTION]... [APPLICATION]...\n";
        extraHelp_ = std::string(helpExtra != nullptr ? helpExtra : "") + "\n";
        if (ctrlHandler)
            extraHelp_ += kCtrlCSentence;
    }

    int run()
    {
        registerCommandLineOptions(target_.subsystemCount() > 0);
        const OptionScanResult scan = OptionScanner(activeOptions().data()).scan(argc_, argv_);
        if (!scan.ok()) {
            std::fputs(scan.errorMessage(program_).c_str(), stderr);
            std::fputs(optionTryHelpLine(program_).c_str(), stderr);
            setKeepConsole(true);
            return 1;
        }
        for (const ScannedOption& option : scan.options) {
            const int status = actNow(option.record->val, option.value);
            if (status >= 0)
                return status;
        }
        positional_ = scan.positional;
        return actLater();
    }

private:
    int fail(const std::string& text)
    {
        std::fputs((program_ + ": " + text).c_str(), stderr);
        return 1;
    }
    void notice(const std::string& text) { std::fputs((program_ + ": " + text).c_str(), stderr); }

    // Acts on one option in command-line order; -1 to go on, else the exit status.
    int actNow(int code, const std::string& value)
    {
        switch (code) {
        case 'L': vexiLog_ = true; break;
        case 'S': vexiServer_ = true; break;
        case 'I': selkServer_ = true; break;
        case 'i': ++selkLog_; break;
        case 'A':
            QZEnvironmentVariables::set_env_nonempty("SELK_ALLOW_REMOTE_CONNECTION", "1");
            selkServer_ = true;
            break;
        case kCpuLimit: return readLimit(value, "--cpulimit", cpuLimit_);
        case 'T': return readLimit(value, "--timelimit", timeLimit_);
        case kSimLimit: return readLimit(value, "--simlimit", simLimit_);
        case kCycleLimit:
            if (!parseUnsigned(value, 10, cycleLimit_))
                return fail(std::string("--cyclelimit") + kInvalidValue);
            break;
        case 'h':
        case kHHelp:
            std::fflush(stderr);
            print_option_help(usage_.c_str(), activeOptions().data(), extraHelp_.c_str(), code == kHHelp, nullptr);
            std::fflush(stdout);
            return 0;
        case 'K': setKeepConsole(true); break;
        case kListInstances: listInstances_ = true; break;
        case 'l': listParams_ = true; break;
        case kDumpParams: dumpParams_ = true; break;
        case kListRegs: listRegs_ = true; break;
        case kCheckRegs: checkRegs_ = true; break;
        case kListMemory: listMemory_ = true; break;
        case 'o':
            if (value.empty())
                return fail(kOutputNoValue);
            output_ = value;
            break;
        case 'C': return addParameter(value);
        case 'P': notice(kPrefixRemoved); break;
        case 'p': printPortNumber_ = true; break;
        case 'R': run_ = true; break;
        case kStat: stat_ = true; break;
        case 'b': return addBreakpoint(value);
        case kStart: return addStartAddress(value);
        case kDump: return addDump(value);
        case 'q':
            quiet_ = true;
            setQuietConsole(true);
            break;
        case 'f':
            if (value.empty())
                return fail(kConfigFileNoValue);
            if (!kl::platform::isReadableRegularFile(value))
                return fail(kConfigFileMissing + value + " does not exist\n");
            configFiles_.push_back(value);
            break;
        case kPlugin: plugins_.push_back(value); break;
        case kTracePlugin: {
            static bool warned = false;
            if (!warned) {
                warned = true;
                notice(kTracePluginDeprecated);
            }
            plugins_.push_back(value);
            break;
        }
        case 'a': addApplication(value); break;
        case kSkipValueCheck: target_.skipValueCheck(); break;
        case 's': return readDirectory(value, kSaveNoValue, save_);
        case 'r': return readDirectory(value, kRestoreNoValue, restore_);
        case kDisableAnalytics: disableAnalytics_ = true; break;
        case kShutdownOnRelease: shutdownOnRelease_ = true; break;
        case kSelkPortRange: return readPortRange(value);
        case kSelkPort: {
            uint16_t port = 0;
            if (!parsePort(value, port))
                return fail(kSelkPortInvalid);
            target_.selkPortRange(port, port);
            break;
        }
        case kData: return addData(value);
        case 'D': allowDebugPlugin_ = true; break;
        case kCpiFile:
            if (value.find_first_of(";|") != std::string::npos)
                return fail(kCpiFileSeparators + value + "\n");
            target_.loadPlugin("|cpi_file=" + value + "|CPIPerClass=<<internal><CPIPerClass>>");
            break;
        default:
            fail("invalid option -- " + std::to_string(code) + ".\n");
            std::fputs(optionTryHelpLine(program_).c_str(), stderr);
            return 1;
        }
        return -1;
    }

    int readLimit(const std::string& value, const char* option, double& limit)
    {
        if (!parseDouble(value, limit))
            return fail(std::string(option) + kInvalidValue);
        return -1;
    }

    int readDirectory(const std::string& value, const char* missing, std::string& directory)
    {
        if (value.empty())
            return fail(missing);
        if (!isDirectory(value))
            return fail(kNotADirectory);
        directory = value;
        return -1;
    }

    int readPortRange(const std::string& value)
    {
        const size_t colon = value.find(':');
        if (colon == std::string::npos)
            return fail(kSelkRangeFormat);
        uint16_t minimum = 0;
        uint16_t maximum = 0;
        if (!parsePort(value.substr(0, colon), minimum))
            return fail(kSelkRangeMin);
        if (!parsePort(value.substr(colon + 1), maximum))
            return fail(kSelkRangeMax);
        target_.selkPortRange(minimum, maximum);
        return -1;
    }

    int addParameter(const std::string& value)
    {
        const size_t equals = value.find('=');
        if (equals == std::string::npos)
            return fail(kParameterFormat);
        std::string setting = value.substr(equals + 1);
        if (setting.size() >= 2 && (setting.front() == '"' || setting.front() == '\'') &&
            setting.back() == setting.front())
            setting = setting.substr(1, setting.size() - 2);
        parameters_.emplace_back(value.substr(0, equals), setting);
        return -1;
    }

    void addApplication(const std::string& value)
    {
        std::string instance;
        std::string file;
        applicationOption_ = true;
        if (!splitInstance(value, instance, file)) {
            applications_.push_back(file);
            return;
        }
        current_ = instance;
        if (allTargets(instance))
            applications_.push_back(file);
        else
            targetApplications_.emplace_back(instance, file);
    }

    int addData(const std::string& value)
    {
        std::string instance = "*";
        std::string rest;
        splitInstance(value, instance, rest);
        current_ = instance;
        const size_t at = rest.find('@');
        const std::string file = rest.substr(0, at);
        const std::string address = at == std::string::npos ? std::string() : rest.substr(at + 1);
        const size_t colon = address.find(':');
        if (address.empty() || (colon != std::string::npos && colon + 1 == address.size()))
            return fail(kDataNoAddress);
        if (instance.empty() || allTargets(instance))
            data_.emplace_back(file, address);
        else
            targetData_.emplace_back(instance, file, address);
        return -1;
    }

    int addDump(const std::string& value)
    {
        std::string instance;
        std::string rest;
        splitInstance(value, instance, rest);
        current_ = instance;
        const size_t at = rest.find('@');
        if (at == std::string::npos)
            return fail(kDumpNoAddressAndSize);
        const std::string file = rest.substr(0, at);
        std::string location = rest.substr(at + 1);
        std::string memorySpace;
        const size_t colon = location.find(':');
        if (colon != std::string::npos) {
            memorySpace = location.substr(0, colon);
            location = location.substr(colon + 1);
        }
        const size_t comma = location.find(',');
        const std::string addressText = location.substr(0, comma);
        if (addressText.empty())
            return fail(kDumpNoAddress);
        if (comma == std::string::npos)
            return fail(kDumpNoSize);
        const std::string sizeText = location.substr(comma + 1);
        uint64_t address = 0;
        uint64_t size = 0;
        if (!parseUnsigned(addressText, 0, address))
            return fail(kDumpBadAddress + addressText + "\n");
        if (!parseUnsigned(sizeText, 0, size))
            return fail(kDumpBadSize + sizeText + "\n");
        target_.dumpMemory(instance, file, memorySpace, address, size);
        return -1;
    }

    int addBreakpoint(const std::string& value)
    {
        std::string rest;
        splitInstance(value, current_, rest);
        const size_t colon = rest.find(':');
        uint64_t thread = 0;
        if (colon != std::string::npos) {
            const std::string threadText = rest.substr(0, colon);
            if (!parseUnsigned(threadText, 0, thread))
                return fail(kBreakBadThread + threadText + "\n");
            rest = rest.substr(colon + 1);
        }
        uint64_t address = 0;
        if (!parseUnsigned(rest, 0, address))
            return fail(kBreakBadAddress + rest + "\n");
        target_.addBreakpoint(current_, address, colon != std::string::npos, static_cast<int>(thread));
        return -1;
    }

    int addStartAddress(const std::string& value)
    {
        std::string rest;
        splitInstance(value, current_, rest);
        uint64_t address = 0;
        if (!parseUnsigned(rest, 0, address))
            return fail(kStartBadAddress + rest + "\n");
        target_.setStartAddress(current_, address);
        return -1;
    }

    // A listing to a file or the standard output; the process ends after it whatever happens.
    int writeListing(const std::string& file, bool json)
    {
        if (file.empty()) {
            std::cout.flush();
            target_.printParameterList(std::cout, json);
            std::cout.flush();
            return 0;
        }
        std::ofstream out(file, std::ios::out | std::ios::trunc);
        if (!out.is_open()) {
            notice(kOutputCannotOpen + file + "'\n");
            return 0;
        }
        target_.printParameterList(out, json);
        return 0;
    }

    int actLater()
    {
        for (const std::string& argument : positional_) {
            if (applicationOption_)
                notice("command line parameter '" + argument +
                       "' is appended to parameters specified by option --application\n");
            applications_.push_back(argument);
        }
        for (const std::string& spec : plugins_) {
            const std::string path = pluginPath(spec);
            if (path.find(kInternalPlugin) == std::string::npos && !kl::platform::isReadableRegularFile(path))
                return fail("'" + spec + "': plug-in not found with path: " + path + "\n");
            target_.loadPlugin(spec);
        }
        for (const std::string& file : configFiles_)
            target_.loadConfigurationFile(file);
        for (const auto& [name, value] : parameters_)
            if (!target_.setParameter(name, value)) {
                std::fputs(("--parameter: parameter " + name + " not set\n").c_str(), stderr);
                return 1;
            }
        if (listParams_)
            return writeListing(output_, false);
        if (dumpParams_)
            return writeListing(kDumpParamsFile, true);
        target_.setQuiet(quiet_);
        if (!restore_.empty())
            target_.setRestoreDirectory(restore_);
        if (!save_.empty())
            target_.setSaveDirectory(save_);
        if (listInstances_)
            target_.listInstances(output_);
        if (checkRegs_)
            target_.checkRegisters(output_);
        else if (listRegs_)
            target_.listRegisters(output_);
        if (listMemory_)
            target_.listMemory(output_);
        for (const auto& [instance, file] : targetApplications_) {
            if (!kl::platform::isReadableRegularFile(file))
                return fail("'" + file + "': application file not found\n");
            target_.loadApplicationToTarget(instance, file);
        }
        for (const std::string& file : applications_) {
            if (!kl::platform::isReadableRegularFile(file))
                return fail("'" + file + "': application file not found\n");
            target_.loadApplication(file);
        }
        for (const auto& [instance, file, address] : targetData_) {
            if (!kl::platform::isReadableRegularFile(file))
                return fail("'" + file + "': data file not found\n");
            target_.loadDataToTarget(instance, file, address);
        }
        for (const auto& [file, address] : data_) {
            if (!kl::platform::isReadableRegularFile(file))
                return fail("'" + file + "': data file not found\n");
            target_.loadData(file, address);
        }
        if (vexiServer_ && allowDebugPlugin_) {
            notice("command line option --allow-debug-plugin ignored because --vexi-server option specified\n");
            allowDebugPlugin_ = false;
        }
        target_.debugServer(vexiServer_, run_, allowDebugPlugin_);
        target_.vexiLog(vexiLog_);
        target_.portNumberPrinting(printPortNumber_);
        target_.selkServer(selkServer_);
        target_.selkLogLevel(selkLog_);
        if (printPortNumber_ && !vexiServer_ && !selkServer_)
            notice("command line option --print-port-number ignored because no --vexi-server or --selk-server "
                   "option specified\n");
        target_.shutdownOnRelease(shutdownOnRelease_);
        if (timeLimit_ > 0 && cpuLimit_ > timeLimit_) {
            notice("command line option --cpulimit is ignored because it is greater than --timelimit\n");
            cpuLimit_ = -1;
        }
        target_.cpuLimit(cpuLimit_);
        target_.timeLimit(timeLimit_);
        if (vexiServer_ || selkServer_) {
            const std::string server = vexiServer_ ? "--vexi-server" : "--selk-server";
            if (cycleLimit_ != 0)
                notice("command line option --cyclelimit ignored because " + server + " option specified\n");
            if (simLimit_ != 0) {
                notice("command line option --simlimit ignored because " + server + " option specified\n");
                simLimit_ = 0;
            }
        } else if (cycleLimit_ != 0) {
            target_.cycleLimit(cycleLimit_);
        }
        if (allowDebugPlugin_ && simLimit_ != 0)
            notice("command line option --simlimit ignored because --allow-debug-plugin option specified\n");
        else if (simLimit_ > 0)
            target_.simulatedTimeLimit(simLimit_);
        if (!(listInstances_ || listParams_ || listRegs_ || checkRegs_ || listMemory_ || disableAnalytics_))
            target_.doAnalytics();
        target_.statisticsPrinting(stat_);
        return -1;
    }

    int argc_;
    char** argv_;
    CommandLineTarget& target_;
    std::string program_;
    std::string usage_;
    std::string extraHelp_;

    bool vexiLog_ = false;
    bool vexiServer_ = false;
    bool selkServer_ = false;
    bool listInstances_ = false;
    bool listParams_ = false;
    bool dumpParams_ = false;
    bool listRegs_ = false;
    bool checkRegs_ = false;
    bool listMemory_ = false;
    bool printPortNumber_ = false;
    bool run_ = false;
    bool stat_ = false;
    bool quiet_ = false;
    bool disableAnalytics_ = false;
    bool shutdownOnRelease_ = false;
    bool allowDebugPlugin_ = false;
    bool applicationOption_ = false;
    double cpuLimit_ = -1;
    double timeLimit_ = -1;
    double simLimit_ = 0;
    uint64_t cycleLimit_ = 0;
    uint32_t selkLog_ = 0;
    std::string output_;
    std::string save_;
    std::string restore_;
    std::string current_;
    std::vector<std::string> plugins_;
    std::vector<std::string> configFiles_;
    std::vector<std::pair<std::string, std::string>> parameters_;
    std::vector<std::string> applications_;
    std::vector<std::pair<std::string, std::string>> targetApplications_;
    std::vector<std::pair<std::string, std::string>> data_;
    std::vector<std::tuple<std::string, std::string, std::string>> targetData_;
    std::vector<std::string> positional_;
};

// The process's engine through the scx functions.
class EngineTarget : public CommandLineTarget {
public:
    size_t subsystemCount() override { return getSimulationEngine()->subsystems().size(); }
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, int thread) override
    {
        scx_add_breakpoint(instance, address, threadGiven, thread);
    }
    void setStartAddress(const std::string& instance, uint64_t address) override
    {
        scx_set_start_address(instance, address);
    }
    void dumpMemory(const std::string& instance, const std::string& file, const std::string& memorySpace,
                    uint64_t address, uint64_t size) override
    {
        scx_dump_memory(instance, file, memorySpace, address, size);
    }
    void selkPortRange(uint16_t minimum, uint16_t maximum) override { scx_selk_port_range(minimum, maximum); }
    void skipValueCheck() override { kl::setSkipParameterValueCheck(); }
    void loadPlugin(const std::string& spec) override { scx_load_plugin(spec); }
    void loadConfigurationFile(const std::string& file) override { getSimulationEngine()->loadConfigurationFile(file); }
    bool setParameter(const std::string& name, const std::string& value) override
    {
        return scx_set_parameter(name, value);
    }
    void printParameterList(std::ostream& out, bool json) override { print_parameter_list(out, json); }
    void setQuiet(bool on) override { getSimulationEngine()->setQuiet(on); }
    void setRestoreDirectory(const std::string& directory) override { scx_restore_checkpoint(directory); }
    void setSaveDirectory(const std::string& directory) override { scx_save_checkpoint(directory); }
    void listInstances(const std::string& file) override { scx_list_instances(file); }
    void listRegisters(const std::string& file) override { scx_list_registers(file); }
    void checkRegisters(const std::string& file) override { scx_check_registers(file); }
    void listMemory(const std::string& file) override { scx_list_memory(file); }
    void loadApplicationToTarget(const std::string& instance, const std::string& file) override
    {
        scx_load_application(instance, file);
    }
    void loadApplication(const std::string& file) override { scx_load_application_all(file); }
    void loadDataToTarget(const std::string& instance, const std::string& file, const std::string& address) override
    {
        scx_load_data(instance, file, address);
    }
    void loadData(const std::string& file, const std::string& address) override { scx_load_data_all(file, address); }
    void debugServer(bool vexiServer, bool run, bool debugPlugin) override
    {
        scx_debug_server(vexiServer, run, debugPlugin);
    }
    void vexiLog(bool on) override { scx_vexi_log(on); }
    void portNumberPrinting(bool on) override { scx_port_number_printing(on); }
    // Without a JSON-RPC global instance no server can run, so there is nothing to stop.
    void selkServer(bool on) override
    {
        if (on || scx_get_selk_interface() != nullptr)
            scx_selk_server(on);
    }
    void selkLogLevel(uint32_t count) override { scx_selk_log_level(count); }
    void shutdownOnRelease(bool on) override { getSimulationEngine()->setShutdownOnRelease(on); }
    void cpuLimit(double seconds) override { scx_cpu_limit(seconds); }
    void timeLimit(double seconds) override { scx_time_limit(seconds); }
    void cycleLimit(uint64_t cycles) override { scx_cycle_limit(cycles); }
    void simulatedTimeLimit(double seconds) override { scx_simulated_time_limit(seconds); }
    void doAnalytics() override { getSimulationEngine()->doAnalytics(); }
    void statisticsPrinting(bool on) override { scx_statistics_printing(on); }
};

} // namespace

CommandLineTarget& engineCommandLineTarget()
{
    static EngineTarget target;
    return target;
}

void registerCommandLineOptions(bool withSubsystem)
{
    clearActiveOptions();
    for (const char* name : {"vexi-log", "vexi-server"})
        register_option(name, false);
    if (withSubsystem)
        for (const char* name : {"selk-server", "selk-log", "selk-allow-remote"})
            register_option(name, true);
    for (const char* name : {"cpulimit",
                             "cyclelimit",
                             "help",
                             "keep-console",
                             "list-instances",
                             "list-params",
                             "dump-params",
                             "list-regs",
                             "check-regs",
                             "list-memory",
                             "output",
                             "parameter",
                             "prefix",
                             "print-port-number",
                             "run",
                             "stat",
                             "timelimit",
                             "break",
                             "start",
                             "dump",
                             "quiet",
                             "config-file",
                             "plugin",
                             "trace-plugin",
                             "application",
                             "skip-value-check"})
        register_option(name, false);
    if (withSubsystem)
        for (const char* name : {"save", "restore"})
            register_option(name, true);
    register_option("disable-analytics", false);
    appendRecords(kThirdTable, kThirdTableBlock);
    if (withSubsystem) {
        register_option("data", true);
        register_option("allow-debug-plugin", true);
        appendRecords(kThirdTable + kThirdTableBlock, 1);
    }
    finish_option_table();
}

const std::vector<OptionRecord>& activeOptions()
{
    return optionList();
}

void clearActiveOptions()
{
    optionList().clear();
}

void register_option(const char* name, bool search_second)
{
    const OptionRecord* record = findRecord(kFirstTable, name);
    if (record == nullptr && search_second)
        record = findRecord(kSecondTable, name);
    if (record != nullptr)
        optionList().push_back(*record);
}

void finish_option_table()
{
    optionList().push_back(OptionRecord{nullptr, 0, nullptr, 0, nullptr});
}

std::string pluginPath(const std::string& spec)
{
    const size_t equals = spec.rfind('=');
    const size_t bar = spec.rfind('|');
    if (bar == std::string::npos)
        return equals == std::string::npos ? spec : spec.substr(equals + 1);
    if (equals == std::string::npos)
        return spec;
    return equals > bar ? spec.substr(equals + 1) : spec.substr(bar + 1);
}

int processCommandLine(int argc, char** argv, const char* helpExtra, bool ctrlHandler, CommandLineTarget& target)
{
    return CommandLine(argc, argv, helpExtra, ctrlHandler, target).run();
}

void scx_parse_command_line(int argc, char** argv, const char* help_extra, bool install_ctrl_handler)
{
    if (install_ctrl_handler)
        installConsoleControlHandler();
    registerExitHooks();
    const int status = processCommandLine(argc, argv, help_extra, install_ctrl_handler, engineCommandLineTarget());
    std::fflush(stdout);
    std::fflush(stderr);
    if (status >= 0)
        std::exit(status);
}

} // namespace scx
