#include "ClockFixtures.h"

#include "debug/VEXITraceStub.h"
#include "runtime/BuildVersion.h"
#include "runtime/clocks/ClockDivider.h"
#include "runtime/clocks/ClockFactories.h"
#include "runtime/clocks/MasterClock.h"
#include "runtime/core/Params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using clocktest::ControlDriver;
using clocktest::EventRecorder;
using clocktest::SchedulerContext;
using kl::v1_scheduler::FrequencyObserver;
using kl::v1_scheduler::FrequencySource;

// Time stands where the test puts it; timers are never armed by the clocks.
class StillScheduler : public kl::v1_scheduler::SchedulerInterfaceForComponents {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        return std::string(name) == IFNAME() && minRev <= IFREVISION() ? this : nullptr;
    }
    kl::v1_scheduler::Timer* createTimer(const char*, kl::v1_scheduler::TimerCallback*) override { return nullptr; }
    kl::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(kl::v1_scheduler::ThreadSignal*) override {}
    void wait(uint64_t) override {}
    void addCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    uint64_t getCurrentTime() override { return now; }
    double getTickPeriodSeconds() override { return period; }
    kl::v1_scheduler::SchedulerThread* createThread(const char*, kl::v1_scheduler::SchedulerRunnable*) override
    {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}

    uint64_t now = 0;
    double period = 1e-12;
};

// Writes one line per notification into a shared log, and can act during it.
class LoggingObserver : public FrequencyObserver {
public:
    LoggingObserver(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    const char* getName() override { return name_.c_str(); }
    void notifyFrequencyChanged(FrequencySource* source) override
    {
        log_.push_back(name_ + " sees " + std::to_string(source->getFrequency()));
        if (onNotify)
            onNotify(source);
    }
    void notifyFrequencySourceDestroyed(FrequencySource*) override { log_.push_back(name_ + " loses its source"); }

    std::function<void(FrequencySource*)> onNotify;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

kl::Params rateParams(const char* mul, const char* div)
{
    kl::Params params;
    if (mul != nullptr)
        params["mul"] = mul;
    if (div != nullptr)
        params["div"] = div;
    return params;
}

class ClockTree : public ::testing::Test {
protected:
    std::unique_ptr<kl::ClockDivider> divider(const char* name, const char* mul = nullptr, const char* div = nullptr)
    {
        return std::make_unique<kl::ClockDivider>(name, &context, rateParams(mul, div));
    }

    StillScheduler scheduler;
    SchedulerContext context{&scheduler};
    kl::MasterClock master{"master", &context};
};

TEST_F(ClockTree, FrequenciesPathNamesAndTicksDownAChain)
{
    auto a = divider("A", "100000000");
    auto b = divider("B", "3", "4");
    master.clkOut().connect(&a->clkIn());
    a->clkOut().connect(&b->clkIn());

    EXPECT_EQ(master.clkOut().rateInHz(), 1.0);
    EXPECT_EQ(master.source().getValidFrequency(), 1.0);
    EXPECT_EQ(a->clkOut().rateInHz(), 100000000.0);
    EXPECT_EQ(b->clkOut().rateInHz(), 75000000.0);
    EXPECT_STREQ(b->clkOut().getClock()->getPathName(), "master/A/B");
    EXPECT_EQ(b->clkOut().getClock(), &b->multiplier());

    // Ticks are the current time at the clock's own frequency, rounded to nearest.
    scheduler.now = 2500000000000; // 2.5 s
    EXPECT_EQ(master.clkOut().currentTicks(), 3u);
    EXPECT_EQ(a->clkOut().currentTicks(), 250000000u);
    EXPECT_EQ(b->clkOut().currentTicks(), 187500000u);

    auto loose = divider("loose");
    EXPECT_STREQ(loose->multiplier().getPathName(), "<unconnected>/loose");
    EXPECT_EQ(loose->multiplier().getValidFrequency(), -1.0);
    EXPECT_EQ(loose->clkOut().rateInHz(), 0.0);
}

struct RateCase {
    const char* title;
    uint64_t mul, div;
    double output;
    uint64_t eventMul, eventDiv;
    const char* warning; // part of the message, or null for none
};

const RateCase kRateCases[] = {
    {"three halves", 3, 2, 1.5, 3, 2, nullptr},
    {"div 0", 5, 0, 0.0, 0, 1, "A: ClockDivider::setRate(mul=5, div=0): div=0 implies inifinite frequency"},
    {"mul 0 and div 0", 0, 0, 0.0, 0, 1, "A: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined"},
    {"mul 0", 0, 7, 0.0, 0, 7, nullptr},
    {"widest values", ~uint64_t(0), 1, 18446744073709551616.0, ~uint64_t(0), 1, nullptr},
};

TEST_F(ClockTree, SetRateTable)
{
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.title);
        auto a = divider("A");
        master.clkOut().connect(&a->clkIn());
        ControlDriver parent(*a);
        std::vector<std::string> log;
        LoggingObserver below("below", log);
        a->multiplier().addObserver(&below);
        EventRecorder rates(a->traceSources()->rate);
        EventRecorder frequencies(a->traceSources()->frequency);
        frequencies.events.clear(); // the state sent to a new consumer

        scheduler.now = 77;
        a->rate().set64(c.mul, c.div);

        EXPECT_EQ(a->clkOut().rateInHz(), c.output);
        EXPECT_EQ(a->multiplier().getValidFrequency(), c.output); // 0 Hz from div 0 is still valid
        EXPECT_EQ(rates.events, (std::vector<std::vector<uint64_t>>{{77, c.eventMul, c.eventDiv}}));
        ASSERT_EQ(frequencies.events.size(), 1u);
        EXPECT_EQ(frequencies.events[0][1], 1u);
        EXPECT_EQ(frequencies.events[0][2], kl::v1_scheduler::truncateToUint64(c.output));
        EXPECT_EQ(frequencies.events[0][3], 1u) << "the last field carries the valid flag";
        EXPECT_EQ(log.size(), 1u);
        if (c.warning == nullptr) {
            EXPECT_TRUE(parent.messages.empty());
        } else {
            ASSERT_EQ(parent.messages.size(), 1u);
            EXPECT_EQ(parent.messages[0].rfind(std::string("0:") + c.warning, 0), 0u) << parent.messages[0];
            EXPECT_EQ(parent.messages[0].back(), '\n');
        }
        a->multiplier().removeObserver(&below);
    }
}

