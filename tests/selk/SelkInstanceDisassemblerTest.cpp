// The disassembler add-on: its functions, argument checks in their order, the "Current" mode, the
// memory it reads through the instance's own memory_read, and what the owner's delegates give.
#include "selk/SelkInstanceDisassembler.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;

constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kMaxAddr("maxAddr");
constexpr SelkU64JsonEncodedName kMode("mode");
constexpr SelkU64JsonEncodedName kAttrib("attrib");
constexpr SelkU64JsonEncodedName kOpcode("opcode");
constexpr SelkU64JsonEncodedName kContext("context");

// An answer's object as (member name, value) pairs in wire order.
using Members = std::vector<std::pair<std::string, SelkValue>>;

Members membersOf(SelkU64JsonReader& reader)
{
    Members members;
    SelkU64JsonObjectReader object = reader.openObject();
    std::string name;
    SelkValue value;
    while (object.nextMember(name, value))
        members.emplace_back(name, value);
    return members;
}

struct Answer {
    SelkValue value;
    // The elements of an array answer, or the one object answer.
    std::vector<Members> objects() const
    {
        std::vector<Members> all;
        SelkU64JsonReader reader;
        reader.init(value);
        if (value.getType() == SelkValue::Object) {
            all.push_back(membersOf(reader));
            return all;
        }
        SelkU64JsonObjectReader array = reader.openArray();
        for (uint64_t i = 0; i < array.count(); ++i)
            all.push_back(membersOf(reader));
        return all;
    }
};

// The owner: records what each delegate gets and answers what the test sets.
struct Owner {
    std::vector<std::string> currentCalls;
    std::string currentAnswer = "M1";
    int32_t currentCode = E_ok;

    struct Listing {
        uint64_t address, count, maxAddr;
        std::string mode;
        MemoryReadResult memory;
    };
    std::vector<Listing> listings;
    std::vector<DisassemblyLine> lines;
    int32_t listingCode = E_ok;

    struct Opcode {
        Words opcode;
        uint64_t address;
        std::string mode;
        std::map<std::string, SelkValue> context;
    };
    std::vector<Opcode> opcodes;
    int32_t opcodeCode = E_ok;

    int32_t current(std::string& mode)
    {
        currentCalls.push_back(mode);
        if (currentCode == E_ok)
            mode = currentAnswer;
        return currentCode;
    }
    int32_t listing(uint64_t address, const std::string& mode, const MemoryReadResult& memory, uint64_t count,
                    uint64_t maxAddr, std::vector<DisassemblyLine>& out)
    {
        listings.push_back(Listing{address, count, maxAddr, mode, memory});
        out = lines;
        return listingCode;
    }
    int32_t single(const Words& opcode, uint64_t address, const std::string& mode,
                   const std::map<std::string, SelkValue>& context, DisassemblyLine& line)
    {
        opcodes.push_back(Opcode{opcode, address, mode, context});
        line.addr = address + 1;
        line.opcode = "op";
        line.disass = "text " + mode;
        return opcodeCode;
    }
};

class Disassembler : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        instance.emplace(&global, "component.board.cpu", GetParam());
        SelkInstanceMemory& memory = instance->getComposer().getMemoryAddOn();
        memory.setDefaultReadDelegate(MemoryReadDelegate::fromMember<Disassembler, &Disassembler::readMemory>(this));
        memory.addMemorySpace("Secure").maxAddr = 0xFFFFFFFF;
        service = &instance->getComposer().getDisassemblerAddOn();
    }
    void useOwner()
    {
        service->getCurrentModeDelegate = GetCurrentModeDelegate::fromMember<Owner, &Owner::current>(&owner);
        service->getDisassemblyDelegate = GetDisassemblyDelegate::fromMember<Owner, &Owner::listing>(&owner);
        service->disassembleOpcodeDelegate = DisassembleOpcodeDelegate::fromMember<Owner, &Owner::single>(&owner);
    }
    int32_t readMemory(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                       const MemoryAttributes& attributes, MemoryReadResult& result)
    {
        memoryReads.push_back({address, byteWidth, count, attributes.size()});
        for (uint64_t i = 0; i < (count * byteWidth + 7) / 8; ++i)
            result.data.push_back(0x1111111111111111ull * (i + 1));
        return memoryCode;
    }

    int32_t call(const char* method, const std::function<void(SelkRequest&)>& args, Answer& answer)
    {
        SelkRequest request;
        request.setMethod(method, instance->getInstanceId());
        args(request);
        return client.getReturningCaller().call(request, answer.value);
    }
    std::string lastError() { return client.getReturningCaller().getLastError(); }
    static std::function<void(SelkRequest&)> listing(std::optional<uint64_t> spaceId, std::optional<uint64_t> count,
                                                     std::optional<std::string> mode,
                                                     std::optional<uint64_t> maxAddr = std::nullopt)
    {
        return [=](SelkRequest& r) {
            if (spaceId)
                r.addParam(kSpaceId, *spaceId);
            r.addParam(kAddress, uint64_t(0x80000000));
            if (maxAddr)
                r.addParam(kMaxAddr, *maxAddr);
            if (count)
                r.addParam(kCount, *count);
            if (mode)
                r.addParam(kMode, *mode);
        };
    }

    SelkGlobalInstance global;
    std::optional<SelkInstance> instance;
    SelkInstance client{&global, "client.test", SelkInstance::THROW_ON_ERROR};
    SelkInstanceDisassembler* service = nullptr;
    Owner owner;
    struct Read {
        uint64_t address, byteWidth, count;
        size_t attributes;
    };
    std::vector<Read> memoryReads;
    int32_t memoryCode = E_ok;
};

