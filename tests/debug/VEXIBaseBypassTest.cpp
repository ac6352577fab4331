/*
 * Sends text commands to handleBypassCommand and checks the status, the bytes written to the
 * response and the calls made on the way. The keyword is matched first, and what follows it serves
 * as a file name, a register number or a property name. Loads end in an override that records
 * them, and property requests reach a recording server once the fixture has bound it. The response
 * is filled with a marker byte beforehand, which shows how much was written. The last test calls
 * the keyword matcher directly.
 */
#include "debug/VEXIBase.h"

#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using eslapi::VEXIReturn_t;

// Records the loads that "LoadApp:" asks for instead of reaching an engine.
class LoadRecordingBase : public kl::VEXIBase {
public:
    LoadRecordingBase() : kl::VEXIBase("dut", nullptr) {}

    struct Load {
        std::string fileName;
        bool loadData;
        bool verbose;
        bool hasParameters;
    };
    std::vector<Load> loads;

    // No other command in these tests returns this status, so seeing it proves that the text got
    // here and that the base hands the result back unchanged.
    VEXIReturn_t VEXIExecLoadApplication(const char* fileName, bool loadData, bool verbose,
                                         const char* parameters) override
    {
        loads.push_back({fileName, loadData, verbose, parameters != nullptr});
        return eslapi::VEXI_STATUS_InsufficientResources;
    }
};

// The component's properties and the engine's system properties.
struct Properties {
    std::map<std::string, std::string> component;
    std::map<std::string, std::string> system;
    // Returned along with the value even when it is an error, so a test can see what happens to a
    // value that comes with a failing status.
    VEXIReturn_t componentStatus = eslapi::VEXI_STATUS_OK;
    // Names from both functions in order of arrival; it shows whether a server was asked at all.
    std::vector<std::string> asked;

    VEXIReturn_t GetProperty(const std::string& name, std::string& value)
    {
        asked.push_back(name);
        // For a name not in the map, operator[] gives an empty string, which the
        // "GetProperty:size" case relies on.
        value = component[name];
        return componentStatus;
    }
    std::string getSystemProperty(const std::string& name)
    {
        asked.push_back(name);
        return system[name];
    }
};

kl::VEXIRegisterEntry registerEntry(const char* name, uint32_t id, int32_t dwarfIndex)
{
    kl::VEXIRegisterEntry e{};
    e.name = name;
    e.groups = "Core";
    e.id = id;
    e.bitsWide = 32;
    e.compoundId = -1;
    e.dwarfIndex = dwarfIndex;
    return e;
}

// The replies expected in these tests do not contain this byte, so a place that still holds it was
// not written.
constexpr char kUntouched = 0x5A;

class BypassFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        base.AddRegister(registerEntry("R0", 0, 0x11), kl::VEXIRegisterDelegates{});
        // Four different bytes make the byte order visible: this index must come back as 0D 0C 0B
        // 0A.
        base.AddRegister(registerEntry("R8", 8, 0x0A0B0C0D), kl::VEXIRegisterDelegates{});
        base.AddRegister(registerEntry("R16", 16, 0x01020304), kl::VEXIRegisterDelegates{});
        std::memset(response, kUntouched, sizeof response);
    }

    // Not part of SetUp, because one test needs the ports unbound at first.
    void bindProperties()
    {
        kl::bindMemberBehaviour<&Properties::GetProperty>(base.vexiPort().GetProperty, &properties);
        kl::bindMemberBehaviour<&Properties::getSystemProperty>(base.vexiExecPort().getSystemProperty, &properties);
    }

    // The command with its own length unless one is given.
    VEXIReturn_t send(const char* command, uint32_t responseSize, uint32_t length = 0)
    {
        return base.handleBypassCommand(length != 0 ? length : static_cast<uint32_t>(std::strlen(command)), command,
                                        responseSize, response);
    }

    // Takes a count because replies contain zero bytes, at which a plain C string would end.
    std::string replyBytes(size_t count) const { return std::string(response, count); }
    bool untouchedFrom(size_t offset) const
    {
        for (size_t i = offset; i < sizeof response; ++i) {
            if (response[i] != kUntouched)
                return false;
        }
        return true;
    }

    LoadRecordingBase base;
    Properties properties;
    char response[64];
};

