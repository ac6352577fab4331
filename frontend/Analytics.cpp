#include "frontend/Analytics.h"

#include "frontend/AnalyticsClient.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>

namespace kl {

namespace {

std::unique_ptr<Analytics::Client> makeLibraryClient(const std::string& platformName)
{
    return std::make_unique<Analytics::impl_t>(platformName);
}

std::atomic<Analytics::ClientMaker> g_clientMaker{&makeLibraryClient};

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
    return g_clientMaker.exchange(maker != nullptr ? maker : &makeLibraryClient);
}

bool sendAnalyticsEvent(Analytics* holder, const std::string& type, const std::string& value)
{
    if (holder == nullptr || holder->client_ == nullptr)
        return false;
    return holder->client_->sendEvent(type, value);
}

} // namespace kl
