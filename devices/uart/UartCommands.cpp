#include "devices/uart/UartCommands.h"

#include "runtime/core/InstructionCounters.h"
#include "runtime/platform/HostClock.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkInstance.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace dev {

namespace {

using selk::r0master::SelkValue;

const char* const kHelp[] = {
    "Available DC4 commands: (\\024 is the DC4 character)\n",
    "time:TAG\\024    Benchmark utility: Print wall-clock (host) time, instructions and MIPS since the last time "
    "command was executed.\n",
    "halt:TAG\\024    Halt simulation. (Can be used to have breakpoints in shell-scripts. (Will terminate the "
    "simulation if no debugger is attached!))\n",
    "print:TAG\\024   Print TAG. Useful to mark spots in the log, to monitor progress in the log or to transport "
    "specific in-simulation information to the outside world without needing to capture all model output.\n",
    "dumpregs:[PATTERN][:[d][i]]\\024    Dump all register values which match PATTERN. PATTERN does a substring "
    "search and wildcard match (supporting ? and *) on INSTANCE_PATH/COMPONENT:RES:RESOURCE_NAME (use =PATTERN to "
    "prevent the substring search). Appending :d switches the format from hex to dec. Appending :i additionally "
    "prints incremental values and rates. Format: ABSOLUTE_VALUE (AVG_RATE_SINCE_START) (+INCREMENT, "
    "RATE_FOR_INCREMENT). Useful for counters.\n",
    "listinsts:[PATTERN]\\024   List all instances in the system (matching PATTERN on the whole line if "
    "specified).\n",
    "output:MODE\\024 Print output of DC4 commands via INFO messages (1), to stdout (2), to stderr (4), to the "
    "serial terminal (8), or any combination of these. Default 9.\n",
    "print:STR\\024   Print string STR. A newline is automatically appended.\n",
    "help\\024        Print this help message.\n",
    "(TAG is just a user-defined string which helps to match the INFO log entries to the corresponding time/halt "
    "command. It has no other semantics.)\n",
    "(All unknown commands are silently ignored.)\n\n",
    "Example: Benchmark uncompressing Linux kernel sources:\n",
    "echo -e \"time:start\\024\"; tar xf linux-4.9.tar.xz; echo -e \"time:tar_xf\\024\"\n",
    "Example: Breakpoint in shell-script: (if no debugger is attached this will terminate the simulation)\n",
    "echo -e \"halt:boot_complete\\024\"\n",
    "Example: Print all increments of all instruction count registers and their rate:\n",
    "echo -e \"dumpregs:icount:di\\024\"\n",
    "Example: Print all registers of all PVBusBridge components and their increments/rates since the last "
    "dumpregs:\n",
    "echo -e \"dumpregs:PVBusBridge:di\\024\"\n",
};

// Formats one of this file's constant formats; guest text only ever comes in through "%s" or "%c".
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Host wall-clock seconds, from microseconds of system time.
double hostTime()
{
    return static_cast<double>(kl::hostWallClockMicroseconds()) / 1000000.0;
}

// "executesSoftware": a truth word for a text, non-zero for any other value, false when missing.
bool isCore(const std::map<std::string, SelkValue>& properties)
{
    const auto found = properties.find("executesSoftware");
    if (found == properties.end())
        return false;
    const SelkValue& value = found->second;
    if (value.getType() != SelkValue::String)
        return !value.isEmpty();
    const std::string& word = value.text();
    return word == "true" || word == "enable" || word == "enabled";
}

std::string componentName(const std::map<std::string, SelkValue>& properties)
{
    const auto found = properties.find("componentName");
    return found == properties.end() ? std::string("?") : UartCommands::valueText(found->second);
}

// A pattern as tokens: a literal character, '?' (any one) or '*' (any run).
struct Token {
    enum Kind { Literal, AnyOne, AnyRun } kind;
    char c;
};

std::vector<Token> tokens(const std::string& pattern)
{
    std::vector<Token> out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*')
            out.push_back({Token::AnyRun, c});
        else if (c == '?')
            out.push_back({Token::AnyOne, c});
        else if (c == '\\' && i + 1 < pattern.size())
            out.push_back({Token::Literal, pattern[++i]});
        else // a final backslash stands for itself
            out.push_back({Token::Literal, c});
    }
    return out;
}

