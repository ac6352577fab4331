#include "runtime/BuildVersion.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::ChildResult;

const std::string kHelper = SHIM_HELPER_PATH;
const std::string kVariants = SHIM_VARIANTS_DIR;
constexpr const char* kWaiver = "KORROW_DISABLE_VERSIONCHECK";

const std::string kGoodOutput = "records 5\nrecord ''\nrecord 'cpu0'\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\n"
                                "instantiated cluster\n";

std::string mismatch(const std::string& found)
{
    return "failed\nVersion mismatch between model and core. Expected: " TOLVEX_RELEASE_VERSION_TEXT " found: " +
           found + "\n";
}

std::string patchPlusOne()
{
    return std::to_string(TOLVEX_RELEASE_VERSION_MAJOR) + "." + std::to_string(TOLVEX_RELEASE_VERSION_MINOR) + "." +
           std::to_string(TOLVEX_RELEASE_VERSION_BUILD + 1);
}

// The helper with the variant's folder as the only library search path; the waiver is unset unless given.
ChildResult runHelper(const std::string& variant, const std::vector<std::string>& args, const std::string& waiver = "")
{
    std::vector<std::string> env{"LD_LIBRARY_PATH=" + kVariants + "/" + variant};
    env.push_back(waiver.empty() ? std::string(kWaiver) : waiver);
    return testsupport::runProgram(kHelper, args, env);
}

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "shim-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TemporaryFolder()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string path;
};

struct VariantCase {
    const char* variant;
    std::vector<std::string> args;
    std::string output;
    int status;
};

TEST(ProcessorModelShim, EachLibraryVariantGivesItsResult)
{
    const std::string zeroFound = std::to_string(TOLVEX_RELEASE_VERSION_MAJOR) + "." +
                                  std::to_string(TOLVEX_RELEASE_VERSION_MINOR) + ".4294967295";
    const std::string records = "records 5\nrecord ''\nrecord 'cpu0'\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\n";
    const std::vector<VariantCase> cases = {
        {"good", {"create"}, kGoodOutput, 0},
        {"patch_plus_one", {"create"}, mismatch(patchPlusOne()), 2},
        {"patch_max", {"create"}, mismatch(zeroFound), 2},
        {"no_version_function", {"create"}, "failed\nCouldn't find CTModel version function in DLL.\n", 2},
        {"no_factory_function", {"create"}, "failed\nCouldn't find CTModel core factory function in DLL.\n", 2},
        {"factory_status", {"create"}, "failed\nNo factory today: model list not ready.", 2},
        {"null_factory", {"create"}, "failed\nCouldn't instantiate factory from DLL.\n", 2},
        {"instantiate_status", {"create"}, records + "failed\nThe cluster refused to be built.\n", 2},
        {"instantiate_null", {"create"}, records + "failed\nCouldn't instantiate CTModel core from DLL.\n", 2},
        {"zero_records", {"create"}, "records 0\ninstantiated cluster\n", 0},
        {"renamed_records", {"find", "cpu0"}, "found cpu0\n", 0},
        {"renamed_records", {"find", "renamed.cpu0"}, "missing\n", 0},
        {"null_record",
         {"create"},
         "records 4\nrecord ''\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\ninstantiated cluster\n",
         0},
        {"long_name",
         {"create"},
         "records 5\nrecord ''\nrecord '" + std::string(1024, 'x') +
             "'\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\ninstantiated cluster\n",
         0},
        {"echo",
         {"create"},
         "factory TAV_Pellix-K2MPx4\nrecords 5\nrecord ''\nrecord 'cpu0'\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\n"
         "cluster Top.css:cluster\ninstantiated cluster\n",
         0},
    };
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.variant + (" " + c.args.back()));
        const ChildResult r = runHelper(c.variant, c.args);
        ASSERT_TRUE(r.exited) << r.err;
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_EQ(r.out, c.output);
    }
}

