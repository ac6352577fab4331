#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/SCXLoadMessages.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/SCXVEXIUtils.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "debug/VEXI.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/services/GlobStyleMatch.h"
#include "runtime/services/TextConversions.h"

#include <cstring>
#include <exception>

#define SCX_ENGINE_TRACE(...) getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, __VA_ARGS__)

namespace scx {

namespace {

using namespace loadmessages;

const char* const kBreakpointError = "breakpoint error";
const char* const kStartError = "set start PC error";
const uint32_t kErrorTextSize = 1024;

std::string quoted(const std::string& text)
{
    return kl::writeQuotedCString(text, false);
}

bool beginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

std::vector<const eslapi::VEXITargetInfo_t*> SimulationEngine::cores() const
{
    std::vector<const eslapi::VEXITargetInfo_t*> found;
    for (const eslapi::VEXITargetInfo_t* target : targets_)
        if (target->executesSoftware)
            found.push_back(target);
    return found;
}

void SimulationEngine::loadApplication(const std::string& file)
{
    SCX_ENGINE_TRACE("loadApplication('%s')", file.c_str());
    const std::vector<const eslapi::VEXITargetInfo_t*> found = cores();
    if (found.empty() || found.front()->instanceName[0] == '\0') {
        getReportHandler()->warning(kLoadApplicationFailed, __FILE__, __LINE__,
                                    "'%s': no instance found to load application", file.c_str());
        return;
    }
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        subsystem->loadApplication("*", file);
}

void SimulationEngine::loadApplicationToTarget(const std::string& instance, const std::string& file)
{
    SCX_ENGINE_TRACE("loadApplicationToTarget('%s', '%s')", instance.c_str(), file.c_str());
    if (instance == "*" || instance == "*.*") {
        loadApplication(file);
        return;
    }
    if (beginsWith(instance, "*.")) {
        for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
            subsystem->loadApplication(instance.substr(2), file);
        return;
    }
    std::string path = instance;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(path)) {
        subsystem->loadApplication(path, file);
        return;
    }

    scx_report_handler_if* reports = getReportHandler();
    for (const auto& [name, iface] : externalTargets_) {
        bool matches = false;
        try {
            matches = GlobStyleMatch(instance, name);
        } catch (const std::exception& error) {
            // A malformed pattern loads nothing.
            reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s' (instance '%s'):\n%s", file.c_str(),
                             instance.c_str(), error.what());
            return;
        }
        if (!matches || iface == nullptr)
            continue;
        auto* vexi = static_cast<eslapi::VEXI*>(iface->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
        if (vexi == nullptr)
            continue;
        const eslapi::VEXIReturn_t status = vexi->VEXIExecLoadApplication(file.c_str(), true, false, nullptr);
        if (status == eslapi::VEXI_STATUS_OK)
            return;
        char text[kErrorTextSize] = {};
        uint32_t length = 0;
        const bool described =
            vexi->VEXIXfaceGetError(kErrorTextSize, &length, text) == eslapi::VEXI_STATUS_OK && length >= 2;
        // The target's text need not end inside the buffer.
        text[kErrorTextSize - 1] = '\0';
        if (described)
            reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "%s", text);
        else
            reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s': target instance '%s' returned error %u",
                             file.c_str(), instance.c_str(), static_cast<unsigned>(status));
        return;
    }
    reports->warning(kLoadApplicationFailed, __FILE__, __LINE__, "'%s': target instance not found: '%s'", file.c_str(),
                     instance.c_str());
}

void SimulationEngine::loadData(const std::string& file, const std::string& address)
{
    SCX_ENGINE_TRACE("loadData('%s', '%s')", file.c_str(), address.c_str());
    const std::vector<const eslapi::VEXITargetInfo_t*> found = cores();
    if (found.empty() || found.front()->instanceName[0] == '\0') {
        getReportHandler()->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': no instance found to load data",
                                    file.c_str());
        return;
    }
    for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
        subsystem->loadData("*", file, address);
}

void SimulationEngine::loadDataToTarget(const std::string& instance, const std::string& file,
                                        const std::string& address)
{
    SCX_ENGINE_TRACE("loadDataToTarget('%s', '%s', '%s')", instance.c_str(), file.c_str(), address.c_str());
    if (instance == "*" || instance == "*.*") {
        loadData(file, address);
        return;
    }
    if (beginsWith(instance, "*.")) {
        for (ExportedVirtualSubsystem* subsystem : subsystemOrder_)
            subsystem->loadData(instance.substr(2), file, address);
        return;
    }
    std::string path = instance;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(path)) {
        subsystem->loadData(path, file, address);
        return;
    }
    getReportHandler()->warning(kLoadDataFailed, __FILE__, __LINE__, "'%s': target instance not found: '%s'",
                                file.c_str(), instance.c_str());
}

