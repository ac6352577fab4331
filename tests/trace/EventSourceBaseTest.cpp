#include "trace/EventSourceBase.h"
#include "trace/ComponentTrace.h"
#include "trace/KLEventClass.h"
#include "trace/KLEventFieldType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class WatchedSource : public kl::EventSourceBase {
public:
    explicit WatchedSource(const char* name, bool* destroyed = nullptr)
        : kl::EventSourceBase(name, ""), destroyed_(destroyed)
    {
    }
    ~WatchedSource() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }
    void OnActivationChanged(bool active) override { changes.push_back(active); }

    std::vector<bool> changes;

private:
    bool* destroyed_;
};

void ignore(void*, const QTV::v1::EventClass*, const uint8_t*)
{
}

TEST(EventSourceBaseTest, EventClassesAreSharedPerMaskAndLaidOutOverTheirFields)
{
    kl::EventSourceBase source("S", "d");
    source.addField("u", "", 0, 4, 0);
    source.addField("text", "", kl::EventSourceBase::kTextType, 0, 64);
    source.addField("flag", "", 2, 1, 0);

    QTV::v1::EventClass* all = source.CreateEventClass(0b111);
    EXPECT_EQ(source.CreateEventClass(0b111), all);
    QTV::v1::EventClass* ends = source.CreateEventClass(0b101);
    EXPECT_EQ(ends->GetId(), static_cast<uint16_t>(all->GetId() + 1));
    kl::EventSourceBase other("O", "");
    EXPECT_EQ(other.CreateEventClass(0)->GetId(), static_cast<uint16_t>(all->GetId() + 2));

    EXPECT_EQ(all->GetRecordSize(), 73u);
    EXPECT_EQ(all->GetNumFields(), 3u);
    EXPECT_EQ(all->GetFieldOffset(0), 2u);
    EXPECT_EQ(all->GetFieldOffset(1), 8u);
    EXPECT_EQ(all->GetFieldOffset(2), 72u);
    EXPECT_EQ(all->GetFieldOffset(3), 0u);
    EXPECT_EQ(ends->GetRecordSize(), 7u);
    EXPECT_EQ(ends->GetFieldOffset(1), 6u);
    EXPECT_EQ(ends->GetField(1), source.GetField(2));
    EXPECT_EQ(ends->GetField(2), nullptr);
    EXPECT_EQ(ends->GetValueIndex("flag"), 1);
    EXPECT_EQ(ends->GetValueIndex("text"), -1);
    EXPECT_EQ(ends->GetValueIndex("none"), -1);
    EXPECT_EQ(other.CreateEventClass(0)->GetRecordSize(), 2u);
    EXPECT_EQ(all->SourceRequest(1, 2), 1u);
}

