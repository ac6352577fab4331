/*
 * Drives the XML call log writer against a fake host whose clock, thread id and host name the
 * tests set, then reads the written file back and compares its text. A call takes two visits:
 * startCallRun and writeTail(false, name) put down a complete element, and resumeCall later
 * continues it with the return time, the values and a final end tag. Between the two visits other
 * calls may start or finish, and several tests pin what the file then looks like. Single values
 * are checked by cutting them out of such an element, and the last tests cover failed opens and
 * two threads sharing one writer.
 */
#include "debug/VEXILoggerXmlGen.h"

#include "CallLogFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace calllogtest;
using VEXI2Logger::VEXI2LoggerXmlGenRun;
using VEXI2Logger::VEXILoggerXmlGenBase;

// Stops after the root's start tag. Tests append the calls they expect and, where the file should
// be complete, the root's end tag.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<VEXIlog-board.cpu0-4242\n"
                       " time=\"2026-03-02 14:05:09\"\n"
                       " VEXI_version=\"VEXI 2.0\"\n"
                       " hostname=\"hostA\"\n"
                       " OS=\"Linux\">\n";
// The log name given to the writer, plus the "-4242" suffix that also appears in the root
// element's name, plus ".xml". The path is relative, so it resolves in the current working
// directory.
const char kFile[] = "VEXIlog-board.cpu0-4242.xml";
// Only the distance from this value shows up in call_time and return_time, because the writer
// counts from the clock reading at open.
const uint64_t kStart = 130000000000000000ull;

class WriterTest : public InTempDir {
protected:
    void SetUp() override
    {
        // The base class goes first, since the writer later opens its file by a relative name.
        InTempDir::SetUp();
        host.time = kStart;
        writer.setHost(&host);
    }
    // 100 ns units after the file was opened.
    void at(uint64_t units) { host.time = kStart + units; }

    // The writer keeps the address passed to setHost, which is why changes to time and tid take
    // effect in the middle of a test. Declared before writer so that it is destroyed after it.
    FakeHost host;
    VEXI2LoggerXmlGenRun writer{"VEXIlog-board.cpu0"};
};

TEST_F(WriterTest, OneCallIsWrittenAsInTheReferenceLog)
{
    writer.open();
    // A log without calls is already a complete document: open writes the root's end tag straight
    // after the header.
    EXPECT_EQ(readFile(kFile), std::string(kHeader) + "</VEXIlog-board.cpu0-4242>\n");
    at(156250);
    EXPECT_EQ(writer.startCallRun("VEXIBptClear"), 1u);
    // With false, the tail is the call's end tag alone. The root stays open on disk until the call
    // has returned, as the next check shows.
    writer.writeTail(false, "VEXIBptClear");
    EXPECT_EQ(readFile(kFile), std::string(kHeader) +
                                   "    <VEXIBptClear call_num=\"1\"\n"
                                   "     call_time=\"0.015625 s\"\n"
                                   "     threadId=\"5812\">\n"
                                   "    </VEXIBptClear>\n");
    at(161130);
    // The return continues the element already in the file: its earlier end tag is gone from the
    // expected text, and return_time follows the threadId line directly. The returned string has
    // to be kept, as it is what writeTag needs to close the element again.
    const std::string end = writer.resumeCall(1, "VEXIBptClear");
    writer.writeUnsigned("breakpointId[in]", 7);
    writer.writeStatus("return", 0);
    writer.writeTag(end, false, true);
    // With true, the root's end tag is written, so the file is a complete document again after the
    // return.
    writer.writeTail(true, "");
    const std::string expected = std::string(kHeader) + "    <VEXIBptClear call_num=\"1\"\n"
                                                        "     call_time=\"0.015625 s\"\n"
                                                        "     threadId=\"5812\">\n"
                                                        "        <return_time>0.016113 s</return_time>\n"
                                                        "        <breakpointId_in_>7</breakpointId_in_>\n"
                                                        "        <return>VEXI_STATUS_OK</return>\n"
                                                        "    </VEXIBptClear>\n"
                                                        "</VEXIlog-board.cpu0-4242>\n";
    EXPECT_EQ(readFile(kFile), expected);
    // The root was already closed by the last writeTail, so close must leave the text unchanged.
    writer.close();
    EXPECT_EQ(readFile(kFile), expected);
}

