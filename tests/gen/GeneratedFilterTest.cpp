// The generated parameter filters: the board unit's rows as the filters hold them, and the four
// filter operations on those rows.
#include "gen/ParameterFiltersBoard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;
using eslapi::VEXI_PARAM_BOOL;
using eslapi::VEXI_PARAM_INT;
using eslapi::VEXI_PARAM_STRING;
using eslapi::VEXIParameterInfo_t;

namespace {

// A row with the limits kMin and kMax spans all of int64_t, so clamping against it changes
// nothing.
constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

// What one filter row should hold, next to the table it is looked up in. A table with several rows
// is repeated: k_visDashboard_of_IoT_Halvane_48 appears six times.
struct BoardRow {
    const gen::FilterTable* filter;
    const char* key;
    // The low 30 bits are the child's own parameter id and the top two bits are added by the row:
    // 0x50000009 and 0x90000009 both belong to child parameter 0x10000009.
    uint32_t id;
    eslapi::VEXIParameterType_t type;
    // String rows keep 0 here and carry their default in defaultText. Integer rows carry both, and
    // the spelling varies: num_cps has 1 and "0x1".
    int64_t defaultValue;
    const char* defaultText;
    int64_t minValue;
    int64_t maxValue;
};

// The board unit's 25 rows, typed from the board's filter listing.
const std::vector<BoardRow> kBoardRows = {
    {&gen::filters::k_board_of_IoT_Halvane_48, "diagnostics", 0x50000000, VEXI_PARAM_INT, 0, "0", 0, 4},
    {&gen::filters::k_board_of_IoT_Halvane_48, "platform_name", 0x90000002, VEXI_PARAM_STRING, 0, "", kMin, kMax},
    {&gen::filters::k_bus_slave_of_RAMDevice, "size", 0x50000009, VEXI_PARAM_INT, 0, "0", kMin, kMax},
    {&gen::filters::k_busslave_of_KX203_KMI, "size", 0x90000009, VEXI_PARAM_INT, 0, "0", kMin, kMax},
    {&gen::filters::k_clock100MHz_of_Halvane_48_board, "mul", 0x9000000B, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_clock200MHz_of_Halvane_48_board, "mul", 0x9000000B, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_clock24MHz_of_Halvane_48_board, "mul", 0x9000000B, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_clock50Hz_of_Halvane_48_board, "mul", 0x9000000B, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_clockCPU_of_Halvane_48_board, "div", 0x9000000A, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_clockCPU_of_Halvane_48_board, "mul", 0x5000000B, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_css_of_IoT_Halvane_48, "diagnostics", 0x50000000, VEXI_PARAM_INT, 0, "0", 0, 4},
    {&gen::filters::k_dram_of_Halvane_48_board, "size", 0x90000009, VEXI_PARAM_INT, 0x100000000, "0x100000000", kMin,
     kMax},
    {&gen::filters::k_flash0_of_Halvane_48_board, "size", 0x90000009, VEXI_PARAM_INT, 0x40000, "0x40000", 0x40000,
     0x100000000},
    {&gen::filters::k_flash1_of_Halvane_48_board, "size", 0x90000009, VEXI_PARAM_INT, 0x40000, "0x40000", 0x40000,
     0x100000000},
    {&gen::filters::k_mbs_of_IntelStrataFlashJ3, "size", 0x50000009, VEXI_PARAM_INT, 0, "0", kMin, kMax},
    {&gen::filters::k_periphClockDivider_of_Halvane_48_board, "div", 0x9000000A, VEXI_PARAM_INT, 1, "1", kMin, kMax},
    {&gen::filters::k_rmbs_of_IntelStrataFlashJ3, "size", 0x50000009, VEXI_PARAM_INT, 0, "0", kMin, kMax},
    {&gen::filters::k_soc_of_IoT_Halvane_48, "diagnostics", 0x50000000, VEXI_PARAM_INT, 0, "0", 0, 4},
    {&gen::filters::k_sram_of_Halvane_48_board, "size", 0x90000009, VEXI_PARAM_INT, 0x100000000, "0x100000000", kMin,
     kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "cluster0_name", 0x90000003, VEXI_PARAM_STRING, 0, "Cluster0",
     kMin, kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "css_spec", 0x90000004, VEXI_PARAM_STRING, 0, "Halcyra mid", kMin,
     kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "disable_visualisation", 0x50000001, VEXI_PARAM_BOOL, 0, "false",
     kMin, kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "display_poreset_button", 0x90000005, VEXI_PARAM_BOOL, 0, "false",
     kMin, kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "num_cps", 0x90000006, VEXI_PARAM_INT, 1, "0x1", kMin, kMax},
    {&gen::filters::k_visDashboard_of_IoT_Halvane_48, "scp_name", 0x90000007, VEXI_PARAM_STRING, 0, "SCP: Pellix-Q1",
     kMin, kMax},
};

// Builds an integer parameter as a child might declare it. The default of 15 and the description
// let a test tell a parameter passed through from one restyled by an entry.
VEXIParameterInfo_t childInfo(uint32_t id, const char* name)
{
    return VEXIParameterInfo_t(id, name, VEXI_PARAM_INT, "child's own", 1, 10, 20, 15, "15");
}

std::vector<std::string> names(const std::vector<VEXIParameterInfo_t>& infos)
{
    std::vector<std::string> result;
    for (const VEXIParameterInfo_t& info : infos)
        result.push_back(info.name);
    return result;
}

TEST(GeneratedFilter, TheBoardRowsCarryTheChildIdWithTheParentsTreatment)
{
    // The loop further down looks up only the rows that are expected, so a surplus row in a table
    // would go unseen there; comparing the total over kBoardFilters catches it.
    uint32_t rows = 0;
    for (const gen::FilterTable* filter : gen::filters::kBoardFilters)
        rows += filter->rows.count;
    EXPECT_EQ(rows, kBoardRows.size());

    for (const BoardRow& row : kBoardRows) {
        SCOPED_TRACE(std::string(row.filter->child) + "." + row.key);
        gen::TableParameterFilter filter(*row.filter);
        auto found = filter.table().find(row.key);
        // Ends the test on a missing row, because found is dereferenced next and end() must not
        // be.
        ASSERT_NE(found, filter.table().end());
        const VEXIParameterInfo_t& entry = found->second;
        EXPECT_EQ(entry.id, row.id);
        EXPECT_STREQ(entry.name, row.key);
        EXPECT_EQ(entry.dataType, row.type);
        EXPECT_EQ(entry.defaultValue, row.defaultValue);
        EXPECT_STREQ(entry.defaultString, row.defaultText);
        EXPECT_EQ(entry.minValue, row.minValue);
        EXPECT_EQ(entry.maxValue, row.maxValue);
        EXPECT_EQ(entry.isRunTime, 0u);
    }
}

TEST(GeneratedFilter, EveryBoardRowHidesItsParameterAndPassesOthersUntouched)
{
    for (const BoardRow& row : kBoardRows) {
        SCOPED_TRACE(std::string(row.filter->child) + "." + row.key);
        gen::TableParameterFilter filter(*row.filter);
        // The parameter to hide sits between two without an entry, so losing a neighbour or
        // stopping early would show. The mask yields the child's id: 0x90000002 becomes
        // 0x10000002.
        const VEXIParameterInfo_t infos[] = {childInfo(0x10000077, "untouched"),
                                             childInfo(row.id & 0x3FFFFFFF, row.key),
                                             childInfo(0x10000078, "also_untouched")};
        std::vector<VEXIParameterInfo_t> out;
        filter.filterParameterInfos(infos, 3, "", out);
        ASSERT_EQ(names(out), (std::vector<std::string>{"untouched", "also_untouched"}));
        EXPECT_EQ(std::memcmp(&out[0], &infos[0], sizeof infos[0]), 0);
    }
}

// Both entries of one table act in a single call here, unlike in the row-by-row test above;
// cpu_clk_frequency has no entry and remains.
TEST(GeneratedFilter, TheBoardFilterRemovesBothOfTheBoardsOwnParameters)
{
    G::ParameterFilter_board_of_Halvane_48_board_to_IoT_Halvane_48 filter;
    const VEXIParameterInfo_t infos[] = {childInfo(0x10000000, "diagnostics"), childInfo(0x10000002, "platform_name"),
                                         childInfo(0x10000008, "cpu_clk_frequency")};
    std::vector<VEXIParameterInfo_t> out;
    filter.filterParameterInfos(infos, 3, "", out);
    EXPECT_EQ(names(out), std::vector<std::string>{"cpu_clk_frequency"});
}

// The entry replaces the default, limits, run-time flag and description, while id and name stay
// the child's. The key contains a full stop itself, so it matches under an empty path.
TEST(GeneratedFilter, AVisibleEntryRestylesTheParameterButKeepsItsIdAndName)
{
    G::ParameterFilter_cluster_of_TAVPellixK2MPx4CT_to_Halvane_48_CSS filter;
    const VEXIParameterInfo_t infos[] = {childInfo(0x123, "cpu0.semihosting-heap_base")};
    std::vector<VEXIParameterInfo_t> out;
    filter.filterParameterInfos(infos, 1, "", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].id, 0x123u);
    EXPECT_STREQ(out[0].name, "cpu0.semihosting-heap_base");
    // 0x80080000 is 2148007936, above INT32_MAX, so a detour through a signed 32-bit number would
    // turn this default negative.
    EXPECT_EQ(out[0].defaultValue, 0x80080000);
    EXPECT_STREQ(out[0].defaultString, "0x80080000");
    EXPECT_EQ(out[0].minValue, 0);
    EXPECT_EQ(out[0].maxValue, 0xFFFFFFFF);
    EXPECT_EQ(out[0].isRunTime, 0u);
    EXPECT_STREQ(out[0].description, "Virtual address of heap base");
}

