#include "runtime/core/KilnMakeComponent.h"

#include "debug/VEXI.h"
#include "debug/VEXIBase.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/MessageLevel.h"
#include "runtime/core/MTDomainConfig.h"
#include "runtime/core/PortTable.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/core/SimExecutionControlProtocolKilnMake.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/services/ConfigParsers.h"
#include "selk/SelkInstance.h"
#include "trace/ComponentTrace.h"
#include "trace/KrPrintfHelper.h"

#include <cstdarg>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace {

const char* const kSerializationMissing = "%s : component needs serialization, but it hasn't been implemented yet!\n";
const char* const kSelkInstancePrefix = "component.";
const char* const kControlPortName = "$control";
const char* const kSimExecPortName = "simExec";
const char* const kSchedulerComponentName = "scheduler";
const uint32_t kSelkInstanceFlags = 2;

const char* const kToolConfigKey = "mtdomains_tool_config";
const char* const kDomainsKey = "mtdomains";
const char* const kToolConfigSubstitutionFailed = "Couldn't substitute parameters into mtdomains_tool_config:-\n";
const char* const kToolConfigParseFailed = "Couldn't parse the mtdomains_tools_config property:-\n";
const char* const kToolConfigAfterSubstitution = "which after substituting parameters is:-\n";
const char* const kDomainSubstitutionFailed =
    "Substituting parameters into domain names in the mtdomain property failed:-\n";
const char* const kDomainsParseFailed = "Having difficulty parsing the mtdomains property:-\n";
const char* const kReportIndent = "    ";
const char* const kReportCaret = "^--- HERE\n";

// The component information published as JSON-RPC instance properties, in this order.
struct PublishedProperty {
    const char* key;
    const char* property;
    bool isNumber;
};

const PublishedProperty kPublishedProperties[] = {
    {"component_name", "componentName", false},
    {"component_type", "componentType", false},
    {"version", "version", false},
    {"description", "description", false},
    {"documentation_file", "documentationFile", false},
    {"loadfile_extension", "loadfileExtension", false},
    {"executes_software", "executesSoftware", true},
};

} // namespace

KilnMakeComponent::KilnMakeComponent(const char* instanceName, kl::SimulationContext* context,
                                     const kl::Params& params, const PropertyEntry* properties)
    : kl::ComponentWithPorts(kl::InstanceName(instanceName).name),
      context_(context),
      params_(params),
      childPrefix_(getName() + "."),
      hierarchicalName_(kl::InstanceName(instanceName).fullName),
      formatter_(new kr::KrPrintfHelper)
{
    // The component's own map call must not run through the peer into its children.
    control_.populateVEXIMap.setLocal(true);
    control_.connect(&controlPeer_);
    publishPeerPort(kControlPortName, &control_);

    for (const PropertyEntry* entry = properties; entry != nullptr && entry->key != nullptr; ++entry) {
        const std::string value = entry->length == 0 ? std::string(entry->value)
                                                     : std::string(entry->value, entry->length);
        componentInfo_[entry->key] = value;
    }
}

KilnMakeComponent::~KilnMakeComponent() = default;

std::string KilnMakeComponent::getHierarchicalName() const
{
    return hierarchicalName_;
}

void KilnMakeComponent::onSubcomponentAdded(kl::ComponentBase* child)
{
    controlPeer_.connect(child->findPort(kControlPortName));
}

void KilnMakeComponent::onSubcomponentRemoved(kl::ComponentBase* child)
{
    // The protocol's "disconnect" behaviour hides the port operation.
    controlPeer_.kl::Port::disconnect(child->findPort(kControlPortName));
}

void KilnMakeComponent::populateSubcomponentVEXIMap(kl::VEXIMap& map, const std::string& prefix)
{
    if (controlPeer_.populateVEXIMap.isUnbound())
        return;
    const std::string childrenPrefix = getName().empty() ? prefix : getName() + ".";
    controlPeer_.populateVEXIMap(map, childrenPrefix);
}

void KilnMakeComponent::serialize(const char* name, cp::SerializationInterface* serializer)
{
    serializeNotImplemented(name, serializer);
}

void KilnMakeComponent::serializeNotImplemented(const char*, cp::SerializationInterface*)
{
    messagef(Error, kSerializationMissing, getName().c_str());
}

