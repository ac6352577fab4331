// Resolution of CPI definitions into opcode tables, the consistency checks, look-up and dumps.
#include "tests/trace/CpiTestFiles.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace CPIPerClass;
using cpitest::load;

// The set that the tests use unless they need both instruction sizes; its table is also reached as
// tables[0].
const EnumInstructSet RV = Utils::Y32;

// When loading fails, err holds the loader's text and result stays false; otherwise err holds what
// the resolution wrote.
struct Resolved {
    bool loaded = false;
    bool result = false;
    std::string err;
};

// Loads the file text and resolves it into set.
Resolved resolveText(ProfileSet& set, const std::string& text)
{
    // The parser and its definitions end with this function while set lives on, so set must not
    // keep references into them.
    CPIPerClassParser parser;
    const cpitest::Loaded loaded = load(parser, text);
    Resolved r;
    r.loaded = loaded.result == 0;
    // A text that does not load leaves set untouched. Tests therefore check loaded first where a
    // false result has to come from the resolution.
    if (!r.loaded) {
        r.err = loaded.err;
        return r;
    }
    testsupport::OutputCapture err(2);
    r.result = set.resolve(parser.definitions);
    r.err = err.stop();
    return r;
}

// Makes a Y32 class for any CPU type without going through a file, so that a test can hand it
// straight to the resolver or the opcode search.
InstructionClass makeClass(const std::string& name, uint32_t mask, uint32_t value,
                           std::vector<ProhibitedPattern> prohibited = {})
{
    InstructionClass c;
    c.name = name;
    c.mask = mask;
    c.value = value;
    c.prohibited = std::move(prohibited);
    c.instructionSet = RV;
    c.cpuType = "*";
    testsupport::OutputCapture quiet(2);
    // The size depends on mask, value and patterns, so it is worked out last. It reads
    // c.prohibited because the parameter has been moved from by then.
    c.instructionSize = Utils::GetInstructionSize(mask, value, c.prohibited, "Y32");
    quiet.stop();
    return c;
}

// Even without definitions there is a usable profile: no entries, and a CPI of 1 for an opcode
// that nothing matches.
TEST(CpiResolution, AnEmptyStoreGivesTheDefaultProfileOnly)
{
    ProfileSet set;
    Definitions store;
    EXPECT_TRUE(set.resolve(store));
    EXPECT_TRUE(set.profiles.empty());
    EXPECT_TRUE(set.cpuMappings.empty());
    EXPECT_EQ(set.defaultProfile.name, "Default TAV Core");
    EXPECT_EQ(set.defaultProfile.tables[0].defaultCpi, 1.0);
    EXPECT_TRUE(set.defaultProfile.tables[0].entries.empty());
    EXPECT_EQ(set.defaultProfile.computeCpi(0x13, RV), 1.0);
    EXPECT_EQ(set.defaultProfile.computeCpi(0x1, RV), 1.0);
}

// A later definition for any CPU reaches the profiles that exist at that time, and a profile made
// afterwards starts as a copy of the default one. Both ways have to end with the same inherited
// values.
TEST(CpiResolution, DefaultsAndProfilesMadeLaterInheritWhatAnyCpuGot)
{
    ProfileSet set;
    const Resolved r = resolveText(set, "DefineCpuType X ISets=Y32\nDefineCpuType Y ISets=Y32\n"
                                        "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32\n"
                                        "Defaults ISet=* Cpi=2.0\nDefaults ISet=Y32 Cpi=3.0 CpuType=X\n"
                                        "DefineCpi A ISet=Y32 Cpi=5\n"
                                        "DefineCpi A ISet=Y32 Cpi=6 CpuType=Y\n");
    ASSERT_TRUE(r.loaded) << r.err;
    ASSERT_TRUE(r.result) << r.err;
    EXPECT_EQ(set.defaultProfile.tables[0].defaultCpi, 2.0);
    EXPECT_EQ(set.profileFor("X").tables[0].defaultCpi, 3.0);
    // X was made by its default before A's entry: it got A's CPI as an existing profile; Y was made
    // by its own entry after A's, as a copy of the default profile.
    EXPECT_EQ(set.profileFor("X").computeCpi(0x10, RV), 5.0);
    EXPECT_EQ(set.profileFor("Y").computeCpi(0x10, RV), 6.0);
    // Y has no default of its own; the 2.0 came with the copy.
    EXPECT_EQ(set.profileFor("Y").tables[0].defaultCpi, 2.0);
    // The addresses are compared to show that an unknown type gets the default profile itself and
    // not a copy of it.
    EXPECT_EQ(&set.profileFor("Z"), &set.defaultProfile);
    // Y's own entry of 6 must not leak back into the default profile.
    EXPECT_EQ(set.defaultProfile.computeCpi(0x10, RV), 5.0);
}

