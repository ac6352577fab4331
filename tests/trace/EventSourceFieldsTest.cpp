#include "trace/ComponentTrace.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"
#include "trace/KLEventFieldType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void ignore(void*, const QTV::v1::EventClass*, const uint8_t*)
{
}

std::vector<std::string> enumNames(const QTV::v1::EventFieldType* field)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < field->GetNumEnumElements(); ++i)
        names.push_back(std::to_string(field->GetEnumElement(i)->value) + "=" + field->GetEnumElement(i)->name);
    return names;
}

using Names = std::vector<std::string>;

TEST(EventSourceFieldsTest, EnumElementsAreAddedRemovedAndRenamedByValue)
{
    kl::EventSourceBase source("S", "");
    source.addField("STATE", "", 3, 4, 0);
    for (uint32_t value : {5u, 1u, 3u})
        source.addEnumElement(0, value, value == 1 ? "Open" : value == 3 ? "Shared" : "Exclusive");
    struct Step {
        const char* operation;
        uint32_t field;
        uint32_t value;
        const char* name;
        bool answer;
        Names after;
    };
    const Step steps[] = {
        {"rename", 0, 3, "Owned", true, {"1=Open", "3=Owned", "5=Exclusive"}},
        {"rename", 0, 4, "Nope", false, {"1=Open", "3=Owned", "5=Exclusive"}},
        {"rename", 1, 3, "Nope", false, {"1=Open", "3=Owned", "5=Exclusive"}},
        {"remove", 0, 1, nullptr, true, {"3=Owned", "5=Exclusive"}},
        {"remove", 0, 1, nullptr, false, {"3=Owned", "5=Exclusive"}},
        {"remove", 7, 3, nullptr, false, {"3=Owned", "5=Exclusive"}},
        {"add", 0, 4, "Four", true, {"3=Owned", "4=Four", "5=Exclusive"}},
        {"remove", 0, 5, nullptr, true, {"3=Owned", "4=Four"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.operation) + " " + std::to_string(s.value));
        bool answer = false;
        if (std::string(s.operation) == "rename")
            answer = source.renameEnumElement(s.field, s.value, s.name);
        else if (std::string(s.operation) == "remove")
            answer = source.removeEnumElement(s.field, s.value);
        else
            answer = source.addEnumElement(s.field, s.value, s.name);
        EXPECT_EQ(answer, s.answer);
        EXPECT_EQ(enumNames(source.GetField(0)), s.after);
    }
    EXPECT_STREQ(source.GetField(0)->LookupEnumElement(4), "Four");
    EXPECT_EQ(source.GetField(0)->LookupEnumElement(1), nullptr);
}

TEST(EventSourceFieldsTest, FieldsLikeAnotherAndAdoptedFieldsJoinInOrder)
{
    kl::EventSourceBase model("M", "");
    model.addField("STATE", "d", 3, 1, 0);
    model.addEnumElement(0, 2, "Two");
    model.addEnumElement(0, 0, "Zero");

    kl::EventSourceBase source("S", "");
    source.addField("first", "", 0, 8, 0);
    EXPECT_EQ(source.addFieldLike("copy", "its own", model.GetField(0)), 1u);
    EXPECT_EQ(source.addFieldLike(std::string("again"), std::string(), model.GetField(0)), 2u);
    EXPECT_EQ(source.addFieldLike("none", "", nullptr), 0xFFFFFFFFu);
    auto* adopted = new kl::KLEventFieldType(nullptr, 0, "name", "", kl::EventSourceBase::kTextType, 0, 64);
    EXPECT_EQ(source.adoptField(adopted), 3u);
    EXPECT_EQ(source.adoptField(nullptr), 0xFFFFFFFFu);

    ASSERT_EQ(source.GetNumFields(), 4u);
    const QTV::v1::EventFieldType* copy = source.GetField(1);
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_STREQ(copy->GetDescription(), "its own");
    EXPECT_EQ(copy->GetType(), 3u);
    EXPECT_EQ(copy->GetSize(), 1);
    EXPECT_EQ(copy->GetMaxSize(), 1);
    EXPECT_EQ(copy->GetSource(), &source);
    EXPECT_EQ(enumNames(copy), (Names{"0=Zero", "2=Two"}));
    // The copy's elements are its own.
    source.removeEnumElement(1, 0);
    EXPECT_EQ(enumNames(model.GetField(0)), (Names{"0=Zero", "2=Two"}));
    EXPECT_EQ(source.GetField(3), adopted);
    EXPECT_EQ(adopted->GetIndex(), 3u);
    EXPECT_EQ(adopted->GetSource(), &source);
    EXPECT_EQ(source.GetFieldByName("name"), adopted);

    // id, 8, 1, 1, then the text's length and 64 bytes.
    EXPECT_EQ(source.maxRecordSize(), 2u + 8 + 1 + 1 + 2 + 64);
    EXPECT_EQ(source.CreateEventClass(kl::allFieldsMask(4))->GetRecordSize(), source.maxRecordSize());
}

