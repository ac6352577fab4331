// A small debugger that loads vexi_system with dlopen and drives the board through the exported
// broker, as a debugger would. Its own report goes to standard error, one "probe: " line per fact,
// so that standard output holds only what the simulation itself printed.
//
//   vexi_probe LIBRARY [--param NAME=VALUE]... [--enable M,S,K] COMMAND [ARGUMENTS]
//   COMMAND: sizes | params | targets | instantiate
//            | run ELF [--write ADDRESS=WORD]... [--break ADDRESS]... [--register NAME]... [--read ADDRESS]...
//                      [--hold] [--counts-at-end] [--release-at-end]
//            | pair ELF [--release-second]   (two simulations; one is released while the other runs ELF)
//            | load-hold ELF [--release-at-end]   (ELF loaded on cpu0, held stopped until the input ends, then
//                      released; an input line "continue" is the host's continue on cpu0)
// --release-at-end: the simulation is released (with shutdown) inside the first simShutdown, and not again.
// A run ends with the instruction count of cpu0 and the wall time from the last continue to the end.
#include "debug/Runnable.h"
#include "debug/VEXI.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXISimulation.h"
#include "debug/VEXISimulationCallback.h"

#include <dlfcn.h>

#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace eslapi;

namespace {

// How long a callback is waited for: below the case's own bound for the probe, which
// PROBE_WAIT_SECONDS gives where a run may take longer (a busy second on a sanitized board).
std::chrono::seconds waitLimit()
{
    static const std::chrono::seconds limit = [] {
        const char* text = std::getenv("PROBE_WAIT_SECONDS");
        const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
        return std::chrono::seconds(seconds > 0 ? seconds : 100);
    }();
    return limit;
}

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...)
{
    // One line at a time: the callbacks report from the simulation's threads.
    static std::mutex lines;
    std::lock_guard<std::mutex> guard(lines);
    std::fputs("probe: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

int usage()
{
    std::fprintf(
        stderr, "usage: vexi_probe LIBRARY [--param NAME=VALUE]... [--enable M,S,K] "
                "sizes|params|targets|instantiate|run ELF [--break ADDRESS] [--register NAME]... "
                "[--read ADDRESS]... [--peek TARGET.REGISTER]... [--hold]|pair ELF [--release-second]|pair-hold ELF|"
                "load-hold ELF [--release-at-end]\n");
    return 1;
}

// Remembers what the simulation and its targets told the debugger; the tests read it from the report.
class Callbacks : public VEXISimulationCallback, public VEXIErrorCallback, public VEXICallbackObj {
public:
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
    {
        if (std::strcmp(name, VEXISimulationCallback::IFNAME()) == 0)
            return static_cast<VEXISimulationCallback*>(this);
        if (std::strcmp(name, VEXIErrorCallback::IFNAME()) == 0)
            return static_cast<VEXIErrorCallback*>(this);
        if (std::strcmp(name, VEXICallbackObj::IFNAME()) == 0)
            return static_cast<VEXICallbackObj*>(this);
        return nullptr;
    }

    void simMessage(const char* message) override { report("simMessage %s", message); }
    void simShutdown() override
    {
        toldOfEnd();
        note(shutdown_, "simShutdown");
    }
    void simKilled() override
    {
        toldOfEnd();
        note(killed_, "simKilled");
    }
    void Error(uint32_t severity, uint32_t code, uint32_t parameterId, const char* text) override
    {
        report("error %u %u 0x%08X %s", severity, code, parameterId, text != nullptr ? text : "(null)");
    }

    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t* actual, char*) override
    {
        if (actual != nullptr)
            *actual = 0;
    }
    // Application output a client takes is the client's to show: the probe shows it on standard output,
    // where tolvex_system shows it without a debugger.
    void appliOutput(uint32_t, uint32_t count, uint32_t* actual, const char* buffer) override
    {
        std::fwrite(buffer, 1, count, stdout);
        std::fflush(stdout);
        if (actual != nullptr)
            *actual = count;
    }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char* text) override { report("string %s", text); }
    void modeChange(uint32_t mode, uint32_t breakpoint) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        modes_.emplace_back(mode, breakpoint);
        modeTimes_.push_back(std::chrono::steady_clock::now());
        changed_.notify_all();
    }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override { note(killed_, "killInterface"); }
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    // Waits for the first change, after the first `after` ones, to a mode other than running; false on
    // time-out.
    bool waitStopped(uint32_t& mode, uint32_t& breakpoint, uint64_t after)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        size_t found = 0;
        const bool ok = changed_.wait_for(lock, waitLimit(), [&] {
            for (found = after; found < modes_.size(); ++found) {
                if (modes_[found].first != 1)
                    return true;
            }
            return false;
        });
        if (!ok)
            return false;
        mode = modes_[found].first;
        breakpoint = modes_[found].second;
        // A core reports its breakpoint when it reaches it; the simulation has stopped (and takes the next
        // run) once the stop follows.
        const size_t reported = found;
        return mode == 0 || changed_.wait_for(lock, waitLimit(), [&] {
            for (size_t later = reported + 1; later < modes_.size(); ++later)
                if (modes_[later].first == 0)
                    return true;
            return false;
        });
    }
    uint64_t modeChanges()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return modes_.size();
    }
    // When the run that began after the first `after` mode changes ended: its stop, or the end of the
    // simulation when that came first.
    std::chrono::steady_clock::time_point runEnd(uint64_t after)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = after; i < modes_.size(); ++i)
            if (modes_[i].first != 1 && modeTimes_[i] < endedAt_)
                return modeTimes_[i];
        return endedAt_;
    }
    // Waits for a change to running after the first `after` ones; false on time-out.
    bool waitRunning(uint64_t after)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, waitLimit(), [&] {
            for (size_t i = after; i < modes_.size(); ++i)
                if (modes_[i].first == 1)
                    return true;
            return false;
        });
    }
    bool ended()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return shutdown_ || killed_;
    }
    bool waitEnded()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, waitLimit(), [&] { return shutdown_ || killed_; });
    }

    // To run in the first end callback, on the thread that tells of the end, while the model is there.
    void setAtEnd(std::function<void()> action)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        atEnd_ = std::move(action);
    }
    // Whether an end callback has taken an action to run (it may still run).
    bool atEndTaken()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return atEndTaken_;
    }