// Both ways an instance's calls report failures: raising them (flag 2) and returning them.
INSTANTIATE_TEST_SUITE_P(CallerKinds, Disassembler, ::testing::Values(SelkInstance::THROW_ON_ERROR, 0));

TEST_P(Disassembler, RegistersItsFourFunctionsOnceAsDisassemblerFunctions)
{
    SelkFunctionDecoder& decoder = instance->getDecoder();
    for (const char* name : {"disassembler_getModes", "disassembler_getCurrentMode", "disassembler_getDisassembly",
                             "disassembler_disassembleOpcode"})
        EXPECT_TRUE(decoder.hasFunction(name)) << name;
    EXPECT_EQ(&instance->getComposer().getDisassemblerAddOn(), service);
    try {
        service->attachTo(*instance);
        FAIL() << "a second attach registered again";
    } catch (const SelkInternalError& e) {
        EXPECT_NE(std::string(e.what()).find("disassembler_getModes): function is already registered"),
                  std::string::npos)
            << e.what();
    }
}

TEST_P(Disassembler, ModesAreListedInDeclarationOrder)
{
    Answer answer;
    ASSERT_EQ(call(
                  "disassembler_getModes", [](SelkRequest&) {}, answer),
              E_ok);
    EXPECT_TRUE(answer.objects().empty());
    service->addDisassemblyMode("M1", "First.");
    service->addDisassemblyMode("M2", "Second.");
    ASSERT_EQ(call(
                  "disassembler_getModes", [](SelkRequest&) {}, answer),
              E_ok);
    const auto modes = answer.objects();
    ASSERT_EQ(modes.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(modes[i].size(), 2u);
        EXPECT_EQ(modes[i][0].first, "name");
        EXPECT_EQ(modes[i][1].first, "description");
    }
    EXPECT_EQ(modes[0][0].second.getString(), "M1");
    EXPECT_EQ(modes[1][1].second.getString(), "Second.");
}

TEST_P(Disassembler, CurrentModeComesFromTheDelegate)
{
    Answer answer;
    EXPECT_EQ(call(
                  "disassembler_getCurrentMode", [](SelkRequest&) {}, answer),
              E_not_implemented);
    EXPECT_EQ(lastError(), "Failed to get the current disassembly mode");
    useOwner();
    ASSERT_EQ(call(
                  "disassembler_getCurrentMode", [](SelkRequest&) {}, answer),
              E_ok);
    EXPECT_EQ(answer.value.getString(), "M1");
    EXPECT_EQ(owner.currentCalls, std::vector<std::string>{""});
    owner.currentCode = E_error_reading_resource;
    EXPECT_EQ(call(
                  "disassembler_getCurrentMode", [](SelkRequest&) {}, answer),
              E_error_reading_resource);
    EXPECT_EQ(lastError(), "Failed to get the current disassembly mode");
}

