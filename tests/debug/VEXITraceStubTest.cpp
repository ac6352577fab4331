#include "debug/VEXITraceStub.h"

#include "runtime/BuildVersion.h"
#include "runtime/core/Component.h"
#include "trace/EventSourceBase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

std::map<std::string, eslapi::CAInterface*> targetsOf(kl::Component& component)
{
    kl::KLControlProtocol parent;
    parent.connect(component.findPort("$control"));
    std::map<std::string, eslapi::CAInterface*> targets;
    parent.populateVEXIMap(targets, "board.");
    return targets;
}

TEST(VEXITraceStub, GivesItsComponentADebugIdentityUntilItGoes)
{
    kl::Component divider("board:divider", nullptr);
    const std::string longType(1500, 't');
    auto stub = std::make_unique<kr::VEXITraceStub>(nullptr, longType.c_str(), "board.divider", &divider);
    EXPECT_EQ(stub->owner(), &divider);

    auto targets = targetsOf(divider);
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(targets.count("board.divider"), 1u);
    auto* vexi = static_cast<eslapi::VEXI*>(targets["board.divider"]->ObtainInterface("eslapi.VEXI2", 0, nullptr));
    EXPECT_EQ(vexi, static_cast<eslapi::VEXI*>(stub.get()));
    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), 0u);
    EXPECT_EQ(std::string(features.targetName), longType.substr(0, 1023));
    EXPECT_STREQ(features.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);

    // Its component trace holds what the component registers.
    kl::EventSourceBase source("rate", "changes");
    stub->trace().addTraceSource(&source);
    EXPECT_EQ(stub->trace().GetTraceSource("rate"), &source);

    stub.reset();
    EXPECT_TRUE(targetsOf(divider).empty());
}

} // namespace
