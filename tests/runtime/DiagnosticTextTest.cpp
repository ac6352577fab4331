/*
 * Checks the hex dump against od and against fixed texts, and the bounded formatting against its
 * limits. The helpers turn each call into a string or a return value that can be compared: odDump
 * passes the bytes through a temporary file to the system's od, dump collects the stream's text,
 * and format makes the va_list that formatToBuffer takes.
 */
#include "runtime/services/DiagnosticText.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string odDump(const std::vector<unsigned char>& bytes)
{
    char name[] = "/tmp/hexdump-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    // No offset column, one byte to a hex group, and repeated lines written out in full, which is
    // the form the dump has.
    const auto r = testsupport::runProgram("/usr/bin/od", {"-An", "-tx1", "-v", name});
    unlink(name);
    EXPECT_EQ(r.exitStatus, 0);
    return r.out;
}

std::string dump(const std::vector<unsigned char>& bytes, const char* prefix, bool reverse, bool finalEnd)
{
    std::ostringstream out;
    kl::writeHexDump(out, bytes.data(), bytes.size(), prefix, reverse, finalEnd);
    return out.str();
}

TEST(DiagnosticText, HexDumpMatchesOd)
{
    // The counts lie on both sides of the 16-byte line and go up to sixteen full lines. As 37 is
    // odd, 256 bytes bring every byte value exactly once.
    for (size_t count : {1u, 15u, 16u, 17u, 20u, 256u}) {
        std::vector<unsigned char> bytes(count);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(i * 37 + 5);
        // od starts each line with a blank where the dump has the prefix.
        EXPECT_EQ(dump(bytes, "", false, true), odDump(bytes)) << count << " bytes";
    }
}

TEST(DiagnosticText, HexDumpPrefixReverseAndFinalLineEnd)
{
    std::vector<unsigned char> bytes(20);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    // The prefix goes before the second and later lines, not the first, and without the final end
    // the text stops after the last byte.
    EXPECT_EQ(dump(bytes, "P:", false, false),
              " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f\nP: 10 11 12 13");
    // Reversed, the dump begins with the last byte, 19 or 0x13, and the short line holds the
    // lowest indexes.
    EXPECT_EQ(dump(bytes, "P:", true, true),
              " 13 12 11 10 0f 0e 0d 0c 0b 0a 09 08 07 06 05 04\nP: 03 02 01 00\n");
    EXPECT_EQ(dump({}, "P:", false, true), "\n");
}

TEST(DiagnosticText, HexDumpLeavesTheStreamAsItWas)
{
    std::ostringstream out;
    out << std::oct << std::setfill('*') << std::uppercase;
    // A width is used up by the next formatted output, so the dump must neither pad its bytes with
    // it nor lose it.
    out.width(7);
    const unsigned char bytes[] = {0xAB, 0x10};
    kl::writeHexDump(out, bytes, 2, "", false, false);
    EXPECT_EQ(out.str(), " ab 10");
    EXPECT_EQ(out.fill(), '*');
    EXPECT_EQ(out.width(), 7);
    // 8 is "10" in octal; five fill characters bring it to the width of 7.
    out << 8;
    EXPECT_EQ(out.str(), " ab 10*****10");
}

int format(char* buffer, size_t maxCount, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = kl::formatToBuffer(buffer, maxCount, fmt, args);
    va_end(args);
    return n;
}

TEST(DiagnosticText, FormatToBufferCutsAtTheMaximum)
{
    char buffer[kl::kFormatBufferSize];
    EXPECT_EQ(format(buffer, 255, "%s-%d", "abc", 42), 6);
    EXPECT_STREQ(buffer, "abc-42");
    // The maximum doesn't count the terminator: six characters fit in 6, while 5 below cuts to
    // "abc-4" and returns -1.
    EXPECT_EQ(format(buffer, 6, "%s-%d", "abc", 42), 6);
    EXPECT_EQ(format(buffer, 5, "%s-%d", "abc", 42), -1);
    EXPECT_STREQ(buffer, "abc-4");
    const std::string longText(300, 'x');
    // A maximum of 1000 doesn't lift the limit: 255 characters are kept.
    EXPECT_EQ(format(buffer, 1000, "%s", longText.c_str()), -1);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
}

TEST(DiagnosticText, FormattedTextOfAnyLength)
{
    // The lengths around 255, where formatToBuffer cuts, and one far past it must all come out
    // whole.
    for (size_t length : {0u, 1u, 253u, 254u, 255u, 256u, 5000u}) {
        const std::string text(length, 'q');
        kl::FormattedText formatted("%s", text.c_str());
        EXPECT_EQ(std::string(formatted.text()), text) << length;
    }
    kl::FormattedText mixed("%d:%s:%c", -7, "mid", 'z');
    EXPECT_STREQ(mixed.text(), "-7:mid:z");
}

} // namespace
