/*
 * Checks library loading, symbol lookup, module paths and error texts, using a test module and two
 * copies of a probe library, one found beside the module and one beside the executable. The
 * fixture loads the module and searches through a function inside it, so that the caller's address
 * lies in the module and not in the test program. The search tries the module's directory, then
 * the executable's, then the bare name, and logs one line per attempt. Lookups that return a
 * number use 0 for success and fill a string passed by the caller.
 */
#include "runtime/services/HostLibraries.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <sstream>
#include <unistd.h>

namespace {

using LoadBeside = void* (*)(const char*, bool, char*, size_t);
using Origin = const char* (*)();

// Resolves links, so that a configured path can be compared with the one the loader reports. An
// empty string stands for a path that cannot be resolved.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

std::string directoryPart(const std::string& path)
{
    // Keeps the final slash: in "/a/b/c.so" the last one is at 4, so the first 5 characters
    // remain. Without a slash rfind gives npos, and adding 1 wraps it to 0, which leaves an empty
    // string.
    return path.substr(0, path.rfind('/') + 1);
}

class HostLibraries : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = kl::loadLibrary(SYSPRIMS_MODULE_PATH);
        ASSERT_NE(module_, nullptr);
        // The cast is unchecked, so LoadBeside must agree with the function's real signature. The
        // pointer is good only while the module stays loaded.
        loadBeside_ = reinterpret_cast<LoadBeside>(kl::getProcAddress(module_, "sysprims_load_beside"));
        ASSERT_NE(loadBeside_, nullptr);
    }
    void TearDown() override { kl::freeLibrary(module_); }

    kl::LibraryHandle module_ = nullptr;
    LoadBeside loadBeside_ = nullptr;
};

TEST_F(HostLibraries, TheCallingModulesCopyWinsOverTheExecutables)
{
    char log[4096];
    void* probe = loadBeside_("sysprims_probe.so", true, log, sizeof log);
    ASSERT_NE(probe, nullptr) << log;
    // Both copies export this function under the same name, and its answer tells which file was
    // loaded.
    auto origin = reinterpret_cast<Origin>(dlsym(probe, "sysprims_probe_origin"));
    ASSERT_NE(origin, nullptr);
    EXPECT_STREQ(origin(), "module");
    // origin points into the probe, so it must not be called after this and is looked up again in
    // the next copy.
    kl::freeLibrary(static_cast<kl::LibraryHandle>(probe));

    // Without an address only the executable's copy is in reach.
    probe = loadBeside_("sysprims_probe.so", false, log, sizeof log);
    ASSERT_NE(probe, nullptr) << log;
    origin = reinterpret_cast<Origin>(dlsym(probe, "sysprims_probe_origin"));
    EXPECT_STREQ(origin(), "executable");
    kl::freeLibrary(static_cast<kl::LibraryHandle>(probe));
}

TEST_F(HostLibraries, AMissingLibraryLogsEveryAttempt)
{
    const std::string moduleDir = directoryPart(realPath(SYSPRIMS_MODULE_PATH));
    const std::string exeDir = directoryPart(realPath("/proc/self/exe"));
    char log[4096];
    ASSERT_EQ(loadBeside_("sysprims_absent.so", true, log, sizeof log), nullptr);
    std::istringstream lines(log);
    std::string first, second, third, rest;
    ASSERT_TRUE(std::getline(lines, first));
    ASSERT_TRUE(std::getline(lines, second));
    ASSERT_TRUE(std::getline(lines, third));
    EXPECT_FALSE(std::getline(lines, rest));
    // rfind with position 0 tests for a prefix. What follows the colon is the reason for the
    // failure, whose wording is left open.
    EXPECT_EQ(first.rfind(moduleDir + "sysprims_absent.so: ", 0), 0u) << first;
    EXPECT_EQ(second.rfind(exeDir + "sysprims_absent.so: ", 0), 0u) << second;
    EXPECT_EQ(third.rfind("sysprims_absent.so: ", 0), 0u) << third;

    // Without an address the first attempt is not made and its line is empty.
    ASSERT_EQ(loadBeside_("sysprims_absent.so", false, log, sizeof log), nullptr);
    EXPECT_EQ(std::string(log).rfind("\n" + exeDir + "sysprims_absent.so: ", 0), 0u) << log;
}