int64_t KilnMakeComponent::intParameter(const kl::Params& params, const std::string& name, int64_t defaultValue,
                                        int64_t min, int64_t max)
{
    int64_t result = defaultValue;
    std::string text;
    if (params.getText(name, text) && !text.empty())
        result = static_cast<int64_t>(static_cast<uint64_t>(params[name]));
    if (max >= min) {
        if (result > max)
            result = max;
        if (result < min)
            result = min;
    }
    return result;
}

bool KilnMakeComponent::boolParameter(const kl::Params& params, const std::string& name, bool defaultValue)
{
    bool result = defaultValue;
    params[name].get(result);
    return result;
}

std::string KilnMakeComponent::stringParameter(const kl::Params& params, const std::string& name,
                                               const std::string& defaultValue)
{
    std::string result = defaultValue;
    params.getText(name, result);
    return result;
}

void KilnMakeComponent::message(const std::string& text, int level)
{
    if (!holdMessages_ && !control_.message.isUnbound()) {
        sendQueue();
        control_.message(text, level);
        return;
    }
    if (level == Fatal) {
        flushMessages(true);
        std::cout << kl::messageLevelPrefix(Fatal) << text << std::endl;
        std::abort();
    }
    messageQueue_.emplace_back(text, level);
}

void KilnMakeComponent::messagef(int level, const char* format, ...)
{
    formatter_->reset();
    va_list args;
    va_start(args, format);
    const std::string text = formatter_->vprintf(format, args);
    va_end(args);
    message(text, level);
}

// Sends what "message" can take and drops the rest; a receiver may queue new
// messages meanwhile, so the queue is taken out first.
void KilnMakeComponent::sendQueue()
{
    std::vector<std::pair<std::string, int>> queued;
    queued.swap(messageQueue_);
    for (const auto& [text, level] : queued) {
        if (!control_.message.isUnbound())
            control_.message(text, level);
    }
}

void KilnMakeComponent::releaseMessages()
{
    holdMessages_ = false;
    sendQueue();
}

void KilnMakeComponent::flushMessages(bool print)
{
    if (!print && holdMessages_)
        return;
    std::vector<std::pair<std::string, int>> queued;
    queued.swap(messageQueue_);
    for (const auto& [text, level] : queued) {
        if (!control_.message.isUnbound())
            control_.message(text, level);
        if (print && level != Fatal)
            std::cout << kl::messageLevelPrefix(level) << text << std::endl;
    }
}