TEST(GeneratedFilter, ADescendantsParameterIsLookedUpUnderItsPathAndAFullStop)
{
    G::ParameterFilter_cluster_of_TAVPellixK2MPx4CT_to_Halvane_48_CSS filter;
    const VEXIParameterInfo_t infos[] = {childInfo(1, "semihosting-heap_base"), childInfo(2, "PERIPHBASE")};
    std::vector<VEXIParameterInfo_t> underCpu0;
    // The path "cpu0", a full stop and the name give "cpu0.semihosting-heap_base", which has an
    // entry. "cpu0.PERIPHBASE" has none, so that parameter keeps the child's default of 15.
    filter.filterParameterInfos(infos, 2, "cpu0", underCpu0);
    ASSERT_EQ(underCpu0.size(), 2u);
    EXPECT_EQ(underCpu0[0].defaultValue, 0x80080000) << "cpu0.semihosting-heap_base is restyled";
    EXPECT_EQ(underCpu0[1].defaultValue, 15) << "cpu0.PERIPHBASE has no entry";

    std::vector<VEXIParameterInfo_t> bare;
    // An empty path reverses the outcome for the same input: plain PERIPHBASE has an entry that
    // hides it, while semihosting-heap_base without its prefix has none.
    filter.filterParameterInfos(infos, 2, "", bare);
    EXPECT_EQ(names(bare), std::vector<std::string>{"semihosting-heap_base"}) << "no leading full stop";
    EXPECT_EQ(bare[0].defaultValue, 15);
}

