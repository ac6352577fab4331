// Parameter access by id on generated components: the board's own parameters of each type as typed
// from its description, the widths the integer functions keep, the error line of an id a function
// does not serve, and the debug interface reaching the functions through the accessor records.
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedParameters.h"

#include "debug/VEXIBase.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using gen::ParameterKind;

namespace {

constexpr ParameterKind U32 = ParameterKind::U32;
constexpr ParameterKind U8 = ParameterKind::U8;
constexpr ParameterKind U64 = ParameterKind::U64;
constexpr ParameterKind S32 = ParameterKind::S32;
constexpr ParameterKind Bool = ParameterKind::Bool;
constexpr ParameterKind Text = ParameterKind::Text;

struct CatalogueRow {
    const char* type;
    uint32_t id;
    const char* name;
    ParameterKind kind;
    bool runTime;
};

// The own parameters of the generated types as the parameter-access description lists them, in
// description order: type, id, name, kind, run-time flag.
const CatalogueRow kCatalogue[] = {
    {"Halvane_48_CSS", 0x10000000, "diagnostics", S32, false},
    {"Halvane_48_SysCrtlRegs", 0x10000000, "diagnostics", U32, false},
    {"Halvane_48_SysCrtlRegs", 0x10000042, "vinithi", U32, false},
    {"Halvane_48_SysCrtlRegs", 0x10000043, "teinit", U32, false},
    {"Halvane_48_SysCrtlRegs", 0x10000044, "cfgend", U32, false},
    {"Halvane_48_SysCrtlRegs", 0x10000045, "num_cores", U32, false},
    {"Halvane_48_SysID", 0x10000000, "diagnostics", U32, false},
    {"Halvane_48_SysID", 0x10000045, "num_cores", U32, false},
    {"Halvane_48_SysID", 0x10000046, "num_exp_mst", U32, false},
    {"Halvane_48_SysID", 0x10000047, "num_exp_slv", U32, false},
    {"Halvane_48_SysID", 0x10000048, "ocvm", U32, false},
    {"Halvane_48_SysID", 0x10000049, "cnvm", U32, false},
    {"Halvane_48_SysID", 0x1000004A, "cvm", U32, false},
    {"Halvane_48_SysID", 0x1000004B, "soc_id", U32, false},
    {"Halvane_48_SysID", 0x1000004C, "iidr", U32, false},
    {"MemoryMappedGenericTimer", 0x10000000, "diagnostics", U32, false},
    {"MemoryMappedGenericTimer", 0x1000002D, "num_timers", U32, false},
    {"MemoryMappedGenericTimer", 0x10000029, "frame_security", Text, false},
    {"MemoryMappedGenericTimer", 0x1000002E, "cntel0acr_implemented", U8, false},
    {"MemoryMappedGenericTimer", 0x1000002F, "bypass_ctlbase", Bool, false},
    {"MemoryMappedGenericWatchdog", 0x10000028, "NONSECURE", Bool, false},
    {"MemoryMappedGenericWatchdog", 0x10000030, "product_id", U8, false},
    {"MemoryMappedGenericWatchdog", 0x10000000, "diagnostics", U32, false},
    {"KX202_RTC", 0x10000040, "RTCDR_reset_value", U32, false},
    {"KX202_RTC", 0x10000041, "RTCDR_use_current_time", Bool, false},
    {"KX206_L2CC", 0x10000031, "cache-state_modelled", Bool, false},
    {"KX206_L2CC", 0x10000032, "ASSOCIATIVITY", U32, false},
    {"KX206_L2CC", 0x10000033, "CACHEID", U32, false},
    {"KX206_L2CC", 0x10000023, "REGFILEBASE", U32, false},
    {"KX206_L2CC", 0x10000034, "WAYSIZE", U32, false},
    {"KX206_L2CC", 0x10000035, "CFGBIGEND", U32, false},
    {"KX206_L2CC", 0x10000036, "LOCKDOWN_BY_MASTER", U32, false},
    {"KX206_L2CC", 0x10000037, "LOCKDOWN_BY_LINE", U32, false},
    {"KX206_L2CC", 0x10000038, "delay_cache_miss", U32, false},
    {"KX206_L2CC", 0x10000039, "delay_cache_hit", U32, false},
    {"KX206_L2CC", 0x1000003A, "delay_cache_perbeat", U32, false},
    {"WarningMemory", 0x1000003D, "warn_on_reads", Bool, false},
    {"WarningMemory", 0x1000003E, "warn_on_writes", Bool, false},
    {"WarningMemory", 0x1000002A, "abort_on_reads", Bool, false},
    {"WarningMemory", 0x1000002B, "abort_on_writes", Bool, false},
    {"WarningMemory", 0x1000003F, "read_data", U64, false},
    {"WarningMemory", 0x1000002C, "warning", Text, false},
    {"Halvane_48_SoC", 0x10000000, "diagnostics", U32, false},
    {"KX201_Uart", 0x1000004D, "clock_rate", U32, false},
    {"KX201_Uart", 0x1000004E, "baud_rate", U32, false},
    {"KX201_Uart", 0x1000004F, "uart_enable", Bool, false},
    {"KX201_Uart", 0x10000050, "untimed_fifos", Bool, false},
    {"KX201_Uart", 0x10000051, "out_file", Text, false},
    {"KX201_Uart", 0x10000052, "in_file", Text, false},
    {"KX201_Uart", 0x10000053, "unbuffered_output", Bool, false},
    {"KX201_Uart", 0x10000054, "in_file_escape_sequence", Text, false},
    {"KX201_Uart", 0x10000055, "shutdown_on_eot", Bool, false},
    {"KX201_Uart", 0x10000056, "shutdown_tag", Text, true},
    {"KX201_Uart", 0x10000057, "enable_dc4", Bool, true},
    {"KX201_Uart", 0x10000058, "revision", Text, false},
    {"KX201_Uart", 0x10000059, "flow_ctrl_mask_en", Bool, false},
    {"KX204_GPIO", 0x1000005A, "init_inputs", U32, false},
    {"TRNG", 0x10000000, "diagnostics", U32, false},
    {"IntelStrataFlashJ3", 0x10000009, "size", U64, false},
    {"IntelStrataFlashJ3", 0x10000000, "diagnostics", U32, false},
    {"IntelStrataFlashJ3", 0x1000000E, "trapwrite", Bool, false},
    {"IntelStrataFlashJ3", 0x1000000F, "model_blocklock", Bool, false},
    {"IntelStrataFlashJ3", 0x10000010, "unphysical_writes", Bool, false},
    {"IntelStrataFlashJ3", 0x10000011, "enable_read_status_logic", Bool, false},
    {"RAMDevice", 0x10000009, "size", U64, false},
    {"RAMDevice", 0x1000000C, "fill1", U32, false},
    {"RAMDevice", 0x1000000D, "fill2", U32, false},
    {"Halvane_48_board", 0x10000000, "diagnostics", U32, false},
    {"Halvane_48_board", 0x10000002, "platform_name", Text, false},
    {"Halvane_48_board", 0x10000008, "cpu_clk_frequency", U32, false},
    // The card and visualisation unit.
    {"MMC", 0x1000005C, "diagnostics", U32, false},
    {"MMC", 0x1000005D, "p_mmc_file", Text, false},
    {"MMC", 0x1000005E, "p_prodName", Text, false},
    {"MMC", 0x1000005F, "p_prodRev", U32, false},
    {"MMC", 0x10000060, "p_manid", U32, false},
    {"MMC", 0x10000061, "p_OEMid", U32, false},
    {"MMC", 0x10000062, "p_sernum", U32, false},
    {"MMC", 0x10000063, "p_fast_access", Bool, false},
    {"MMC", 0x10000064, "force_sector_addressing", Bool, false},
    {"MMC", 0x10000065, "card_type", Text, false},
    {"KX205_MCI", 0x1000005B, "kx205_fifo_depth", S32, false},
    {"Visualisation", 0x10000066, "trap_key", U32, false},
    {"Visualisation", 0x10000067, "rate_limit-enable", Bool, false},
    {"Visualisation", 0x10000001, "disable_visualisation", Bool, false},
    {"Visualisation", 0x10000068, "window_title", Text, false},
    {"Visualisation", 0x10000004, "css_spec", Text, false},
    {"Visualisation", 0x10000003, "cluster0_name", Text, false},
    {"Visualisation", 0x10000069, "cluster1_name", Text, false},
    {"Visualisation", 0x10000005, "display_poreset_button", Bool, false},
    {"Visualisation", 0x10000000, "diagnostics", U32, false},
    {"Visualisation", 0x10000007, "scp_name", Text, false},
    {"Visualisation", 0x1000006A, "mcp_name", Text, false},
    {"Visualisation", 0x10000006, "num_cps", U32, false},
    {"VisEventRecorder", 0x1000006C, "recordingFileName", Text, false},
    {"VisEventRecorder", 0x1000006D, "playbackFileName", Text, false},
    {"VisEventRecorder", 0x1000006E, "recordingTimeBase", U64, false},
    {"VisEventRecorder", 0x1000006F, "verbose", U32, true},
    {"VisEventRecorder", 0x10000070, "checkInstructionCount", Bool, true},
    {"IoT_Halvane_48", 0x10000000, "diagnostics", U32, false},
    {"IoT_Halvane_48", 0x10000001, "disable_visualisation", Bool, false},
};

// The generated types' tables by type name.
std::map<std::string, const gen::TypeTable*> generatedTables()
{
    std::map<std::string, const gen::TypeTable*> tables;
#define TOLVEX_TEST_TABLE(Type, table) tables[#Type] = &table;
    TOLVEX_GENERATED_TYPES(TOLVEX_TEST_TABLE)
#undef TOLVEX_TEST_TABLE
    return tables;
}

// A component of a type's own parameters alone: the table without children.
class Bare : public gen::GeneratedComponentBase {
public:
    explicit Bare(const gen::TypeTable& table) : gen::GeneratedComponentBase(table, "top:bare", nullptr, kl::Params())
    {
    }
};

gen::TypeTable withoutChildren(const gen::TypeTable& table)
{
    gen::TypeTable copy = table;
    copy.children = {};
    return copy;
}

// One parameter of every kind, with ids of the board's table.
const gen::ParameterRow kSampleParameters[] = {
    {gen::param::diagnostics, U32, false, 0x11, "", 0, 0xFFFFFFFF, "d"},
    {gen::param::cntel0acr_implemented, U8, false, 0x22, "", 0, 0xFF, "c"},
    {gen::param::read_data, U64, false, 0x33, "", gen::kFullMin, gen::kFullMax, "r"},
    {gen::param::bypass_ctlbase, Bool, false, 0, "", 0, 1, "b"},
    {gen::param::frame_security, Text, false, 0, "initial", 0, 0, "f"},
};
const gen::TypeTable kSample{"Sample",
                             "Peripheral",
                             "sample",
                             gen::VersionText::Unreleased,
                             kSampleParameters,
                             {},
                             true,
                             true,
                             false,
                             gen::VersionText::Unreleased,
                             0};

const uint32_t kWord = gen::param::diagnostics.id;
const uint32_t kByte = gen::param::cntel0acr_implemented.id;
const uint32_t kWide = gen::param::read_data.id;
const uint32_t kFlag = gen::param::bypass_ctlbase.id;
const uint32_t kText = gen::param::frame_security.id;
const uint32_t kForeign = gen::param::RTCDR_reset_value.id;

enum Function { Read, ReadString, Write, WriteString };
const char* const kFunctionNames[] = {"parameter_read_func", "parameter_read_string_func", "parameter_write_func",
                                      "parameter_write_string_func"};

std::string undefinedLine(const std::string& type, Function function, uint32_t id)
{
    char line[160];
    std::snprintf(line, sizeof line, "error: Component__%s::%s: undefined parameter id '0x%08x'\n", type.c_str(),
                  kFunctionNames[function], id);
    return line;
}

// Calls one of the four functions; integer functions get value, string functions text.
eslapi::VEXIReturn_t call(gen::GeneratedComponentBase& component, Function function, uint32_t id, uint64_t* value,
                          std::string& text)
{
    switch (function) {
    case Read: return component.parameter_read_func(id, value);
    case ReadString: return component.parameter_read_string_func(id, text);
    case Write: return component.parameter_write_func(id, value);
    default: return component.parameter_write_string_func(id, text);
    }
}

} // namespace

