// The status panel's sections on a recording region: where their widgets go, what their values and
// run-state icons show, and the diagnostics traces.
#include "vis/ClusterState.h"
#include "tests/vis/RecordingRegion.h"
#include "vis/CoreStateDisplay.h"
#include "vis/MethodLog.h"
#include "vis/Widgets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Only the widgets' rectangles: the background fill each label and count starts with.
Calls fills(const Calls& calls)
{
    Calls out;
    for (const std::string& call : calls)
        if (call.rfind("fill", 0) == 0)
            out.push_back(call);
    return out;
}

TEST(ClusterState, TheBoardsSectionsTakeTheirRowsAndWidgetRectangles)
{
    RecordingRegion region(163, 600);
    ClusterState cluster;
    ClusterState scp;
    cluster.init(0, 4, "Pellix-K2", 0);
    scp.init(0, 1, "No SCP", 0);
    // Reset button shown: the first section starts on row 6.
    const uint32_t next = cluster.createWidgets(&region, 6, nullptr);
    EXPECT_EQ(next, 16u);
    EXPECT_EQ(scp.createWidgets(&region, next, nullptr), 19u);
    EXPECT_EQ(fills(region.take()),
              (Calls{
                  "fill 000000 6,81 54x14",   // "Pellix-K2"
                  "fill 000000 66,81 72x14",  // totals label beside the title
                  "fill 000000 6,97 114x14",  // total
                  "fill 000000 24,113 36x14", // "Core 0"
                  "fill 000000 6,129 114x14", // its count
                  "fill 000000 24,145 36x14", "fill 000000 6,161 114x14", "fill 000000 24,177 36x14",
                  "fill 000000 6,193 114x14", "fill 000000 24,209 36x14", "fill 000000 6,225 114x14",
                  "fill 000000 6,241 36x14",  // "No SCP"
                  "fill 000000 6,257 72x14",  // its totals label on the next line
                  "fill 000000 6,273 114x14", // its total
              }));
    EXPECT_EQ(cluster.nameLabel->width, 60);
    EXPECT_EQ(cluster.totalsLabel->width, 78);
    EXPECT_EQ(cluster.coreLabel[0]->width, 114);
    EXPECT_EQ(cluster.coreDisplay[0]->x, 126);
    EXPECT_EQ(cluster.coreDisplay[0]->y, 108);
    EXPECT_EQ(cluster.coreDisplay[3]->y, 204);
    EXPECT_EQ(scp.coreDisplay[0]->x, 126);
    EXPECT_EQ(scp.coreDisplay[0]->y, 236);
    for (Cicount* count : {cluster.totalCount, cluster.coreCount[3], scp.totalCount}) {
        EXPECT_EQ(count->width, 132);
        EXPECT_TRUE(count->rightJustify);
    }
    EXPECT_EQ(scp.coreCount[0], nullptr);
    EXPECT_EQ(scp.coreLabel[0], nullptr);
}

TEST(ClusterState, AnUnnamedSectionIsCalledByItsIndexAndOneWithoutCoresMakesNothing)
{
    RecordingRegion region(163, 200);
    ClusterState unnamed;
    unnamed.init(1, 1, "", 0);
    EXPECT_EQ(unnamed.createWidgets(&region, 2, nullptr), 5u);
    EXPECT_STREQ(unnamed.nameLabel->text, "Cluster1");
    ClusterState empty;
    empty.init(0, 0, "none", 0);
    region.take();
    EXPECT_EQ(empty.createWidgets(&region, 2, nullptr), 0u);
    EXPECT_TRUE(region.take().empty());
    EXPECT_EQ(empty.nameLabel, nullptr);
    // Making the widgets again replaces them.
    EXPECT_EQ(unnamed.createWidgets(&region, 4, nullptr), 7u);
    EXPECT_EQ(unnamed.nameLabel->y, 49);
}

TEST(ClusterState, ValuesShowTheTotalOrTheRateAndEachCoresIcon)
{
    RecordingRegion region(163, 200);
    ClusterState cluster;
    cluster.init(0, 2, "C", 0);
    cluster.createWidgets(&region, 1, nullptr);
    cluster.totalInstructions = 1234567;
    cluster.instructionsPerSecond = 2000;
    cluster.coreState[1] = 1;
    region.take();
    cluster.redraw_values(true);
    EXPECT_STREQ(cluster.totalCount->text, "1,234,567");
    cluster.redraw_values(false);
    EXPECT_STREQ(cluster.totalCount->text, "2,000");
    EXPECT_EQ(cluster.coreDisplay[1]->state, 1u);
    EXPECT_EQ(cluster.coreDisplay[0]->state, 0u);
}

TEST(CoreStateDisplay, TheIconGoesTwoRightAndFourDownAndStatesBeyondEightClearTheBoxOnly)
{
    RecordingRegion region(50, 50);
    CoreStateDisplay display(&region, 10, 20, nullptr, 0);
    EXPECT_TRUE(region.take().empty());
    display.setCoreState(8);
    EXPECT_EQ(region.take(), (Calls{"fill 000000 10,20 9x13", "update 10,20 9x13"}));
    display.setCoreState(8);
    EXPECT_TRUE(region.take().empty());
}

TEST(CoreStateDisplay, DiagnosticsFourTracesEachStepIndentedByItsMethodLog)
{
    RecordingRegion region(50, 50);
    testing::internal::CaptureStdout();
    {
        CoreStateDisplay display(&region, 3, 4, nullptr, 4);
        display.setCoreState(2);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "==Method entry== CoreStateDisplay::CoreStateDisplay()\n"
                                                      "    params(x=3, y=4)\n"
                                                      "==Method exit==  CoreStateDisplay::CoreStateDisplay()\n"
                                                      "==Method entry== CoreStateDisplay::setCoreState()\n"
                                                      "    params(state_=2)\n"
                                                      "    ==Method entry== CoreStateDisplay::renderCore()\n"
                                                      "    params(x=5, y=8, state=2)\n"
                                                      "    ==Method exit==  CoreStateDisplay::renderCore()\n"
                                                      "==Method exit==  CoreStateDisplay::setCoreState()\n");
}

} // namespace