TEST(ProcessorModelShim, WaiverOnlyLiftsTheVersionComparison)
{
    for (const char* value : {"1", "yes", "YES", "On", "t", "TRUE"}) {
        SCOPED_TRACE(value);
        const ChildResult r = runHelper("patch_plus_one", {"create"}, std::string(kWaiver) + "=" + value);
        EXPECT_EQ(r.exitStatus, 0) << r.out;
        EXPECT_EQ(r.out, kGoodOutput);
    }
    for (const char* value : {"2", "no", "0", ""}) {
        SCOPED_TRACE(value);
        const ChildResult r = runHelper("patch_plus_one", {"create"}, std::string(kWaiver) + "=" + value);
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.out, mismatch(patchPlusOne()));
    }
    // Unset, as runHelper leaves it.
    EXPECT_EQ(runHelper("patch_plus_one", {"create"}).out, mismatch(patchPlusOne()));
    // The waiver does not excuse a missing version function; a matching version passes whatever it says.
    EXPECT_EQ(runHelper("no_version_function", {"create"}, std::string(kWaiver) + "=1").out,
              "failed\nCouldn't find CTModel version function in DLL.\n");
    EXPECT_EQ(runHelper("good", {"create"}, std::string(kWaiver) + "=no").out, kGoodOutput);
}

TEST(ProcessorModelShim, AbsentLibraryReportsEveryAttempt)
{
    TemporaryFolder empty;
    ASSERT_FALSE(empty.path.empty());
    const ChildResult r = testsupport::runProgram(kHelper, {"create"}, {"LD_LIBRARY_PATH=" + empty.path});
    ASSERT_TRUE(r.exited);
    EXPECT_NE(r.exitStatus, 0);
    ASSERT_EQ(r.out.rfind("failed\n", 0), 0u) << r.out;
    const std::string log = r.out.substr(7);
    // Module folder, program folder and the bare name: one line each, each naming the library.
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    ASSERT_EQ(lines.size(), 3u) << log;
    const std::string helperFolder = std::filesystem::canonical(kHelper).parent_path().string();
    EXPECT_EQ(lines[0].rfind(helperFolder + "/tavcores.so", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(helperFolder + "/tavcores.so", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("tavcores.so", 0), 0u) << lines[2];
}

TEST(ProcessorModelShim, ProgramFolderIsTheCanonicalOne)
{
    // A library beside a link to the program is not the program's folder.
    TemporaryFolder linked;
    TemporaryFolder empty;
    ASSERT_FALSE(linked.path.empty());
    ASSERT_FALSE(empty.path.empty());
    std::filesystem::create_symlink(kHelper, linked.path + "/shim_helper");
    std::filesystem::copy_file(kVariants + "/good/tavcores.so", linked.path + "/tavcores.so");
    const ChildResult r =
        testsupport::runProgram(linked.path + "/shim_helper", {"create"}, {"LD_LIBRARY_PATH=" + empty.path, kWaiver});
    EXPECT_EQ(r.exitStatus, 2);
    const std::string helperFolder = std::filesystem::canonical(kHelper).parent_path().string();
    EXPECT_EQ(r.out.rfind("failed\n" + helperFolder + "/tavcores.so", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(linked.path), std::string::npos) << r.out;
}

TEST(ProcessorModelShim, AbsentThenPlacedLoadsOnTheNextCall)
{
    TemporaryFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const ChildResult r = testsupport::runProgram(kHelper, {"placed", kVariants + "/good/tavcores.so", folder.path},
                                                  {"LD_LIBRARY_PATH=" + folder.path, kWaiver});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "first failed\n" + kGoodOutput);
}

TEST(ProcessorModelShim, TwoCreatorCallsShareOneLoad)
{
    // The echo variant reports each factory it makes.
    const ChildResult r = runHelper("echo", {"twice"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "factory TAV_Pellix-K2MPx4\nfactory TAV_Pellix-K2MPx4\nsame handle 1\ndistinct factories 1\n"
                     "records 5\nrecord ''\nrecord 'cpu0'\nrecord 'cpu1'\nrecord 'cpu2'\nrecord 'cpu3'\n"
                     "cluster Top.css:cluster\ninstantiated cluster\n");
}

} // namespace
