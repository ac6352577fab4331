#include "tests/support/OutputCapture.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSource.h"
#include "trace/OstreamBypassTraceConsumer.h"
#include "trace/TraceBypassSettings.h"
#include "trace/TraceSourceDisplayName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Answers "eslapi.VEXI2" as a component's debug interface does.
class DebugInterface : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return ifName && std::strcmp(ifName, "eslapi.VEXI2") == 0 ? this : nullptr;
    }
};

// Notes every consumer call as "<kind>@<position>=<value>".
class Recorder : public kl::BypassTraceConsumer {
public:
    void putPointer(kr::BypassSourceState*, uint32_t p, const void* v) override
    {
        note("ptr", p, std::to_string(reinterpret_cast<uintptr_t>(v)));
    }
    void putString(kr::BypassSourceState*, uint32_t p, const char* v) override { note("str", p, v); }
    void putBlob(kr::BypassSourceState*, uint32_t p, const uint8_t* data, uint32_t length) override
    {
        note("blob", p, std::string(reinterpret_cast<const char*>(data), length));
    }
    void putInteger(kr::BypassSourceState*, uint32_t p, uint64_t v) override { note("u64", p, std::to_string(v)); }
    void putInteger(kr::BypassSourceState*, uint32_t p, int64_t v) override { note("s64", p, std::to_string(v)); }
    void putInteger(kr::BypassSourceState*, uint32_t p, uint32_t v) override { note("u32", p, std::to_string(v)); }
    void putInteger(kr::BypassSourceState*, uint32_t p, int32_t v) override { note("s32", p, std::to_string(v)); }
    void putInteger(kr::BypassSourceState*, uint32_t p, uint16_t v) override { note("u16", p, std::to_string(v)); }
    void putInteger(kr::BypassSourceState*, uint32_t p, uint8_t v) override { note("u8", p, std::to_string(v)); }
    void putBool(kr::BypassSourceState*, uint32_t p, bool v) override { note("bool", p, v ? "Y" : "N"); }
    using kl::BypassTraceConsumer::putInteger;
    void endEvent(kr::BypassSourceState*) override { calls.push_back("end"); }
    void registerSource(kl::EventSourceBase*) override { calls.push_back("register"); }
    void unregisterSource(kl::EventSourceBase*, kr::BypassSourceState*) override { calls.push_back("unregister"); }

    std::vector<std::string> calls;

private:
    void note(const char* kind, uint32_t position, const std::string& value)
    {
        calls.push_back(std::string(kind) + "@" + std::to_string(position) + "=" + value);
    }
};

using Calls = std::vector<std::string>;

struct Record {
    std::vector<uint8_t> bytes;
};

void keepRecord(void* user, const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    static_cast<Record*>(user)->bytes.assign(record, record + eventClass->GetRecordSize());
}

kr::BypassSourceState* const kState = reinterpret_cast<kr::BypassSourceState*>(0x10);

TEST(EventSourceEmitTest, RecordsAndTheBypassGetEveryValueByItsKind)
{
    Recorder recorder;
    kl::EventSource<uint64_t, bool, const char*, kl::size_and_pointer<4>, uint32_t, uint16_t, uint8_t, int32_t> source(
        "S", "");
    source.addField("tick", "", 0, 8, 0);
    source.addField("flag", "", 2, 1, 0);
    source.addField("text", "", kl::EventSourceBase::kTextType, 0, 8);
    source.addField("data", "", 0, 0, 4);
    source.addField("word", "", 0, 4, 0);
    source.addField("half", "", 0, 2, 0);
    source.addField("byte", "", 0, 1, 0);
    source.addField("signed", "", 0, 4, 0);
    source.setBypassConsumer(&recorder, kState, kl::EventSourceBase::kBypassPrinting);

    const uint8_t block[] = {'x', 'y', 'z'};
    // Unsubscribed: nothing counted, the bypass still prints.
    source.emit(0x0102030405060708, true, "hi", kl::size_and_pointer<4>(3, block), 7, 8, 9, -2);
    EXPECT_EQ(source.eventCount(), 0u);
    EXPECT_EQ(recorder.calls, (Calls{"u64@0=72623859790382856", "bool@1=Y", "str@2=hi", "blob@3=xyz", "u32@4=7",
                                     "u16@5=8", "u8@6=9", "s32@7=-2", "end"}));

    Record record;
    QTV::v1::EventClass* eventClass = source.CreateEventClass(0b10000110);
    eventClass->RegisterCallback(keepRecord, &record);
    source.emit(1, false, "hello", kl::size_and_pointer<4>(), 0, 0, 0, -2);
    EXPECT_EQ(source.eventCount(), 1u);
    const std::vector<uint8_t> expected = {uint8_t(eventClass->GetId()),
                                           uint8_t(eventClass->GetId() >> 8),
                                           0,
                                           6,
                                           0,
                                           'h',
                                           'e',
                                           'l',
                                           'l',
                                           'o',
                                           0,
                                           0,
                                           0,
                                           0xFE,
                                           0xFF,
                                           0xFF,
                                           0xFF};
    EXPECT_EQ(record.bytes, expected);
    source.setBypassConsumer(nullptr, nullptr, 0);
}

