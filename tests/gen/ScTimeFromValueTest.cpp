/*
 * Checks that a raw integer turned into sc_time counts resolution units, the last case relying on
 * a resolution of 1 ps.
 */
#include "gen/scx_sc_time_from_value.h"

#include <gtest/gtest.h>

TEST(ScTimeFromValue, OneTickIsOneUnitOfTheResolution)
{
    EXPECT_EQ(scx::sc_time_from_value(0), sc_core::SC_ZERO_TIME);
    EXPECT_EQ(scx::sc_time_from_value(1), sc_core::sc_get_time_resolution());
    EXPECT_EQ(scx::sc_time_from_value(2500).value(), 2500u);
    EXPECT_EQ(scx::sc_time_from_value(1000000), sc_core::sc_time(1, sc_core::SC_US));
}
