#include "bus/PVBusMapper.h"
#include "bus/PortObjectFactories.h"
#include "bus/pvbusslave_t.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/PortTestDoubles.h"

#include <gtest/gtest.h>

namespace {

using pv::Tx_Result;

// A slave port object that asks for a router gets the 1-to-64 bus mapper, and its owner's remap decides.
TEST(PVBusMapperPortObject, TheSlavePortsRouterIsTheBusMapper)
{
    bustest::RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 3, "board.dev", 0x10000, &device, nullptr, true, nullptr);
    auto* mapper = dynamic_cast<pv::PVBusMapper<1, 64>*>(port.router());
    ASSERT_NE(mapper, nullptr);
    EXPECT_EQ(mapper->getHierarchicalName(), "board.dev[3]_router");

    bustest::TransactionCall first(0x2468, 2);
    EXPECT_TRUE(port.read(first.read(nullptr)).isOK());
    ASSERT_EQ(device.remaps.size(), 1u);
    EXPECT_EQ(device.remaps[0].portIndex, 3);
    EXPECT_EQ(device.remaps[0].pageBase, 0x2000u);
    EXPECT_EQ(device.remaps[0].flag, 0);
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].address, 0x2468u);
    EXPECT_EQ(first.value64() & 0xFFFFFFFF, 0xA3A3A3A3u);

    // Mapper port 2 is the owner's extra port 1.
    bustest::TestNode elsewhere(5, "elsewhere", 0);
    ASSERT_TRUE(port.downstreamPort(1)->connect(&elsewhere.in));
    device.remapAnswer = 2;
    bustest::TransactionCall second(0x8010, 2);
    EXPECT_TRUE(port.read(second.read(nullptr)).isOK());
    EXPECT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(elsewhere.readEnd.addresses, std::vector<uint64_t>{0x8010});

    // An extra port nobody connected: the route aborts.
    device.remapAnswer = 5;
    bustest::TransactionCall third(0x9010, 2);
    EXPECT_EQ(port.read(third.read(nullptr)).status(), Tx_Result::ABORT);
}

} // namespace
