#include "runtime/platform/HostMilliseconds.h"
#include "vis/Visualisation.h"
#include "vis/Widgets.h"

#include <cstdio>

// The status panel of the board's window: switches, the time or speed, and a section per cluster.
namespace IoT_Halvane_48_NMS {

namespace {

constexpr int kLeft = 6;
constexpr int kCharacterWidth = 6;
constexpr int kLineHeight = 15;
constexpr int kButtonSize = 11;
constexpr int kButtonInset = 30;
constexpr int kSeparatorInset = 3;
constexpr int kSeparatorWidth = 2;
constexpr int kSwitchLength = 14;
constexpr int kHintLength = 18;
constexpr int kTimeLabelLength = 12;
constexpr int kTimeValueLength = 10;
constexpr unsigned kRed = 0;

// Values are read on every fourth poll and at most every 500 ms.
constexpr uint32_t kRefreshEvery = 4;
constexpr uint32_t kRefreshMs = 500;

template <typename Widget, typename... Args>
void remake(std::unique_ptr<Widget>& slot, Args... args)
{
    slot.reset();
    slot.reset(new Widget(args...));
}

// Edges count as inside.
bool hit(const Cui* widget, int x, int y)
{
    return widget != nullptr && x >= widget->x && y >= widget->y && x <= widget->x + widget->width &&
           y <= widget->y + widget->height;
}

} // namespace

bool Component__Visualisation::mcpShown() const
{
    return ownInteger(gen::param::num_cps) > 1;
}

const char* Component__Visualisation::timeText() const
{
    return timeValueLabel_ != nullptr ? timeValueLabel_->text : "";
}

void Component__Visualisation::rebuildStatusPanel()
{
    VisRenderRegion* region = statusRegion_;
    region->fillRect(region->mapColour(0, 0, 0), 0, 0, panelWidth_, panelHeight_);
    remake(separator_, region, panelWidth_ - kSeparatorInset, 0, kSeparatorWidth, panelHeight_);
    remake(rateLabel_, region, kSwitchLength, kLeft, 3);
    remake(rateButton_, region, panelWidth_ - kButtonInset, 3, kButtonSize, kButtonSize, rateLimitOn_, kRed);
    const bool resetShown = ownBool(gen::param::display_poreset_button);
    int rows = 1;
    if (resetShown) {
        remake(resetLabel_, region, "Power-On Reset", kLeft, 18);
        remake(resetButton_, region, panelWidth_ - kButtonInset, 18, kButtonSize, kButtonSize, resetPressed_, kRed);
        rows = 2;
    }
    remake(mouseLabel_, region, kSwitchLength, kLeft, kLineHeight * rows + 3);
    mouseLabel_->setLeftJustify();
    remake(hintLabel_, region, "  LeftCtrl+LeftAlt", kLeft, kLineHeight * rows + 18);
    hintLabel_->setLeftJustify();
    const int timeY = kLineHeight * (rows + 2) + 3;
    remake(timeLabel_, region, kTimeLabelLength, kLeft, timeY);
    timeLabel_->setLeftJustify();
    remake(timeValueLabel_, region, kTimeValueLength, (kTimeLabelLength + 2) * kCharacterWidth, timeY);
    timeValueLabel_->setLeftJustify();
    if (icons_[0] == nullptr)
        createCoreStateIcons();

    uint32_t row = static_cast<uint32_t>(rows) + 4;
    for (ClusterState* cluster : {&cluster0_, &cluster1_})
        if (cluster->numCores > 0)
            row = cluster->createWidgets(region, row, iconTable_);
    const uint32_t scpNext = scp_.createWidgets(region, row, iconTable_);
    if (mcpShown())
        mcp_.createWidgets(region, scpNext + 1, iconTable_);

    separator_->redraw();
    updatePanelLabels();
    rateButton_->setState(rateLimitOn_);
    if (resetButton_ != nullptr)
        resetButton_->setState(resetPressed_);
    redrawStatusValues(kl::hostMilliseconds());
}

void Component__Visualisation::createCoreStateIcons()
{
    const uint32_t background = statusRegion_->mapColour(0, 0, 0);
    for (uint32_t i = 0; i < CoreStateIcon::kCount; ++i) {
        const uint8_t* rgb = CoreStateIcon::colour(i);
        icons_[i] =
            std::make_unique<CoreStateIcon>(window_, i, statusRegion_->mapColour(rgb[0], rgb[1], rgb[2]), background);
        iconTable_[i] = icons_[i].get();
    }
}

void Component__Visualisation::updatePanelLabels()
{
    const auto totalsText = [](bool totals) { return totals ? "Total Instr:" : "Instr / sec:"; };
    if (cluster0_.totalsLabel != nullptr)
        cluster0_.totalsLabel->setLabel(totalsText(showTotals_[kClusterEntry0]));
    if (cluster1_.totalsLabel != nullptr)
        cluster1_.totalsLabel->setLabel(totalsText(showTotals_[kClusterEntry1]));
    if (scp_.totalsLabel != nullptr)
        scp_.totalsLabel->setLabel(totalsText(showTotals_[kScpEntry]));
    if (mcpShown() && mcp_.totalsLabel != nullptr)
        mcp_.totalsLabel->setLabel(totalsText(showTotals_[kMcpEntry]));
    timeLabel_->setLabel(showTotalTime_ ? "Total Time: " : "Perf Index:");
    rateLabel_->setLabel(rateLimitOn_ ? "Rate Limit  ON" : "Rate Limit OFF");
    mouseLabel_->setLabel(mouseLocked_ ? "Release mouse:" : "Grab mouse:");
    mouseLabel_->width = (kSwitchLength + 1) * kCharacterWidth;
    hintLabel_->width = (kHintLength + 1) * kCharacterWidth;
}

void Component__Visualisation::updatePanelButtons()
{
    rateButton_->setState(rateLimitOn_);
    if (resetButton_ != nullptr)
        resetButton_->setState(resetPressed_);
}

void Component__Visualisation::refreshStatusValues(bool force)
{
    ++refreshCounter_;
    if (!force && refreshCounter_ < kRefreshEvery)
        return;
    refreshCounter_ = 0;
    const uint32_t now = kl::hostMilliseconds();
    const uint32_t elapsed = now - lastRefresh_;
    if (!force && elapsed < kRefreshMs)
        return;

    bool anyRunning = false;
    const auto account = [&](ClusterState& entry, uint64_t sum) {
        entry.deltaInstructions = sum - entry.totalInstructions;
        entry.totalInstructions = sum;
        if (elapsed != 0)
            entry.instructionsPerSecond = entry.deltaInstructions * 1000u / elapsed;
        entry.running = entry.deltaInstructions != 0;
        anyRunning |= entry.running;
    };
    const auto readCluster = [&](ClusterState& entry, InstructionCount_1F* ticks) {
        uint64_t sum = 0;
        for (uint32_t k = 0; k < entry.numCores && k < ClusterState::kMaxCores; ++k) {
            uint64_t value = 0;
            if (ticks[k].getValue.isBound()) {
                value = ticks[k].getValue();
                entry.coreState[k] = ticks[k].getRunState();
                sum += value;
            }
            if (entry.numCores > 1 && entry.coreCount[k] != nullptr)
                entry.coreCount[k]->setCount(value);
        }
        account(entry, sum);
    };
    readCluster(cluster0_, cluster0_ticks_.data());
    readCluster(cluster1_, cluster1_ticks_.data());
    for (auto [entry, ticks] : {std::pair{&scp_, &scp_ticks_}, std::pair{&mcp_, &mcp_ticks_}})
        if (ticks->getValue.isBound()) {
            account(*entry, ticks->getValue());
            entry->coreState[0] = ticks->getRunState();
        }

    if (hostMilliseconds_ != 0)
        perfIndex_ = static_cast<float>(simMilliseconds_) / static_cast<float>(hostMilliseconds_);
    simMilliseconds_ = hostMilliseconds_ = 0;
    if (!anyRunning) {
        // The elapsed time stands still while no core executes.
        timeBase_ += elapsed;
        perfIndex_ = 0;
    }
    lastRefresh_ = now;
    redrawStatusValues(now);
}

void Component__Visualisation::redrawStatusValues(uint32_t now)
{
    cluster0_.redraw_values(showTotals_[kClusterEntry0]);
    cluster1_.redraw_values(showTotals_[kClusterEntry1]);
    scp_.redraw_values(showTotals_[kScpEntry]);
    if (mcpShown())
        mcp_.redraw_values(showTotals_[kMcpEntry]);
    char text[64];
    if (showTotalTime_) {
        const uint32_t s = (now - timeBase_) / 1000u;
        const auto days = static_cast<int>(s / 86400u);
        const auto hours = static_cast<int>(s % 86400u / 3600u);
        const auto minutes = static_cast<int>(s % 3600u / 60u);
        const auto seconds = static_cast<int>(s % 60u);
        if (days > 0)
            std::snprintf(text, sizeof text, "%dd, %d:%d:%d", days, hours, minutes, seconds);
        else if (hours > 0)
            std::snprintf(text, sizeof text, "%2d:%02d:%02d", hours, minutes, seconds);
        else if (minutes > 0)
            std::snprintf(text, sizeof text, "%dm %02ds", minutes, seconds);
        else
            std::snprintf(text, sizeof text, "%ds", seconds);
    } else {
        std::snprintf(text, sizeof text, "%01.2f", static_cast<double>(perfIndex_));
    }
    timeValueLabel_->setLabel(text);
}

void Component__Visualisation::panelPress(int x, int y)
{
    if (hit(rateButton_.get(), x, y)) {
        rateLimitOn_ = !rateLimitOn_;
        if (rateLimitOn_) {
            lastTimerTick_ = kl::hostMilliseconds();
            sleepCredit_ = 0;
        }
        updatePanelButtons();
        updatePanelLabels();
        return;
    }
    if (hit(resetButton_.get(), x, y)) {
        resetPressed_ = true;
        updatePanelButtons();
        return;
    }
    const auto flip = [this](bool& value) {
        value = !value;
        updatePanelLabels();
        refreshStatusValues(true);
    };
    if (hit(timeLabel_.get(), x, y) || hit(timeValueLabel_.get(), x, y)) {
        flip(showTotalTime_);
        return;
    }
    const std::pair<ClusterState*, uint32_t> sections[] = {
        {&cluster0_, kClusterEntry0}, {&cluster1_, kClusterEntry1}, {&scp_, kScpEntry}, {&mcp_, kMcpEntry}};
    for (const auto& [entry, index] : sections) {
        if (index == kMcpEntry && !mcpShown())
            break;
        if (hit(entry->totalsLabel, x, y)) {
            flip(showTotals_[index]);
            return;
        }
    }
}

void Component__Visualisation::panelRelease(int x, int y)
{
    if (resetButton_ == nullptr || !hit(resetButton_.get(), x, y))
        return;
    resetPressed_ = false;
    updatePanelButtons();
    pulsePowerOnReset();
}

void Component__Visualisation::clearStatusCounters()
{
    cluster0_.clearCounters();
    cluster1_.clearCounters();
    scp_.clearCounters();
    if (mcpShown())
        mcp_.clearCounters();
    const uint32_t now = kl::hostMilliseconds();
    timeBase_ = lastRefresh_ = lastTimerTick_ = now;
    simMilliseconds_ = hostMilliseconds_ = 0;
    refreshCounter_ = 0;
    perfIndex_ = 0;
}

void Component__Visualisation::deleteStatusWidgets()
{
    separator_.reset();
    rateLabel_.reset();
    rateButton_.reset();
    resetLabel_.reset();
    resetButton_.reset();
    mouseLabel_.reset();
    hintLabel_.reset();
    timeLabel_.reset();
    timeValueLabel_.reset();
    cluster0_.deleteWidgets();
    cluster1_.deleteWidgets();
    scp_.deleteWidgets();
    mcp_.deleteWidgets();
}

} // namespace IoT_Halvane_48_NMS
