/*
 * Builds the banner texts from the release version, the compile date and a field that can be
 * overwritten in the built program. formatVersionBanner wraps formatTitleBlock, which asks
 * versionExtensionSuffix for the field's text; both banners share the notice and rights lines.
 */
#include "frontend/VersionBanner.h"

#include "runtime/BuildVersion.h"

#include <cstring>

// The field as built: the marker a patch tool looks for, padded with underscores.
#define VERSION_EXTENSION_MARKER                                                                                       \
    "MARKER_____VEREXT_____PATCH_TOOL__DO_NOT_CHANGE!"                                                                 \
    "_____________________________________________________"
// Padding and size must change together, or the build stops here.
static_assert(sizeof(VERSION_EXTENSION_MARKER) == frontend::VERSION_EXTENSION_SIZE,
              "the field holds 101 characters and a zero");

namespace frontend {

namespace {

constexpr char BUILD_DATE[] = __DATE__;
// noticeLine relies on this fixed width: __DATE__ pads a one-digit day with a blank, so in "Jan  5
// 2024" the year starts at index 7.
static_assert(sizeof(BUILD_DATE) == 12, "the build date has 11 characters");

} // namespace

// Patched in the program file, so neither const-folded nor dropped by the linker.
__attribute__((used)) const volatile char versionExtension[VERSION_EXTENSION_SIZE] = VERSION_EXTENSION_MARKER;

const char* productTitle()
{
    return "Tessaline";
}

const char* releaseVersion()
{
    return TOLVEX_RELEASE_VERSION_TEXT;
}

const char* buildDate()
{
    return BUILD_DATE;
}

std::string noticeLine()
{
    return std::string("Copyright ") + (BUILD_DATE + 7) + " The Tolvex Developers.";
}

const char* rightsLine()
{
    return "All rights reserved.";
}

std::string formatProductBanner()
{
    return std::string(productTitle()) + " [" + releaseVersion() + " (" __DATE__ ")]\n" + noticeLine() + "\n" +
           rightsLine() + "\n";
}

std::string versionExtensionSuffix(const volatile char (&field)[VERSION_EXTENSION_SIZE])
{
    char copy[VERSION_EXTENSION_SIZE] = {};
    // Read byte by byte because string functions take no volatile pointer, and the volatile reads
    // keep the compiler from using the built-in marker text.
    for (std::size_t i = 0; i < VERSION_EXTENSION_SIZE; ++i)
        copy[i] = field[i];
    // A patch may fill all 102 bytes; the forced zero keeps the string operations below inside the
    // copy.
    copy[VERSION_EXTENSION_SIZE - 1] = '\0';
    // A field that starts with a zero still gets its blank: only the marker means "not patched".
    if (std::strncmp(copy, "MARKER", 6) == 0)
        return {};
    return std::string(" ") + copy;
}

std::string formatTitleBlock(const std::string& title, const std::string& version, bool withPlatformSuffix,
                             const std::string& date)
{
    // Title "Model", version "1.2", the suffix and date "today" give "Model 1.2 - Linux64
    // (today)" under the product title while the field is unpatched.
    std::string text = std::string(productTitle()) + "\n\n" + title + " " + version;
    text += versionExtensionSuffix(versionExtension);
    if (withPlatformSuffix)
        text += " - Linux64";
    if (date == "default")
        text += std::string("  (") + BUILD_DATE + ")";
    else if (!date.empty())
        text += "  (" + date + ")";
    return text;
}

std::string formatVersionBanner(const std::string& title, const std::string& version, bool withPlatformSuffix,
                                const std::string& date)
{
    return formatTitleBlock(title, version, withPlatformSuffix, date) + "\n" + noticeLine() + "\n" + rightsLine() +
           "\n\n";
}

} // namespace frontend
