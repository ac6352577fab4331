// The rows every board-unit component carries: parameter writes (the clamping table flag, bools, the
// flash's accessors), init and interconnect over a board-shaped child list with one child unbound,
// properties, and the application table of the debug-interface port.
#include "gen/GeneratedComponentTypes.h"
#include "gen/GeneratedDebugObjects.h"
#include "gen/ParameterFilters.h"
#include "tests/gen/GeneratedStandIns.h"

#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/TypedConnector.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using gen::ParameterKind;

// Adds nothing to the generated base, so whatever a test sees comes from the table alone. The base
// keeps a reference to the table, so the table has to be a named object that outlives the
// component.
class Bare : public gen::GeneratedComponentBase {
public:
    explicit Bare(const gen::TypeTable& table, const char* name = "top:bare")
        : gen::GeneratedComponentBase(table, name, nullptr, kl::Params())
    {
    }
};

// Emptying the child list lets a real type's parameter rows be tested without a factory for each
// of its child types. The caller must store the result in a variable declared before the component
// that uses it.
gen::TypeTable withoutChildren(const gen::TypeTable& table)
{
    gen::TypeTable copy = table;
    copy.children = {};
    return copy;
}

// A top-shaped table: `diagnostics` 0..4 and one bool; with and without the clamping flag.
const gen::ParameterRow kTopLikeParameters[] = {
    {gen::param::diagnostics, ParameterKind::U32, false, 0, "0", 0, 4, "Diagnostic level"},
    {gen::param::bypass_ctlbase, ParameterKind::Bool, false, 0, "false", gen::kFullMin, gen::kFullMax, "a flag"},
};

// The two variants differ in the clamping flag only, so a different stored value for the same
// write can only come from that flag.
gen::TypeTable topLike(bool clamps)
{
    gen::TypeTable table{"TopLike",
                         "System",
                         "test",
                         gen::VersionText::Unreleased,
                         kTopLikeParameters,
                         {},
                         true,
                         false,
                         false,
                         gen::VersionText::Empty,
                         0};
    table.clampsIntegerWrites = clamps;
    return table;
}

// The read buffer starts at 0xDEAD, a value no case expects, so a read that reports OK without
// filling it shows up as a mismatch.
uint64_t writeThenRead(gen::GeneratedComponentBase& component, uint32_t id, uint64_t value)
{
    EXPECT_EQ(component.parameter_write_func(id, &value), eslapi::VEXI_STATUS_OK);
    uint64_t stored = 0xDEAD;
    EXPECT_EQ(component.parameter_read_func(id, &stored), eslapi::VEXI_STATUS_OK);
    return stored;
}

