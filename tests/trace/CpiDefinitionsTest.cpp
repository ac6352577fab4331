// The CPI plug-in's instruction-set utilities, its definitions store and the definition-file parser.
#include "tests/trace/CpiTestFiles.h"
#include "trace/plugins/cpi/CPIPerClassParser.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace CPIPerClass;
using cpitest::load;
using cpitest::withPath;

// Walks the static helpers in turn: keyword to set number, set number to name, opcode size by set,
// and the wildcard comparison. Error text is compared in full together with the return value, so
// rewording a message or printing an extra one fails here.
TEST(CpiUtils, KeywordsNamesAndOpcodeSizes)
{
    struct Case {
        const char* keyword;
        // Written as plain numbers rather than enumerators, which pins the numbering itself: 0 to
        // 3 are real sets, 4 is the invalid marker that unknown keywords return, and 5 is the
        // any-set wildcard.
        int set;
        const char* err;
    };
    // Two spellings, "Quirl" and "Q32", lead to set 2. The lookup is case-sensitive and takes the
    // keyword as it stands, so quotation marks count as part of it and an empty keyword is
    // reported like any other unknown one.
    const Case cases[] = {
        {"Y32", 0, ""},
        {"Y64", 1, ""},
        {"Quirl", 2, ""},
        {"Q32", 2, ""},
        {"QLXR", 3, ""},
        {"*", 5, ""},
        {"quirl", 4, "Unknown Instruction Set : 'quirl'\n"},
        {"q32", 4, "Unknown Instruction Set : 'q32'\n"},
        {"y32", 4, "Unknown Instruction Set : 'y32'\n"},
        {"RV32IMAC", 4, "Unknown Instruction Set : 'RV32IMAC'\n"},
        {"\"Y32\"", 4, "Unknown Instruction Set : '\"Y32\"'\n"},
        {"", 4, "Unknown Instruction Set : ''\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // Captures descriptor 2 and has to exist before the call under test. A new capture per row
        // keeps one row's messages out of the next row's comparison, and the empty expectations
        // prove that valid keywords print nothing.
        testsupport::OutputCapture err(2);
        EXPECT_EQ(Utils::GetInstructionSet(c.keyword), c.set);
        EXPECT_EQ(err.stop(), c.err);
    }
    // Indexed by set number, so the order matters. There is one name per set, which means "Q32"
    // does not survive a round trip: it becomes 2 and comes back as "Quirl".
    const char* const names[] = {"Y32", "Y64", "Quirl", "QLXR", "MAX Instruct Set (alias Invalid Instruct Set)", "*"};
    for (int set = 0; set < 6; ++set)
        EXPECT_EQ(Utils::GetInstructionSetName(set), names[set]) << set;
    // The two values just outside the valid range 0 to 5. The invalid marker 4 lies inside that
    // range and has a printable name, so it does not throw.
    for (int broken : {-1, 6}) {
        testsupport::OutputCapture err(2);
        // A hand-written try block is used because the exception's text is checked as well as its
        // type; the failure after the call catches the case where nothing is thrown.
        try {
            Utils::GetInstructionSetName(broken);
            ADD_FAILURE() << "no exception for " << broken;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error with broken CPIPerClass::Utils::EnumInstructSet values");
        }
        EXPECT_EQ(err.stop(), "Unknown Enum Instruction Set Value\n");
    }

    struct Size {
        uint32_t opcode;
        int set;
        uint32_t size;
    };
    // For Quirl and QLXR the top of the opcode decides: 0xE7FFFFFF is the last 2-byte value and
    // 0xE8000000 the first 4-byte one. The other sets give 4 whatever the opcode, as 0x00000001
    // and 0xFFFFFFFF in Y32 show.
    const Size sizes[] = {
        {0x00000001u, Utils::Y32, 4},   {0xFFFFFFFFu, Utils::Y32, 4},   {0x00000001u, Utils::Y64, 4},
        {0xE7FFFFFFu, Utils::Y64, 4},   {0xE7FFFFFFu, Utils::Quirl, 2}, {0xE8000000u, Utils::Quirl, 4},
        {0x0000FFFFu, Utils::Quirl, 2}, {0xFFFFFFFFu, Utils::QLXR, 4},  {0xE7FFFFFFu, Utils::QLXR, 2},
        {0x00000002u, Utils::AnyInstructSet, 4},
    };
    for (const Size& c : sizes)
        EXPECT_EQ(Utils::GetInstructionSize(c.opcode, c.set), c.size) << std::hex << c.opcode << " in " << c.set;
    // The invalid marker is a legal enumerator, so its size query reports the problem and still
    // returns 4 instead of throwing.
    testsupport::OutputCapture err(2);
    EXPECT_EQ(Utils::GetInstructionSize(0x00000001u, Utils::InvalidInstructSet), 4u);
    EXPECT_EQ(err.stop(), "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:MAX Instruct "
                          "Set (alias Invalid Instruct Set)\n");
    // Out-of-range numbers fail in the name lookup, whose message and exception are what surface
    // here; the "called with unknown Instruction Set" text from the case above does not appear.
    for (int broken : {-1, 6}) {
        testsupport::OutputCapture err2(2);
        EXPECT_THROW(Utils::GetInstructionSize(0x13u, broken), std::runtime_error);
        EXPECT_EQ(err2.stop(), "Unknown Enum Instruction Set Value\n");
    }

    // A lone "*" on either side matches whatever is on the other. Otherwise the strings must be
    // identical, case included. "**" is ordinary text here, unlike in the CPU mapping patterns
    // tested further down, where it matches.
    EXPECT_TRUE(Utils::WildcardEquals("*", "TAV_Pellix-K2"));
    EXPECT_TRUE(Utils::WildcardEquals("TAV_Pellix-K2", "*"));
    EXPECT_TRUE(Utils::WildcardEquals("", ""));
    EXPECT_FALSE(Utils::WildcardEquals("Abc", "abc"));
    EXPECT_FALSE(Utils::WildcardEquals("**", "abc"));
}

// Covers the overload that sizes a whole class encoding instead of one opcode. With Quirl or QLXR,
// an encoding that says nothing about the upper 16 bits is 2 bytes long; one that does is 4 bytes
// if some 32-bit prefix is compatible with the mask and value and is not prohibited.
TEST(CpiUtils, SizeOfAClassEncoding)
{
    // Expected when the upper half is constrained but no 32-bit prefix remains possible. The
    // result then falls back to 2 along with this message.
    const char* misidentified =
        "CPIPerClass:Utils::GetInstructionSize() mis-identified a instruction as being a 32-bit instruction\n";
    struct Case {
        const char* what;
        uint32_t mask, value;
        // Opcodes matching one of these mask and value pairs are excluded from the class. They
        // influence the size twice: their mask bits count as a constraint on the upper half, and
        // they can rule out a prefix.
        std::vector<ProhibitedPattern> prohibited;
        const char* keyword;
        uint32_t size;
        std::string err;
    };
    // The prefixes are the top five bits 11101, 11110 and 11111. Value 0x40000000 under mask
    // 0xF8000000 fixes them to 01000, so none fits. Prohibiting 0xE0000000 under 0xE0000000
    // removes all three at once, since each begins with 111, while prohibiting the first two by
    // their full five bits leaves 0xF8000000. Value 0xE800 is no prefix, as it lies in the lower
    // half. The unknown keyword prints two messages and gives 4.
    const Case cases[] = {
        {"any set", 0xFF00, 0x1200, {}, "*", 4, ""},
        {"Y32", 0xFF00, 0x1200, {}, "Y32", 4, ""},
        {"Y64", 0, 0, {}, "Y64", 4, ""},
        {"Quirl without upper bits", 0xFF00, 0x1200, {}, "Quirl", 2, ""},
        {"Q32 is Quirl", 0xFF00, 0x1200, {}, "Q32", 2, ""},
        {"QLXR without upper bits", 0xFFFF, 0xE800, {}, "QLXR", 2, ""},
        {"second prefix", 0xF8000000, 0xF0000000, {}, "Quirl", 4, ""},
        {"first prefix", 0xF8000000, 0xE8000000, {}, "QLXR", 4, ""},
        {"an upper bit below the prefix, first prefix taken", 0x00010000, 0, {}, "Quirl", 4, ""},
        {"an upper bit only in a prohibited pattern", 0xFF00, 0, {{0x00010000, 0}}, "Quirl", 4, ""},
        {"no prefix fits", 0xF8000000, 0x40000000, {}, "Quirl", 2, misidentified},
        {"first two prefixes prohibited, the third fits", 0x00010000, 0,
         {{0xF8000000, 0xE8000000}, {0xF8000000, 0xF0000000}}, "Quirl", 4, ""},
        {"every prefix prohibited", 0x08000000, 0, {{0xE0000000, 0xE0000000}}, "QLXR", 2, misidentified},
        {"lower case", 0xFF00, 0, {}, "quirl", 4,
         "Unknown Instruction Set : 'quirl'\nCPIPerClass::Utils::GetInstructionSize() called with unknown Instruction "
         "Set:quirl\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::OutputCapture err(2);
        EXPECT_EQ(Utils::GetInstructionSize(c.mask, c.value, c.prohibited, c.keyword), c.size);
        EXPECT_EQ(err.stop(), c.err);
    }
}

// A file of one or two lines and what loading it prints: store and parser messages.
struct FileCase {
    // Goes into the scoped trace, so a failing row can be told from its neighbours in the shared
    // loop.
    const char* what;
    std::string text;
    // 0 when the whole file loads, -1 as soon as a statement, the mixing or the final ambiguity
    // check fails.
    int result;
    std::string err; // "$F" stands for the file's path
};

// Loads each text into a parser of its own, so definitions from one case cannot clash with those
// of the next. The path is put into the expected text just before comparing, because it is not
// known when the tables are written.
void runFileCases(const std::vector<FileCase>& cases)
{
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPIPerClassParser parser;
        const cpitest::Loaded loaded = load(parser, c.text);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.err, withPath(c.err));
    }
}

