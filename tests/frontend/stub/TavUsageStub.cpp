// A stand-in for the usage-analytics library: it exports the three entry points, keeps a record
// of every call made on it and its objects, and fails where a test asks it to.
#include "frontend/AnalyticsLibrary.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// What the library keeps of a data point's past values; the stand-in keeps nothing.
class analytics::DataHistory {};

namespace {

// Never destroyed: a client's start-up task may still call in while the process exits.
std::mutex& g_lock = *new std::mutex;
std::condition_variable& g_released = *new std::condition_variable;
std::vector<std::string>& g_calls = *new std::vector<std::string>;
std::map<std::string, std::string>& g_options = *new std::map<std::string, std::string>;
bool g_held = false;
thread_local bool t_sessionPolicyAsked = false;

void note(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back(call);
}

std::string option(const std::string& key)
{
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_options.find(key);
    return found == g_options.end() ? std::string() : found->second;
}

std::string text(const char* value)
{
    return value == nullptr ? "(null)" : value;
}

class StubSession : public analytics::TrackingSession {
public:
    bool record(analytics::DataPoint& point, const std::string& value) override
    {
        t_sessionPolicyAsked = false;
        const bool allowed = point.policy && point.policy(*this, point, history_);
        const bool ok = allowed && value != option("fail");
        note("record " + point.name + "=" + value + (t_sessionPolicyAsked ? " [session]" : " [always]") +
             (ok ? "" : " refused"));
        return ok;
    }
    void end() override { note("end session"); }

private:
    analytics::DataHistory history_;
};

class StubAnalytics : public analytics::Analytics {
public:
    ~StubAnalytics() override { note("destroy"); }
    void beginGathering() override { note("begin"); }
    void endGathering() override { note("end"); }
    std::shared_ptr<analytics::TrackingSession> openSession() override
    {
        note("open");
        if (option("session") == "none")
            return nullptr;
        return std::make_shared<StubSession>();
    }
    void registerDataPoint(analytics::DataPoint& point) override
    {
        note("register " + point.group + "/" + point.name + "/" + point.description);
    }
};

} // namespace

namespace analytics {

std::string defaultConfigFilePath(const char* product, const char* version)
{
    note("defaultConfigFilePath " + text(product) + " " + text(version));
    return option("config");
}

std::unique_ptr<Analytics> createAnalytics(ProductInformation& product, Configuration& configuration, bool flag,
                                           std::ostream& log)
{
    {
        std::unique_lock<std::mutex> lock(g_lock);
        g_released.wait(lock, [] { return !g_held; });
    }
    note("create " + text(configuration.identification1) + "|" + text(configuration.identification2) + " " +
         text(product.identification3) + "|" + text(product.identification4) + "|" + text(product.version) + "|" +
         text(product.build) + "|" + text(product.reserved) + "|" + text(product.platform) + "|" +
         text(product.configurationDirectory) + "|" + std::to_string(product.kind) + (flag ? " true" : " false"));
    if (option("create") == "throw")
        throw std::runtime_error("stand-in library refuses to start");
    log << "stub library starting" << std::endl;
    if (option("create") == "none")
        return nullptr;
    return std::make_unique<StubAnalytics>();
}

namespace SendPolicies {
bool Session(TrackingSession&, DataPoint&, DataHistory&)
{
    t_sessionPolicyAsked = true;
    return true;
}
} // namespace SendPolicies

} // namespace analytics

// Test controls, reached by the test through the loaded library.
extern "C" {

__attribute__((visibility("default"))) void tavusageStubReset()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
    g_options.clear();
    g_held = false;
}

__attribute__((visibility("default"))) void tavusageStubSet(const char* key, const char* value)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_options[key] = value;
}

// While held, creating the analytics object waits, so the start-up stays pending.
__attribute__((visibility("default"))) void tavusageStubHold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_held = held;
    }
    g_released.notify_all();
}

__attribute__((visibility("default"))) void tavusageStubCalls(std::vector<std::string>* calls)
{
    std::lock_guard<std::mutex> lock(g_lock);
    *calls = g_calls;
}
}