TEST(GeneratedFilter, AnEmptyTableChangesNothing)
{
    // With no rows, the lookup by name and the lookup by id both miss, and a miss leaves the data
    // alone.
    const gen::FilterTable empty{"x", "T", "P", {}};
    gen::TableParameterFilter filter(empty);
    const VEXIParameterInfo_t infos[] = {childInfo(1, "a"), childInfo(2, "b")};
    std::vector<VEXIParameterInfo_t> out;
    filter.filterParameterInfos(infos, 2, "p", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::memcmp(out.data(), infos, sizeof infos), 0);
    eslapi::VEXIParameterValue_t value(1, VEXI_PARAM_INT, -5, "");
    filter.clampValue(value);
    EXPECT_EQ(value.intValue, -5);
}

struct ClampValueCase {
    uint32_t parameterId;
    eslapi::VEXIParameterType_t type;
    int64_t in;
    int64_t expected;
};

TEST(GeneratedFilter, ClampValueUsesTheEntryOfTheChildIdForIntegersOnly)
{
    G::ParameterFilter_css_of_Halvane_48_CSS_to_IoT_Halvane_48 filter;
    // The diagnostics row 0x50000000 allows 0 to 4 and is matched by the child id 0x10000000, so 5
    // becomes 4, -1 becomes 0 and 3 stays. A string or bool value with that id keeps 5. So do
    // 0x10000001, which has no entry, and 0x50000000, which is the row's id and not the child's.
    const ClampValueCase cases[] = {
        {0x10000000, VEXI_PARAM_INT, 5, 4},    {0x10000000, VEXI_PARAM_INT, -1, 0}, {0x10000000, VEXI_PARAM_INT, 3, 3},
        {0x10000000, VEXI_PARAM_STRING, 5, 5}, {0x10000000, VEXI_PARAM_BOOL, 5, 5}, {0x10000001, VEXI_PARAM_INT, 5, 5},
        {0x50000000, VEXI_PARAM_INT, 5, 5},
    };
    for (const ClampValueCase& c : cases) {
        eslapi::VEXIParameterValue_t value(c.parameterId, c.type, c.in, "");
        filter.clampValue(value);
        EXPECT_EQ(value.intValue, c.expected) << std::hex << c.parameterId << " type " << c.type << " in " << c.in;
    }
}