void SimulationEngine::addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, uint32_t threadId)
{
    SCX_ENGINE_TRACE("addBreakpoint('%s', %#llx, %s, %u)", instance.c_str(), static_cast<unsigned long long>(address),
                     threadGiven ? "true" : "false", threadId);
    breakpoints_.push_back({instance, address, threadGiven, threadId});
}

void SimulationEngine::addStartAddress(const std::string& instance, uint64_t address)
{
    SCX_ENGINE_TRACE("addStartAddress('%s', %#llx)", instance.c_str(), static_cast<unsigned long long>(address));
    startAddresses_.push_back({instance, address});
}

bool SimulationEngine::defaultCoreInstance(const char* messageId, const char* multipleCores, const char* noCore,
                                           std::string& name) const
{
    const std::vector<const eslapi::VEXITargetInfo_t*> found = cores();
    if (found.size() == 1) {
        name = found.front()->instanceName;
        return true;
    }
    getReportHandler()->warning(messageId, __FILE__, __LINE__, "%s", found.empty() ? noCore : multipleCores);
    return false;
}

eslapi::CAInterface* SimulationEngine::findTargetInterface(const std::string& instance)
{
    std::string path = instance;
    if (ExportedVirtualSubsystem* subsystem = findSubsystemForName(path)) {
        auto found = nameToInterface_.find(path.empty() ? subsystem->getName() : subsystem->getNamePrefix() + path);
        if (found != nameToInterface_.end())
            return found->second;
    }
    auto found = nameToInterface_.find(instance);
    return found != nameToInterface_.end() ? found->second : nullptr;
}

void SimulationEngine::setBreakpoints()
{
    SCX_ENGINE_TRACE("setBreakpoints()");
    scx_report_handler_if* reports = getReportHandler();
    for (const Breakpoint& breakpoint : breakpoints_) {
        std::string name = breakpoint.instance;
        if (name.empty() && !defaultCoreInstance(kBreakpointError,
                                                 "platform has multiple cores, to set a breakpoint into a specific "
                                                 "core instance use option '-b INST=ADDRESS'",
                                                 "platform has no core to set breakpoint", name))
            continue;
        eslapi::CAInterface* iface = findTargetInterface(name);
        if (iface == nullptr) {
            const std::vector<const eslapi::VEXITargetInfo_t*> found = cores();
            const std::string suggestion = found.empty() ? std::string() : found.front()->instanceName;
            reports->warning(kBreakpointError, __FILE__, __LINE__, "target instance %s not found, did you mean %s?",
                             quoted(name).c_str(), suggestion.c_str());
            continue;
        }
        VEXIUtils target(iface);
        if (!target.bptSet(breakpoint.address, breakpoint.threadGiven, breakpoint.threadId))
            reports->warning(kBreakpointError, __FILE__, __LINE__,
                             "failed to set breakpoint at %#llx on target "
                             "instance %s: %s",
                             static_cast<unsigned long long>(breakpoint.address), quoted(name).c_str(),
                             target.getError().c_str());
    }
}

void SimulationEngine::setStartAddresses()
{
    SCX_ENGINE_TRACE("setStartAddresses()");
    scx_report_handler_if* reports = getReportHandler();
    for (const StartAddress& start : startAddresses_) {
        std::string name = start.instance;
        if (name.empty() && !defaultCoreInstance(kStartError,
                                                 "platform has multiple cores, to set PC for a specific core "
                                                 "instance, use option '--start INST=ADDRESS'",
                                                 "platform has no core to set PC", name))
            continue;
        eslapi::CAInterface* iface = findTargetInterface(name);
        if (iface == nullptr) {
            reports->warning(kStartError, __FILE__, __LINE__, "target instance %s not found", quoted(name).c_str());
            continue;
        }
        VEXIUtils target(iface);
        if (!target.setPC(start.address))
            reports->warning(kStartError, __FILE__, __LINE__, "failed to set PC at %#llx on target instance %s: %s",
                             static_cast<unsigned long long>(start.address), quoted(name).c_str(),
                             target.getError().c_str());
    }
}

} // namespace scx