// Ends in a space, just as kSet begins with one, so pieces can be joined without extra separators.
// Dropping either space changes both the parsed statement and the quoted line in the expected
// message.
const std::string kClass = "DefineClass ";
const std::string kSet = " ISet=Y32";

// Exercises the store's consistency rules through the parser. Two kinds of failure appear: a
// statement rejected as it is added, which ends with the quoted line and its number, and an
// ambiguity found across the definitions, which names no line.
TEST(CpiDefinitions, EachDefinitionIsCheckedAsItIsAdded)
{
    const std::string failed = "ERROR [$F, Line:2] \"";
    // Value bits must lie inside their mask: 0x0F under 0xF0 leaves 0x0F uncovered. A prohibited
    // mask may not share bits with the class mask, as 0x10 does with 0xF0. Names and encodings
    // clash when both instruction set and CPU type overlap, and "*" overlaps with everything, so
    // two different named CPUs may reuse a name. For CPIs, "any set on one CPU" and "one set on
    // any CPU" are equally specific; for Y32 on that CPU neither wins unless an entry naming both
    // exists.
    runFileCases({
        {"value outside the mask", "\n" + kClass + "A Mask=0xF0 Value=0x0F" + kSet, -1,
         "ERROR: The Value isn't masked by the Mask\n" + failed + kClass + "A Mask=0xF0 Value=0x0F" + kSet +
             "\" Line Contains Errors\n"},
        {"prohibited value outside its mask",
         "\n" + kClass + "A Mask=0xF0 Value=0x10 ProhibitedMask=0x1 ProhibitedValue=0x2" + kSet, -1,
         "ERROR: The prohibited value isn't masked by the prohibited mask\n" + failed + kClass +
             "A Mask=0xF0 Value=0x10 ProhibitedMask=0x1 ProhibitedValue=0x2" + kSet + "\" Line Contains Errors\n"},
        {"mask and prohibited mask share a bit",
         "\n" + kClass + "A Mask=0xF0 Value=0x10 ProhibitedMask=0x10 ProhibitedValue=0x0" + kSet, -1,
         "ERROR: The Value Mask and Prohibited Mask have bits in common.\n" + failed + kClass +
             "A Mask=0xF0 Value=0x10 ProhibitedMask=0x10 ProhibitedValue=0x0" + kSet + "\" Line Contains Errors\n"},
        {"same encoding for any set and Y32",
         kClass + "A Mask=0xF0 Value=0x10 ISet=*\n" + kClass + "B Mask=0xF0 Value=0x10" + kSet, -1,
         "Error: Instruction class \"B\" has the same encoding as \"A\" for the same instruction set and cpu type.\n"
         "ERROR [$F, Line:2] \"" + kClass + "B Mask=0xF0 Value=0x10" + kSet + "\" Line Contains Errors\n"},
        {"different prohibited patterns are different encodings",
         kClass + "A Mask=0xF0 Value=0x10 ISet=*\n" + kClass +
             "B Mask=0xF0 Value=0x10 ProhibitedMask=0x1 ProhibitedValue=0x1" + kSet, 0, ""},
        {"a class named like a mix-in",
         "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\n" + kClass + "M Mask=0xF0 Value=0x10" + kSet, -1,
         "ERROR: The same name \"M\" is used within the same instruction set and CPU type.\n" + failed + kClass +
             "M Mask=0xF0 Value=0x10" + kSet + "\" Line Contains Errors\n"},
        {"any CPU and a named CPU clash",
         kClass + "A Mask=0xF0 Value=0x10" + kSet + "\n" + kClass + "A Mask=0xF0 Value=0x20" + kSet +
             " CpuType=TAV_Pellix-K2", -1,
         "ERROR: The same name \"A\" is used within the same instruction set and CPU type.\n" + failed + kClass +
             "A Mask=0xF0 Value=0x20" + kSet + " CpuType=TAV_Pellix-K2\" Line Contains Errors\n"},
        {"two named CPUs do not clash",
         "DefineCpuType X ISets=Y32\n" + kClass + "A Mask=0xF0 Value=0x10" + kSet + " CpuType=X\n" + kClass +
             "A Mask=0xF0 Value=0x20" + kSet + " CpuType=TAV_Pellix-K2", 0, ""},
        {"a CPU type defined only later",
         "\n" + kClass + "A Mask=0xF0 Value=0x10" + kSet + " CpuType=X\nDefineCpuType X ISets=Y32", -1,
         "Unknown Cpu Type: 'X' (Any user defined CPU Types must be defined before use)\n" + failed + kClass +
             "A Mask=0xF0 Value=0x10" + kSet + " CpuType=X\" Line Contains Errors\n"},
        {"MapCpu to any CPU", "\nMapCpu cpu0 ToCpuType=*", -1,
         "ERROR: Nonsense to MapCPU to * (any) CPU\n" + failed + "MapCpu cpu0 ToCpuType=*\" Line Contains Errors\n"},
        {"a mix-in whose value leaves its mask", "\nDefineMixIn M Suffix=x Mask=0x1 Value=0x3", -1,
         "ERROR: The Value isn't masked by the Mask\n" + failed +
             "DefineMixIn M Suffix=x Mask=0x1 Value=0x3\" Line Contains Errors\n"},
        {"two mix-ins of one name",
         "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineMixIn M Suffix=y Mask=0x2 Value=0x2", -1,
         "ERROR: The same name \"M\" is used for a Mix-In as already exists.\n" + failed +
             "DefineMixIn M Suffix=y Mask=0x2 Value=0x2\" Line Contains Errors\n"},
        {"equal any/any defaults", "Defaults ISet=* Cpi=2\nDefaults ISet=* Cpi=2.0", 0, ""},
        {"different any/any defaults", "Defaults ISet=* Cpi=2\nDefaults ISet=* Cpi=3", -1,
         "Error: More than one default CPI matching any ISet with any CPU Typename.\n"
         "Failed to sort or deal with ambiguity\n"},
        {"a CPI for any set on one CPU and for one set on any CPU",
         "DefineCpi C ISet=* Cpi=2 CpuType=TAV_Pellix-K2\nDefineCpi C ISet=Y32 Cpi=3", -1,
         "ERROR: Two CPI values for Class \"C\" that could apply for CPU \"TAV_Pellix-K2\" with the instruction set as "
         "\"Y32\"\nERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\n"
         "Failed to sort or deal with ambiguity\n"},
        {"the specific CPI settles it",
         "DefineCpi C ISet=* Cpi=2 CpuType=TAV_Pellix-K2\nDefineCpi C ISet=Y32 Cpi=3\n"
         "DefineCpi C ISet=Y32 Cpi=4 CpuType=TAV_Pellix-K2", 0, ""},
        {"defaults for any set on one CPU and one set on any CPU",
         "Defaults ISet=* Cpi=2 CpuType=TAV_Pellix-K2\nDefaults ISet=Y32 Cpi=3", -1,
         "ERROR: Two defaults for CPI that could apply for CPU \"TAV_Pellix-K2\" with the instruction set as Y32\n"
         "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\nFailed to sort or deal with ambiguity\n"},
        {"both overlap checks run",
         "Defaults ISet=* Cpi=2 CpuType=TAV_Pellix-K2\nDefaults ISet=Y32 Cpi=3\n"
         "DefineCpi C ISet=* Cpi=2 CpuType=TAV_Pellix-K2\nDefineCpi C ISet=Y32 Cpi=3", -1,
         "ERROR: Two defaults for CPI that could apply for CPU \"TAV_Pellix-K2\" with the instruction set as Y32\n"
         "ERROR: Two CPI values for Class \"C\" that could apply for CPU \"TAV_Pellix-K2\" with the instruction set as "
         "\"Y32\"\nERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.\n"
         "Failed to sort or deal with ambiguity\n"},
    });
}

