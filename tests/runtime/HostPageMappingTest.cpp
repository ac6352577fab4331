#include "runtime/platform/HostPageMapping.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t page = kl::mmap::pageSize;

// The permission column of the host's map entry holding `address`, "" when unmapped.
std::string permissionsAt(const void* address)
{
    const auto where = reinterpret_cast<uintptr_t>(address);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    char line[512];
    std::string found;
    while (maps != nullptr && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long low = 0;
        unsigned long long high = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%llx-%llx %4s", &low, &high, permissions) == 3 && low <= where && where < high) {
            found = permissions;
            break;
        }
    }
    if (maps != nullptr)
        std::fclose(maps);
    return found;
}

struct AccessCase {
    int access;
    const char* permissions;
};

const AccessCase accessCases[] = {
    {kl::mmap::NONE, "---p"},
    {kl::mmap::READ, "r--p"},
    {kl::mmap::READ_WRITE, "rw-p"},
    {kl::mmap::EXECUTE, "--xp"},
    {kl::mmap::EXECUTE_READ, "r-xp"},
    {5, "---p"},
    {-1, "---p"},
    {0x7FFFFFFF, "---p"},
};

TEST(HostPageMapping, AllocateGivesZeroFilledPagesWithTheAccessKindsProtection)
{
    for (const auto& c : accessCases) {
        SCOPED_TRACE(c.access);
        auto* block = static_cast<uint8_t*>(kl::mmap::allocate(3 * page, c.access));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % page, 0u);
        EXPECT_EQ(permissionsAt(block), c.permissions);
        EXPECT_EQ(permissionsAt(block + 3 * page - 1), c.permissions);
        if (c.permissions[0] == 'r') {
            for (size_t i = 0; i < 3 * page; ++i)
                ASSERT_EQ(block[i], 0) << i;
        }
        EXPECT_TRUE(kl::mmap::release(block));
        // mincore allocates nothing: reading the maps could itself map memory into the freed hole.
        unsigned char resident[3];
        EXPECT_EQ(::mincore(block, 3 * page, resident), -1);
        EXPECT_EQ(errno, ENOMEM);
    }
}

TEST(HostPageMapping, ProtectChangesEveryPageTouchedByTheRangeAndNoOther)
{
    for (const auto& c : accessCases) {
        SCOPED_TRACE(c.access);
        auto* block = static_cast<uint8_t*>(kl::mmap::allocate(4 * page, kl::mmap::READ_WRITE));
        ASSERT_NE(block, nullptr);
        // Ten bytes across the boundary of pages 1 and 2.
        ASSERT_TRUE(kl::mmap::protect(block + 2 * page - 5, 10, c.access));
        EXPECT_EQ(permissionsAt(block), "rw-p");
        EXPECT_EQ(permissionsAt(block + page), c.permissions);
        EXPECT_EQ(permissionsAt(block + 2 * page + page - 1), c.permissions);
        EXPECT_EQ(permissionsAt(block + 3 * page), "rw-p");
        // The whole mapping goes back even after it was split.
        EXPECT_TRUE(kl::mmap::release(block));
        EXPECT_EQ(permissionsAt(block + 3 * page), "");
    }
}

TEST(HostPageMapping, WriteToAPageMadeReadOnlyFaultsAtThatAddress)
{
    const auto result = testsupport::runInChild([] {
        static uint8_t* volatile target;
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO;
        action.sa_sigaction = [](int, siginfo_t* info, void*) { _exit(info->si_addr == target ? 77 : 78); };
        sigaction(SIGSEGV, &action, nullptr);

        auto* block = static_cast<uint8_t*>(kl::mmap::allocate(page, kl::mmap::READ_WRITE));
        block[100] = 5;
        if (!kl::mmap::protect(block, page, kl::mmap::READ))
            _exit(2);
        if (block[100] != 5)
            _exit(3);
        target = block + 200;
        *target = 1;
        _exit(4);
    });
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 77);
}

TEST(HostPageMapping, CodeWrittenThroughAReadWriteViewRunsOnceExecutable)
{
    auto* block = static_cast<uint8_t*>(kl::mmap::allocate(page, kl::mmap::READ_WRITE));
    ASSERT_NE(block, nullptr);
    const uint8_t returnFortyTwo[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}; // mov eax, 42; ret
    std::memcpy(block, returnFortyTwo, sizeof returnFortyTwo);
    ASSERT_TRUE(kl::mmap::protect(block, sizeof returnFortyTwo, kl::mmap::EXECUTE_READ));
    EXPECT_EQ(permissionsAt(block), "r-xp");
    EXPECT_EQ(reinterpret_cast<int (*)()>(block)(), 42);
    EXPECT_TRUE(kl::mmap::release(block));
}

// The instruction cache is flushed only when the pages were read-write before.
TEST(HostPageMapping, ReadWriteTestCoversEveryPageOfTheRange)
{
    auto* block = static_cast<uint8_t*>(kl::mmap::allocate(3 * page, kl::mmap::READ_WRITE));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(block, 3 * page));
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(block + 10, 1));
    ASSERT_TRUE(kl::mmap::protect(block + 2 * page, page, kl::mmap::READ));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(block, 3 * page));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(block + 2 * page - 1, 2));
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(block, 2 * page));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(block + 2 * page, 1));
    ASSERT_TRUE(kl::mmap::release(block));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(block, 1));
}

TEST(HostPageMapping, ReleaseTakesOnlyAddressesThatAllocateReturned)
{
    auto* block = static_cast<uint8_t*>(kl::mmap::allocate(2 * page, kl::mmap::READ_WRITE));
    ASSERT_NE(block, nullptr);
    int local = 0;
    EXPECT_FALSE(kl::mmap::release(&local));
    EXPECT_FALSE(kl::mmap::release(block + page));
    EXPECT_EQ(permissionsAt(block + page), "rw-p");
    EXPECT_TRUE(kl::mmap::release(block));
    EXPECT_FALSE(kl::mmap::release(block));
    EXPECT_FALSE(kl::mmap::release(nullptr));
}

TEST(HostPageMapping, RefusalsAnswerNullOrFalse)
{
    EXPECT_EQ(kl::mmap::allocate(0, kl::mmap::READ_WRITE), nullptr);
    EXPECT_EQ(kl::mmap::allocate(SIZE_MAX - page, kl::mmap::READ_WRITE), nullptr);
    // Pages that are not mapped cannot be protected.
    auto* block = static_cast<uint8_t*>(kl::mmap::allocate(page, kl::mmap::READ_WRITE));
    ASSERT_TRUE(kl::mmap::release(block));
    EXPECT_FALSE(kl::mmap::protect(block, page, kl::mmap::READ));
}

} // namespace
