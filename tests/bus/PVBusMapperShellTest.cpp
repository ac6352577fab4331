#include "bus/PVBusMapper.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<kl::ComponentBase> made(kl::ComponentFactory* (*getFactory)(), const kl::Params& params = {})
{
    kl::ComponentFactory* factory = getFactory();
    std::unique_ptr<kl::ComponentBase> component(factory->instantiate("board:mapper", nullptr, params));
    EXPECT_EQ(factory->getTargetInfoCount(), 0u);
    factory->release();
    return component;
}

struct PortNames {
    kl::ComponentFactory* (*getFactory)();
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(PVBusMapperShell, EachFactoryPublishesItsPortsUnderTheirVariantNames)
{
    const PortNames table[] = {
        {&pv::PVBusModifier_GetFactory, {"pvbus_s", "pvbus_m", "control", "reset"}, {"pvbus_m[0]", "pvbus_s[0]"}},
        {&pv::PVBusModifierx2_GetFactory, {"pvbus_s", "pvbus_m[0]", "pvbus_m[1]"}, {"pvbus_m", "pvbus_m[2]"}},
        {&pv::PVBusMapper_GetFactory, {"pvbus_s", "pvbus_m[0]", "pvbus_m[63]"}, {"pvbus_m[64]"}},
        {&pv::PVBusMapper128_GetFactory, {"pvbus_s", "pvbus_m[127]"}, {"pvbus_m[128]"}},
        {&pv::PVBusCrossBar_GetFactory,
         {"pvbus_s[0]", "pvbus_s[255]", "pvbus_m[0]", "pvbus_m[256]", "control", "reset"},
         {"pvbus_s", "pvbus_s[256]", "pvbus_m[257]"}},
    };
    for (const PortNames& row : table) {
        std::unique_ptr<kl::ComponentBase> mapper = made(row.getFactory);
        for (const std::string& name : row.present)
            EXPECT_NE(mapper->lookupPort(name), nullptr) << name;
        for (const std::string& name : row.absent)
            EXPECT_EQ(mapper->lookupPort(name), nullptr) << name;
        EXPECT_EQ(mapper->lookupPort("abortPort"), nullptr);
        EXPECT_EQ(mapper->lookupPort("acceptPort"), nullptr);
    }
}

} // namespace
