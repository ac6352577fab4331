/*
 * Fixes the text that a snoop request and its response flags print as, by streaming them into a
 * string and comparing the whole result. The cases cover the flag combinations, secure and
 * non-secure ranges, a range that runs backwards, operations printed specially and the formatting
 * state of the caller's stream.
 */
#include "bus/SnoopRequest.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

std::string textOf(const HQX::SnoopRequest& request)
{
    std::ostringstream out;
    out << request;
    return out.str();
}

TEST(SnoopRequestText, ResponseFlagsTable)
{
    struct Case {
        uint8_t flags;
        const char* text;
    };
    // The order of the words is fixed and does not follow the bit order: Error is bit 1 but comes
    // last, as 0x1F shows.
    const Case cases[] = {
        {0x00, "PassClean-Unique"},
        {0x04, "PassDirty-Unique"},
        {0x08, "PassClean-Shared"},
        {0x01, "PassClean-Unique-DataTransfer"},
        {0x10, "PassClean-Unique-WasUnique"},
        {0x02, "PassClean-Unique-Error"},
        {0x1F, "PassDirty-Shared-DataTransfer-WasUnique-Error"},
        // Bits above 4 are not part of the answer.
        {0xE0, "PassClean-Unique"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        HQX::printSnoopResponse(out, c.flags);
        // The cast makes a failure print the flags as a number instead of a character.
        EXPECT_EQ(out.str(), c.text) << int(c.flags);
    }
}

TEST(SnoopRequestText, SecureAndNonSecureRanges)
{
    HQX::SnoopRequest request;
    request.operation = 3; // ReadShared
    // The top bit selects "ns" and is left out of the printed address.
    request.firstAddress = 0x8000'0000'0000'1040;
    request.lastAddress = 0x8000'0000'0000'107F;
    request.responseFlags = HQX::SnoopRequest::kShared | HQX::SnoopRequest::kDataTransfer;
    EXPECT_EQ(textOf(request), "[ ns-0000000000001040, ns-000000000000107f]-ReadShared-PassClean-Shared-DataTransfer");

    request.firstAddress = 0xABC0;
    request.lastAddress = 0xABFF;
    request.operation = 7;
    request.responseFlags = 0;
    EXPECT_EQ(textOf(request), "[  s-000000000000abc0,  s-000000000000abff]-CleanInvalid-PassClean-Unique");
}

TEST(SnoopRequestText, EmptyRangeAndNoOperation)
{
    HQX::SnoopRequest request;
    request.operation = 5;
    request.firstAddress = 0x2000;
    request.lastAddress = 0x1FFF;
    // A backwards range prints as 1 to 0, whatever its addresses were.
    EXPECT_EQ(textOf(request), "[  s-0000000000000001,  s-0000000000000000]-ReadUnique-PassClean-Unique");

    // Operation 21 replaces the whole text, range included, while the unknown 40 only replaces the
    // operation's name.
    request.operation = 21;
    EXPECT_EQ(textOf(request), "<NoOperation>");
    request.operation = 40;
    request.firstAddress = 0;
    request.lastAddress = 0;
    EXPECT_EQ(textOf(request), "[  s-0000000000000000,  s-0000000000000000]-<Error>-PassClean-Unique");
}

TEST(SnoopRequestText, LeavesTheStreamFormatAlone)
{
    std::ostringstream out;
    // The request must print in lower case with zeros in spite of these settings, and "*255"
    // afterwards shows that the fill and the decimal base survived.
    out << std::uppercase << std::setfill('*');
    HQX::SnoopRequest request;
    request.operation = 1;
    request.firstAddress = 0x10;
    request.lastAddress = 0x1F;
    out << request << ' ' << std::setw(4) << 255;
    EXPECT_EQ(out.str(), "[  s-0000000000000010,  s-000000000000001f]-ReadOnce-PassClean-Unique *255");
    EXPECT_TRUE((out.flags() & std::ios_base::dec) != 0);
}

} // namespace