TEST(EventSourceFieldsTest, AllFieldsMaskAndUsedFieldMask)
{
    const std::pair<uint32_t, uint32_t> masks[] = {{0, 0},           {1, 1},           {3, 7},
                                                   {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {40, 0xFFFFFFFF}};
    for (const auto& [count, mask] : masks)
        EXPECT_EQ(kl::allFieldsMask(count), mask) << count;

    kl::EventSourceBase source("S", "");
    EXPECT_EQ(source.usedFieldMask(), 0u);
    EXPECT_EQ(source.maxRecordSize(), 2u);
    source.CreateEventClass(0b0100);
    source.CreateEventClass(0b1001);
    source.CreateEventClass(0);
    EXPECT_EQ(source.usedFieldMask(), 0b1101u);
}

TEST(EventSourceFieldsTest, MirrorsFollowTheActivationFlag)
{
    kl::EventSourceBase source("S", "");
    QTV::v1::EventClass* eventClass = source.CreateEventClass(0);
    bool first = true;
    bool second = true;
    source.addActivationMirror(&first);
    source.addActivationMirror(nullptr);
    EXPECT_FALSE(first);

    int user = 0;
    eventClass->RegisterCallback(ignore, &user);
    EXPECT_TRUE(first);
    source.addActivationMirror(&second);
    EXPECT_TRUE(second);
    source.addActivationMirror(&second);

    source.removeActivationMirror(&first);
    source.removeActivationMirror(nullptr);
    eventClass->UnregisterCallback(ignore, &user);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);

    uint64_t count = 0;
    source.AddCounter64(&count);
    EXPECT_TRUE(second);
}

// Each case: the variable's value (null: unset) and whether a hidden source is listed.
struct HiddenCase {
    const char* value;
    bool shown;
};

class HiddenSourceCases : public ::testing::TestWithParam<HiddenCase> {};

TEST_P(HiddenSourceCases, AreFoundByNameAndListedOnlyWhenShown)
{
    const HiddenCase& c = GetParam();
    if (c.value)
        setenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES", c.value, 1);
    else
        unsetenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES");
    kl::ComponentTrace trace;
    unsetenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES");
    EXPECT_EQ(trace.showsHiddenSources(), c.shown);

    kl::EventSourceBase visible("b", "");
    kl::EventSourceBase hidden("a", "");
    kl::EventSourceBase twin("b", "hidden twin");
    bool ownedGone = false;
    struct Owned : kl::EventSourceBase {
        explicit Owned(bool* gone) : kl::EventSourceBase("c", ""), gone_(gone) {}
        ~Owned() override { *gone_ = true; }
        bool* gone_;
    };
    {
        if (c.value)
            setenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES", c.value, 1);
        kl::ComponentTrace owning;
        unsetenv("KORROW_SHOW_HIDDEN_TRACE_SOURCES");
        owning.addOwnedHiddenTraceSource(new Owned(&ownedGone));
        EXPECT_NE(owning.GetTraceSource("c"), nullptr);
    }
    EXPECT_TRUE(ownedGone);

    trace.addTraceSource(&visible);
    trace.addHiddenTraceSource(&hidden);
    trace.addHiddenTraceSource(&twin);
    EXPECT_EQ(hidden.owner(), &trace);
    EXPECT_EQ(trace.GetTraceSource("a"), &hidden);
    EXPECT_EQ(trace.GetTraceSource("zz"), nullptr);
    EXPECT_EQ(trace.GetTraceSource(nullptr), nullptr);
    if (c.shown) {
        EXPECT_EQ(trace.GetNumOfTraceSources(), 3u);
        EXPECT_EQ(trace.GetTraceSourceAt(0), &hidden);
        EXPECT_EQ(hidden.GetIndex(), 0u);
        EXPECT_EQ(trace.getNumHiddenTraceSources(), 0u);
    } else {
        EXPECT_EQ(trace.GetNumOfTraceSources(), 1u);
        EXPECT_EQ(trace.GetTraceSourceAt(0), &visible);
        EXPECT_EQ(trace.GetTraceSourceAt(1), nullptr);
        // A hidden source has no position among the listed ones; its visible namesake is found first.
        EXPECT_EQ(hidden.GetIndex(), 0xFFFFFFFFu);
        EXPECT_EQ(twin.GetIndex(), 0u);
        EXPECT_EQ(trace.GetTraceSource("b"), &visible);
        ASSERT_EQ(trace.getNumHiddenTraceSources(), 2u);
        EXPECT_EQ(trace.getHiddenTraceSourceAt(0), &hidden);
        EXPECT_EQ(trace.getHiddenTraceSourceAt(1), &twin);
        EXPECT_EQ(trace.getHiddenTraceSourceAt(2), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HiddenSourceCases,
                         ::testing::Values(HiddenCase{nullptr, false}, HiddenCase{"1", true}, HiddenCase{"0x1", true},
                                           HiddenCase{"010", true}, HiddenCase{"0", false}, HiddenCase{"no", false},
                                           HiddenCase{"", false}),
                         [](const ::testing::TestParamInfo<HiddenCase>& info) {
                             return std::to_string(info.index) + (info.param.shown ? "_shown" : "_hidden");
                         });

} // namespace
