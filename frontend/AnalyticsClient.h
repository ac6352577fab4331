#pragma once

// The library-backed usage-analytics client: loads "tavusage", starts it on a worker task and
// records the run's usage events through it. A failure ends in a log line and the client doing
// nothing further; it never reaches the simulation.
#include "frontend/Analytics.h"
#include "frontend/AnalyticsLibrary.h"
#include "runtime/services/HostLibraries.h"
#include "runtime/services/StreamBuffers.h"

#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kl {

inline constexpr const char* kAnalyticsLibraryName = "tavusage.1.1.1.so";

// Switches read by the client; only their presence counts, except the directory one.
inline constexpr const char* kAnalyticsLogSwitch = "TAV_TESSALINE_ANALYTICS_LOG_ENABLE";
inline constexpr const char* kAnalyticsForceSwitch = "TAV_TESSALINE_ANALYTICS_FORCE";
inline constexpr const char* kAnalyticsSkipLibrarySwitch = "TAV_TESSALINE_ANALYTICS_SKIP_LIBRARY";
inline constexpr const char* kAnalyticsSkipConfigPathSwitch = "TAV_TESSALINE_ANALYTICS_SKIP_CONFIG_PATH";
inline constexpr const char* kAnalyticsSkipCreateSwitch = "TAV_TESSALINE_ANALYTICS_SKIP_CREATE";
inline constexpr const char* kAnalyticsSkipSendPolicySwitch = "TAV_TESSALINE_ANALYTICS_SKIP_SEND_POLICY";
inline constexpr const char* kAnalyticsConfigDirectorySwitch = "TAV_TESSALINE_ANALYTICS_CONFIG_DIRECTORY";
inline constexpr const char* kAnalyticsSkipSessionSwitch = "TAV_TESSALINE_ANALYTICS_SKIP_SESSION";

// The platform filter: a 32-bit check value over the name's bytes, first byte first, starting
// from all ones, most significant bit first, complemented at the end.
constexpr uint32_t platformFilterValue(std::string_view name, uint32_t generator)
{
    uint32_t value = 0xFFFFFFFFu;
    for (char c : name) {
        value ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ generator : value << 1;
    }
    return ~value;
}

// True when the name's filter value is one of the built-in known values.
bool isKnownPlatform(const std::string& name);

// A session length as recorded: whole microseconds, in milliseconds, six significant digits.
std::string sessionLengthText(int64_t nanoseconds);

class Analytics::impl_t : public Analytics::Client {
public:
    explicit impl_t(const std::string& platformName);
    ~impl_t() override;
    impl_t(const impl_t&) = delete;
    impl_t& operator=(const impl_t&) = delete;

    bool sendEvent(const std::string& type, const std::string& value) override;
    // Waits until the start-up task, if one was started, has ended; its result stays to be taken.
    void awaitStartUp() const
    {
        if (startUp_.valid())
            startUp_.wait();
    }

private:
    bool initialiseAndStart();
    bool initialise();
    std::string checkConfigurationDirectory(const std::string& path);
    bool startGathering();
    bool sendNow(const std::string& type, const std::string& value);
    bool recordEvent(const std::string& type, const std::string& value);
    void logEvent(const std::string& type, const std::string& value, bool recorded);
    bool sendQueued();
    ::analytics::DataPoint& dataPointFor(const std::string& name);
    void stopGathering();
    // Writes one whole line; the start-up task and callers share the lock.
    void log(const std::string& text);

    std::string platformName_;
    ::analytics::Configuration configuration_;
    ::analytics::ProductInformation product_;
    std::mutex logLock_;
    teeostream log_{256};
    std::string configurationDirectory_;
    std::string identification_[4];
    std::string version_;
    std::string buildNumber_;
    LibraryHandle library_ = nullptr;
    ::analytics::DefaultConfigFilePathFn defaultConfigFilePath_ = nullptr;
    ::analytics::CreateAnalyticsFn createAnalytics_ = nullptr;
    ::analytics::SessionPolicyFn sessionPolicy_ = nullptr;
    std::unique_ptr<::analytics::Analytics> analytics_;
    std::shared_ptr<::analytics::TrackingSession> session_;
    std::unique_ptr<::analytics::DataPoint> platformId_;
    std::unique_ptr<::analytics::DataPoint> sessionLength_;
    std::unique_ptr<::analytics::DataPoint> standalone_;
    int64_t sessionStart_ = 0;
    ::analytics::SendPolicy sendPolicy_;
    std::future<bool> startUp_;
    bool started_ = false;
    std::unordered_map<std::string, ::analytics::DataPoint> dataPoints_;
    std::deque<std::pair<std::string, std::string>> pending_;
    std::mutex sendLock_;
    std::mutex queueLock_;
    bool forced_ = false;
};

} // namespace kl
