#include "runtime/services/Serialization.h"

#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/services/JSONReader.h"
#include "runtime/services/JSONStreamWriter.h"

using cp::JSONSerialization;
using cp::SerializationInterface;
using kl::JSONValue;

namespace {

struct Recorder : SerializationInterface::Callback {
    void reportError(const std::string& text) override { reports.push_back(text); }
    std::vector<std::string> reports;
};

struct Region {
    uint64_t base = 0;
    uint32_t size = 0;
    int8_t priority = 0;
    bool operator==(const Region& o) const
    {
        return base == o.base && size == o.size && priority == o.priority;
    }
};

// A component-owned object with every field type and a nested array of structures.
struct Machine : cp::Serializable {
    std::string label;
    bool enabled = false;
    double ratio = 0;
    double fraction = 0;
    int64_t offset = 0;
    int32_t delta = 0;
    int16_t small = 0;
    uint64_t counter = 0;
    uint16_t width = 0;
    uint8_t flags = 0;
    std::vector<Region> regions;

    void serialize(const char* name, SerializationInterface* s) override
    {
        s->start_object(name);
        s->field("label", label);
        s->field("enabled", enabled);
        s->field("ratio", ratio);
        s->field("fraction", fraction);
        s->field("offset", offset);
        s->field("delta", delta);
        s->field("small", small);
        s->field("counter", counter);
        s->field("width", width);
        s->field("flags", flags);
        uint64_t count = regions.size();
        s->start_array("regions", &count);
        if (!s->isSaving())
            regions.resize(count);
        for (Region& region : regions) {
            s->start_object(nullptr);
            s->field("base", region.base);
            s->field("size", region.size);
            s->field("priority", region.priority);
            s->end_object(nullptr);
        }
        s->end_array("regions");
        s->end_object(name);
    }

    bool operator==(const Machine& o) const
    {
        return label == o.label && enabled == o.enabled && ratio == o.ratio &&
               fraction == o.fraction && offset == o.offset && delta == o.delta &&
               small == o.small && counter == o.counter && width == o.width &&
               flags == o.flags && regions == o.regions;
    }
};

Machine sampleMachine()
{
    Machine m;
    m.label = "dma\x01\xC3";
    m.enabled = true;
    m.ratio = 3.0;
    m.fraction = 0.1234567;
    m.offset = std::numeric_limits<int64_t>::min();
    m.delta = -5;
    m.small = 300;
    m.counter = std::numeric_limits<uint64_t>::max();
    m.width = 65535;
    m.flags = 255;
    m.regions = {{0x1000, 4096, -128}, {0xFFFFFFFFFFFFF000ull, 16, 127}};
    return m;
}

// The tree as a checkpoint stream holds it: written as text and parsed again.
JSONValue throughText(const JSONValue& tree)
{
    std::stringstream text;
    kl::JSONCheckpointWriter().write(text, tree);
    kl::JSONStreamReader reader(text);
    JSONValue parsed;
    EXPECT_TRUE(reader.parse(parsed, false)) << text.str();
    return parsed;
}

std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const JSONValue::SerializationException& e) {
        return e.what();
    }
    return "<no exception>";
}

} // namespace

TEST(SerializationTest, WritesChecksAndReadsBackAnObjectWithAnArrayOfStructures)
{
    Machine original = sampleMachine();
    Recorder recorder;
    JSONSerialization<0> writer(&recorder);
    EXPECT_TRUE(writer.isSaving());
    original.serialize("machine", &writer);
    const JSONValue& machine = writer.root().at("machine");
    EXPECT_TRUE(machine.at("ratio") == JSONValue(3));
    EXPECT_EQ(machine.at("regions").arraySize(), 2u);
    const JSONValue stored = throughText(writer.root());

    Machine same = sampleMachine();
    JSONSerialization<2> agreeing(&recorder, stored);
    same.serialize("machine", &agreeing);
    EXPECT_TRUE(agreeing.isConsistent());
    EXPECT_TRUE(recorder.reports.empty());

    Machine changed = sampleMachine();
    changed.regions[1].size = 32;
    JSONSerialization<2> checker(&recorder, stored);
    EXPECT_TRUE(checker.isSaving());
    changed.serialize("machine", &checker);
    EXPECT_FALSE(checker.isConsistent());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], "machine.regions[1].size is inconsistent: Expected 16, found 32");
    EXPECT_EQ(changed.regions[1].size, 32u);

    Machine restored;
    JSONSerialization<1> reader(&recorder, stored);
    EXPECT_FALSE(reader.isSaving());
    restored.serialize("machine", &reader);
    EXPECT_TRUE(restored == original);
    EXPECT_EQ(restored.fraction, 0.1234567);
    EXPECT_EQ(restored.ratio, 3.0);
    EXPECT_EQ(recorder.reports.size(), 1u);
}

