#include "bus/AlignedPages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(AlignedPages, BlocksAreWholeAlignedPagesThatCanBeWrittenThroughout)
{
    for (size_t count : {1u, 2u, 17u}) {
        auto* block = static_cast<uint8_t*>(pv::alignedPageAlloc(count));
        ASSERT_NE(block, nullptr) << count;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u) << count;
        // The sanitizer build reports a write past the block.
        std::memset(block, 0xA5, count * 4096);
        EXPECT_EQ(block[count * 4096 - 1], 0xA5);
        pv::alignedPageFree(block);
    }
    pv::alignedPageFree(nullptr);
}

TEST(AlignedPages, ACountWhoseSizeOverflowsIsRefused)
{
    EXPECT_EQ(pv::alignedPageAlloc(SIZE_MAX / 4096 + 1), nullptr);
    EXPECT_EQ(pv::alignedPageAlloc(SIZE_MAX), nullptr);
}

} // namespace