TEST(EventSourceEmitTest, ValuesPastTheFieldsAreNotPrinted)
{
    Recorder recorder;
    kl::EventSource<uint32_t, uint32_t> source("S", "");
    source.addField("only", "", 0, 4, 0);
    source.setBypassConsumer(&recorder, kState, kl::EventSourceBase::kBypassPrinting);
    source.emit(1, 2);
    EXPECT_EQ(recorder.calls, (Calls{"u32@0=1", "end"}));
    source.setBypassConsumer(nullptr, nullptr, 0);
    EXPECT_EQ(recorder.calls.back(), "unregister");
}

// The bypass printer on a string stream, in format `format`.
struct Printer {
    explicit Printer(int32_t format) : consumer(kr::OstreamBypassTraceConsumer::create(&out, {true, format})) {}
    std::ostringstream out;
    std::unique_ptr<kr::OstreamBypassTraceConsumer> consumer;
};

struct LineCase {
    const char* name;
    int32_t format;
    std::function<void(kr::OstreamBypassTraceConsumer&)> run;
    const char* expected;
};

// A source named TX of component uart0 with fields tick, char and fifo_overflow.
void uartEvent(kr::OstreamBypassTraceConsumer& printer)
{
    DebugInterface debug;
    kl::ComponentTrace trace;
    trace.setDebugInterface(&debug, "uart0");
    kl::EventSource<uint64_t, uint8_t, bool> source("TX", "");
    source.addField("tick", "", 0, 8, 0);
    source.addField("char", "", 0, 1, 0);
    source.addField("fifo_overflow", "", 2, 1, 0);
    trace.addTraceSource(&source);
    printer.attachSource(&source);
    source.emit(0x4d2, 0x41, false);
}

void stateEvents(kr::OstreamBypassTraceConsumer& printer)
{
    kl::EventSource<uint32_t> source("S", "");
    source.addField("STATE", "", 3, 4, 0);
    source.addEnumElement(0, 0, "Open");
    source.addEnumElement(0, 1, "Exclusive");
    printer.attachSource(&source);
    source.emit(1);
    source.emit(7);
}

void blobEvent(kr::OstreamBypassTraceConsumer& printer)
{
    kl::ComponentTrace trace;
    DebugInterface debug;
    trace.setDebugInterface(&debug, "comp");
    kl::EventSource<uint32_t, kl::size_and_pointer<16>> source("S", "");
    source.addField("a", "", 0, 4, 0);
    source.addField("data", "", 0, 0, 16);
    trace.addTraceSource(&source);
    printer.attachSource(&source);
    const uint8_t bytes[] = {0x01, 0x02, 0xab};
    source.emit(5, kl::size_and_pointer<16>(3, bytes));
}

void bareEvent(kr::OstreamBypassTraceConsumer& printer)
{
    kl::EventSource<> source("S", "");
    printer.attachSource(&source);
    source.emit();
}

