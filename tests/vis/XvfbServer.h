#pragma once

// An Xvfb server for one test: it picks a free display itself (-displayfd) and is killed with the
// object. `display` stays empty when the server is not installed or named no display. The server
// does not reset when its last client leaves (-noreset): while it resets it refuses connections, so a
// window opened just after another one closed would find no display.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vistest {

class XvfbServer {
public:
    XvfbServer()
    {
        const std::string path = "/usr/bin/Xvfb";
        if (access(path.c_str(), X_OK) != 0) {
            reason = "Xvfb is not installed";
            return;
        }
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) {
            reason = "no pipe";
            return;
        }
        const std::string fd = std::to_string(pipeEnds[1]);
        const char* argv[] = {path.c_str(),  "-displayfd", fd.c_str(), "-screen",  "0",
                              "1024x768x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (spawned != 0) {
            pid_ = -1;
            close(pipeEnds[0]);
            reason = "Xvfb did not start";
            return;
        }
        std::string number;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        char c = 0;
        // Bounded so that a server that never answers fails the test instead of holding it.
        while (poll(&readable, 1, 20000) == 1 && read(pipeEnds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeEnds[0]);
        if (c != '\n' || number.empty()) {
            reason = "Xvfb named no display";
            return;
        }
        display = ":" + number;
    }

    ~XvfbServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    std::string display;
    std::string reason;

private:
    pid_t pid_ = -1;
};

} // namespace vistest
