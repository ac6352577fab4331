/*
 * Checks how a container object presents the registers and memory spaces of its child objects as
 * its own. Debuggable plays both roles, container and child; it logs the register batches it
 * receives and can be told to fail a query. A test registers children, enables forwarding and then
 * makes a table query, which builds the map from container numbers to child and local number.
 * Later reads, writes and compound queries are translated through that map, and the raw byte
 * stores behind the registers show which object was really reached.
 */
#include "debug/VEXIBase.h"

#include "tests/debug/VEXIRegisterFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vexitest;

// A debug object whose feature query and memory-space listing answer as a complete target does, and
// which records the register batches it is handed.
class Debuggable : public kl::VEXIBase {
public:
    using VEXIBase::VEXIBase;
    // Returns the inherited record itself, so tests see the totals that building the child map
    // wrote into it.
    eslapi::VEXITargetFeatures_t& features() { return features_; }

    // Builds the map and runs the preamble before copying the record, because both can change the
    // totals in it. A forced failure returns first and leaves the caller's record alone.
    eslapi::VEXIReturn_t VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t* out) override
    {
        if (failFeatures)
            return eslapi::VEXI_STATUS_GeneralError;
        buildChildMap();
        runTableQueryPreamble();
        *out = features_;
        // Set in the caller's copy alone; the object's own record is not changed by this line.
        out->nrMemSpaces = static_cast<uint32_t>(spaces.size());
        return eslapi::VEXI_STATUS_OK;
    }
    // Lists spaces from startIndex until the list or desiredNum ends. With spaces "first" and
    // "second", start 1 and 5 wanted give one entry with id 1; a start past the end gives none.
    eslapi::VEXIReturn_t VEXIMemGetSpaces(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIMemSpaceInfo_t* out) override
    {
        *actualNum = 0;
        for (uint32_t i = startIndex; i < spaces.size() && *actualNum < desiredNum; ++i) {
            eslapi::copyTextField(out[*actualNum].name, spaces[i].c_str());
            // Fills the id and then moves on to the next slot, so the name has to be written
            // before this line.
            out[(*actualNum)++].memSpaceId = i;
        }
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::VEXIReturn_t VEXIRegGetGroups(uint32_t groupIndex, uint32_t desiredNum, uint32_t* actualNum,
                                          eslapi::VEXIRegGroup_t* groups) override
    {
        if (failGroups)
            return eslapi::VEXI_STATUS_GeneralError;
        return VEXIBase::VEXIRegGetGroups(groupIndex, desiredNum, actualNum, groups);
    }
    eslapi::VEXIReturn_t VEXIRegRead(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                     uint8_t doSideEffects) override
    {
        // Logged before the base handles the batch, so refused batches are recorded too, with the
        // numbers this object was given.
        batches.push_back(describe("read", count, values));
        return VEXIBase::VEXIRegRead(count, values, actualCount, doSideEffects);
    }
    eslapi::VEXIReturn_t VEXIRegWrite(uint32_t count, eslapi::VEXIRegValue_t* values, uint32_t* actualCount,
                                      uint8_t doSideEffects) override
    {
        batches.push_back(describe("write", count, values));
        return VEXIBase::VEXIRegWrite(count, values, actualCount, doSideEffects);
    }

    // Gives entries such as "read 0 1 2", where the numbers are local to the object that logs
    // them.
    static std::string describe(const char* what, uint32_t count, const eslapi::VEXIRegValue_t* values)
    {
        std::string text = what;
        for (uint32_t i = 0; i < count; ++i)
            text += " " + std::to_string(values[i].regNumber);
        return text;
    }

    std::vector<std::string> spaces;
    std::vector<std::string> batches;
    bool failFeatures = false;
    bool failGroups = false;
};

// A container with two registers and one memory space, and a child with three registers and one space.
class Forwarding : public ::testing::Test {
protected:
    Forwarding()
    {
        boardRaw.bytes = {{0, {0xB0}}, {1, {0xB1}}};
        board.AddRegister(makeEntry("B0", "Own", 0, 8), boardRaw.delegates());
        board.AddRegister(makeEntry("B1", "Own", 1, 8), boardRaw.delegates());
        board.AddMemorySpace("memory", "board memory", 0, 8, 0xFFFF, 1, 0, 0, 0, 0);
        // Taken from the real list after the space was added, so the expected positions of child
        // spaces do not rest on an assumed count.
        ownSpaces = static_cast<uint32_t>(board.memorySpaces().size());
        addChildRegisters(uart, uartRaw, 0xC0);
        uart.spaces = {"uart space"};
    }