TEST(CpiResolution, ContainmentNestsChildrenWhicheverComesFirst)
{
    // B lies within A, as 0x12 masked with 0xF0 gives 0x10. The tree has to look the same whether
    // B is moved under a parent that arrives later or is put under one already there.
    for (bool parentFirst : {true, false}) {
        SCOPED_TRACE(parentFirst);
        const std::string parent = "DefineClass A Mask=0xF0 Value=0x10 ISet=Quirl\n";
        const std::string child = "DefineClass B Mask=0xFF Value=0x12 ISet=Quirl\n";
        ProfileSet set;
        const Resolved r = resolveText(set, (parentFirst ? parent + child : child + parent) +
                                                "DefineCpi A ISet=Quirl Cpi=2\nDefineCpi B ISet=Quirl Cpi=3\n"
                                                "Defaults ISet=* Cpi=7\n");
        ASSERT_TRUE(r.result) << r.err;
        const InstructionSetTable& t = set.defaultProfile.tables[Utils::Quirl];
        // This has to hold before entries[0] is read; the same goes for the children below.
        ASSERT_EQ(t.entries.size(), 1u);
        EXPECT_EQ(t.entries[0].name, "A");
        ASSERT_EQ(t.entries[0].children.size(), 1u);
        EXPECT_EQ(t.entries[0].children[0].name, "B");
        // 0xE8000012 is a 32-bit Quirl opcode: the 16-bit entries never take it.
        for (uint32_t op : {0x12u, 0x10u, 0x22u, 0xE8000012u}) {
            // 0x12 fits both classes and the child decides, 0x10 fits the parent only, and 0x22
            // fits neither. The 7 comes from a Defaults line that stands after the CPI entries, so
            // its place in the file does not matter.
            const double expected = op == 0x12 ? 3.0 : op == 0x10 ? 2.0 : 7.0;
            EXPECT_EQ(set.defaultProfile.computeCpi(op, Utils::Quirl), expected) << op;
            EXPECT_EQ(set.defaultProfile.computeCpiByScan(op, Utils::Quirl), expected) << op;
        }
    }
}

