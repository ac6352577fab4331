#pragma once

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace tests {

// Lowers the process's descriptor limit to at most 128 and takes every free descriptor; gives all
// back when it goes. Descriptors numbered past the limit stay usable, so open what a test needs first.
struct NoFreeDescriptor {
    NoFreeDescriptor()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
            taken.push_back(fd);
    }
    ~NoFreeDescriptor()
    {
        release();
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    NoFreeDescriptor(const NoFreeDescriptor&) = delete;
    NoFreeDescriptor& operator=(const NoFreeDescriptor&) = delete;
    void release()
    {
        for (int fd : taken)
            close(fd);
        taken.clear();
    }
    rlimit saved{};
    std::vector<int> taken;
};

} // namespace tests