private:
    void toldOfEnd()
    {
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (shutdown_ || killed_)
                return;
            action.swap(atEnd_);
            atEndTaken_ = atEndTaken_ || action != nullptr;
        }
        if (action)
            action();
    }

    void note(bool& flag, const char* what)
    {
        // Marked before it is reported: whoever reads the report finds the probe told.
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!shutdown_ && !killed_)
                endedAt_ = std::chrono::steady_clock::now();
            flag = true;
            changed_.notify_all();
        }
        report("%s", what);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<uint32_t, uint32_t>> modes_;
    std::vector<std::chrono::steady_clock::time_point> modeTimes_;
    std::chrono::steady_clock::time_point endedAt_ = std::chrono::steady_clock::time_point::max();
    bool shutdown_ = false;
    bool killed_ = false;
    std::function<void()> atEnd_;
    bool atEndTaken_ = false;
};

struct Options {
    std::vector<std::pair<std::string, std::string>> params;
    unsigned char enable[3] = {1, 1, 1};
    std::string command;
    std::string elf;
    std::vector<uint64_t> breaks;
    std::vector<std::string> registers;
    // TARGET.REGISTER of other targets, read after cpu0's state.
    std::vector<std::string> peeks;
    std::vector<uint64_t> reads;
    std::vector<std::pair<uint64_t, uint32_t>> writes;
    bool hold = false;
    // pair: the second simulation made is released and the first runs.
    bool releaseSecond = false;
    // run: every core's instruction count as the end is told, and again before the release.
    bool countsAtEnd = false;
    // The release comes from inside the first simShutdown, as a host may release once told of the end.
    bool releaseAtEnd = false;
};

