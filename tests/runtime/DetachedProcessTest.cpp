/*
 * Starts real programs with spawnDetached and examines the child from outside, through /proc. Each
 * case gets a fresh directory; there the shell writes its pid and arguments to a record file and
 * then execs sleep under the same pid, so the test can take the pid from the record and inspect,
 * signal and watch that very process. The waits poll every 10 ms with a bound, so a child that
 * never gets that far fails the case instead of hanging it.
 */
#include "runtime/platform/DetachedProcess.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for a file the child writes whole (renamed into place).
bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 1000; ++i) {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The shell writes the record before it becomes the sleep; its own descriptors are not the child's.
bool waitForExec(pid_t pid, const std::string& program)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    for (int i = 0; i < 3000; ++i) {
        char target[4096];
        // readlink writes no terminator: one byte is held back here so that the zero below fits
        // even when the path fills the buffer.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            const std::string path(target);
            if (path.size() >= program.size() && path.compare(path.size() - program.size(), program.size(), program) == 0)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::set<std::string> openDescriptors(pid_t pid)
{
    std::set<std::string> names;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr)
        return names;
    // Skips "." and "..". The descriptor opendir uses belongs to this process, so it doesn't show
    // in the child's list.
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.insert(entry->d_name);
    }
    closedir(dir);
    return names;
}

std::string statusLine(pid_t pid, const std::string& key)
{
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        // The colon is part of the match, so a key that is only the beginning of a longer one
        // doesn't match.
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return line;
    }
    return "";
}

// As the terminals start their client: with the process's environment, under its lock.
bool spawn(const std::vector<std::string>& words)
{
    bool started = false;
    QZEnvironmentVariables::with_environment(
        [&](char* const* environment) { started = kl::platform::spawnDetached(words, environment); });
    return started;
}

class DetachedProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array, not a literal: mkdtemp writes the chosen name over the X's.
        char path[] = "/tmp/detached_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(DetachedProcess, RunsTheWordsAsGivenInItsOwnSessionWithNothingInheritedAndIsReaped)
{
    const std::string record = dir_ + "/record";
    // Kept open across the spawn without close-on-exec, and a signal blocked: neither may reach the child.
    const int leak = open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are open in the child anyway, so a leak there couldn't be told apart.
    ASSERT_GE(leak, 3);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // sh -c takes the word after the script as $0, here the record's path, and the rest as "$@".
    // printf repeats its format for each argument, so pid 1234 gives "1234|a b|;|%port|". The
    // rename lets the record appear only once it is complete.
    const bool started = spawn(
        {"sh", "-c", "printf '%s|' $$ \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 60", record, "a b", ";",
         "%port"});
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(leak);
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitForFile(record));

    const std::string text = readFile(record);
    const pid_t pid = static_cast<pid_t>(std::stoi(text.substr(0, text.find('|'))));
    EXPECT_EQ(text.substr(text.find('|')), "|a b|;|%port|");
    // Only a session's leader has a session id equal to its pid.
    EXPECT_EQ(getsid(pid), pid);
    ASSERT_TRUE(waitForExec(pid, "/sleep"));
    EXPECT_EQ(openDescriptors(pid), (std::set<std::string>{"0", "1", "2"}));
    EXPECT_EQ(statusLine(pid, "SigBlk"), "SigBlk:\t0000000000000000");

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    // Reaped by the spawner's own thread: no zombie stays behind.
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; ++i) {
        // A zombie still has its /proc entry, so the entry goes only after the child has been
        // waited for.
        gone = access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST_F(DetachedProcess, AProgramThatIsNotThereIsAFailure)
{
    EXPECT_FALSE(spawn({dir_ + "/missing-program"}));
    EXPECT_FALSE(spawn({"no-such-program-on-the-path-at-all"}));
    EXPECT_FALSE(spawn({}));
    EXPECT_FALSE(spawn({""}));
}

} // namespace
