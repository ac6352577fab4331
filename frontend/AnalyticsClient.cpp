#include "frontend/AnalyticsClient.h"

#include "frontend/AnalyticsSettings.h"
#include "frontend/StandalonePlatform.h"
#include "runtime/services/HostFiles.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <chrono>
#include <iostream>
#include <sstream>

namespace kl {

namespace {

constexpr const char* kLogPrefix = "TAV Tessaline Analytics: ";

int64_t monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool present(const char* name)
{
    return QZEnvironmentVariables::is_env_present(name);
}

template <typename Fn>
Fn bindEntry(LibraryHandle library, const char* symbol, const char* skipSwitch)
{
    if (library == nullptr || present(skipSwitch))
        return nullptr;
    return reinterpret_cast<Fn>(getProcAddress(library, symbol));
}

bool alwaysSend(::analytics::TrackingSession&, ::analytics::DataPoint&, ::analytics::DataHistory&)
{
    return true;
}

// An address inside the module that holds the client's code.
void clientModuleMarker()
{
}

} // namespace

bool isKnownPlatform(const std::string& name)
{
    const uint32_t value = platformFilterValue(name, analytics_settings::kFilterGenerator);
    for (const char* known : analytics_settings::kKnownPlatforms) {
        if (platformFilterValue(known, analytics_settings::kFilterGenerator) == value)
            return true;
    }
    return false;
}

std::string sessionLengthText(int64_t nanoseconds)
{
    std::ostringstream text;
    text << static_cast<double>(nanoseconds / 1000) / 1000.0;
    return text.str();
}

Analytics::impl_t::impl_t(const std::string& platformName)
    : platformName_(platformName), identification_{analytics_settings::kIdentification1,
                                                   analytics_settings::kIdentification2,
                                                   analytics_settings::kIdentification3,
                                                   analytics_settings::kIdentification4},
      version_(analytics_settings::kVersion), buildNumber_(analytics_settings::kBuildNumber),
      sessionStart_(monotonicNanoseconds())
{
    forced_ = present(kAnalyticsForceSwitch);
    if (present(kAnalyticsLogSwitch))
        log_.addTarget(std::cerr);

    std::ostringstream loadErrors;
    if (!present(kAnalyticsSkipLibrarySwitch))
        library_ = loadLibraryBesideModule(reinterpret_cast<const void*>(&clientModuleMarker), kAnalyticsLibraryName,
                                           loadErrors);

    if (forced_ || library_ != nullptr) {
        defaultConfigFilePath_ = bindEntry<::analytics::DefaultConfigFilePathFn>(
            library_, ::analytics::kDefaultConfigFilePathSymbol, kAnalyticsSkipConfigPathSwitch);
        createAnalytics_ = bindEntry<::analytics::CreateAnalyticsFn>(library_, ::analytics::kCreateAnalyticsSymbol,
                                                                     kAnalyticsSkipCreateSwitch);
        sessionPolicy_ = bindEntry<::analytics::SessionPolicyFn>(library_, ::analytics::kSessionPolicySymbol,
                                                                 kAnalyticsSkipSendPolicySwitch);
        startUp_ = std::async(std::launch::async, [this] {
            // Whatever the library throws stays on this task: the start-up has failed.
            try {
                return initialiseAndStart();
            } catch (...) {
                return false;
            }
        });
        return;
    }
    std::string errors = loadErrors.str();
    if (!errors.empty() && errors.back() == '\n')
        errors.pop_back();
    log(std::string("Enabled but can't find ") + kAnalyticsLibraryName + " so doing nothing.");
    log("Error message: " + errors);
}

Analytics::impl_t::~impl_t()
{
    stopGathering();
    // The library's objects go before the library itself.
    dataPoints_.clear();
    platformId_.reset();
    sessionLength_.reset();
    standalone_.reset();
    sendPolicy_ = nullptr;
    if (library_ != nullptr)
        freeLibrary(library_);
}

void Analytics::impl_t::log(const std::string& text)
{
    std::lock_guard<std::mutex> lock(logLock_);
    log_ << kLogPrefix << text << std::endl;
}

bool Analytics::impl_t::initialiseAndStart()
{
    return initialise() && startGathering();
}

bool Analytics::impl_t::initialise()
{
    log("Initializing.");
    if (defaultConfigFilePath_ != nullptr)
        configurationDirectory_ =
            checkConfigurationDirectory(defaultConfigFilePath_(identification_[3].c_str(), version_.c_str()));
    else if (!forced_)
        return false;

    if (sessionPolicy_ != nullptr) {
        log("send policies supported. Using per session send policy.");
        sendPolicy_ = sessionPolicy_;
    } else {
        log("send policies unsupported. Using default always send policy.");
        sendPolicy_ = &alwaysSend;
    }
    platformId_.reset(new ::analytics::DataPoint{"PlatformInfo", "PlatformID", "ID of Platform", sendPolicy_});
    sessionLength_.reset(
        new ::analytics::DataPoint{"SimulationInfo", "SessionLength", "Session length in ms", sendPolicy_});
    standalone_.reset(
        new ::analytics::DataPoint{"PlatformInfo", "Standalone", "Standalone prebuilt platform", sendPolicy_});

    std::string fallback;
    if (configurationDirectory_.empty() &&
        QZEnvironmentVariables::try_get_env(kAnalyticsConfigDirectorySwitch, fallback, true))
        configurationDirectory_ = checkConfigurationDirectory(fallback);
    if (configurationDirectory_.empty())
        return false;

    if (!isKnownPlatform(platformName_))
        platformName_ = "Non-TAV Platform";
    configuration_.identification1 = identification_[0].c_str();
    configuration_.identification2 = identification_[1].c_str();
    product_.identification3 = identification_[2].c_str();
    product_.identification4 = identification_[3].c_str();
    product_.version = version_.c_str();
    product_.build = buildNumber_.c_str();
    product_.reserved = nullptr;
    product_.platform = platformName_.c_str();
    product_.configurationDirectory = configurationDirectory_.c_str();
    product_.kind = 3;

    log("Version running is " + version_);
    return true;
}

std::string Analytics::impl_t::checkConfigurationDirectory(const std::string& path)
{
    log("Checking directory for configuration file.");
    if (!isAbsolutePath(path)) {
        log("Directory for configuration file is relative. Doing nothing.");
        return std::string();
    }
    if (isDirectory(path)) {
        log("Directory for configuration file already exists.");
        return path;
    }
    const std::string created = createDirectoryPath(path);
    log("Attempted to create path: \"" + path + "\" and " + (created.empty() ? "failed" : "succeeded."));
    return created;
}

bool Analytics::impl_t::startGathering()
{
    if (createAnalytics_ == nullptr) {
        log("Can't find analytics library. Doing nothing.");
        return false;
    }
    {
        // Whatever the library writes while it starts goes out as whole lines too.
        std::lock_guard<std::mutex> lock(logLock_);
        analytics_ = createAnalytics_(product_, configuration_, true, log_);
    }
    if (analytics_ == nullptr) {
        log("Can't start analytics library. Doing nothing.");
        return false;
    }
    log("Starting data gathering.");
    analytics_->beginGathering();
    if (!present(kAnalyticsSkipSessionSwitch))
        session_ = analytics_->openSession();
    if (session_ == nullptr)
        return false;

    analytics_->registerDataPoint(*platformId_);
    analytics_->registerDataPoint(*sessionLength_);
    analytics_->registerDataPoint(*standalone_);
    const std::string standalone = isStandalonePlatform() ? "Yes" : "No";
    log("ID: " + platformName_);
    log("Standalone (prebuilt) platform: " + standalone);
    session_->record(*platformId_, platformName_);
    session_->record(*standalone_, standalone);
    return true;
}

bool Analytics::impl_t::sendEvent(const std::string& type, const std::string& value)
{
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (!started_ && startUp_.valid() && startUp_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            started_ = startUp_.get();
        if (!started_) {
            pending_.emplace_back(type, value);
            return true;
        }
    }
    return sendNow(type, value);
}

bool Analytics::impl_t::recordEvent(const std::string& type, const std::string& value)
{
    std::lock_guard<std::mutex> lock(sendLock_);
    ::analytics::DataPoint& point = dataPointFor(type);
    if (session_ == nullptr)
        return false;
    return session_->record(point, std::string(value.c_str()));
}

void Analytics::impl_t::logEvent(const std::string& type, const std::string& value, bool recorded)
{
    log("Event type \"" + type + "\" with value \"" + value + "\"" + (recorded ? " sent." : " failed."));
}

bool Analytics::impl_t::sendNow(const std::string& type, const std::string& value)
{
    const bool recorded = recordEvent(type, value);
    logEvent(type, value, recorded);
    return recorded;
}

bool Analytics::impl_t::sendQueued()
{
    std::lock_guard<std::mutex> lock(queueLock_);
    for (const auto& [type, value] : pending_) {
        const bool recorded = recordEvent(type, value);
        logEvent(type, value, recorded);
        if (!recorded)
            return false;
    }
    pending_.clear();
    return true;
}

::analytics::DataPoint& Analytics::impl_t::dataPointFor(const std::string& name)
{
    auto found = dataPoints_.find(name);
    if (found != dataPoints_.end())
        return found->second;
    ::analytics::DataPoint& point =
        dataPoints_.emplace(name, ::analytics::DataPoint{"SimulationInfo", name, "", sendPolicy_}).first->second;
    if (analytics_ != nullptr)
        analytics_->registerDataPoint(point);
    return point;
}

void Analytics::impl_t::stopGathering()
{
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (startUp_.valid())
            startUp_.get();
    }
    if (analytics_ == nullptr) {
        log("Nothing to stop.");
        return;
    }
    log("Stopping data gathering.");
    if (session_ != nullptr) {
        sendQueued();
        const std::string length = sessionLengthText(monotonicNanoseconds() - sessionStart_);
        log("Session length is " + length + " ms.");
        session_->record(*sessionLength_, length);
        session_->end();
        session_.reset();
    }
    analytics_->endGathering();
    analytics_.reset();
}

} // namespace kl
