#include "selk/SelkRequestGate.h"
#include "selk/SelkEngine.h"
#include "selk/SelkInterfaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using selk::SelkRequestGate;

std::vector<uint64_t> request(uint64_t id)
{
    return {(uint64_t(0xE0) << 56) | (uint64_t(0x20) << 48) | 4, id, 0, 0};
}

std::vector<uint64_t> notification()
{
    return {(uint64_t(0xE1) << 56) | (uint64_t(0x20) << 48) | 4, 0, 0, 0};
}

class Recorder : public selk::r0master::SelkInterface {
public:
    void selkHandleMessage(const uint64_t* message) override { ids.push_back(message[1]); }
    std::vector<uint64_t> ids;
};

struct Gate {
    std::atomic<bool> shut{false};
    int wakes = 0;
    std::shared_ptr<SelkRequestGate> gate =
        std::make_shared<SelkRequestGate>([this] { return shut.load(); }, [this] { ++wakes; });
};

// Requests queued inside a scope carry the gate: while it is shut they and every one after them are
// held, in order, and handed back only once it is open and none is still on its way.
TEST(SelkRequestGate, HoldsRequestsInOrderUntilItOpensAndNoneIsOnItsWay)
{
    Gate g;
    Recorder target;
    std::vector<std::unique_ptr<selk::SelkMessageAsyncEvent>> queued;
    {
        const SelkRequestGate::Scope scope(g.gate);
        for (uint64_t id = 1; id <= 3; ++id)
            queued.push_back(std::make_unique<selk::SelkMessageAsyncEvent>(&target, request(id).data()));
        queued.push_back(std::make_unique<selk::SelkMessageAsyncEvent>(&target, notification().data()));
    }
    EXPECT_EQ(SelkRequestGate::current(), nullptr);
    queued[0].release()->run();
    g.shut = true;
    queued[1].release()->run();
    EXPECT_EQ(g.wakes, 1);
    g.shut = false;
    // Open again, but the held request comes first: the next one is held behind it.
    EXPECT_TRUE(g.gate->holding());
    EXPECT_TRUE(g.gate->takeHeld().empty()) << "a request still on its way would be answered before it";
    queued[2].release()->run();
    // A notification is no request: it passes.
    queued[3].release()->run();
    EXPECT_EQ(target.ids, (std::vector<uint64_t>{1, 0}));
    g.shut = true;
    EXPECT_TRUE(g.gate->takeHeld().empty()) << "handed back while shut";
    g.shut = false;
    const std::vector<std::vector<uint64_t>> held = g.gate->takeHeld();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0][1], 2u);
    EXPECT_EQ(held[1][1], 3u);
    EXPECT_FALSE(g.gate->holding());
}

// Once its connection goes, what the gate held is dropped, and so is every request that reaches it.
TEST(SelkRequestGate, DropsWhatComesOnceItsConnectionIsGone)
{
    Gate g;
    Recorder target;
    std::unique_ptr<selk::SelkMessageAsyncEvent> late;
    {
        const SelkRequestGate::Scope scope(g.gate);
        g.shut = true;
        selk::SelkMessageAsyncEvent* first = new selk::SelkMessageAsyncEvent(&target, request(1).data());
        first->run();
        late = std::make_unique<selk::SelkMessageAsyncEvent>(&target, request(2).data());
    }
    g.gate->detach();
    EXPECT_FALSE(g.gate->holding());
    g.shut = false;
    late.release()->run();
    EXPECT_TRUE(target.ids.empty());
    EXPECT_TRUE(g.gate->takeHeld().empty());
}

} // namespace
