/*
 * Exercises a store that maps named streams onto files called prefix-name in one directory and
 * hands out integer handles for them. Each test builds a store on a fresh temporary directory,
 * drives it through open, read, write and close, then looks at the files themselves to see what
 * reached the disk. Modes used are 0 to read, 1 to truncate and write, and 2 to append. A refused
 * open gives -1 and uses up no handle, while an open whose file can't be opened still gives a
 * handle on which reads and writes fail.
 */
#include "Framework/Runtime/SCXStreamInterface.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SCXStreamInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and is copied to dir_ only afterwards.
        char path[] = "/tmp/scx_stream_test_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    // Stores are locals of the test bodies, so they are destroyed before the directory is removed
    // here.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string fileText(const std::string& name) const
    {
        // A file that can't be opened also yields an empty string, so comparing with "" doesn't
        // show that the file exists; exists() does.
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const
    {
        struct stat info;
        return stat((dir_ + "/" + name).c_str(), &info) == 0;
    }

    std::string dir_;
};

TEST_F(SCXStreamInterfaceTest, NamesOutsideTheAllowedCharactersAreRefusedWithoutTakingAHandle)
{
    scx::SCXStreamInterface store(dir_, "board.cpu");
    for (const char* bad : {"../evil", "Root", "a/b", "a-b", "a b", "x\\y", "caf\xc3\xa9"})
        EXPECT_EQ(store.open(bad, 1), -1) << bad;
    EXPECT_EQ(store.open(nullptr, 1), -1);
    // The first accepted name gets handle 0, which shows that the eight refusals above did not
    // advance the counter.
    EXPECT_EQ(store.open("root", 1), 0);
    EXPECT_EQ(store.open("mem.0_a", 1), 1);
    EXPECT_FALSE(exists("board.cpu-../evil"));
    EXPECT_TRUE(exists("board.cpu-root"));
    EXPECT_TRUE(exists("board.cpu-mem.0_a"));
}

