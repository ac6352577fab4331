#include "selk/SelkPendingRequestSet.h"

#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkRequest.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

Words message(const std::string& text)
{
    SelkU64JsonEncoder e;
    parseJsonToU64Json(text, e);
    return e.words();
}

TEST(SelkRequest, MessageCarriesItsIdOrIsANotification)
{
    SelkRequest request;
    request.setMethod("instance_ping", 7);
    request.addParam("flag", true);
    request.setId((uint64_t(3) << 32) | 9);
    EXPECT_EQ(u64JsonToString(request.finishMessage().data()),
              "{jsonrpc:\"2.0\", id:12884901897 /*0x300000009u*/, method:\"instance_ping\", "
              "params:{instId:7, flag:true}}");
    SelkRequest notification;
    notification.setMethod("ec_trace", 2);
    notification.setNotification();
    notification.setId(5);
    EXPECT_EQ(u64JsonToString(notification.finishMessage().data()),
              "{jsonrpc:\"2.0\", method:\"ec_trace\", params:{instId:2}}");
    EXPECT_EQ(notification.getMessageWords()[1], 0u);
    EXPECT_EQ(request.getErrorCode(), E_no_response_yet);
}

// Responses delivered on other threads wake the waiters of exactly their requests.
TEST(SelkPendingRequestSet, ResponsesFromOtherThreadsCompleteTheirRequests)
{
    SelkLogChannel log("framework.Test");
    SelkPendingRequestSet set(&log);
    constexpr int kRequests = 16;
    std::vector<SelkRequest> requests(kRequests);
    for (int i = 0; i < kRequests; ++i) {
        requests[i].setId((uint64_t(1) << 32) | static_cast<uint64_t>(i));
        set.insert(&requests[i]);
    }
    std::vector<std::thread> responders;
    for (int i = kRequests - 1; i >= 0; --i) {
        responders.emplace_back([&set, i] {
            const Words response = message("{jsonrpc:'2.0', id:{__SelkU64H:1, __Selk64L:" + std::to_string(i) +
                                           "}, result:" + std::to_string(100 + i) + "}");
            set.selkHandleMessage(response.data());
        });
    }
    for (int i = 0; i < kRequests; ++i) {
        set.waitFor(requests[i]);
        const Words answer = requests[i].getResponse();
        ASSERT_EQ(answer.size(), 5u);
        EXPECT_EQ(answer[4], uint64_t(100 + i));
    }
    for (std::thread& responder : responders)
        responder.join();
    EXPECT_EQ(set.size(), 0u);
}

TEST(SelkPendingRequestSet, UnknownIdsAreLoggedAndOtherMessagesRefused)
{
    SelkLogChannel log("framework.Test");
    SelkPendingRequestSet set(&log);
    SelkRequest waiting;
    waiting.setId(1);
    set.insert(&waiting);
    const Words stray = message("{jsonrpc:'2.0', id:{__SelkU64H:2, __Selk64L:10}, result:null}");
    testsupport::OutputCapture capture;
    set.selkHandleMessage(stray.data());
    EXPECT_EQ(capture.stop(), "selkLogWarning: framework.Test SelkPendingRequestSet: Received response with request "
                              "id 0x000000020000000a but no such request is waiting for a response "
                              "(numPendingRequests=1).\n");
    EXPECT_FALSE(waiting.isCompleted());
    const Words request = message("{jsonrpc:'2.0', id:1, method:'m'}");
    EXPECT_THROW(set.selkHandleMessage(request.data()), SelkInternalError);
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