// The sort has to be stable and go from general to specific.
TEST(CpiDefinitions, SortsDefaultsAndCpisFromGeneralToSpecific)
{
    CPIPerClassParser parser;
    // The six entries cover the four combinations of set and CPU, two of them twice. Their names
    // differ on purpose: c and b overlap for Y32 on X, and under one name that would be refused as
    // ambiguous. X is defined first because a CPU type must be known before it is used.
    ASSERT_EQ(load(parser, "DefineCpuType X ISets=Y32\n"
                           "DefineCpi a ISet=Y32 Cpi=1 CpuType=X\n"
                           "DefineCpi b ISet=Y32 Cpi=1\n"
                           "DefineCpi c ISet=* Cpi=1 CpuType=X\n"
                           "DefineCpi d ISet=* Cpi=1\n"
                           "DefineCpi e ISet=Y32 Cpi=1 CpuType=X\n"
                           "DefineCpi f ISet=* Cpi=1\n")
                  .result,
              0);
    std::string order;
    for (const CpiEntry& e : parser.definitions.cpis)
        order += e.name;
    // d and f match any set and any CPU, c any set on one CPU, b one set on any CPU, and a and e
    // name both. Within a pair the file order is kept: d before f, a before e. So a CPU
    // restriction ranks below an instruction set restriction.
    EXPECT_EQ(order, "dfcbae");
}

