#include "selk/SelkCallContext.h"

#include "selk/SelkIncomingRequest.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkRequest.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

// A peer that answers every request with the result or error text it is given, either queued for the
// caller's thread (processAsyncMessages delivers it) or from a thread of its own.
class Peer : public SelkInterface, public SelkConnectionInterface {
public:
    Peer(SelkCallContext& context, bool ownThread) : context_(context), ownThread_(ownThread) {}
    ~Peer() override
    {
        for (std::thread& t : threads_)
            t.join();
    }

    void selkHandleMessage(const uint64_t* message) override
    {
        ++received;
        SelkIncomingRequest request(message);
        if (request.isNotification())
            return;
        Words response;
        if (error.empty()) {
            request.beginResult().writeU64(request.getTargetInstId() * 10);
            response = request.closeResponse();
        } else {
            response = request.setError(0xE101, error, data);
        }
        if (ownThread_) {
            threads_.emplace_back([this, response] { context_.pending.selkHandleMessage(response.data()); });
        } else {
            std::lock_guard<std::mutex> hold(mutex_);
            queue_.push_back(response);
        }
    }

    int32_t processAsyncMessages(bool) override
    {
        if (ownThread_)
            return E_current_thread_does_not_have_a_message_queue;
        Words next;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (queue_.empty())
                return E_ok;
            next = queue_.front();
            queue_.pop_front();
        }
        context_.pending.selkHandleMessage(next.data());
        return E_ok;
    }
    uint64_t registerChannel(SelkInterface*) override { return 0; }
    void unregisterChannel(uint64_t) override {}
    SelkInterface* getRemoteInterface() override { return this; }
    void setProxyInterface(SelkProxyInterface*) override {}

    int received = 0;
    std::string error;
    std::string data;

private:
    SelkCallContext& context_;
    bool ownThread_;
    std::mutex mutex_;
    std::deque<Words> queue_;
    std::vector<std::thread> threads_;
};

struct Caller {
    explicit Caller(bool ownThread) : log("client.test"), context(&log), peer(context, ownThread)
    {
        context.connection = &peer;
        context.remote = &peer;
        context.idBase = uint64_t(4) << 32;
    }
    SelkLogChannel log;
    SelkCallContext context;
    Peer peer;
};

uint64_t resultOf(const SelkRequest& request)
{
    return request.getResponse().at(4);
}

TEST(SelkCallAndWait, AnswersOnTheCallingThreadOrFromAnother)
{
    for (bool ownThread : {false, true}) {
        Caller s(ownThread);
        for (uint64_t target : {3u, 7u}) {
            SelkRequest request;
            request.setMethod("instance_ping", target);
            EXPECT_TRUE(callAndWait(s.context, request, true));
            EXPECT_EQ(request.getId(), (uint64_t(4) << 32) | (target == 3 ? 0 : 1));
            EXPECT_EQ(resultOf(request), target * 10);
            EXPECT_EQ(request.getErrorCode(), E_ok);
        }
        EXPECT_EQ(s.context.pending.size(), 0u);
    }
}

TEST(SelkCallAndWait, ErrorAnswersRaiseOrAreRecorded)
{
    Caller s(false);
    s.peer.error = "no such resource";
    s.peer.data = "{name:'rscId'}";
    SelkRequest raised;
    raised.setMethod("resource_read", 2);
    try {
        callAndWait(s.context, raised, true);
        ADD_FAILURE();
    } catch (const SelkErrorExceptionString& e) {
        EXPECT_EQ(e.getErrorCode(), 0xE101);
        EXPECT_EQ(e.getMessage(), "no such resource, data={\"name\":\"rscId\"}");
    }
    SelkRequest recorded;
    recorded.setMethod("resource_read", 2);
    EXPECT_FALSE(callAndWait(s.context, recorded, false));
    EXPECT_EQ(recorded.getErrorCode(), 0xE101);
    EXPECT_EQ(s.context.getLastError(), "no such resource, data={\"name\":\"rscId\"}");
}

// Before the instance registered only the registration goes out; without a connection nothing does.
TEST(SelkCallAndWait, NotConnectedFailsAtOnce)
{
    Caller s(false);
    s.context.idBase = SelkCallContext::kUnregisteredIdBase;
    SelkRequest ping;
    ping.setMethod("instance_ping", 0);
    try {
        callAndWait(s.context, ping, true);
        ADD_FAILURE();
    } catch (const SelkErrorExceptionString& e) {
        EXPECT_EQ(e.getErrorCode(), E_not_connected);
    }
    SelkRequest quiet;
    quiet.setMethod("instance_ping", 0);
    EXPECT_FALSE(callAndWait(s.context, quiet, false));
    EXPECT_EQ(quiet.getErrorCode(), E_not_connected);
    EXPECT_EQ(s.peer.received, 0);

    SelkRequest registration;
    registration.setMethod("instanceRegistry_registerInstance", 0);
    registration.addParam("instName", std::string("client.test"));
    EXPECT_TRUE(callAndWait(s.context, registration, true));
    EXPECT_EQ(s.peer.received, 1);

    Caller none(false);
    none.context.connection = nullptr;
    SelkRequest lonely;
    lonely.setMethod("instance_ping", 0);
    EXPECT_FALSE(callAndWait(none.context, lonely, false));
    EXPECT_EQ(lonely.getErrorCode(), E_not_connected);
}

TEST(SelkCallAndWait, NotificationsAreOnlySent)
{
    Caller s(false);
    SelkRequest event;
    event.setMethod("ec_trace", 5);
    event.setNotification();
    EXPECT_FALSE(callAndWait(s.context, event, true));
    EXPECT_EQ(s.peer.received, 1);
    EXPECT_FALSE(event.hasId());
    EXPECT_EQ(s.context.pending.size(), 0u);
}

} // namespace