// The whole text against the pattern; a '*' backtracks to the latest one only, which suffices.
bool wildcard(const std::string& pattern, const std::string& text)
{
    const std::vector<Token> p = tokens(pattern);
    size_t pi = 0;
    size_t ti = 0;
    size_t star = std::string::npos;
    size_t starText = 0;
    while (ti < text.size()) {
        if (pi < p.size() && p[pi].kind == Token::AnyRun) {
            star = pi++;
            starText = ti;
        } else if (pi < p.size() && (p[pi].kind == Token::AnyOne || p[pi].c == text[ti])) {
            ++pi;
            ++ti;
        } else if (star != std::string::npos) {
            pi = star + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi].kind == Token::AnyRun)
        ++pi;
    return pi == p.size();
}

} // namespace

UartCommands::UartCommands(Hooks hooks) : hooks_(std::move(hooks))
{
}

void UartCommands::init()
{
    outputMode_ = kDefaultOutputMode;
}

void UartCommands::reset()
{
    resetTime_ = hostTime();
    lastTime_ = resetTime_;
    lastInstructionTotal_ = 0;
    increments_.clear();
}

bool UartCommands::matches(const std::string& pattern, const std::string& text)
{
    if (pattern.empty())
        return true;
    if (pattern[0] == '=')
        return wildcard(pattern.substr(1), text);
    return text.find(pattern) != std::string::npos || wildcard(pattern, text);
}

std::string UartCommands::valueText(const SelkValue& value)
{
    switch (value.getType()) {
    case SelkValue::Null: return "null";
    case SelkValue::Boolean: return value.payload() != 0 ? "true" : "false";
    case SelkValue::NumberU64: return format("0x%llx", static_cast<unsigned long long>(value.payload()));
    case SelkValue::NumberS64: {
        const uint64_t bits = value.payload();
        if (static_cast<int64_t>(bits) < 0)
            return format("-0x%llx", static_cast<unsigned long long>(0 - bits));
        return format("0x%llx", static_cast<unsigned long long>(bits));
    }
    case SelkValue::NumberDouble: {
        double number;
        const uint64_t bits = value.payload();
        std::memcpy(&number, &bits, sizeof number);
        return format("%g", number);
    }
    case SelkValue::String: return value.text();
    case SelkValue::Array:
    case SelkValue::Object: {
        // The stored words bound the walk: a value shorter than its header says ends in a note.
        std::vector<uint64_t> words;
        value.getU64JsonDataForObjectOrArray(words);
        std::ostringstream text;
        selk::r0master::printU64JsonWords(2, words.data(), words.size(), text);
        return text.str();
    }
    default: return std::string();
    }
}

void UartCommands::output(const std::string& text)
{
    if (outputMode_ & SinkInfo) {
        if (hooks_.message)
            hooks_.message(text, 1);
    }
    if ((outputMode_ & SinkStdout) && hooks_.out != nullptr) {
        std::fwrite(text.data(), 1, text.size(), hooks_.out);
        std::fflush(hooks_.out);
    }
    if ((outputMode_ & SinkStderr) && hooks_.err != nullptr) {
        std::fwrite(text.data(), 1, text.size(), hooks_.err);
        std::fflush(hooks_.err);
    }
    if ((outputMode_ & SinkSerial) && hooks_.transmit) {
        for (const char c : text) {
            if (c == '\n')
                hooks_.transmit(13);
            hooks_.transmit(static_cast<uint8_t>(c));
        }
    }
}