// Applying a mix-in to a group creates a suffixed copy of each member, going into nested groups,
// and then a suffixed group holding the copies. The unmixed originals stay as they were.
TEST(CpiDefinitions, MixingBuildsDerivedClassesAndGroupsDepthFirst)
{
    CPIPerClassParser parser;
    // H carries no Mix of its own and is reached through both G and K. That makes this input show
    // two things: nested groups are mixed on demand, and a second request for the same mix reuses
    // the existing result.
    const cpitest::Loaded loaded = load(parser, kClass + "A Mask=0xF0 Value=0x10" + kSet + "\n" + kClass +
                                                    "B Mask=0xF0 Value=0x20" + kSet + "\n"
                                                    "DefineMixIn M Suffix=x Mask=0x100 Value=0x100\n"
                                                    "DefineGroup H ISet=Y32 Classes=B\n"
                                                    "DefineGroup G ISet=Y32 Classes=A,H Mix=M\n"
                                                    "DefineGroup K ISet=Y32 Classes=H Mix=M\n");
    ASSERT_EQ(loaded.result, 0) << loaded.err;
    // A reference into the parser, so the parser has to outlive it.
    const Definitions& d = parser.definitions;
    std::string classes;
    // The star marks classes that came from mixing rather than from a DefineClass statement.
    for (const InstructionClass& c : d.classes)
        classes += c.name + (c.declared ? "" : "*") + " ";
    EXPECT_EQ(classes, "A B A_x* B_x* ");
    std::string groups;
    for (const InstructionGroup& g : d.groups) {
        groups += g.name + "(";
        for (const std::string& m : g.members)
            groups += m + " ";
        groups += ") ";
    }
    // H_x stands before G_x because a nested group must be complete before the group that lists
    // it. It appears once, although K asks for it again, and K_x simply refers to it.
    EXPECT_EQ(groups, "H(B ) G(A H ) K(H ) H_x(B_x ) G_x(A_x H_x ) K_x(H_x ) ");
    const InstructionClass* ax = d.FindClass("A_x", Utils::Y32, "*");
    ASSERT_NE(ax, nullptr);
    // Class and mix-in are combined by OR: 0xF0 | 0x100 is 0x1F0 for the mask, and 0x10 | 0x100 is
    // 0x110 for the value on the next line.
    EXPECT_EQ(ax->mask, 0x1F0u);
    EXPECT_EQ(ax->value, 0x110u);
}