TEST_F(ClockTree, TheCurrentRatioAgainGivesOnlyARateEvent)
{
    auto a = divider("A", "6", "4");
    master.clkOut().connect(&a->clkIn());
    std::vector<std::string> log;
    LoggingObserver below("below", log);
    a->multiplier().addObserver(&below);
    EventRecorder rates(a->traceSources()->rate);
    EventRecorder frequencies(a->traceSources()->frequency);
    ASSERT_EQ(frequencies.events.size(), 1u) << "a new consumer gets the current state";
    EXPECT_EQ(frequencies.events[0], (std::vector<uint64_t>{0, 1, 1, 1}));

    a->rate().set(3, 2);
    EXPECT_EQ(rates.events, (std::vector<std::vector<uint64_t>>{{0, 3, 2}}));
    EXPECT_EQ(frequencies.events.size(), 1u);
    EXPECT_TRUE(log.empty());
    a->multiplier().removeObserver(&below);
}

TEST_F(ClockTree, ARateChangeRunsThroughTheSubtreeBeforeTheChangedDividerReports)
{
    auto a = divider("A", "1000");
    auto b = divider("B", "1", "10");
    master.clkOut().connect(&a->clkIn());
    a->clkOut().connect(&b->clkIn());
    std::vector<std::string> log;
    LoggingObserver belowA("A's observer", log);
    LoggingObserver belowB("B's observer", log);
    a->multiplier().addObserver(&belowA);
    b->multiplier().addObserver(&belowB);
    EventRecorder eventsA(a->traceSources()->frequency, &log, "A's frequency event");
    EventRecorder eventsB(b->traceSources()->frequency, &log, "B's frequency event");
    log.clear();

    a->rate().set(2000, 1);
    // The two observers of A are B's multiplier and A's observer, in an order of the set's choosing.
    std::vector<std::string> bPart = {"B's observer sees 200.000000", "B's frequency event"};
    auto bAt = std::search(log.begin(), log.end(), bPart.begin(), bPart.end());
    ASSERT_NE(bAt, log.end()) << ::testing::PrintToString(log);
    EXPECT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
    EXPECT_EQ(log.back(), "A's frequency event");
    EXPECT_NE(std::find(log.begin(), log.end(), "A's observer sees 2000.000000"), log.end());
    EXPECT_EQ(eventsB.events.back(), (std::vector<uint64_t>{0, 2000, 200, 1}));

    a->multiplier().removeObserver(&belowA);
    b->multiplier().removeObserver(&belowB);
}