void namelessComponentEvent(kr::OstreamBypassTraceConsumer& printer)
{
    kl::ComponentTrace trace("Uart", "1.0");
    kl::EventSource<uint16_t, int32_t> source("", "");
    source.addField("n", "", 0, 2, 0);
    source.addField("s", "", 0, 4, 0);
    trace.addTraceSource(&source);
    printer.attachSource(&source);
    source.emit(0xabc, -1);
}

const LineCase kLines[] = {
    {"integers and a boolean", 0, uartEvent, "uart0.TX: tick: 0x4d2 char: 0x41 fifo_overflow: N\n"},
    {"format 1 prints them alike", 1, uartEvent, "uart0.TX: tick: 0x4d2 char: 0x41 fifo_overflow: N\n"},
    {"another format drops integers with their prefix", 2, uartEvent, " fifo_overflow: N\n"},
    {"enum names in format 1", 1, stateEvents, "S: STATE: Exclusive\nS: STATE: ?0x7\n"},
    {"no enum names in format 0", 0, stateEvents,
     "<UNKNOWN COMPONENT>.S: STATE: 0x1\n<UNKNOWN COMPONENT>.S: STATE: 0x7\n"},
    {"a byte block", 0, blobEvent, "comp.S: a: 0x5 data[3]: 01:02:ab\n"},
    {"a source without fields, format 0", 0, bareEvent, "<UNKNOWN COMPONENT>.S: \n"},
    {"a source without fields, format 1", 1, bareEvent, "S: \n"},
    {"a component without an instance name", 1, namelessComponentEvent,
     "<UNKNOWN Uart>.<UNNAMED TRACE>: n: 0xabc s: 0xffffffffffffffff\n"},
};

class BypassLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(BypassLines, PrintOneLinePerEvent)
{
    Printer printer(GetParam().format);
    GetParam().run(*printer.consumer);
    // The stream's own formatting is back after each line.
    printer.out << 255;
    EXPECT_EQ(printer.out.str(), std::string(GetParam().expected) + "255");
}