bool parseNumber(const std::string& text, uint64_t& value)
{
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 0);
    return !text.empty() && end != nullptr && *end == '\0';
}

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        uint64_t number = 0;
        if (arg == "--param" && hasValue) {
            const std::string assignment = argv[++i];
            const size_t equals = assignment.find('=');
            if (equals == std::string::npos)
                return false;
            options.params.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
        } else if (arg == "--enable" && hasValue) {
            unsigned values[3];
            if (std::sscanf(argv[++i], "%u,%u,%u", &values[0], &values[1], &values[2]) != 3)
                return false;
            for (int k = 0; k < 3; ++k)
                options.enable[k] = static_cast<unsigned char>(values[k]);
        } else if (arg == "--break" && hasValue && parseNumber(argv[i + 1], number)) {
            options.breaks.push_back(number);
            ++i;
        } else if (arg == "--read" && hasValue && parseNumber(argv[i + 1], number)) {
            options.reads.push_back(number);
            ++i;
        } else if (arg == "--write" && hasValue) {
            const std::string assignment = argv[++i];
            const size_t equals = assignment.find('=');
            uint64_t word = 0;
            if (equals == std::string::npos || !parseNumber(assignment.substr(0, equals), number) ||
                !parseNumber(assignment.substr(equals + 1), word) || word > 0xFFFFFFFFu)
                return false;
            options.writes.emplace_back(number, static_cast<uint32_t>(word));
        } else if (arg == "--register" && hasValue) {
            options.registers.push_back(argv[++i]);
        } else if (arg == "--peek" && hasValue && std::strchr(argv[i + 1], '.') != nullptr) {
            options.peeks.push_back(argv[++i]);
        } else if (arg == "--hold") {
            options.hold = true;
        } else if (arg == "--release-second") {
            options.releaseSecond = true;
        } else if (arg == "--counts-at-end") {
            options.countsAtEnd = true;
        } else if (arg == "--release-at-end") {
            options.releaseAtEnd = true;
        } else if (options.command.empty()) {
            options.command = arg;
        } else if ((options.command == "run" || options.command == "pair" || options.command == "pair-hold" ||
                    options.command == "load-hold") &&
                   options.elf.empty()) {
            options.elf = arg;
        } else {
            return false;
        }
    }
    const bool needsElf = options.command == "run" || options.command == "pair" || options.command == "pair-hold" ||
                          options.command == "load-hold";
    return !options.command.empty() && (!needsElf || !options.elf.empty());
}

std::string text(const char (&field)[VEXI_TEXT_SIZE])
{
    return std::string(field, strnlen(field, VEXI_TEXT_SIZE));
}

std::vector<VEXIParameterInfo_t> parameterInfos(VEXISimulationFactory* factory)
{
    std::vector<VEXIParameterInfo_t> all;
    VEXIParameterInfo_t batch[64];
    for (uint32_t start = 0;; start += 64) {
        uint32_t actual = 0;
        if (factory->GetParameterInfos(start, 64, batch, &actual) != VEXI_STATUS_OK || actual == 0)
            break;
        all.insert(all.end(), batch, batch + actual);
    }
    return all;
}

