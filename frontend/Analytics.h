#pragma once

#include <memory>
#include <string>

namespace kl {

// The usage-analytics client holder of a run. It holds no client when analytics are switched
// off in the environment (TAV_DISABLE_ANALYTICS); every event is then dropped.
class Analytics {
public:
    // What records the events: the library-backed client, or a test's double.
    class Client {
    public:
        virtual ~Client() = default;
        virtual bool sendEvent(const std::string& type, const std::string& value) = 0;
    };
    using ClientMaker = std::unique_ptr<Client> (*)(const std::string& platformName);
    // The client backed by the usage-analytics library, made unless a test puts in another maker.
    class impl_t;

    explicit Analytics(const std::string& platformName);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    bool hasClient() const { return client_ != nullptr; }

    // Puts a new holder for the platform in place of the one in holder, which is destroyed.
    static void create(std::unique_ptr<Analytics>& holder, const std::string& platformName);
    // Replaces the maker of clients and returns the one before; null restores the library client.
    static ClientMaker setClientMaker(ClientMaker maker);

private:
    friend bool sendAnalyticsEvent(Analytics* holder, const std::string& type, const std::string& value);

    std::unique_ptr<Client> client_;
};

// Passes one event to the holder's client; false, and nothing happens, without a client.
bool sendAnalyticsEvent(Analytics* holder, const std::string& type, const std::string& value);

} // namespace kl