TEST(CpiLookup, SizesProhibitedPatternsAndOrder)
{
    // Quirl has both sizes: an opcode from 0xE8000000 up is a 32-bit instruction, anything below a 16-bit one.
    const EnumInstructSet Q = Utils::Quirl;
    CorePerformanceProfile p("P");
    // A 16-bit entry on bits 3:2 only; a 32-bit opcode with those bits never takes it.
    p.addEntry(Q, 0x0000000C, 0x0, {}, 2.0, "NARROW", 2);
    // Two 32-bit entries, neither containing the other; each excludes one funct3 through a pattern.
    p.addEntry(Q, 0xF800007F, 0xE8000013, {{0x7000, 0x1000}}, 3.0, "OP_IMM", 4);
    // Without the pattern LOW would contain OP_IMM, since 0xE8000013 masked with 0xF800000F gives
    // 0xE8000003. But LOW leaves out the words with 0x2000 under 0x7000, which OP_IMM takes, so
    // the two stay side by side as roots.
    p.addEntry(Q, 0xF800000F, 0xE8000003, {{0x7000, 0x2000}}, 5.0, "LOW", 4);
    p.setDefaultCpi(9.0, Q);
    // LOW was added last but has the smaller mask, so sorting has to put it ahead of OP_IMM. The
    // index is built afterwards, so that the index and the scan settle a double match alike.
    p.sortTables();
    p.buildIndexes();
    ASSERT_EQ(p.tables[Q].entries.size(), 3u);
    EXPECT_TRUE(p.tables[RV].entries.empty());
    struct Case {
        // Traced for 0xE8001013: masked with 0x7000 it gives 0x1000, which OP_IMM prohibits; LOW
        // prohibits only 0x2000 there, and the low four bits are 3, so LOW takes it and the answer
        // is 5.
        uint32_t opcode;
        double cpi;
    };
    const Case cases[] = {
        {0x0001, 2.0},     // 16 bits, bits 3:2 clear
        {0x0005, 9.0},     // 16 bits, bit 2 set
        {0x00000003, 2.0}, // below the 32-bit prefixes: 16 bits
        {0xE8000003, 5.0}, // bits 3:2 clear, but 32 bits wide
        {0xE8000013, 5.0}, // both match: the smaller mask decides
        {0xE8002013, 3.0}, // prohibited in LOW, taken by OP_IMM
        {0xE8002033, 9.0}, // prohibited in LOW, no match in OP_IMM: the default
        {0xE8001013, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        EXPECT_EQ(p.computeCpi(c.opcode, Q), c.cpi);
        EXPECT_EQ(p.computeCpiByScan(c.opcode, Q), c.cpi);
        EXPECT_EQ(p.computeCpi(c.opcode, RV), 1.0) << "the other sets' tables are apart";
    }
}

// An entry for a class by name beats one through a group, in either order. Among groups the first
// one applied stays, while a later entry for the class itself replaces an earlier one. An entry
// for one CPU type holds for that type against an entry for any CPU.
TEST(CpiResolution, PrecedenceOfClassAndGroupEntries)
{
    const std::string classes = "DefineCpuType X ISets=Y32\n"
                                "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32\n"
                                "DefineClass B Mask=0xF0 Value=0x20 ISet=Y32\n"
                                "DefineGroup G ISet=Y32 Classes=A,B\n"
                                "DefineGroup H ISet=Y32 Classes=B\n";
    struct Case {
        const char* what;
        std::string cpis;
        const char* cpu;
        // The CPIs expected for opcode 0x10, which is class A, and 0x20, which is class B. A 1
        // means that the class has no entry and the default answers.
        double a, b;
    };
    const Case cases[] = {
        {"own CPI, group after", "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi G ISet=Y32 Cpi=5\n", "X", 2, 5},
        {"own CPI, group before", "DefineCpi G ISet=Y32 Cpi=5\nDefineCpi A ISet=Y32 Cpi=2\n", "X", 2, 5},
        {"two groups: the first applied wins",
         "DefineCpi G ISet=Y32 Cpi=5\nDefineCpi H ISet=Y32 Cpi=6\n", "X", 5, 5},
        {"also against a later specific CPU",
         "DefineCpi G ISet=Y32 Cpi=5\nDefineCpi H ISet=Y32 Cpi=6 CpuType=X\n", "X", 5, 5},
        {"a later class entry replaces",
         "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi A ISet=Y32 Cpi=3\n", "*", 3, 1},
        {"a specific CPU wins for it",
         "DefineCpi A ISet=Y32 Cpi=3 CpuType=X\nDefineCpi A ISet=Y32 Cpi=2\n", "X", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileSet set;
        const Resolved r = resolveText(set, classes + c.cpis);
        ASSERT_TRUE(r.result) << r.err;
        // "*" is not looked up as a type name but stands for the default profile. X is also used
        // in cases without an entry for X, where it has to show the values given for any CPU.
        const CorePerformanceProfile& p = std::string(c.cpu) == "*" ? set.defaultProfile : set.profileFor(c.cpu);
        EXPECT_EQ(p.computeCpi(0x10, RV), c.a);
        EXPECT_EQ(p.computeCpi(0x20, RV), c.b);
    }
}

// A store with the given classes and groups, and one CPI entry for the first group.
Definitions groupStore(const std::vector<InstructionGroup>& groups)
{
    Definitions store;
    store.classes.push_back(makeClass("A", 0xF0, 0x10));
    store.groups = groups;
    // The first group is the one that gets expanded, so the list must not be empty and the group
    // under test has to come first.
    store.cpis.push_back({groups.front().name, RV, "*", 2.0});
    return store;
}

// The set and CPU type are the same as in the entry and the class of groupStore; otherwise the
// names would not be found for reasons a test does not mean to check.
InstructionGroup group(const std::string& name, std::vector<std::string> members)
{
    return {name, std::move(members), {}, RV, "*"};
}

// Each way a group can fail to expand ends the resolution with a message instead of endless
// recursion or run time. The first line gives the cause, and for cycles, depth and member count a
// second line names the group of the CPI entry.
TEST(CpiResolution, GroupExpansionFailures)
{
    // Begins with the quote that closes the group name, as the cases put the name in front of it.
    const std::string cannot = "' could not be expanded, Instruction Set is 'Y32' and the CPU Type is "
                               "'Default TAV Core'.\n";
    std::vector<InstructionGroup> chain64;
    std::vector<InstructionGroup> chain65;
    // chain64 runs from G0 to G64 and chain65 from G0 to G65, each with A in the last group. With
    // G0 at depth 0 the last lists lie at depth 64, which is still allowed, and at depth 65, which
    // is not.
    for (int i = 0; i <= 65; ++i) {
        const std::string next = i < 65 ? "G" + std::to_string(i + 1) : "A";
        if (i < 65)
            chain64.push_back(group("G" + std::to_string(i), {i < 64 ? next : "A"}));
        chain65.push_back(group("G" + std::to_string(i), {next}));
    }
    std::string path65 = "G0";
    for (int i = 1; i <= 65; ++i)
        path65 += " contains G" + std::to_string(i);
    // Each level names the next twice: 2^40 member visits.
    std::vector<InstructionGroup> diamond;
    // The depth of 40 stays below the depth bound and no group contains itself, so only the count
    // of members can stop this. The bound of 1048576 is 2^20, passed long before the 2^40 visits
    // are done.
    for (int i = 0; i < 40; ++i) {
        const std::string below = "D" + std::to_string(i + 1);
        diamond.push_back(group("D" + std::to_string(i), {below, below}));
    }
    diamond.push_back(group("D40", {"A"}));
    struct Case {
        const char* what;
        std::vector<InstructionGroup> groups;
        bool result;
        std::string err;
    };
    const Case cases[] = {
        {"contains itself", {group("G", {"A", "G"})}, false,
         "ERROR: Circular dependency detected: G contains G\nERROR: Instruction Group 'G" + cannot},
        {"through H", {group("G", {"A", "H"}), group("H", {"G"})}, false,
         "ERROR: Circular dependency detected: G contains H contains G\nERROR: Instruction Group 'G" + cannot},
        {"a member list at depth 64", chain64, true, ""},
        {"depth 65", chain65, false,
         "ERROR: Aparently endless group indirection detected: " + path65 + "\nERROR: Instruction Group 'G0" + cannot},
        {"a doubling diamond 40 deep", diamond, false,
         "ERROR: Instruction Group 'D0' reaches more than 1048576 members through its groups.\n"
         "ERROR: Instruction Group 'D0" + cannot},
        {"a member that is not defined", {group("G", {"A", "Q"})}, false,
         "ERROR: Instruction Class 'Q' has no definition, when Instruction Set is 'Y32' and the CPU Type is "
         "'Default TAV Core'.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileSet set;
        testsupport::OutputCapture err(2);
        EXPECT_EQ(set.resolve(groupStore(c.groups)), c.result);
        EXPECT_EQ(err.stop(), c.err);
    }
}

// A is reached three times: twice directly from G and once through H. The repeats have to be
// dropped rather than added as further entries or reported as ambiguous.
TEST(CpiResolution, AClassNamedTwiceThroughGroupsIsAddedOnce)
{
    Definitions store = groupStore({group("G", {"A", "H", "A"}), group("H", {"A"})});
    ProfileSet set;
    ASSERT_TRUE(set.resolve(store));
    ASSERT_EQ(set.defaultProfile.tables[0].entries.size(), 1u);
    EXPECT_EQ(set.defaultProfile.computeCpi(0x10, RV), 2.0);
}

TEST(CpiResolution, MissingDefinitionsStopTheResolution)
{
    ProfileSet set;
    // ISet=* asks for the name in each set, yet a single message for Y32 is expected, because the
    // resolution ends at the first set that lacks it.
    const Resolved r = resolveText(set, "DefineCpi Nothing ISet=* Cpi=2\n");
    ASSERT_TRUE(r.loaded);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.err, "ERROR: Instruction Class or Group 'Nothing' has no definition, when Instruction Set is "
                     "'Y32' and the CPU Type is 'Default TAV Core'.\n");
    EXPECT_TRUE(set.cpuMappings.empty());
}

TEST(CpiChecks, AmbiguousOpcodesAreReportedOncePerTable)
{
    struct Case {
        const char* what;
        std::string text;
        bool result;
        std::string err;
    };
    // In the first case 0x10 fits both: masked with 0xF0 it gives 0x10, with 0x0F it gives 0. The
    // third case lets A prohibit a low nibble of 0, the only one B takes, so nothing is shared. In
    // the last case the first pattern rules out low bits 01 and 11, the second 00 and the third
    // 10, which leaves A without an opcode.
    const Case cases[] = {
        {"two classes neither containing the other",
         "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32\nDefineClass B Mask=0x0F Value=0x00 ISet=Y32\n"
         "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi B ISet=Y32 Cpi=3\n",
         false,
         "ERROR: Instruction with opcode:0x10 maps to multiple instruction classes in instruction set \"Y32\" "
         "(\"B\",\"A\")\n"},
        {"nesting is not ambiguity",
         "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32\nDefineClass B Mask=0xFF Value=0x12 ISet=Y32\n"
         "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi B ISet=Y32 Cpi=3\n",
         true, ""},
        {"a prohibited pattern keeps them apart",
         "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ProhibitedMask=0xF ProhibitedValue=0x0\n"
         "DefineClass B Mask=0x0F Value=0x00 ISet=Y32\n"
         "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi B ISet=Y32 Cpi=3\n",
         true, ""},
        {"overlapping patterns that exclude every candidate",
         "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ProhibitedMask=0x1 ProhibitedValue=0x1 "
         "ProhibitedMask=0x3 ProhibitedValue=0x0 ProhibitedMask=0x3 ProhibitedValue=0x2\n"
         "DefineCpi A ISet=Y32 Cpi=2\n",
         false, "ERROR: Couldn't find an opcode which could match this instruction.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileSet set;
        const Resolved r = resolveText(set, c.text);
        // Without this stop a text that fails to load would be judged as a failed resolution.
        ASSERT_TRUE(r.loaded) << r.err;
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CpiChecks, RepresentativeOpcodes)
{
    CorePerformanceProfile p;
    struct Case {
        const char* what;
        InstructionClass c;
        bool found;
        uint32_t opcode;
    };
    // In the first case bit 0 is in one pattern only and takes the opposite of its 1, bit 2 the
    // opposite of its 0, and the shared bit 1 stays 0: 0x10 plus 0x4 gives 0x14. In the third case
    // bit 0 may be neither 0 nor 1, so no opcode exists and the search has to give up. In the last
    // case bits 0 and 8 both have to be 1, giving 0x101.
    const Case cases[] = {
        {"forced and shared bits", makeClass("A", 0xF0, 0x10, {{0x3, 0x1}, {0x6, 0x2}}), true, 0x14},
        {"22 shared bits, found at once", makeClass("W", 0x7F000000, 0, {{0x3FFFFF, 0x3FFFFF}, {0x3FFFFF, 0}}), true,
         0x1},
        {"24 shared bits, none qualifies within the bound",
         makeClass("N", 0x7F000000, 0, {{0x1, 0x0}, {0x1, 0x1}, {0xFFFFFE, 0x0}, {0xFFFFFE, 0x2}}), false, 0},
        {"two clusters",
         makeClass("T", 0xF0000000, 0, {{0x3, 0x3}, {0x300, 0x300}, {0x1, 0x0}, {0x100, 0x0}}), true, 0x101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t opcode = 0;
        testsupport::OutputCapture err(2);
        EXPECT_EQ(findRepresentativeOpcode(p, c.c, opcode), c.found);
        EXPECT_EQ(err.stop(), c.found ? "" : "ERROR: Couldn't find an opcode which could match this instruction.\n");
        // The opcode means something only when one was found; the 0 in the failing case is a
        // filler.
        if (c.found) {
            EXPECT_EQ(opcode, c.opcode);
        }
    }
}

TEST(CpiChecks, SizeMismatchBelowARoot)
{
    CorePerformanceProfile p("P");
    OpcodeEntry root;
    root.mask = 0xF0;
    root.value = 0x10;
    root.name = "R";
    root.instructionSize = 2;
    // Copied while root has no children yet, so wide starts without any; the same holds for below.
    OpcodeEntry wide = root;
    wide.mask = 0xFF;
    wide.value = 0x13;
    wide.name = "W";
    wide.instructionSize = 4;
    OpcodeEntry below = wide;
    below.name = "Below";
    // Children are stored by value, so the tree is put together from the bottom up: a child added
    // to wide after wide is in root would be missing from the table.
    wide.children.push_back(below);
    root.children.push_back(wide);
    p.tables[0].entries.push_back(root);
    testsupport::OutputCapture err(2);
    EXPECT_FALSE(p.checkSizes());
    // Below has the wrong size too, but only W, the topmost mismatch, is reported.
    EXPECT_EQ(err.stop(), "ERROR: Inst \"W\" has size 4 but its root is Inst \"R\" of size 2.\n");
}

TEST(CpiDump, EntriesProfilesAndMappings)
{
    OpcodeEntry add;
    add.mask = 0xF0;
    add.value = 0x10;
    add.cpi = 1.5;
    add.name = "ADD";
    std::ostringstream line;
    // The second argument is the indent in spaces. Without prohibited patterns that part of the
    // line is left out.
    add.dump(line, 4);
    EXPECT_EQ(line.str(), "    (0x000000f0|0x00000010) Cpi:1.5 Name:ADD\n");

    ProfileSet set;
    // B is meant for one CPU type, so it shows up only in that profile, which also holds A as part
    // of its copy of the default one. There B is nested under A and indented by four more spaces.
    // A single pattern is printed in round brackets, several as a list joined by &&.
    const Resolved r = resolveText(set, "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ProhibitedMask=0x3 "
                                        "ProhibitedValue=0x1\n"
                                        "DefineClass B Mask=0xFF Value=0x12 ISet=Y32 ProhibitedMask=0x100 "
                                        "ProhibitedValue=0x100 ProhibitedMask=0xA00 ProhibitedValue=0x200\n"
                                        "DefineCpi A ISet=Y32 Cpi=2\nDefineCpi B ISet=Y32 Cpi=3 "
                                        "CpuType=TAV_Pellix-K2\nMapCpu *.cpu0 ToCpuType=TAV_Pellix-K2\n");
    ASSERT_TRUE(r.result) << r.err;
    std::ostringstream out;
    set.dump(out);
    const std::string rule(80, '-');
    // Sets without entries still get a line with their default CPI, so the same text closes each
    // profile.
    const std::string otherSets = "Instruction Set: Y64 Default Cpi:1\nInstruction Set: Quirl Default Cpi:1\n"
                                  "Instruction Set: QLXR Default Cpi:1\n";
    EXPECT_EQ(out.str(), "CPI Per Class Mappings:\n*.cpu0 -> TAV_Pellix-K2\n" + rule +
                             "\nCore Performance Profile: Default TAV Core\n" + rule +
                             "\nInstruction Set: Y32 Default Cpi:1\n"
                             "    (0x000000f0|0x00000010) Prohibited(0x00000003|0x00000001) Cpi:2 Name:A\n" +
                             otherSets + rule + "\nCore Performance Profile: TAV_Pellix-K2\n" + rule +
                             "\nInstruction Set: Y32 Default Cpi:1\n"
                             "    (0x000000f0|0x00000010) Prohibited(0x00000003|0x00000001) Cpi:2 Name:A\n"
                             "        (0x000000ff|0x00000012) Prohibited[(0x00000100|0x00000100) && "
                             "(0x00000a00|0x00000200)] Cpi:3 Name:B\n" +
                             otherSets);
}

TEST(CpiLookup, MappingsChooseTheProfile)
{
    ProfileSet set;
    const Resolved r = resolveText(set, "DefineCpuType Fast ISets=Y32\nDefineCpuType Slow ISets=Y32\n"
                                        "Defaults ISet=Y32 Cpi=0.5 CpuType=Fast\n"
                                        "Defaults ISet=Y32 Cpi=4 CpuType=Slow\n"
                                        "MapCpu board.cpu* ToCpuType=Fast\nMapCpu board.cpu0 ToCpuType=Slow\n");
    ASSERT_TRUE(r.result) << r.err;
    // The start value shows that type is written only on a match.
    std::string type = "unchanged";
    testsupport::OutputCapture out(1);
    // Both mappings fit board.cpu0; the first one in the file wins, although the second is the
    // exact name.
    EXPECT_TRUE(set.matchCpuMapping("board.cpu0", type));
    EXPECT_EQ(type, "Fast");
    type = "unchanged";
    EXPECT_FALSE(set.matchCpuMapping("other.cpu0", type));
    EXPECT_EQ(type, "unchanged");
    // The core that matched nothing leaves no line.
    EXPECT_EQ(out.stop(), "CPIPerClassPlugin:board.cpu0 matched board.cpu* (mapped to Fast)\n");
    // profileFor goes by type name alone, so Slow can be reached even though its mapping lost.
    EXPECT_EQ(set.profileFor("Slow").computeCpi(0x13, RV), 4.0);
}

} // namespace