TEST_P(Disassembler, ListingArgumentsAreCheckedInOrderBeforeMemoryIsRead)
{
    useOwner();
    service->addDisassemblyMode("M1", "");
    const struct {
        std::function<void(SelkRequest&)> args;
        int32_t code;
        const char* message;
    } rows[] = {
        {listing(std::nullopt, 0, std::nullopt), E_missing_mandatory_argument,
         "Missing mandatory argument., data={\"name\":\"spaceId\"}"},
        {listing(0, std::nullopt, std::string("M1")), E_missing_mandatory_argument,
         "Missing mandatory argument., data={\"name\":\"count\"}"},
        {listing(0, 0, std::nullopt), E_data_size_error, "Count must be non-zero"},
        {listing(0, 4, std::nullopt), E_missing_mandatory_argument,
         "Missing mandatory argument., data={\"name\":\"mode\"}"},
        {listing(0, 4, std::string("M2")), E_unknown_disassembly_mode, "mode is not supported"},
        {listing(0, 4, std::string("current")), E_unknown_disassembly_mode, "mode is not supported"},
        {[](SelkRequest& r) {
             r.addParam(kSpaceId, uint64_t(0));
             r.addParam(kAddress, std::string("0x80000000"));
         },
         E_argument_type_mismatch, nullptr},
    };
    for (const auto& row : rows) {
        Answer answer;
        EXPECT_EQ(call("disassembler_getDisassembly", row.args, answer), row.code);
        if (row.message != nullptr) {
            EXPECT_EQ(lastError(), row.message);
        }
    }
    EXPECT_TRUE(memoryReads.empty());
    EXPECT_TRUE(owner.listings.empty());
    EXPECT_TRUE(owner.currentCalls.empty());
}

TEST_P(Disassembler, ListingReadsCountBytesAndAnswersTheDelegatesLines)
{
    useOwner();
    service->addDisassemblyMode("M1", "");
    owner.lines = {{0x80000000, "0513", "li a0,0"}, {0x80000002, "00000013", "nop"}, {0x80000006, "", ""}};
    Answer answer;
    ASSERT_EQ(call(
                  "disassembler_getDisassembly",
                  [](SelkRequest& r) {
                      listing(0, 16, std::string("M1"))(r);
                      r.addParam(kAttrib, std::map<std::string, SelkValue>{{"priv", SelkValue(true)}});
                  },
                  answer),
              E_ok);
    ASSERT_EQ(memoryReads.size(), 1u);
    EXPECT_EQ(memoryReads[0].address, 0x80000000u);
    EXPECT_EQ(memoryReads[0].byteWidth, 1u);
    EXPECT_EQ(memoryReads[0].count, 16u);
    EXPECT_EQ(memoryReads[0].attributes, 0u); // the attributes reach no memory read
    ASSERT_EQ(owner.listings.size(), 1u);
    const Owner::Listing& seen = owner.listings[0];
    EXPECT_EQ(seen.address, 0x80000000u);
    EXPECT_EQ(seen.mode, "M1");
    EXPECT_EQ(seen.count, 16u);
    EXPECT_EQ(seen.maxAddr, ~uint64_t(0));
    EXPECT_EQ(seen.memory.data, (Words{0x1111111111111111ull, 0x2222222222222222ull}));

    const auto lines = answer.objects();
    ASSERT_EQ(lines.size(), 3u); // no trailing element of the service's own
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 3u);
        EXPECT_EQ(line[0].first, "addr");
        EXPECT_EQ(line[1].first, "opcode");
        EXPECT_EQ(line[2].first, "disass");
    }
    EXPECT_EQ(lines[1][0].second.getU64(), 0x80000002u);
    EXPECT_EQ(lines[1][1].second.getString(), "00000013");
    EXPECT_EQ(lines[1][2].second.getString(), "nop");

    ASSERT_EQ(call("disassembler_getDisassembly", listing(0, 2, std::string("M1"), 0x80000004), answer), E_ok);
    EXPECT_EQ(owner.listings.back().maxAddr, 0x80000004u);
    owner.listingCode = E_unaligned_access;
    EXPECT_EQ(call("disassembler_getDisassembly", listing(0, 2, std::string("M1")), answer), E_unaligned_access);
    EXPECT_EQ(lastError(), "Failed to get the disassembly");
}