TEST(SerializationTest, CheckerReportsLocationsAndKeepsTheValue)
{
    JSONValue stored = JSONValue::makeObject();
    stored["component"] = JSONValue("Timer");
    stored["version"] = JSONValue::makeArray(0);
    for (int n : {1, 2, 3})
        stored["version"].push_back(JSONValue(n));
    stored["s"] = JSONValue(7);
    stored["d"] = JSONValue(0.5);
    stored["f"] = JSONValue(0.1234567);
    stored["b"] = JSONValue(true);

    Recorder recorder;
    JSONSerialization<2> checker(&recorder, stored);
    std::string component = "Counter";
    checker.field("component", component);
    checker.start_array("version", nullptr);
    uint32_t version[3] = {1, 9, 3};
    for (uint32_t& n : version)
        checker.field(nullptr, n);
    checker.end_array("version");
    int8_t s = 5;
    checker.field("s", s);
    double d = 0.25;
    checker.field("d", d);
    // Compared exactly, but shown to people with six significant digits.
    double f = 0.1234568;
    checker.field("f", f);
    bool b = false;
    checker.field("b", b);

    EXPECT_EQ(recorder.reports,
              (std::vector<std::string>{
                  "component is inconsistent: Expected Timer, found Counter",
                  "version[1] is inconsistent: Expected 2, found 9",
                  "s is inconsistent: Expected 7, found 5",
                  "d is inconsistent: Expected 0.5, found 0.25",
                  "f is inconsistent: Expected 0.123457, found 0.123457",
                  "b is inconsistent: Expected 1, found 0",
              }));
    EXPECT_EQ(s, 5);
    EXPECT_EQ(component, "Counter");
    EXPECT_FALSE(checker.isConsistent());
    EXPECT_THROW(checker.field("missing", s), JSONValue::OutOfRange);
}

TEST(SerializationTest, ReaderConvertsWithRangeChecks)
{
    JSONValue stored = JSONValue::makeObject();
    stored["big"] = JSONValue(300);
    stored["negative"] = JSONValue(-1);
    stored["text"] = JSONValue("x");
    stored["extra"] = JSONValue(1);
    stored["exact"] = JSONValue(uint64_t(9007199254740993ull));
    JSONSerialization<1> reader(nullptr, stored);

    uint8_t u8 = 0;
    EXPECT_THROW(reader.field("big", u8), JSONValue::Overflow);
    uint64_t u64 = 0;
    EXPECT_THROW(reader.field("negative", u64), JSONValue::Underflow);
    uint32_t u32 = 0;
    EXPECT_THROW(reader.field("negative", u32), JSONValue::Underflow);
    EXPECT_THROW(reader.field("text", u32), JSONValue::WrongType);
    EXPECT_THROW(reader.field("missing", u32), JSONValue::OutOfRange);
    double d = 0;
    EXPECT_THROW(reader.field("exact", d), JSONValue::WrongType);
    reader.field("big", d);
    EXPECT_EQ(d, 300.0);
    int16_t i16 = 0;
    reader.field("big", i16);
    EXPECT_EQ(i16, 300);
    reader.reportError("ignored without a callback");
}

TEST(SerializationTest, WriterFailuresLeaveTheTreeAsItWas)
{
    JSONSerialization<0> writer(nullptr);
    int32_t first = 1, second = 2;
    writer.field("a", first);
    EXPECT_EQ(failureOf([&] { writer.field("a", second); }), "field \"a\" already exists");
    EXPECT_TRUE(writer.root().at("a") == JSONValue(1));
    writer.start_object("o");
    writer.end_object("o");
    EXPECT_EQ(failureOf([&] { writer.start_array("o", nullptr); }), "member \"o\" already exists");
    EXPECT_EQ(writer.root().objectSize(), 2u);
    EXPECT_TRUE(writer.root().at("o") == JSONValue::makeObject());
}

