/*
 * Forks a child, collects its standard output and error through two pipes, and records how it
 * ended. Running a program takes the same path, with a body that calls execv. The parent drains
 * both pipes before waiting, since a child blocked on a full pipe would never exit.
 */
#include "tests/support/ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

void drain(int outFd, int errFd, ChildResult& result)
{
    // Polled together, because reading one pipe to its end first could leave the child blocked
    // writing to the other.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[4096];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors and zeroes their revents.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

void finish(pid_t pid, ChildResult& result)
{
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

} // namespace

ChildResult runInChild(const std::function<void()>& body)
{
    ChildResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    // Text still buffered at the fork would be duplicated into the child and captured as its
    // output.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        close(out[1]);
        close(err[1]);
        body();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        _exit(0);
    }
    // While the parent holds a write end, read never reports end of file and drain would not
    // return.
    close(out[1]);
    close(err[1]);
    drain(out[0], err[0], result);
    finish(pid, result);
    return result;
}

ChildResult runProgram(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv)
{
    return runInChild([&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : extraEnv)
            putenv(const_cast<char*>(e.c_str()));
        execv(path.c_str(), argv.data());
        // Reached only when execv fails: the caller then sees exitStatus 127 and this message in
        // err.
        std::perror("execv");
        _exit(127);
    });
}

} // namespace testsupport