TEST_P(Disassembler, CurrentIsTheDelegatesModeWhateverItAnswers)
{
    Answer answer;
    // Default delegates: "Current" is accepted as itself and the listing is not implemented.
    EXPECT_EQ(call("disassembler_getDisassembly", listing(0, 4, std::string("Current")), answer), E_not_implemented);
    EXPECT_EQ(lastError(), "Failed to get the disassembly");
    useOwner();
    ASSERT_EQ(call("disassembler_getDisassembly", listing(0, 4, std::string("Current")), answer), E_ok);
    EXPECT_EQ(owner.currentCalls, std::vector<std::string>{"Current"});
    EXPECT_EQ(owner.listings.back().mode, "M1");
    owner.currentCode = E_not_implemented;
    ASSERT_EQ(call("disassembler_getDisassembly", listing(0, 4, std::string("Current")), answer), E_ok);
    EXPECT_EQ(owner.listings.back().mode, "Current");
}

TEST_P(Disassembler, AFailedMemoryReadEndsTheRequestOnlyWhereCallsRaise)
{
    useOwner();
    service->addDisassemblyMode("M1", "");
    memoryCode = E_error_memory_abort;
    Answer answer;
    const int32_t code = call("disassembler_getDisassembly", listing(0, 8, std::string("M1")), answer);
    if (GetParam() == SelkInstance::THROW_ON_ERROR) {
        EXPECT_EQ(code, E_error_memory_abort);
        EXPECT_EQ(lastError(), "Failed to read memory");
        EXPECT_TRUE(owner.listings.empty());
    } else {
        EXPECT_EQ(code, E_ok);
        ASSERT_EQ(owner.listings.size(), 1u);
        EXPECT_TRUE(owner.listings[0].memory.data.empty());
    }
}

TEST_P(Disassembler, OpcodesGoToTheDelegateWithTheirContext)
{
    Answer answer;
    const auto args = [](const char* mode, bool context) {
        return [=](SelkRequest& r) {
            r.addParam(kAddress, uint64_t(0x100));
            r.addParam(kOpcode, Words{0x4501});
            if (context)
                r.addParam(kContext, std::map<std::string, SelkValue>{{"isa", SelkValue("c")}});
            r.addParam(kMode, std::string(mode));
        };
    };
    EXPECT_EQ(call("disassembler_disassembleOpcode", args("M1", false), answer), E_unknown_disassembly_mode);
    EXPECT_EQ(lastError(), "mode is not supported");
    service->addDisassemblyMode("M1", "");
    EXPECT_EQ(call("disassembler_disassembleOpcode", args("M1", false), answer), E_not_implemented);
    EXPECT_EQ(lastError(), "Failed to get the current opcode disassembly");
    useOwner();
    ASSERT_EQ(call("disassembler_disassembleOpcode", args("M1", false), answer), E_ok);
    ASSERT_EQ(call("disassembler_disassembleOpcode", args("Current", true), answer), E_ok);
    ASSERT_EQ(owner.opcodes.size(), 2u);
    EXPECT_EQ(owner.opcodes[0].opcode, Words{0x4501});
    EXPECT_EQ(owner.opcodes[0].address, 0x100u);
    EXPECT_TRUE(owner.opcodes[0].context.empty());
    EXPECT_EQ(owner.opcodes[1].mode, "M1");
    EXPECT_EQ(owner.opcodes[1].context.at("isa").getString(), "c");
    const auto line = answer.objects();
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line[0].size(), 3u);
    EXPECT_EQ(line[0][0].second.getU64(), 0x101u);
    EXPECT_EQ(line[0][2].second.getString(), "text M1");
    EXPECT_EQ(call(
                  "disassembler_disassembleOpcode",
                  [](SelkRequest& r) {
                      r.addParam(kAddress, uint64_t(0));
                      r.addParam(kMode, std::string("M1"));
                  },
                  answer),
              E_missing_mandatory_argument);
    owner.opcodeCode = E_data_size_error;
    EXPECT_EQ(call("disassembler_disassembleOpcode", args("M1", false), answer), E_data_size_error);
    EXPECT_EQ(lastError(), "Failed to get the current opcode disassembly");
}

TEST_P(Disassembler, DroppedDelegatesAnswerNotImplemented)
{
    useOwner();
    service->addDisassemblyMode("M1", "");
    instance->getComposer().dropDelegatesOf(&owner);
    Answer answer;
    EXPECT_EQ(call(
                  "disassembler_getCurrentMode", [](SelkRequest&) {}, answer),
              E_not_implemented);
    EXPECT_EQ(call("disassembler_getDisassembly", listing(0, 4, std::string("M1")), answer), E_not_implemented);
    EXPECT_TRUE(owner.listings.empty());
}

} // namespace