std::string KilnMakeComponent::getInstancePath() const
{
    const std::string name = getHierarchicalName();
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

void KilnMakeComponent::initDebugInterface(const kl::VEXIRegisterEntry* registers, uint32_t registerCount,
                                           const kl::VEXIRegisterDelegates* companions, uint32_t companionCount,
                                           const kl::VEXIParameterAccessor* bindings, uint32_t bindingCount)
{
    debugObject_->initDebugTables(registers, registerCount, companions, companionCount, bindings, bindingCount,
                                parameterInfos_.empty() ? nullptr : parameterInfos_.data(),
                                static_cast<uint32_t>(parameterInfos_.size()));

    selk::r0master::SelkConnectionInterface* connection =
        context_ != nullptr ? kl::obtainSelkInterface(context_->getInterfaceRegistry()) : nullptr;
    // The old instance goes first, so that the new one can take over its name.
    selkInstance_.reset();
    selkInstance_.reset(
        new selk::r0master::SelkInstance(connection, kSelkInstancePrefix + hierarchicalName_, kSelkInstanceFlags));

    findScheduler();
    publishSelkProperties();
    declareRegisterEvents(*selkInstance_);
}

void KilnMakeComponent::publishSelkProperties()
{
    for (const PublishedProperty& published : kPublishedProperties) {
        const auto found = componentInfo_.find(published.key);
        if (found == componentInfo_.end())
            continue;
        if (!published.isNumber) {
            selkInstance_->setProperty(published.property, selk::r0master::SelkValue(found->second));
            continue;
        }
        // A value that is no number, or too large, throws out of the set-up; the texts before it stay.
        const uint64_t number = std::stoull(found->second, nullptr, 0);
        selkInstance_->setProperty(published.property, selk::r0master::SelkValue(number));
    }
}

void KilnMakeComponent::readMTDomainConfig(kl::MTDomainConfig& config)
{
    std::ostringstream report;
    report << getHierarchicalName() << ": ";
    config.error = false;
    auto caretLine = [&report](uint64_t column) {
        report << kReportIndent << std::string(column, ' ') << kReportCaret;
    };

    const auto toolConfig = componentInfo_.find(kToolConfigKey);
    if (toolConfig != componentInfo_.end()) {
        config.toolConfig = toolConfig->second;
        std::vector<kl::Params::SubstitutionError> unresolved;
        config.substitutedToolConfig = params_.substitute(config.toolConfig, unresolved);
        if (!unresolved.empty()) {
            config.error = true;
            report << kToolConfigSubstitutionFailed << kReportIndent << config.toolConfig << "\n";
            for (const auto& reference : unresolved)
                caretLine(reference.position);
        }

        std::vector<kl::NameArgumentItem> items;
        std::ostringstream parserReport;
        if (!kl::parseNameArgumentList(config.substitutedToolConfig, items, &parserReport, 0, kl::kNoPosition).ok) {
            config.error = true;
            report << kToolConfigParseFailed << kReportIndent << config.toolConfig << "\n";
            if (config.substitutedToolConfig != config.toolConfig)
                report << kToolConfigAfterSubstitution << kReportIndent << config.substitutedToolConfig << "\n";
            report << parserReport.str();
        }
        for (const kl::NameArgumentItem& item : items) {
            kl::MTDomainToolSetting setting;
            setting.name = item.name.text;
            setting.position = item.name.start;
            for (const kl::TextSpan& argument : item.arguments)
                setting.arguments.emplace_back(argument.text, argument.start);
            config.toolSettings.push_back(std::move(setting));
        }
    }

    const auto domains = componentInfo_.find(kDomainsKey);
    if (domains != componentInfo_.end()) {
        std::vector<kl::NameArgumentItem> items;
        std::ostringstream parserReport;
        if (kl::parseNameArgumentList(domains->second, items, &parserReport, 0, kl::kNoPosition).ok) {
            bool headed = false;
            for (const kl::NameArgumentItem& item : items) {
                std::vector<kl::Params::SubstitutionError> unresolved;
                params_.substitute(item.name.text, unresolved);
                for (const auto& reference : unresolved) {
                    if (!headed) {
                        report << kDomainSubstitutionFailed << kReportIndent << domains->second << "\n";
                        headed = true;
                    }
                    caretLine(item.name.start + reference.position);
                    config.error = true;
                }
            }
        } else {
            config.error = true;
            report << kDomainsParseFailed << kReportIndent << domains->second << "\n" << parserReport.str() << "\n";
        }
    }

    if (config.error) {
        message(report.str(), Error);
        notePriorError();
    }
}

eslapi::CAInterface* KilnMakeComponent::getGlobalInterface()
{
    if (context_ == nullptr)
        return nullptr;
    kl::ComponentBase* engine = context_->getSimulationEngine();
    if (engine == nullptr)
        return nullptr;
    kl::SimExecutionControlProtocolKilnMake port;
    port.connect(engine->findPort(kSimExecPortName));
    if (port.getGlobalInterface.isUnbound())
        return nullptr;
    return port.getGlobalInterface();
}

void KilnMakeComponent::findScheduler()
{
    if (scheduler_ != nullptr || context_ == nullptr)
        return;
    using Scheduler = kl::v1_scheduler::SchedulerInterfaceForComponents;
    scheduler_ = static_cast<Scheduler*>(kl::obtainComponentInterface(context_->getInterfaceRegistry(),
                                                                      kSchedulerComponentName, Scheduler::IFNAME(),
                                                                      Scheduler::IFREVISION(), nullptr, nullptr));
}

eslapi::VEXI* KilnMakeComponent::getDebugInterface()
{
    if (debugObject_ == nullptr)
        return nullptr;
    return dynamic_cast<eslapi::VEXI*>(debugObject_->ObtainInterface("eslapi.SVEXI2", 0, nullptr));
}

void KilnMakeComponent::addOwnedTraceSource(kl::EventSourceBase* source)
{
    if (debugObject_ == nullptr)
        return;
    auto* trace = dynamic_cast<kl::ComponentTrace*>(
        debugObject_->ObtainInterface(kl::ComponentTrace::IFNAME(), kl::ComponentTrace::IFREVISION(), nullptr));
    if (trace != nullptr)
        trace->addOwnedTraceSource(source);
}

void KilnMakeComponent::notifyBreakpointHit(uint32_t breakpointId)
{
    if (debugObject_ != nullptr)
        debugObject_->notifyBreakpointHit(breakpointId);
}

void KilnMakeComponent::appendExtendedTargetFeatures(const std::string& text)
{
    extendedTargetFeatures_ += text;
}