TEST(GeneratedParameterAccess, EachTypesOwnParametersAreTheDescribedOnes)
{
    std::map<std::string, std::vector<CatalogueRow>> byType;
    for (const CatalogueRow& row : kCatalogue)
        byType[row.type].push_back(row);
    const auto tables = generatedTables();
    for (const auto& [type, table] : tables) {
        // A type without parameters of its own has no described rows.
        const std::vector<CatalogueRow> rows = byType.count(type) != 0 ? byType.at(type) : std::vector<CatalogueRow>{};
        ASSERT_EQ(table->parameters.count, rows.size()) << type;
        for (uint32_t i = 0; i < rows.size(); ++i) {
            const gen::ParameterRow& own = table->parameters[i];
            EXPECT_EQ(own.id.id, rows[i].id) << type << " row " << i;
            EXPECT_STREQ(own.id.name, rows[i].name) << type << " row " << i;
            EXPECT_EQ(own.kind, rows[i].kind) << type << " " << rows[i].name;
            EXPECT_EQ(own.runTime, rows[i].runTime) << type << " " << rows[i].name;
        }
    }
    // Every described id has one name across the board.
    std::map<uint32_t, std::string> names;
    for (const CatalogueRow& row : kCatalogue) {
        const gen::ParameterIdRow* board = gen::findParameterId(row.id);
        ASSERT_NE(board, nullptr) << row.name;
        EXPECT_STREQ(board->name, row.name);
        EXPECT_EQ(names.emplace(row.id, row.name).first->second, row.name);
    }
    for (const auto& described : byType)
        EXPECT_EQ(tables.count(described.first), 1u) << "a described type has no table: " << described.first;
}

