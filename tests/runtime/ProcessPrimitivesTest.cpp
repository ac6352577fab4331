/*
 * Checks the operating system helpers: fatal errors, user and process identity, page size, named
 * mutexes and shared memory. Calls that end the process or need a second one run in a child, whose
 * status and output the parent compares. Where possible, the expected values come from system
 * tools such as id, getconf and stat. The mutex and section tests build their own names and remove
 * the files under /dev/shm themselves.
 */
#include "runtime/services/ProcessPrimitives.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::runInChild;
using testsupport::runProgram;

// Command output ends in a newline that would spoil a comparison. Only the end is stripped, and
// empty text is returned as it is.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A per-test base name, so that parallel test runs do not share the mutex.
std::string uniqueBaseName(const char* what)
{
    // The closing underscore separates the process ID from the user name, which follows it in the
    // file names under /dev/shm.
    return std::string("SysprimsTest_") + what + "_" + std::to_string(getpid()) + "_";
}

// A code without a system message, such as 123456, is printed as the bare number, with no dash or
// text after it.
TEST(ProcessPrimitives, FatalOsErrorNamesTheCallTheCodeAndItsMessage)
{
    struct Case {
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {EACCES, "FATAL ERROR: call to shm_open() failed [13 - Permission denied]\n"},
        {ENOENT, "FATAL ERROR: call to shm_open() failed [2 - No such file or directory]\n"},
        {123456, "FATAL ERROR: call to shm_open() failed [123456]\n"},
    };
    for (const Case& c : cases) {
        const auto r = runInChild([&] {
            // fatalOsError gets only the name of the call and takes the code from errno, so
            // nothing may come between this line and the call.
            errno = c.code;
            kl::fatalOsError("shm_open");
        });
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, c.expected);
    }
}

// The handler's output shows that the process ends through exit and not _exit, which would skip
// the handlers and leave stdout unflushed.
TEST(ProcessPrimitives, FatalOsErrorRunsExitHandlers)
{
    const auto r = runInChild([] {
        std::atexit([] { std::fputs("handler ran\n", stdout); });
        errno = EPERM;
        kl::fatalOsError("flock");
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "handler ran\n");
}

TEST(ProcessPrimitives, UserNameIsTheEffectiveUsersName)
{
    // id -un prints the name of the effective user, not of the real one.
    const auto id = runProgram("/usr/bin/id", {"-un"});
    ASSERT_EQ(id.exitStatus, 0);
    EXPECT_EQ(kl::currentUserName(), trimmed(id.out));
}

TEST(ProcessPrimitives, UserNameOfAnUnknownUserIsFatal)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to take on a user without a name";
    const auto r = runInChild([] {
        // Changes the real, effective and saved IDs together. Status 99 keeps a failure here apart
        // from the status 1 that the test expects.
        if (setresuid(54321, 54321, 54321) != 0)
            _exit(99);
        kl::currentUserName();
    });
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "FATAL ERROR: call to getpwuid_r() failed [2 - No such file or directory]\n");
}

TEST(ProcessPrimitives, ProcessIdentity)
{
    EXPECT_EQ(kl::currentProcessId(), static_cast<uint32_t>(getpid()));
    const uint64_t created = kl::processCreationTime();
    EXPECT_NE(created, 0u);
    // The value must not change between calls in one process, or it couldn't serve to identify it.
    EXPECT_EQ(kl::processCreationTime(), created);

    // A child started later has a later creation time.
    const auto r = runInChild([&] { _exit(kl::processCreationTime() >= created ? 0 : 1); });
    EXPECT_EQ(r.exitStatus, 0);
}

// "Gone" covers more than a missing process: one that has ended but has not been reaped counts
// too.
TEST(ProcessPrimitives, ProcessGoneForEndedZombieAndMissingProcesses)
{
    EXPECT_FALSE(kl::isProcessGone(kl::currentProcessId()));
    EXPECT_FALSE(kl::isProcessGone(1)); // another user's live process
    EXPECT_TRUE(kl::isProcessGone(0));
    // One more than INT_MAX doesn't fit a signed 32-bit process ID and would turn negative.
    // UINT32_MAX would become -1, which calls such as kill() don't read as a single process.
    EXPECT_TRUE(kl::isProcessGone(static_cast<uint32_t>(INT_MAX) + 1u));
    EXPECT_TRUE(kl::isProcessGone(UINT32_MAX));

    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // Wait for the exit without reaping: the zombie has ended.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_TRUE(kl::isProcessGone(static_cast<uint32_t>(child)));
    // Now the child is reaped, so the next check covers an ID with no process table entry at all.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(kl::isProcessGone(static_cast<uint32_t>(child)));
}

TEST(ProcessPrimitives, PageSize)
{
    const auto r = runProgram("/usr/bin/getconf", {"PAGESIZE"});
    ASSERT_EQ(r.exitStatus, 0);
    const size_t page = std::stoul(r.out);
    EXPECT_EQ(kl::pageSize(), page);
    // Zero stays zero, and exact multiples are not raised. With pages of 4096 bytes, 1 gives 4096,
    // 4096 stays and 4097 gives 8192.
    EXPECT_EQ(kl::roundUpToPageSize(0), 0u);
    EXPECT_EQ(kl::roundUpToPageSize(1), page);
    EXPECT_EQ(kl::roundUpToPageSize(page), page);
    EXPECT_EQ(kl::roundUpToPageSize(page + 1), 2 * page);
}

