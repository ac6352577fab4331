#pragma once

// Starts a reference program of a benchmark with its standard streams on /dev/null, and finds it a
// port to listen on.

#include "runtime/platform/Socket.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

extern char** environ;

namespace benchchild {

// The program is looked up on PATH; answers its pid, or -1 when it cannot be started.
inline pid_t spawnQuiet(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A loopback port the OS just handed out (and that is free again).
inline uint16_t freePort()
{
    kl::platform::Socket probe = kl::platform::listenLoopback(0, 1);
    return probe.localPort();
}

} // namespace benchchild