TEST(HostLibrariesPlain, LoadingNothingAndFreeingNothing)
{
    EXPECT_EQ(kl::loadLibrary(""), nullptr);
    EXPECT_FALSE(kl::freeLibrary(nullptr));
    EXPECT_EQ(kl::loadLibrary("/nonexistent/library.so"), nullptr);
}

TEST(HostLibrariesPlain, ModuleAndExecutableNames)
{
    const std::string exe = realPath("/proc/self/exe");
    std::string name;
    EXPECT_EQ(kl::executableFileName(name), 0u);
    EXPECT_EQ(name, exe);
    std::string dir;
    EXPECT_EQ(kl::executableDirectory(dir), 0u);
    EXPECT_EQ(dir, directoryPart(exe));

    name.clear();
    // The address of a function in this program belongs to the executable, so the lookup must name
    // the executable.
    EXPECT_EQ(kl::moduleFileName(reinterpret_cast<const void*>(&realPath), name), 0u);
    EXPECT_EQ(name, exe);

    kl::LibraryHandle module = kl::loadLibrary(SYSPRIMS_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    const std::string modulePath = realPath(SYSPRIMS_MODULE_PATH);
    EXPECT_EQ(kl::moduleFileName(module, name), 0u);
    EXPECT_EQ(name, modulePath);
    // An address inside the module identifies it just as its handle does.
    void* inside = kl::getProcAddress(module, "sysprims_acquire");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(kl::moduleDirectory(inside, dir), 0u);
    EXPECT_EQ(dir, directoryPart(modulePath));
    EXPECT_EQ(kl::getProcAddress(module, "no_such_symbol"), nullptr);
    EXPECT_TRUE(kl::freeLibrary(module));

    std::string untouched;
    // A null address gives the code 6 and leaves the output string as it was.
    EXPECT_EQ(kl::moduleDirectory(nullptr, untouched), 6u);
    EXPECT_EQ(untouched, "");
    // The cast selects the overload that takes an address; a bare nullptr would also fit the one
    // that takes a handle.
    EXPECT_EQ(kl::moduleFileName(static_cast<const void*>(nullptr), untouched), 6u);
}

TEST(HostLibrariesPlain, DirectoryOf)
{
    EXPECT_EQ(kl::directoryOf("/a/b/c.so"), "/a/b/");
    EXPECT_EQ(kl::directoryOf("/c.so"), "/");
    EXPECT_EQ(kl::directoryOf("rel/c.so"), "rel/");
    EXPECT_EQ(kl::directoryOf("c.so"), "");
}

TEST(HostLibrariesPlain, SymbolForAddress)
{
    kl::LibraryHandle module = kl::loadLibrary(SYSPRIMS_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    auto* entry = static_cast<const char*>(kl::getProcAddress(module, "sysprims_release"));
    std::string name;
    // Starting from 99 shows that the 3 expected below was really written.
    uint64_t displacement = 99;
    // entry points to char, so adding 3 moves three bytes into the function, and the lookup must
    // go back to the symbol that starts before that address.
    ASSERT_TRUE(kl::symbolForAddress(entry + 3, name, displacement));
    EXPECT_EQ(name, "sysprims_release");
    EXPECT_EQ(displacement, 3u);
    kl::freeLibrary(module);

    int onTheStack = 0;
    // An address on the stack lies in no loaded module, so there is no symbol to name.
    EXPECT_FALSE(kl::symbolForAddress(&onTheStack, name, displacement));
}

TEST(HostLibrariesPlain, ProcAddressInProcessSeesOnlyTheExecutablesExports)
{
    // The answer depends on what the running executable exports, so the lookup is made in a helper
    // program and not in this one.
    const auto r = testsupport::runProgram(SYSPRIMS_HELPER_PATH, {"proc-address"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "1 0\n");
}

TEST(HostLibrariesPlain, ErrorTexts)
{
    EXPECT_EQ(kl::systemErrorText(ENOENT), "No such file or directory");
    // A number the system has no text for gives a fixed sentence instead of an empty string.
    EXPECT_EQ(kl::systemErrorText(0x7fff1234), "Failed to translate error");
    // errno is set right before the call, because other library calls in between could overwrite
    // it.
    errno = EACCES;
    EXPECT_EQ(kl::lastErrorText(), "Permission denied");
}

} // namespace
