#pragma once

#include <cstddef>
#include <string>

namespace frontend {

// The version-extension field: 101 characters and a terminating zero, kept in the program's
// initialised data so a post-build tool can find it by its marker text and overwrite it in the
// program file. It is only ever read, through a volatile access.
constexpr std::size_t VERSION_EXTENSION_SIZE = 102;
extern const volatile char versionExtension[VERSION_EXTENSION_SIZE];

// Build settings shown by the banners.
const char* productTitle();   // "Tessaline"
const char* releaseVersion(); // major.minor.build
const char* buildDate();      // "Mmm dd yyyy"
std::string noticeLine();     // names the build year
const char* rightsLine();

// The normal banner: title line, notice line and rights line, each ending in a newline.
std::string formatProductBanner();

// The validation-platform banner: the title block, the notice and rights lines, two newlines.
// date "default" shows the build date, an empty date shows none.
std::string formatVersionBanner(const std::string& title, const std::string& version, bool withPlatformSuffix,
                                const std::string& date);
// "Tessaline", an empty line, then the title line without its newline.
std::string formatTitleBlock(const std::string& title, const std::string& version, bool withPlatformSuffix,
                             const std::string& date);

// The text a field adds after the version: empty while it still carries the marker, else a blank and
// its text up to the first zero (at most 101 characters; a field patched to an empty text gives the
// blank alone).
std::string versionExtensionSuffix(const volatile char (&field)[VERSION_EXTENSION_SIZE]);

} // namespace frontend
