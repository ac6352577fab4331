#include "runtime/platform/DescriptorReserve.h"
#include "runtime/platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using kl::platform::DescriptorReserve;

// Lowers the descriptor limit and takes every free descriptor; gives all back when it goes.
struct NoFreeDescriptor {
    NoFreeDescriptor()
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
            taken.push_back(fd);
    }
    ~NoFreeDescriptor()
    {
        release();
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    void release()
    {
        for (int fd : taken)
            close(fd);
        taken.clear();
    }
    rlimit saved{};
    std::vector<int> taken;
};

TEST(DescriptorReserve, LendsItsDescriptorToAnAcceptAtTheLimit)
{
    kl::platform::Socket listener = kl::platform::listenLoopback(0, 4);
    ASSERT_TRUE(listener.valid());
    kl::platform::Socket client = kl::platform::connectTcp("127.0.0.1", listener.localPort(), 10000);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(kl::platform::waitReadable(listener.fd(), 10000));
    DescriptorReserve reserve;
    ASSERT_TRUE(reserve.held());
    NoFreeDescriptor full;
    ASSERT_FALSE(kl::platform::acceptConnection(listener).valid());
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(errno)) << errno;
    bool accepted = false;
    EXPECT_TRUE(reserve.lend([&] { accepted = kl::platform::acceptConnection(listener).valid(); }));
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(reserve.held());
    EXPECT_FALSE(kl::platform::waitReadable(listener.fd(), 0));
}

TEST(DescriptorReserve, WithoutAFreeDescriptorNothingIsLentUntilOneComesBack)
{
    NoFreeDescriptor full;
    DescriptorReserve reserve;
    EXPECT_FALSE(reserve.held());
    bool ran = false;
    EXPECT_FALSE(reserve.lend([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(reserve.renew());
    full.release();
    EXPECT_TRUE(reserve.renew());
    EXPECT_TRUE(reserve.held());
}

TEST(DescriptorReserve, TellsTheLimit)
{
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(kl::platform::descriptorLimitText(), std::to_string(low.rlim_cur));
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(EMFILE));
    EXPECT_TRUE(kl::platform::isOutOfDescriptors(ENFILE));
    EXPECT_FALSE(kl::platform::isOutOfDescriptors(EAGAIN));
}

} // namespace
