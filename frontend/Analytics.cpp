#include "frontend/Analytics.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>

namespace kl {

namespace {

// Without the usage library nothing starts: events are accepted and never recorded.
class ClientWithoutLibrary : public Analytics::Client {
public:
    bool sendEvent(const std::string&, const std::string&) override { return true; }
};

std::unique_ptr<Analytics::Client> makeClientWithoutLibrary(const std::string&)
{
    return std::make_unique<ClientWithoutLibrary>();
}

std::atomic<Analytics::ClientMaker> g_clientMaker{&makeClientWithoutLibrary};

} // namespace

Analytics::Analytics(const std::string& platformName)
{
    if (!QZEnvironmentVariables::is_env_present("TAV_DISABLE_ANALYTICS"))
        client_ = g_clientMaker.load()(platformName);
}

Analytics::~Analytics() = default;

void Analytics::create(std::unique_ptr<Analytics>& holder, const std::string& platformName)
{
    holder.reset();
    holder = std::make_unique<Analytics>(platformName);
}

Analytics::ClientMaker Analytics::setClientMaker(ClientMaker maker)
{
    return g_clientMaker.exchange(maker != nullptr ? maker : &makeClientWithoutLibrary);
}

bool sendAnalyticsEvent(Analytics* holder, const std::string& type, const std::string& value)
{
    if (holder == nullptr || holder->client_ == nullptr)
        return false;
    return holder->client_->sendEvent(type, value);
}

} // namespace kl