TEST_F(WriterTest, OverlappingCallsAreMarkedInterruptedAndContinued)
{
    writer.open();
    at(10000000);
    host.tid = 100;
    // The number must be kept until the return, because resumeCall finds out from it whether this
    // call is still the last one in the file.
    const uint32_t first = writer.startCallRun("VEXIExecContinue");
    writer.writeTail(false, "VEXIExecContinue");
    at(15000000);
    host.tid = 200;
    const uint32_t second = writer.startCallRun("VEXIExecStop");
    writer.writeTail(false, "VEXIExecStop");
    const std::string whileSecondRuns = readFile(kFile);
    // The expected ending is 20 characters long: 4 spaces, the 15 of the end tag and the line end.
    // Nothing may follow it while the call is running.
    EXPECT_EQ(whileSecondRuns.substr(whileSecondRuns.size() - 20), "    </VEXIExecStop>\n");
    at(15001000);
    std::string end = writer.resumeCall(second, "VEXIExecStop");
    writer.writeStatus("return", 0);
    writer.writeTag(end, false, true);
    writer.writeTail(true, "");
    at(20000000);
    // Call 2 has been written since call 1 started, so call 1 cannot be continued in place. It
    // gets a "Continuing" comment and a second element with the same call_num, without call_time
    // or threadId.
    end = writer.resumeCall(first, "VEXIExecContinue");
    writer.writeStatus("return", 0);
    writer.writeTag(end, false, true);
    writer.writeTail(true, "");
    EXPECT_EQ(readFile(kFile), std::string(kHeader) + "    <VEXIExecContinue call_num=\"1\"\n"
                                                      "     call_time=\"1.000000 s\"\n"
                                                      "     threadId=\"100\">\n"
                                                      "    </VEXIExecContinue>\n"
                                                      "\n"
                                                      "<!-- Call 1 (\"VEXIExecContinue\") interrupted -->\n"
                                                      "\n"
                                                      "    <VEXIExecStop call_num=\"2\"\n"
                                                      "     call_time=\"1.500000 s\"\n"
                                                      "     threadId=\"200\">\n"
                                                      "        <return_time>1.500100 s</return_time>\n"
                                                      "        <return>VEXI_STATUS_OK</return>\n"
                                                      "    </VEXIExecStop>\n"
                                                      "\n"
                                                      "<!-- Continuing call 1 (\"VEXIExecContinue\") -->\n"
                                                      "\n"
                                                      "    <VEXIExecContinue call_num=\"1\">\n"
                                                      "        <return_time>2.000000 s</return_time>\n"
                                                      "        <return>VEXI_STATUS_OK</return>\n"
                                                      "    </VEXIExecContinue>\n"
                                                      "</VEXIlog-board.cpu0-4242>\n");
}

TEST_F(WriterTest, EarlierCallReturningFirstClosesTheLaterOneAndEachIsReopened)
{
    writer.open();
    const uint32_t first = writer.startCallRun("A");
    writer.writeTail(false, "A");
    const uint32_t second = writer.startCallRun("B");
    writer.writeTail(false, "B");
    // Call 1 returns while call 2 is the last element in the file. The end tag written for call 2
    // stays, and call 1 gets a new element after it.
    std::string end = writer.resumeCall(first, "A");
    writer.writeTag(end, false, true);
    writer.writeTail(true, "");
    end = writer.resumeCall(second, "B");
    writer.writeTag(end, false, true);
    writer.writeTail(true, "");
    writer.close();
    const std::string text = readFile(kFile);
    EXPECT_NE(text.find("<!-- Continuing call 1 (\"A\") -->"), std::string::npos);
    // Call 2 also needs a second element by now, but no "Continuing" comment comes with it, unlike
    // call 1.
    EXPECT_EQ(text.find("Continuing call 2"), std::string::npos);
    // Matches only the reopened element: in the first one a line end and call_time follow the
    // number, not ">".
    EXPECT_NE(text.find("    <B call_num=\"2\">\n"), std::string::npos);
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(kFile)) << text;
    }
}

