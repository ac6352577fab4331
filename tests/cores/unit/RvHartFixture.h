#pragma once

#include "FlatMemoryBus.h"
#include "RvEncode.h"
#include "cores/rv/Hart.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavcores::rv::test {

// A hart on 64 KiB of RAM at 0x80000000 with its program at the start of the RAM.
class RvHart : public ::testing::Test {
public:
    static constexpr uint32_t kBase = 0x80000000;
    static constexpr uint32_t kSize = 0x10000;
    static constexpr uint32_t kData = kBase + 0x8000; // a data area away from the code
    static constexpr uint32_t kHandler = kBase + 0x4000;

protected:
    explicit RvHart(HartEnvironment* environment = nullptr) : hart(0, bus, environment) { hart.reset(kBase); }

    void load(const std::vector<uint32_t>& words, uint32_t at = kBase) { bus.put(at, words); }
    // Loads the program and runs `count` instructions of it.
    Hart::RunResult runProgram(const std::vector<uint32_t>& words, uint64_t count)
    {
        load(words);
        return hart.run(count);
    }
    uint32_t csr(uint16_t number)
    {
        uint32_t value = 0;
        EXPECT_TRUE(hart.readCsr(number, value)) << std::hex << number;
        return value;
    }

    FlatMemoryBus bus{kBase, kSize};
    Hart hart;
};

} // namespace tavcores::rv::test