TEST_F(ClockTree, ObserversRemovingThemselvesOrOthersDuringANotification)
{
    auto a = divider("A", "5");
    master.clkOut().connect(&a->clkIn());
    std::vector<std::string> log;
    std::vector<std::unique_ptr<LoggingObserver>> observers;
    for (int i = 0; i < 4; ++i)
        observers.push_back(std::make_unique<LoggingObserver>("o" + std::to_string(i), log));
    for (auto& o : observers)
        a->multiplier().addObserver(o.get());
    a->multiplier().addObserver(observers[0].get()); // a second entry changes nothing
    // The set is keyed by identity: notifications go in address order.
    std::vector<LoggingObserver*> order;
    for (auto& o : observers)
        order.push_back(o.get());
    std::sort(order.begin(), order.end());
    order[0]->onNotify = [&](FrequencySource* source) { source->removeObserver(order[0]); };
    order[1]->onNotify = [&](FrequencySource* source) { source->removeObserver(order[3]); };
    order[2]->onNotify = [&](FrequencySource* source) { source->removeObserver(order[2]); };

    a->rate().set(6, 1);
    EXPECT_EQ(log, (std::vector<std::string>{order[0]->getName() + std::string(" sees 6.000000"),
                                             order[1]->getName() + std::string(" sees 6.000000"),
                                             order[2]->getName() + std::string(" sees 6.000000")}));
    EXPECT_EQ(a->multiplier().observerCount(), 1u);
    log.clear();
    a->rate().set(7, 1);
    EXPECT_EQ(log, std::vector<std::string>{order[1]->getName() + std::string(" sees 7.000000")});
    a->multiplier().removeObserver(order[1]);
}

TEST_F(ClockTree, DetachingTheInputDropsToInvalidZeroWithOneNotificationAndNoEvent)
{
    auto a = divider("A", "8");
    master.clkOut().connect(&a->clkIn());
    std::vector<std::string> log;
    LoggingObserver below("below", log);
    a->multiplier().addObserver(&below);
    EventRecorder frequencies(a->traceSources()->frequency);
    frequencies.events.clear();

    master.clkOut().disconnect(&a->clkIn());
    EXPECT_EQ(log, std::vector<std::string>{"below sees 0.000000"});
    EXPECT_EQ(a->multiplier().getValidFrequency(), -1.0);
    EXPECT_EQ(a->multiplier().source(), nullptr);
    EXPECT_TRUE(frequencies.events.empty());
    EXPECT_EQ(master.source().observerCount(), 0u);
    a->multiplier().removeObserver(&below);
}

TEST_F(ClockTree, DeletedSourcesTellEachObserverOnce)
{
    std::vector<std::string> log;
    LoggingObserver timer("timer", log);
    auto a = divider("A", "2");
    auto b = divider("B");
    master.clkOut().connect(&a->clkIn());
    a->clkOut().connect(&b->clkIn());
    a->multiplier().addObserver(&timer);
    log.clear();

    // The divider first leaves its input (its observers see 0 Hz), then goes.
    a.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"timer sees 0.000000", "timer loses its source"}));
    EXPECT_EQ(b->multiplier().source(), nullptr);
    EXPECT_EQ(b->multiplier().getValidFrequency(), -1.0);
    EXPECT_EQ(master.source().observerCount(), 0u);

    // A source on its way out accepts no new observer.
    auto lone = std::make_unique<kl::FrequencyConstant1Hz>("lone");
    LoggingObserver late("late", log);
    lone->addObserver(&late);
    log.clear();
    lone.reset();
    EXPECT_EQ(log, std::vector<std::string>{"late loses its source"});
}

