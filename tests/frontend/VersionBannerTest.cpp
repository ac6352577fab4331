// The banner texts and the version-extension field.
#include "frontend/VersionBanner.h"
#include "runtime/BuildVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using frontend::VERSION_EXTENSION_SIZE;

const std::string MARKER = "MARKER_____VEREXT_____PATCH_TOOL__DO_NOT_CHANGE!";

// major.minor.build: three decimal numbers joined by dots.
bool isReleaseVersion(const std::string& text)
{
    int numbers = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('.', start);
        const std::string number = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        ++numbers;
        if (end == std::string::npos)
            return numbers == 3;
        start = end + 1;
    }
}

// "Mmm dd yyyy", the day padded with a blank.
bool isBuildDate(const std::string& text)
{
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return text.size() == 11 && months.find(text.substr(0, 3)) % 3 == 0 &&
           months.find(text.substr(0, 3)) != std::string::npos && text[3] == ' ' &&
           (text[4] == ' ' || (text[4] >= '1' && text[4] <= '3')) && digit(text[5]) && text[6] == ' ' &&
           digit(text[7]) && digit(text[8]) && digit(text[9]) && digit(text[10]);
}

TEST(VersionBanner, FormCheckersRefuseNearMisses)
{
    for (const char* good : {"1.0.0", "10.22.333"})
        EXPECT_TRUE(isReleaseVersion(good)) << good;
    for (const char* bad : {"1.0", "1.0.0.0", "1..0", "1.0.x", ""})
        EXPECT_FALSE(isReleaseVersion(bad)) << bad;
    for (const char* good : {"Dec 17 2026", "Jan  1 2030"})
        EXPECT_TRUE(isBuildDate(good)) << good;
    for (const char* bad : {"Dex 17 2026", "anF 17 2026", "Dec 17 26", "Dec 7 2026 ", "Dec 41 2026"})
        EXPECT_FALSE(isBuildDate(bad)) << bad;
}

std::string dateText()
{
    return frontend::buildDate();
}

std::string closingLines()
{
    return frontend::noticeLine() + "\n" + frontend::rightsLine() + "\n\n";
}

TEST(VersionBanner, BuildSettingsHaveTheirForms)
{
    EXPECT_STREQ(frontend::productTitle(), "Tessaline");
    EXPECT_STREQ(frontend::releaseVersion(), TOLVEX_RELEASE_VERSION_TEXT);
    EXPECT_TRUE(isReleaseVersion(frontend::releaseVersion()));
    EXPECT_TRUE(isBuildDate(dateText())) << dateText();
    const std::string year = dateText().substr(7);
    EXPECT_NE(frontend::noticeLine().find(year), std::string::npos) << frontend::noticeLine();
    EXPECT_EQ(frontend::noticeLine().find('\n'), std::string::npos);
    EXPECT_EQ(std::string(frontend::rightsLine()).find('\n'), std::string::npos);
    EXPECT_FALSE(std::string(frontend::rightsLine()).empty());
}

TEST(VersionBanner, ProductBannerIsThreeLines)
{
    EXPECT_EQ(frontend::formatProductBanner(), "Tessaline [" + std::string(TOLVEX_RELEASE_VERSION_TEXT) + " (" +
                                                   dateText() + ")]\n" + frontend::noticeLine() + "\n" +
                                                   frontend::rightsLine() + "\n");
}

TEST(VersionBanner, FormatVersionBannerTable)
{
    struct Case {
        std::string title, version;
        bool suffix;
        std::string date;
        std::string titleLine;
    };
    const Case cases[] = {
        {"ZPN Target Model", "1.2.3", true, "default", "ZPN Target Model 1.2.3 - Linux64  (" + dateText() + ")"},
        {"ZPN Target Model", "1.2.3", true, "", "ZPN Target Model 1.2.3 - Linux64"},
        {"ZPN Target Model", "1.2.3", false, "", "ZPN Target Model 1.2.3"},
        {"ZPN Target Model", "1.2.3", false, "Jan  1 2030", "ZPN Target Model 1.2.3  (Jan  1 2030)"},
        // Only the exact word selects the build date.
        {"Board", "0.0.1", true, "Default", "Board 0.0.1 - Linux64  (Default)"},
        {"", "", false, "", " "},
    };
    for (const Case& c : cases) {
        const std::string block = "Tessaline\n\n" + c.titleLine;
        EXPECT_EQ(frontend::formatTitleBlock(c.title, c.version, c.suffix, c.date), block) << c.titleLine;
        EXPECT_EQ(frontend::formatVersionBanner(c.title, c.version, c.suffix, c.date), block + "\n" + closingLines())
            << c.titleLine;
    }
}

TEST(VersionExtension, AsBuiltTheFieldHoldsTheMarkerPaddedWithUnderscores)
{
    char field[VERSION_EXTENSION_SIZE];
    for (std::size_t i = 0; i < VERSION_EXTENSION_SIZE; ++i)
        field[i] = frontend::versionExtension[i];
    const std::string text(field, VERSION_EXTENSION_SIZE - 1);
    EXPECT_EQ(field[VERSION_EXTENSION_SIZE - 1], '\0');
    EXPECT_EQ(text, MARKER + std::string(101 - MARKER.size(), '_'));
    EXPECT_EQ(frontend::versionExtensionSuffix(frontend::versionExtension), "");
}

TEST(VersionExtension, SuffixTable)
{
    struct Case {
        std::string name;
        std::string bytes; // written from the start of a zeroed field, at most 102 bytes
        std::string suffix;
    };
    const Case cases[] = {
        {"plain text", "rc2-build7", " rc2-build7"},
        {"101 characters", std::string(101, 'x'), " " + std::string(101, 'x')},
        {"no terminator", std::string(102, 'y'), " " + std::string(101, 'y')},
        {"stops at the first zero", std::string("beta\0gamma", 10), " beta"},
        {"marker prefix", "MARKER-patched", ""},
        {"marker in lower case", "marker", " marker"},
        {"shorter than the marker word", "MARK", " MARK"},
        {"empty", std::string("\0rest", 5), " "},
    };
    for (const Case& c : cases) {
        volatile char field[VERSION_EXTENSION_SIZE] = {};
        for (std::size_t i = 0; i < c.bytes.size() && i < VERSION_EXTENSION_SIZE; ++i)
            field[i] = c.bytes[i];
        EXPECT_EQ(frontend::versionExtensionSuffix(field), c.suffix) << c.name;
    }
}

} // namespace