// Failures while groups are resolved. They involve several definitions at once, so these messages
// carry names instead of a file position.
TEST(CpiDefinitions, MixingMessages)
{
    const std::string classA = kClass + "A Mask=0xF0 Value=0x10" + kSet + "\n";
    // A mixed with mask 1 and value 1 becomes 0xF1/0x11: that is exactly Y's encoding, and it
    // differs from the declared A_x with 0xF/0x1, so both cases fail. Classes and groups share
    // their names, which is why a class called G_x blocks the mixed group even though A_x itself
    // could be made. Circles are found even without a Mix, and the reported chain starts at the
    // first group of the circle: entering from G prints H, K, H and leaves G out.
    runFileCases({
        {"mix-in masks overlap the class",
         classA + "DefineMixIn M Suffix=x Mask=0x10 Value=0x0\nDefineGroup G ISet=Y32 Classes=A Mix=M\n", -1,
         "Unable to Mix \"M\" with the Class \"A\" as their Mask|Value conflicit.\n"},
        {"an unknown mix-in", classA + "DefineGroup G ISet=Y32 Classes=A Mix=M\n", -1,
         "ERROR: Unable to find a definition for the Mix type:M\n"},
        {"a member that is nothing",
         classA + "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineGroup G ISet=Y32 Classes=A,Z Mix=M\n", -1,
         "No definition for the group named:\"Z\"\n"},
        {"a different class has the mixed name",
         classA + kClass + "A_x Mask=0xF Value=0x1" + kSet +
             "\nDefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineGroup G ISet=Y32 Classes=A Mix=M\n", -1,
         "There already exists an Instruction Class \"A_x\" which conflicts with the Mixed Class formed from "
         "Instruction Class \"A\" and MixInType \"M\"\n"},
        {"a mixed class with an encoding already taken",
         classA + kClass + "Y Mask=0xF1 Value=0x11" + kSet +
             "\nDefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineGroup G ISet=Y32 Classes=A Mix=M\n", -1,
         "Error: Instruction class \"A_x\" has the same encoding as \"Y\" for the same instruction set and cpu type.\n"
         "Unable to Mix \"M\" with the Class \"A\" (See above in the error log)\n"},
        {"a mixed group whose name is taken",
         classA + kClass + "G_x Mask=0xF Value=0x2" + kSet +
             "\nDefineMixIn M Suffix=x Mask=0x100 Value=0x100\nDefineGroup G ISet=Y32 Classes=A Mix=M\n", -1,
         "ERROR: The same name \"G_x\" is used within the same instruction set and CPU type.\n"
         "Unable to Mix \"M\" with the Group \"G\" (See above in the error log)\n"},
        {"a group containing itself, directly",
         classA + "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineGroup G ISet=Y32 Classes=A,G Mix=M\n", -1,
         "ERROR: Circular dependency detected: G contains G\n"},
        {"a group containing itself through another",
         classA + "DefineGroup G ISet=Y32 Classes=A,H\nDefineGroup H ISet=Y32 Classes=G\n", -1,
         "ERROR: Circular dependency detected: G contains H contains G\n"},
        {"a circle reached by a Mix",
         classA + "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nDefineGroup H ISet=Y32 Classes=K\n"
                  "DefineGroup K ISet=Y32 Classes=H\nDefineGroup G ISet=Y32 Classes=A,H Mix=M\n", -1,
         "ERROR: Circular dependency detected: H contains K contains H\n"},
    });
}