    // Adds three registers whose bytes count up from base: 0xC0 gives 0xC0, 0xC1 and 0xC2. The
    // keys 10 to 12 find the bytes in raw, while the child numbers its registers 0 to 2 in order
    // of adding.
    static void addChildRegisters(Debuggable& child, RawRegisters& raw, uint8_t base)
    {
        raw.bytes = {{10, {base}}, {11, {uint8_t(base + 1)}}, {12, {uint8_t(base + 2)}}};
        child.AddRegister(makeEntry("C0", "Regs", 10, 8), raw.delegates());
        child.AddRegister(makeEntry("C1", "Regs", 11, 8), raw.delegates());
        child.AddRegister(makeEntry("C2", "Regs", 12, 8), raw.delegates());
    }

    // Declared before the debug objects, whose delegates work on these stores, so the stores are
    // destroyed after them.
    RawRegisters boardRaw;
    RawRegisters uartRaw;
    Debuggable board{"board", nullptr};
    Debuggable uart{"uart", nullptr};
    uint32_t ownSpaces = 0;
};

// The container keeps 0 and 1 for B0 and B1, so the child's local 0, 1 and 2 become 2, 3 and 4,
// and its group follows as group 1.
TEST_F(Forwarding, ChildRegistersFollowTheContainersOwn)
{
    board.registerChild(&uart, "uart");
    board.enableChildForwarding();

    const auto groups = listGroups(board);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_STREQ(groups[0].name, "Own");
    EXPECT_EQ(groups[1].groupID, 1u);
    EXPECT_STREQ(groups[1].name, "Regs"); // a single child's prefix is shortened away
    EXPECT_STREQ(groups[1].description, "Regs");
    EXPECT_EQ(groups[1].numRegsInGroup, 3u);
    EXPECT_EQ(board.features().nrRegisterGroups, 2u);
    EXPECT_EQ(listGroups(board, 1).size(), 1u);

    const auto forwarded = listMap(board, 1);
    EXPECT_EQ(numbersOf(forwarded), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(namesOf(forwarded), (std::vector<std::string>{"C0", "C1", "C2"}));
    EXPECT_EQ(numbersOf(listMap(board, 1, 1, 1)), (std::vector<uint32_t>{3}));
    // The group number 0xFFFFFFFF selects the registers of all groups, own and forwarded.
    EXPECT_EQ(numbersOf(listMap(board, 0xFFFFFFFFu)), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(listMap(board, 2).empty());
}

TEST_F(Forwarding, ReadsAndWritesGoToTheOwnerInConsecutiveBatches)
{
    board.registerChild(&uart, "uart");
    board.enableChildForwarding();
    // This query builds the map; without it the numbers from 2 upwards would not yet lead to the
    // child.
    listGroups(board);

    struct Case {
        std::vector<uint32_t> numbers;
        std::vector<uint8_t> values;
        std::vector<std::string> batches;
    };
    // Neighbouring requests go to the child together as long as their numbers rise by one. Numbers
    // 2, 3, 4 become one batch "read 0 1 2", while 4, 2 needs two. In the last row 1 is the
    // container's own, 3, 4 form a batch and 2 starts another.
    const Case cases[] = {
        {{3}, {0xC1}, {"read 1"}},
        {{2, 3, 4, 0}, {0xC0, 0xC1, 0xC2, 0xB0}, {"read 0 1 2"}},
        {{4, 2}, {0xC2, 0xC0}, {"read 2", "read 0"}},
        {{1, 3, 4, 2}, {0xB1, 0xC1, 0xC2, 0xC0}, {"read 1 2", "read 0"}},
    };
    for (const Case& c : cases) {
        uart.batches.clear();
        std::vector<eslapi::VEXIRegValue_t> values;
        for (uint32_t n : c.numbers)
            values.push_back(valueOf(n));
        uint32_t actual = 0;
        ASSERT_EQ(board.VEXIRegRead(uint32_t(values.size()), values.data(), &actual, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(actual, values.size());
        for (size_t i = 0; i < values.size(); ++i) {
            // The child works with local numbers, so the container has to put the caller's numbers
            // back before it returns.
            EXPECT_EQ(values[i].regNumber, c.numbers[i]);
            EXPECT_EQ(values[i].bytes[0], c.values[i]) << i;
        }
        EXPECT_EQ(uart.batches, c.batches);
    }

    uart.batches.clear();
    eslapi::VEXIRegValue_t writes[] = {valueOf(3, 0, {0x31}), valueOf(4, 0, {0x41}), valueOf(0, 0, {0x01})};
    uint32_t actual = 0;
    ASSERT_EQ(board.VEXIRegWrite(3, writes, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 3u);
    EXPECT_EQ(uart.batches, (std::vector<std::string>{"write 1 2"}));
    EXPECT_EQ(writes[0].regNumber, 3u);
    EXPECT_EQ(uartRaw.bytes[11], std::vector<uint8_t>{0x31});
    EXPECT_EQ(uartRaw.bytes[12], std::vector<uint8_t>{0x41});
    EXPECT_EQ(boardRaw.bytes[0], std::vector<uint8_t>{0x01});
}

// The child serves R and refuses W, which is write-only. The container then stops, although its
// own register 1 is still to come.
TEST_F(Forwarding, TheChildsStatusAndCountEndTheCall)
{
    RawRegisters raw;
    raw.bytes = {{0, {1}}, {1, {2}}};
    Debuggable guarded("guarded", nullptr);
    guarded.AddRegister(makeEntry("R", "G", 0, 8), raw.delegates());
    guarded.AddRegister(makeEntry("W", "G", 1, 8, 0, 0, -1, eslapi::VEXI_REG_WRITE_ONLY), raw.delegates());
    board.registerChild(&guarded, "guarded");
    board.enableChildForwarding();
    listGroups(board); // numbers are known from a table query

    eslapi::VEXIRegValue_t values[] = {valueOf(0), valueOf(2), valueOf(3), valueOf(1)};
    uint32_t actual = 0;
    EXPECT_EQ(board.VEXIRegRead(4, values, &actual, 0), eslapi::VEXI_STATUS_PermissionDenied);
    // One own register plus the one that the child served before refusing: 1 + 1 = 2.
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(values[1].bytes[0], 1);
    // The caller's number is back in place even for the entry that was refused.
    EXPECT_EQ(values[2].regNumber, 3u);
}

TEST_F(Forwarding, NothingIsForwardedBeforeItIsRequested)
{
    board.registerChild(&uart, "uart");
    EXPECT_EQ(listGroups(board).size(), 1u);
    // Without forwarding the numbers end at 1, and a read of an unknown number is answered with OK
    // and a count of 0.
    eslapi::VEXIRegValue_t value = valueOf(2);
    uint32_t actual = 99;
    EXPECT_EQ(board.VEXIRegRead(1, &value, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_TRUE(board.childSpaces().empty());

    // Requested later, the map is built at the next query, once.
    board.enableChildForwarding();
    EXPECT_EQ(listGroups(board).size(), 2u);
    // Registered after the map was built, so its registers do not appear: children have to be
    // registered before the first query with forwarding enabled.
    Debuggable late("late", nullptr);
    RawRegisters lateRaw;
    addChildRegisters(late, lateRaw, 0x10);
    board.registerChild(&late, "late");
    EXPECT_EQ(listGroups(board).size(), 2u);
}

TEST_F(Forwarding, GroupPrefixesLoseOnlyTheirCommonLeadingPath)
{
    struct Case {
        std::vector<std::string> children;
        std::vector<std::string> groupNames;
    };
    // The shared path is cut at dots only. "sub.a" and "sub.b" lose "sub.", but adding "suba"
    // leaves no common path, since the shared letters "sub" are not a whole part there. Children
    // are listed by name, so timer precedes uart.
    const Case cases[] = {
        {{"uart"}, {"Own", "Regs"}},
        {{"uart", "timer"}, {"Own", "timer.Regs", "uart.Regs"}},
        {{"sub.a", "sub.b"}, {"Own", "a.Regs", "b.Regs"}},
        {{"sub.a", "sub.b", "suba"}, {"Own", "sub.a.Regs", "sub.b.Regs", "suba.Regs"}},
    };
    for (const Case& c : cases) {
        Debuggable container("board", nullptr);
        RawRegisters raw;
        container.AddRegister(makeEntry("B0", "Own", 0, 8), raw.delegates());
        // The container keeps plain pointers, so each child lives in its own allocation and stays
        // put when this vector grows.
        std::vector<std::unique_ptr<Debuggable>> children;
        // Sized once in advance, because the registers' delegates work on these stores and growing
        // the vector would move them.
        std::vector<RawRegisters> stores(c.children.size());
        for (size_t i = 0; i < c.children.size(); ++i) {
            children.push_back(std::make_unique<Debuggable>(c.children[i], nullptr));
            addChildRegisters(*children.back(), stores[i], 0);
            container.registerChild(children.back().get(), c.children[i]);
        }
        container.enableChildForwarding();
        std::vector<std::string> names;
        for (const auto& group : listGroups(container))
            names.push_back(group.name);
        EXPECT_EQ(names, c.groupNames) << c.children.size();
    }
}

TEST_F(Forwarding, ChildSpacesAreNumberedAfterTheOwnWithTheChildsName)
{
    Debuggable dual("dual", nullptr);
    dual.spaces = {"first", "second"};
    board.registerChild(&uart, "uart");
    board.registerChild(&dual, "dual");
    board.enableChildForwarding();
    listGroups(board);

    // runLength counts the spaces of the same child from this entry to its last one, so it falls
    // from 2 to 1 across dual's two spaces.
    struct Expected {
        uint32_t index;
        const char* prefix;
        uint32_t childIndex;
        eslapi::VEXI* child;
        uint32_t runLength;
    };
    // dual comes before uart although it was registered second; the order follows the names.
    const Expected expected[] = {
        {ownSpaces, "dual.", 0, &dual, 2},
        {ownSpaces + 1, "dual.", 1, &dual, 1},
        {ownSpaces + 2, "uart.", 0, &uart, 1},
    };
    ASSERT_EQ(board.childSpaces().size(), 3u);
    for (const Expected& e : expected) {
        const auto found = board.childSpaces().find(e.index);
        ASSERT_NE(found, board.childSpaces().end()) << e.index;
        EXPECT_EQ(found->second.prefix, e.prefix);
        EXPECT_EQ(found->second.childIndex, e.childIndex);
        EXPECT_EQ(found->second.child, e.child);
        EXPECT_EQ(found->second.runLength, e.runLength);
    }
    EXPECT_EQ(board.features().nrMemSpaces, ownSpaces + 3);
}

// Five kinds of child: null, one failing the feature query, one failing just the group query, one
// with the container's name, and the container itself. Only the third contributes anything, and
// that is its memory space.
TEST_F(Forwarding, ChildrenThatCannotBeQueriedOrNameTheContainerAreLeftOut)
{
    Debuggable silent("silent", nullptr);
    silent.failFeatures = true;
    silent.spaces = {"never"};
    Debuggable noGroups("noGroups", nullptr);
    RawRegisters raw;
    addChildRegisters(noGroups, raw, 0);
    noGroups.failGroups = true;
    noGroups.spaces = {"kept"};
    Debuggable self("board", nullptr);
    addChildRegisters(self, raw, 0);

    board.registerChild(nullptr, "nothing");
    board.registerChild(&silent, "silent");
    board.registerChild(&noGroups, "noGroups");
    board.registerChild(&self, "board");
    board.registerChild(&board, "itself");
    board.enableChildForwarding();

    // This query has to come first, since the checks below look at the map it builds.
    EXPECT_EQ(listGroups(board).size(), 1u);
    EXPECT_EQ(board.features().nrRegisterGroups, 1u);
    ASSERT_EQ(board.childSpaces().size(), 1u);
    EXPECT_EQ(board.childSpaces().begin()->second.child, &noGroups);
    EXPECT_EQ(board.features().nrMemSpaces, ownSpaces + 1);
}

// A child reports compound members by local numbers, which have to be shifted like its register
// numbers before the caller sees them.
TEST_F(Forwarding, CompoundMembersAreRenumberedIntoTheContainer)
{
    Debuggable core("core", nullptr);
    RawRegisters raw;
    core.AddRegister(makeEntry("X", "Other", 1, 8), raw.delegates());
    core.AddRegister(makeEntry("CPSR", "Core", 0x20, 32), raw.delegates());
    // Gives no group but names 0x20 as its parent, and so ends up in CPSR's group.
    core.AddRegister(makeEntry("N", nullptr, 0x21, 1, 0, 31, 0x20), raw.delegates());
    board.registerChild(&core, "core");
    board.enableChildForwarding();

    // Listed by group: Other {X} = 2, Core {CPSR, N} = 3, 4.
    EXPECT_EQ(namesOf(listMap(board, 2)), (std::vector<std::string>{"CPSR", "N"}));
    uint32_t members[4] = {};
    uint32_t actual = 0;
    ASSERT_EQ(board.VEXIRegGetCompound(3, 0, 4, &actual, members), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    // N is local number 2 in the child and 4 in the container, behind the two own registers.
    EXPECT_EQ(members[0], 4u);
    // The highest number is 4, so 5 belongs to no register; the answer is OK with 0 members.
    ASSERT_EQ(board.VEXIRegGetCompound(5, 0, 4, &actual, members), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
}

} // namespace
