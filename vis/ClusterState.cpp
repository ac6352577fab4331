#include "vis/ClusterState.h"

#include "vis/CoreStateDisplay.h"
#include "vis/Widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLeft = 6;
constexpr int kCharacterWidth = 6;
constexpr int kRowHeight = 16;
constexpr int kCountDigits = 15;
constexpr int kCountWidth = 132;
constexpr int kTotalsWidth = 78;
constexpr int kTotalsLength = 12;
constexpr int kCoreLabelX = 24;
constexpr int kCoreLabelWidth = 114;

// Top of a widget on panel row `row`.
int rowTop(uint32_t row)
{
    return kRowHeight * static_cast<int>(row) + 1;
}

template <typename T>
void replace(T*& slot, T* made)
{
    delete slot;
    slot = made;
}

Cicount* panelCount(VisRenderRegion* region, int y)
{
    auto* count = new Cicount(region, kLeft, y, kCountDigits);
    count->setRightJustify();
    count->width = kCountWidth;
    return count;
}

} // namespace

ClusterState::~ClusterState()
{
    deleteWidgets();
}

void ClusterState::deleteWidgets()
{
    replace<Clabel>(nameLabel, nullptr);
    replace<Clabel>(totalsLabel, nullptr);
    replace<Cicount>(totalCount, nullptr);
    for (uint32_t core = 0; core < kMaxCores; ++core) {
        replace<Clabel>(coreLabel[core], nullptr);
        replace<Cicount>(coreCount[core], nullptr);
        replace<CoreStateDisplay>(coreDisplay[core], nullptr);
    }
}

void ClusterState::clearCounters()
{
    totalInstructions = deltaInstructions = instructionsPerSecond = 0;
    running = false;
    for (uint32_t core = 0; core < kMaxCores; ++core)
        coreState[core] = 0;
}

void ClusterState::init(int32_t index_, uint32_t numCores_, const char* name_, int32_t diagnostics_)
{
    index = index_;
    numCores = numCores_;
    name = name_;
    diagnostics = diagnostics_;
    if (diagnostics == 4)
        std::printf("ClusterState::init(index=%d, name=%s, num_cores=%u)\n", index, name != nullptr ? name : "",
                    numCores);
    nameLabel = totalsLabel = nullptr;
    totalCount = nullptr;
    for (uint32_t core = 0; core < kMaxCores; ++core) {
        coreLabel[core] = nullptr;
        coreCount[core] = nullptr;
        coreDisplay[core] = nullptr;
        coreState[core] = 0;
    }
    totalInstructions = deltaInstructions = instructionsPerSecond = 0;
    running = false;
}

uint32_t ClusterState::createWidgets(VisRenderRegion* region, uint32_t n, CoreStateIcon* const* icons)
{
    if (numCores == 0)
        return 0;
    const std::string title = name != nullptr && name[0] != 0 ? std::string(name) : "Cluster" + std::to_string(index);
    const int titleLength = static_cast<int>(title.size());
    replace(nameLabel, new Clabel(region, title.c_str(), kLeft, rowTop(n) - kRowHeight));
    nameLabel->width = (titleLength + 1) * kCharacterWidth;

    uint32_t next;
    if (numCores == 1) {
        replace(coreDisplay[0], new CoreStateDisplay(region, nameLabel->x + 120, kRowHeight * static_cast<int>(n) - 20,
                                                     icons, diagnostics));
        replace(totalsLabel, new Clabel(region, kTotalsLength, kLeft, rowTop(n)));
        replace(totalCount, panelCount(region, rowTop(n + 1)));
        next = n + 3;
    } else {
        replace(totalsLabel,
                new Clabel(region, kTotalsLength, (titleLength + 2) * kCharacterWidth, rowTop(n) - kRowHeight));
        replace(totalCount, panelCount(region, rowTop(n)));
        const uint32_t cores = std::min(numCores, kMaxCores);
        for (uint32_t i = 0; i < cores; ++i) {
            const std::string label = "Core " + std::to_string(i);
            const int y = rowTop(n + 1 + 2 * i);
            replace(coreLabel[i], new Clabel(region, label.c_str(), kCoreLabelX, y));
            coreLabel[i]->width = kCoreLabelWidth;
            replace(coreDisplay[i], new CoreStateDisplay(region, coreLabel[i]->x + 102, y - 5, icons, diagnostics));
            replace(coreCount[i], panelCount(region, rowTop(n + 2 + 2 * i)));
        }
        next = n + 2 * numCores + 2;
    }
    totalsLabel->width = kTotalsWidth;
    return next;
}

void ClusterState::redraw_values(bool showTotals)
{
    if (diagnostics == 4)
        std::printf("ClusterState::redraw_values(disp_totals=%d)  Cluster: %s\n", showTotals ? 1 : 0,
                    name != nullptr ? name : "");
    if (totalCount != nullptr)
        totalCount->setCount(showTotals ? totalInstructions : instructionsPerSecond);
    for (uint32_t i = 0; i < numCores && i < kMaxCores; ++i)
        if (coreDisplay[i] != nullptr) {
            coreDisplay[i]->setCoreState(coreState[i]);
            coreDisplay[i]->redraw();
        }
}