// A mixed class must still keep its mask and its prohibited masks apart. Prohibited bits that the
// mix-in now fixes to the same value are always met and need no test, so they are removed. If a
// fixed bit contradicts the pattern, the pattern can no longer match and is dropped as a whole.
TEST(CpiDefinitions, MixingReducesOrDropsProhibitedPatterns)
{
    CPIPerClassParser parser;
    // The mix-in mask 0x501 covers bits 0, 8 and 10, and its value 0x401 sets bits 0 and 10 while
    // leaving bit 8 clear. Each of the three prohibited patterns meets one of these bits.
    const cpitest::Loaded loaded =
        load(parser, kClass +
                         "A Mask=0xF0 Value=0x10 ProhibitedMask=0x3 ProhibitedValue=0x1 ProhibitedMask=0xC00 "
                         "ProhibitedValue=0x400 ProhibitedMask=0x100 ProhibitedValue=0x100" + kSet + "\n"
                         "DefineMixIn M Suffix=x Mask=0x501 Value=0x401\n"
                         "DefineGroup G ISet=Y32 Classes=A Mix=M\n");
    ASSERT_EQ(loaded.result, 0) << loaded.err;
    const InstructionClass* ax = parser.definitions.FindClass("A_x", Utils::Y32, "*");
    ASSERT_NE(ax, nullptr);
    // 0xF0 | 0x501 for the mask, and 0x10 | 0x401 for the value below.
    EXPECT_EQ(ax->mask, 0x5F1u);
    EXPECT_EQ(ax->value, 0x411u);
    // (3,1) agrees with bit 0 set: reduced to (2,0). (0xC00,0x400) agrees with bit 10 set: (0x800,0).
    // (0x100,0x100) is contradicted by bit 8 clear: dropped.
    ASSERT_EQ(ax->prohibited.size(), 2u);
    // The surviving patterns keep their declared order. The inner parentheses are needed because
    // the preprocessor would otherwise split the macro argument at the comma inside the braces.
    EXPECT_EQ(ax->prohibited[0], (ProhibitedPattern{0x2, 0x0}));
    EXPECT_EQ(ax->prohibited[1], (ProhibitedPattern{0x800, 0x0}));
}

// A star stands for any run of characters, including none, and the text between stars must appear
// in order. The whole name has to be used up.
TEST(CpiDefinitions, CpuMappingPatterns)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The text after a star is taken at its first occurrence, with no second try further on. So
    // "a*b" fails on "abb": the first b is consumed and the last one is left over. "*.cpu0" fails
    // on "board.cpu0.cpu0" for the same reason. A trailing star absorbs the rest, which lets "*a*"
    // match "bab". "board.*" needs the dot but nothing after it.
    const Case cases[] = {
        {"board.cpu0", "board.cpu0", true},
        {"board.cpu0", "board.cpu01", false},
        {"board.*", "board.cpu0", true},
        {"board.*", "board.", true},
        {"board.*", "board", false},
        {"*", "", true},
        {"*", "anything", true},
        {"*.cpu0", "board.cpu0", true},
        {"*.cpu0", "board.cpu0.cpu0", false},
        {"*cpu0", "cpu0", true},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "abb", false},
        {"*a*", "bab", true},
        {"x*y*z", "x1y2z", true},
        {"x*y*z", "xz", false},
        {"**", "q", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ((CpuMapping{c.pattern, "T"}.matches(c.name)), c.matches);
    }
}