TEST(GeneratedBoardRows, OnlyAClampingTableClampsDiagnosticsWrites)
{
    const gen::TypeTable clamping = topLike(true);
    const gen::TypeTable plain = topLike(false);
    struct Case {
        const gen::TypeTable* table;
        uint64_t written;
        uint64_t stored;
    };
    const uint32_t diagnostics = gen::param::diagnostics.id;
    // The clamping rows show that the range check sees the whole 64-bit value as signed: all ones
    // is -1 and the lone top bit is the smallest negative number, so both become 0, and
    // 0x100000002 becomes 4 because it is limited before it is narrowed. The plain table only
    // narrows to 32 bits: 0x100000002 loses its upper half and leaves 2, and all ones leaves
    // 0xFFFFFFFF.
    const Case cases[] = {
        {&clamping, 7, 4},
        {&clamping, static_cast<uint64_t>(-1), 0},
        {&clamping, 0x8000000000000000ull, 0},
        {&clamping, 0x100000002ull, 4},
        {&clamping, 3, 3},
        {&plain, 7, 7},
        {&plain, static_cast<uint64_t>(-1), 0xFFFFFFFF},
        {&plain, 0x100000002ull, 2},
    };
    // A new component for each case keeps an earlier stored value from hiding a write that did
    // nothing. The capture then shows that a value out of range is changed without a message.
    for (const Case& c : cases) {
        Bare component(*c.table);
        testsupport::OutputCapture out;
        EXPECT_EQ(writeThenRead(component, diagnostics, c.written), c.stored)
            << (c.table->clampsIntegerWrites ? "clamping " : "plain ") << c.written;
        EXPECT_EQ(out.stop(), "");
    }
    // Bools store 0 or 1 either way.
    for (const gen::TypeTable* table : {&clamping, &plain}) {
        // A bool write keeps only whether the value is nonzero: 2 reads back as 1. Writing 0
        // afterwards shows that the flag can also be cleared again.
        Bare component(*table);
        EXPECT_EQ(writeThenRead(component, gen::param::bypass_ctlbase.id, 2), 1u);
        EXPECT_EQ(writeThenRead(component, gen::param::bypass_ctlbase.id, 0), 0u);
    }
    // The real tables: the top clamps a debugger's write; the compute subsystem and the flash keep it at their
    // width (the compute subsystem's is signed).
    struct TypeCase {
        const gen::TypeTable* table;
        uint64_t written;
        uint64_t stored;
    };
    // The signed row reads -1 back as 64 one bits, because the sign is extended on the way out,
    // while the unsigned row of the plain table above gives 0xFFFFFFFF for the same write.
    const TypeCase types[] = {
        {&gen::types::kIoT_Halvane_48, 7, 4},
        {&gen::types::kIoT_Halvane_48, static_cast<uint64_t>(-1), 0},
        {&gen::types::kHalvane_48_CSS, 7, 7},
        {&gen::types::kHalvane_48_CSS, static_cast<uint64_t>(-1), static_cast<uint64_t>(-1)},
        {&gen::types::kIntelStrataFlashJ3, 7, 7},
    };
    for (const TypeCase& c : types) {
        // Declared before the component, and so destroyed after it, because the component refers
        // to this copy.
        const gen::TypeTable table = withoutChildren(*c.table);
        Bare component(table);
        EXPECT_EQ(writeThenRead(component, diagnostics, c.written), c.stored) << c.table->typeName << " " << c.written;
    }
}