// The value list of the named parameters, ended as the factory expects; false for an unknown name.
// Every plug-in parameter goes with its default unless named, as a debugger that shows the plug-ins'
// parameters sends them (the values a plug-in list entry carries apply to those sent).
bool buildValues(const std::vector<VEXIParameterInfo_t>& infos, const Options& options,
                 std::vector<VEXIParameterValue_t>& values)
{
    for (const VEXIParameterInfo_t& info : infos) {
        bool named = false;
        for (const auto& assignment : options.params)
            named = named || assignment.first == text(info.name);
        if (info.id >= 0x30000000 && !named)
            values.emplace_back(info.id, info.dataType, info.defaultValue, text(info.defaultString).c_str());
    }
    for (const auto& [name, value] : options.params) {
        const VEXIParameterInfo_t* info = nullptr;
        for (const VEXIParameterInfo_t& candidate : infos) {
            if (text(candidate.name) == name)
                info = &candidate;
        }
        if (info == nullptr) {
            report("no parameter %s", name.c_str());
            return false;
        }
        uint64_t number = 0;
        if (info->dataType == VEXI_PARAM_STRING)
            values.emplace_back(info->id, VEXI_PARAM_STRING, 0, value.c_str());
        else if (parseNumber(value, number))
            values.emplace_back(info->id, info->dataType, static_cast<int64_t>(number), "");
        else
            return false;
    }
    VEXIParameterValue_t end;
    end.parameterID = 0xFFFFFFFF;
    values.push_back(end);
    return true;
}

std::vector<VEXITargetInfo_t> targetInfos(VEXISimulation* simulation)
{
    std::vector<VEXITargetInfo_t> all;
    std::vector<VEXITargetInfo_t> batch(16);
    for (uint32_t start = 0;; start += 16) {
        uint32_t actual = 0;
        if (simulation->GetTargetInfos(start, 16, batch.data(), &actual) != VEXI_STATUS_OK || actual == 0)
            break;
        all.insert(all.end(), batch.begin(), batch.begin() + actual);
    }
    return all;
}

bool findRegister(VEXI* target, const std::string& name, uint32_t& number)
{
    std::vector<VEXIRegInfo_t> registers(256);
    for (uint32_t start = 0;; start += 256) {
        uint32_t actual = 0;
        if (target->VEXIRegGetMap(0xFFFFFFFF, start, 256, &actual, registers.data()) != VEXI_STATUS_OK || actual == 0)
            return false;
        for (uint32_t i = 0; i < actual; ++i) {
            if (text(registers[i].name) == name) {
                number = registers[i].regNumber;
                return true;
            }
        }
    }
}

void reportState(VEXI* target, const Options& options)
{
    bool valid = false;
    const uint64_t pc = target->VEXIGetPC(&valid);
    report("pc 0x%llx", static_cast<unsigned long long>(pc));
    for (const std::string& name : options.registers) {
        uint32_t number = 0;
        VEXIRegValue_t value;
        uint32_t actual = 0;
        if (!findRegister(target, name, number)) {
            report("register %s unknown", name.c_str());
            continue;
        }
        value.regNumber = number;
        if (target->VEXIRegRead(1, &value, &actual, 0) != VEXI_STATUS_OK || actual != 1) {
            report("register %s unreadable", name.c_str());
            continue;
        }
        uint64_t bits = 0;
        std::memcpy(&bits, value.bytes, sizeof bits);
        report("register %s 0x%llx", name.c_str(), static_cast<unsigned long long>(bits));
    }
    for (uint64_t address : options.reads) {
        VEXIAddrComplete_t at;
        at.location.addr = address;
        uint8_t bytes[4] = {};
        uint32_t actual = 0;
        if (target->VEXIMemRead(at, 1, 4, bytes, &actual, 0) != VEXI_STATUS_OK || actual != 1) {
            report("memory 0x%llx unreadable", static_cast<unsigned long long>(address));
            continue;
        }
        uint32_t word = 0;
        std::memcpy(&word, bytes, 4);
        report("memory 0x%llx 0x%08x", static_cast<unsigned long long>(address), word);
    }
}

// The target whose instance path is name or ends in "." followed by name.
VEXI* findTarget(VEXISimulation* simulation, const std::string& name)
{
    for (const VEXITargetInfo_t& info : targetInfos(simulation)) {
        const std::string path = text(info.instanceName);
        if (path == name || (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                             path[path.size() - name.size() - 1] == '.'))
            return simulation->GetTarget(info.id);
    }
    return nullptr;
}

