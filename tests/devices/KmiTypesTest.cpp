// The keyboard/mouse interface and the PS/2 devices as modelled board types: their exported factories
// build the models, list their records with their children, and their debug objects list their
// registers.
#include "tests/devices/ClockBench.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;

// A factory is given back through its own release() instead of delete. As a deleter this also runs
// when an ASSERT leaves the test early.
struct Release {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};
using FactoryPtr = std::unique_ptr<kl::ComponentFactory, Release>;

// paths starts with the component's own record, whose path is empty, followed by the children in
// the order in which they may appear.
struct Expected {
    const char* type;
    kl::ComponentFactory* (*getter)();
    const char* category;
    const char* description;
    std::vector<std::string> paths;
};

// Shared by the keyboard and the mouse. The text is compared by content, so one changed character
// fails both rows.
const char* const kPs2Description =
    "Interface component, which takes the keypress/release signals from the Visualisation component and translates "
    "them into clocked PS2Data signals which can be routed to a KX203_KMI component.";

TEST(KmiTypes, FactoriesListTheirOwnRecordThenTheirChildren)
{
    const Expected types[] = {
        {"KX203_KMI",
         &G::KX203_KMI_GetFactory,
         "SystemIP",
         "TAV Tessel PS2 Keyboard/Mouse Interface(KX203)",
         {"", "clk_divider", "busslave"}},
        {"PS2Keyboard", &G::PS2Keyboard_GetFactory, "Peripheral", kPs2Description, {"", "ps2_clocktimer"}},
        {"PS2Mouse", &G::PS2Mouse_GetFactory, "Peripheral", kPs2Description, {"", "ps2_clocktimer"}},
    };
    for (const Expected& type : types) {
        SCOPED_TRACE(type.type);
        // The getter hands out a factory that the caller has to release, which FactoryPtr does at
        // the end of each round.
        FactoryPtr factory(type.getter());
        std::vector<std::string> paths;
        for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i)
            paths.push_back(factory->getTargetInfo(i)->instancePath);
        // Children follow in their order; a child type whose factory describes nothing lists no record.
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths[0], "");
        // Matches the listed children as a subsequence of the expected ones. If the interface
        // listed only "busslave", next would skip "clk_divider" and stop at 2. An unexpected path,
        // or one out of order, runs next to the end and fails.
        size_t next = 1;
        for (size_t i = 1; i < paths.size(); ++i) {
            while (next < type.paths.size() && type.paths[next] != paths[i])
                ++next;
            EXPECT_LT(next, type.paths.size()) << paths[i];
        }
        // Record 0 describes the component itself and carries the strings of its type.
        const kl::ComponentInfoRecord* own = factory->getTargetInfo(0);
        EXPECT_STREQ(own->targetInfo->targetName, type.type);
        EXPECT_STREQ(own->targetInfo->componentType, type.category);
        EXPECT_STREQ(own->targetInfo->description, type.description);
        EXPECT_EQ(own->parameterCount, 0u);
    }
    FactoryPtr kmi(G::KX203_KMI_GetFactory());
    // The matching above tolerates a child without a record, so the divider's record is asked for
    // explicitly by its path.
    EXPECT_NE(kmi->findComponentInfo("clk_divider"), nullptr);
}

TEST(KmiTypes, TheFactoriesBuildTheModelsAndTheDevicesListOnlyEtfr)
{
    // Declared before the components, so it is destroyed after them; they are built with its
    // context.
    devbench::ClockBench clock(24000000);
    FactoryPtr kmiFactory(G::KX203_KMI_GetFactory());
    FactoryPtr keyboardFactory(G::PS2Keyboard_GetFactory());
    FactoryPtr mouseFactory(G::PS2Mouse_GetFactory());
    std::unique_ptr<kl::ComponentBase> kmi(kmiFactory->instantiate("board.kmi0", clock.context(), kl::Params()));
    std::unique_ptr<kl::ComponentBase> keyboard(
        keyboardFactory->instantiate("board.ps2keyboard", clock.context(), kl::Params()));
    std::unique_ptr<kl::ComponentBase> mouse(
        mouseFactory->instantiate("board.ps2mouse", clock.context(), kl::Params()));
    // The factories return the common base type, and the casts prove which model each of them
    // built.
    ASSERT_NE(dynamic_cast<G::Component__KX203_KMI*>(kmi.get()), nullptr);
    ASSERT_NE(dynamic_cast<G::Component__PS2Keyboard*>(keyboard.get()), nullptr);
    ASSERT_NE(dynamic_cast<G::Component__PS2Mouse*>(mouse.get()), nullptr);

    for (kl::ComponentBase* device : {keyboard.get(), mouse.get()}) {
        auto* generated = dynamic_cast<gen::GeneratedComponentBase*>(device);
        kl::KLControlProtocol control;
        ASSERT_TRUE(control.connect(device->findPort("$control")));
        // configure comes before the debug object is asked for. terminate closes the sequence,
        // with no init in between.
        control.configure(kl::Params());
        ASSERT_NE(generated->debugObject(), nullptr);
        const std::vector<kl::VEXIRegisterEntry>& table = generated->debugObject()->registerTable();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_STREQ(table[0].name, "ETFR");
        // In the devices ETFR is the sole register and has id 0, while the interface lists it with
        // id 1 behind its bus registers.
        EXPECT_EQ(table[0].id, 0u);
        control.terminate();
    }
    // The ports the board connects, by their names.
    for (const char* port : {"pvbus", "intr", "clock", "ps2device"})
        EXPECT_NE(kmi->lookupPort(port), nullptr) << port;
    // A null result stands for an unknown name, and the message tells which port is missing.
    for (const char* port : {"clk_in", "ps2", "keyboard"})
        EXPECT_NE(keyboard->lookupPort(port), nullptr) << port;
    for (const char* port : {"clk_in", "ps2", "mouse"})
        EXPECT_NE(mouse->lookupPort(port), nullptr) << port;
}

} // namespace