TEST_F(WriterTest, HeaderWithoutHostNameAndCommentKeepTheFileWellFormed)
{
    // With no host name available, the attribute is still written, with "*" as its value.
    host.hasHost = false;
    writer.open();
    writer.writeComment("checkpoint");
    const std::string text = readFile(kFile);
    EXPECT_NE(text.find(" hostname=\"*\"\n"), std::string::npos);
    // A comment has an empty line on both sides and goes before the root's end tag, so the
    // document remains complete.
    EXPECT_NE(text.find("\n<!-- checkpoint -->\n\n</VEXIlog-board.cpu0-4242>\n"), std::string::npos) << text;
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(kFile)) << text;
    }
}

TEST_F(WriterTest, DisassemblerAddressAttributeAndSanitisedRoot)
{
    // File name and root element follow different rules. The file name only loses the slash and
    // keeps the leading digit and the space, while the root name must suit XML, so "9", "/" and
    // the space all become "_".
    VEXI2LoggerXmlGenRun odd{"9log/x y"};
    odd.setHost(&host);
    odd.open();
    // The separate steps take the place of startCallRun here, because beginCall accepts an
    // address. It is written as 16 hex digits, so 0x1234 is padded with twelve zeros.
    odd.startCall("GetType");
    odd.nextCallNumber();
    odd.beginCall("GetType", 0x1234);
    odd.writeTail(false, "GetType");
    const std::string text = readFile("9log_x y-4242.xml");
    EXPECT_NE(text.find("<_log_x_y-4242\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" threadId=\"5812\" disassembler_address=\"0x0000000000001234\">\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("    </GetType>\n"), std::string::npos);
}

// An input and its expected output, shared by the sanitising and escaping tables.
struct NameCase {
    const char* name;
    const char* written;
};

TEST(WriterNames, SanitisingTable)
{
    // The rule works byte by byte. Letters, digits, "_", "-" and "." are kept, except that a
    // leading digit is replaced, not prefixed: "7up" gives "_up". Other bytes become one "_" each,
    // so "][" gives two and a two-byte UTF-8 letter gives two as well. An empty name becomes
    // "emptyIdent", since an element needs a name.
    const NameCase cases[] = {
        {"", "emptyIdent"},
        {"breakpointId[in]", "breakpointId_in_"},
        {"reg[in/out]", "reg_in_out_"},
        {"7up", "_up"},
        {"-a", "-a"},
        {".a", ".a"},
        {"_9", "_9"},
        {"--..", "--.."},
        {"a-b.c9", "a-b.c9"},
        {"a b:c", "a_b_c"},
        {"\xc3\xa9t\xff", "__t_"},
        {"data[out][actualNumber]", "data_out__actualNumber_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VEXILoggerXmlGenBase::sanitise(c.name), c.written) << c.name;
}

// A call element's name by its first byte, in the file and before xmllint: "-" and "." are kept at the
// start as well, though XML takes no name that begins with one.
TEST_F(WriterTest, ACallElementIsNamedByTheRuleOfItsFirstByte)
{
    struct Case {
        const char* what;
        const char* name;
        const char* written;
        // Whether xmllint is expected to accept the file, which hangs on the first character of
        // the written name.
        bool xmlName;
    };
    const Case cases[] = {
        {"letter", "a9-b.c", "a9-b.c", true},     {"digit", "7up.x", "_up.x", true},
        {"hyphen", "-a9", "-a9", false},          {"dot", ".a-b", ".a-b", false},
        {"underscore", "_a.9", "_a.9", true},     {"other", "[x]9", "_x_9", true},
        {"byte above 127", "\xc3\xa9t", "__t", true},
    };
    const bool lint = haveXmllint();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case has a log name of its own, so the files do not overwrite one another. The
        // prefix also keeps the root name valid, leaving the call's name as the only thing xmllint
        // can reject.
        const std::string log = "VEXIlog-case" + std::to_string(i);
        VEXI2LoggerXmlGenRun named{log};
        named.setHost(&host);
        named.open();
        const uint32_t call = named.startCallRun(c.name);
        named.writeTail(false, c.name);
        const std::string end = named.resumeCall(call, c.name);
        named.writeTag(end, false, true);
        named.writeTail(true, "");
        named.close();
        const std::string file = log + "-4242.xml";
        const std::string text = readFile(file);
        EXPECT_NE(text.find("    <" + std::string(c.written) + " call_num=\"1\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("    </" + std::string(c.written) + ">\n</" + log + "-4242>\n"), std::string::npos)
            << text;
        if (lint) {
            // Compared for equality, so a file with a bad name must be rejected just as a good one
            // must be accepted.
            EXPECT_EQ(xmllintAccepts(file), c.xmlName) << text;
        }
    }
}

TEST(WriterNames, EscapingTable)
{
    // The five XML special characters become entities. Bytes outside printable ASCII turn into a
    // literal backslash, "x" and two hex digits, so a tab is the four characters \x09 and a line
    // end does not break the line in the log.
    const NameCase cases[] = {
        {"plain text 123", "plain text 123"},
        {"a\tb\"c", "a\\x09b&quot;c"},
        {"<&'>", "&lt;&amp;&apos;&gt;"},
        {"\x7f\x80\xff\n", "\\x7f\\x80\\xff\\x0a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VEXILoggerXmlGenBase::escapeText(c.name), c.written) << c.name;
}

class ValueTest : public WriterTest {
protected:
    // What one value writer put into a call element at depth 2.
    template <class Write>
    std::string valueOf(Write write)
    {
        // Opens the writer and starts a call, then resumes it so that return_time is already
        // written. The position taken after that is where the value begins.
        writer.open();
        writer.startCallRun("C");
        writer.writeTail(false, "C");
        writer.resumeCall(writer.callNumber(), "C");
        const size_t start = writer.filePosition();
        write(writer);
        writer.writeTail(false, "C");
        const std::string text = readFile(kFile);
        // The file ends with the call's end tag, as writeTail(false) leaves the root open. Taking
        // off the length of that tag leaves exactly what the callback wrote.
        return text.substr(start, text.size() - start - std::strlen("    </C>\n"));
    }
};

// The std::function fixes the writer type, so generic lambdas for different value writers fit into
// one table.
struct ScalarCase {
    const char* what;
    std::function<void(VEXI2LoggerXmlGenRun&)> write;
    const char* text;
};

TEST_F(ValueTest, ScalarTable)
{
    uint8_t ascending[16];
    for (int i = 0; i < 16; ++i)
        ascending[i] = static_cast<uint8_t>(i);
    uint8_t one[16] = {1};
    // An unsigned 32-bit variable, so widening it to 64 bits adds zeros and the output is
    // 4294967295.
    const uint32_t minusOne = 0xFFFFFFFFu;
    // Hex widths are minimums: 0x1ff at width 2 keeps its three digits. writeBits5 prints the low
    // five bits, so 0x25 (100101) gives 00101. The 128-bit writer runs from byte 15 down to byte 0
    // in groups of four, each followed by a space. In the trigger and feature masks, bits without
    // a name are shifted down past the named ones: 9 is READ plus bit 3, which prints as 0x1, not
    // 0x8. The text for unknown codes differs by writer: mode 7 is decimal, status 12 is 0xc,
    // endianness 3 is eight digits.
    const ScalarCase cases[] = {
        {"u32 -1", [&](auto& w) { w.writeUnsigned("v", minusOne); }, "4294967295"},
        {"hex16", [](auto& w) { w.writeHex("v", 0x1000, 16); }, "0x0000000000001000"},
        {"hex2 wide", [](auto& w) { w.writeHex("v", 0x1ff, 2); }, "0x1ff"},
        {"pointer 0", [](auto& w) { w.writePointer("v", 0); }, "NULL"},
        {"pointer", [](auto& w) { w.writePointer("v", 0xabc); }, "0x0000000000000abc"},
        {"null ptr", [](auto& w) { w.writeUnsignedPtr("v", static_cast<const uint32_t*>(nullptr)); }, "NULL"},
        {"bool", [](auto& w) { w.writeBool("v", 2); }, "true"},
        {"bits5", [](auto& w) { w.writeBits5("v", 0x25); }, "00101"},
        {"128 asc", [&](auto& w) { w.writeValue128("v", ascending); }, "0f0e0d0c 0b0a0908 07060504 03020100 "},
        {"128 one", [&](auto& w) { w.writeValue128("v", one); }, "00000000 00000000 00000000 00000001 "},
        {"status 12", [](auto& w) { w.writeStatus("v", 12); }, "Invalid return type: 0xc"},
        {"status -1", [](auto& w) { w.writeStatus("v", 0xFFFFFFFFu); }, "Invalid return type: 0xffffffff"},
        {"status 9", [](auto& w) { w.writeStatus("v", 9); }, "VEXI_STATUS_BufferSize"},
        {"mode 7", [](auto& w) { w.writeExecMode("v", 7); }, "Unknown execution mode: 7"},
        {"mode 2", [](auto& w) { w.writeExecMode("v", 2); }, "VEXI_EXECMODE_Bpt"},
        {"bpt user", [](auto& w) { w.writeBptType("v", 0x8000); }, "VEXI_BPT_USER_DEFINED"},
        {"bpt 6", [](auto& w) { w.writeBptType("v", 6); }, "Invalid bpt type: 0x6"},
        {"cond 7", [](auto& w) { w.writeBptConditionOperator("v", 7); }, "Invalid breakpoint condition operator: 0x7"},
        {"endian 3", [](auto& w) { w.writeEndianness("v", 3); }, "0x00000003"},
        {"endian BE", [](auto& w) { w.writeEndianness("v", 2); }, "BE"},
        {"trigger 0", [](auto& w) { w.writeTriggerType("v", 0); }, ""},
        {"trigger 4", [](auto& w) { w.writeTriggerType("v", 4); }, "VEXI_BPT_TRIGGER_ON_MODIFY"},
        {"trigger 3", [](auto& w) { w.writeTriggerType("v", 3); }, "VEXI_BPT_TRIGGER_ON_{READ, WRITE}"},
        {"trigger 9", [](auto& w) { w.writeTriggerType("v", 9); }, "VEXI_BPT_TRIGGER_ON_{READ, 0x1}"},
        {"trigger 8", [](auto& w) { w.writeTriggerType("v", 8); }, "VEXI_BPT_TRIGGER_ON_0x1"},
        {"features 5", [](auto& w) { w.writeBptFeatures("v", 5); }, "VEXI_TARGET_FEATURE_BPT_{PROGRAM, REGISTER}"},
        {"features 64", [](auto& w) { w.writeBptFeatures("v", 64); }, "VEXI_TARGET_FEATURE_BPT_0x1"},
        {"severity 3", [](auto& w) { w.writeFactorySeverity("v", 3); }, "Invalid factory severity code: 0x3"},
        {"factory 14", [](auto& w) { w.writeFactoryErrorCode("v", 14); }, "Invalid factory error code: 0xe"},
        {"display 10", [](auto& w) { w.writeRegDisplay("v", 10); }, "Invalid reg display: 0xa"},
        {"escaped", [](auto& w) { w.writeCString("v", "a\tb\"c"); }, "a\\x09b&quot;c"},
    };
    for (const auto& c : cases) {
        VEXI2LoggerXmlGenRun w{"VEXIlog-board.cpu0"};
        FakeHost h;
        w.setHost(&h);
        w.open();
        w.startCallRun("C");
        w.writeTail(false, "C");
        // A fresh writer numbers its first call 1, so the number is written out here.
        w.resumeCall(1, "C");
        const size_t start = w.filePosition();
        c.write(w);
        w.writeTail(false, "C");
        const std::string text = readFile(kFile);
        // Runs to the end of the file, so bytes left by a longer earlier case in the same file
        // would make the comparison fail.
        const std::string line = text.substr(start);
        EXPECT_EQ(line, std::string("        <v>") + c.text + "</v>\n    </C>\n") << c.what;
    }
}

TEST_F(ValueTest, ArraysRecordsAndNullForms)
{
    eslapi::VEXIExecModeInfo_t modes[2];
    modes[0].number = 0;
    std::strcpy(modes[0].name, "Stop");
    modes[1].number = 1;
    std::strcpy(modes[1].name, "Run");
    // The array's element takes the sanitised parameter name, while each record inside is an
    // execMode. The number is written as the mode's name, not as a digit.
    EXPECT_EQ(valueOf([&](auto& w) { w.writeExecModeInfoArray("execModes[out]", modes, 2); }),
              "        <execModes_out_>\n"
              "            <execMode>\n"
              "                <number>VEXI_EXECMODE_Stop</number>\n"
              "                <name>Stop</name>\n"
              "            </execMode>\n"
              "            <execMode>\n"
              "                <number>VEXI_EXECMODE_Run</number>\n"
              "                <name>Run</name>\n"
              "            </execMode>\n"
              "        </execModes_out_>\n");
}

TEST_F(ValueTest, StringArrayLayout)
{
    const char* files[] = {"a.elf"};
    // The name appears at three levels: the array, its item and the string itself. The string's
    // element starts on the same line as the item's start tag, and the item's end tag has no
    // indentation.
    EXPECT_EQ(valueOf([&](auto& w) { w.writeStringArray("files", files, 1); }),
              "        <files>\n"
              "            <files>                <files>a.elf</files>\n"
              "</files>\n"
              "        </files>\n");
}

TEST_F(ValueTest, NullArrayKeepsItsElementWithTheNullItem)
{
    EXPECT_EQ(valueOf([](auto& w) {
                  // The null pointer outweighs the count of 4: the array's element holds a single
                  // NULL item instead of four records.
                  w.writeExceptionInfoArray("exceptions[out]", static_cast<eslapi::VEXIExceptionInfo_t*>(nullptr), 4);
              }),
              "        <exceptions_out_>\n"
              "            <breakpoints>NULL</breakpoints>\n"
              "        </exceptions_out_>\n");
}

TEST_F(ValueTest, RegisterDescriptionSymbolsAndWidenedFields)
{
    eslapi::VEXIRegInfo_t reg;
    std::strcpy(reg.name, "pc");
    // This field is widened with its sign, so 32 set bits are logged as 2 to the power of 64 minus
    // 1, unlike the unsigned value in the scalar table.
    reg.hasSideEffects = 0xFFFFFFFFu;
    reg.display = eslapi::VEXI_REGTYPE_SYMBOL;
    reg.symbols = nullptr;
    // The count is logged as given even though the symbol pointer is null; only the list itself
    // becomes NULL.
    reg.numSymbols = 3;
    // With an empty name, the element is called after the register, here "pc". The rfind with
    // position 0 further down checks that the text begins with that tag.
    std::string text = valueOf([&](auto& w) { w.writeRegInfo("", reg); });
    EXPECT_NE(text.find("<hasSideEffects>18446744073709551615</hasSideEffects>"), std::string::npos);
    EXPECT_NE(text.find("            <symbols>\n                <numSymbols>3</numSymbols>\n"
                        "                <Symbols>NULL</Symbols>\n            </symbols>\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.rfind("        <pc>\n", 0), 0u);
}

TEST_F(ValueTest, TextFieldWithoutTerminatorStaysInsideItsField)
{
    eslapi::VEXIExecModeInfo_t modes[2];
    // Fills the whole field and leaves no terminating zero. The neighbouring record is filled with
    // "y", so a read past the field would bring that letter into the log.
    std::memset(modes[0].name, 'x', sizeof modes[0].name);
    std::memset(static_cast<void*>(&modes[1]), 'y', sizeof modes[1]);
    const std::string text = valueOf([&](auto& w) { w.writeExecModeInfo("m", modes[0]); });
    EXPECT_NE(text.find("<name>" + std::string(1024, 'x') + "</name>"), std::string::npos);
    EXPECT_EQ(text.find('y'), std::string::npos);
}

TEST_F(ValueTest, ParameterBoundsUseTheirLow32Bits)
{
    // The minimum -1 has 32 set low bits and is logged as 4294967295. The maximum 0x100000005
    // loses its bit 32 and is logged as 5.
    eslapi::VEXIParameterInfo_t info(1, "p", eslapi::VEXI_PARAM_INT, "", 0, -1, 0x100000005ll, 0, "");
    const std::string text = valueOf([&](auto& w) { w.writeParameterInfoPtr("param[out]", &info); });
    EXPECT_NE(text.find("<minValue>4294967295</minValue>"), std::string::npos);
    EXPECT_NE(text.find("<maxValue>5</maxValue>"), std::string::npos);
}

TEST_F(ValueTest, LocationNamesOnlyKnownSpaces)
{
    // Space 2 is in the table with an empty name and space 7 is not in it at all. Both count as
    // unknown, which gives the two matches expected below.
    VEXI2Logger::VEXIIdNameTable spaces{{1, "ram"}, {2, ""}};
    writer.setTables(&spaces, nullptr, nullptr);
    eslapi::VEXILocation_t known{1, 0x80};
    eslapi::VEXILocation_t empty{2, 0};
    eslapi::VEXILocation_t unknown{7, 0};
    const std::string text = valueOf([&](auto& w) {
        w.writeLocation("a", known);
        w.writeLocation("b", empty);
        w.writeLocation("c", unknown);
    });
    EXPECT_NE(text.find("<spaceName>ram</spaceName>"), std::string::npos);
    size_t count = 0;
    for (size_t at = text.find("unknown memSpaceInfo"); at != std::string::npos;
         at = text.find("unknown memSpaceInfo", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

TEST_F(WriterTest, FloatFormatPrintsItsNotice)
{
    // Descriptor 1 is standard output. The notice goes there even though no log was opened.
    testsupport::OutputCapture out(1);
    writer.writeRegFloatFormat("f", 0);
    EXPECT_EQ(out.stop(), "WriteRegFloatFormat not implemented !!\n");
}

TEST_F(WriterTest, LogNameOverTheLimitReportsAndLosesWritesQuietly)
{
    // Already longer than one file name may be before the suffix is added, so the open fails with
    // ENAMETOOLONG.
    VEXI2LoggerXmlGenRun longName{std::string(NAME_MAX + 10, 'n')};
    longName.setHost(&host);
    testsupport::OutputCapture err(2);
    longName.open();
    // With no file behind the writer, starting, ending and closing a call must still run through
    // without a crash.
    longName.startCallRun("X");
    longName.writeTail(false, "X");
    longName.close();
    const std::string text = err.stop();
    // Finding the text at position 0 means the output starts with it. The system's own message is
    // looked for separately.
    EXPECT_EQ(text.rfind("VEXILogger: Unable to open logfile \"" + std::string(NAME_MAX + 10, 'n') + "-4242.xml\".\n"
                         "    Error given by OS: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(std::strerror(ENAMETOOLONG)), std::string::npos);
}

TEST_F(WriterTest, RemovedWorkingDirectoryReportsTheSystemError)
{
    ASSERT_EQ(mkdir("gone", 0700), 0);
    // The process stays in a directory that is then removed, so creating a file by a relative name
    // fails with ENOENT.
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);
    testsupport::OutputCapture err(2);
    writer.open();
    const std::string text = err.stop();
    EXPECT_EQ(text, "VEXILogger: Unable to open logfile \"VEXIlog-board.cpu0-4242.xml\".\n"
                    "    Error given by OS: " +
                        std::string(std::strerror(ENOENT)) + "\n");
    // Returns to the fixture's directory, so that the process does not end the test in a directory
    // that no longer exists.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

TEST_F(WriterTest, TwoThreadsWithOverlappingCallsLeaveAWellFormedFile)
{
    if (!haveXmllint())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    // The writer has no lock of its own; callers serialise it, as the loggers do.
    std::mutex lock;
    writer.open();
    auto worker = [&](const char* name) {
        for (int i = 0; i < 200; ++i) {
            uint32_t n;
            {
                // The start and its tail share one lock, so the other thread cannot write between
                // a call's attributes and its end tag.
                std::lock_guard<std::mutex> g(lock);
                n = writer.startCallRun(name);
                writer.writeTail(false, name);
            }
            // The lock is free here, which lets the other thread start or finish calls in between
            // and so produces interrupted and continued elements.
            std::this_thread::yield();
            // Held until the end of the iteration: everything from resumeCall to the closing tail
            // must reach the file as one piece.
            std::lock_guard<std::mutex> g(lock);
            const std::string end = writer.resumeCall(n, name);
            writer.writeUnsigned("i", static_cast<uint64_t>(i));
            writer.writeTag(end, false, true);
            writer.writeTail(true, "");
        }
    };
    std::thread a(worker, "A");
    std::thread b(worker, "B");
    a.join();
    b.join();
    EXPECT_TRUE(xmllintAccepts(kFile));
    // Two threads with 200 calls each must use the numbers 1 to 400 without a gap. The numbers go
    // through a set because an interrupted call has more than one element with the same call_num.
    EXPECT_TRUE(pythonCheck(kFile, "root = ET.parse(path).getroot()\n"
                                   "nums = sorted({int(e.get('call_num')) for e in root})\n"
                                   "sys.exit(0 if nums == list(range(1, 401)) else 1)"));
}

} // namespace