void reportPeeks(VEXISimulation* simulation, const Options& options)
{
    for (const std::string& peek : options.peeks) {
        const size_t dot = peek.rfind('.');
        const std::string targetName = peek.substr(0, dot);
        const std::string registerName = peek.substr(dot + 1);
        VEXI* target = findTarget(simulation, targetName);
        uint32_t number = 0;
        if (target == nullptr || !findRegister(target, registerName, number)) {
            report("peek %s unknown", peek.c_str());
            continue;
        }
        VEXIRegValue_t value;
        value.regNumber = number;
        uint32_t actual = 0;
        if (target->VEXIRegRead(1, &value, &actual, 0) != VEXI_STATUS_OK || actual != 1) {
            report("peek %s unreadable", peek.c_str());
            continue;
        }
        uint32_t bits = 0;
        std::memcpy(&bits, value.bytes, sizeof bits);
        report("peek %s 0x%x", peek.c_str(), bits);
    }
}

// The calls above ran on this thread while the model was stopped; a remote debugger may run it
// next, ordered after them only through the test's sockets. An empty call through the engine's
// queue for remote calls, made from another thread as a remote call is (single-threaded, this
// thread's own call would run at once), orders them before whatever those calls do later.
void orderBeforeRemoteCalls(VEXISimulation* simulation)
{
    struct Nothing : kl::Runnable {
        VEXIReturn_t run() override { return VEXI_STATUS_OK; }
    } nothing;
    auto* runner = static_cast<kl::DebugCallRunner*>(
        simulation->ObtainInterface(kl::DebugCallRunner::IFNAME(), kl::DebugCallRunner::IFREVISION(), nullptr));
    if (runner != nullptr)
        std::thread([&] { (void)runner->runDebuggerCall(nothing); }).join();
}

VEXI* findCpu0(VEXISimulation* simulation, uint32_t& id)
{
    for (const VEXITargetInfo_t& info : targetInfos(simulation)) {
        const std::string path = text(info.instanceName);
        if (path.size() >= 4 && path.compare(path.size() - 4, 4, "cpu0") == 0) {
            id = info.id;
            return simulation->GetTarget(info.id);
        }
    }
    return nullptr;
}

// Every target that counts instructions, with its instance name.
std::vector<std::pair<std::string, VEXI*>> countingTargets(VEXISimulation* simulation)
{
    std::vector<std::pair<std::string, VEXI*>> found;
    for (const VEXITargetInfo_t& info : targetInfos(simulation)) {
        VEXI* target = simulation->GetTarget(info.id);
        uint64_t count = 0;
        if (target != nullptr && target->VEXIGetInstructionCount(count) == VEXI_STATUS_OK)
            found.emplace_back(text(info.instanceName), target);
    }
    return found;
}

std::string instructionCounts(const std::vector<std::pair<std::string, VEXI*>>& targets)
{
    std::string line;
    for (const auto& [name, target] : targets) {
        uint64_t count = 0;
        target->VEXIGetInstructionCount(count);
        line += (line.empty() ? "" : " ") + name + "=" + std::to_string(count);
    }
    return line;
}

// Waits until the standard input ends (the test's client is done). Given cpu0, a line "continue" is
// the host's own continue, its answer reported.
void holdUntilInputEnds(VEXI* cpu = nullptr)
{
    report("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (cpu != nullptr && line == "continue")
            report("continue %u", static_cast<unsigned>(cpu->VEXIExecContinue()));
    }
}