// One statement per case, each in a file of its own, to pin the parser's diagnostics. Rejected
// statements print their specific messages first and the general line error last.
TEST(CpiParser, StatementsAndTheirMessages)
{
    const std::string at = "ERROR [$F, Line:1] ";
    // The closing message shared by failing statements. The loop below appends it, so the table
    // lists just what comes before it, and an empty text with result -1 means that this message
    // stands alone.
    const auto bad = [&](const std::string& line) { return at + "\"" + line + "\" Line Contains Errors\n"; };
    const auto lineMessage = [&](const std::string& message) { return at + message + "\n"; };
    // Some diagnostics repeat the statement and others do not, hence two helpers; swapping them
    // changes the expected text.
    const auto quotedMessage = [&](const std::string& line, const std::string& message) {
        return at + "\"" + line + "\" " + message + "\n";
    };
    struct Case {
        std::string line;
        int result;
        std::string err;
    };
    // A "#" starts a comment only at the beginning of a line, after optional blanks; behind a
    // statement it is a syntax error. A name counts as present once something follows it:
    // "DefineCpuType X" misses its name, while the same text with a trailing space gets as far as
    // the attributes. A repeated ISet is treated as an unknown attribute, whereas prohibited pairs
    // may repeat. Hexadecimal needs a lower-case "0x". Blanks around "=" are accepted, and CPI
    // names, unlike class names, are not limited to certain characters.
    std::vector<Case> cases = {
        {"# a comment", 0, ""},
        {"  \t # indented comment", 0, ""},
        {"   \t ", 0, ""},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 # note", -1,
         lineMessage("Syntax Error: Unexpected token") +
             quotedMessage("DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 # note",
                           "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, "
                           "ProhibitedMask and ProhibitedValue")},
        {"DefineClass", -1, lineMessage("Missing Mask attribute")},
        {"DefineClass A", -1, lineMessage("Missing Instruction Class Name property")},
        {"DefineClass A$ Mask=1 Value=1 ISet=Y32", -1,
         lineMessage("Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' characters.")},
        {"DefineClass A Mask=0X0 Value=0 ISet=Y32", -1, lineMessage("Missing Mask attribute")},
        {"DefineClass A Mask=abc Value=0 ISet=Y32", -1, lineMessage("Missing Mask attribute")},
        {"DefineClass A Mask=0xF0 Value=x1 ISet=Y32", -1, lineMessage("Missing Value attribute")},
        {"DefineClass A Mask=0xF0 Value=0x10", -1, lineMessage("Missing ISet attribute")},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=\"Y32\"", -1,
         "Unknown Instruction Set : '\"Y32\"'\n"
         "CPIPerClass::Utils::GetInstructionSize() called with unknown Instruction Set:\"Y32\"\n"
         "Unknown Instruction Set : '\"Y32\"'\n"},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ProhibitedMask=0x1", -1,
         quotedMessage("DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ProhibitedMask=0x1",
                       "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs if either "
                       "are present.")},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 Other=1", -1,
         quotedMessage("DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 Other=1",
                       "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, ProhibitedMask "
                       "and ProhibitedValue")},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ISet=Y32", -1,
         quotedMessage("DefineClass A Mask=0xF0 Value=0x10 ISet=Y32 ISet=Y32",
                       "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, ProhibitedMask "
                       "and ProhibitedValue")},
        {"DefineClass A =0xF0", -1, lineMessage("Syntax Error: '=' missing Left Hand Side") + lineMessage("Missing Mask attribute")},
        {"DefineClass A \"Mask=0xF0", -1, lineMessage("Contains un-matched '\"'") + lineMessage("Missing Mask attribute")},
        {"DefineClass A Mask=\"0xF0", -1, lineMessage("Contians un-matched '\"'") + lineMessage("Missing Mask attribute")},
        {"DefineClassA Mask=0 Value=0 ISet=Y32", 0, ""},
        {"   DefineClass A Mask = 0 Value =0 ISet= Y32 CpuType=TAV_Pellix-K2", 0, ""},
        {"DefineClass A Mask=00 Value=-0 ISet=Y32 ProhibitedMask=0x1 ProhibitedValue=0x0 ProhibitedMask=2 "
         "ProhibitedValue=0",
         0, ""},
        {"x DefineClass A Mask=0 Value=0 ISet=Y32", -1, ""},
        {"DefineMixIn M Suffix=x Mask=1", -1, quotedMessage("DefineMixIn M Suffix=x Mask=1", "Should have attributes Mask, Value and Suffix")},
        {"DefineMixIn M Suffix=x$ Mask=1 Value=1", -1,
         lineMessage("Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.")},
        {"DefineMixIn M Sfx=x Mask=1 Value=1", -1, lineMessage("Missing Suffix attribute")},
        {"DefineMixIn M.1 Suffix=x Mask=1 Value=1", -1,
         lineMessage("Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' characters.")},
        {"DefineMixIn M", -1, lineMessage("Missing Mix In Class Name property")},
        {"DefineGroup G ISet=Y32", -1,
         quotedMessage("DefineGroup G ISet=Y32",
                       "Should have attributes ISet and Classes with optional attributes CpuType and Mix")},
        {"DefineGroup G ISet=Y32 Classes=A,B,", -1,
         "ERROR [$F] Ill Formed Comma-separated list\n" + lineMessage("Missing Classes attribute")},
        {"DefineGroup G ISet=Y32 Classes=\"A", -1,
         lineMessage("Contians un-matched '\"'") +
             quotedMessage("DefineGroup G ISet=Y32 Classes=\"A",
                           "Should have attributes ISet and Classes with optional attributes CpuType and Mix")},
        {"DefineGroup G ISet=Y32 Classes=A Other=1", -1,
         quotedMessage("DefineGroup G ISet=Y32 Classes=A Other=1",
                       "Unknown attribute present. Accepts ISet and Classes and optionally CpuType and Mix.")},
        {"DefineGroup G.1 ISet=Y32 Classes=A", -1,
         lineMessage("Invalid Instruction group name. Alphanumerical values only with '_ 'and '-' characters.")},
        {"DefineGroup G", -1, lineMessage("Missing Instruction Class Group property")},
        {"DefineCpi A ISet=Y32", -1,
         quotedMessage("DefineCpi A ISet=Y32", "Should have attributes ISet and Cpi with optional attribute CpuType.")},
        {"DefineCpi A ISet=Y32 Cpu=1", -1, lineMessage("Missing Cpi attribute")},
        {"DefineCpi A ISet=Y32 Cpi=0", -1,
         quotedMessage("DefineCpi A ISet=Y32 Cpi=0", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=Y32 Cpi=-1", -1,
         quotedMessage("DefineCpi A ISet=Y32 Cpi=-1", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=Y32 Cpi=nan", -1,
         quotedMessage("DefineCpi A ISet=Y32 Cpi=nan", "Cpi needs to be a positive non-zero number")},
        {"DefineCpi A ISet=Y32 Cpi=2 Other=1", -1,
         quotedMessage("DefineCpi A ISet=Y32 Cpi=2 Other=1", "Unknown attribute present. Accepts ISet, Cpi and CpuType")},
        {"DefineCpi A", -1, lineMessage("Missing Instruction Class Name property")},
        {"DefineCpi A.b$ ISet=Y32 Cpi=2", 0, ""},
        {"Defaults ISet=Y32 Cpi=1.5", 0, ""},
        {"Defaults Cpi=1.5 Foo=1", -1, lineMessage("Missing ISet attribute")},
        {"DefineCpuType X", -1, lineMessage("Missing CPU Type Name property")},
        {"DefineCpuType X ", -1, quotedMessage("DefineCpuType X ", "Should have attribute ISets")},
        {"DefineCpuType X Sets=Y32", -1, lineMessage("Missing ISets attribute")},
        {"DefineCpuType X ISets=Y32,RV32IMAC", -1, "Unknown Instruction Set : 'RV32IMAC'\n"},
        {"DefineCpuType X ISets=Y32 , *", 0, ""},
        {"MapCpu cpu0", -1, lineMessage("Missing CPU Instance Name property")},
        {"MapCpu cpu0 To=X Y=1", -1, quotedMessage("MapCpu cpu0 To=X Y=1", "Should have attribute ToCpuType")},
        {"MapCpu cpu0 To=X", -1, lineMessage("Missing ToCpuType attribute")},
        {"Include", -1, quotedMessage("Include", "Should have a single attribute FilePath")},
        {"Include Path=x", -1, lineMessage("Missing FilePath attribute")},
        {"Bogus statement", -1, ""},
    };
    // Not const, because the closing message is added to the expected text in place.
    for (Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (c.result != 0)
            c.err += bad(c.line);
        CPIPerClassParser parser;
        // The line break is added here rather than in the table, since the quoted statement in the
        // messages does not include it.
        const cpitest::Loaded loaded = load(parser, c.line + "\n");
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.err, withPath(c.err));
    }
}

