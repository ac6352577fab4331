/*
 * Checks which values the two monitor fill functions pass to a bypass consumer, at which integer
 * width and in which field position. A Source declares up to seven fields and binds itself to a
 * RecordingConsumer, which turns each value into a short string for the test to compare. The
 * consumer has to be declared before the Source, so that it is still alive when the Source's
 * destructor unbinds it.
 */
#include "bus/MonitorTraceFill.h"

#include "trace/BypassTraceConsumer.h"
#include "trace/EventSourceBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Notes each value as "<index>:<width in bits>=<value>".
class RecordingConsumer : public kl::BypassTraceConsumer {
public:
    void putPointer(kr::BypassSourceState*, uint32_t position, const void*) override { values.push_back("pointer"); }
    void putBlob(kr::BypassSourceState*, uint32_t, const uint8_t*, uint32_t) override { values.push_back("blob"); }
    // Noted with width 1, so a flag passed as bool would read "1:1=1" and differ from the expected
    // "1:8=1".
    void putBool(kr::BypassSourceState* s, uint32_t position, bool value) override { note(s, position, 1, value); }
    void putString(kr::BypassSourceState*, uint32_t position, const char* text) override
    {
        values.push_back(std::to_string(position) + ":s=" + text);
    }
    // The overload is chosen by the argument's static type, so the width noted is that of the type
    // the fill function passed and not the size of the value.
    void putInteger(kr::BypassSourceState* s, uint32_t position, uint64_t value) override
    {
        note(s, position, 64, value);
    }
    void putInteger(kr::BypassSourceState* s, uint32_t position, uint32_t value) override
    {
        note(s, position, 32, value);
    }
    void putInteger(kr::BypassSourceState* s, uint32_t position, uint16_t value) override
    {
        note(s, position, 16, value);
    }
    void putInteger(kr::BypassSourceState* s, uint32_t position, uint8_t value) override
    {
        note(s, position, 8, value);
    }
    // The fill functions must leave ending the event to their caller: an "end" in the list would
    // fail the comparison.
    void endEvent(kr::BypassSourceState*) override { values.push_back("end"); }
    void registerSource(kl::EventSourceBase*) override {}
    void unregisterSource(kl::EventSourceBase*, kr::BypassSourceState*) override {}

    void note(kr::BypassSourceState* s, uint32_t position, int bits, uint64_t value)
    {
        EXPECT_EQ(s, state);
        values.push_back(std::to_string(position) + ":" + std::to_string(bits) + "=" + std::to_string(value));
    }

    // Only its address matters.
    int stateStorage = 0;
    kr::BypassSourceState* const state = reinterpret_cast<kr::BypassSourceState*>(&stateStorage);
    std::vector<std::string> values;
};

// A source with the first `fields` of seven unsigned fields, bound to the consumer.
struct Source {
    Source(RecordingConsumer& consumer, int fields) : source("GLOBAL_MONITOR", "Global monitor activity")
    {
        for (int i = 0; i < fields; ++i)
            source.addField(("F" + std::to_string(i)).c_str(), "", 0, 8, 8);
        source.setBypassConsumer(&consumer, consumer.state, kl::EventSourceBase::kBypassPrinting);
        // The fill takes its first position from this index and advances it once per value.
        source.setRunningFieldIndex(0);
    }
    ~Source() { source.setBypassConsumer(nullptr, nullptr, 0); }
    kl::EventSourceBase source;
};

using Values = std::vector<std::string>;

TEST(MonitorTraceFill, GlobalMonitorHandsSevenValuesAtTheirWidths)
{
    RecordingConsumer consumer;
    Source s(consumer, 7);
    pv::fillGlobalMonitorEvent(s.source, 3, 1, 0x80001000, 1, 4, 8, 9);
    EXPECT_EQ(consumer.values, (Values{"0:32=3", "1:8=1", "2:64=2147487744", "3:8=1", "4:16=4", "5:16=8", "6:8=9"}));
    EXPECT_EQ(s.source.runningFieldIndex(), 7);
}

TEST(MonitorTraceFill, MonitorTransactionHandsSevenValuesAtTheirWidths)
{
    RecordingConsumer consumer;
    Source s(consumer, 7);
    // The largest 32-bit and 64-bit values would show a truncated or sign-extended argument.
    pv::fillMonitorTransactionEvent(s.source, 2, 0xFFFFFFFF, 0, 0x1234, 16, 0xFFFFFFFFFFFFFFFF, 3);
    EXPECT_EQ(consumer.values, (Values{"0:8=2", "1:32=4294967295", "2:8=0", "3:64=4660", "4:16=16",
                                       "5:64=18446744073709551615", "6:8=3"}));
    EXPECT_EQ(s.source.runningFieldIndex(), 7);
}

TEST(MonitorTraceFill, ASourceWithFewerFieldsGetsOnlyTheFirstValues)
{
    RecordingConsumer consumer;
    Source s(consumer, 3);
    pv::fillGlobalMonitorEvent(s.source, 3, 1, 5, 1, 4, 8, 9);
    // Three fields end the fill after position 2, and the index stops at 3 rather than running on
    // to 7.
    EXPECT_EQ(consumer.values, (Values{"0:32=3", "1:8=1", "2:64=5"}));
    EXPECT_EQ(s.source.runningFieldIndex(), 3);

    // The fill starts where the running index stands.
    consumer.values.clear();
    Source later(consumer, 7);
    later.source.setRunningFieldIndex(5);
    pv::fillGlobalMonitorEvent(later.source, 3, 1, 5, 1, 4, 8, 9);
    // Positions 5 and 6 receive the first two arguments, 3 and 1: the index moves where the values
    // go, not which value comes first.
    EXPECT_EQ(consumer.values, (Values{"5:32=3", "6:8=1"}));
}

} // namespace