int runProgram(VEXISimulation* simulation, Callbacks& callbacks, const Options& options,
               const std::function<void()>& whileRunning = {})
{
    uint32_t id = 0;
    VEXI* cpu = findCpu0(simulation, id);
    if (cpu == nullptr) {
        report("no cpu0 target");
        return 2;
    }
    report("cpu0 target %u", id);
    char enable[VEXI_CALLBACK_ENABLE_COUNT];
    std::memset(enable, 1, sizeof enable);
    if (cpu->VEXIXfaceAddCallback(&callbacks, enable) != VEXI_STATUS_OK)
        report("callback refused");
    VEXIReturn_t status = cpu->VEXIExecLoadApplication(options.elf.c_str(), true, false, "");
    if (status != VEXI_STATUS_OK) {
        report("load failed %u", status);
        return 2;
    }
    for (const auto& [address, word] : options.writes) {
        VEXIAddrComplete_t at;
        at.location.addr = address;
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        uint32_t actual = 0;
        if (cpu->VEXIMemWrite(at, 1, 4, bytes, &actual, 0) != VEXI_STATUS_OK || actual != 1) {
            report("memory 0x%llx unwritable", static_cast<unsigned long long>(address));
            return 2;
        }
    }
    reportState(cpu, options);
    reportPeeks(simulation, options);
    if (options.hold) {
        orderBeforeRemoteCalls(simulation);
        holdUntilInputEnds();
        // A remote debugger may have shut the simulation down meanwhile.
        cpu = simulation->GetTarget(id);
        if (cpu == nullptr) {
            report("targets gone");
            return 0;
        }
    }
    for (uint64_t address : options.breaks) {
        VEXIBptRequest_t request;
        request.address.location.addr = address;
        request.enabled = 1;
        request.type = VEXI_BPT_PROGRAM;
        uint32_t number = 0;
        if (cpu->VEXIBptSet(&request, &number) != VEXI_STATUS_OK) {
            report("breakpoint refused at 0x%llx", static_cast<unsigned long long>(address));
            return 2;
        }
        const uint64_t before = callbacks.modeChanges();
        if (cpu->VEXIExecContinue() != VEXI_STATUS_OK) {
            report("run refused");
            return 2;
        }
        uint32_t mode = 0;
        uint32_t hit = 0;
        if (!callbacks.waitStopped(mode, hit, before)) {
            report("no stop");
            return 2;
        }
        report("stopped mode %u breakpoint %s", mode, hit == number ? "ours" : "other");
        reportState(cpu, options);
        reportPeeks(simulation, options);
        cpu->VEXIBptClear(number);
    }
    // Timed as tolvex_system's wall time of the run: from the continue to the stop at the program's end.
    const uint64_t modesBefore = callbacks.modeChanges();
    const auto start = std::chrono::steady_clock::now();
    // An end told while it held the simulation (a client's shutdown) leaves nothing to run.
    const VEXIReturn_t started = cpu->VEXIExecContinue();
    if (started != VEXI_STATUS_OK && !callbacks.ended()) {
        report("run refused %u", started);
        return 2;
    }
    if (whileRunning) {
        if (!callbacks.waitRunning(modesBefore)) {
            report("no run");
            return 2;
        }
        whileRunning();
    }
    if (!callbacks.waitEnded()) {
        report("no end");
        return 2;
    }
    const std::chrono::duration<double> seconds = callbacks.runEnd(modesBefore) - start;
    // Told of the end, a host uses only the targets the simulation still hands out: none once a
    // shutdown (a remote debugger's) has released the model.
    cpu = simulation->GetTarget(id);
    if (cpu == nullptr) {
        report("targets gone");
        return 0;
    }
    if (options.countsAtEnd) {
        // As a host that continues once more after the end: the ended simulation stays where it was.
        const VEXIReturn_t continued = cpu->VEXIExecContinue();
        if (continued != VEXI_STATUS_OK)
            report("continue after the end refused %u", continued);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    uint64_t instructions = 0;
    cpu->VEXIGetInstructionCount(instructions);
    report("ran %llu instructions in %.6f s", static_cast<unsigned long long>(instructions), seconds.count());
    cpu->VEXIXfaceRemoveCallback(&callbacks);
    return 0;
}

// Two simulations of the factory at once; the one named by the options goes while the other runs
// the program, which then runs to its end and goes too.
int runPair(VEXISimulationFactory* factory, std::vector<VEXIParameterValue_t>& values, const Options& options)
{
    Callbacks callbacks[2];
    VEXISimulation* simulations[2] = {};
    for (int i = 0; i < 2; ++i) {
        simulations[i] = factory->Instantiate(values.data(), &callbacks[i], &callbacks[i],
                                              reinterpret_cast<const bool*>(options.enable));
        if (simulations[i] == nullptr) {
            report("simulation %d null", i);
            if (i == 1)
                simulations[0]->Release(true);
            return 3;
        }
        report("simulation %d ok", i);
    }
    const int goes = options.releaseSecond ? 1 : 0;
    const int stays = 1 - goes;
    // The one that goes is released while the other runs its program, not before it starts.
    const int result = runProgram(simulations[stays], callbacks[stays], options, [&] {
        const bool running = !callbacks[stays].ended();
        simulations[goes]->Release(true);
        report("released simulation %d %s simulation %d ran", goes, running ? "while" : "after", stays);
    });
    simulations[stays]->Release(true);
    report("released simulation %d", stays);
    return result;
}

// Two simulations of the factory, the program loaded in each, held stopped for clients of their servers;
// the line "release N" on the standard input releases simulation N, its end releases those left.
int holdPair(VEXISimulationFactory* factory, std::vector<VEXIParameterValue_t>& values, const Options& options)
{
    Callbacks callbacks[2];
    VEXISimulation* simulations[2] = {};
    int result = 0;
    for (int i = 0; i < 2 && result == 0; ++i) {
        simulations[i] = factory->Instantiate(values.data(), &callbacks[i], &callbacks[i],
                                              reinterpret_cast<const bool*>(options.enable));
        uint32_t id = 0;
        VEXI* cpu = simulations[i] != nullptr ? findCpu0(simulations[i], id) : nullptr;
        if (cpu == nullptr || cpu->VEXIExecLoadApplication(options.elf.c_str(), true, false, "") != VEXI_STATUS_OK) {
            report("simulation %d not ready", i);
            result = 3;
            break;
        }
        orderBeforeRemoteCalls(simulations[i]);
        report("simulation %d ok", i);
    }
    if (result == 0)
        report("ready");
    std::string line;
    while (result == 0 && std::getline(std::cin, line)) {
        int which = -1;
        if (std::sscanf(line.c_str(), "release %d", &which) != 1 || which < 0 || which > 1 ||
            simulations[which] == nullptr)
            continue;
        simulations[which]->Release(true);
        simulations[which] = nullptr;
        report("released simulation %d", which);
    }
    for (int i = 0; i < 2; ++i)
        if (simulations[i] != nullptr) {
            simulations[i]->Release(true);
            report("released simulation %d", i);
        }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (argc < 3 || !parseOptions(argc, argv, options))
        return usage();
    if (options.command == "sizes") {
        report("sizes %zu %zu %zu %zu", sizeof(VEXIParameterInfo_t), sizeof(VEXIParameterValue_t),
               sizeof(VEXITargetInfo_t), sizeof(VEXISimulationInfo_t));
        return 0;
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        report("dlopen failed: %s", dlerror());
        return 2;
    }
    using CreateFunction = VEXIBroker* (*)();
    auto create = reinterpret_cast<CreateFunction>(dlsym(library, "CreateVEXIBroker"));
    if (create == nullptr) {
        report("no CreateVEXIBroker");
        return 2;
    }
    VEXIBroker* broker = create();
    if (broker == nullptr) {
        report("no broker");
        return 2;
    }
    VEXISimulationFactory* factory = nullptr;
    uint32_t factories = 0;
    if (broker->GetSimulationFactories(0, 1, &factory, &factories) != VEXI_STATUS_OK || factories != 1) {
        report("no factory");
        return 2;
    }
    report("factory %s", factory->GetName());
    const std::vector<VEXIParameterInfo_t> infos = parameterInfos(factory);
    if (options.command == "params") {
        for (const VEXIParameterInfo_t& info : infos)
            report("param 0x%08X %s", info.id, text(info.name).c_str());
        broker->Release();
        return 0;
    }

    std::vector<VEXIParameterValue_t> values;
    if (!buildValues(infos, options, values))
        return usage();
    if (options.command == "pair" || options.command == "pair-hold") {
        const int result =
            options.command == "pair" ? runPair(factory, values, options) : holdPair(factory, values, options);
        broker->Release();
        report("done");
        return result;
    }
    Callbacks callbacks;
    VEXISimulation* simulation = factory->Instantiate(values.data(), &callbacks, &callbacks,
                                                      reinterpret_cast<const bool*>(options.enable));
    if (simulation == nullptr) {
        report("simulation null");
        broker->Release();
        return 3;
    }
    report("simulation ok");

    int result = 0;
    std::promise<void> releasedAtEnd;
    auto releaseAtEnd = [simulation, &releasedAtEnd] {
        simulation->Release(true);
        report("released at the end");
        releasedAtEnd.set_value();
    };
    if (options.releaseAtEnd) {
        // On the thread that tells of the end, inside the callback; the host uses the simulation no more.
        callbacks.setAtEnd(releaseAtEnd);
    }
    if (options.command == "targets") {
        for (const VEXITargetInfo_t& info : targetInfos(simulation))
            report("target %u %s|%s|%s|%s|%s", info.id, text(info.instanceName).c_str(),
                   text(info.targetName).c_str(), text(info.systemName).c_str(), text(info.componentType).c_str(),
                   simulation->GetTarget(info.id) != nullptr ? "reachable" : "unreachable");
        VEXISimulationInfo_t records[4];
        uint32_t actual = 0;
        broker->GetSimulationInfos(0, 4, records, &actual);
        for (uint32_t i = 0; i < actual; ++i)
            report("simulation %u %s", records[i].id, text(records[i].name).c_str());
    } else if (options.command == "run") {
        // The targets as the simulation hands them out at the time: none once the model is gone.
        if (options.countsAtEnd)
            callbacks.setAtEnd([simulation, &options, releaseAtEnd] {
                report("counts at end %s", instructionCounts(countingTargets(simulation)).c_str());
                if (options.releaseAtEnd)
                    releaseAtEnd();
            });
        result = runProgram(simulation, callbacks, options);
        if (options.countsAtEnd)
            report("counts before release %s", instructionCounts(countingTargets(simulation)).c_str());
        // The release tells of the end too, with the targets gone.
        callbacks.setAtEnd(nullptr);
    } else if (options.command == "instantiate") {
        if (options.hold)
            holdUntilInputEnds();
    } else if (options.command == "load-hold") {
        // The program stays loaded and stopped for the clients; the end of the input releases it.
        uint32_t id = 0;
        VEXI* cpu = findCpu0(simulation, id);
        if (cpu == nullptr || cpu->VEXIExecLoadApplication(options.elf.c_str(), true, false, "") != VEXI_STATUS_OK) {
            report("not loaded");
            result = 2;
        } else {
            orderBeforeRemoteCalls(simulation);
            holdUntilInputEnds(cpu);
        }
    } else {
        result = usage();
    }
    callbacks.setAtEnd(nullptr);
    if (!options.releaseAtEnd || !callbacks.atEndTaken()) {
        simulation->Release(true);
        report("released");
    } else if (releasedAtEnd.get_future().wait_for(waitLimit()) != std::future_status::ready) {
        // The broker's release would delete the simulation under the callback.
        report("release at the end never returned");
        return 2;
    }
    broker->Release();
    report("done");
    return result;
}