TEST_F(ClockTree, ResetReannouncesTheTreeFromTheTop)
{
    auto a = divider("A", "4");
    auto b = divider("B", "1", "2");
    master.clkOut().connect(&a->clkIn());
    a->clkOut().connect(&b->clkIn());
    std::vector<std::string> log;
    LoggingObserver belowB("below B", log);
    b->multiplier().addObserver(&belowB);
    EventRecorder eventsA(a->traceSources()->frequency, &log, "A event");
    log.clear();

    ControlDriver top(master);
    top.port.reset(0);
    EXPECT_EQ(log, (std::vector<std::string>{"below B sees 0.000000", "below B sees 2.000000", "A event"}));
    EXPECT_EQ(b->clkOut().rateInHz(), 2.0);

    ControlDriver parentA(*a);
    log.clear();
    parentA.port.reset(0);
    // A's own reset ends with its frequency event, after B has settled again.
    EXPECT_EQ(log, (std::vector<std::string>{"below B sees 0.000000", "below B sees 2.000000", "A event"}));
    b->multiplier().removeObserver(&belowB);
}

TEST_F(ClockTree, ALateSourceIsFoundWhenAConsumerAsksAndNegativeFrequenciesWarn)
{
    class Negative : public kl::FrequencySourceWithObservers {
    public:
        const char* getName() override { return "negative"; }
        double getFrequency() override { return -5.0; }
        const char* getPathName() override { return "negative"; }
    } negative;
    kl::ClockSignal upstream;
    kl::v1_scheduler::FrequencySource* offered = nullptr;
    struct Offer {
        kl::v1_scheduler::FrequencySource** source;
        kl::v1_scheduler::FrequencySource* get() { return *source; }
    } offer{&offered};
    kl::bindMemberBehaviour<&Offer::get>(upstream.getClock, &offer);

    auto a = divider("A", "2");
    ControlDriver parent(*a);
    upstream.connect(&a->clkIn());
    EXPECT_EQ(a->clkOut().getClock(), &a->multiplier());
    EXPECT_EQ(a->multiplier().source(), nullptr);

    offered = &master.source();
    a->clkOut().getClock();
    EXPECT_EQ(a->clkOut().rateInHz(), 2.0);
    EXPECT_TRUE(parent.messages.empty());

    a->clkIn().setClock(nullptr);
    offered = &negative;
    EXPECT_EQ(a->clkOut().getClock(), &a->multiplier());
    EXPECT_EQ(a->clkOut().rateInHz(), -10.0);
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0],
              "0:Clock port A.clk_in is connected to a clock signal of frequency -10 less than 0Hz\n");
    a->clkIn().setClock(nullptr);
}

TEST_F(ClockTree, AfterTerminateNoEventsButRatesStillApply)
{
    auto a = divider("A");
    master.clkOut().connect(&a->clkIn());
    clocktest::ControlDriver parent(*a);
    auto* bundle = a->traceSources();
    EventRecorder rates(bundle->rate);
    EventRecorder frequencies(bundle->frequency);
    frequencies.events.clear();

    parent.port.terminate();
    EXPECT_EQ(a->traceSources(), nullptr);
    a->rate().set64(9, 1);
    EXPECT_EQ(a->clkOut().rateInHz(), 9.0);
    parent.port.reset(0);
    parent.port.terminate();
    EXPECT_TRUE(rates.events.empty());
    EXPECT_TRUE(frequencies.events.empty());
    // The retired sources stay usable by their consumers until the divider goes.
    EXPECT_STREQ(bundle->rate.GetName(), "rate");
}

