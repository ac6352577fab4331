#include "trace/KLEventFieldType.h"
#include "trace/TraceSourceTemplate.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trace_source_details::EnumValues;

// A trace source defining one field "state" of type 2 from a description that the
// test supplies, after the adjustments the test makes.
class StateSource : public trace_source_t<uint32_t> {
public:
    explicit StateSource(TraceFieldDescription description) : description_(std::move(description)) {}
    void defineEvent() override
    {
        if (std::string(GetDescription()).empty())
            setDescription("state changes");
        setName("STATE");
        addField(this, "state", description_, 2, 4, 0);
    }

private:
    TraceFieldDescription description_;
};

std::string describe(const QTV::v1::EventFieldType* field)
{
    std::string text = std::string(field->GetName()) + "|" + field->GetDescription() + "|" +
                       std::to_string(field->GetType()) + "|";
    for (uint32_t i = 0; i < field->GetNumEnumElements(); ++i)
        text += std::to_string(field->GetEnumElement(i)->value) + "=" + field->GetEnumElement(i)->name + " ";
    return text;
}

struct OverrideCase {
    const char* title;
    TraceFieldDescription description;
    std::function<void(trace_source_details::base&)> adjust;
    const char* expected;
};

TEST(TraceSourceDetailsTest, OverridesCombineWithTheFieldsOwnDefinition)
{
    const OverrideCase cases[] = {
        {"plain field", TraceFieldDescription("the state"), [](trace_source_details::base&) {},
         "state|the state|2|"},
        {"values make it enumerated", TraceFieldDescription("the state").add(0, "off").add(1, "on"),
         [](trace_source_details::base&) {}, "state|the state|3|0=off 1=on "},
        {"appended values merge, override names win",
         TraceFieldDescription("s").add(7, "sept").add(2, "two").add(2, "deux"),
         [](trace_source_details::base& b) { b.appendFieldEnumValues("state", {{1, "one"}, {7, "seven"}}); },
         "state|s|3|1=one 2=two 7=seven "},
        {"replaced values ignore the field's own", TraceFieldDescription("s").add(0, "off").add(1, "on"),
         [](trace_source_details::base& b) { b.setFieldEnumValues("state", {{5, "five"}}); }, "state|s|3|5=five "},
        {"replacing with nothing leaves a plain field", TraceFieldDescription("s").add(0, "off"),
         [](trace_source_details::base& b) { b.setFieldEnumValues("state", {}); }, "state|s|2|"},
        {"an unadjusted field keeps its first duplicate", TraceFieldDescription("s").add(4, "four").add(4, "vier"),
         [](trace_source_details::base&) {}, "state|s|3|4=four "},
        {"negative values count as unsigned in the field",
         TraceFieldDescription("s").add(-1, "minus"),
         [](trace_source_details::base& b) { b.appendFieldEnumValues("state", {{3, "three"}}); },
         "state|s|3|3=three 4294967295=minus "},
        {"rename keeps the description", TraceFieldDescription("s"),
         [](trace_source_details::base& b) { b.renameField("state", "phase"); }, "phase|s|2|"},
        {"new description keeps the name", TraceFieldDescription("s"),
         [](trace_source_details::base& b) { b.setFieldDescription("state", "replaced"); }, "state|replaced|2|"},
        {"empty new name keeps the name", TraceFieldDescription("s"),
         [](trace_source_details::base& b) { b.renameField("state", ""); }, "state|s|2|"},
        {"adjusting another field changes nothing", TraceFieldDescription("s"),
         [](trace_source_details::base& b) { b.renameField("other", "x"); }, "state|s|2|"},
    };
    for (const OverrideCase& c : cases) {
        StateSource source(c.description);
        c.adjust(source);
        source.defineEvent();
        ASSERT_EQ(source.GetNumFields(), 1u) << c.title;
        EXPECT_EQ(describe(source.GetField(0)), c.expected) << c.title;
        EXPECT_EQ(source.GetField(0)->GetSize(), 4) << c.title;
        EXPECT_STREQ(source.GetName(), "STATE");
        EXPECT_STREQ(source.GetDescription(), "state changes");
    }
}

TEST(TraceSourceDetailsTest, ValueNamesOutliveTheDescriptionAndTheCaller)
{
    std::string name = "running";
    TraceFieldDescription description("s");
    description.add(3, name);
    name = "changed";
    StateSource source(description);
    source.appendFieldEnumValues("state", {{9, std::string("nine")}});
    source.defineEvent();
    EXPECT_STREQ(source.GetField(0)->GetEnumElement(0)->name, "running");
    EXPECT_STREQ(source.GetField(0)->GetEnumElement(1)->name, "nine");
}

TEST(TraceSourceDetailsTest, DescriptionAnswersItsValues)
{
    TraceFieldDescription description("s");
    description.add(1, "one").add(2, std::string("two")).add(1, "uno");
    EXPECT_EQ(description.count(), 3u);
    EXPECT_EQ(description.at(1).first, 2);
    EXPECT_STREQ(description.at(1).second, "two");
    EXPECT_STREQ(description.nameOf(1), "one");
    EXPECT_EQ(description.nameOf(5), nullptr);
    EXPECT_THROW(description.at(3), std::out_of_range);
}

TEST(TraceSourceDetailsTest, OverrideMapOperationsTakeTheAppendFlag)
{
    trace_source_details::FieldOverrideMap overrides;
    trace_source_details::setFieldEnumValues(overrides, "f", {{1, "a"}}, true);
    trace_source_details::setFieldEnumValues(overrides, "f", {{2, "b"}}, true);
    EXPECT_TRUE(overrides["f"].append);
    EXPECT_EQ(overrides["f"].values.size(), 2u);
    trace_source_details::setFieldEnumValues(overrides, "f", {{3, "c"}}, false);
    EXPECT_FALSE(overrides["f"].append);
    EXPECT_EQ(overrides["f"].values, EnumValues({{3, "c"}}));
    EXPECT_FALSE(overrides["f"].hasDescription);
}

} // namespace