TEST(GeneratedParameterAccess, EveryOwnParameterAnswersByItsKindAndOtherIdsPrintTheTypesLine)
{
    for (const auto& [type, table] : generatedTables()) {
        const gen::TypeTable bareTable = withoutChildren(*table);
        Bare component(bareTable);
        for (const gen::ParameterRow& row : table->parameters) {
            const bool text = row.kind == Text;
            uint64_t value = 0;
            std::string written = "text of " + std::string(row.id.name);
            testsupport::OutputCapture out;
            if (text) {
                EXPECT_EQ(component.parameter_write_string_func(row.id.id, written), eslapi::VEXI_STATUS_OK);
                std::string read;
                EXPECT_EQ(component.parameter_read_string_func(row.id.id, read), eslapi::VEXI_STATUS_OK);
                EXPECT_EQ(read, written);
            } else {
                const uint64_t pattern = 0xA5A5A5A5A5A5A5A5ull;
                EXPECT_EQ(component.parameter_write_func(row.id.id, &pattern), eslapi::VEXI_STATUS_OK);
                EXPECT_EQ(component.parameter_read_func(row.id.id, &value), eslapi::VEXI_STATUS_OK);
                uint64_t expected = row.kind == U32    ? 0xA5A5A5A5u
                                    : row.kind == S32  ? 0xFFFFFFFFA5A5A5A5u
                                    : row.kind == U8   ? 0xA5u
                                    : row.kind == Bool ? 1u
                                                       : pattern;
                // A clamping type stores the pattern, a negative number, as its minimum.
                if (table->clampsIntegerWrites && row.kind != Bool)
                    expected = static_cast<uint64_t>(row.minValue);
                EXPECT_EQ(value, expected) << type << " " << row.id.name;
            }
            EXPECT_EQ(out.stop(), "") << type << " " << row.id.name;

            // The other pair fails for this id with its own line.
            const Function wrong = text ? Read : ReadString;
            testsupport::OutputCapture wrongOut;
            EXPECT_EQ(call(component, wrong, row.id.id, &value, written), eslapi::VEXI_STATUS_GeneralError);
            EXPECT_EQ(wrongOut.stop(), undefinedLine(type, wrong, row.id.id));
        }
        for (Function function : {Read, ReadString, Write, WriteString}) {
            uint64_t value = 1;
            std::string text;
            testsupport::OutputCapture out;
            EXPECT_EQ(call(component, function, 0x1000FFFF, &value, text), eslapi::VEXI_STATUS_GeneralError);
            EXPECT_EQ(out.stop(), undefinedLine(type, function, 0x1000FFFF));
        }
    }
}