// The order of events is read from what the child finds in a pipe, so the test needs no sleeps or
// timing.
TEST(ProcessPrimitives, NamedMutexShutsOutASecondProcessUntilReleased)
{
    const std::string base = uniqueBaseName("mutex");
    // toChild carries the parent's announcement and fromChild the child's verdict. Both must exist
    // before the fork to be shared.
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    kl::NamedMutexHandle held = kl::createAndLockNamedMutex(base);
    ASSERT_NE(held, nullptr);
    // Re-entrant for the owning thread.
    kl::NamedMutexHandle again = kl::createAndLockNamedMutex(base);
    // Undoes only the second lock; the mutex stays with this thread until held is closed as well.
    kl::closeNamedMutex(again);

    // Without this, a child that got the mutex too early would wait in read until the announcement
    // came and then report success. Now read fails at once and the verdict is 'E'.
    ASSERT_EQ(fcntl(toChild[0], F_SETFL, O_NONBLOCK), 0);
    const pid_t child = fork();
    if (child == 0) {
        char c = 0;
        kl::NamedMutexHandle h = kl::createAndLockNamedMutex(base);
        // Tells the parent whether its release came first.
        const ssize_t n = read(toChild[0], &c, 1);
        c = n == 1 ? 'R' : 'E';
        if (write(fromChild[1], &c, 1) != 1)
            _exit(3);
        kl::closeNamedMutex(h);
        // Leaves without running the rest of the test or the test program's exit handlers in the
        // child.
        _exit(0);
    }
    // The release is announced just before the mutex is given back: a child
    // that got the mutex earlier finds no announcement.
    char c = 'x';
    // Has to come before the close: in the other order, the child could get the mutex before the
    // byte is written and report 'E' for correct behaviour.
    ASSERT_EQ(write(toChild[1], &c, 1), 1);
    kl::closeNamedMutex(held);
    ASSERT_EQ(read(fromChild[0], &c, 1), 1);
    EXPECT_EQ(c, 'R');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::remove(("/dev/shm/" + base + kl::currentUserName() + "_lk").c_str());
}

TEST(ProcessPrimitives, NamedMutexAbandonedByADeadOwnerIsAcquired)
{
    const std::string base = uniqueBaseName("abandoned");
    const auto owner = runInChild([&] {
        // The handle is dropped on purpose, so the process ends while it still owns the mutex.
        kl::createAndLockNamedMutex(base);
        _exit(0);
    });
    ASSERT_EQ(owner.exitStatus, 0);
    // The next process must get the mutex without an error message instead of waiting for an owner
    // that no longer exists.
    const auto next = runInChild([&] {
        kl::NamedMutexHandle h = kl::createAndLockNamedMutex(base);
        kl::closeNamedMutex(h);
    });
    EXPECT_TRUE(next.exited);
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(next.err, "");
    std::remove(("/dev/shm/" + base + kl::currentUserName() + "_lk").c_str());
}

TEST(ProcessPrimitives, SharedMemoryIsSharedOwnerOnlyAndPageRounded)
{
    const std::string base = uniqueBaseName("section");
    const std::string path = "/dev/shm/" + base + kl::currentUserName();
    kl::SharedMemoryHandle handle;
    // Volatile, because another process changes the memory and the second read must not reuse the
    // first value.
    auto* view = static_cast<volatile uint64_t*>(kl::openSharedMemory(base, 100, handle));
    EXPECT_EQ(view[0], 0u);
    const auto r = runInChild([&] {
        kl::SharedMemoryHandle h;
        auto* v = static_cast<uint64_t*>(kl::openSharedMemory(base, 100, h));
        v[0] = 0x1122334455667788ULL;
        kl::unmapSharedMemory(v, h);
    });
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(view[0], 0x1122334455667788ULL);
    kl::unmapSharedMemory(const_cast<uint64_t*>(view), handle);

    const auto stat = runProgram("/usr/bin/stat", {"-c", "%a %s", path});
    // Only the owner may read and write, and the requested 100 bytes have become one whole page.
    EXPECT_EQ(trimmed(stat.out), "600 " + std::to_string(kl::pageSize()));
    std::remove(path.c_str());
}

TEST(ProcessPrimitives, SharedMemoryOwnedByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the section to another user";
    const std::string base = uniqueBaseName("squatted");
    const std::string path = "/dev/shm/" + base + kl::currentUserName();
    {
        // Creates an empty file where the section would be, so openSharedMemory meets an existing
        // object.
        std::ofstream squat(path);
    }
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // Opens the mode to everyone, so that the refusal must come from the owner and not from the
    // permission bits.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const auto r = runInChild([&] {
        kl::SharedMemoryHandle h;
        kl::openSharedMemory(base, 100, h);
    });
    EXPECT_EQ(r.exitStatus, 1);
    // The refusal is reported as a failed shm_open with code 13, the same text as for a real
    // permission error.
    EXPECT_EQ(r.err, "FATAL ERROR: call to shm_open() failed [13 - Permission denied]\n");
    std::remove(path.c_str());
}

} // namespace
