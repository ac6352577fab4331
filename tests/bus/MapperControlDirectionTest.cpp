#include "bus/PVBusMapper.h"
#include "bus/PVBusMapperControl.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <memory>

// The mapper's control port is the master side of its connection: the mapper's
// port connects to its controller's. Connected the other way round, the
// connection is accepted but neither side reaches what the other bound.

namespace {

struct Controller {
    pv::PVBusMapperControl port;
    uint32_t remap(pv::RemapRequest&) { return 0; }
    Controller() { kl::bindMemberBehaviour<&Controller::remap>(port.remap, this); }
};

TEST(MapperControlDirectionTest, OnlyTheMapperSideConnectingLinksTheTwoImplementations)
{
    for (bool mapperConnects : {true, false}) {
        SCOPED_TRACE(mapperConnects ? "mapper connects" : "controller connects");
        kl::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
        std::unique_ptr<kl::ComponentBase> mapper(factory->instantiate("board:modifier", nullptr, kl::Params()));
        factory->release();
        auto* mapperControl = static_cast<pv::PVBusMapperControl*>(mapper->findPort("control"));
        ASSERT_NE(mapperControl, nullptr);
        Controller controller;

        if (mapperConnects) {
            ASSERT_TRUE(mapperControl->connect(&controller.port));
        } else {
            ASSERT_TRUE(controller.port.connect(mapperControl));
        }

        // remap: bound by the controller, called by the mapper.
        EXPECT_EQ(mapperControl->remap.isUnbound(), !mapperConnects);
        // getMyArcIdentifier and reset: bound by the mapper, called by the controller.
        EXPECT_EQ(controller.port.getMyArcIdentifier.isUnbound(), !mapperConnects);
        EXPECT_EQ(controller.port.reset.isUnbound(), !mapperConnects);
        if (mapperConnects) {
            EXPECT_NE(controller.port.getMyArcIdentifier(), nullptr);
        }
    }
}

} // namespace