TEST_F(BypassFixture, CommandsAreRecognisedByPrefixCaseAndLength)
{
    struct Case {
        const char* command;
        uint32_t length;
        VEXIReturn_t status;
    };
    // The length must be greater than the keyword's: "LoadApp:" has 8 characters, so 8 is unknown,
    // while 9 counts the terminator and loads an empty name. A terminator must also turn up within
    // the first length + 1 bytes. "LoadApp:x.elf" has 13 characters and passes at 13 but not at
    // 12, and 1000 is fine for a short text. Case matters, and getSystemProperty alone starts with
    // a small letter.
    const Case cases[] = {
        {"LoadApp:", 8, eslapi::VEXI_STATUS_UnknownCommand},
        {"LoadApp:", 9, eslapi::VEXI_STATUS_InsufficientResources},
        {"LoadApp:x.elf", 13, eslapi::VEXI_STATUS_InsufficientResources},
        {"loadapp:x.elf", 13, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetProfiledRegs", 15, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetProfiledRegs", 16, eslapi::VEXI_STATUS_OK},
        {"GetProfiledRegs", 1000, eslapi::VEXI_STATUS_OK},
        {"getsystemproperty:x", 19, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetSystemProperty:x", 19, eslapi::VEXI_STATUS_UnknownCommand},
        {"getSystemProperty:", 18, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetProperty:", 12, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetDWARFIndexForRegNumber:", 26, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetFeatures", 11, eslapi::VEXI_STATUS_UnknownCommand},
        {"LoadApp:x.elf", 12, eslapi::VEXI_STATUS_IllegalArgument},
        {"", 1, eslapi::VEXI_STATUS_UnknownCommand},
        {"GetProfiledRegs", 0, eslapi::VEXI_STATUS_IllegalArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " / " + std::to_string(c.length));
        EXPECT_EQ(base.handleBypassCommand(c.length, c.command, sizeof response, response), c.status);
    }
    EXPECT_EQ(base.handleBypassCommand(9, nullptr, sizeof response, response), eslapi::VEXI_STATUS_IllegalArgument);
    // Only the lengths 9 and 13 led to a load; the refused texts had no such effect.
    ASSERT_EQ(base.loads.size(), 2u);
    EXPECT_EQ(base.loads[0].fileName, "");
    EXPECT_EQ(base.loads[1].fileName, "x.elf");
    EXPECT_TRUE(base.loads[1].loadData);
    EXPECT_FALSE(base.loads[1].verbose);
    EXPECT_FALSE(base.loads[1].hasParameters);
}

TEST_F(BypassFixture, ACommandIsNotReadPastOneByteBeyondItsLength)
{
    // No terminator anywhere: measuring must stop at length + 1 and refuse the command.
    char unterminated[11];
    std::memset(unterminated, 'A', sizeof unterminated);
    EXPECT_EQ(base.handleBypassCommand(10, unterminated, sizeof response, response),
              eslapi::VEXI_STATUS_IllegalArgument);
    // Ten characters with the terminator at index 10, the last byte that may be looked at.
    std::memcpy(unterminated, "LoadApp:ab", 10);
    unterminated[10] = '\0';
    EXPECT_EQ(base.handleBypassCommand(10, unterminated, sizeof response, response),
              eslapi::VEXI_STATUS_InsufficientResources);
    EXPECT_TRUE(untouchedFrom(0));
}

TEST_F(BypassFixture, ProfiledRegistersNeedAWordPerRegisterAndOneMore)
{
    // Three registers need (3 + 1) * 4 = 16 bytes. That room is demanded even though the reply
    // below takes only four. The explicit length of 16 counts the terminator, without which the
    // keyword would not match.
    EXPECT_EQ(send("GetProfiledRegs", 15, 16), eslapi::VEXI_STATUS_BufferSize);
    EXPECT_TRUE(untouchedFrom(0));
    EXPECT_EQ(send("GetProfiledRegs", 16, 16), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(replyBytes(4), std::string(4, '\0'));
    EXPECT_TRUE(untouchedFrom(4));
    EXPECT_EQ(base.handleBypassCommand(16, "GetProfiledRegs", 16, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST_F(BypassFixture, RegisterNumbersAreReadInCForm)
{
    // The null response is refused before the number is looked up; otherwise 99 would give
    // ArgNotSupported.
    EXPECT_EQ(base.handleBypassCommand(29, "GetDWARFIndexForRegNumber:99", 8, nullptr),
              eslapi::VEXI_STATUS_IllegalArgument);
    // An id that names no register answers so even when the reply would not fit.
    for (const char* command : {"GetDWARFIndexForRegNumber:99", "GetDWARFIndexForRegNumber:0x11",
                                "GetDWARFIndexForRegNumber:4294967312", "GetDWARFIndexForRegNumber:-16"}) {
        // 4294967312 is 2^32 + 16 and would name R16 if it were cut to 32 bits, as -16 would
        // without its sign; neither may match. 0x11 is 17, which no register has as its id.
        SCOPED_TRACE(command);
        EXPECT_EQ(send(command, 1), eslapi::VEXI_STATUS_ArgNotSupported);
    }
    EXPECT_TRUE(untouchedFrom(0));

    uint32_t members = 0, count = 0;
    ASSERT_EQ(base.VEXIRegGetCompound(0, 0, 1, &count, &members), eslapi::VEXI_STATUS_OK);
    struct Case {
        const char* command;
        const char* reply; // four bytes, least significant first, and a zero
    };
    // The prefix sets the number base as in C: 0x10 is 16, and 010 is octal for 8. Text without a
    // number counts as 0 and so gets the index of R0, 0x11.
    const Case cases[] = {
        {"GetDWARFIndexForRegNumber:0x10", "\x04\x03\x02\x01"},
        {"GetDWARFIndexForRegNumber:16", "\x04\x03\x02\x01"},
        {"GetDWARFIndexForRegNumber:010", "\x0D\x0C\x0B\x0A"},
        {"GetDWARFIndexForRegNumber:0X8", "\x0D\x0C\x0B\x0A"},
        {"GetDWARFIndexForRegNumber:junk", "\x11\x00\x00\x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        std::memset(response, kUntouched, sizeof response);
        EXPECT_EQ(send(c.command, 5), eslapi::VEXI_STATUS_OK);
        // The length of 4 is given because the reply for R0 has zero bytes inside it.
        EXPECT_EQ(replyBytes(5), std::string(c.reply, 4) + '\0');
        EXPECT_TRUE(untouchedFrom(5));
    }
    std::memset(response, kUntouched, sizeof response);
    // Four bytes would hold the index but not the zero after it, and then not even a part is
    // written.
    EXPECT_EQ(send("GetDWARFIndexForRegNumber:8", 4), eslapi::VEXI_STATUS_BufferSize);
    EXPECT_TRUE(untouchedFrom(0));
}

struct ReplyCase {
    const char* command;
    uint32_t responseSize;
    VEXIReturn_t status;
    std::string reply; // the bytes written; everything after them stays untouched
};

TEST_F(BypassFixture, PropertyRepliesAreCutAndTerminatedToTheResponseSize)
{
    bindProperties();
    properties.component["colour"] = "green";
    // The value is still written when the component reports an error, and its status is passed on.
    // When the reply is cut, BufferSize takes the place of that status.
    properties.componentStatus = eslapi::VEXI_STATUS_ArgNotSupported;
    properties.system["host"] = "alpha";
    // "green" and its zero take 6 bytes. A size of 5 leaves "gree" and a zero, 1 leaves just the
    // zero, and 0 leaves nothing to write to.
    const ReplyCase cases[] = {
        {"GetProperty:colour", 7, eslapi::VEXI_STATUS_ArgNotSupported, std::string("green\0", 6)},
        {"GetProperty:colour", 6, eslapi::VEXI_STATUS_ArgNotSupported, std::string("green\0", 6)},
        {"GetProperty:colour", 5, eslapi::VEXI_STATUS_BufferSize, std::string("gree\0", 5)},
        {"GetProperty:colour", 1, eslapi::VEXI_STATUS_BufferSize, std::string("\0", 1)},
        {"GetProperty:colour", 0, eslapi::VEXI_STATUS_BufferSize, ""},
        {"GetProperty:size", 1, eslapi::VEXI_STATUS_ArgNotSupported, std::string("\0", 1)},
        {"getSystemProperty:host", 6, eslapi::VEXI_STATUS_OK, std::string("alpha\0", 6)},
        {"getSystemProperty:host", 5, eslapi::VEXI_STATUS_BufferSize, std::string("alph\0", 5)},
        {"getSystemProperty:host", 0, eslapi::VEXI_STATUS_BufferSize, ""},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " / " + std::to_string(c.responseSize));
        std::memset(response, kUntouched, sizeof response);
        EXPECT_EQ(send(c.command, c.responseSize), c.status);
        EXPECT_EQ(replyBytes(c.reply.size()), c.reply);
        EXPECT_TRUE(untouchedFrom(c.reply.size()));
    }
    // The server gets the name without the keyword in front.
    EXPECT_EQ(properties.asked.front(), "colour");
}

TEST_F(BypassFixture, TheDescriptionPropertyIsPrefixedWithItsLength)
{
    bindProperties();
    properties.system["SystemDescription"] = "hello";
    // The length is right-aligned in four places. Success takes a size of 4 + 5 + 1 = 10 although
    // nine bytes are written. At 9 just the length and a zero appear, with no part of the value,
    // and at 4 these do not fit either.
    const ReplyCase cases[] = {
        {"getSystemProperty:SystemDescription", 4, eslapi::VEXI_STATUS_BufferSize, ""},
        {"getSystemProperty:SystemDescription", 9, eslapi::VEXI_STATUS_BufferSize, std::string("   5\0", 5)},
        // No terminator after the value.
        {"getSystemProperty:SystemDescription", 10, eslapi::VEXI_STATUS_OK, "   5hello"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.responseSize);
        std::memset(response, kUntouched, sizeof response);
        EXPECT_EQ(send(c.command, c.responseSize), c.status);
        EXPECT_EQ(replyBytes(c.reply.size()), c.reply);
        EXPECT_TRUE(untouchedFrom(c.reply.size()));
    }
    properties.system["SystemDescription"] = std::string(12345, 'd');
    std::vector<char> large(12360, kUntouched);
    const char* command = "getSystemProperty:SystemDescription";
    // A length of five digits takes five places; a response that cannot hold them and a zero gets nothing.
    EXPECT_EQ(base.handleBypassCommand(35, command, 5, large.data()), eslapi::VEXI_STATUS_BufferSize);
    EXPECT_EQ(large[0], kUntouched);
    EXPECT_EQ(base.handleBypassCommand(35, command, 6, large.data()), eslapi::VEXI_STATUS_BufferSize);
    EXPECT_EQ(std::string(large.data(), 6), std::string("12345\0", 6));
    // The same sum as for the short value: 5 + 12345 + 1 = 12351. The last byte written is at
    // 12349, so the one at 12350 still holds the marker.
    EXPECT_EQ(base.handleBypassCommand(35, command, 12351, large.data()), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(std::string(large.data(), 6), "12345d");
    EXPECT_EQ(large[12350], kUntouched);
}

TEST_F(BypassFixture, PropertiesWithoutAServerOrAResponseBufferFail)
{
    // With no server bound the request fails before anything is written to the response.
    EXPECT_EQ(send("GetProperty:colour", 8), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(send("getSystemProperty:host", 8), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_TRUE(untouchedFrom(0));
    bindProperties();
    EXPECT_EQ(base.handleBypassCommand(18, "GetProperty:colour", 8, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.handleBypassCommand(22, "getSystemProperty:host", 8, nullptr),
              eslapi::VEXI_STATUS_IllegalArgument);
    // The component is asked before the buffer is checked; the engine is not.
    EXPECT_EQ(properties.asked, std::vector<std::string>{"colour"});
}

TEST(VEXIBaseBypass, PrefixesAndWholeKeywordsAreMatchedWithinTheLength)
{
    struct Case {
        uint32_t length;
        const char* command;
        const char* keyword;
        // Chooses the mode: given a place for the rest, the keyword is a prefix; given null, the
        // whole text has to equal it.
        bool withRest;
        bool matches;
        const char* rest;
    };
    // In both modes the length must exceed the keyword's. "Run:1" fails at 4 although it starts
    // with "Run:", and "Stop" needs 5, one more than its characters.
    const Case cases[] = {
        {5, "Run:1", "Run:", true, true, "1"},
        {4, "Run:1", "Run:", true, false, nullptr},
        {5, "run:1", "Run:", true, false, nullptr},
        {0, "Run:1", "Run:", true, false, nullptr},
        {5, nullptr, "Run:", true, false, nullptr},
        {5, "Stop", "Stop", false, true, nullptr},
        {4, "Stop", "Stop", false, false, nullptr},
        {6, "Stop!", "Stop", false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " / " + std::to_string(c.length));
        // Starts as null, so a match that fails to set it is caught by the assertion before the
        // text is compared.
        const char* rest = nullptr;
        EXPECT_EQ(kl::VEXIBase::matchCommandPrefix(c.length, c.command, c.keyword, c.withRest ? &rest : nullptr),
                  c.matches);
        if (c.rest != nullptr) {
            ASSERT_NE(rest, nullptr);
            EXPECT_STREQ(rest, c.rest);
        }
    }
}

} // namespace
