#include "cores/rv/Hart.h"

#include <gtest/gtest.h>

namespace {

class NoBus : public tavcores::rv::HartBus {
public:
    bool load(uint32_t, unsigned, uint32_t&) override { return false; }
    bool store(uint32_t, unsigned, uint32_t) override { return false; }
    bool fetch(uint32_t, uint16_t&) override { return false; }
    bool loadReserved(uint32_t, uint32_t&) override { return false; }
    bool storeConditional(uint32_t, uint32_t, bool&) override { return false; }
    bool atomic(uint32_t, tavcores::rv::AmoOp, uint32_t, uint32_t&) override { return false; }
    tavcores::rv::DirectRegion direct(uint32_t, bool) override { return {}; }
};

TEST(Hart, ResetSetsThePcAndX0StaysZero)
{
    NoBus bus;
    tavcores::rv::Hart hart(2, bus);
    hart.reset(0x80000000);
    hart.setReg(0, 5);
    hart.setReg(10, 7);
    EXPECT_EQ(hart.pc(), 0x80000000u);
    EXPECT_EQ(hart.reg(0), 0u);
    EXPECT_EQ(hart.reg(10), 7u);
    EXPECT_EQ(hart.hartId(), 2u);
}

} // namespace