TEST(GeneratedParameterAccess, WritesKeepTheFieldWidthAndReadsWidenWithoutSign)
{
    struct Case {
        uint32_t id;
        uint64_t written;
        uint64_t readBack;
    };
    const Case cases[] = {
        {kWord, (uint64_t(1) << 32) + 5, 5},
        {kWord, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {kByte, 0x1FF, 0xFF},
        {kByte, 0x80, 0x80},
        {kWide, (uint64_t(1) << 32) + 5, (uint64_t(1) << 32) + 5},
        {kWide, ~uint64_t(0), ~uint64_t(0)},
        {kFlag, 2, 1},
        {kFlag, uint64_t(1) << 40, 1},
        {kFlag, 0, 0},
    };
    for (const Case& c : cases) {
        Bare component(kSample);
        testsupport::OutputCapture out;
        EXPECT_EQ(component.parameter_write_func(c.id, &c.written), eslapi::VEXI_STATUS_OK);
        uint64_t value = 0xDEAD;
        EXPECT_EQ(component.parameter_read_func(c.id, &value), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(value, c.readBack) << std::hex << c.id << " written " << c.written;
        EXPECT_EQ(out.stop(), "");
    }
}

TEST(GeneratedParameterAccess, IdsOutsideAFunctionsKindPrintTheExactLineAndStoreNothing)
{
    struct Case {
        Function function;
        uint32_t id;
    };
    // Ids of no own parameter, and of own parameters of the other kind.
    const Case cases[] = {
        {Read, kForeign},    {Read, kText},       {Write, kForeign},       {Write, kText},       {ReadString, kForeign},
        {ReadString, kWord}, {ReadString, kFlag}, {WriteString, kForeign}, {WriteString, kWide}, {Write, 0},
    };
    for (const Case& c : cases) {
        Bare component(kSample);
        uint64_t value = 7;
        std::string text = "kept";
        testsupport::OutputCapture out;
        EXPECT_EQ(call(component, c.function, c.id, &value, text), eslapi::VEXI_STATUS_GeneralError);
        EXPECT_EQ(out.stop(), undefinedLine("Sample", c.function, c.id));
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(text, "kept");
        uint64_t word = 0;
        ASSERT_EQ(component.parameter_read_func(kWord, &word), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(word, 0x11u);
        std::string own;
        ASSERT_EQ(component.parameter_read_string_func(kText, own), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(own, "initial");
    }
}

TEST(GeneratedParameterAccess, NullValuePointerAnswersThreeSilently)
{
    Bare component(kSample);
    testsupport::OutputCapture out;
    EXPECT_EQ(component.parameter_read_func(kWord, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(component.parameter_write_func(kWord, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(component.parameter_read_func(kForeign, nullptr), eslapi::VEXI_STATUS_IllegalArgument)
        << "the pointer is checked before the id";
    EXPECT_EQ(out.stop(), "");
}

TEST(GeneratedParameterAccess, TextParametersCopyInAndOut)
{
    Bare component(kSample);
    ASSERT_EQ(component.parameter_write_string_func(kText, "S,NS"), eslapi::VEXI_STATUS_OK);
    std::string text;
    ASSERT_EQ(component.parameter_read_string_func(kText, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "S,NS");
    ASSERT_EQ(component.parameter_write_string_func(kText, component.loadText(4)), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(component.loadText(4), "S,NS") << "copied onto itself";
}

TEST(GeneratedParameterAccess, DebugInterfaceReachesTheFunctionsThroughTheAccessorRecords)
{
    Bare component(kSample);
    const std::vector<kl::VEXIParameterAccessor> records = gen::parameterAccessors(component);
    ASSERT_EQ(records.size(), 6u);
    const uint32_t ids[] = {kWord, kByte, kWide, kFlag, kText};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].id, ids[i]);
        const bool text = ids[i] == kText;
        EXPECT_EQ(records[i].getInt.empty(), text) << i;
        EXPECT_EQ(records[i].setInt.empty(), text) << i;
        EXPECT_EQ(records[i].getString.empty(), !text) << i;
        EXPECT_EQ(records[i].setString.empty(), !text) << i;
    }
    EXPECT_EQ(records[5].id, 0u);
    EXPECT_TRUE(records[5].getInt.empty() && records[5].getString.empty() && records[5].setInt.empty() &&
                records[5].setString.empty());

    kl::VEXIBase base("sample", nullptr);
    base.initDebugTables(nullptr, 0, nullptr, 0, records.data(), 5, nullptr, 0);

    eslapi::VEXIParameterValue_t values[2] = {};
    values[0].parameterID = kByte;
    values[0].dataType = eslapi::VEXI_PARAM_INT;
    values[0].intValue = 0x1AB;
    values[1].parameterID = kText;
    values[1].dataType = eslapi::VEXI_PARAM_STRING;
    std::snprintf(values[1].stringValue, sizeof values[1].stringValue, "%s", "from debugger");
    eslapi::VEXIFactoryErrorMessage_t error{};
    ASSERT_EQ(base.VEXISetParameters(2, values, &error), eslapi::VEXI_STATUS_OK);
    uint64_t byte = 0;
    ASSERT_EQ(component.parameter_read_func(kByte, &byte), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(byte, 0xABu);
    EXPECT_EQ(component.loadText(4), "from debugger");

    const uint64_t wide = 0x8000000000000001ull;
    ASSERT_EQ(component.parameter_write_func(kWide, &wide), eslapi::VEXI_STATUS_OK);
    eslapi::VEXIParameterValue_t read[2] = {};
    read[0].parameterID = kWide;
    read[0].dataType = eslapi::VEXI_PARAM_INT;
    read[1].parameterID = kText;
    read[1].dataType = eslapi::VEXI_PARAM_STRING;
    uint32_t count = 0;
    ASSERT_EQ(base.VEXIGetParameterValues(2, &count, read), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(static_cast<uint64_t>(read[0].intValue), wide);
    EXPECT_STREQ(read[1].stringValue, "from debugger");
}

TEST(GeneratedParameterAccess, DescribedCasesOnTheBoardsTypes)
{
    const gen::TypeTable rtc = withoutChildren(gen::types::kKX202_RTC);
    const gen::TypeTable timer = withoutChildren(gen::types::kMemoryMappedGenericTimer);
    const gen::TypeTable css = withoutChildren(gen::types::kHalvane_48_CSS);
    const gen::TypeTable memory = withoutChildren(gen::types::kWarningMemory);
    struct Case {
        const gen::TypeTable* table;
        Function function;
        uint32_t id;
        eslapi::VEXIReturn_t status;
        const char* line; // null: silent
    };
    const Case cases[] = {
        {&rtc, Read, 0x10000000, eslapi::VEXI_STATUS_GeneralError,
         "error: Component__KX202_RTC::parameter_read_func: undefined parameter id '0x10000000'\n"},
        {&timer, Read, 0x10000029, eslapi::VEXI_STATUS_GeneralError,
         "error: Component__MemoryMappedGenericTimer::parameter_read_func: undefined parameter id '0x10000029'\n"},
        {&timer, ReadString, 0x10000029, eslapi::VEXI_STATUS_OK, nullptr},
        {&css, ReadString, 0x10000000, eslapi::VEXI_STATUS_GeneralError,
         "error: Component__Halvane_48_CSS::parameter_read_string_func: undefined parameter id '0x10000000'\n"},
        {&css, WriteString, 0x10000001, eslapi::VEXI_STATUS_GeneralError,
         "error: Component__Halvane_48_CSS::parameter_write_string_func: undefined parameter id '0x10000001'\n"},
        {&memory, Write, 0x1000002C, eslapi::VEXI_STATUS_GeneralError,
         "error: Component__WarningMemory::parameter_write_func: undefined parameter id '0x1000002c'\n"},
    };
    for (const Case& c : cases) {
        Bare component(*c.table);
        uint64_t value = 0;
        std::string text;
        testsupport::OutputCapture out;
        EXPECT_EQ(call(component, c.function, c.id, &value, text), c.status) << c.table->typeName;
        EXPECT_EQ(out.stop(), c.line != nullptr ? c.line : "") << c.table->typeName;
    }

    Bare timerComponent(timer);
    const uint64_t wide = 0x1FF;
    const uint64_t two = 2;
    ASSERT_EQ(timerComponent.parameter_write_func(0x1000002E, &wide), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(timerComponent.parameter_write_func(0x1000002F, &two), eslapi::VEXI_STATUS_OK);
    uint64_t value = 0;
    ASSERT_EQ(timerComponent.parameter_read_func(0x1000002E, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, 0xFFu);
    ASSERT_EQ(timerComponent.parameter_read_func(0x1000002F, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, 1u);

    Bare memoryComponent(memory);
    const uint64_t above = (uint64_t(1) << 32) + 5;
    ASSERT_EQ(memoryComponent.parameter_write_func(0x1000003F, &above), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(memoryComponent.parameter_read_func(0x1000003F, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, above) << "read_data keeps all 64 bits";
}