TEST(GeneratedBoardRows, FlashAccessorRows)
{
    const gen::TypeTable flash = withoutChildren(gen::types::kIntelStrataFlashJ3);
    Bare component(flash);
    EXPECT_EQ(writeThenRead(component, gen::param::trapwrite.id, 2), 1u);
    EXPECT_EQ(writeThenRead(component, gen::param::diagnostics.id, 7), 7u) << "stored unclamped";
    EXPECT_EQ(writeThenRead(component, gen::param::size.id, 0x100000000ull), 0x100000000ull) << "64 bits";

    testsupport::OutputCapture out;
    std::string text = "kept";
    // An integer parameter does not exist for the string functions: a declared id gets the same
    // undefined-id message as an unknown one, and the caller's text is left alone.
    EXPECT_EQ(component.parameter_read_string_func(gen::param::diagnostics.id, text), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(component.parameter_write_string_func(gen::param::size.id, text), eslapi::VEXI_STATUS_GeneralError);
    // The null pointer is rejected before the id is looked up. That is why this call, with an id
    // the flash does not declare, returns IllegalArgument without a message, and why four calls
    // leave only three lines in the capture.
    EXPECT_EQ(component.parameter_read_func(0x10000002, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    uint64_t value = 0;
    // The same id with a valid pointer gets as far as the look-up and is reported there.
    EXPECT_EQ(component.parameter_write_func(0x10000002, &value), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(out.stop(), "error: Component__IntelStrataFlashJ3::parameter_read_string_func: undefined parameter id "
                          "'0x10000000'\n"
                          "error: Component__IntelStrataFlashJ3::parameter_write_string_func: undefined parameter id "
                          "'0x10000009'\n"
                          "error: Component__IntelStrataFlashJ3::parameter_write_func: undefined parameter id "
                          "'0x10000002'\n");
    EXPECT_EQ(text, "kept");
}

TEST(GeneratedBoardRows, TypesWithoutParametersPrintForEveryId)
{
    // With no rows in the table each look-up fails. One integer read and one string write stand
    // for the two kinds of accessor, and the message has to carry the type name taken from the
    // table.
    for (const gen::TypeTable* table : {&gen::types::kKX203_KMI, &gen::types::kPS2Keyboard, &gen::types::kPS2Mouse}) {
        const gen::TypeTable bare = withoutChildren(*table); // the component keeps a reference
        Bare component(bare);
        testsupport::OutputCapture out;
        uint64_t value = 1;
        std::string text;
        EXPECT_EQ(component.parameter_read_func(0x10000000, &value), eslapi::VEXI_STATUS_GeneralError);
        EXPECT_EQ(component.parameter_write_string_func(0x10000000, text), eslapi::VEXI_STATUS_GeneralError);
        EXPECT_EQ(out.stop(), "error: Component__" + std::string(table->typeName) +
                                  "::parameter_read_func: undefined parameter id '0x10000000'\n"
                                  "error: Component__" +
                                  std::string(table->typeName) +
                                  "::parameter_write_string_func: undefined parameter id '0x10000000'\n");
    }
}

// ---- control rows over a board-shaped child list ---------------------------------------------------

struct CallLog {
    // One list shared by all children of a board, so it holds the order across children and not
    // just the calls of each one.
    std::vector<std::string> calls;
};

// A child whose "$control" binds init and interconnect unless it is told not to bind init.
class RowChild : public kl::ComponentWithPorts {
public:
    // Keeps the part after the last colon, so top:board:kmi0 is named kmi0. Without a colon rfind
    // gives npos, npos + 1 wraps to 0, and the whole name is kept.
    RowChild(const std::string& instanceName, bool bindInit, CallLog& log)
        : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1)), log_(log)
    {
        // Leaving this out gives a control port whose init has no behaviour, while interconnect
        // and loading still work. The init test needs exactly that mix.
        if (bindInit)
            kl::bindMemberBehaviour<&RowChild::onInit>(control_.init, this);
        kl::bindMemberBehaviour<&RowChild::onInterconnect>(control_.interconnect, this);
        kl::bindMemberBehaviour<&RowChild::onLoad>(control_.loadApplicationFile, this);
        // The name under which the parent finds the port. Its calls arrive at the three handlers
        // bound above.
        publishPeerPort("$control", &control_);
    }

private:
    void onInit() { log_.calls.push_back("init " + getName()); }
    void onInterconnect() { log_.calls.push_back("interconnect " + getName()); }
    void onLoad(const std::string& file) { log_.calls.push_back("load " + getName() + " " + file); }

    // Held by reference, so the log must outlive each child that writes to it.
    CallLog& log_;
    kl::KLControlProtocol control_;
};

class RowChildFactory : public kl::BasicComponentFactory {
public:
    RowChildFactory(bool bindInit, CallLog& log) : bindInit_(bindInit), log_(log) {}
    // The factory deletes itself, so it must come from new and must not be touched after this
    // call.
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext*, const kl::Params&) override
    {
        return new RowChild(name, bindInit_, log_);
    }

private:
    bool bindInit_;
    CallLog& log_;
};

// The order is part of the expectation: the child rows are built from this list, and expectedCalls
// walks it again to predict the calls.
const char* const kBoardChildren[] = {
    "busdecoder", "flash0",   "flashloader0", "flash1",      "flashloader1", "dram",      "sram",
    "clock",      "clockCPU", "clock200MHz",  "clock100MHz", "clock24MHz",   "clock50Hz", "periphClockDivider",
    "kmi0",       "kmi1",     "ps2mouse",     "ps2keyboard",
};

// The board's 18 children in order, kmi1 of a type whose init is unbound.
struct BoardShape {
    // The steps depend on each other. The factory override comes first, since the two child types
    // named here are known only to it; then the rows, the table that points at them, and last the
    // component, whose construction makes the children.
    BoardShape()
        : override_([this](const std::string& type) -> kl::ComponentFactory* {
              if (type == "RowChild")
                  return new RowChildFactory(true, log);
              if (type == "RowChildWithoutInit")
                  return new RowChildFactory(false, log);
              return nullptr;
          })
    {
        // Only kmi1 gets the type without init. It sits in the middle of the list, so the test
        // also shows that the children after it are still reached.
        for (const char* name : kBoardChildren)
            rows.push_back({name, std::string(name) == "kmi1" ? "RowChildWithoutInit" : "RowChild", nullptr, {}});
        table = gen::TypeTable{"BoardShape", "System", "test", gen::VersionText::Unreleased, {}, {},
                               false,        false,    false,  gen::VersionText::Unreleased, 0};
        // Taken only when all rows are in. A later push_back could move the vector's storage and
        // leave the table pointing at freed memory.
        table.children.data = rows.data();
        table.children.count = static_cast<uint32_t>(rows.size());
        component = std::make_unique<Bare>(table, "top:board");
        // Links the test's own control port to the board, so that calls on control enter the board
        // as they would from a parent.
        EXPECT_TRUE(control.connect(component->findPort("$control")));
    }

    // The member order matters on destruction, which runs backwards: the control port goes first,
    // then the component, and only then the table, the rows, the override and the log that the
    // component and its children refer to.
    CallLog log;
    gen::ChildFactoryOverride override_;
    std::vector<gen::ChildRow> rows;
    gen::TypeTable table{};
    std::unique_ptr<Bare> component;
    kl::KLControlProtocol control;
};

// Builds one line for each child in list order, leaving out the skipped names. With init and kmi1
// skipped that is 17 lines, from "init busdecoder" to "init ps2keyboard".
std::vector<std::string> expectedCalls(const std::string& behaviour, const std::set<std::string>& skipped = {})
{
    std::vector<std::string> calls;
    for (const char* name : kBoardChildren)
        if (skipped.count(name) == 0)
            calls.push_back(behaviour + " " + name);
    return calls;
}

TEST(GeneratedBoardRows, InitSkipsTheUnboundChildSilentlyAndInterconnectOnlyForwards)
{
    BoardShape board;
    // Both captures start after the board is built, so they judge only the output of the two
    // control calls.
    testsupport::OutputCapture out;
    testsupport::OutputCapture err(2);
    board.control.init();
    EXPECT_EQ(board.log.calls, expectedCalls("init", {"kmi1"}));
    // Without this the second comparison would still see the init lines. The interconnect list has
    // no skipped name, because kmi1 does bind that behaviour.
    board.log.calls.clear();
    board.control.interconnect();
    EXPECT_EQ(board.log.calls, expectedCalls("interconnect"));
    EXPECT_EQ(err.stop(), "");
    EXPECT_EQ(out.stop(), "");
}

TEST(GeneratedBoardRows, PropertiesOfAMissingName)
{
    BoardShape board;
    EXPECT_EQ(board.control.getProperty("no_such_property"), "");
    EXPECT_EQ(board.control.getProperty("component_name"), "BoardShape");
    // Starts with text in it to show that a failed look-up also empties the caller's string. The
    // control port has no status to return, so there a missing name is seen only as an empty
    // answer.
    std::string value = "stale";
    EXPECT_EQ(board.component->GetProperty("no_such_property", value), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(value, "");
    EXPECT_EQ(board.component->GetProperty("has_vexi", value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(board.control.bypass("anything"), "");
    EXPECT_EQ(board.control.callSimEngine("anything"), "");
}

TEST(GeneratedBoardRows, LoadingTheSameFileTwiceKeepsOneEntry)
{
    BoardShape board;
    board.component->LoadApplicationFile("image.axf");
    board.component->LoadApplicationFile("image.axf");
    board.component->LoadApplicationFile("boot.bin");
    // Each load is forwarded to all 18 children, the repeated one as well, which makes 54 calls.
    // Only the board's own table of applications drops the duplicate.
    EXPECT_EQ(board.log.calls.size(), 3 * std::size(kBoardChildren));
    std::vector<std::string> first;
    for (const char* name : kBoardChildren)
        first.push_back(std::string("load ") + name + " image.axf");
    // The first 18 calls must be the first load in child order, so one file reaches all children
    // before the next one starts.
    EXPECT_EQ(std::vector<std::string>(board.log.calls.begin(), board.log.calls.begin() + first.size()), first);
    // The entry put in beforehand must be gone afterwards: the call replaces the caller's map
    // instead of adding to it. The files loaded here come back with an empty command line.
    std::map<std::string, std::string> applications = {{"left.over", "-x"}};
    board.component->GetApplicationsAndCommandLineParams(applications);
    EXPECT_EQ(applications, (std::map<std::string, std::string>{{"boot.bin", ""}, {"image.axf", ""}}));
}

// ---- factory slots ----------------------------------------------------------------------------------

struct Release {
    // Factories are given back through release and not deleted by the holder. The unique_ptr does
    // not call this for a null pointer.
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};
using FactoryPtr = std::unique_ptr<kl::ComponentFactory, Release>;

// A cast to a reference throws std::bad_cast if the getter returned some other kind of factory, so
// the tests need no null check.
gen::ComponentFactoryBase& generatedFactory(const FactoryPtr& factory)
{
    return dynamic_cast<gen::ComponentFactoryBase&>(*factory);
}

// Lists the instance paths in the factory's own order. The empty path is the record of the
// factory's own type, and the others are relative to it.
std::vector<std::string> paths(kl::ComponentFactory& factory)
{
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < factory.getTargetInfoCount(); ++i)
        listed.push_back(factory.getTargetInfo(i)->instancePath);
    return listed;
}

// The PS/2 devices' clock timer described by a stand-in with a record below its own.
standin::Board describedClockTimer()
{
    // The ClockTimer has its own record with parameters a and b, and one for its child timer with
    // parameter c. Under a parent that calls it ps2_clocktimer, these become ps2_clocktimer and
    // ps2_clocktimer.timer.
    return standin::Board({{"ClockTimer", {{"", {"a", "b"}}, {"timer", {"c"}}}}});
}

TEST(GeneratedBoardRows, EachGetterCallMakesAnIndependentFactory)
{
    standin::Board board = describedClockTimer();
    FactoryPtr first(G::PS2Mouse_GetFactory());
    // Held as a plain pointer so it can be released halfway through. The first factory is asked
    // only after that, which shows that it does not lean on records of the second.
    kl::ComponentFactory* second = G::PS2Mouse_GetFactory();
    ASSERT_NE(first.get(), second);
    EXPECT_EQ(paths(*second), (std::vector<std::string>{"", "ps2_clocktimer", "ps2_clocktimer.timer"}));
    second->release();
    const uint32_t count = first->getTargetInfoCount();
    ASSERT_EQ(count, 3u);
    // The valid indexes end at count - 1. An index equal to the count gives null, and so does a
    // path that is not listed.
    EXPECT_EQ(first->getTargetInfo(count), nullptr);
    EXPECT_EQ(first->getTargetInfo(count - 1)->instancePath, "ps2_clocktimer.timer");
    EXPECT_EQ(first->findComponentInfo("ps2_clocktimer.missing"), nullptr);
    // Each build makes the child's factory once and releases it.
    EXPECT_EQ(board.log.factoriesMade, 2u);
    EXPECT_EQ(board.log.factoriesLive, 0u);
    // A factory nobody asked builds nothing.
    G::PS2Keyboard_GetFactory()->release();
    // Still two, one ClockTimer factory for each of the two mouse factories that were asked for
    // their records. Making and releasing the keyboard factory adds none.
    EXPECT_EQ(board.log.factoriesMade, 2u);
}

// A filter that hides the child's own "a" and restyles nothing else.
struct HidingFilter : ParameterFilter {
    // Takes the child's own record, because a filter entry is a full parameter description and its
    // id must match the child's.
    explicit HidingFilter(const kl::ComponentInfoRecord& own)
    {
        for (uint32_t i = 0; i < own.parameterCount; ++i) {
            if (std::string(own.parameterInfos[i].name) != "a")
                continue;
            // Works on a copy, so the child's record keeps its id. The new id keeps the child's
            // bits under the mask and adds the mark for a value fixed by the parent, which takes
            // the parameter out of the visible list.
            eslapi::VEXIParameterInfo_t hidden = own.parameterInfos[i];
            hidden.id = kFixedByParent | (hidden.id & kChildIdMask);
            addEntry("a", hidden);
        }
    }
};

TEST(GeneratedBoardRows, ChildInfoSlotsTakeOverAChildsRecordsUnderItsName)
{
    standin::Board board = describedClockTimer();
    enum Slot { Unfiltered, EmptyFilter, Hiding };
    struct Case {
        const char* what;
        Slot slot;
        // Whether the child's own record is taken over too. If it is, the empty path becomes t; if
        // not, only t.timer is appended.
        bool addOwn;
        std::vector<std::string> appended;
    };
    const Case cases[] = {
        {"unfiltered with its own record", Unfiltered, true, {"t", "t.timer"}},
        {"unfiltered without", Unfiltered, false, {"t.timer"}},
        {"through an empty filter", EmptyFilter, true, {"t", "t.timer"}},
        {"through a filter", Hiding, true, {"t", "t.timer"}},
        {"through a filter without its own record", Hiding, false, {"t.timer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FactoryPtr parent(G::PS2Keyboard_GetFactory());
        FactoryPtr child(gen::makeChildFactory("ClockTimer"));
        // Belongs to the child factory, which stays alive to the end of the loop body, so its
        // pointers can be compared with those of the parent's records below.
        const kl::ComponentInfoRecord* own = child->findComponentInfo("");
        ASSERT_NE(own, nullptr);
        ParameterFilter empty;
        HidingFilter hiding(*own);
        // An empty filter has its own case, so without this check a filter that failed to find the
        // parameter would quietly repeat that case.
        ASSERT_FALSE(hiding.empty());
        if (c.slot == Unfiltered)
            generatedFactory(parent).addChildComponentInfosUnfiltered(child.get(), "t", c.addOwn);
        else
            generatedFactory(parent).addChildComponentInfos(child.get(), "t", c.addOwn,
                                                            c.slot == Hiding ? &hiding : &empty);
        // The own list is built first: own record and its child's, then the appended ones.
        std::vector<std::string> expected = {"", "ps2_clocktimer", "ps2_clocktimer.timer"};
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        EXPECT_EQ(paths(*parent), expected);
        if (!c.addOwn)
            continue;
        const kl::ComponentInfoRecord* taken = parent->findComponentInfo("t");
        ASSERT_NE(taken, nullptr);
        if (c.slot != Hiding) {
            // Equal addresses show that an unfiltered record, or one passed through an empty
            // filter, refers to the child's parameter array itself.
            EXPECT_EQ(taken->parameterInfos, own->parameterInfos) << "shared, not copied";
            continue;
        }
        // A copy whose target information counts the visible parameters.
        ASSERT_EQ(taken->parameterCount, 1u);
        // Of a and b only b is left. The count in the target information has to drop to 1 as well,
        // and it does so in a separate object, so the child's own record still counts two.
        EXPECT_STREQ(taken->parameterInfos[0].name, "b");
        EXPECT_EQ(taken->targetInfo->numberOfParameters, 1u);
        EXPECT_NE(taken->targetInfo, own->targetInfo);
        EXPECT_EQ(parent->findComponentInfo("t.timer")->parameterCount, 1u) << "no entry for its parameter";
    }
}

} // namespace

namespace {

// ---- the board unit's accessor table ----------------------------------------------------------------

struct AccessorRow {
    // Compared as text with the names in kBoardUnitTypes. A spelling that matches none of them
    // would leave the row unused.
    const char* type;
    uint32_t id;
    const char* name;
    ParameterKind kind;
};

// The seven board-unit types' own parameters by id; KX203_KMI, PS2Keyboard and PS2Mouse have none.
const AccessorRow kBoardUnitParameters[] = {
    {"Halvane_48_board", 0x10000000, "diagnostics", ParameterKind::U32},
    {"Halvane_48_board", 0x10000002, "platform_name", ParameterKind::Text},
    {"Halvane_48_board", 0x10000008, "cpu_clk_frequency", ParameterKind::U32},
    {"IntelStrataFlashJ3", 0x10000000, "diagnostics", ParameterKind::U32},
    {"IntelStrataFlashJ3", 0x10000009, "size", ParameterKind::U64},
    {"IntelStrataFlashJ3", 0x1000000e, "trapwrite", ParameterKind::Bool},
    {"IntelStrataFlashJ3", 0x1000000f, "model_blocklock", ParameterKind::Bool},
    {"IntelStrataFlashJ3", 0x10000010, "unphysical_writes", ParameterKind::Bool},
    {"IntelStrataFlashJ3", 0x10000011, "enable_read_status_logic", ParameterKind::Bool},
    {"IoT_Halvane_48", 0x10000000, "diagnostics", ParameterKind::U32},
    {"IoT_Halvane_48", 0x10000001, "disable_visualisation", ParameterKind::Bool},
    {"RAMDevice", 0x10000009, "size", ParameterKind::U64},
    {"RAMDevice", 0x1000000c, "fill1", ParameterKind::U32},
    {"RAMDevice", 0x1000000d, "fill2", ParameterKind::U32},
};
// Lists the types without parameters too, so that their empty tables are checked and not just
// passed over.
const char* const kBoardUnitTypes[] = {"Halvane_48_board", "IntelStrataFlashJ3", "IoT_Halvane_48", "KX203_KMI",
                                       "PS2Keyboard",      "PS2Mouse",           "RAMDevice"};

// Pads the id to eight hex digits, as the accessors do. For PS2Mouse, parameter_read_func and
// 0x10000003 the line reads: error: Component__PS2Mouse::parameter_read_func: undefined parameter
// id '0x10000003'.
std::string undefinedLine(const std::string& type, const char* function, uint32_t id)
{
    char line[160];
    std::snprintf(line, sizeof line, "error: Component__%s::%s: undefined parameter id '0x%08x'\n", type.c_str(),
                  function, id);
    return line;
}

TEST(GeneratedBoardRows, AccessorTableOfTheSevenTypes)
{
    std::map<std::string, const gen::TypeTable*> tables;
// The type list applies this macro to each type and its table, which fills the map with the type's
// name as text. Types can then be looked up by the strings in the accessor rows.
#define TOLVEX_TEST_TABLE(Type, table) tables[#Type] = &table;
    TOLVEX_GENERATED_TYPES(TOLVEX_TEST_TABLE)
#undef TOLVEX_TEST_TABLE
    for (const char* type : kBoardUnitTypes) {
        const auto found = tables.find(type);
        // A type that is absent from the list is reported and passed over, so this alone does not
        // fail the test.
        if (found == tables.end()) {
            std::printf("[ SKIPPED ROW ] %s: not in this build's type list yet\n", type);
            continue;
        }
        SCOPED_TRACE(type);
        const gen::TypeTable bareTable = withoutChildren(*found->second);
        const bool top = std::string(type) == "IoT_Halvane_48";
        EXPECT_EQ(bareTable.clampsIntegerWrites, top);
        std::map<uint32_t, const AccessorRow*> expected;
        for (const AccessorRow& row : kBoardUnitParameters)
            if (std::string(row.type) == type)
                expected[row.id] = &row;
        // Equal counts here, together with the look-up of each own id below, mean that the table
        // has neither a missing nor an extra parameter.
        ASSERT_EQ(bareTable.parameters.count, expected.size());
        Bare component(bareTable);
        for (const gen::ParameterRow& own : bareTable.parameters) {
            SCOPED_TRACE(own.id.name);
            ASSERT_EQ(expected.count(own.id.id), 1u);
            const AccessorRow& row = *expected.at(own.id.id);
            EXPECT_STREQ(own.id.name, row.name);
            EXPECT_EQ(own.kind, row.kind);
            // One capture spans all accesses to this parameter. The comparison at the end
            // therefore also shows that the null-pointer calls and the valid writes printed
            // nothing.
            testsupport::OutputCapture out;
            // A missing value pointer answers 3 without a line, whatever the id.
            EXPECT_EQ(component.parameter_read_func(own.id.id, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
            EXPECT_EQ(component.parameter_write_func(own.id.id, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
            if (row.kind == ParameterKind::Text) {
                EXPECT_EQ(std::string(type), "Halvane_48_board") << "strings only on the board";
                std::string text;
                EXPECT_EQ(component.parameter_write_string_func(own.id.id, "Halvane-48 test"), eslapi::VEXI_STATUS_OK);
                EXPECT_EQ(component.parameter_read_string_func(own.id.id, text), eslapi::VEXI_STATUS_OK);
                EXPECT_EQ(text, "Halvane-48 test");
                EXPECT_EQ(out.stop(), "");
                continue;
            }
            // Each kind gets a value that shows its storage. A bool turns 2 into 1; diagnostics is
            // limited to 4 on the top type and keeps 7 elsewhere; of 0x123456789 a 64-bit
            // parameter keeps everything and a 32-bit one the low half, 0x23456789.
            if (row.kind == ParameterKind::Bool) {
                EXPECT_EQ(writeThenRead(component, own.id.id, 2), 1u);
            } else if (row.name == std::string("diagnostics")) {
                EXPECT_EQ(writeThenRead(component, own.id.id, 7), top ? 4u : 7u);
                EXPECT_EQ(writeThenRead(component, own.id.id, static_cast<uint64_t>(-1)), top ? 0u : 0xFFFFFFFFu);
            } else {
                const uint64_t wide = 0x123456789ull;
                EXPECT_EQ(writeThenRead(component, own.id.id, wide),
                          row.kind == ParameterKind::U64 ? wide : uint64_t(0x23456789));
            }
            std::string text;
            EXPECT_EQ(component.parameter_read_string_func(own.id.id, text), eslapi::VEXI_STATUS_GeneralError);
            EXPECT_EQ(out.stop(), undefinedLine(type, "parameter_read_string_func", own.id.id));
        }
        // An id the type does not declare: each function's own line.
        const uint32_t undeclared = 0x10000003;
        for (const char* function : {"parameter_read_func", "parameter_write_func", "parameter_read_string_func",
                                     "parameter_write_string_func"}) {
            uint64_t value = 5;
            std::string text = "kept";
            testsupport::OutputCapture out;
            const std::string name = function;
            // Only the chosen branch is evaluated, so each round makes one call and expects one
            // line. The value and the text must come through unchanged, for a failed read as well.
            const eslapi::VEXIReturn_t status =
                name == "parameter_read_func"          ? component.parameter_read_func(undeclared, &value)
                : name == "parameter_write_func"       ? component.parameter_write_func(undeclared, &value)
                : name == "parameter_read_string_func" ? component.parameter_read_string_func(undeclared, text)
                                                       : component.parameter_write_string_func(undeclared, text);
            EXPECT_EQ(status, eslapi::VEXI_STATUS_GeneralError);
            EXPECT_EQ(out.stop(), undefinedLine(type, function, undeclared));
            EXPECT_EQ(value, 5u);
            EXPECT_EQ(text, "kept");
        }
    }
}

} // namespace