TEST(SerializationTest, StructuralErrors)
{
    using Steps = std::function<void(SerializationInterface&)>;
    JSONValue stored = JSONValue::makeObject();
    stored["x"] = JSONValue::makeArray(0);
    for (int n : {1, 2, 3})
        stored["x"].push_back(JSONValue(n));
    stored["o"] = JSONValue::makeObject();
    stored["n"] = JSONValue::makeArray(0);
    stored["n"].push_back(JSONValue::makeArray(0));
    stored["n"].at(0).push_back(JSONValue(5));

    struct Case {
        int modes;  // bit set of 0 writer, 1 reader, 2 checker
        Steps steps;
        const char* message;
    } cases[] = {
        {1, [](SerializationInterface& s) { int32_t v = 0; s.start_array("x", nullptr); s.field("v", v); },
         "field(\"v\", ...) current container is an array, so cannot have named members"},
        {7, [](SerializationInterface& s) { int32_t v = 0; s.field(nullptr, v); },
         "field(...) current container is an object, so members must be named"},
        {1, [](SerializationInterface& s) { s.start_array("x", nullptr); s.start_object("e"); },
         "start_object(\"e\") current container is an array, so cannot have named members"},
        {1, [](SerializationInterface& s) { s.start_array("x", nullptr); s.start_array("e", nullptr); },
         "start_array(\"e\") current container is an array, so cannot have named members"},
        {7, [](SerializationInterface& s) { s.start_object(nullptr); },
         "start_object() current container is an object, so members must be named"},
        {7, [](SerializationInterface& s) { s.start_array(nullptr, nullptr); },
         "start_array() current container is an object, so members must be named"},
        {6, [](SerializationInterface& s) {
             uint8_t v = 0;
             s.start_array("x", nullptr);
             s.field(nullptr, v);
             s.field(nullptr, v);
             s.end_array("x");
         },
         "end_array(\"x\") called before all elements were consumed. 2items consumed but array has 3 elements"},
        {6, [](SerializationInterface& s) {
             s.start_array("n", nullptr);
             s.start_array(nullptr, nullptr);
             s.end_array(nullptr);
         },
         "end_array() called before all elements were consumed. 0items consumed but array has 1 elements"},
        {7, [](SerializationInterface& s) { s.end_object("o"); },
         "end_object(\"o\") called with no open object or array"},
        {7, [](SerializationInterface& s) { s.start_object("o"); s.end_object("o"); s.end_array(nullptr); },
         "end_array() called with no open object or array"},
        {7, [](SerializationInterface& s) { s.start_object("o"); s.end_object(nullptr); },
         "end_object() current container is an object, so members must be named"},
        {1, [](SerializationInterface& s) { s.start_object("o"); s.end_array(nullptr); },
         "end_array() current container is an object, so members must be named"},
        {7, [](SerializationInterface& s) {
             int32_t v = 0;
             s.start_array("x", nullptr);
             for (int i = 0; i < 3; ++i)
                 s.field(nullptr, v);
             s.end_array(nullptr);
         },
         "end_array() current container is an object, so members must be named"},
        {7, [](SerializationInterface& s) { s.start_object("o"); s.end_object("x"); },
         "end_object(\"x\") does not match current object"},
        {1, [](SerializationInterface& s) { s.start_array("a", nullptr); s.end_array("b"); },
         "end_array(\"b\") does not match current array"},
        {1, [](SerializationInterface& s) { s.start_object("o"); s.end_array("o"); },
         "end_array(\"o\") current item is an object not an array"},
        {1, [](SerializationInterface& s) { s.start_array("a", nullptr); s.end_object("a"); },
         "end_object(\"a\") current item is an array not an object"},
        {7, [](SerializationInterface& s) {
             s.start_array("n", nullptr);
             s.start_array(nullptr, nullptr);
             int32_t v = 5;
             s.field(nullptr, v);
             s.end_array("inner");
         },
         "end_array(\"inner\") current container is an array, so cannot have named members"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        JSONSerialization<0> writer(&recorder);
        JSONSerialization<1> reader(&recorder, stored);
        JSONSerialization<2> checker(&recorder, stored);
        SerializationInterface* all[] = {&writer, &reader, &checker};
        for (int mode = 0; mode < 3; ++mode) {
            if (c.modes & (1 << mode)) {
                EXPECT_EQ(failureOf([&] { c.steps(*all[mode]); }), c.message) << "mode " << mode;
            }
        }
    }
}

TEST(SerializationTest, ArraysWithAndWithoutCount)
{
    JSONSerialization<0> writer(nullptr);
    uint64_t ignored = 99;
    writer.start_array("values", &ignored);
    for (uint64_t v : {std::numeric_limits<uint64_t>::max(), uint64_t(0)})
        writer.field(nullptr, v);
    int64_t negative = std::numeric_limits<int64_t>::min();
    writer.field(nullptr, negative);
    writer.end_array("values");
    writer.start_array("empty", nullptr);
    writer.end_array("empty");
    EXPECT_EQ(ignored, 99u);

    for (int mode : {1, 2}) {
        std::unique_ptr<SerializationInterface> s;
        if (mode == 1)
            s.reset(new JSONSerialization<1>(nullptr, throughText(writer.root())));
        else
            s.reset(new JSONSerialization<2>(nullptr, throughText(writer.root())));
        uint64_t count = 0;
        s->start_array("values", &count);
        EXPECT_EQ(count, 3u);
        uint64_t a = std::numeric_limits<uint64_t>::max(), b = 0;
        int64_t c = std::numeric_limits<int64_t>::min();
        s->field("ignored inside arrays", a);
        s->field(nullptr, b);
        s->field(nullptr, c);
        EXPECT_EQ(a, std::numeric_limits<uint64_t>::max());
        EXPECT_EQ(c, std::numeric_limits<int64_t>::min());
        EXPECT_THROW(s->field(nullptr, b), JSONValue::OutOfRange);
        s->end_array("values");
        s->start_array("empty", nullptr);
        s->end_array("empty");
    }
}
