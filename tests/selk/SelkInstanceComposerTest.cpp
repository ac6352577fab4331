/*
 * Tests what an instance's composer declares by calling it from a second instance on the same
 * global object and checking the answers. The Composed fixture holds both instances and an Owner
 * whose functions are the default register delegates: a test sets replies by resource id first and
 * inspects the recorded calls afterwards. Its Memory subclass adds two address spaces with
 * delegates of its own. Declaration order matters, because resource ids count up from zero and a
 * register takes the default delegates in force when it is declared. Register events collect
 * registers until they are finalized.
 */
#include "selk/SelkInstanceComposer.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

// The names are encoded at compile time and key the arguments of requests built by hand, which is
// how tests send incomplete or odd arguments.
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kGroup("group");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kStrings("strings");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kOutSpaceId("outSpaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kAttrib("attrib");
constexpr SelkU64JsonEncodedName kCheckpointDir("checkpointDir");

// The owner of an instance's resources: each resource's delegates append what the test set for it and
// record the calls.
class Owner {
public:
    // Appends to the result and never clears it, so the words of earlier resources in the same
    // request stay in front. The reply may hold any number of words, which lets a test break the
    // resource's word count on purpose.
    int32_t read(const ResourceInfo& resource, ResourceReadResult& result)
    {
        reads.push_back(resource.rscId);
        // operator[] creates an empty Reply with E_ok for an id the test did not set, so such a
        // read succeeds without appending anything.
        const Reply& reply = replies[resource.rscId];
        result.data.insert(result.data.end(), reply.data.begin(), reply.data.end());
        result.undefinedBits.insert(result.undefinedBits.end(), reply.undefined.begin(), reply.undefined.end());
        result.strings.insert(result.strings.end(), reply.strings.begin(), reply.strings.end());
        return reply.code;
    }
    int32_t write(const ResourceInfo& resource, const ResourceWriteValue& value)
    {
        Written written{resource.rscId, {}, value.str != nullptr ? *value.str : "<none>"};
        // The pointer carries no length, so the count comes from the bit width rounded up to
        // 64-bit words: 65 bits give (65 + 63) / 64 = 2 words, 64 bits give 1 and 0 bits give 0.
        if (value.data != nullptr)
            written.data.assign(value.data, value.data + (resource.bitWidth + 63) / 64);
        writes.push_back(written);
        return replies[resource.rscId].code;
    }
    int32_t save(const std::string& dir)
    {
        saved.push_back(dir);
        return saveCode;
    }

    // What a delegate call for one resource appends and returns. The words are appended even when
    // code is an error.
    struct Reply {
        Words data;
        Words undefined;
        std::vector<std::string> strings;
        int32_t code = E_ok;
    };
    // One recorded write, copied out of the pointers the delegate was handed so that it can be
    // checked after the call has returned.
    struct Written {
        uint64_t rscId;
        Words data;
        std::string str;
    };
    std::map<uint64_t, Reply> replies;
    Words reads;
    std::vector<Written> writes;
    // Directories passed to save(), in call order. The save function is no default delegate; the
    // checkpoint test installs it itself.
    std::vector<std::string> saved;
    int32_t saveCode = E_ok;
};

class Composed : public ::testing::Test {
protected:
    // Must run before any register is declared: a register copies the default delegates at that
    // moment, and one declared earlier would answer E_not_implemented.
    void SetUp() override
    {
        composer().setDefaultRegisterReadDelegate(ResourceReadDelegate::fromMember<Owner, &Owner::read>(&owner));
        composer().setDefaultRegisterWriteDelegate(ResourceWriteDelegate::fromMember<Owner, &Owner::write>(&owner));
    }
    SelkInstanceComposer& composer() { return instance.getComposer(); }
    // Both instances are made with THROW_ON_ERROR, but this caller hands the error code back, so
    // tests can compare codes without catching exceptions.
    SelkFunctionCaller& caller() { return client.getReturningCaller(); }
    uint64_t id() const { return instance.getInstanceId(); }

    // Core: a (64), b (65), c (string), d (0 bits), e (noValue, 64 bits), then a second group.
    void declareCore()
    {
        // The group's counter starts at 10, so a to e get sub-ids 10 to 14, while the second group
        // passes kNone and its parameter has no sub-id. Resource ids run on across both groups, 0
        // for a up to 5 for p.
        composer().beginRegisterGroup("Core registers", "The core.", 10, "");
        composer().addRegister("a", 64, "A.", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
        // 65 bits is the smallest width that needs two words, which makes b the resource that
        // shows cursor and padding mistakes. 0x40 is its address offset and 7 its canonical
        // number.
        composer().addRegister("b", 65, "", 0x40, 7);
        composer().addStringRegister("c", "C.");
        composer().addRegister("d", 0, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
        // The width is set through the builder after the declaration. It gives e one word in write
        // data even though its delegate never receives that word.
        composer().addNoValueRegister("e", "E.", "fmt").info().bitWidth = 64;
        composer().beginRegisterGroup("2nd", "", SelkInstanceComposer::kNone, "");
        composer().addParameter("p", 1, "P.");
    }

    int32_t read(const Words& rscIds, ResourceReadResult& result)
    {
        return caller().resource_read(id(), result, rscIds);
    }
    // Sends the write by hand so that the strings argument can be left out altogether: a null
    // pointer omits it, which differs from sending an empty list.
    int32_t write(const Words& rscIds, const Words& data, const std::vector<std::string>* strings, Words& errors)
    {
        SelkRequest request;
        request.setMethod("resource_write", id());
        request.addParam(kRscIds, rscIds);
        request.addParam(kData, data);
        if (strings != nullptr)
            request.addParam(kStrings, *strings);
        std::map<std::string, SelkValue> answer;
        const int32_t code = caller().call(request, answer);
        // Cleared here so that a caller reusing the list sees no pairs from an earlier write when
        // the answer has no error member.
        errors.clear();
        if (answer.count("error") != 0)
            readU64Array(answer.at("error"), errors);
        // Kept so that a test can tell an answer without any member from one with an empty error
        // list; errors is empty in both cases.
        members = answer.size();
        return code;
    }

    // Declared before the two instances because their initializers take its address; being
    // declared first, it is also destroyed after them.
    SelkGlobalInstance global;
    SelkInstance instance{&global, "component.board.dev", SelkInstance::THROW_ON_ERROR};
    SelkInstance client{&global, "client.test", SelkInstance::THROW_ON_ERROR};
    Owner owner;
    size_t members = 0;
};

TEST_F(Composed, DeclarationsNumberResourcesAndFillTheirRecords)
{
    declareCore();
    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller().resource_getList(id(), list, ResourceInfo::kNone, ""), E_ok);
    ASSERT_EQ(list.size(), 6u);
    // Ids equal the positions in declaration order, and the later checks rely on that when they
    // index the list.
    for (uint64_t i = 0; i < 6; ++i)
        EXPECT_EQ(list[i].rscId, i);
    // The first group counts from 10: a is 10 and e, the fifth resource, is 14. The second group
    // has no counter, so p keeps kNone.
    EXPECT_EQ(list[0].subRscId, 10u);
    EXPECT_EQ(list[4].subRscId, 14u);
    EXPECT_EQ(list[5].subRscId, ResourceInfo::kNone);
    // An offset or canonical number given at declaration raises its flag, as for b; passing kNone,
    // as for a, leaves the flag false.
    EXPECT_TRUE(list[1].registerInfo.hasCanonicalRn);
    EXPECT_EQ(list[1].registerInfo.canonicalRn, 7u);
    EXPECT_TRUE(list[1].registerInfo.hasAddressOffset);
    EXPECT_EQ(list[1].registerInfo.addressOffset, 0x40u);
    EXPECT_FALSE(list[0].registerInfo.hasCanonicalRn);
    EXPECT_FALSE(list[0].registerInfo.hasAddressOffset);
    EXPECT_EQ(list[2].type, "string");
    EXPECT_EQ(list[4].type, "noValue");
    EXPECT_EQ(list[4].format, "fmt");
    EXPECT_TRUE(list[5].isParameter);
    EXPECT_FALSE(list[5].isRegister);
    EXPECT_EQ(list[5].bitWidth, 1u);

    std::vector<ResourceGroupInfo> groups;
    ASSERT_EQ(caller().resource_getListOfResourceGroups(id(), groups), E_ok);
    ASSERT_EQ(groups.size(), 2u);
    // Without a given cname one is derived from the group name: the space becomes an underscore,
    // and a name starting with a digit gets an underscore in front.
    EXPECT_EQ(groups[0].cname, "Core_registers");
    EXPECT_EQ(groups[1].cname, "_2nd");
    EXPECT_EQ(groups[1].resourceList, (Words{5}));
    // A group without a description is sent without the member.
    SelkRequest raw;
    // Asks again with an undecoded answer, because the typed ResourceGroupInfo cannot show whether
    // a member was absent or merely empty.
    raw.setMethod("resource_getListOfResourceGroups", id());
    SelkValue answer;
    ASSERT_EQ(caller().call(raw, answer), E_ok);
    SelkU64JsonReader reader;
    reader.init(answer);
    SelkU64JsonObjectReader array = reader.openArray();
    std::map<std::string, SelkValue> core;
    std::map<std::string, SelkValue> second;
    // The two reads follow the order of the array, so the first map is the group declared first.
    reader.readMap(core);
    reader.readMap(second);
    EXPECT_EQ(core.count("description"), 1u);
    EXPECT_EQ(second.count("description"), 0u);
    EXPECT_EQ(second.count("resourceList"), 1u);

    // Reopening keeps description and cname and sets the counter anew.
    composer().beginRegisterGroup("Core registers", "Other.", 20, "other");
    composer().addRegister("f", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    ASSERT_EQ(caller().resource_getListOfResourceGroups(id(), groups), E_ok);
    EXPECT_EQ(groups[0].description, "The core.");
    EXPECT_EQ(groups[0].cname, "Core_registers");
    // The new register has id 6, since p already took 5 in the other group. A group's list
    // therefore need not be a contiguous range.
    EXPECT_EQ(groups[0].resourceList, (Words{0, 1, 2, 3, 4, 6}));
    // The reopening passed 20 as its counter, so f gets 20 and not 15, the number after e.
    EXPECT_EQ(instance.getComposer().getResourceAddOn().getResourceInfo(6)->info.subRscId, 20u);
}

TEST_F(Composed, ListingFiltersByGroupAndId)
{
    declareCore();
    struct Row {
        uint64_t rscId;
        const char* group;
        int32_t code;
        Words ids;
    };
    // Group and id narrow the list together. A known id outside the named group is a success with
    // an empty list, while an id or a group that does not exist is an error: 2 with "2nd" gives
    // E_ok, 6 gives E_unknown_resource_id.
    const Row rows[] = {
        {ResourceInfo::kNone, "2nd", E_ok, {5}},
        {2, "", E_ok, {2}},
        {2, "Core registers", E_ok, {2}},
        {2, "2nd", E_ok, {}},
        {6, "Core registers", E_unknown_resource_id, {}},
        {ResourceInfo::kNone, "none", E_unknown_resource_group, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.rscId) + row.group);
        // A new list for each row, so a refused call is compared with an empty list and not with
        // the ids of the row before.
        std::vector<ResourceInfo> list;
        EXPECT_EQ(caller().resource_getList(id(), list, row.rscId, row.group), row.code);
        Words ids;
        for (const ResourceInfo& info : list)
            ids.push_back(info.rscId);
        EXPECT_EQ(ids, row.ids);
    }
}

TEST_F(Composed, ReadsKeepEveryResourcesWordCountWhateverItsDelegateAppends)
{
    declareCore();
    owner.replies[0] = {{1, 2, 3}, {}, {}, E_ok};           // too many words: cut to one
    owner.replies[1] = {{4}, {}, {}, E_ok};                 // too few: padded to two
    owner.replies[2] = {{}, {}, {"x", "y"}, E_ok};          // two texts: the first kept
    owner.replies[3] = {{9}, {}, {}, E_error_reading_resource};
    ResourceReadResult result;
    // Asking for resource 0 twice reads it twice. The words come out as 1 for a, then 4 and a
    // padding 0 for b, none for the string c or the 0-bit d, and 1 for a again.
    ASSERT_EQ(read({0, 1, 2, 3, 0}, result), E_ok);
    EXPECT_EQ(result.data, (Words{1, 4, 0, 1}));
    EXPECT_EQ(result.strings, (std::vector<std::string>{"x"}));
    // Errors are a flat list of id and code pairs. One resource failing does not fail the call,
    // and the resources after it are still read.
    EXPECT_EQ(result.error, (Words{3, E_error_reading_resource}));
    EXPECT_EQ(owner.reads, (Words{0, 1, 2, 3, 0}));

    // Undefined bits: only the second resource reports them, so the first gets zero words in front.
    owner.replies[0] = {{5}, {}, {}, E_ok};
    owner.replies[1] = {{6, 7}, {0xF}, {}, E_ok};
    ASSERT_EQ(read({0, 1}, result), E_ok);
    // The undefined bits line up with the data words: one zero for a, then 0xF for b, whose
    // missing second word is filled with zero.
    EXPECT_EQ(result.undefinedBits, (Words{0, 0xF, 0}));
    owner.replies[0] = {{5}, {0xA}, {}, E_ok};
    owner.replies[1] = {{6, 7}, {}, {}, E_ok};
    ASSERT_EQ(read({0, 1}, result), E_ok);
    // The same layout when the first resource reports and the second does not: 0xA for a, then two
    // zero words for the two words of b.
    EXPECT_EQ(result.undefinedBits, (Words{0xA, 0, 0}));

    owner.reads.clear();
    EXPECT_EQ(read({0, 9}, result), E_unknown_resource_id);
    // Ids are not checked up front: resource 0 was already read when the unknown 9 ended the call.
    // A delegate with side effects can thus run in a request that fails.
    EXPECT_EQ(owner.reads, (Words{0}));
    // The result object was used by earlier reads, so this also shows that an empty request leaves
    // no old words in it.
    ASSERT_EQ(read({}, result), E_ok);
    EXPECT_TRUE(result.data.empty());
}

TEST_F(Composed, WritesHandEachResourceItsWordsOrText)
{
    declareCore();
    const std::vector<std::string> texts{"t"};
    Words errors;
    // Resource 3 fails in the middle of the request. The call still returns E_ok, the pair goes
    // into the error list, and 4 and 0 are still written.
    owner.replies[3].code = E_error_writing_resource;
    // The data must cover every non-string resource in request order: two words for b, none for d,
    // one for e and one for a, four in total. The string c takes its text from the separate list
    // and no data word.
    ASSERT_EQ(write({1, 2, 3, 4, 0}, {10, 11, 12, 13}, &texts, errors), E_ok);
    ASSERT_EQ(owner.writes.size(), 5u);
    EXPECT_EQ(owner.writes[0].data, (Words{10, 11}));
    EXPECT_EQ(owner.writes[1].str, "t");
    EXPECT_TRUE(owner.writes[2].data.empty());
    // The noValue resource gets no data but moves the cursor past its words.
    EXPECT_EQ(owner.writes[3].str, "<none>");
    EXPECT_TRUE(owner.writes[3].data.empty());
    EXPECT_EQ(errors, (Words{3, E_error_writing_resource}));
    // b took words 10 and 11, e skipped 12 without reading it, so a gets 13.
    EXPECT_EQ(owner.writes[4].data, (Words{13}));
    // One word is needed and none is sent, so the write is refused with a size error.
    EXPECT_EQ(write({0}, {}, nullptr, errors), E_data_size_error);
    // An extra word is no error when no resource asks for it. The answer then has no members at
    // all, so the error list is left out when it is empty.
    ASSERT_EQ(write({}, {1}, nullptr, errors), E_ok);
    EXPECT_EQ(members, 0u);
}

TEST_F(Composed, DefaultDelegatesAreCopiedWhenDeclared)
{
    composer().beginRegisterGroup("G", "", SelkInstanceComposer::kNone, "");
    composer().addRegister("owned", 64, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    // Replaces the default after "owned" was declared. That register keeps its copy of the old
    // delegate, and the registers declared from here on get the empty one.
    composer().setDefaultRegisterReadDelegate(ResourceReadDelegate());
    RegisterBuilder later =
        composer().addRegister("unowned", 32, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    // Set before the field is added, because the field takes the access mode over from its parent
    // at that moment.
    later.entry().info.rwMode = "r";
    RegisterBuilder field = later.addField("low", 0, 4, "Low bits.");
    EXPECT_EQ(field.info().parentRscId, later.rscId());
    EXPECT_EQ(field.info().rwMode, "r");
    EXPECT_EQ(field.info().registerInfo.lsbOffset, 0u);
    // The overload without a bit position leaves lsbOffset at kNone, which keeps "no position"
    // apart from a position of 0.
    EXPECT_EQ(later.addField("any", 2, "").info().registerInfo.lsbOffset, ResourceInfo::kNone);
    owner.replies[0] = {{42}, {}, {}, E_ok};
    ResourceReadResult result;
    ASSERT_EQ(read({0, 1, 2}, result), E_ok);
    // Resources without a delegate still take up their words as zeros, one for the 32-bit register
    // and one for its 4-bit field, so later words stay in place. The error pairs tell these zeros
    // from values that were read.
    EXPECT_EQ(result.data, (Words{42, 0, 0}));
    EXPECT_EQ(result.error, (Words{1, E_not_implemented, 2, E_not_implemented}));
}

TEST_F(Composed, AResourceOutsideAnyGroupIsARefusedDeclaration)
{
    try {
        // Goes straight to the add-on, with no group opened before. The message has to name the
        // call that was left out.
        composer().getResourceAddOn().addResource("", "loose", "");
        FAIL() << "no exception";
    } catch (const SelkInternalError& e) {
        EXPECT_NE(std::string(e.getMessage()).find("beginResourceGroup()"), std::string::npos);
    }
    std::vector<ResourceInfo> list;
    ASSERT_EQ(caller().resource_getList(id(), list, ResourceInfo::kNone, ""), E_ok);
    // The exception does not undo the declaration: the resource is already in the list, though it
    // belongs to no group. Code that catches this error must not expect an empty list.
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(Composed, AnAddOnServesOneInstanceOnly)
{
    // All four add-ons are already bound to the fixture's instance. Each must refuse a second one
    // before it registers any function there, which the decoder checks below confirm.
    SelkInstance other(&global, "component.other", SelkInstance::THROW_ON_ERROR);
    EXPECT_THROW(composer().getResourceAddOn().attachTo(other), SelkInternalError);
    EXPECT_THROW(composer().getMemoryAddOn().attachTo(other), SelkInternalError);
    EXPECT_THROW(composer().getEventAddOn().attachTo(other), SelkInternalError);
    EXPECT_THROW(composer().getCheckpointAddOn().attachTo(&other), SelkInternalError);
    EXPECT_FALSE(other.getDecoder().hasFunction("resource_read"));
    EXPECT_FALSE(other.getDecoder().hasFunction("memory_read"));
    EXPECT_FALSE(other.getDecoder().hasFunction("event_getEventSource"));
    EXPECT_FALSE(other.getDecoder().hasFunction("checkpoint_save"));
}

TEST_F(Composed, PropertiesNameTheNumberingSchemes)
{
    composer().setPropertyCanonicalRnScheme("riscv");
    composer().setPropertyCanonicalMsnScheme("none");
    // Setting a property again replaces its value, so the answer holds "dwarf" and no trace of
    // "riscv".
    composer().setPropertyCanonicalRnScheme("dwarf");
    std::map<std::string, SelkValue> properties;
    ASSERT_EQ(caller().instance_getProperties(id(), properties), E_ok);
    EXPECT_EQ(properties.at("register.canonicalRnScheme").text(), "dwarf");
    EXPECT_EQ(properties.at("memory.canonicalMsnScheme").text(), "none");
}

// Memory: the add-on's checks in their order, each before the delegate.
class Memory : public Composed {
protected:
    // Built by hand so that a null attrib leaves the argument out, and so that widths, counts and
    // space ids that must be refused can be sent.
    int32_t readMemory(uint64_t address, uint64_t byteWidth, uint64_t count, const MemoryAttributes* attrib,
                       uint64_t spaceId = 0)
    {
        SelkRequest request;
        request.setMethod("memory_read", id());
        request.addParam(kSpaceId, spaceId);
        request.addParam(kAddress, address);
        request.addParam(kByteWidth, byteWidth);
        request.addParam(kCount, count);
        if (attrib != nullptr)
            request.addParam(kAttrib, *attrib);
        SelkValue answer;
        return caller().call(request, answer);
    }
    // Counts its calls, so a test can prove that a refused request never got here, and keeps the
    // attributes it was handed. It appends one word and returns the code the test chose.
    int32_t readDelegate(const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const MemoryAttributes& attributes,
                         MemoryReadResult& result)
    {
        ++calls;
        seen = attributes;
        result.data.push_back(1);
        return code;
    }
    // Moves the address up by 0x8000, so a translated 0x1234 comes back as 0x9234 and cannot be
    // mistaken for the input.
    int32_t translate(uint64_t, uint64_t address, uint64_t, std::vector<uint64_t>& out)
    {
        out.push_back(address + 0x8000);
        return E_ok;
    }
    // Runs the base set-up first, then declares space 0 with the range 0x1000 to 0x1FFF and a
    // Boolean attribute, and space 1 with neither. No write delegate is set, which the write tests
    // depend on.
    void SetUp() override
    {
        Composed::SetUp();
        SelkInstanceMemory& memory = composer().getMemoryAddOn();
        memory.setDefaultReadDelegate(MemoryReadDelegate::fromMember<Memory, &Memory::readDelegate>(this));
        memory.setDefaultTranslateDelegate(MemoryTranslateDelegate::fromMember<Memory, &Memory::translate>(this));
        // The returned reference is used up before the next space is added. Keep it so, since
        // nothing here shows that it stays valid afterwards.
        MemorySpaceInfo& space = memory.addMemorySpace("Secure");
        space.minAddr = 0x1000;
        space.maxAddr = 0x1FFF;
        space.attrib["priv"].type = "Boolean";
        memory.addMemorySpace("Normal");
        // One direction only, from space 0 to space 1; the reverse is a separate declaration and
        // is not made.
        memory.addAddressTranslation(0, 1, "secure to normal");
    }
    int calls = 0;
    int32_t code = E_ok;
    MemoryAttributes seen;
};

TEST_F(Memory, RequestsAreCheckedInOrderBeforeTheDelegate)
{
    // Only the Secure space knows "priv", and as a Boolean. The three maps give one accepted
    // attribute, one unknown name and one known name with a number as its value.
    MemoryAttributes boolean{{"priv", SelkValue(true)}};
    MemoryAttributes unknown{{"other", SelkValue(true)}};
    MemoryAttributes wrongKind{{"priv", SelkValue(uint64_t(1))}};
    struct Row {
        uint64_t spaceId, address, byteWidth, count;
        const MemoryAttributes* attrib;
        int32_t code;
        const char* message;
    };
    // Some rows break two rules to fix which one answers. 0xFFF is out of range and unaligned, and
    // the range wins; 0x1002 with width 4 and count 0 is unaligned and empty, and the alignment
    // wins. The last row reads one byte at 0x1FFF, which shows that maxAddr belongs to the range.
    const Row rows[] = {
        {2, 0x1000, 4, 1, nullptr, E_unknown_memory_space_id, "Unknown memory space id."},
        {0, 0xFFF, 4, 1, nullptr, E_address_out_of_range, "address must be within [minAddr...maxAddr]"},
        {0, 0x2000, 4, 1, nullptr, E_address_out_of_range, "address must be within [minAddr...maxAddr]"},
        {0, 0x1000, 3, 1, nullptr, E_data_size_error, "byteWidth must be power of 2"},
        {0, 0x1000, 0, 1, nullptr, E_data_size_error, "byteWidth must be power of 2"},
        {0, 0x1002, 4, 0, nullptr, E_unaligned_access, "address must be naturally aligned"},
        {0, 0x1000, 4, 0, nullptr, E_data_size_error, "Count must be non-zero"},
        {0, 0x1000, 4, 1, &unknown, E_unsupported_attribute_name, "Unsupported attribute name."},
        {0, 0x1000, 4, 1, &wrongKind, E_unsupported_attribute_value, "Unsupported attribute value."},
        {1, 0x10, 4, 1, &boolean, E_unsupported_attribute_name, "Unsupported attribute name."},
        {0, 0x1FFF, 1, 1, &boolean, E_ok, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // Reset per row, so the count shows whether this request alone reached the delegate.
        calls = 0;
        EXPECT_EQ(readMemory(row.address, row.byteWidth, row.count, row.attrib, row.spaceId), row.code);
        if (row.code != E_ok) {
            EXPECT_EQ(caller().getLastError(), row.message);
        }
        EXPECT_EQ(calls, row.code == E_ok ? 1 : 0);
    }
    // The last row was the one that passed, so this is the attribute map it delivered to the
    // delegate.
    EXPECT_EQ(seen.size(), 1u);
    // From here on the delegate itself fails. Its code reaches the client unchanged, with a
    // general text in place of one from the checks.
    code = E_error_memory_abort;
    EXPECT_EQ(readMemory(0x1000, 4, 1, nullptr), E_error_memory_abort);
    EXPECT_EQ(caller().getLastError(), "Failed to read memory");
}

TEST_F(Memory, WritesWithoutADelegateOrEnoughDataAreRefused)
{
    SelkRequest request;
    request.setMethod("memory_write", id());
    request.addParam(kSpaceId, uint64_t(1));
    request.addParam(kAddress, uint64_t(0));
    request.addParam(kByteWidth, uint64_t(2));
    request.addParam(kCount, uint64_t(5));
    // Five values of two bytes are 10 bytes, and (10 + 7) / 8 gives 2 words. One word is too few,
    // and the size error comes before the missing delegate is noticed.
    request.addParam(kData, Words{1});
    SelkValue answer;
    EXPECT_EQ(caller().call(request, answer), E_data_size_error);
    SelkRequest enough;
    enough.setMethod("memory_write", id());
    enough.addParam(kSpaceId, uint64_t(1));
    enough.addParam(kAddress, uint64_t(0));
    enough.addParam(kByteWidth, uint64_t(2));
    enough.addParam(kCount, uint64_t(5));
    enough.addParam(kData, Words{1, 2});
    // With both words present the checks pass, and only then does the missing write delegate show.
    EXPECT_EQ(caller().call(enough, answer), E_not_implemented);
}

TEST_F(Memory, WriteDataMustMatchWidthAndCountWithinTheByteCap)
{
    struct Row {
        uint64_t byteWidth, count;
        size_t words;
        int32_t code;
        const char* message;
    };
    const char* const sizeText = "Data must be floor((byteWidth*count+7)/8) words";
    const char* const capText = "byteWidth*count too large";
    // The word count must match exactly, so 3 words for 10 bytes are refused as well as 1. The cap
    // rows also send a wrong number of words, yet get the cap's text, so the cap is checked first.
    // In the last row 2^63 * 2 wraps to 0 in 64 bits, so a check on the plain product would miss
    // it.
    const Row rows[] = {
        {2, 5, 1, E_data_size_error, sizeText},
        {2, 5, 3, E_data_size_error, sizeText},
        {1, 9, 1, E_data_size_error, sizeText},
        {16, 1, 0, E_data_size_error, sizeText},
        {2, 5, 2, E_not_implemented, "Failed to write memory"},
        {1, 9, 2, E_not_implemented, "Failed to write memory"},
        {16, 1, 2, E_not_implemented, "Failed to write memory"},
        {8, 0x10400000 / 8 + 1, 1, E_data_size_error, capText},
        {uint64_t(1) << 40, 1, 1, E_data_size_error, capText},
        {uint64_t(1) << 63, 2, 1, E_data_size_error, capText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.byteWidth) + "x" + std::to_string(row.count));
        SelkRequest request;
        request.setMethod("memory_write", id());
        request.addParam(kSpaceId, uint64_t(1));
        request.addParam(kAddress, uint64_t(0));
        request.addParam(kByteWidth, row.byteWidth);
        request.addParam(kCount, row.count);
        request.addParam(kData, Words(row.words, 0x55));
        SelkValue answer;
        EXPECT_EQ(caller().call(request, answer), row.code);
        // The size and cap errors share one code, so the text is what tells them apart.
        EXPECT_EQ(caller().getLastError(), row.message);
    }
}

TEST_F(Memory, TranslationsAndSidebandAnswerFromTheirTables)
{
    SelkRequest request;
    request.setMethod("memory_translateAddress", id());
    request.addParam(kSpaceId, uint64_t(0));
    request.addParam(kOutSpaceId, uint64_t(1));
    request.addParam(kAddress, uint64_t(0x1234));
    std::map<std::string, SelkValue> answer;
    ASSERT_EQ(caller().call(request, answer), E_ok);
    Words addresses;
    readU64Array(answer.at("address"), addresses);
    EXPECT_EQ(addresses, (Words{0x9234}));
    SelkRequest back;
    back.setMethod("memory_translateAddress", id());
    back.addParam(kSpaceId, uint64_t(1));
    back.addParam(kOutSpaceId, uint64_t(0));
    back.addParam(kAddress, uint64_t(0x1234));
    // The table is looked up by the ordered pair of spaces, so declaring 0 to 1 does not answer
    // for 1 to 0.
    EXPECT_EQ(caller().call(back, answer), E_unsupported_translation);
    SelkRequest sideband;
    sideband.setMethod("memory_getSidebandInfo", id());
    sideband.addParam(kSpaceId, uint64_t(1));
    sideband.addParam(kAddress, uint64_t(0));
    ASSERT_EQ(caller().call(sideband, answer), E_ok);
    // The fixture sets nothing for sideband information, and the request is still a success, with
    // an answer that has no members.
    EXPECT_TRUE(answer.empty());
    // Unknown space without an address: every argument is read first.
    SelkRequest missing;
    missing.setMethod("memory_getSidebandInfo", id());
    missing.addParam(kSpaceId, uint64_t(5));
    // Space 5 does not exist either, but its error would come later; the missing address is
    // reported first.
    EXPECT_EQ(caller().call(missing, answer), E_missing_mandatory_argument);
}

TEST_F(Composed, CheckpointFunctionsCallTheOwnersDelegates)
{
    SelkInstanceCheckpoint& checkpoint = composer().getCheckpointAddOn();
    SelkRequest first;
    first.setMethod("checkpoint_save", id());
    first.addParam(kCheckpointDir, std::string("/tmp/x"));
    SelkValue none;
    // The function can be called before the owner sets a delegate and reports that it is not
    // implemented. Setting the delegate afterwards is enough, with no new registration.
    EXPECT_EQ(caller().call(first, none), E_not_implemented);
    EXPECT_EQ(caller().getLastError(), "Failed to save checkpoint");
    checkpoint.setSaveDelegate(CheckpointDelegate::fromMember<Owner, &Owner::save>(&owner));
    SelkRequest second;
    second.setMethod("checkpoint_save", id());
    second.addParam(kCheckpointDir, std::string("/tmp/x"));
    EXPECT_EQ(caller().call(second, none), E_ok);
    EXPECT_EQ(owner.saved, (std::vector<std::string>{"/tmp/x"}));
    // Attaching again is refused even for the instance the add-on already belongs to.
    EXPECT_THROW(checkpoint.attachTo(&instance), SelkInternalError);
}

TEST_F(Composed, EventSourcesAreListedAndFoundByName)
{
    SelkInstanceEvent& events = composer().getEventAddOn();
    // The instance's own source comes first.
    ASSERT_NE(events.findSource("SELK_STATE_CHANGED"), nullptr);
    EXPECT_EQ(events.findSource("SELK_STATE_CHANGED")->info.evSrcId, 0u);
    // The reference is filled in completely before the next source is added. The false marks the
    // source as one to be listed.
    EventSourceInfo& first = events.addEventSource("TRACE_A", false);
    first.description = "First.";
    first.addField("VALUE", "uint", 8, "The value.").addEnumElement(SelkValue(uint64_t(1)), "one", "");
    first.options["mode"].type = "String";
    first.options["mode"].defval = SelkValue("fast");
    // A hidden source still takes an id, here 2, and can be found by name; it is merely left out
    // of the listing.
    events.addEventSource("HIDDEN", true);
    EventSourceInfo whole;
    whole.name = "TRACE_A";
    EXPECT_THROW(events.addEventSource(whole, CreateEventStreamDelegate()), SelkInternalError);
    whole.name = "TRACE_B";
    whole.counter = true;
    // The refused duplicate just before used up no id, so the next one after HIDDEN is 3.
    EXPECT_EQ(events.addEventSource(whole, CreateEventStreamDelegate()), 3u);

    EventSourceInfo found;
    ASSERT_EQ(caller().event_getEventSource(id(), found, "TRACE_A"), E_ok);
    EXPECT_EQ(found.evSrcId, 1u);
    EXPECT_EQ(found.description, "First.");
    ASSERT_EQ(found.fields.size(), 1u);
    EXPECT_EQ(found.fields[0].size, 8u);
    ASSERT_EQ(found.fields[0].enums.size(), 1u);
    EXPECT_EQ(found.fields[0].enums[0].symbol, "one");
    EXPECT_EQ(found.options.at("mode").defval.text(), "fast");
    ASSERT_EQ(caller().event_getEventSource(id(), found, "HIDDEN"), E_ok);
    EXPECT_EQ(found.evSrcId, 2u);
    EXPECT_EQ(caller().event_getEventSource(id(), found, "MISSING"), E_unknown_event_source);
    // A failed lookup leaves the caller's record as it was, so the name from the lookup before is
    // still there.
    EXPECT_EQ(found.name, "HIDDEN");

    SelkRequest request;
    request.setMethod("event_getEventSources", id());
    SelkValue list;
    ASSERT_EQ(caller().call(request, list), E_ok);
    SelkU64JsonReader reader;
    reader.init(list);
    std::vector<EventSourceInfo> sources;
    selkReadValue(reader, sources);
    // Four sources exist but three are listed, so positions in the list do not equal source ids:
    // TRACE_B is at index 2 with id 3.
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].name, "SELK_STATE_CHANGED");
    EXPECT_EQ(sources[1].name, "TRACE_A");
    EXPECT_EQ(sources[2].name, "TRACE_B");
    EXPECT_TRUE(sources[2].counter);
}

// Source records as a peer may send them: optional members absent, an option named twice, members
// missing or of the wrong kind.
TEST(SelkEventSourceRecords, ReadersTakeWhatIsSentAndRefuseWhatIsMissing)
{
    // Builds one source record as encoded words, with a flag each for the optional options, the
    // mandatory fields and a size of the wrong kind. The deduced return type is a value, so the
    // words outlive the local encoder.
    auto encodeSource = [](bool withOptions, bool withFields, bool wrongSize) {
        SelkU64JsonEncoder encoder;
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMember(SelkU64JsonEncodedName("name"), std::string("S"));
        if (withFields) {
            encoder.writeMemberName(SelkU64JsonEncodedName("fields"));
            {
                // The inner blocks end each nested writer before its parent goes on. An item
                // written through the encoder and not with addMember has to be counted on the
                // parent by hand with countItem().
                SelkU64JsonObjectWriter fields = encoder.beginArray();
                {
                    SelkU64JsonObjectWriter field = encoder.beginObject();
                    field.addMember(SelkU64JsonEncodedName("name"), std::string("F"));
                    field.addMember(SelkU64JsonEncodedName("type"), std::string("uint"));
                    if (wrongSize)
                        field.addMember(SelkU64JsonEncodedName("size"), std::string("8"));
                    else
                        field.addMember(SelkU64JsonEncodedName("size"), uint64_t(4));
                }
                fields.countItem();
            }
            object.countItem();
        }
        object.addMember(SelkU64JsonEncodedName("evSrcId"), uint64_t(3));
        if (withOptions) {
            encoder.writeMemberName(SelkU64JsonEncodedName("options"));
            {
                SelkU64JsonObjectWriter options = encoder.beginObject();
                // Writes the key "dup" twice with different types. A map on the sending side could
                // not produce this, which is why the record is encoded by hand.
                for (const char* type : {"String", "Boolean"}) {
                    encoder.writeString(std::string("dup"));
                    {
                        SelkU64JsonObjectWriter option = encoder.beginObject();
                        option.addMember(SelkU64JsonEncodedName("type"), std::string(type));
                    }
                    options.countItem();
                }
            }
            object.countItem();
        }
        // Closed explicitly because the writer is still in scope when the words are taken on the
        // next line.
        object.close();
        return encoder.words();
    };

    // Starts with old content on purpose: members absent from the message must be reset to their
    // defaults, not left over from an earlier use of the record.
    EventSourceInfo record;
    record.description = "stale";
    record.options["old"].type = "x";
    {
        const Words words = encodeSource(false, true, false);
        SelkU64JsonReader reader(words);
        readEventSourceInfo(reader, record);
    }
    EXPECT_EQ(record.name, "S");
    EXPECT_EQ(record.evSrcId, 3u);
    EXPECT_EQ(record.description, "");
    EXPECT_EQ(record.format, "");
    EXPECT_FALSE(record.counter);
    EXPECT_TRUE(record.options.empty());
    ASSERT_EQ(record.fields.size(), 1u);
    EXPECT_EQ(record.fields[0].size, 4u);
    EXPECT_TRUE(record.fields[0].description.empty());
    {
        const Words words = encodeSource(true, true, false);
        SelkU64JsonReader reader(words);
        readEventSourceInfo(reader, record);
    }
    ASSERT_EQ(record.options.size(), 1u);
    // Of two options with the same name the later one wins: String came first and Boolean remains.
    EXPECT_EQ(record.options.at("dup").type, "Boolean");
    {
        const Words words = encodeSource(false, false, false);
        SelkU64JsonReader reader(words);
        // Absent fields are an error, unlike the absent options, description and format above.
        EXPECT_THROW(readEventSourceInfo(reader, record), SelkErrorUnknownMember);
    }
    {
        const Words words = encodeSource(false, true, true);
        SelkU64JsonReader reader(words);
        // A size sent as the text "8" is refused and not converted to a number.
        EXPECT_THROW(readEventSourceInfo(reader, record), SelkErrorTypeMismatch);
    }
}

} // namespace

namespace {

// One register event's declarations and what its finalized value field must be.
struct RegisterEventRow {
    const char* what;
    std::vector<std::pair<uint64_t, const char*>> registers; // bitWidth, type
    // Expected type of the value fields, null in the rows that must fail.
    const char* type;
    uint64_t size;
    // The exact text of the expected exception, or null when finalizing must succeed.
    const char* failure;
};

TEST_F(Composed, RegisterEventsTypeAndSizeTheirValueFieldsFromTheirRegisters)
{
    // The widest register decides: 32 and 64 bits give 8 bytes, and anything over 64 bits gives
    // "uint[]" with size 0, whatever narrower registers follow. Signed and unsigned registers do
    // not mix, except after a wide one: once 80 bits have settled the type, a later signed
    // register raises no error.
    const RegisterEventRow rows[] = {
        {"1 bit", {{1, ""}}, "uint", 0, nullptr},
        {"12 bits", {{12, ""}}, "uint", 1, nullptr},
        {"24 bits", {{24, ""}}, "uint", 4, nullptr},
        {"64 bits", {{64, "numeric"}}, "uint", 8, nullptr},
        {"72 bits", {{72, ""}}, "uint[]", 0, nullptr},
        {"narrower first", {{32, ""}, {72, ""}, {8, ""}}, "uint[]", 0, nullptr},
        {"32 and 64", {{32, "numeric"}, {64, ""}}, "uint", 8, nullptr},
        {"noValue counts as uint", {{16, "noValue"}, {32, ""}}, "uint", 4, nullptr},
        {"signed", {{16, "numericSigned"}}, "int", 2, nullptr},
        {"float", {{32, "numericFp"}}, "float", 4, nullptr},
        {"string", {{0, "string"}}, "string", 0, nullptr},
        {"signed with unsigned", {{32, ""}, {32, "numericSigned"}}, nullptr, 0,
         "Register event has mismatched resource types"},
        {"signed after a wide one", {{32, ""}, {80, ""}, {32, "numericSigned"}}, "uint[]", 0, nullptr},
        {"unknown type", {{32, "bits"}}, nullptr, 0, "Invalid resource type"},
        {"no registers", {}, nullptr, 0, "Register event has 0 associated registers."},
    };
    // Numbers the groups, events and registers, since all rows declare into the same instance and
    // a repeated event name would fail as a duplicate.
    int n = 0;
    for (const RegisterEventRow& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string group = "g" + std::to_string(n);
        composer().beginRegisterGroup(group, "", SelkInstanceComposer::kNone, "");
        // Each row runs as a read event and as an update event, which must type and size their
        // value fields alike.
        for (bool isRead : {true, false}) {
            const std::string name = (isRead ? "READ_" : "UPDATE_") + std::to_string(n);
            if (isRead)
                composer().beginRegisterReadEvent(name, "Reads.");
            else
                composer().beginRegisterUpdateEvent(name, "Updates.");
            std::vector<uint64_t> ids;
            for (size_t i = 0; i < row.registers.size(); ++i) {
                RegisterBuilder reg = composer().addRegister(name + "_r" + std::to_string(i), row.registers[i].first,
                                                             "R.", SelkInstanceComposer::kNone,
                                                             SelkInstanceComposer::kNone);
                // Set after the register has joined the event. The finalized field still follows
                // it, so the type is looked up at finalizing and not at joining.
                reg.info().type = row.registers[i].second;
                // Fields and parameters never join.
                reg.addField("f", 0, 1, "");
                ids.push_back(reg.rscId());
            }
            // Declared while the event is still open. In the row without registers it is the only
            // resource, and the event must still count 0.
            composer().addParameter(name + "_p", 8, "");
            try {
                if (isRead)
                    composer().finalizeRegisterReadEvents();
                else
                    composer().finalizeRegisterUpdateEvents();
                // Reached only when nothing was thrown, so it reports a row that should have
                // failed.
                EXPECT_EQ(row.failure, nullptr);
            } catch (const SelkInternalError& e) {
                ASSERT_NE(row.failure, nullptr) << e.getMessage();
                EXPECT_EQ(e.getMessage(), row.failure);
                // A failed event leaves no source behind, and nothing pending either, or the next
                // round's finalizing would fail on it again.
                EXPECT_EQ(composer().getEventAddOn().findSource(name), nullptr);
                continue;
            }
            ASSERT_EQ(row.failure, nullptr);
            EventSourceInfo found;
            ASSERT_EQ(caller().event_getEventSource(id(), found, name), E_ok);
            // An update event has one field more than a read event. Fields from index 2 on carry
            // values, so the loop below checks one of them for reads and two for updates.
            ASSERT_EQ(found.fields.size(), isRead ? 3u : 4u);
            EXPECT_EQ(found.fields[0].name, "REGISTER");
            ASSERT_EQ(found.fields[0].enums.size(), ids.size());
            for (size_t i = 0; i < ids.size(); ++i) {
                // Each register becomes an enum element with its resource id as value and its name
                // as symbol, in the order of joining.
                EXPECT_EQ(found.fields[0].enums[i].value.getU64(), ids[i]);
                EXPECT_EQ(found.fields[0].enums[i].symbol, name + "_r" + std::to_string(i));
            }
            for (size_t f = 2; f < found.fields.size(); ++f) {
                EXPECT_EQ(found.fields[f].type, row.type) << found.fields[f].name;
                EXPECT_EQ(found.fields[f].size, row.size) << found.fields[f].name;
            }
            EXPECT_EQ(found.description, isRead ? "Reads." : "Updates.");
        }
        ++n;
    }
}

TEST_F(Composed, ARegisterEventReopenedByNameCollectsBothPeriodsAndAFailureDropsThePending)
{
    // A group has to be open before any register is added; the events then collect registers from
    // it.
    composer().beginRegisterGroup("Core", "", SelkInstanceComposer::kNone, "");
    composer().beginRegisterReadEvent("READS", "First.");
    const uint64_t a = composer().addRegister("a", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone)
                           .rscId();
    composer().beginRegisterReadEvent("OTHER", "");
    composer().addRegister("b", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    // The name is still pending, so this goes back to the first event: c joins a there, b stays
    // with OTHER, and the empty description does not replace "First.".
    composer().beginRegisterReadEvent("READS", "");
    const uint64_t c = composer().addRegister("c", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone)
                           .rscId();
    composer().finalizeRegisterReadEvents();
    SelkInstanceEvent::SourceEntry* reads = composer().getEventAddOn().findSource("READS");
    ASSERT_NE(reads, nullptr);
    EXPECT_EQ(reads->info.description, "First.");
    ASSERT_EQ(reads->info.fields[0].enums.size(), 2u);
    EXPECT_EQ(reads->info.fields[0].enums[0].value.getU64(), a);
    EXPECT_EQ(reads->info.fields[0].enums[1].value.getU64(), c);
    EXPECT_NE(composer().getEventAddOn().findSource("OTHER"), nullptr);
    // No current event after finalizing: a later register joins nothing.
    composer().addRegister("d", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);

    // A finalized name again fails as a duplicate, and the events after it are dropped.
    composer().beginRegisterReadEvent("READS", "");
    composer().addRegister("e", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    composer().beginRegisterReadEvent("LATER", "");
    composer().addRegister("f", 8, "", SelkInstanceComposer::kNone, SelkInstanceComposer::kNone);
    try {
        composer().finalizeRegisterReadEvents();
        // Records the failure without leaving the function, so the checks after the block still
        // run.
        ADD_FAILURE();
    } catch (const SelkInternalError& e) {
        EXPECT_EQ(e.getMessage(), "Duplicate event source added");
    }
    EXPECT_EQ(composer().getEventAddOn().findSource("LATER"), nullptr);
    // A second finalizing neither throws nor brings LATER back, so the pending events were dropped
    // and not kept for another try.
    composer().finalizeRegisterReadEvents();
    EXPECT_EQ(composer().getEventAddOn().findSource("LATER"), nullptr);
}

} // namespace