INSTANTIATE_TEST_SUITE_P(Table, BypassLines, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(BypassPrinterTest, SourcesBindRegisterAndLeave)
{
    auto printer = std::make_unique<Printer>(0);
    kl::EventSource<uint8_t> named("N", "");
    named.addField("v", "", 0, 1, 0);
    kl::EventSource<> unnamed("", "");
    printer->consumer->attachSource(&named);
    printer->consumer->attachSource(&unnamed);
    EXPECT_EQ(named.bypassState(), kl::EventSourceBase::kBypassBound);
    named.emit(3);
    unnamed.emit();
    EXPECT_EQ(named.bypassState(), kl::EventSourceBase::kBypassPrinting);
    EXPECT_NE(named.bypassSourceState(), nullptr);
    // An unnamed source without fields stays bound and prints nothing.
    EXPECT_EQ(unnamed.bypassState(), kl::EventSourceBase::kBypassBound);
    EXPECT_EQ(printer->out.str(), "<UNKNOWN COMPONENT>.N: v: 0x3\n");

    {
        kl::EventSource<uint8_t> shortLived("L", "");
        printer->consumer->attachSource(&shortLived);
        shortLived.emit(1);
    }
    printer->consumer->attachHiddenSource(&unnamed);
    printer.reset();
    EXPECT_EQ(named.bypassState(), kl::EventSourceBase::kBypassOff);
    EXPECT_EQ(named.bypassConsumer(), nullptr);
    EXPECT_EQ(unnamed.bypassState(), kl::EventSourceBase::kBypassOff);
}

TEST(BypassPrinterTest, WithoutAStreamSourcesAreBoundWithPrintingOff)
{
    std::unique_ptr<kr::OstreamBypassTraceConsumer> consumer(kr::OstreamBypassTraceConsumer::create(nullptr, {}));
    kl::EventSource<uint8_t> source("S", "");
    source.addField("v", "", 0, 1, 0);
    consumer->attachSource(&source);
    source.emit(1);
    EXPECT_EQ(source.bypassState(), kl::EventSourceBase::kBypassOff);
    EXPECT_EQ(source.bypassConsumer(), consumer.get());
}

TEST(BypassPrinterTest, HiddenSourcesAttachOnlyWhenShown)
{
    setenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES", "1", 1);
    Printer shown(0);
    unsetenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES");
    Printer hidden(0);
    kl::EventSource<> a("A", "");
    kl::EventSource<> b("B", "");
    shown.consumer->attachHiddenSource(&a);
    hidden.consumer->attachHiddenSource(&b);
    EXPECT_EQ(a.bypassConsumer(), shown.consumer.get());
    EXPECT_EQ(b.bypassConsumer(), nullptr);
}

TEST(BypassPrinterTest, DisplayNames)
{
    kl::EventSourceBase alone("", "");
    EXPECT_EQ(kl::traceSourceDisplayName(&alone), "<UNKNOWN COMPONENT>.<UNNAMED TRACE>");
    DebugInterface debug;
    kl::ComponentTrace trace("Timer", "");
    kl::EventSourceBase source("TICK", "");
    trace.addTraceSource(&source);
    EXPECT_EQ(kl::traceSourceDisplayName(&source), "<UNKNOWN Timer>.TICK");
    trace.setDebugInterface(&debug, "board.timer");
    EXPECT_EQ(kl::traceSourceDisplayName(&source), "board.timer.TICK");
}

std::string caseName(const char* value)
{
    if (!value)
        return "unset";
    std::string name = *value ? value : "empty";
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

// Starts the process-wide decision afresh with the variables given (null: unset).
void decideAfresh(const char* bypass, const char* format)
{
    kl::TraceBypassSettings& settings = kl::TraceBypassSettings::instance();
    delete settings.consumer;
    settings = {kl::TraceBypassSettings::kUndecided, nullptr, true, 0};
    if (bypass)
        setenv("QZ_TRACE_BYPASS", bypass, 1);
    else
        unsetenv("QZ_TRACE_BYPASS");
    if (format)
        setenv("QZ_TRACE_BYPASS_FORMAT", format, 1);
    else
        unsetenv("QZ_TRACE_BYPASS_FORMAT");
}

struct DecisionCase {
    const char* bypass;
    const char* format;
    const char* printed;
};

class BypassDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(BypassDecision, IsTakenFromTheEnvironmentAtTheFirstEvent)
{
    const DecisionCase& c = GetParam();
    decideAfresh(c.bypass, c.format);
    std::string printed;
    {
        kl::EventSource<uint32_t, bool> source("S", "");
        source.addField("n", "", 0, 4, 0);
        source.addField("b", "", 2, 1, 0);
        testsupport::OutputCapture capture(2);
        source.emit(0x2a, true);
        printed = capture.stop();
        const bool on = *c.printed != '\0';
        EXPECT_EQ(source.bypassState(), on ? kl::EventSourceBase::kBypassPrinting : kl::EventSourceBase::kBypassOff);
    }
    EXPECT_EQ(printed, c.printed);
    // Later changes of the variables change nothing.
    setenv("QZ_TRACE_BYPASS", c.printed[0] ? "0" : "1", 1);
    {
        kl::EventSource<> later("L", "");
        testsupport::OutputCapture capture(2);
        later.emit();
        capture.stop();
        EXPECT_EQ(later.bypassState() == kl::EventSourceBase::kBypassPrinting, *c.printed != '\0');
    }
    decideAfresh(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Values, BypassDecision,
                         ::testing::Values(DecisionCase{nullptr, nullptr, ""}, DecisionCase{"0", nullptr, ""},
                                           DecisionCase{"no", nullptr, ""},
                                           DecisionCase{"1", nullptr, "<UNKNOWN COMPONENT>.S: n: 0x2a b: Y\n"},
                                           DecisionCase{"0x10", nullptr, "<UNKNOWN COMPONENT>.S: n: 0x2a b: Y\n"},
                                           DecisionCase{"1", "1", "S: n: 0x2a b: Y\n"},
                                           DecisionCase{"1", "2", " b: Y\n"},
                                           DecisionCase{"1", "junk", "<UNKNOWN COMPONENT>.S: n: 0x2a b: Y\n"}),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                             return "bypass_" + caseName(info.param.bypass) + "_format_" + caseName(info.param.format);
                         });

} // namespace
