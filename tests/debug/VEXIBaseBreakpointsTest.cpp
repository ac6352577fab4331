/*
 * Checks how a base sets, lists, configures, clears and refreshes breakpoints, by status, error
 * text and stored entries. VEXIBptSet files an accepted request in one of three lists, 0 for
 * program, 1 for register and 2 for memory breakpoints, and takes ids from one counter that the
 * lists share. Two activity words summarise these lists and follow each change. The table tests
 * build a new base per case, so ids and features do not carry over. Once a component is connected,
 * it answers the calls instead, and the base's own lists stay empty.
 */
#include "tests/debug/VEXIBaseExecFixtures.h"

#include "debug/UserVEXIImplementationProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using vexectest::TestBase;

// A base with one 8-bit space [0x1000, 0x1FFF] and two 32-bit registers, the second one breakable on writes.
class Breakpoints : public ::testing::Test {
protected:
    Breakpoints() { fill(base); }

    // Static, so that the table tests can give their own bases the same setup as the fixture's.
    // AddRegister makes the two entries known to the base, while the registers member holds the
    // values; a test can change a value there without adding the register again.
    static void fill(TestBase& target)
    {
        target.spaces = {{8, {{0x1000, 0x1FFF}}}};
        // The second value has 64 bits although its register is 32 wide, which lets a test see
        // whether a watched value is cut to the width.
        target.registers = {{32, 0x11}, {32, 0x1122334455667788ULL}};
        target.AddRegister(vexectest::registerEntry(0, 0), kl::VEXIRegisterDelegates{});
        target.AddRegister(vexectest::registerEntry(0, 1), kl::VEXIRegisterDelegates{});
    }

    // The other two builders start from this one. The type is a plain number cast to the enum, so
    // tests can also ask for numbers such as 0x8020. The breakpoint starts enabled, which matters
    // because disabled ones do not count in the activity words. Fields not set here keep the
    // defaults of the request type.
    static eslapi::VEXIBptRequest_t program(uint64_t address, uint32_t type = eslapi::VEXI_BPT_PROGRAM)
    {
        eslapi::VEXIBptRequest_t request;
        request.type = static_cast<eslapi::VEXIBptType_t>(type);
        request.enabled = 1;
        request.address.location.addr = address;
        return request;
    }
    // The trigger is a bit mask with 1 for read, 2 for write and 4 for modify, so 2 | 4 asks for
    // two of them. A mask of 0 is refused for this type.
    static eslapi::VEXIBptRequest_t memory(uint64_t address, uint8_t trigger)
    {
        eslapi::VEXIBptRequest_t request = program(address, eslapi::VEXI_BPT_MEMORY);
        request.triggerType = trigger;
        return request;
    }
    // Address 0 lies outside the only block, yet requests built here are accepted, so the address
    // check does not apply to register breakpoints.
    static eslapi::VEXIBptRequest_t reg(uint32_t number, uint8_t trigger)
    {
        eslapi::VEXIBptRequest_t request = program(0, eslapi::VEXI_BPT_REGISTER);
        request.regNumber = number;
        request.triggerType = trigger;
        return request;
    }

    // The request is passed by value because VEXIBptSet writes to its condition fields; the
    // caller's record stays as it was and can be used again. After a failure the test goes on with
    // id 0, which no breakpoint has, as ids start at 1.
    uint32_t set(eslapi::VEXIBptRequest_t request)
    {
        uint32_t id = 0;
        EXPECT_EQ(base.VEXIBptSet(&request, &id), eslapi::VEXI_STATUS_OK) << base.takeError();
        return id;
    }
    size_t total() const
    {
        return base.breakpointList(0).size() + base.breakpointList(1).size() + base.breakpointList(2).size();
    }

    // GoogleTest builds a new fixture for each test, so the id counter starts over and the first
    // breakpoint accepted here gets id 1, unless a late refusal has used it up.
    TestBase base;
};

// A request that VEXIBptSet must turn down, with what the caller sees of the refusal and what it
// leaves behind for the next request.
struct Refusal {
    const char* what;
    // Gets the base as well as the request, because some faults lie in the base's features or
    // spaces. It may replace the whole request, as the memory and register cases do.
    std::function<void(eslapi::VEXIBptRequest_t&, TestBase&)> prepare;
    eslapi::VEXIReturn_t status;
    const char* error; // after "Error in VEXI: "; null for none
    uint32_t nextId;   // refusals after the id was taken skip that id
};