TEST_F(ClockTree, TheDividerIsADebugTargetWithTwoTraceSources)
{
    auto a = divider("A");
    std::map<std::string, eslapi::CAInterface*> targets;
    ControlDriver parent(*a);
    parent.port.populateVEXIMap(targets, "");
    ASSERT_EQ(targets.count("A"), 1u);
    auto* vexi = static_cast<eslapi::VEXI*>(targets["A"]->ObtainInterface("eslapi.VEXI2", 0, nullptr));
    ASSERT_NE(vexi, nullptr);
    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), 0u);
    EXPECT_STREQ(features.targetName, "ClockDivider");
    EXPECT_STREQ(features.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
    kl::ComponentTrace& trace = a->traceSources()->stub->trace();
    ASSERT_NE(trace.GetTraceSource("rate"), nullptr);
    ASSERT_NE(trace.GetTraceSource("frequency"), nullptr);
    const QTV::v1::TraceSource* frequency = trace.GetTraceSource("frequency");
    EXPECT_STREQ(frequency->GetDescription(), "Notify when changes of frequency occur.");
    ASSERT_EQ(frequency->GetNumFields(), 4u);
    EXPECT_STREQ(frequency->GetField(3)->GetName(), "known_invalid_frequency");
    EXPECT_EQ(frequency->GetField(3)->GetType(), 2u);
    EXPECT_EQ(frequency->GetField(3)->GetSize(), 1u);
}

TEST(ClockFactories, CreateTheirComponentsAndOnlyTheDividerDescribesOne)
{
    StillScheduler scheduler;
    SchedulerContext context(&scheduler);
    kl::ComponentFactory* divider = kl::createClockDividerFactory();
    kl::ComponentFactory* second = kl::createClockDividerFactory();
    ASSERT_EQ(divider->getTargetInfoCount(), 1u);
    const kl::ComponentInfoRecord* record = divider->getTargetInfo(0);
    EXPECT_EQ(record->targetInfo, second->getTargetInfo(0)->targetInfo) << "one record per process";
    EXPECT_EQ(record->instancePath, "");
    EXPECT_STREQ(record->targetInfo->targetName, "ClockDivider");
    EXPECT_STREQ(record->targetInfo->componentType, "Peripheral");
    ASSERT_EQ(record->parameterCount, 2u);
    EXPECT_STREQ(record->parameterInfos[0].name, "mul");
    EXPECT_STREQ(record->parameterInfos[1].name, "div");
    EXPECT_EQ(record->parameterInfos[1].defaultValue, 1);
    EXPECT_EQ(static_cast<uint64_t>(record->parameterInfos[1].maxValue), std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(record->parameterInfos[0].isRunTime);

    const struct {
        const char* mul;
        const char* div;
        double rate;
    } params[] = {{"0x10", "true", 16.0}, {nullptr, "4", 0.25}, {"3", nullptr, 3.0}};
    kl::MasterClock master("master", &context);
    for (const auto& p : params) {
        std::unique_ptr<kl::ComponentBase> made(divider->instantiate("made", &context, rateParams(p.mul, p.div)));
        auto* component = static_cast<kl::ClockDivider*>(made.get());
        master.clkOut().connect(&component->clkIn());
        EXPECT_EQ(component->clkOut().rateInHz(), p.rate);
    }
    divider->release();
    second->release();

    const struct {
        kl::ComponentFactory* (*create)();
        const char* port;
    } others[] = {{&kl::createMasterClockFactory, "clk_out"},
                  {&kl::createClockTimerFactory, "timer_control"},
                  {&kl::createClockTimer64Factory, "timer_control"},
                  {&kl::createAsyncSignalFactory, "async_control"}};
    for (const auto& other : others) {
        kl::ComponentFactory* factory = other.create();
        EXPECT_EQ(factory->getTargetInfoCount(), 0u);
        kl::Params ignored;
        ignored["mul"] = "9";
        std::unique_ptr<kl::ComponentBase> made(factory->instantiate("x", &context, ignored));
        EXPECT_NE(made->lookupPort(other.port), nullptr) << other.port;
        factory->release();
    }
    std::unique_ptr<kl::MasterClock> direct(kl::createMasterClock("direct", &context));
    EXPECT_EQ(direct->getHierarchicalName(), "direct");
}

} // namespace