TEST(EventSourceBaseTest, FieldsKeepTheirDescriptionAndSortedEnumNames)
{
    kl::EventSourceBase source("S", "");
    EXPECT_EQ(source.addField("state", "the state", 3, 4, 0), 0u);
    EXPECT_EQ(source.addField("name", "", kl::EventSourceBase::kTextType, 0, 260), 1u);
    const QTV::v1::EventFieldType* state = source.GetFieldByName("state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetMaxSize(), 4);
    EXPECT_EQ(source.GetField(1)->GetMaxSize(), 260);
    EXPECT_EQ(source.GetField(2), nullptr);
    EXPECT_EQ(source.GetFieldByName("State"), nullptr);

    EXPECT_TRUE(source.addEnumElement(0, 5, "five"));
    EXPECT_TRUE(source.addEnumElement(0, 1, "one"));
    EXPECT_TRUE(source.addEnumElement(0, 3, "three"));
    EXPECT_FALSE(source.addEnumElement(0, 3, "drei"));
    EXPECT_FALSE(source.addEnumElement(7, 0, "bad index"));
    ASSERT_EQ(state->GetNumEnumElements(), 3u);
    EXPECT_EQ(state->GetEnumElement(0)->value, 1u);
    EXPECT_EQ(state->GetEnumElement(1)->value, 3u);
    EXPECT_EQ(state->GetEnumElement(2)->value, 5u);
    EXPECT_EQ(state->GetEnumElement(3), nullptr);
    EXPECT_STREQ(state->LookupEnumElement(3), "three");
    EXPECT_EQ(state->LookupEnumElement(4), nullptr);
}

TEST(EventSourceBaseTest, CallbacksAndCountersSwitchTheActivationFlag)
{
    WatchedSource source("S");
    source.addField("n", "", 0, 4, 0);
    EXPECT_FALSE(source.isActive());
    QTV::v1::EventClass* a = source.CreateEventClass(1);
    QTV::v1::EventClass* b = source.CreateEventClass(0);

    int first = 0;
    int second = 0;
    EXPECT_EQ(a->RegisterCallback(ignore, &first), 0u);
    EXPECT_EQ(b->RegisterCallback(ignore, &second), 0u);
    EXPECT_EQ(source.changes, std::vector<bool>({true}));
    EXPECT_EQ(a->UnregisterCallback(ignore, &second), 3u);
    EXPECT_EQ(a->UnregisterCallback(ignore, &first), 0u);
    EXPECT_TRUE(source.isActive());
    EXPECT_EQ(b->UnregisterCallback(ignore, &second), 0u);
    EXPECT_FALSE(source.isActive());
    EXPECT_EQ(source.changes, std::vector<bool>({true, false}));

    uint32_t count32 = 0;
    EXPECT_EQ(source.AddCounter32(&count32), 0u);
    EXPECT_TRUE(source.isActive());
    EXPECT_EQ(source.RemoveCounter64(nullptr), 3u);
    EXPECT_EQ(source.RemoveCounter32(&count32), 0u);
    EXPECT_FALSE(source.isActive());
}

struct Delivery {
    QTV::v1::EventClass* eventClass;
    std::vector<int> calls;
};

void logAndLeave(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t*)
{
    auto* delivery = static_cast<Delivery*>(userData);
    delivery->calls.push_back(1);
    delivery->eventClass->UnregisterCallback(logAndLeave, userData);
}

void logStay(void* userData, const QTV::v1::EventClass*, const uint8_t*)
{
    static_cast<Delivery*>(userData)->calls.push_back(2);
}

void logStayToo(void* userData, const QTV::v1::EventClass*, const uint8_t*)
{
    static_cast<Delivery*>(userData)->calls.push_back(3);
}

TEST(EventSourceBaseTest, ACallbackCanUnregisterItselfDuringDelivery)
{
    kl::EventSourceBase source("S", "");
    auto* eventClass = static_cast<kl::KLEventClass*>(source.CreateEventClass(0));
    Delivery delivery{eventClass, {}};
    eventClass->RegisterCallback(logStay, &delivery);
    eventClass->RegisterCallback(logAndLeave, &delivery);
    eventClass->RegisterCallback(logStayToo, &delivery);

    for (int event = 0; event < 2; ++event) {
        source.beginEventRecord(eventClass);
        source.deliverEventRecord(eventClass);
    }
    EXPECT_EQ(delivery.calls, std::vector<int>({2, 1, 3, 2, 3}));
}

class Alarm : public kl::EventCounter {
public:
    Alarm(uint32_t base, kl::EventSourceBase* source) : kl::EventCounter(0, base, nullptr, true), source_(source) {}
    void OnThresholdReached() override { reachedAt.push_back(source_->eventCount()); }

    std::vector<uint32_t> reachedAt;

private:
    kl::EventSourceBase* source_;
};

void emitOnce(kl::EventSourceBase& source)
{
    source.countEvent();
    source.endEmit();
}

TEST(EventSourceBaseTest, CountersAndThresholds)
{
    kl::EventSourceBase source("S", "");
    uint32_t count32 = 0;
    uint64_t count64 = 0;
    source.AddCounter32(&count32);
    source.AddCounter64(&count64);
    source.setEventCount(10);

    Alarm alarm(0xFFFFFFFD, &source);
    source.attachCounter(&alarm);
    EXPECT_EQ(alarm.value(), 0xFFFFFFFDu);
    EXPECT_EQ(source.recomputeNextThreshold(), 13u);
    for (int i = 0; i < 5; ++i)
        emitOnce(source);
    EXPECT_EQ(alarm.reachedAt, std::vector<uint32_t>({13}));
    EXPECT_EQ(count32, 5u);
    EXPECT_EQ(count64, 5u);
    EXPECT_EQ(source.eventCount(), 15u);

    source.detachCounter(&alarm);
    EXPECT_EQ(alarm.source(), nullptr);
    EXPECT_EQ(alarm.value(), 2u);
}

class SelfDetachingAlarm : public kl::EventCounter {
public:
    explicit SelfDetachingAlarm(kl::EventSourceBase* source)
        : kl::EventCounter(0, 0xFFFFFFFF, nullptr, true), owner_(source)
    {
    }
    void OnThresholdReached() override
    {
        ++reached;
        owner_->detachCounter(this);
    }
    int reached = 0;

private:
    kl::EventSourceBase* owner_;
};

TEST(EventSourceBaseTest, ACounterDetachedInItsNoticeLeavesAfterTheEmission)
{
    kl::EventSourceBase source("S", "");
    SelfDetachingAlarm first(&source);
    Alarm second(0xFFFFFFFF, &source);
    source.attachCounter(&first);
    source.attachCounter(&second);
    source.recomputeNextThreshold();
    EXPECT_TRUE(source.isActive());

    emitOnce(source);
    EXPECT_EQ(first.reached, 1);
    EXPECT_EQ(second.reachedAt, std::vector<uint32_t>({1}));
    source.detachCounter(&second);
    EXPECT_FALSE(source.isActive());
}

TEST(EventSourceBaseTest, ComponentTraceListsSourcesByNameAndDeletesOwnedOnes)
{
    bool ownedGone = false;
    auto* listed = new WatchedSource("b");
    {
        kl::ComponentTrace trace;
        auto* owned = new WatchedSource("A", &ownedGone);
        WatchedSource lower("a");
        trace.addTraceSource(listed);
        trace.addOwnedTraceSource(owned);
        trace.addTraceSource(&lower);
        EXPECT_EQ(owned->GetIndex(), 0u);
        EXPECT_EQ(lower.GetIndex(), 1u);
        EXPECT_EQ(listed->GetIndex(), 2u);
        EXPECT_EQ(listed->owner(), &trace);
    }
    EXPECT_TRUE(ownedGone);
    EXPECT_EQ(listed->owner(), nullptr);
    EXPECT_EQ(listed->GetIndex(), 0xFFFFFFFFu);
    delete listed;
}

TEST(EventSourceBaseTest, ComponentTraceAnswersConsumersThroughItsInterface)
{
    kl::ComponentTrace trace("Uart", "1.2");
    WatchedSource b("b"), upper("A"), a("a");
    trace.addTraceSource(&b);
    trace.addTraceSource(&upper);
    trace.addTraceSource(&a);
    uint32_t revision = 0;
    auto* consumer =
        static_cast<QTV::v1::ComponentTraceInterface*>(trace.ObtainInterface("ComponentTraceInterface1", 2, &revision));
    ASSERT_EQ(consumer, static_cast<QTV::v1::ComponentTraceInterface*>(&trace));
    EXPECT_EQ(revision, 2u);
    EXPECT_EQ(consumer->GetNumOfTraceSources(), 3u);
    EXPECT_EQ(consumer->GetTraceSourceAt(0), &upper);
    EXPECT_EQ(consumer->GetTraceSourceAt(1), &a);
    EXPECT_EQ(consumer->GetTraceSourceAt(2), &b);
    EXPECT_EQ(consumer->GetTraceSourceAt(3), nullptr);
    EXPECT_EQ(consumer->GetTraceSource("a"), &a);
    EXPECT_EQ(consumer->GetComponentTraceFlags(), 0u);
    EXPECT_STREQ(consumer->GetComponentName(), "Uart");
    EXPECT_STREQ(consumer->GetComponentVersion(), "1.2");
    // Without a debug interface a newer revision or another name finds nothing.
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    EXPECT_EQ(trace.ObtainInterface("eslapi.VEXI2", 0, nullptr), nullptr);
}

TEST(EventSourceBaseTest, BypassIsDecidedOffAtTheFirstEvent)
{
    unsetenv("QZ_TRACE_BYPASS");
    kl::EventSourceBase source("S", "");
    EXPECT_EQ(source.bypassState(), kl::EventSourceBase::kBypassUndecided);
    source.initTraceBypass();
    EXPECT_EQ(source.bypassState(), kl::EventSourceBase::kBypassOff);
}

} // namespace