// The nextId column shows how far VEXIBptSet got. Faults in type, condition, space or address are
// found before an id is taken; an unlisted register or a break capability that is lacking is found
// afterwards. After such a late refusal the next accepted breakpoint gets id 2, and no breakpoint
// has id 1.
TEST_F(Breakpoints, SetRefusesEachFaultWithItsStatusAndTextAndFilesNothing)
{
    using R = eslapi::VEXIBptRequest_t;
    // The mask 8 | 2 fails although its write bit is valid, as one unknown bit is enough. 0x7FFF
    // is the last number below the user types, which start at 0x8000, and it is reported in
    // decimal as 32767. The feature mask 0x1E is binary 11110, so among the low five bits only bit
    // 0, the one for program breakpoints, is clear.
    const Refusal cases[] = {
        {"memory without trigger", [](R& r, TestBase&) { r = memory(0x1000, 0); }, eslapi::VEXI_STATUS_IllegalArgument,
         "VEXIBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type 'VEXI_BPT_MEMORY'.", 1},
        {"register with trigger bit 8", [](R& r, TestBase&) { r = reg(1, 8 | 2); }, eslapi::VEXI_STATUS_IllegalArgument,
         "VEXIBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type 'VEXI_BPT_REGISTER'.",
         1},
        {"type 7", [](R& r, TestBase&) { r.type = static_cast<eslapi::VEXIBptType_t>(7); },
         eslapi::VEXI_STATUS_IllegalArgument, "VEXIBptSet(): Unknown and unsupported breakpoint type '7'.", 1},
        {"type 0x7FFF", [](R& r, TestBase&) { r.type = static_cast<eslapi::VEXIBptType_t>(0x7FFF); },
         eslapi::VEXI_STATUS_IllegalArgument, "VEXIBptSet(): Unknown and unsupported breakpoint type '32767'.", 1},
        {"exception, even when handled",
         [](R& r, TestBase& b) {
             // A mask with all 16 bits set does not admit this type, and its text differs from the
             // one for a type whose feature bit is clear.
             r.type = eslapi::VEXI_BPT_EXCEPTION;
             b.features().handledBreakpoints = 0xFFFF;
         },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Breakpoint type 'eslapi::VEXI_BPT_EXCEPTION' is not supported.", 1},
        {"program not handled", [](R&, TestBase& b) { b.features().handledBreakpoints = 0x1E; },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Breakpoints of type 'VEXI_BPT_PROGRAM' are not supported in this model.", 1},
        {"user type not handled", [](R& r, TestBase&) { r.type = static_cast<eslapi::VEXIBptType_t>(0x8005); },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Breakpoints of type 'VEXI_BPT_USER_0x8005' are not supported in this model.", 1},
        {"user type past the 16 feature bits",
         [](R& r, TestBase& b) {
             // The low five bits of a user type choose its feature bit. 0x8010 gives bit 16, which
             // 0xFFFF does not contain, so no setting of the 16 bits can admit it.
             r.type = static_cast<eslapi::VEXIBptType_t>(0x8010);
             b.features().handledBreakpoints = 0xFFFF;
         },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Breakpoints of type 'VEXI_BPT_USER_0x8010' are not supported in this model.", 1},
        {"unsigned comparison",
         [](R& r, TestBase&) {
             r.useFormalCondition = true;
             r.formalCondition.conditionOperator = eslapi::VEXI_BPT_COND_GREATER_THAN_UNSIGNED;
         },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.", 1},
        {"last unsigned comparison",
         [](R& r, TestBase&) {
             r.useFormalCondition = true;
             r.formalCondition.conditionOperator = eslapi::VEXI_BPT_COND_LESS_THAN_OR_EQUALS_UNSIGNED;
         },
         eslapi::VEXI_STATUS_ArgNotSupported,
         "VEXIBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'.", 1},
        {"no such space", [](R& r, TestBase&) { r.address.location.spaceId = 1; }, eslapi::VEXI_STATUS_GeneralError,
         "VEXIBptSet(): Cannot find memory space requested by breakpoint.", 1},
        {"below the block", [](R& r, TestBase&) { r.address.location.addr = 0xFFF; }, eslapi::VEXI_STATUS_GeneralError,
         "VEXIBptSet(): Breakpoint for invalid address requested.", 1},
        {"just past the block", [](R& r, TestBase&) { r.address.location.addr = 0x2000; },
         eslapi::VEXI_STATUS_GeneralError, "VEXIBptSet(): Breakpoint for invalid address requested.", 1},
        {"space without blocks", [](R&, TestBase& b) { b.spaces[0].blocks.clear(); }, eslapi::VEXI_STATUS_GeneralError,
         "VEXIBptSet(): Breakpoint for invalid address requested.", 1},
        {"range past the block end",
         [](R& r, TestBase&) {
             // The last address would be 0x1F00 + 0x101 - 1 = 0x2000, one past the block end
             // 0x1FFF.
             r = program(0x1F00, eslapi::VEXI_BPT_PROGRAM_RANGE);
             r.sizeOfAddressRange = 0x101;
         },
         eslapi::VEXI_STATUS_GeneralError, "VEXIBptSet(): Breakpoint for invalid address requested.", 1},
        {"range of all addresses",
         [](R& r, TestBase&) {
             // In 64 bits 0x1F00 + UINT64_MAX wraps round to 0x1EFF, which lies inside the block.
             // A check that compared this sum with the block end would accept the request, so the
             // size has to be tested in a way that cannot overflow.
             r = program(0x1F00, eslapi::VEXI_BPT_PROGRAM_RANGE);
             r.sizeOfAddressRange = UINT64_MAX;
         },
         eslapi::VEXI_STATUS_GeneralError, "VEXIBptSet(): Breakpoint for invalid address requested.", 1},
        {"free-form condition", [](R& r, TestBase&) { std::strcpy(r.conditions, "r0 == 3"); },
         eslapi::VEXI_STATUS_ArgNotSupported, "VEXIBptSet(): Free form breakpoint conditions are not supported.", 1},
        {"register not listed", [](R& r, TestBase&) { r = reg(99, 2); }, eslapi::VEXI_STATUS_GeneralError,
         "VEXIBptSet(): No register with index 99 found when querying registers for register breakpoint.", 2},
        {"register read trigger without read breaks", [](R& r, TestBase&) { r = reg(1, 1); },
         eslapi::VEXI_STATUS_ArgNotSupported, nullptr, 2},
        {"register write trigger without write breaks", [](R& r, TestBase&) { r = reg(0, 2); },
         eslapi::VEXI_STATUS_ArgNotSupported, nullptr, 2},
        {"memory trigger on a space the base does not hold",
         [](R& r, TestBase& b) {
             // With nrMemSpaces at 1 the space is looked up in the base itself, where no
             // AddMemorySpace call has put one. Tests that leave nrMemSpaces alone get their
             // memory breakpoints accepted without such a call.
             r = memory(0x1000, 2);
             b.features().nrMemSpaces = 1;
         },
         eslapi::VEXI_STATUS_ArgNotSupported, nullptr, 2},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        TestBase fresh;
        fill(fresh);
        // This request is valid as it stands, so a refusal can only come from what prepare
        // changes.
        eslapi::VEXIBptRequest_t request = program(0x1000);
        c.prepare(request, fresh);
        // Starting from 55 shows that a refusal writes 0 to the caller's id instead of leaving the
        // old value there.
        uint32_t id = 55;
        EXPECT_EQ(fresh.VEXIBptSet(&request, &id), c.status);
        EXPECT_EQ(id, 0u);
        // A null error demands an empty text: a lacking break capability is reported by the status
        // alone.
        EXPECT_EQ(fresh.takeError(), c.error == nullptr ? std::string() : std::string("Error in VEXI: ") + c.error);
        EXPECT_TRUE(fresh.breakpointList(0).empty() && fresh.breakpointList(1).empty() &&
                    fresh.breakpointList(2).empty());
        // Puts back what prepare may have changed in the base, so that the valid request is
        // accepted and only the id counter still shows traces of the refusal.
        fresh.features().handledBreakpoints = 0x1F;
        fresh.features().nrMemSpaces = 0;
        fresh.spaces = {{8, {{0x1000, 0x1FFF}}}};
        eslapi::VEXIBptRequest_t good = program(0x1000);
        EXPECT_EQ(fresh.VEXIBptSet(&good, &id), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(id, c.nextId);
    }
}

TEST_F(Breakpoints, NullPointersAreRefusedWithTheirText)
{
    eslapi::VEXIBptRequest_t request = program(0x1000);
    uint32_t id = 0;
    // Texts are compared in full. This one ends in a newline, while those of VEXIBptGetList below
    // do not.
    const std::string text =
        "Error in VEXI: VEXIBptSet(): Both pointer arguments 'request' and 'breakpoint_id' must not be 0.\n";
    EXPECT_EQ(base.VEXIBptSet(nullptr, &id), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.takeError(), text);
    EXPECT_EQ(base.VEXIBptSet(&request, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.takeError(), text);

    eslapi::VEXIBptDescription_t list[2];
    EXPECT_EQ(base.VEXIBptGetList(0, 2, nullptr, list), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.takeError(), "Error in VEXI: VEXIBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
    uint32_t count = 9;
    EXPECT_EQ(base.VEXIBptGetList(0, 2, &count, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.takeError(), "Error in VEXI: VEXIBptGetList(): pointer 'breakpoints' must not be zero.");
    // No breakpoint has id 1 here, and a missing id would give ArgNotSupported, so the pointer is
    // checked before the id is looked up.
    EXPECT_EQ(base.VEXIBptRead(1, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST_F(Breakpoints, IdsCountUpAndAClearedIdIsNotHandedOutAgain)
{
    EXPECT_EQ(set(program(0x1000)), 1u);
    EXPECT_EQ(set(program(0x1004)), 2u);
    EXPECT_EQ(set(program(0x1008)), 3u);
    EXPECT_EQ(base.VEXIBptClear(2), eslapi::VEXI_STATUS_OK);
    // Clearing an id that is already gone is an error, not a silent success. VEXIBptRead answers a
    // missing id with another status, ArgNotSupported, so callers cannot test both calls for the
    // same code.
    EXPECT_EQ(base.VEXIBptClear(2), eslapi::VEXI_STATUS_GeneralError);
    // The counter moves on to 4 although 2 is free, so a client still holding the old id cannot
    // reach a different breakpoint through it.
    EXPECT_EQ(set(program(0x100C)), 4u);

    eslapi::VEXIBptRequest_t read;
    EXPECT_EQ(base.VEXIBptRead(4, &read), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(read.address.location.addr, 0x100Cu);
    EXPECT_EQ(base.VEXIBptRead(2, &read), eslapi::VEXI_STATUS_ArgNotSupported);
}

TEST_F(Breakpoints, AnEmptyFreeFormConditionBecomesUnconditionalInTheCallersRecord)
{
    // 0x1FFF is the last address of the block and counts as inside.
    eslapi::VEXIBptRequest_t request = program(0x1FFF);
    // The request does not set useFormalCondition, so this operator is not in force, and
    // VEXIBptSet overwrites it in the caller's struct as well as in the stored copy. Code that
    // reuses a request has to expect both fields to have changed.
    request.formalCondition.conditionOperator = eslapi::VEXI_BPT_COND_LESS_THAN_SIGNED;
    uint32_t id = 0;
    ASSERT_EQ(base.VEXIBptSet(&request, &id), eslapi::VEXI_STATUS_OK);
    EXPECT_TRUE(request.useFormalCondition);
    EXPECT_EQ(request.formalCondition.conditionOperator, eslapi::VEXI_BPT_COND_UNCONDITIONAL);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    EXPECT_TRUE(base.breakpointList(0)[0].request.useFormalCondition);
    EXPECT_EQ(base.breakpointList(0)[0].request.formalCondition.conditionOperator, eslapi::VEXI_BPT_COND_UNCONDITIONAL);
}

TEST_F(Breakpoints, ARangeEndingAtTheBlockEndIsAccepted)
{
    eslapi::VEXIBptRequest_t request = program(0x1F00, eslapi::VEXI_BPT_PROGRAM_RANGE);
    // 0x1F00 + 0x100 - 1 = 0x1FFF, so the block end is inclusive for ranges too.
    request.sizeOfAddressRange = 0x100;
    EXPECT_EQ(set(request), 1u);
    EXPECT_EQ(base.breakpointList(0).size(), 1u);
}

TEST_F(Breakpoints, ListsAreWalkedProgramRegisterMemoryFromTheStartIndex)
{
    // The ids are m1 = 1, p = 2, r = 3 and m2 = 4, but the walk returns them as 2, 3, 1, 4: list
    // by list, and inside a list in the order of setting. Ids therefore need not rise along the
    // result.
    const uint32_t m1 = set(memory(0x1000, 1));
    const uint32_t p = set(program(0x1000));
    const uint32_t r = set(reg(1, 2));
    const uint32_t m2 = set(memory(0x1001, 2));
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    ASSERT_EQ(base.breakpointList(1).size(), 1u);
    ASSERT_EQ(base.breakpointList(2).size(), 2u);

    eslapi::VEXIBptDescription_t list[4];
    uint32_t count = 0;
    ASSERT_EQ(base.VEXIBptGetList(0, 4, &count, list), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(list[0].bptNumber, p);
    EXPECT_EQ(list[1].bptNumber, r);
    EXPECT_EQ(list[2].bptNumber, m1);
    EXPECT_EQ(list[3].bptNumber, m2);
    EXPECT_EQ(list[3].bptInfo.address.location.addr, 0x1001u);
    EXPECT_EQ(list[1].bptInfo.regNumber, 1u);

    // Skipping one program breakpoint and one register breakpoint leaves the memory ones.
    eslapi::VEXIBptDescription_t two[2];
    ASSERT_EQ(base.VEXIBptGetList(2, 2, &count, two), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(two[0].bptNumber, m1);
    EXPECT_EQ(two[1].bptNumber, m2);

    // With room for 0 entries the call succeeds, sets the count to 0 and must not write to the
    // array. A start index of 10, past the four breakpoints, also gives 0 entries without an
    // error, so a client can page through the lists until the count is 0.
    eslapi::VEXIBptDescription_t untouched;
    untouched.bptNumber = 1234;
    count = 7;
    EXPECT_EQ(base.VEXIBptGetList(0, 0, &count, &untouched), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(untouched.bptNumber, 1234u);
    EXPECT_EQ(base.VEXIBptGetList(10, 4, &count, list), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(Breakpoints, ClearingAllTemporariesLeavesTheOthers)
{
    eslapi::VEXIBptRequest_t temporary = program(0x1000);
    temporary.temporary = 1;
    eslapi::VEXIBptRequest_t temporaryRegister = reg(1, 2);
    temporaryRegister.temporary = 1;
    set(temporary);
    const uint32_t kept = set(program(0x1004));
    set(temporaryRegister);
    // A second breakpoint on register 1 is allowed. This one is not marked temporary, so it shows
    // that clearing goes by the mark and not by the register.
    const uint32_t keptRegister = set(reg(1, 4));

    // 0xFFFFFFFF is taken as a request to clear the temporary breakpoints, not as an id. Ids 1 and
    // 3 go, while 2 and 4 stay.
    EXPECT_EQ(base.VEXIBptClear(0xFFFFFFFF), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    EXPECT_EQ(base.breakpointList(0)[0].id, kept);
    ASSERT_EQ(base.breakpointList(1).size(), 1u);
    EXPECT_EQ(base.breakpointList(1)[0].id, keptRegister);
    // No temporary breakpoint is left, and finding nothing to clear is reported like an unknown
    // id.
    EXPECT_EQ(base.VEXIBptClear(0xFFFFFFFF), eslapi::VEXI_STATUS_GeneralError);
}

// Requests to set in this order on a fresh base, with the words expected afterwards: a is compared
// with breakpointActivity(0) and b with breakpointActivity(1).
struct Activity {
    const char* what;
    std::vector<eslapi::VEXIBptRequest_t> requests;
    uint32_t a;
    uint32_t b;
};

// Works on a copy and returns it, so calls can be nested inside the case table.
eslapi::VEXIBptRequest_t disabled(eslapi::VEXIBptRequest_t request)
{
    request.enabled = 0;
    return request;
}

// Gives a program breakpoint a trigger, for which program() has no argument.
eslapi::VEXIBptRequest_t triggered(eslapi::VEXIBptRequest_t request, uint8_t trigger)
{
    request.triggerType = trigger;
    return request;
}

TEST_F(Breakpoints, ActivityWordsSummariseTheFirstEnabledBreakpointOfEachList)
{
    // A list adds its own value, 1 for program, 2 for register and 4 for memory, to one of the
    // words. A trigger of modify alone puts it in the second word, the other requests here in the
    // first. In the last case program and memory give 1 + 4 = 5, and the register on modify gives
    // 2. In the case before it the disabled write is skipped and the modify decides, so the later
    // write leaves the first word at 0.
    const Activity cases[] = {
        {"none", {}, 0, 0},
        {"program", {program(0x1000)}, 1, 0},
        {"program, disabled", {disabled(program(0x1000))}, 0, 0},
        {"program with modify", {triggered(program(0x1000), eslapi::VEXI_BPT_TRIGGER_ON_MODIFY)}, 0, 1},
        {"register on write", {reg(1, 2)}, 2, 0},
        {"register on modify", {reg(1, 4)}, 0, 2},
        {"memory on read", {memory(0x1000, 1)}, 4, 0},
        {"memory on modify", {memory(0x1000, 4)}, 0, 4},
        {"only the first enabled counts", {disabled(reg(1, 2)), reg(1, 4), reg(1, 2)}, 0, 2},
        {"all lists", {program(0x1000), reg(1, 4), memory(0x1000, 3)}, 5, 2},
    };
    for (const Activity& c : cases) {
        SCOPED_TRACE(c.what);
        TestBase fresh;
        fill(fresh);
        // Copied out of the const table, because VEXIBptSet takes a pointer to a request that it
        // may change.
        for (eslapi::VEXIBptRequest_t request : c.requests) {
            uint32_t id = 0;
            ASSERT_EQ(fresh.VEXIBptSet(&request, &id), eslapi::VEXI_STATUS_OK) << fresh.takeError();
        }
        EXPECT_EQ(fresh.breakpointActivity(0), c.a);
        EXPECT_EQ(fresh.breakpointActivity(1), c.b);
    }
}

TEST_F(Breakpoints, ConfiguringAndClearingRecomputeTheActivityWords)
{
    const uint32_t p = set(program(0x1000));
    const uint32_t r = set(reg(1, 4));
    // Disabling keeps the entry in its list but takes its value out of the first word. The
    // register's 2 in the second word stays until that breakpoint is cleared.
    EXPECT_EQ(base.VEXIBptConfigure(p, eslapi::VEXI_BPT_Disable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointActivity(0), 0u);
    EXPECT_EQ(base.breakpointActivity(1), 2u);
    EXPECT_EQ(base.VEXIBptClear(r), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointActivity(1), 0u);
    EXPECT_EQ(base.VEXIBptConfigure(p, eslapi::VEXI_BPT_Enable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointActivity(0), 1u);
    EXPECT_EQ(base.breakpointList(0)[0].request.enabled, 1u);

    // Id 9 was not handed out; the text must name the id that was asked for.
    EXPECT_EQ(base.VEXIBptConfigure(9, eslapi::VEXI_BPT_Enable), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(base.takeError(), "Error in VEXI: VEXIBptConfigure(): No breakpoint with id=9 found.");
}

TEST_F(Breakpoints, UserTypesWithTheirBitSetGoToTheProgramList)
{
    // Only bit 0 is set. 0x8000 has zero in its low five bits and passes, while 0x8001 below needs
    // bit 1 and is refused.
    base.features().handledBreakpoints = 0x01;
    const uint32_t id = set(program(0x1000, 0x8000));
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    // The user type is stored as given, although the entry is filed and counted like a program
    // breakpoint.
    EXPECT_EQ(base.breakpointList(0)[0].request.type, 0x8000u);
    EXPECT_EQ(base.breakpointActivity(0), 1u);
    // 0x8020 shares bit 0.
    EXPECT_EQ(set(program(0x1000, 0x8020)), 2u);

    eslapi::VEXIBptRequest_t other = program(0x1000, 0x8001);
    uint32_t otherId = 0;
    EXPECT_EQ(base.VEXIBptSet(&other, &otherId), eslapi::VEXI_STATUS_ArgNotSupported);
    EXPECT_EQ(
        base.takeError(),
        "Error in VEXI: VEXIBptSet(): Breakpoints of type 'VEXI_BPT_USER_0x8001' are not supported in this model.");
}

TEST_F(Breakpoints, WatchedValuesAreReadWithoutSideEffectsWhenSetEnabledOrRefreshed)
{
    const uint32_t r = set(reg(1, 2));
    ASSERT_EQ(base.breakpointList(1).size(), 1u);
    EXPECT_EQ(base.breakpointList(1)[0].bitWidth, 32u);
    // The width comes from the register, but the value is not cut to 32 bits.
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x1122334455667788ULL);

    // A changed register does not reach the breakpoint by itself. Disabling keeps the old value
    // and enabling reads again, so the stored value starts from the register's state at that
    // moment.
    base.registers[1].value = 0x99;
    EXPECT_EQ(base.VEXIBptConfigure(r, eslapi::VEXI_BPT_Disable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x1122334455667788ULL);
    EXPECT_EQ(base.VEXIBptConfigure(r, eslapi::VEXI_BPT_Enable), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x99u);

    // A memory breakpoint on a base that lists no spaces of its own keeps no value.
    set(memory(0x1800, 1));
    EXPECT_EQ(base.breakpointList(2)[0].accessSize, 0u);
    EXPECT_EQ(base.breakpointList(2)[0].currentValue, 0u);
    EXPECT_TRUE(base.memoryReads.empty());

    base.registers[1].value = 0x5A;
    base.refreshBreakpointValues();
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x5Au);
    // The memory breakpoint is still in its list during this refresh; having no value to read is
    // not an error.
    EXPECT_EQ(base.takeError(), "");
    // Reading a register can change a target's state, so watching one must not ask for side
    // effects.
    EXPECT_FALSE(base.sideEffectsAsked);

    // A failed read replaces the old 0x5A with 0 and reports the failure. The stored 0 alone does
    // not tell an unreadable register from one that holds zero.
    base.registers[1].readable = false;
    base.refreshBreakpointValues();
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0u);
    EXPECT_EQ(base.takeError(), "Error in VEXI: Breakpoint::GetCurrentValue: Could not read register value");
}

TEST_F(Breakpoints, MemoryBreakpointsOnOwnSpacesCheckTheirCapabilitiesAndReadTheUnit)
{
    base.AddMemorySpace("mem", "", 1, 16, 0xFFFF, 0, 0, 0, 0, 0);
    ASSERT_EQ(base.memorySpaces().size(), 1u);
    // Write breaks are the capability granted here. The read trigger below is therefore refused,
    // while 2 | 4 passes, as modify asks for nothing beyond write.
    base.findSpace(1)->canWriteBreak = 1;
    base.features().nrMemSpaces = 1;
    base.spaces[0].bitsPerMau = 16;

    eslapi::VEXIBptRequest_t onRead = memory(0x1000, 1);
    uint32_t id = 0;
    EXPECT_EQ(base.VEXIBptSet(&onRead, &id), eslapi::VEXI_STATUS_ArgNotSupported);
    // The refused request had already taken id 1.
    EXPECT_EQ(set(memory(0x1002, 2 | 4)), 2u);
    ASSERT_EQ(base.breakpointList(2).size(), 1u);
    const kl::VEXIBreakpoint& breakpoint = base.breakpointList(2)[0];
    EXPECT_EQ(breakpoint.bitWidth, 16u);
    // The access size is in bytes: a unit of 16 bits gives 16 / 8 = 2.
    EXPECT_EQ(breakpoint.accessSize, 2u);
    EXPECT_EQ(breakpoint.currentValue, 0x1110u);
    // One read at the breakpoint's own address; the refused request did not touch memory.
    EXPECT_EQ(base.memoryReads, std::vector<uint64_t>{0x1002});

    base.memoryReadable = false;
    base.refreshBreakpointValues();
    EXPECT_EQ(base.takeError(), "Error in VEXI: Breakpoint::GetCurrentValue: Could not read memory value");
}

TEST_F(Breakpoints, HitsAndChangesReachTheClients)
{
    vexectest::Client client;
    ASSERT_TRUE(vexectest::addClient(base, client));
    const uint32_t p = set(program(0x1000));
    base.VEXIBptConfigure(p, eslapi::VEXI_BPT_Disable);
    base.VEXIBptClear(p);
    // This second clear finds nothing and causes no refresh: setting, disabling and the first
    // clear account for the three events.
    base.VEXIBptClear(p);
    // No breakpoint has id 7, yet the number reaches the client, so a hit is passed on without
    // looking the id up.
    base.notifyBreakpointHit(7);
    EXPECT_EQ(client.events, (std::vector<std::string>{"refresh 4", "refresh 4", "refresh 4", "mode 2 7"}));
}

// A component that serves breakpoints itself gets every call unchanged.
struct OwnBreakpoints {
    // The delegates are bound to this object's address, so it must stay in place and alive while
    // the port is in use. The five functions return five different statuses, which lets the test
    // match an answer to the function that gave it.
    OwnBreakpoints()
    {
        kl::bindMemberBehaviour<&OwnBreakpoints::getList>(port.VEXIBptGetList, this);
        kl::bindMemberBehaviour<&OwnBreakpoints::read>(port.VEXIBptRead, this);
        kl::bindMemberBehaviour<&OwnBreakpoints::set>(port.VEXIBptSet, this);
        kl::bindMemberBehaviour<&OwnBreakpoints::clear>(port.VEXIBptClear, this);
        kl::bindMemberBehaviour<&OwnBreakpoints::configure>(port.VEXIBptConfigure, this);
    }
    // Writes through actual without a check, as the base does not let a null count pointer
    // through.
    eslapi::VEXIReturn_t getList(uint32_t start, uint32_t desired, uint32_t* actual, eslapi::VEXIBptDescription_t*)
    {
        calls.push_back("list " + std::to_string(start) + " " + std::to_string(desired));
        *actual = 42;
        return eslapi::VEXI_STATUS_TargetBusy;
    }
    eslapi::VEXIReturn_t read(uint32_t id, eslapi::VEXIBptRequest_t* request)
    {
        calls.push_back("read " + std::to_string(id) + (request == nullptr ? " null" : ""));
        return eslapi::VEXI_STATUS_BufferSize;
    }
    // A null request does arrive here, because the base leaves that check to the component.
    eslapi::VEXIReturn_t set(eslapi::VEXIBptRequest_t* request, uint32_t* id)
    {
        calls.push_back(std::string("set") + (request == nullptr ? " null" : ""));
        if (id != nullptr)
            *id = 0xABC;
        return eslapi::VEXI_STATUS_SecurityViolation;
    }
    eslapi::VEXIReturn_t clear(uint32_t id)
    {
        calls.push_back("clear " + std::to_string(id));
        return eslapi::VEXI_STATUS_PermissionDenied;
    }
    eslapi::VEXIReturn_t configure(uint32_t id, eslapi::VEXIBptConfigure_t configure)
    {
        calls.push_back("configure " + std::to_string(id) + " " + std::to_string(configure));
        return eslapi::VEXI_STATUS_UnknownCommand;
    }

    kl::UserVEXIImplementationProtocol port;
    std::vector<std::string> calls;
};

TEST_F(Breakpoints, AComponentServingBreakpointsGetsTheCallsUnchanged)
{
    OwnBreakpoints component;
    ASSERT_TRUE(base.userPort().connect(&component.port));
    eslapi::VEXIBptDescription_t list[1];
    uint32_t count = 0;
    EXPECT_EQ(base.VEXIBptGetList(3, 1, &count, list), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(count, 42u);
    // The pointer checks come before the component is asked.
    EXPECT_EQ(base.VEXIBptGetList(3, 1, nullptr, list), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.takeError(), "Error in VEXI: VEXIBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
    // Unlike the list call, read and set pass null pointers on. Without a component the same
    // arguments give IllegalArgument.
    EXPECT_EQ(base.VEXIBptRead(5, nullptr), eslapi::VEXI_STATUS_BufferSize);
    uint32_t id = 0;
    EXPECT_EQ(base.VEXIBptSet(nullptr, &id), eslapi::VEXI_STATUS_SecurityViolation);
    EXPECT_EQ(id, 0xABCu);
    EXPECT_EQ(base.VEXIBptClear(6), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(base.VEXIBptConfigure(7, eslapi::VEXI_BPT_Enable), eslapi::VEXI_STATUS_UnknownCommand);
    // The single list entry confirms that the call with the null count stopped in the base.
    EXPECT_EQ(component.calls,
              (std::vector<std::string>{"list 3 1", "read 5 null", "set null", "clear 6", "configure 7 1"}));
    // The base adds no error text of its own to a failing status from the component.
    EXPECT_EQ(base.takeError(), "");
    EXPECT_EQ(base.breakpointList(0).size(), 0u);
}

} // namespace