TEST_F(SCXStreamInterfaceTest, WritesReadsAndAppendsThroughTheFileOfTheStream)
{
    {
        scx::SCXStreamInterface store(dir_, "SIMULATIONENGINE");
        const int32_t out = store.open("root", 1);
        ASSERT_EQ(out, 0);
        EXPECT_EQ(store.write(out, "hello ", 6), 6);
        EXPECT_EQ(store.write(out, "", 0), 0);
        store.close(out);
        // A closed handle stays known as a number but accepts no more data.
        EXPECT_EQ(store.write(out, "x", 1), -1);

        const int32_t more = store.open("root", 2);
        ASSERT_EQ(more, 1);
        // This stream is not closed by hand: the store's destructor at the end of the scope has to
        // finish the file before its text is read below.
        EXPECT_EQ(store.write(more, "world", 5), 5);
    }
    EXPECT_EQ(fileText("SIMULATIONENGINE-root"), "hello world");

    scx::SCXStreamInterface store(dir_, "SIMULATIONENGINE");
    const int32_t in = store.open("root", 0);
    ASSERT_EQ(in, 0);
    char buffer[8];
    EXPECT_EQ(store.read(in, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "hello wo");
    // The file holds 11 characters, so reads of 8 return 8, then the remaining 3, then 0. End of
    // file is 0, not the -1 of a failure.
    EXPECT_EQ(store.read(in, buffer, 8), 3);
    EXPECT_EQ(store.read(in, buffer, 8), 0);

    // Opening with mode 1 and closing again without a write is enough to empty the file.
    const int32_t truncating = store.open("root", 1);
    store.close(truncating);
    EXPECT_EQ(fileText("SIMULATIONENGINE-root"), "");
}

TEST_F(SCXStreamInterfaceTest, BadHandlesCountsAndFilesGiveMinusOne)
{
    scx::SCXStreamInterface store(dir_, "p");
    char buffer[4];
    EXPECT_EQ(store.read(0, buffer, 4), -1);
    EXPECT_EQ(store.write(7, buffer, 4), -1);

    // A missing file still gets its handle; the stream stays closed.
    const int32_t missing = store.open("missing", 0);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(store.read(missing, buffer, 4), -1);
    EXPECT_EQ(store.write(missing, buffer, 4), -1);
    const int32_t out = store.open("data", 1);
    EXPECT_EQ(out, 1);
    // The buffer has 4 bytes, so an oversized count must be refused before any data is moved.
    EXPECT_EQ(store.write(out, buffer, 2147483647u), -1);
    EXPECT_EQ(store.read(out, buffer, 0xFFFFFFFFu), -1);
    EXPECT_EQ(store.open("data", 5), -1);

    scx::SCXStreamInterface nowhere(dir_ + "/no/such/dir", "p");
    const int32_t root = nowhere.open("root", 1);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(nowhere.write(root, buffer, 4), -1);
}

// A store whose handle counter starts just below the largest handle.
class StoreNearTheLastHandle : public scx::SCXStreamInterface {
public:
    // Two handles are left from 0x7FFFFFFE: that one and 0x7FFFFFFF, the largest int32_t. Counting
    // further would overflow into negative values, which callers could not tell from errors.
    explicit StoreNearTheLastHandle(const std::string& directory)
        : SCXStreamInterface(directory, "p", 0x7FFFFFFE)
    {
    }
};

TEST_F(SCXStreamInterfaceTest, HandsOutTheLargestHandleOnceAndThenRefusesEveryOpen)
{
    StoreNearTheLastHandle store(dir_);
    EXPECT_EQ(store.open("a", 1), 0x7FFFFFFE);
    EXPECT_EQ(store.open("b", 1), 0x7FFFFFFF);
    EXPECT_EQ(store.open("c", 1), -1);
    EXPECT_EQ(store.open("c", 0), -1);
    // The refused open must not create the file as a side effect.
    EXPECT_FALSE(exists("p-c"));

    // The open streams keep working; a closed handle is not handed out again.
    EXPECT_EQ(store.write(0x7FFFFFFF, "xy", 2), 2);
    store.close(0x7FFFFFFF);
    EXPECT_EQ(store.open("b", 2), -1);
    EXPECT_EQ(store.write(0x7FFFFFFE, "z", 1), 1);
    EXPECT_EQ(fileText("p-b"), "xy");
}

TEST_F(SCXStreamInterfaceTest, WritingToAStreamOpenedForReadingFailsWithAMessage)
{
    { std::ofstream(dir_ + "/p-root") << "abc"; }
    scx::SCXStreamInterface store(dir_, "p");
    const int32_t in = store.open("root", 0);
    // Descriptor 2 is standard error. The capture starts after open, so the text it collects comes
    // from the failing write.
    testsupport::OutputCapture err(2);
    EXPECT_EQ(store.write(in, "x", 1), -1);
    EXPECT_FALSE(err.stop().empty());
}

TEST_F(SCXStreamInterfaceTest, WritingNeverFollowsALinkWhileReadingDoes)
{
    const std::string outside = dir_ + "/outside";
    { std::ofstream(outside) << "keep"; }
    ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/p-root").c_str()), 0);
    scx::SCXStreamInterface store(dir_, "p");
    for (int32_t mode : {1, 2}) {
        const int32_t handle = store.open("root", mode);
        // As with a missing file, the handle is given although the stream did not open; the
        // failure shows at the first write.
        EXPECT_NE(handle, -1) << mode;
        EXPECT_EQ(store.write(handle, "lost", 4), -1) << mode;
        store.close(handle);
    }
    // Mode 1 would already have emptied the target by opening it, so the intact text rules out
    // truncation as well as writing.
    EXPECT_EQ(fileText("outside"), "keep");

    const int32_t in = store.open("root", 0);
    char buffer[8];
    EXPECT_EQ(store.read(in, buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "keep");
}

TEST_F(SCXStreamInterfaceTest, APrefixWithASlashOpensNothing)
{
    // The store works one level down, so a prefix of "../p" would put its file at p-root in dir_,
    // where the test can look for it.
    mkdir((dir_ + "/inner").c_str(), 0700);
    for (const char* prefix : {"../p", "a/b", "/"}) {
        scx::SCXStreamInterface store(dir_ + "/inner", prefix);
        EXPECT_EQ(store.open("root", 1), -1) << prefix;
        EXPECT_EQ(store.open("root", 0), -1) << prefix;
    }
    EXPECT_FALSE(exists("p-root"));
    EXPECT_FALSE(exists("inner/a"));
    EXPECT_TRUE(scx::SCXStreamInterface::isValidPrefix("board.cpu"));
    // Without a slash, ".." is harmless as a prefix: the file would be named "..-root", an
    // ordinary name inside the directory.
    EXPECT_TRUE(scx::SCXStreamInterface::isValidPrefix(".."));
}

TEST_F(SCXStreamInterfaceTest, AnswersItsThreeInterfaces)
{
    scx::SCXStreamInterface store(dir_, "p");
    // Starts at a value the store doesn't answer, so the 0 below must have been written by the
    // call.
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(store.ObtainInterface("StreamInterface0", 0, &revision), static_cast<eslapi::CAInterface*>(&store));
    EXPECT_EQ(revision, 0u);
    auto* registry = store.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(static_cast<eslapi::CAInterfaceRegistry*>(registry)->getName(), std::string("SCXStreamInterface"));
    EXPECT_EQ(store.ObtainInterface("eslapi.CAInterface", 0, nullptr), registry);
    // The interface exists in revision 0, so asking for revision 1 gives null, just as an unknown
    // name does.
    EXPECT_EQ(store.ObtainInterface("StreamInterface0", 1, nullptr), nullptr);
    EXPECT_EQ(store.ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
}

} // namespace