void UartCommands::execute(const std::string& command)
{
    if (command.empty())
        return;
    output("\n");
    if (command.size() >= 5 && startsWith(command, "time:")) {
        timeReport(command);
    } else if (startsWith(command, "halt:")) {
        output(format("%s:\tsimulation halted\n", command.c_str()));
        if (hooks_.halt)
            hooks_.halt();
    } else if (command == "help") {
        help();
    } else if (startsWith(command, "listinsts:")) {
        listInstances(command.substr(10));
    } else if (startsWith(command, "output:")) {
        outputMode_ = static_cast<uint32_t>(std::strtoull(command.c_str() + 7, nullptr, 0));
    } else if (startsWith(command, "print:")) {
        output(command.substr(6) + "\n");
    } else if (startsWith(command, "dumpregs:")) {
        dumpRegisters(command.substr(9));
    }
}

void UartCommands::timeReport(const std::string& command)
{
    const double now = hostTime();
    const double elapsed = now - lastTime_;
    lastTime_ = now;
    uint32_t counters = 0;
    selk::r0master::SelkInstance* instance = hooks_.selk ? hooks_.selk() : nullptr;
    const uint64_t total = instance != nullptr ? kl::getInstructionCounters(instance, &counters) : 0;
    const uint64_t delta = total - lastInstructionTotal_;
    lastInstructionTotal_ = total;
    output(format("%s: elapsed time %.6f s (%.1f min, instrs=%10llu, MIPS=%6.3f, numCores=%u)\n", command.c_str(),
                  elapsed, elapsed / 60, static_cast<unsigned long long>(delta),
                  static_cast<double>(delta) / elapsed / 1000000, counters));
}

void UartCommands::help()
{
    for (const char* line : kHelp)
        output(line);
}

namespace {

using selk::r0master::E_ok;
using selk::r0master::selkErrorCodeOf;

// The caller of the UART's instance, or null before there is one. The component's caller raises its
// failures; every call below takes them as codes, so a failed service shows as an empty list.
selk::r0master::SelkFunctionCaller* callerOf(const std::function<selk::r0master::SelkInstance*()>& selk)
{
    selk::r0master::SelkInstance* instance = selk ? selk() : nullptr;
    return instance != nullptr ? &instance->getFunctionCaller() : nullptr;
}

std::vector<selk::r0master::InstanceInfo> instanceList(selk::r0master::SelkFunctionCaller* caller)
{
    std::vector<selk::r0master::InstanceInfo> list;
    if (caller == nullptr ||
        selkErrorCodeOf([&] { return caller->instanceRegistry_getList(list, std::string()); }) != E_ok)
        list.clear();
    return list;
}

std::map<std::string, SelkValue> propertiesOf(selk::r0master::SelkFunctionCaller& caller, uint64_t instId)
{
    std::map<std::string, SelkValue> properties;
    if (selkErrorCodeOf([&] { return caller.requestSelkInstanceProperties(instId, properties); }) != E_ok)
        properties.clear();
    return properties;
}

std::vector<selk::r0master::ResourceGroupInfo> groupsOf(selk::r0master::SelkFunctionCaller& caller, uint64_t instId)
{
    std::vector<selk::r0master::ResourceGroupInfo> groups;
    if (selkErrorCodeOf([&] { return caller.resource_getListOfResourceGroups(instId, groups); }) != E_ok)
        groups.clear();
    return groups;
}

std::vector<selk::r0master::ResourceInfo> resourcesOf(selk::r0master::SelkFunctionCaller& caller, uint64_t instId,
                                                      const std::string& group)
{
    std::vector<selk::r0master::ResourceInfo> resources;
    if (selkErrorCodeOf([&] {
            return caller.resource_getList(instId, resources, selk::r0master::ResourceInfo::kNone, group);
        }) != E_ok)
        resources.clear();
    return resources;
}

} // namespace