TEST(GeneratedFilter, AnEntryWhoseMaximumIsBelowItsMinimumNeverClamps)
{
    // No value can lie at or above 10 and at or below 5. Clamping would turn -100 into 10 or 100
    // into 5, so clampValue and clampEntry both ignore such limits.
    const gen::FilterRow rows[] = {{gen::param::size, 0, VEXI_PARAM_INT, 0, "0", 10, 5, "inverted"}};
    const gen::FilterTable table{"x", "T", "P", rows};
    gen::TableParameterFilter filter(table);
    for (int64_t in : {int64_t{-100}, int64_t{7}, int64_t{100}}) {
        // 0x10000009 is what the ids of the size rows become once their top two bits are cleared.
        eslapi::VEXIParameterValue_t value(0x10000009, VEXI_PARAM_INT, in, "");
        filter.clampValue(value);
        EXPECT_EQ(value.intValue, in);
        kl::Params params;
        params.setText("size", std::to_string(in));
        filter.clampEntry(params["size"], "size");
        // The parameter is read as an unsigned number, so -100 arrives as 2^64 - 100 and the outer
        // cast restores the sign.
        EXPECT_EQ(static_cast<int64_t>(static_cast<uint64_t>(params["size"])), in);
    }
}

struct ClampEntryCase {
    const char* given;
    uint64_t expected;
};

TEST(GeneratedFilter, ClampEntryPullsAFlashSizeIntoItsRange)
{
    G::ParameterFilter_flash0_of_IntelStrataFlashJ3_to_Halvane_48_board filter;
    // The size row allows 0x40000 to 0x100000000 with both ends included: 0x10 rises to the
    // minimum, 0x200000000 falls to the maximum, and the limits themselves stay. The maximum is
    // 2^32, which needs a 64-bit type.
    const ClampEntryCase cases[] = {
        {"0x10", 0x40000},    {"0x200000000", 0x100000000}, {"0x80000", 0x80000},
        {"0x40000", 0x40000}, {"0x100000000", 0x100000000},
    };
    for (const ClampEntryCase& c : cases) {
        kl::Params params;
        params.setText("size", c.given);
        filter.clampEntry(params["size"], "size");
        EXPECT_EQ(static_cast<uint64_t>(params["size"]), c.expected) << c.given;
    }
}

TEST(GeneratedFilter, ClampEntryLeavesNonIntegerAndUnknownNamesAlone)
{
    G::ParameterFilter_visDashboard_of_Visualisation_to_IoT_Halvane_48 filter;
    kl::Params params;
    // The text reads as a number, yet it must stay as written: css_spec has a string entry and
    // other has none.
    params.setText("css_spec", "0x10");
    params.setText("other", "0x10");
    filter.clampEntry(params["css_spec"], "css_spec");
    filter.clampEntry(params["other"], "other");
    EXPECT_EQ(params.value("css_spec"), "0x10");
    EXPECT_EQ(params.value("other"), "0x10");
}

TEST(GeneratedFilter, ApplyDefaultWritesTheEntrysTextOrItsInteger)
{
    G::ParameterFilter_visDashboard_of_Visualisation_to_IoT_Halvane_48 filter;
    kl::Params params;
    // The entry's type picks the source: a string takes defaultString, an integer takes
    // defaultValue, and a bool takes its integer too, which gives "0" and not the text "false".
    filter.applyDefault(params["css_spec"], "css_spec");
    filter.applyDefault(params["num_cps"], "num_cps");
    filter.applyDefault(params["disable_visualisation"], "disable_visualisation");
    filter.applyDefault(params["not_in_table"], "not_in_table");
    EXPECT_EQ(params.value("css_spec"), "Halcyra mid");
    EXPECT_EQ(static_cast<uint64_t>(params["num_cps"]), 1u);
    EXPECT_EQ(params.value("disable_visualisation"), "0") << "a bool entry writes its integer default";
    std::string absent;
    // A name without an entry stays absent: neither the subscript nor applyDefault leaves an empty
    // value behind that could pass for a set one.
    EXPECT_FALSE(params.getText("not_in_table", absent));
}

} // namespace