// Looks at stored numbers and lists instead of messages, using spellings that the parser accepts
// but that are easy to change by accident.
TEST(CpiParser, ValuesAsTheStoreReceivesThem)
{
    CPIPerClassParser parser;
    // The first line ends in a carriage return and line feed, and its ISet is still recognised. A
    // name in Classes or Mix need not exist when the group is read, so M can stay undefined here.
    const cpitest::Loaded loaded =
        load(parser, "DefineClass A Mask=0xFFFFFFF0 Value=-0x10 ISet=Y32\r\n"
                     "DefineClass B Mask=017 Value=017 ISet=Y32 ProhibitedMask=0x100000 "
                     "ProhibitedValue=0 ProhibitedMask=0x200000 ProhibitedValue=0x200000\n"
                     "DefineClass C Mask=0x707F Value=0x13zz ISet=Y32\n"
                     "DefineClass D Mask=-1 Value=99999999999 ISet=Y32\n"
                     "DefineGroup G ISet=Y32 Classes=A , B ,C Mix=\"M\"\n"
                     "DefineCpuType T ISets=\"Y32\"\n");
    // The quoted instruction set is no keyword: the last line fails, the earlier ones are stored.
    EXPECT_EQ(loaded.result, -1);
    const Definitions& d = parser.definitions;
    ASSERT_EQ(d.classes.size(), 4u);
    // The negative number wraps to 32 bits: -0x10 becomes 0xFFFFFFF0, which lies inside the mask
    // of the same value.
    EXPECT_EQ(d.classes[0].value, 0xFFFFFFF0u);
    EXPECT_EQ(d.classes[0].instructionSize, 4u);
    // A leading zero means octal, so 017 is 15.
    EXPECT_EQ(d.classes[1].mask, 017u);
    ASSERT_EQ(d.classes[1].prohibited.size(), 2u);
    // Masks and values are paired in the order they are written.
    EXPECT_EQ(d.classes[1].prohibited[1], (ProhibitedPattern{0x200000, 0x200000}));
    EXPECT_EQ(d.classes[1].instructionSize, 4u);
    // Reading stops at the first character that is not a digit of the base, so "0x13zz" gives
    // 0x13.
    EXPECT_EQ(d.classes[2].value, 0x13u);
    EXPECT_EQ(d.classes[3].mask, 0xFFFFFFFFu);
    // 99999999999 is 0x174876E7FF; cutting it to 32 bits would give 0x4876E7FF instead.
    EXPECT_EQ(d.classes[3].value, 0xFFFFFFFFu); // too large: saturated
    ASSERT_EQ(d.groups.size(), 1u);
    // Blanks around the commas are not part of the names.
    EXPECT_EQ(d.groups[0].members, (std::vector<std::string>{"A", "B", "C"}));
    // Quotation marks stay in the stored text, which is also why the quoted instruction set above
    // matches no keyword.
    EXPECT_EQ(d.groups[0].mixIns, (std::vector<std::string>{"\"M\""}));
}

} // namespace
