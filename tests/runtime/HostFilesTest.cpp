/*
 * Checks the path and directory helpers on a real file system, with the host's mkdir, find,
 * realpath and pwd as references where they do the same job. Each test gets a fresh directory
 * under /tmp, which is removed afterwards. The helpers report failure through an empty string or
 * false. The working directory belongs to the whole process, so tests that change it go back to /
 * before the tree is removed.
 */
#include "runtime/services/HostFiles.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::runProgram;

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/hostfiles-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { runProgram("/bin/rm", {"-rf", root_}); }

    std::string root_;
};

TEST_F(HostFiles, CreateDirectoryPathCreatesWhatMkdirPCreates)
{
    // The path is normalised before anything is created: "a/b/../c" becomes "a/c", so b never
    // comes into being.
    const std::string requested = root_ + "/a/b/../c";
    EXPECT_EQ(kl::createDirectoryPath(requested), root_ + "/a/c/");
    EXPECT_TRUE(kl::isDirectory(root_ + "/a/c"));
    EXPECT_FALSE(kl::isDirectory(root_ + "/a/b"));

    // mkdir -p of the same request in a twin tree leaves the same directories.
    const std::string twin = root_ + "/twin";
    const auto r = runProgram("/bin/mkdir", {"-p", twin + "/a/b", twin + "/a/c"});
    ASSERT_EQ(r.exitStatus, 0);
    runProgram("/bin/rmdir", {twin + "/a/b"});
    // %P leaves out the starting directory, so the listings of the two trees can be equal; %y adds
    // the file type.
    const auto ours = runProgram("/usr/bin/find", {root_ + "/a", "-printf", "%P %y\n"});
    const auto theirs = runProgram("/usr/bin/find", {twin + "/a", "-printf", "%P %y\n"});
    EXPECT_EQ(ours.out, theirs.out);
}

TEST_F(HostFiles, CreateDirectoriesCallsTheCreatorOutermostFirstAndStopsAtAFailure)
{
    std::vector<std::string> calls;
    auto failOnSecond = [&](const std::string& p) {
        calls.push_back(p);
        // On the second call the size is 2, so && stops before createDirectory: x exists, y was
        // refused, and z must not be asked for.
        return calls.size() < 2 && kl::createDirectory(p);
    };
    EXPECT_EQ(kl::createDirectories(root_ + "/x/y/z/", failOnSecond), "");
    EXPECT_EQ(calls, (std::vector<std::string>{root_ + "/x", root_ + "/x/y"}));

    calls.clear();
    auto record = [&](const std::string& p) {
        calls.push_back(p);
        return kl::createDirectory(p);
    };
    // x is left over from the failed run above, so the creator is called only for y and z. The
    // doubled slash and the "." are gone from the calls as well as from the result.
    EXPECT_EQ(kl::createDirectories(root_ + "//x/./y/z", record), root_ + "/x/y/z/");
    EXPECT_EQ(calls, (std::vector<std::string>{root_ + "/x/y", root_ + "/x/y/z"}));
}

TEST_F(HostFiles, CreateDirectoryPathGivesEmptyWithoutCreating)
{
    // The root is 21 characters long, so the filler takes 237: 21 + 1 + 237 = 259, the shortest
    // length that is refused. A single name of 237 bytes is within the usual 255-byte limit of a
    // file system, so the refusal comes from the helper's own limit.
    const std::string longPath = root_ + "/" + std::string(259 - root_.size() - 1, 'l');
    ASSERT_EQ(longPath.size(), 259u);
    const std::string justShortEnough = longPath.substr(0, 258);
    std::ofstream(root_ + "/file").put('x');
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"relative/dir", "relative"},
        {longPath, "259 characters"},
        {root_, "exists already"},
        {"/", "the root"},
        {root_ + "/file/sub", "below a file"},
    };
    // A directory that exists already gives the same empty string as a real failure, so a caller
    // cannot tell the two apart by the result.
    for (const Case& c : cases)
        EXPECT_EQ(kl::createDirectoryPath(c.path), "") << c.why;
    EXPECT_FALSE(kl::isDirectory(longPath));
    EXPECT_FALSE(kl::isDirectory(kl::currentDirectory() + "/relative"));
    EXPECT_EQ(kl::createDirectoryPath(justShortEnough), justShortEnough + "/");
}

TEST_F(HostFiles, FullPathAgreesWithRealpath)
{
    ASSERT_EQ(chdir(root_.c_str()), 0);
    const std::vector<std::string> paths = {
        "a/b/../c", "./x", "../y/./z", "/usr//lib/../bin", "/..", "/a/./b/.", "plain",
    };
    for (const std::string& p : paths) {
        // -m accepts components that do not exist and -s leaves symbolic links alone, which makes
        // realpath work on the text of the path alone.
        const auto r = runProgram("/usr/bin/realpath", {"-m", "-s", p});
        ASSERT_EQ(r.exitStatus, 0);
        EXPECT_EQ(kl::fullPath(p), trimmed(r.out)) << p;
    }
    // realpath drops a trailing slash and fullPath keeps it, so this case has its own expectation.
    EXPECT_EQ(kl::fullPath("a/b/"), root_ + "/a/b/");
    EXPECT_EQ(kl::fullPath(""), "");
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(HostFiles, FilesAndDirectories)
{
    std::ofstream(root_ + "/f.txt").put('x');
    EXPECT_TRUE(kl::isRegularFile(root_ + "/f.txt"));
    EXPECT_FALSE(kl::isDirectory(root_ + "/f.txt"));
    EXPECT_TRUE(kl::isDirectory(root_));
    EXPECT_FALSE(kl::isRegularFile(root_));
    EXPECT_FALSE(kl::isRegularFile(root_ + "/none"));
    EXPECT_TRUE(kl::isAbsolutePath("/x"));
    EXPECT_FALSE(kl::isAbsolutePath("x/y"));
    EXPECT_FALSE(kl::isAbsolutePath(""));

    EXPECT_EQ(kl::fullPathOfExistingFile(root_ + "/./f.txt"), root_ + "/f.txt");
    EXPECT_EQ(kl::fullPathOfExistingFile(root_), "");
    EXPECT_EQ(kl::fullPathOfExistingFile(root_ + "/none"), "");
    EXPECT_EQ(kl::findFileInDirectory(root_, "f.txt"), root_ + "/f.txt");
    EXPECT_EQ(kl::findFileInDirectory(root_ + "/", "f.txt"), root_ + "/f.txt");
    EXPECT_EQ(kl::findFileInDirectory(root_, "none"), "");
    EXPECT_EQ(kl::findFileInDirectory("", "f.txt"), "");
    EXPECT_EQ(kl::findFileInDirectory(root_, ""), "");

    EXPECT_TRUE(kl::createDirectory(root_ + "/one"));
    EXPECT_FALSE(kl::createDirectory(root_ + "/one"));
    EXPECT_FALSE(kl::createDirectory(root_ + "/no/parent"));
}

TEST_F(HostFiles, CurrentDirectory)
{
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // -P prints the physical directory instead of trusting the inherited PWD variable, which chdir
    // does not update.
    const auto pwd = runProgram("/bin/pwd", {"-P"});
    EXPECT_EQ(kl::currentDirectory(), trimmed(pwd.out));
    ASSERT_EQ(chdir("/"), 0);
}

} // namespace