void UartCommands::listInstances(const std::string& pattern)
{
    selk::r0master::SelkFunctionCaller* caller = callerOf(hooks_.selk);
    unsigned count = 0;
    for (const selk::r0master::InstanceInfo& instance : instanceList(caller)) {
        const std::map<std::string, SelkValue> properties = propertiesOf(*caller, instance.instId);
        const std::string line =
            format("inst %3d %s %-25s %s\n", static_cast<int>(instance.instId), isCore(properties) ? "core" : "    ",
                   componentName(properties).c_str(), instance.instName.c_str());
        if (matches(pattern, line)) {
            output(line);
            ++count;
        }
    }
    output(format("(%u instances)\n", count));
}

void UartCommands::dumpRegisters(const std::string& argument)
{
    const size_t colon = argument.find(':');
    const std::string pattern = argument.substr(0, colon);
    bool decimal = false;
    bool increments = false;
    if (colon != std::string::npos) {
        for (const char flag : argument.substr(colon + 1)) {
            if (flag == 'd')
                decimal = true;
            else if (flag == 'i')
                increments = true;
            else
                output(format("error: dumpregs: invalid flag '%c'\n", flag));
        }
    }
    const double now = hostTime();
    const double sinceReset = now - resetTime_;

    selk::r0master::SelkFunctionCaller* caller = callerOf(hooks_.selk);
    unsigned count = 0;
    for (const selk::r0master::InstanceInfo& instance : instanceList(caller)) {
        const std::string component = componentName(propertiesOf(*caller, instance.instId));
        for (const selk::r0master::ResourceGroupInfo& group : groupsOf(*caller, instance.instId)) {
            for (const selk::r0master::ResourceInfo& resource : resourcesOf(*caller, instance.instId, group.name)) {
                const std::string name =
                    instance.instName + "/" + component + ":RES:" + group.name + "/" + resource.name;
                if (!matches(pattern, name))
                    continue;
                ++count;
                selk::r0master::ResourceReadResult result;
                const int32_t code =
                    selkErrorCodeOf([&] { return caller->resource_read(instance.instId, result, {resource.rscId}); });
                if (code != E_ok) {
                    output(format("%s=(read error: %s)\n", name.c_str(),
                                  selk::r0master::selkErrorCodeToString(code).c_str()));
                } else if (result.data.empty()) {
                    if (!result.strings.empty())
                        output(format("%s=\"%s\"\n", name.c_str(), result.strings.front().c_str()));
                    else
                        output(format("%s=(no data)\n", name.c_str()));
                } else if (resource.type == "numericFp") {
                    const uint64_t bits = result.data.front();
                    double number;
                    if (resource.bitWidth == 32) {
                        const uint32_t low = static_cast<uint32_t>(bits);
                        float single;
                        std::memcpy(&single, &low, sizeof single);
                        number = single;
                    } else {
                        std::memcpy(&number, &bits, sizeof number);
                    }
                    output(format("%s=%g\n", name.c_str(), number));
                } else {
                    const uint64_t value = result.data.front();
                    std::string suffix;
                    if (increments) {
                        uint64_t increment = value;
                        double span = sinceReset;
                        const auto stored = increments_.find(name);
                        if (stored != increments_.end()) {
                            increment = value - stored->second.value;
                            span = now - stored->second.time;
                        }
                        increments_[name] = Increment{value, now};
                        suffix =
                            format(" (%.3f/s) (+%llu, %.3f/s)", static_cast<double>(value) / sinceReset,
                                   static_cast<unsigned long long>(increment), static_cast<double>(increment) / span);
                    }
                    if (decimal) {
                        output(format("%s=%llu%s\n", name.c_str(), static_cast<unsigned long long>(value),
                                      suffix.c_str()));
                    } else {
                        const uint64_t digits = (resource.bitWidth + 3) / 4;
                        output(format("%s=0x%0*llx%s\n", name.c_str(), static_cast<int>(digits > 16 ? 16 : digits),
                                      static_cast<unsigned long long>(value), suffix.c_str()));
                    }
                }
            }
        }
    }
    output(format("(%u regs total)\n", count));
}

} // namespace dev
