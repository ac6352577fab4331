// The card, the card interface, the visualisation and the recorder built from the catalogue with their
// real children (clock timers, dividers, the master clock, the bus slave, the GUI poller), through the
// control sequence of a run, deleted clean.
#include "gen/GeneratedComponentTypes.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;

using Context = testsupport::PeriodSchedulerContext;

TEST(CardUnitWithRealChildren, EachTypeRunsTheControlSequenceAndIsDeletedClean)
{
    struct Row {
        kl::ComponentFactory* (*getter)();
        const char* instanceName;
        uint32_t children;
    };
    const Row rows[] = {
        {&G::MMC_GetFactory, "IoT_Halvane_48.soc:msd_mmc", 1},
        {&G::KX205_MCI_GetFactory, "IoT_Halvane_48.soc:msd_config", 1},
        {&G::Visualisation_GetFactory, "IoT_Halvane_48:visDashboard", 3},
        {&G::VisEventRecorder_GetFactory, "IoT_Halvane_48.visDashboard:recorder", 5},
    };
    Context context;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.instanceName);
        kl::Params params;
        params.setText("disable_visualisation", "1");
        params.setText("p_mmc_file", "/nonexistent/mmc.dat");
        kl::ComponentFactory* factory = row.getter();
        std::unique_ptr<gen::GeneratedComponentBase> component(
            static_cast<gen::GeneratedComponentBase*>(factory->instantiate(row.instanceName, &context, params)));
        factory->release();
        ASSERT_EQ(component->childCount(), row.children);
        for (kl::ComponentBase* child : component->children())
            ASSERT_NE(child, nullptr);

        testsupport::OutputCapture errors(2);
        kl::KLControlProtocol control;
        ASSERT_TRUE(control.connect(component->findPort("$control")));
        control.configure(params);
        ASSERT_NE(component->debugObject(), nullptr);
        control.init();
        control.reset(0);
        control.reset(0);
        control.terminate();
        control.terminate();
        EXPECT_EQ(component->debugObject(), nullptr);
        control.kl::Port::disconnect(component->findPort("$control"));
        component.reset();
        EXPECT_EQ(errors.stop(), "") << "no call reaches an undefined behaviour";
    }
}

} // namespace
