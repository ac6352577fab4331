/*
 * Lets a client use a C++ library through abstract classes, plain parameter structs and mangled
 * symbol names. createAnalytics takes the two parameter structs and returns an Analytics the
 * caller owns; data points are registered with it, and the sessions it opens record values against
 * them. Both sides are compiled against these layouts, so a changed member or virtual function
 * order breaks their binary agreement.
 */
#pragma once

// The objects and entry points of the usage-analytics library "tavusage", as the client uses
// them. The library is loaded at run time; its entry points are bound by their exported names.
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

// The library's names are seen across modules.
#define TAVUSAGE_EXPORT __attribute__((visibility("default")))

namespace analytics {

class TrackingSession;
class DataHistory;
struct DataPoint;

using SendPolicy = std::function<bool(TrackingSession&, DataPoint&, DataHistory&)>;

struct Configuration {
    const char* identification1 = nullptr;
    const char* identification2 = nullptr;
};

// The struct holds bare pointers and copies no text, so the strings must outlive its use.
struct ProductInformation {
    const char* identification3 = nullptr;
    const char* identification4 = nullptr;
    const char* version = nullptr;
    const char* build = nullptr;
    const char* reserved = nullptr;
    const char* platform = nullptr;
    const char* configurationDirectory = nullptr;
    int32_t kind = 3;
};

struct DataPoint {
    std::string group;
    std::string name;
    std::string description;
    SendPolicy policy;
};

// Calls go through the vtable, so inserting or moving a virtual function shifts the slots the
// loaded library fills.
class TAVUSAGE_EXPORT TrackingSession {
public:
    virtual ~TrackingSession() = default;
    virtual bool record(DataPoint& point, const std::string& value) = 0;
    virtual void end() = 0;
};

// The unique_ptr's delete runs the library's destructor, so the library must stay loaded until the
// object is gone.
class TAVUSAGE_EXPORT Analytics {
public:
    virtual ~Analytics() = default;
    virtual void beginGathering() = 0;
    virtual void endGathering() = 0;
    virtual std::shared_ptr<TrackingSession> openSession() = 0;
    virtual void registerDataPoint(DataPoint& point) = 0;
};

TAVUSAGE_EXPORT std::string defaultConfigFilePath(const char* product, const char* version);
TAVUSAGE_EXPORT std::unique_ptr<Analytics> createAnalytics(ProductInformation& product, Configuration& configuration,
                                                           bool flag, std::ostream& log);
namespace SendPolicies {
TAVUSAGE_EXPORT bool Session(TrackingSession& session, DataPoint& point, DataHistory& history);
}

using DefaultConfigFilePathFn = std::string (*)(const char*, const char*);
using CreateAnalyticsFn = std::unique_ptr<Analytics> (*)(ProductInformation&, Configuration&, bool, std::ostream&);
using SessionPolicyFn = bool (*)(TrackingSession&, DataPoint&, DataHistory&);

// The exported names of the three entry points.
inline constexpr const char* kDefaultConfigFilePathSymbol = "_ZN9analytics21defaultConfigFilePathB5cxx11EPKcS1_";
// The mangled name encodes the parameter types, such as b for bool; a changed signature needs a
// changed string, as a lookup by name checks no types.
inline constexpr const char* kCreateAnalyticsSymbol =
    "_ZN9analytics15createAnalyticsERNS_18ProductInformationERNS_13ConfigurationEbRSo";
inline constexpr const char* kSessionPolicySymbol =
    "_ZN9analytics12SendPolicies7SessionERNS_15TrackingSessionERNS_9DataPointERNS_11DataHistoryE";

} // namespace analytics
